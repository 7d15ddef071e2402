#!/usr/bin/env python3
"""Makes the installer's payload: the data of the quiz "Le vandolier", zipped.

The quiz is twenty pictures (baseline JPEG), a tune (MIDI), a background picture (BMP)
and the questions (a text file in French, Windows-1252, CRLF lines). Everything is
drawn here from integer arithmetic only, so that the same script gives the same bytes
on every machine: no random numbers, no floating point once the few cosine and sine
tables are rounded to integers, and an archive writer of our own with fixed dates.

The archive is what the installer has always carried: every entry in the root
folder, deflated at maximum compression (general-purpose flag bit 1 set), sizes and
CRC in the local headers (no data descriptor), version needed 2.0, no comment.

Usage: make_payload.py OUTPUT.zip [--files FOLDER]
  --files FOLDER  also writes the 23 files, as they are zipped, into FOLDER.
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------
# Deterministic helpers

SINE_STEPS = 256
SINE_ONE = 1024
# sin(2*pi*i/256) scaled by 1024 and rounded once: integer from here on.
SINE = [int(round(SINE_ONE * math.sin(2 * math.pi * i / SINE_STEPS))) for i in range(SINE_STEPS)]


def isin(phase):
    """Sine of phase/256 turns, scaled by SINE_ONE."""
    return SINE[phase % SINE_STEPS]


def noise(x, y, seed):
    """A hash of (x, y, seed) in 0..255: texture that looks random and is not."""
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return (h ^ (h >> 16)) & 0xFF


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


# ---------------------------------------------------------------------------------------
# Pictures: a textured landscape with a number of shapes of one kind and colour on it.
# The questions ask about the shapes, so the pictures and the text must agree.

SHAPES = ["cercle", "carr\u00e9", "triangle", "losange"]
SHAPE_PLURALS = ["cercles", "carr\u00e9s", "triangles", "losanges"]
COLOURS = [
    ("rouge", "rouges", (210, 40, 40)),
    ("bleu", "bleus", (40, 70, 210)),
    ("jaune", "jaunes", (235, 210, 40)),
    ("vert", "verts", (40, 160, 60)),
    ("violet", "violets", (140, 50, 170)),
]
PICTURE_WIDTH = 320
PICTURE_HEIGHT = 240
PICTURE_COUNT = 20
GRID_COLUMNS = 3
GRID_ROWS = 2
GRID_TOP = 90  # the shapes stay below the sun


def picture_plan(index):
    """What picture `index` (0-based) shows: shape kind, colour, count, and where. Each
    shape has a cell of its own in a 3 x 2 grid below the sky, so none overlaps another
    and the count asked in the questions is the count one sees."""
    kind = index % len(SHAPES)
    colour = (index * 3 + 1) % len(COLOURS)
    count = 1 + (index * 7 + 2) % 6
    cells = sorted(range(GRID_COLUMNS * GRID_ROWS), key=lambda cell: (noise(index, cell, 14), cell))[:count]
    cell_width = PICTURE_WIDTH // GRID_COLUMNS
    cell_height = (PICTURE_HEIGHT - GRID_TOP) // GRID_ROWS
    spots = []
    for n, cell in enumerate(sorted(cells)):
        r = 12 + noise(index, n, 13) % 12
        room_x = cell_width - 2 * (r + 3)
        room_y = cell_height - 2 * (r + 3)
        cx = (cell % GRID_COLUMNS) * cell_width + r + 3 + noise(index, n, 11) % room_x
        cy = GRID_TOP + (cell // GRID_COLUMNS) * cell_height + r + 3 + noise(index, n, 12) % room_y
        spots.append((cx, cy, r))
    return kind, colour, count, spots


def inside(kind, dx, dy, r):
    if kind == 0:
        return dx * dx + dy * dy <= r * r
    if kind == 1:
        return abs(dx) <= r and abs(dy) <= r
    if kind == 2:
        # Point up: the half-width grows from 0 at the top to r at the bottom.
        return -r <= dy <= r and 2 * abs(dx) <= dy + r
    return abs(dx) + abs(dy) <= r


def draw_landscape(width, height, seed, grain):
    """Rows of [r, g, b, r, g, b, ...]: a sky, a sun, hills, and a grain of texture."""
    sky_top = (60 + seed * 7 % 60, 110 + seed * 5 % 60, 200)
    sky_low = (200, 220, 240 - seed * 3 % 40)
    grass = (70 + seed * 11 % 50, 140 + seed * 3 % 40, 50)
    sun_x = 40 + seed * 37 % (width - 80)
    sun_y = 35 + seed * 13 % 25
    rows = []
    for y in range(height):
        row = bytearray(width * 3)
        for x in range(width):
            hill = height * 3 // 5 + (isin(x * 2 + seed * 19) * 18 + isin(x * 5 + seed * 7) * 7) // SINE_ONE
            n = noise(x, y, seed) * grain // 255 - grain // 2
            if y >= hill:
                depth = y - hill
                r, g, b = grass[0] - depth // 4, grass[1] - depth // 3, grass[2]
                n = n * 3 // 2
            else:
                r = sky_top[0] + (sky_low[0] - sky_top[0]) * y // height
                g = sky_top[1] + (sky_low[1] - sky_top[1]) * y // height
                b = sky_top[2] + (sky_low[2] - sky_top[2]) * y // height
                dx, dy = x - sun_x, y - sun_y
                if dx * dx + dy * dy <= 18 * 18:
                    r, g, b = 250, 230, 120
                n = n // 2
            row[3 * x] = clamp(r + n)
            row[3 * x + 1] = clamp(g + n)
            row[3 * x + 2] = clamp(b + n)
        rows.append(row)
    return rows


def draw_picture(index):
    rows = draw_landscape(PICTURE_WIDTH, PICTURE_HEIGHT, index + 1, 40)
    kind, colour, _count, spots = picture_plan(index)
    fill = COLOURS[colour][2]
    for cx, cy, r in spots:
        for y in range(max(0, cy - r - 2), min(PICTURE_HEIGHT, cy + r + 3)):
            row = rows[y]
            for x in range(max(0, cx - r - 2), min(PICTURE_WIDTH, cx + r + 3)):
                dx, dy = x - cx, y - cy
                if inside(kind, dx, dy, r):
                    shade = (dx - dy) * 2  # lit from the top left
                    row[3 * x] = clamp(fill[0] - shade)
                    row[3 * x + 1] = clamp(fill[1] - shade)
                    row[3 * x + 2] = clamp(fill[2] - shade)
                elif inside(kind, dx, dy, r + 2):
                    row[3 * x : 3 * x + 3] = b"\x20\x20\x20"  # outline
    return rows


# ---------------------------------------------------------------------------------------
# Baseline JPEG encoder (ITU T.81): JFIF, YCbCr 4:2:0, the example tables of its
# Annex K, an integer DCT. Only what the pictures need.

ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
]  # fmt: skip

LUMA_QUANT = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
]  # fmt: skip
CHROMA_QUANT = [
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
] + [99] * 32  # fmt: skip

# Huffman tables of Annex K.3: counts of codes per length 1..16, then the values.
DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = (
    [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D],
    bytes.fromhex(
        "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a"
        "3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a929394"
        "95969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8"
        "e9eaf1f2f3f4f5f6f7f8f9fa"
    ),
)
AC_CHROMA = (
    [0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77],
    bytes.fromhex(
        "000102031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718191a2627"
        "28292a35363738393a434445464748494a535455565758595a636465666768696a737475767778797a82838485868788898a"
        "92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6"
        "e7e8e9eaf2f3f4f5f6f7f8f9fa"
    ),
)

DCT_SHIFT = 12
# Row u of the DCT matrix, c(u)/2 * cos((2x+1)u*pi/16), scaled by 2^12 and rounded once.
DCT = [
    [
        int(round((1 << DCT_SHIFT) * (math.sqrt(0.125) if u == 0 else 0.5) * math.cos((2 * x + 1) * u * math.pi / 16)))
        for x in range(8)
    ]
    for u in range(8)
]


def scaled_quant(table, quality):
    """The tables scaled for a quality of 1..100 as the IJG's usual rule does."""
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return [min(255, max(1, (q * scale + 50) // 100)) for q in table]


def huffman_codes(table):
    """{value: (code, length)} from the counts and values of a table (T.81 Annex C)."""
    counts, values = table
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.bits = 0

    def put(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.bits += length
        while self.bits >= 8:
            self.bits -= 8
            byte = (self.acc >> self.bits) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)  # byte stuffing
        self.acc &= (1 << self.bits) - 1

    def flush(self):
        if self.bits:
            self.put((1 << (8 - self.bits)) - 1, 8 - self.bits)  # pad with ones


def magnitude(value):
    """(category, bits) of a coefficient as T.81 F.1.2.1 codes it."""
    a = -value if value < 0 else value
    size = a.bit_length()
    return size, (value if value >= 0 else value + (1 << size) - 1)


def forward_dct_quantized(block, quant):
    """block: 64 level-shifted samples, row by row. Returns 64 quantized coefficients in
    zigzag order, computed with integers only."""
    rows = []
    for y in range(8):
        s = block[8 * y : 8 * y + 8]
        rows.append([sum(c * v for c, v in zip(DCT[u], s)) for u in range(8)])
    coefficients = [0] * 64
    for v in range(8):
        cv = DCT[v]
        for u in range(8):
            total = sum(cv[y] * rows[y][u] for y in range(8))
            divisor = quant[8 * v + u] << (2 * DCT_SHIFT)
            q = (2 * abs(total) + divisor) // (2 * divisor)
            coefficients[8 * v + u] = -q if total < 0 else q
    return [coefficients[z] for z in ZIGZAG]


def encode_block(writer, zz, previous_dc, dc_codes, ac_codes):
    diff = zz[0] - previous_dc
    size, bits = magnitude(diff)
    code, length = dc_codes[size]
    writer.put(code, length)
    if size:
        writer.put(bits, size)
    run = 0
    for k in range(1, 64):
        value = zz[k]
        if value == 0:
            run += 1
            continue
        while run > 15:
            code, length = ac_codes[0xF0]  # sixteen zeros
            writer.put(code, length)
            run -= 16
        size, bits = magnitude(value)
        code, length = ac_codes[(run << 4) | size]
        writer.put(code, length)
        writer.put(bits, size)
        run = 0
    if run:
        code, length = ac_codes[0x00]  # end of block
        writer.put(code, length)
    return zz[0]


def rgb_to_planes(rows, width, height):
    """Y, Cb, Cr planes (JFIF's conversion in 16-bit fixed point), level-shifted by 128."""
    y_plane, cb_plane, cr_plane = [], [], []
    for row in rows:
        yr, cbr, crr = [], [], []
        for x in range(width):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            yr.append(((19595 * r + 38470 * g + 7471 * b + 32768) >> 16) - 128)
            cbr.append((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16)
            crr.append((32768 * r - 27439 * g - 5329 * b + 32768) >> 16)
        y_plane.append(yr)
        cb_plane.append(cbr)
        cr_plane.append(crr)
    return y_plane, cb_plane, cr_plane


def subsample(plane, width, height):
    """Each 2 x 2 square averaged (rounded): the 4:2:0 chroma planes."""
    out = []
    for y in range(0, height, 2):
        a, b = plane[y], plane[min(y + 1, height - 1)]
        out.append([(a[x] + a[x + 1] + b[x] + b[x + 1] + 2) >> 2 for x in range(0, width, 2)])
    return out


def block_at(plane, bx, by):
    out = []
    for y in range(by, by + 8):
        out.extend(plane[y][bx : bx + 8])
    return out


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def encode_jpeg(rows, width, height, quality):
    assert width % 16 == 0 and height % 16 == 0, "whole 16 x 16 units only"
    luma_q = scaled_quant(LUMA_QUANT, quality)
    chroma_q = scaled_quant(CHROMA_QUANT, quality)
    y_plane, cb_plane, cr_plane = rgb_to_planes(rows, width, height)
    cb_plane = subsample(cb_plane, width, height)
    cr_plane = subsample(cr_plane, width, height)
    dc_l, ac_l = huffman_codes(DC_LUMA), huffman_codes(AC_LUMA)
    dc_c, ac_c = huffman_codes(DC_CHROMA), huffman_codes(AC_CHROMA)

    writer = BitWriter()
    prev = [0, 0, 0]
    for my in range(0, height, 16):
        for mx in range(0, width, 16):
            for oy in (0, 8):
                for ox in (0, 8):
                    zz = forward_dct_quantized(block_at(y_plane, mx + ox, my + oy), luma_q)
                    prev[0] = encode_block(writer, zz, prev[0], dc_l, ac_l)
            zz = forward_dct_quantized(block_at(cb_plane, mx // 2, my // 2), chroma_q)
            prev[1] = encode_block(writer, zz, prev[1], dc_c, ac_c)
            zz = forward_dct_quantized(block_at(cr_plane, mx // 2, my // 2), chroma_q)
            prev[2] = encode_block(writer, zz, prev[2], dc_c, ac_c)
    writer.flush()

    out = bytearray(b"\xFF\xD8")  # start of image
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")  # JFIF 1.01, 1:1, no thumbnail
    out += segment(0xDB, b"\x00" + bytes(luma_q[z] for z in ZIGZAG) + b"\x01" + bytes(chroma_q[z] for z in ZIGZAG))
    out += segment(
        0xC0,
        struct.pack(">BHHB", 8, height, width, 3) + b"\x01\x22\x00" + b"\x02\x11\x01" + b"\x03\x11\x01",
    )
    for cls_id, (counts, values) in ((0x00, DC_LUMA), (0x10, AC_LUMA), (0x01, DC_CHROMA), (0x11, AC_CHROMA)):
        out += segment(0xC4, bytes([cls_id]) + bytes(counts) + bytes(values))
    out += segment(0xDA, b"\x03" + b"\x01\x00" + b"\x02\x11" + b"\x03\x11" + b"\x00\x3f\x00")
    out += writer.out
    out += b"\xFF\xD9"  # end of image
    return bytes(out)


# ---------------------------------------------------------------------------------------
# The tune: "Au clair de la lune" (traditional), a standard MIDI file of format 0.

TICKS_PER_QUARTER = 480
TUNE = [  # (MIDI note, length in quarters)
    (67, 1), (67, 1), (67, 1), (69, 1), (71, 2), (69, 2),
    (67, 1), (71, 1), (69, 1), (69, 1), (67, 4),
    (67, 1), (67, 1), (67, 1), (69, 1), (71, 2), (69, 2),
    (67, 1), (71, 1), (69, 1), (69, 1), (67, 4),
    (69, 1), (69, 1), (69, 1), (69, 1), (64, 2), (64, 2),
    (69, 1), (67, 1), (66, 1), (64, 1), (62, 4),
    (67, 1), (67, 1), (67, 1), (69, 1), (71, 2), (69, 2),
    (67, 1), (71, 1), (69, 1), (69, 1), (67, 4),
]  # fmt: skip


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def make_midi():
    track = bytearray()
    track += b"\x00\xFF\x51\x03" + (600000).to_bytes(3, "big")  # tempo: 100 quarters a minute
    track += b"\x00\xFF\x58\x04\x04\x02\x18\x08"  # 4/4
    track += b"\x00\xFF\x03\x0CLe vandolier"  # track name
    track += b"\x00\xC0\x0B"  # vibraphone
    gap = 0  # a short silence between notes, carried as the next event's delta time
    for note, quarters in TUNE:
        track += variable_length(gap) + bytes([0x90, note, 0x50])
        track += variable_length(quarters * TICKS_PER_QUARTER - 40) + bytes([0x80, note, 0x40])
        gap = 40
    track += variable_length(gap) + b"\xFF\x2F\x00"  # end of track
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_QUARTER)
    return header + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


# ---------------------------------------------------------------------------------------
# The background picture: a 24-bit Windows bitmap, bottom-up rows padded to 4 bytes.

BMP_WIDTH = 200
BMP_HEIGHT = 150


def make_bmp():
    rows = draw_landscape(BMP_WIDTH, BMP_HEIGHT, 42, 6)
    stride = (BMP_WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x in range(BMP_WIDTH):
            line[3 * x] = row[3 * x + 2]  # blue, green, red
            line[3 * x + 1] = row[3 * x + 1]
            line[3 * x + 2] = row[3 * x]
        pixels += line
    file_header_size, info_header_size = 14, 40
    offset = file_header_size + info_header_size
    info = struct.pack(
        "<IiiHHIIiiII", info_header_size, BMP_WIDTH, BMP_HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0
    )
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    return header + info + bytes(pixels)


# ---------------------------------------------------------------------------------------
# The questions, in French, drawn from what the pictures show.


def make_questions():
    lines = [
        "Le vandolier - questions du quiz",
        "================================",
        "",
        "Regardez chaque image, puis r\u00e9pondez \u00e0 la question qui la suit.",
        "La bonne r\u00e9ponse est donn\u00e9e entre crochets.",
        "",
    ]
    for index in range(PICTURE_COUNT):
        kind, colour, count, _spots = picture_plan(index)
        shape = SHAPE_PLURALS[kind] if count > 1 else SHAPES[kind]
        if index % 2 == 0:
            question = "Combien de formes voit-on sur l'image ?"
            answer = "%d %s" % (count, shape)
        else:
            question = "De quelle couleur sont les formes de l'image ?"
            answer = COLOURS[colour][1] if count > 1 else COLOURS[colour][0]
        lines.append("%2d. image%02d.jpg : %s [%s]" % (index + 1, index + 1, question, answer))
    lines += [
        "",
        "21. musique.mid : quelle est cette chanson ? [Au clair de la lune]",
        "22. fond.bmp : quel astre brille dans le ciel ? [le soleil]",
        "",
        "Bonne chance, et amusez-vous bien !",
    ]
    return ("\r\n".join(lines) + "\r\n").encode("cp1252")


# ---------------------------------------------------------------------------------------
# The archive writer (PKWARE's application note, version 2.0 records only).

LOCAL_HEADER_SIGNATURE = 0x04034B50
CENTRAL_HEADER_SIGNATURE = 0x02014B50
END_OF_CENTRAL_SIGNATURE = 0x06054B50
VERSION_20 = 20  # 2.0, made on MS-DOS (upper byte 0)
FLAG_MAXIMUM_COMPRESSION = 0x0002  # deflate option bits 1-2 = 01
METHOD_DEFLATED = 8
ATTRIBUTE_ARCHIVE = 0x20
INTERNAL_TEXT = 0x0001
# Every entry's date: 14 July 2003, from 10:00:00 on, two seconds apart.
FIRST_STAMP = (2003, 7, 14, 10, 0, 0)


def dos_stamp(index):
    year, month, day, hour, minute, second = FIRST_STAMP
    second += 2 * index
    minute += second // 60
    second %= 60
    dos_time = (hour << 11) | (minute << 5) | (second // 2)
    dos_date = ((year - 1980) << 9) | (month << 5) | day
    return dos_time, dos_date


def deflate(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15, 9)  # raw deflate, no zlib header
    return compressor.compress(data) + compressor.flush()


def make_zip(files):
    body = bytearray()
    central = bytearray()
    for index, (name, data) in enumerate(files):
        raw_name = name.encode("cp437")
        packed = deflate(data)
        crc = zlib.crc32(data) & 0xFFFFFFFF
        dos_time, dos_date = dos_stamp(index)
        offset = len(body)
        common = struct.pack(
            "<HHHHHIIIH", VERSION_20, FLAG_MAXIMUM_COMPRESSION, METHOD_DEFLATED, dos_time, dos_date, crc,
            len(packed), len(data), len(raw_name),
        )  # fmt: skip
        body += struct.pack("<I", LOCAL_HEADER_SIGNATURE) + common + struct.pack("<H", 0) + raw_name + packed
        internal = INTERNAL_TEXT if name.endswith(".txt") else 0
        central += (
            struct.pack("<IH", CENTRAL_HEADER_SIGNATURE, VERSION_20)
            + common
            + struct.pack("<HHHHII", 0, 0, 0, internal, ATTRIBUTE_ARCHIVE, offset)
            + raw_name
        )
    end = struct.pack(
        "<IHHHHIIH", END_OF_CENTRAL_SIGNATURE, 0, 0, len(files), len(files), len(central), len(body), 0
    )
    return bytes(body + central + end)


# ---------------------------------------------------------------------------------------

JPEG_QUALITY = 80


def payload_files():
    files = []
    for index in range(PICTURE_COUNT):
        rows = draw_picture(index)
        files.append(("image%02d.jpg" % (index + 1), encode_jpeg(rows, PICTURE_WIDTH, PICTURE_HEIGHT, JPEG_QUALITY)))
    files.append(("musique.mid", make_midi()))
    files.append(("fond.bmp", make_bmp()))
    files.append(("question.txt", make_questions()))
    return files


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--files"):
        sys.stderr.write(__doc__)
        return 2
    files = payload_files()
    archive = make_zip(files)
    if len(argv) == 4:
        os.makedirs(argv[3], exist_ok=True)
        for name, data in files:
            with open(os.path.join(argv[3], name), "wb") as out:
                out.write(data)
    temporary = argv[1] + ".part"
    with open(temporary, "wb") as out:
        out.write(archive)
    os.replace(temporary, argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
