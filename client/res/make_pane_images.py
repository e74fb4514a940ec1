#!/usr/bin/python3
"""Draws the video pane's pictures: the record and alarm icons (PNG, their
cut-out pixels in the key colour as 32-bit ARGB) and the no-video picture
(24-bit BMP). Run from this folder; the outputs are committed."""
import struct
import zlib


def png(path, w, h, pixel):
    rows = b""
    for y in range(h):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w))  # RGBA
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)


def key_rgba(argb):
    # A key of 0x00RRGGBB as ARGB: a transparent pixel of that colour.
    return ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255, (argb >> 24) & 255)


def record(x, y):
    # A red dot and a white bar on the left of the pane's corner.
    if (x - 9) ** 2 + (y - 10) ** 2 <= 36:
        return (220, 30, 30, 255)
    if 18 <= x <= 27 and 7 <= y <= 12:
        return (240, 240, 240, 255)
    return key_rgba(0x005EA2A0)


def record_held(x, y):
    # The record mark while recording is held: an amber dot with a pause's
    # two dark bars, and the white bar.
    if (x - 9) ** 2 + (y - 10) ** 2 <= 36:
        if x in (7, 8, 10, 11) and 7 <= y <= 13:
            return (40, 40, 40, 255)
        return (240, 160, 20, 255)
    if 18 <= x <= 27 and 7 <= y <= 12:
        return (240, 240, 240, 255)
    return key_rgba(0x005EA2A0)


def alarm(x, y):
    # A yellow warning triangle with a dark mark.
    top, base = 2, 17
    if top <= y <= base:
        half = (y - top) * 11 // (base - top)
        if abs(x - 15) <= half:
            if x in (14, 15, 16) and (6 <= y <= 12 or 14 <= y <= 15) and abs(x - 15) <= 0:
                return (40, 40, 40, 255)
            return (250, 200, 30, 255)
    return key_rgba(0x006D51D0)


def bmp(path, w, h, pixel):
    stride = (w * 3 + 3) & ~3
    body = b""
    for y in range(h - 1, -1, -1):
        row = b"".join(bytes(pixel(x, y)[::-1]) for x in range(w))
        body += row + b"\0" * (stride - w * 3)
    header = b"BM" + struct.pack("<IHHI", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    open(path, "wb").write(header + info + body)


def novideo(x, y):
    # A dark slate field with a lighter camera outline in the upper half.
    w, h = 352, 288
    shade = 40 + (y * 24) // h
    base = (shade, shade + 6, shade + 14)
    cx, cy = w // 2, h // 3
    body = abs(x - cx) <= 40 and abs(y - cy) <= 24
    lens = (x - cx) ** 2 + (y - cy) ** 2 <= 15 ** 2
    inner = abs(x - cx) <= 37 and abs(y - cy) <= 21
    if lens:
        return (30, 36, 48) if (x - cx) ** 2 + (y - cy) ** 2 <= 11 ** 2 else (120, 130, 146)
    if body and not inner:
        return (120, 130, 146)
    if 42 <= x - cx <= 60 and abs(y - cy) <= 12 - (x - cx - 42) // 3 and abs(y - cy) >= 0:
        return (120, 130, 146)
    return base


png("icon/record.png", 30, 20, record)
png("icon/record_held.png", 30, 20, record_held)
png("icon/alarm.png", 30, 20, alarm)
bmp("red/novideo_hx.bmp", 352, 288, novideo)
