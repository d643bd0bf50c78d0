#!/usr/bin/env python3
"""Writes the binary resources of the three plug-in modules: the plug-in
property list ("PIPL") and the scripting terminology ("AETE") of each module,
byte for byte from the description in this file, and the about box's logo.

usage: make_plugin_resources.py OUTPUT_DIR

OUTPUT_DIR receives <module>.pipl and <module>.aete for OmbJPEGe, OmbJPEGf
and OmbJPEGi, logo.bmp (about box), page_logo.bmp (the dialog pages' small
logo) and the preview pane's two hand cursors, open_hand.cur and
closed_hand.cur. The module resource scripts include them as
user-defined resources 16000 of types PIPL and AETE.

Encoding rules of both resources: integers little-endian; four-character
codes as little-endian 32-bit integers (the letters reversed in the file),
except the file extensions of 'RdEx' and 'WrEx', which stand in reading
order; strings length-prefixed (one length byte) unless marked terminated.
PiPL property data is padded with zeros to a multiple of 4 bytes and its
length field counts the padding; AETE strings follow one another unaligned.
"""

import pathlib
import struct
import sys


def u8(value):
    return struct.pack("<B", value)


def u16(value):
    return struct.pack("<H", value)


def u32(value):
    return struct.pack("<I", value)


def code(text):
    """A four-character code as a little-endian 32-bit integer."""
    raw = text.encode("ascii")
    assert len(raw) == 4, text
    return u32(int.from_bytes(raw, "big"))


def code_in_reading_order(text):
    raw = text.encode("ascii")
    assert len(raw) == 4, text
    return raw


def pstring(text):
    raw = text.encode("latin-1")
    assert len(raw) < 256, text
    return u8(len(raw)) + raw


def terminated(text):
    return text.encode("latin-1") + b"\0"


def version(major, minor):
    return u32((major << 16) | minor)


# ---------------------------------------------------------------------------
# PiPL

TERMINOLOGY_ID = 16000

# Mode bits, counted from the most significant bit of the first byte.
MODE_GRAYSCALE = 0x40
MODE_RGB = 0x10
SUPPORTED_MODES = bytes([MODE_GRAYSCALE | MODE_RGB, 0, 0, 0])
ENABLED_GRAY_RGB = "in (PSHOP_ImageMode, GrayScaleMode, RGBMode)"

# Format flags: saves image resources, can write, can write if read; the
# read bits stay clear.
FORMAT_FLAGS = bytes([0x40 | 0x10 | 0x08, 0, 0, 0])


def scripting(scope):
    """'hstm': version, class, event, terminology resource, scope text."""
    return u32(0) + code("obJP") + code("null") + u16(TERMINOLOGY_ID) + pstring(scope)


def pipl(properties):
    out = u16(1) + u32(0) + u32(len(properties))
    for key, data in properties:
        padded = data + b"\0" * (-len(data) % 4)
        out += code("8BIM") + code(key) + u32(0) + u32(len(padded)) + padded
    return out


ENTRY_POINT = ("wx86", terminated("ENTRYPOINT"))

EXPORT_PIPL = [
    ("kind", code("8BEM")),
    ("name", pstring("Ombrel JPEG...")),
    ("vers", version(4, 0)),
    ENTRY_POINT,
    ("hstm", scripting("")),
    ("mode", SUPPORTED_MODES),
    ("enbl", pstring(ENABLED_GRAY_RGB)),
]

FILTER_PIPL = [
    ("kind", code("8BFM")),
    ("name", pstring("Ombrel JPEG...")),
    ("catg", pstring("Ombrel Exports")),
    ("vers", version(4, 0)),
    ENTRY_POINT,
    ("hstm", scripting("Ombrel Ombrel JPEG")),
    ("mode", SUPPORTED_MODES),
    ("enbl", pstring(ENABLED_GRAY_RGB)),
]

FORMAT_PIPL = [
    ("kind", code("8BIF")),
    ("name", pstring("Ombrel JPEG")),
    ("vers", version(1, 0)),
    ("catg", pstring("JPQ")),
    ENTRY_POINT,
    ("hstm", scripting("")),
    ("mode", SUPPORTED_MODES),
    ("enbl", pstring("true")),
    ("fmTC", code("8B1F") + code("8BIM")),
    ("RdTy", code("8B1F") + code("    ")),
    ("RdEx", code_in_reading_order("JPG ")),
    ("WrEx", code_in_reading_order("JPG ")),
    ("fmtf", FORMAT_FLAGS),
    ("mxsz", u16(32767) + u16(32767)),
    ("mxch", u16(1) + u16(24) * 11),
]

# ---------------------------------------------------------------------------
# AETE

# The script keys after the inheritance entry: name, key, type. The
# description is the name except where given.
SCRIPT_KEYS = [
    ("export into", "Fpin", "TEXT"),
    ("luminance", "Lmnc", "long"),
    ("chrominance", "Chrm", "long"),
    ("progressive", "Prgr", "bool"),
    ("sharpen", "Shrp", "long"),
    ("thumbnail", "Tmb ", "bool", "create thumbnail"),
    ("thumbnail lum", "Tlum", "long"),
    ("thumbnail chrom", "Tchr", "long"),
    ("thumbnail progressive", "Tprg", "bool"),
    ("thumbnail width", "Tmbw", "long"),
    ("thumbnail height", "Tmbh", "long"),
    ("thumbnail sharpen", "Tshr", "long"),
    ("fit to thumbnail size", "Tfit", "bool"),
    ("smart cut", "Tcut", "bool"),
    ("smart cut value", "Tscv", "long"),
    ("thumbnail expansion", "Texp", "TEXT"),
]


def entry(name, key, type_code, description=None, flags=0):
    """A class property or event parameter: name, key, type, description, flags."""
    return (pstring(name) + code(key) + code(type_code) +
            pstring(name if description is None else description) + u16(flags))


def entry_list(parent_type, parent_description):
    entries = [entry("<Inheritance>", "c@#^", parent_type, parent_description)]
    entries += [entry(*key) for key in SCRIPT_KEYS]
    return u16(len(entries)) + b"".join(entries)


def plugin_class(parent_type, parent_description):
    return (pstring("Ombrel JPEG") + code("obJP") + pstring("Ombrel JPEG plug-in") +
            entry_list(parent_type, parent_description) + u16(0))  # no elements


def plugin_event():
    return (pstring("Ombrel JPEG") + pstring("Ombrel JPEG plug-in") +
            code("obJP") + code("null") +
            code("null") + pstring("") + u16(0) +         # reply: type, description, flags
            code("#ImR") + pstring("") + u16(0x000D) +    # direct parameter
            entry_list("Expr", "parent class export"))


def aete(suite_description, events, classes):
    return (u16(1) +
            u8(1) + u8(0) + u16(0) + u16(0) +             # version 1.0, language, script
            u16(1) +                                      # one suite
            pstring("Ombrel") + pstring(suite_description) + code("sdK5") +
            u16(1) + u16(1) +                             # level, version
            u16(len(events)) + b"".join(events) +
            u16(len(classes)) + b"".join(classes) +
            u16(0) +                                      # comparison operators
            u16(0))                                       # enumerations


EXPORT_AETE = aete("JPEG plug-in", [], [plugin_class("Expr", "parent class export")])
FILTER_AETE = aete("Ombrel JPEG plug-in", [plugin_event()], [])
FORMAT_AETE = aete("Ombrel JPEG plug-in", [], [plugin_class("Fmt ", "parent class format")])

MODULES = {
    "OmbJPEGe": (EXPORT_PIPL, EXPORT_AETE),
    "OmbJPEGf": (FILTER_PIPL, FILTER_AETE),
    "OmbJPEGi": (FORMAT_PIPL, FORMAT_AETE),
}

# ---------------------------------------------------------------------------
# The about box's logo: an umbrella over a blue gradient, 24 bits.

LOGO_WIDTH = 252
LOGO_HEIGHT = 56


def logo_pixel(x, y):
    """Colour of column x, row y counted from the top."""
    blue = 120 + (135 * x) // (LOGO_WIDTH - 1)
    background = (24, 48 + (60 * y) // (LOGO_HEIGHT - 1), blue)
    cx, cy, radius = LOGO_WIDTH // 2, 34, 26
    dx, dy = x - cx, y - cy
    canopy = dy <= 0 and dx * dx + dy * dy <= radius * radius
    # Scallops cut into the canopy's lower edge.
    if canopy and dy > -4 and ((dx + radius) % 12) in (0, 1, 10, 11):
        canopy = False
    shaft = abs(dx) <= 1 and 0 < dy <= 16
    hook = 14 <= dy <= 16 and -7 <= dx <= 0 or (-7 <= dx <= -6 and 10 <= dy <= 16)
    if canopy:
        return (250, 250, 245)
    if shaft or hook:
        return (230, 200, 80)
    return background


def bmp_file(width, height, pixel):
    """A 24-bit BMP file; pixel(x, y) gives (r, g, b), y counted from the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes([b, g, r])
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels),
                       2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + pixels


def logo_bmp():
    return bmp_file(LOGO_WIDTH, LOGO_HEIGHT, logo_pixel)


# ---------------------------------------------------------------------------
# The pages' small logo (bitmap 122): the umbrella alone on a dark blue disc.

PAGE_LOGO_SIZE = 24


def page_logo_pixel(x, y):
    cx, cy = PAGE_LOGO_SIZE // 2, PAGE_LOGO_SIZE // 2
    dx, dy = x - cx, y - cy
    if dx * dx + dy * dy > 11 * 11:
        return (212, 208, 200)  # the dialog face colour around the disc
    canopy = dy <= 0 and dx * dx + (dy + 1) * (dy + 1) <= 8 * 8 and dy >= -8
    shaft = dx == 0 and 0 < dy <= 7
    hook = dy == 7 and -3 <= dx <= 0 or (dx == -3 and 5 <= dy <= 7)
    if canopy:
        return (250, 250, 245)
    if shaft or hook:
        return (230, 200, 80)
    return (24, 64 + 4 * (y // 2), 200)


# ---------------------------------------------------------------------------
# The preview pane's cursors: an open hand (pan possible) and a closed,
# grabbing hand (panning), each as a 32 x 32 and a 16 x 16 monochrome image.
# Drawn at 16 x 16 ('#' outline, '.' white inside, ' ' transparent); the
# 32 x 32 image doubles every pixel.

OPEN_HAND = [
    "      ##        ",
    "   ## #.## #    ",
    "  #..##..##.#   ",
    "  #..##..##..#  ",
    "   #..#..#..##  ",
    "   #..#..#..#.# ",
    " ## #.......#..#",
    "#..##..........#",
    "#...#.........# ",
    " #............# ",
    "  #...........# ",
    "  #..........#  ",
    "   #.........#  ",
    "    #.......#   ",
    "     #......#   ",
    "     #......#   ",
]

CLOSED_HAND = [
    "                ",
    "                ",
    "                ",
    "                ",
    "    ## ## ##    ",
    "   #..#..#..##  ",
    "   #........#.# ",
    "    #..........#",
    "   ##..........#",
    "  #............#",
    "  #...........# ",
    "  #..........#  ",
    "   #.........#  ",
    "    #.......#   ",
    "     #......#   ",
    "     #......#   ",
]

CURSOR_HOT_SPOTS = {32: (17, 5), 16: (8, 7)}


def cursor_image(art, size):
    """One monochrome cursor image: header (height doubled), two-colour
    palette, XOR mask, AND mask, rows bottom-up and padded to 4 bytes."""
    scale = size // len(art)
    stride = ((size + 31) // 32) * 4

    def mask_row(y, bit_of):
        row = bytearray(stride)
        for x in range(size):
            if bit_of(art[y // scale][x // scale]):
                row[x // 8] |= 0x80 >> (x % 8)
        return bytes(row)

    xor_rows = [mask_row(y, lambda c: c == ".") for y in reversed(range(size))]
    and_rows = [mask_row(y, lambda c: c == " ") for y in reversed(range(size))]
    info = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 1, 0,
                       2 * stride * size, 0, 0, 2, 0)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    return info + palette + b"".join(xor_rows) + b"".join(and_rows)


def cursor_file(art):
    images = [(size, cursor_image(art, size)) for size in (32, 16)]
    out = u16(0) + u16(2) + u16(len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        hot_x, hot_y = CURSOR_HOT_SPOTS[size]
        out += struct.pack("<BBBBHHII", size, size, 0, 0, hot_x, hot_y, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = pathlib.Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for module, (properties, terminology) in MODULES.items():
        (out / f"{module}.pipl").write_bytes(pipl(properties))
        (out / f"{module}.aete").write_bytes(terminology)
    (out / "logo.bmp").write_bytes(logo_bmp())
    (out / "page_logo.bmp").write_bytes(bmp_file(PAGE_LOGO_SIZE, PAGE_LOGO_SIZE, page_logo_pixel))
    (out / "open_hand.cur").write_bytes(cursor_file(OPEN_HAND))
    (out / "closed_hand.cur").write_bytes(cursor_file(CLOSED_HAND))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
