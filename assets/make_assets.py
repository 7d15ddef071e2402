#!/usr/bin/env python3
"""Makes the installer's pictures: the animated logo (logo.gif) and the main icon (setup.ico).

Both are drawn from code so that they are ours and can be made again byte for byte:
    python3 assets/make_assets.py [output folder, default: the folder of this script]
The logo is a quiz ball inside a navy ring; the ball's coloured sectors turn from frame to
frame. Its structure is fixed by the window that shows it: GIF89a, a 102 x 59 logical
screen, a 128-colour global table, background index 74, a NETSCAPE2.0 loop count of 0, and
31 frames each after a graphic control extension (transparent index 74, disposal 1): the
first 102 x 59 at 0,0 with delay 0 (ring and ball), the other 30 of 97 x 55 at 2,2 with
delays of 3 or 4 hundredths (the ball only; the ring stays from the first frame). The GIF
writer (LZW with a 12-bit table, cleared when full) is written from the GIF89a document.
Only the Python standard library is used.
"""
import math
import os
import struct
import sys

# ---- Logo settings ---------------------------------------------------------------------------
SCREEN_W, SCREEN_H = 102, 59
COLORS = 128
BACKGROUND = 74           # also the transparent index of every frame
FRAME_COUNT = 31
INNER_LEFT, INNER_TOP, INNER_W, INNER_H = 2, 2, 97, 55
DISPOSAL_LEAVE = 1

# Palette layout: 0-47 sector hues, 48-63 ball shading greys, 64-73 navy ring shades,
# 74 background, 75-127 spare (a gold ramp for the question mark).
HUES, GREYS, NAVY, GOLD = 0, 48, 64, 75


def palette():
    table = []
    for i in range(48):                      # a hue wheel at two brightnesses
        h = (i % 24) / 24.0
        v = 1.0 if i < 24 else 0.7
        table.append(hsv(h, 0.85, v))
    for i in range(16):
        g = 40 + i * 12
        table.append((g, g, g))
    for i in range(10):
        table.append((0, 0, 80 + i * 14))
    table.append((192, 192, 192))            # background: never shown, it is transparent
    for i in range(COLORS - len(table)):
        t = i / 52.0
        table.append((int(200 + 55 * t), int(150 + 90 * t), int(20 + 60 * t)))
    assert len(table) == COLORS
    return table


def hsv(h, s, v):
    i = int(h * 6) % 6
    f = h * 6 - int(h * 6)
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i]
    return (int(r * 255), int(g * 255), int(b * 255))


# A question mark, 7 x 11, drawn twice as large in the middle of the ball.
QUESTION = [
    "..###..",
    ".#...#.",
    "#.....#",
    "......#",
    ".....#.",
    "....#..",
    "...#...",
    "...#...",
    ".......",
    "...#...",
    "...#...",
]

CENTER_X, CENTER_Y, BALL_R = 51, 29, 24


def ball_pixel(x, y, phase):
    """Colour index of the ball at screen point (x, y), or None outside it."""
    dx, dy = x - CENTER_X + 0.5, y - CENTER_Y + 0.5
    d = math.hypot(dx, dy)
    if d > BALL_R:
        return None
    gx, gy = int((x - CENTER_X + 7) // 2), int((y - CENTER_Y + 11) // 2)
    if 0 <= gx < 7 and 0 <= gy < 11 and QUESTION[gy][gx] == "#":
        return NAVY + 1
    if d > BALL_R - 1.5:
        return GREYS + 2                        # a dark rim
    angle = (math.atan2(dy, dx) / (2 * math.pi) + phase) % 1.0
    sector = int(angle * 24)
    shade = 0 if dx + dy < 0 else 24            # lit from the top left
    return HUES + shade + sector


def ring_pixel(x, y):
    """Navy elliptical ring along the edge of the logical screen, or None."""
    rx, ry = SCREEN_W / 2.0, SCREEN_H / 2.0
    u, v = (x + 0.5 - rx) / rx, (y + 0.5 - ry) / ry
    e = math.hypot(u, v)
    if 0.93 <= e <= 1.0:
        return NAVY + 6
    return None


def first_frame():
    pixels = []
    for y in range(SCREEN_H):
        for x in range(SCREEN_W):
            p = ring_pixel(x, y)
            if p is None:
                p = ball_pixel(x, y, 0.0)
            pixels.append(BACKGROUND if p is None else p)
    return pixels


def inner_frame(n):
    pixels = []
    for y in range(INNER_TOP, INNER_TOP + INNER_H):
        for x in range(INNER_LEFT, INNER_LEFT + INNER_W):
            p = ball_pixel(x, y, n / 30.0)
            pixels.append(BACKGROUND if p is None else p)
    return pixels


# ---- GIF writing -----------------------------------------------------------------------------
MAX_CODES = 4096


def lzw_encode(indices, root_bits):
    """LZW codes of the GIF89a flavour, packed least significant bit first."""
    clear, end = 1 << root_bits, (1 << root_bits) + 1
    out = bytearray()
    acc, nacc = 0, 0

    def put(code, bits):
        nonlocal acc, nacc
        acc |= code << nacc
        nacc += bits
        while nacc >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nacc -= 8

    def reset():
        return {}, clear + 2, root_bits + 1

    table, nxt, bits = reset()
    put(clear, bits)
    current = None
    for b in indices:
        if current is None:
            current = b
            continue
        key = (current, b)
        if key in table:
            current = table[key]
            continue
        put(current, bits)
        table[key] = nxt
        nxt += 1
        if nxt > (1 << bits) and bits < 12:
            bits += 1
        if nxt == MAX_CODES:
            put(clear, bits)
            table, nxt, bits = reset()
        current = b
    if current is not None:
        put(current, bits)
    put(end, bits)
    if nacc:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def graphic_control(delay):
    packed = (DISPOSAL_LEAVE << 2) | 1
    return b"\x21\xF9\x04" + struct.pack("<BHB", packed, delay, BACKGROUND) + b"\x00"


def image(left, top, w, h, pixels):
    root_bits = 7  # 128 colours
    return (b"\x2C" + struct.pack("<HHHHB", left, top, w, h, 0) + bytes([root_bits])
            + sub_blocks(lzw_encode(pixels, root_bits)))


def make_logo():
    out = bytearray(b"GIF89a")
    size_field = 6  # 2 ** (6 + 1) = 128 colours
    out += struct.pack("<HHBBB", SCREEN_W, SCREEN_H, 0x80 | (7 << 4) | size_field, BACKGROUND, 0)
    for r, g, b in palette():
        out += bytes([r, g, b])
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    out += graphic_control(0) + image(0, 0, SCREEN_W, SCREEN_H, first_frame())
    for n in range(1, FRAME_COUNT):
        delay = 4 if n % 3 == 0 else 3
        out += graphic_control(delay) + image(INNER_LEFT, INNER_TOP, INNER_W, INNER_H, inner_frame(n))
    out += b"\x3B"
    return bytes(out)


# ---- Icon ------------------------------------------------------------------------------------
ICON_SIZE = 32
# The 16 colours of the icon (B, G, R order is applied when writing).
ICON_COLORS = [(0, 0, 0), (0, 0, 128), (0, 0, 255), (255, 255, 255), (255, 200, 40), (200, 150, 20),
               (128, 128, 128), (192, 192, 192)] + [(0, 0, 0)] * 8
NAVY_I, BLUE_I, WHITE_I, GOLD_I, DARK_GOLD_I = 1, 2, 3, 4, 5


def icon_pixel(x, y):
    """Colour index of the icon at (x, y), or None where it is transparent."""
    dx, dy = x - 15.5, y - 15.5
    d = math.hypot(dx, dy)
    if d > 15.5:
        return None
    if d > 14:
        return NAVY_I
    gx, gy = int((x - 16 + 7 * 1.5) // 1.5), int((y - 16 + 11 * 1.25) // 2.5)
    if 0 <= gx < 7 and 0 <= gy < 11 and QUESTION[gy][gx] == "#":
        return GOLD_I if dx + dy < 0 else DARK_GOLD_I
    return BLUE_I if dx + dy < 0 else NAVY_I


def make_icon():
    xor_rows, and_rows = [], []
    for y in reversed(range(ICON_SIZE)):  # bottom-up
        nibbles, mask = [], 0
        for x in range(ICON_SIZE):
            p = icon_pixel(x, y)
            nibbles.append(0 if p is None else p)
            if p is None:
                mask |= 1 << (31 - x)
        xor_rows.append(bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, ICON_SIZE, 2)))
        and_rows.append(struct.pack(">I", mask))
    pixels = b"".join(xor_rows) + b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, ICON_SIZE, 2 * ICON_SIZE, 1, 4, 0, len(pixels), 0, 0, 16, 0)
    colors = b"".join(bytes([b, g, r, 0]) for r, g, b in ICON_COLORS)
    body = header + colors + pixels
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", ICON_SIZE, ICON_SIZE, 16, 0, 1, 4,
                                                           len(body), 6 + 16)
    return directory + body


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(folder, "logo.gif"), "wb") as f:
        f.write(make_logo())
    with open(os.path.join(folder, "setup.ico"), "wb") as f:
        f.write(make_icon())


if __name__ == "__main__":
    main()
