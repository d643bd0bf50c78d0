"""A reader of the parts of 32-bit PE files (programs and DLLs) that the
package's tests check: the COFF symbol table, the section names, the import
and export tables and the version resource, in the documented PE/COFF
layouts; nothing outside the standard library.
"""

import struct

IMAGE_DIRECTORY_EXPORT = 0
IMAGE_DIRECTORY_IMPORT = 1
IMAGE_DIRECTORY_RESOURCE = 2
IMAGE_DIRECTORY_DELAY_IMPORT = 13
RT_VERSION = 16


class PeError(Exception):
    pass


class PeFile:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = f.read()
        data = self.data
        if data[:2] != b"MZ":
            raise PeError("%s: no MZ header" % path)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise PeError("%s: no PE signature" % path)
        (self.machine, sections, _, self.symbol_table, self.symbol_count, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic != 0x10B:
            raise PeError("%s: not a 32-bit (PE32) image" % path)
        directory_count = struct.unpack_from("<I", data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i)
                            for i in range(directory_count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            raw_name, virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((self.section_name(raw_name), rva, max(virtual_size, raw_size), raw_offset, raw_size))

    def section_name(self, raw):
        name = raw.rstrip(b"\0").decode("latin-1")
        # Long names live in the COFF string table as "/offset".
        if name.startswith("/") and self.symbol_table:
            start = self.symbol_table + 18 * self.symbol_count + int(name[1:])
            name = self.data[start:self.data.index(b"\0", start)].decode("latin-1")
        return name

    def offset(self, rva):
        for _, start, size, raw_offset, raw_size in self.sections:
            if start <= rva < start + size:
                if rva - start >= raw_size:
                    raise PeError("%s: RVA %#x lies in uninitialised data" % (self.path, rva))
                return raw_offset + rva - start
        raise PeError("%s: RVA %#x is in no section" % (self.path, rva))

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("latin-1")

    def directory(self, index):
        if index >= len(self.directories):
            return 0, 0
        return self.directories[index]

    def imports(self):
        """{DLL name: [function name or "#ordinal"]} of the import table and
        the delay-load import table."""
        result = {}
        rva, size = self.directory(IMAGE_DIRECTORY_IMPORT)
        if rva:
            position = self.offset(rva)
            while True:
                lookup, _, _, name, first_thunk = struct.unpack_from("<IIIII", self.data, position)
                if not (lookup or name or first_thunk):
                    break
                result.setdefault(self.c_string(name), []).extend(self.thunk_names(lookup or first_thunk))
                position += 20
        rva, size = self.directory(IMAGE_DIRECTORY_DELAY_IMPORT)
        if rva:
            position = self.offset(rva)
            while True:
                fields = struct.unpack_from("<8I", self.data, position)
                if not any(fields):
                    break
                name, names_table = fields[1], fields[4]
                result.setdefault(self.c_string(name), []).extend(self.thunk_names(names_table))
                position += 32
        return result

    def thunk_names(self, rva):
        names = []
        position = self.offset(rva)
        while True:
            thunk = struct.unpack_from("<I", self.data, position)[0]
            if thunk == 0:
                return names
            if thunk & 0x80000000:
                names.append("#%d" % (thunk & 0xFFFF))
            else:
                names.append(self.c_string(thunk + 2))
            position += 4

    def exports(self):
        """The exported names, and "#ordinal" for every exported ordinal."""
        rva, _ = self.directory(IMAGE_DIRECTORY_EXPORT)
        if not rva:
            return set()
        (_, _, _, _, _, base, functions, names, _, names_rva, _) = struct.unpack_from("<IIHHIIIIIII", self.data,
                                                                                    self.offset(rva))
        result = {"#%d" % (base + i) for i in range(functions)}
        for i in range(names):
            result.add(self.c_string(struct.unpack_from("<I", self.data, self.offset(names_rva) + 4 * i)[0]))
        return result

    def resources(self, resource_type):
        """The data of every resource of resource_type (all ids, all
        languages)."""
        rva, _ = self.directory(IMAGE_DIRECTORY_RESOURCE)
        if not rva:
            return []
        base = self.offset(rva)

        def entries(table):
            named, numbered = struct.unpack_from("<HH", self.data, base + table + 12)
            for i in range(named + numbered):
                ident, target = struct.unpack_from("<II", self.data, base + table + 16 + 8 * i)
                yield ident, target

        found = []
        for ident, target in entries(0):
            if ident != resource_type or not target & 0x80000000:
                continue
            for _, names in entries(target & 0x7FFFFFFF):
                for _, language in entries(names & 0x7FFFFFFF):
                    data_rva, size = struct.unpack_from("<II", self.data, base + language)
                    start = self.offset(data_rva)
                    found.append(self.data[start:start + size])
        return found

    def version_info(self):
        """(fixed file version as four numbers, fixed product version,
        {string name: value} of every string table), or None without a
        version resource."""
        blocks = self.resources(RT_VERSION)
        if not blocks:
            return None
        root = parse_version_block(blocks[0], 0)
        key, value, children = root
        if key != "VS_VERSION_INFO" or len(value) < 52:
            raise PeError("%s: malformed version resource" % self.path)
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value)
        if signature != 0xFEEF04BD:
            raise PeError("%s: version resource without VS_FIXEDFILEINFO" % self.path)
        strings = {}
        for child_key, _, tables in children:
            if child_key == "StringFileInfo":
                for _, _, values in tables:
                    for name, text, _ in values:
                        strings[name] = text.decode("utf-16-le").rstrip("\0")
        split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        return split(file_ms, file_ls), split(product_ms, product_ls), strings


def parse_version_block(data, start):
    """One block of a version resource: (key, value bytes, children).
    Text values keep their UTF-16 bytes."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, start)
    position = start + 6
    end_key = position
    while data[end_key:end_key + 2] != b"\0\0":
        end_key += 2
    key = data[position:end_key].decode("utf-16-le")
    position = align4(end_key + 2)
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[position:position + value_bytes]
    position = align4(position + value_bytes)
    children = []
    while position < start + length:
        child_length = struct.unpack_from("<H", data, position)[0]
        if child_length == 0:
            break
        children.append(parse_version_block(data, position))
        position = align4(position + child_length)
    return key, value, children


def align4(value):
    return (value + 3) & ~3
