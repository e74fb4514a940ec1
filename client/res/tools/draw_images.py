#!/usr/bin/env python3
"""Draws the program's own pictures (icon, login banner, close mark, wait
animation) as PNG/ICO files under client/res. Plain Python, no imaging
library: each picture is a function of the pixel position."""
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def png(width, height, pixel):
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            row += bytes(pixel(x, y))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def hexagon_inside(x, y, cx, cy, r):
    dx, dy = abs(x - cx), abs(y - cy)
    return dy <= r * math.sqrt(3) / 2 and dx * math.sqrt(3) / 2 + dy / 2 <= r * math.sqrt(3) / 2


def icon_pixel(size):
    def pixel(x, y):
        c = (size - 1) / 2
        if hexagon_inside(x, y, c, c, size / 2 - 0.5):
            if hexagon_inside(x, y, c, c, size / 4):
                return (240, 246, 250, 255)
            return (30, 136, 204, 255)
        return (0, 0, 0, 0)
    return pixel


def ico(sizes):
    images = [png(s, s, icon_pixel(s)) for s in sizes]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for s, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return head + entries + b"".join(images)


def banner(x, y):
    # A row of hexagons on the dark band, the middle one lit.
    for i, cx in enumerate((70, 120, 170)):
        if hexagon_inside(x, y, cx, 45, 22):
            return (30, 136, 204, 255) if i == 1 else (87, 107, 123, 255)
    return (0, 0, 0, 0)


def close_mark(x, y):
    on = abs(x - y) <= 1 or abs(x + y - 15) <= 1
    return (202, 208, 213, 255) if on and 2 <= x <= 13 and 2 <= y <= 13 else (0, 0, 0, 0)


def wait_bg(x, y):
    return (31, 41, 50, 255) if y < 20 else (53, 71, 86, 255)


def wait_frame(n):
    def pixel(x, y):
        cx, cy, r = 78, 55, 30
        d = math.hypot(x - cx, y - cy)
        if r - 6 <= d <= r:
            a = (math.degrees(math.atan2(y - cy, x - cx)) + 360) % 360
            seg = int(a // 30)
            lit = (seg - n) % 12
            level = 255 - lit * 18
            return (30, 136, 204, max(level, 40))
        return (0, 0, 0, 0)
    return pixel


write("icon/vyr.ico", ico([16, 32, 48]))
write("red/login_hexlume1.png", png(240, 90, banner))
write("red/close.png", png(16, 16, close_mark))
write("loginwait/login_wait_bg.png", png(420, 110, wait_bg))
for i in range(12):
    write("loginwait/login_wait_left%d.png" % i, png(157, 110, wait_frame(i)))
