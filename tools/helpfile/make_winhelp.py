#!/usr/bin/env python3
"""Writes a WinHelp 3.1 help file (.hlp) from a small topic source.

    make_winhelp.py TOPICS HELP_IDS_HEADER OUTPUT

TOPICS is the text source of the topics (see ombrel_help.txt for its form);
HELP_IDS_HEADER is the C header whose "#define IDH_NAME number" lines give
the help context numbers that the programs open the topics by.

The file holds what a viewer needs to show topics by context number and at
their contents: the internal file system (a header and a directory B+ tree),
|SYSTEM (title, copyright, contents topic), |FONT, |TOPIC (LZ77-compressed
4 KB blocks of topic links: a topic header, then one display record per
paragraph), |CONTEXT (B+ tree of context-name hashes), |CTXOMAP (context
numbers) and |TTLBTREE (topic titles). Every B+ tree fits one leaf page.
"""

import re
import struct
import sys

MAGIC = 0x00035F3F
BTREE_MAGIC = 0x293B
SYSTEM_MAGIC = 0x036C
HC31_MINOR = 21
LZ77_4K_BLOCKS = 4
TOPIC_BLOCK_SIZE = 4096
TOPIC_BLOCK_HEADER = 12
DECOMPRESSED_BLOCK = 0x4000  # a topic position's offset part
TOPIC_LINK_HEADER = 21
RECORD_TOPIC_HEADER = 0x02
RECORD_DISPLAY = 0x20
NO_POSITION = 0xFFFFFFFF

# Font descriptors: (attributes, half points, family, face index, colour).
FONT_FAMILY_SWISS = 3
FACES = ["Arial"]
FONTS = [
    (0, 20, FONT_FAMILY_SWISS, 0, (0, 0, 0)),        # body text, 10 pt
    (1, 26, FONT_FAMILY_SWISS, 0, (0, 0, 128)),      # topic title, 13 pt bold
]
FONT_BODY, FONT_TITLE = 0, 1
# Space below a paragraph, in half points: a blank half line between
# paragraphs, a little more below the title.
PARAGRAPH_SPACING_BELOW = 12
TITLE_SPACING_BELOW = 16


# ---------------------------------------------------------------- source

class Topic:
    def __init__(self, name):
        self.name = name          # context name, hashed into |CONTEXT
        self.title = ""
        self.map_name = None      # IDH_ name whose number opens the topic
        self.paragraphs = []
        self.keywords = []        # Index entries
        self.text_files = []      # text files that carry the topic too


def read_help_ids(path):
    ids = {}
    for line in open(path, encoding="ascii"):
        m = re.match(r"\s*#define\s+(IDH_\w+)\s+(\d+)", line)
        if m:
            ids[m.group(1)] = int(m.group(2))
    return ids


def read_topics(path):
    """'@file-title', '@copyright', then '@topic NAME [IDH_NAME]' blocks with
    a '@title' line, '@keywords' (Index entries separated by ';'), '@text
    FILE' lines and paragraphs separated by blank lines. '#' starts a
    comment line. [[name|text]] in a paragraph jumps to topic `name`."""
    meta = {}
    topics = []
    paragraph = []

    def flush():
        if paragraph:
            topics[-1].paragraphs.append(" ".join(paragraph))
            paragraph.clear()

    for raw in open(path, encoding="cp1252"):
        line = raw.rstrip("\n").strip()
        if line.startswith("#"):
            continue
        if line.startswith("@"):
            flush()
            key, _, value = line[1:].partition(" ")
            value = value.strip()
            if key == "topic":
                name, _, map_name = value.partition(" ")
                topics.append(Topic(name))
                topics[-1].map_name = map_name.strip() or None
            elif key == "title":
                topics[-1].title = value
            elif key == "keywords":
                topics[-1].keywords += [k.strip() for k in value.split(";") if k.strip()]
            elif key == "text":
                topics[-1].text_files.append(value)
            else:
                meta[key] = value
        elif not line:
            flush()
        else:
            paragraph.append(line)
    flush()
    return meta, topics


# ---------------------------------------------------------------- encodings

def u16(v): return struct.pack("<H", v & 0xFFFF)
def i16(v): return struct.pack("<h", v)
def u32(v): return struct.pack("<I", v & 0xFFFFFFFF)


def compressed_ushort(v):
    assert 0 <= v < 0x8000
    return bytes([v * 2]) if v < 0x80 else u16(v * 2 + 1)


def compressed_long(v):
    assert -0x4000 <= v < 0x4000
    return u16(v * 2 + 0x8000)


def compressed_short(v):
    assert -0x40 <= v < 0x40
    return bytes([v * 2 + 0x80])


def context_hash(name):
    """The hash of a context name: hash * 43 + the character's code, with
    letters case-insensitive (A = 17), digits 1..9 as themselves, 0 as 10,
    '.' as 12 and '_' as 13; 32-bit signed."""
    h = 0
    for c in name:
        if c.isascii() and c.isalpha():
            x = ord(c.upper()) - ord("A") + 17
        elif c == "0":
            x = 10
        elif "1" <= c <= "9":
            x = ord(c) - ord("0")
        elif c == ".":
            x = 12
        elif c == "_":
            x = 13
        else:
            raise ValueError("context names use letters, digits, '.' and '_': %r" % name)
        h = (h * 43 + x) & 0xFFFFFFFF
    return h - (1 << 32) if h & 0x80000000 else h


def lz77(data):
    """LZ77 as the format decodes it: a flag byte per eight items, least
    significant bit first; a clear bit is a literal byte, a set bit a word of
    a 12-bit distance - 1 and a 4-bit length - 3 (lengths 3..18)."""
    out = bytearray()
    heads = {}
    i = 0
    n = len(data)
    while i < n:
        flags_at = len(out)
        out.append(0)
        for bit in range(8):
            if i >= n:
                break
            best_len, best_dist = 0, 0
            key = data[i:i + 3]
            if len(key) == 3:
                for start in reversed(heads.get(key, [])[-32:]):
                    dist = i - start
                    if dist > 4096:
                        break
                    length = 0
                    while length < 18 and i + length < n and data[start + length] == data[i + length]:
                        length += 1
                    if length > best_len:
                        best_len, best_dist = length, dist
                        if length == 18:
                            break
            step = best_len if best_len >= 3 else 1
            for k in range(i, i + step):
                heads.setdefault(bytes(data[k:k + 3]), []).append(k)
            if best_len >= 3:
                out[flags_at] |= 1 << bit
                out += u16(((best_len - 3) << 12) | (best_dist - 1))
            else:
                out.append(data[i])
            i += step
    return bytes(out)


# ---------------------------------------------------------------- topics

class Link:
    """One topic link: its record type, LinkData1 and LinkData2. The links'
    positions are patched in once the blocks are laid out."""

    def __init__(self, record, data1, data2, topic=None):
        self.record = record
        self.data1 = bytearray(data1)
        self.data2 = bytes(data2)
        self.topic = topic            # the Topic of a topic header
        self.text_length = 0          # characters counted in topic offsets
        self.position = None          # TOPICPOS
        self.block = None
        self.char_offset = None       # characters before it in its block

    def size(self):
        return TOPIC_LINK_HEADER + len(self.data1) + len(self.data2)

    def encode(self, prev_pos, next_pos):
        head = (u32(self.size()) + u32(len(self.data2)) + u32(prev_pos) + u32(next_pos)
                + u32(TOPIC_LINK_HEADER + len(self.data1)) + bytes([self.record]))
        return head + bytes(self.data1) + self.data2


def parse_runs(text, hashes):
    """(string, command) pairs of a paragraph: text, jumps of [[name|text]]."""
    runs = []
    pos = 0
    for m in re.finditer(r"\[\[(\w+)\|([^\]]+)\]\]", text):
        runs.append((text[pos:m.start()], b"\xE3" + struct.pack("<i", hashes[m.group(1)])))
        runs.append((m.group(2), b"\x89"))
        pos = m.end()
    runs.append((text[pos:], b"\x82"))
    return runs


def display_record(text, font, hashes, spacing_below):
    runs = [("", b"\x80" + u16(font))] + parse_runs(text, hashes) + [("", b"\xFF")]
    data2 = b"".join(s.encode("cp1252") + b"\0" for s, _ in runs)
    commands = b"".join(c for _, c in runs)
    length = len(data2)
    # Paragraph info: two unknown bytes, an id, the bits of what follows
    # (0x0004: spacing below), then the character formatting.
    paragraph = b"\x00\x80" + u16(0) + u16(0x0004) + compressed_short(spacing_below)
    data1 = compressed_long(len(data2)) + compressed_ushort(length) + paragraph + commands
    link = Link(RECORD_DISPLAY, data1, data2)
    link.text_length = length
    return link


def topic_links(topics, hashes):
    links = []
    for number, topic in enumerate(topics):
        header = Link(RECORD_TOPIC_HEADER, bytes(28), topic.title.encode("cp1252") + b"\0", topic)
        header.number = number
        links.append(header)
        links.append(display_record(topic.title, FONT_TITLE, hashes, TITLE_SPACING_BELOW))
        for paragraph in topic.paragraphs:
            links.append(display_record(paragraph, FONT_BODY, hashes, PARAGRAPH_SPACING_BELOW))
    return links


def layout_blocks(links):
    """Places the links into blocks of at most 16 KB of link data whose
    compressed form fits a 4 KB block; no link crosses a block. Positions
    are patched afterwards, so each link keeps room for its changed fields."""
    margin_per_link = 32
    capacity = TOPIC_BLOCK_SIZE - TOPIC_BLOCK_HEADER
    blocks = [[]]
    for link in links:
        candidate = blocks[-1] + [link]
        raw = b"".join(l.encode(0, 0) for l in candidate)
        if blocks[-1] and (len(raw) > DECOMPRESSED_BLOCK
                           or len(lz77(raw)) + margin_per_link * len(candidate) > capacity):
            blocks.append([link])
        else:
            blocks[-1] = candidate
    for b, block in enumerate(blocks):
        offset = 0
        chars = 0
        for link in block:
            link.block = b
            link.position = TOPIC_BLOCK_HEADER + b * DECOMPRESSED_BLOCK + offset
            link.char_offset = chars
            offset += link.size()
            chars += link.text_length
    return blocks


def topic_offset(link):
    return link.block * 0x8000 + link.char_offset


def encode_topic_file(links, blocks):
    headers = [l for l in links if l.record == RECORD_TOPIC_HEADER]
    for i, header in enumerate(headers):
        first = links.index(header)
        end = links.index(headers[i + 1]) if i + 1 < len(headers) else len(links)
        size = sum(l.size() for l in links[first:end])
        next_topic = headers[i + 1].position if i + 1 < len(headers) else NO_POSITION
        header.data1[:] = (u32(size) + u32(NO_POSITION) + u32(NO_POSITION) + u32(header.number)
                           + u32(NO_POSITION) + u32(links[first + 1].position) + u32(next_topic))
    out = bytearray()
    last_header = NO_POSITION
    for b, block in enumerate(blocks):
        raw = bytearray()
        for link in block:
            i = links.index(link)
            prev_pos = links[i - 1].position if i > 0 else NO_POSITION
            next_pos = links[i + 1].position if i + 1 < len(links) else NO_POSITION
            raw += link.encode(prev_pos, next_pos)
        last_link_before = blocks[b - 1][-1].position if b > 0 else NO_POSITION
        block_headers = [l for l in block if l.record == RECORD_TOPIC_HEADER]
        if block_headers:
            last_header = block_headers[-1].position
        packed = lz77(bytes(raw))
        if len(packed) > TOPIC_BLOCK_SIZE - TOPIC_BLOCK_HEADER:
            raise SystemExit("make_winhelp: topic block %d does not fit after patching" % b)
        data = u32(last_link_before) + u32(block[0].position) + u32(last_header) + packed
        out += data + bytes(TOPIC_BLOCK_SIZE - len(data))
    return bytes(out)


# ---------------------------------------------------------------- B+ trees

def btree(entries, structure, page_size, flags=0x0002):
    """A B+ tree of one leaf page holding `entries` (already encoded, in
    order)."""
    body = b"".join(entries)
    if 8 + len(body) > page_size:
        raise SystemExit("make_winhelp: %d entries do not fit one B+ tree page" % len(entries))
    page = (u16(page_size - 8 - len(body)) + u16(len(entries)) + i16(-1) + i16(-1) + body)
    page += bytes(page_size - len(page))
    header = (u16(BTREE_MAGIC) + u16(flags) + u16(page_size) + structure.encode().ljust(16, b"\0")
              + i16(0) + i16(0) + i16(0) + i16(-1) + i16(1) + i16(1) + u32(len(entries)))
    return header + page


def system_file(meta, contents_offset):
    records = b""
    for kind, data in ((1, meta.get("file-title", "").encode("cp1252") + b"\0"),
                       (2, meta.get("copyright", "").encode("cp1252") + b"\0"),
                       (3, u32(contents_offset))):
        records += u16(kind) + u16(len(data)) + data
    return u16(SYSTEM_MAGIC) + u16(HC31_MINOR) + u16(1) + u32(0) + u16(LZ77_4K_BLOCKS) + records


def font_file():
    face_length = 20
    faces = b"".join(f.encode("ascii").ljust(face_length, b"\0") for f in FACES)
    descriptors = b""
    for attributes, half_points, family, face, (r, g, b) in FONTS:
        descriptors += bytes([attributes, half_points, family]) + u16(face) + bytes([r, g, b, 255, 255, 255])
    header_size = 8
    return (u16(len(FACES)) + u16(len(FONTS)) + u16(header_size) + u16(header_size + len(faces))
            + faces + descriptors)


def internal_files(meta, topics, ids):
    hashes = {t.name: context_hash(t.name) for t in topics}
    links = topic_links(topics, hashes)
    blocks = layout_blocks(links)
    starts = {l.topic.name: topic_offset(l) for l in links if l.record == RECORD_TOPIC_HEADER}
    contents = topics[0].name

    context = sorted((hashes[t.name], starts[t.name]) for t in topics)
    mapped = []
    for t in topics:
        if t.map_name:
            if t.map_name not in ids:
                raise SystemExit("make_winhelp: %s is not defined in the help ids" % t.map_name)
            mapped.append((ids[t.map_name], starts[t.name]))
    titles = sorted((starts[t.name], t.title) for t in topics)
    keyword_tree, keyword_data = keyword_files(topics, starts)
    return {
        "|KWBTREE": keyword_tree,
        "|KWDATA": keyword_data,
        "|CONTEXT": btree([struct.pack("<iI", h, o) for h, o in context], "L4", 2048),
        "|CTXOMAP": u16(len(mapped)) + b"".join(struct.pack("<iI", n, o) for n, o in sorted(mapped)),
        "|FONT": font_file(),
        "|SYSTEM": system_file(meta, starts[contents]),
        "|TOPIC": encode_topic_file(links, blocks),
        "|TTLBTREE": btree([u32(o) + t.encode("cp1252") + b"\0" for o, t in titles], "Lz", 2048),
    }


def keyword_index(topics, starts):
    """[(keyword, [topic offset])] of the Index, sorted as the viewer lists
    them (case-insensitively). A keyword names one topic: Wine's viewer
    refuses a keyword of several topics ("count > 1 not supported")."""
    index = {}
    for t in topics:
        for keyword in t.keywords:
            key = keyword.lower()
            if key in index:
                raise SystemExit("make_winhelp: keyword %r of topic %s is also topic %s's"
                                 % (keyword, t.name, index[key][2]))
            index[key] = (keyword, starts[t.name], t.name)
    return [(index[k][0], [index[k][1]]) for k in sorted(index)]


def keyword_files(topics, starts):
    """|KWBTREE (keyword, count of its topics, their place in |KWDATA) and
    |KWDATA (the topic offsets, keyword after keyword)."""
    entries, data = [], b""
    for keyword, offsets in keyword_index(topics, starts):
        entries.append(keyword.encode("cp1252") + b"\0" + u16(len(offsets)) + u32(len(data)))
        data += b"".join(u32(o) for o in offsets)
    return btree(entries, "z24", 4096), data


def help_file(files):
    """The header, the internal files each behind a file header, then the
    directory."""
    def with_file_header(data):
        return u32(9 + len(data)) + u32(len(data)) + bytes([4]) + data

    out = bytearray(16)
    offsets = {}
    for name in sorted(files, key=lambda n: n.encode("ascii")):
        offsets[name] = len(out)
        out += with_file_header(files[name])
    directory_at = len(out)
    entries = [n.encode("ascii") + b"\0" + u32(offsets[n]) for n in sorted(offsets, key=lambda n: n.encode("ascii"))]
    out += with_file_header(btree(entries, "z4", 1024, flags=0x0402))
    out[0:16] = u32(MAGIC) + u32(directory_at) + u32(NO_POSITION) + u32(len(out))
    return bytes(out)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    meta, topics = read_topics(argv[1])
    ids = read_help_ids(argv[2])
    with open(argv[3], "wb") as f:
        f.write(help_file(internal_files(meta, topics, ids)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
