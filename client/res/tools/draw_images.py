#!/usr/bin/env python3
"""Draws the program's own pictures (icon, login banner, close mark, wait
animation, the playback page's bars and buttons) as PNG/ICO/BMP files under
client/res. Plain Python, no imaging library: each picture is a function of
the pixel position."""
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


# The console's bottom panel and its buttons. Big buttons are 64 x 64 with a
# light glyph on a rounded plate; the small ones 20 x 20 on the page's top.
PLATE = (87, 107, 123, 255)
GLYPH = (226, 233, 238, 255)
CLEAR = (0, 0, 0, 0)


def panel(x, y):
    # Dark band with a lighter line at its top edge.
    if y < 2:
        return (30, 136, 204, 255)
    g = 41 + y // 12
    return (31, g, 50 + y // 10, 255)


def rounded(x, y, w, h, r):
    cx = min(max(x, r), w - 1 - r)
    cy = min(max(y, r), h - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def button(glyph, size=64, plate=PLATE):
    def pixel(x, y):
        if not rounded(x, y, size, size, size // 6):
            return CLEAR
        return glyph(x, y) or plate
    return pixel


def g_devices(x, y):
    if 16 <= x <= 40 and 24 <= y <= 40 or 40 < x <= 48 and 28 <= y <= 36:
        return GLYPH
    return None


def g_system(x, y):
    d = math.hypot(x - 32, y - 32)
    a = math.atan2(y - 32, x - 32)
    if 8 <= d <= 14 or 14 < d <= 19 and math.cos(a * 6) > 0.3:
        return GLYPH
    return None


def g_dot(color):
    return lambda x, y: color if math.hypot(x - 32, y - 32) <= 13 else None


def g_stop(x, y):
    return GLYPH if 20 <= x <= 44 and 20 <= y <= 44 else None


def g_play(x, y):
    return GLYPH if 22 <= x <= 46 and abs(y - 32) <= (x - 22) * 0.55 and x - 22 <= 24 else None


def g_down(x, y):
    if 28 <= x <= 36 and 14 <= y <= 32:
        return GLYPH
    if 32 <= y <= 46 and abs(x - 32) <= 46 - y:
        return GLYPH
    return None


def g_snap(x, y):
    if math.hypot(x - 32, y - 34) <= 6:
        return PLATE
    if 14 <= x <= 50 and 22 <= y <= 46 or 24 <= x <= 36 and 17 <= y < 22:
        return GLYPH
    return None


def g_layout(x, y):
    if 16 <= x <= 48 and 16 <= y <= 48 and not (30 <= x <= 34 or 30 <= y <= 34):
        return GLYPH
    return None


def g_login(x, y):
    if math.hypot(x - 32, y - 24) <= 8:
        return GLYPH
    if 36 <= y <= 48 and abs(x - 32) <= 6 + (y - 36):
        return GLYPH
    return None


def g_min(x, y):
    return GLYPH if 9 <= x <= 22 and 20 <= y <= 22 else None


def g_exit(x, y):
    on = abs(x - y) <= 1 or abs(x + y - 31) <= 1
    return GLYPH if on and 9 <= x <= 22 and 9 <= y <= 22 else None


def overlay(alpha, size):
    def pixel(x, y):
        return (255, 255, 255, alpha) if rounded(x, y, size, size, max(size // 6, 2)) else CLEAR
    return pixel


def small(glyph):
    return button(glyph, 20, (53, 71, 86, 255))


def s_more(x, y):
    return GLYPH if 9 <= y <= 11 and x in (4, 5, 9, 10, 14, 15) else None


def s_audio(on):
    def glyph(x, y):
        if 4 <= x <= 7 and 8 <= y <= 12 or 8 <= x <= 10 and abs(y - 10) <= x - 5:
            return GLYPH
        if on and 13 <= x <= 15 and abs(y - 10) <= 4 and x in (13, 15):
            return GLYPH
        if not on and abs((x - 12) - (y - 6)) <= 0 and 12 <= x <= 17:
            return (230, 80, 70, 255)
        return None
    return glyph


def s_nail(nailed):
    def glyph(x, y):
        if nailed:
            return GLYPH if 9 <= x <= 11 and 4 <= y <= 16 or 6 <= x <= 14 and 4 <= y <= 6 else None
        return GLYPH if 4 <= x <= 16 and 9 <= y <= 11 or 4 <= x <= 6 and 6 <= y <= 14 else None
    return glyph


def s_push(down):
    def glyph(x, y):
        tip, base = (14, 6) if down else (6, 14)
        lo, hi = min(tip, base), max(tip, base)
        return GLYPH if lo <= y <= hi and abs(x - 10) <= abs(y - base) * 0 + (hi - lo) - abs(y - tip) else None
    return glyph


def logo(x, y):
    for i, cx in enumerate((35, 60, 85)):
        if hexagon_inside(x, y, cx, 22, 11):
            return (30, 136, 204, 255) if i == 1 else (87, 107, 123, 255)
    return CLEAR


def middle(x, y):
    return (41, 55, 66, 255) if rounded(x, y, 200, 24, 6) else CLEAR


def clock(x, y):
    return (41, 55, 66, 255) if rounded(x, y, 150, 20, 4) else CLEAR


write("red/panel_bottom.png", png(8, 110, panel))
for name, glyph in (("devices", g_devices), ("system", g_system), ("recordall", g_dot((220, 50, 50, 255))),
                    ("recordnone", g_stop), ("playback", g_play), ("recorddownload", g_down),
                    ("snapshot", g_snap), ("layout", g_layout), ("login", g_login)):
    write("red/%s.png" % name, png(64, 64, button(glyph)))
write("red/min.png", png(32, 32, button(g_min, 32)))
write("red/exit.png", png(32, 32, button(g_exit, 32)))
write("red/mousehover.png", png(64, 64, overlay(48, 64)))
write("red/mousedown.png", png(64, 64, overlay(96, 64)))
write("red/mini_mousehover.png", png(20, 20, overlay(48, 20)))
write("red/mini_mousedown.png", png(20, 20, overlay(96, 20)))
write("red/more.png", png(20, 20, small(s_more)))
write("red/audio_off.png", png(20, 20, small(s_audio(False))))
write("red/audio_on.png", png(20, 20, small(s_audio(True))))
write("red/nail.png", png(20, 20, small(s_nail(False))))
write("red/nailed.png", png(20, 20, small(s_nail(True))))
write("red/push.png", png(20, 20, small(s_push(True))))
write("red/pop.png", png(20, 20, small(s_push(False))))
write("red/login_hexlume.png", png(120, 45, logo))
write("red/middle.png", png(200, 24, middle))
write("red/time.png", png(150, 20, clock))


# The control pane: the PTZ pad (four-state strips on black, which the
# buttons see through), the pad's backdrop, the page icons on magenta (the
# image lists' see-through colour) and the tab control's pattern tile.
PAD_STATES = ((150, 160, 170), (210, 220, 230), (39, 188, 122), (90, 90, 90))


def strip(size, glyph):
    def pixel(x, y):
        state, lx = divmod(x, size)
        on = glyph(lx, y, size)
        if on:
            return PAD_STATES[state] + (255,)
        return (0, 0, 0, 255)
    return pixel


def arrow(direction):
    def glyph(x, y, s):
        c = (s - 1) / 2
        u, v = {"up": (x - c, c - y), "down": (x - c, y - c), "left": (y - c, c - x), "right": (y - c, x - c)}[direction]
        return v <= s * 0.35 and v >= -s * 0.1 and abs(u) <= (s * 0.35 - v) * 0.9
    return glyph


def auto_glyph(x, y, s):
    r = math.hypot(x - (s - 1) / 2, y - (s - 1) / 2)
    return s * 0.2 <= r <= s * 0.38


def sign(plus):
    def glyph(x, y, s):
        c = (s - 1) / 2
        bar = abs(y - c) <= 1 and abs(x - c) <= s * 0.3
        return bar or (plus and abs(x - c) <= 1 and abs(y - c) <= s * 0.3)
    return glyph


def pad_back(x, y):
    r = math.hypot(x - 59.5, y - 59.5)
    if r <= 58:
        return (60, 64, 70, 255) if r >= 22 else (45, 48, 52, 255)
    return (38, 38, 38, 255)


PAGE_GLYPHS = (
    lambda u, v: abs(u) + abs(v) <= 0.8 and not abs(u) + abs(v) <= 0.4,   # PTZ: a diamond ring
    lambda u, v: math.hypot(u, v) <= 0.8 and u < 0,                       # image: half disc
    lambda u, v: math.hypot(u, v + 0.2) <= 0.5 or abs(u) <= 0.15 and v > 0, # preset: a pin
    lambda u, v: abs(v - 0.5 * math.sin(u * 3)) <= 0.18,                  # track: a wave
    lambda u, v: abs(u) <= 0.8 and abs(v) <= 0.8 and (round(u * 2.5) + round(v * 2.5)) % 2 == 0,  # pattern
    lambda u, v: abs(v) <= 0.15 and abs(u) <= 0.8 or abs(u) >= 0.6 and abs(v) <= 0.5,  # auto pan
)


def page_icons(size, disabled):
    colour = (128, 128, 128, 255) if disabled else (230, 235, 240, 255)

    def pixel(x, y):
        index, lx = divmod(x, size)
        u = (lx - (size - 1) / 2) / (size / 2)
        v = (y - (size - 1) / 2) / (size / 2)
        return colour if PAGE_GLYPHS[index](u, v) else (255, 0, 255, 255)
    return pixel


write("red/ptz_up.png", png(128, 32, strip(32, arrow("up"))))
write("red/ptz_down.png", png(128, 32, strip(32, arrow("down"))))
write("red/ptz_left.png", png(128, 32, strip(32, arrow("left"))))
write("red/ptz_right.png", png(128, 32, strip(32, arrow("right"))))
write("red/ptz_auto.png", png(128, 32, strip(32, auto_glyph)))
write("red/ptz_zoomin.png", png(80, 20, strip(20, sign(False))))
write("red/ptz_zoomout.png", png(80, 20, strip(20, sign(True))))
write("red/ptz_back.png", png(120, 120, pad_back))
write("red/ctl_tabs.png", png(144, 24, page_icons(24, False)))
write("red/ctl_buttons.png", png(96, 16, page_icons(16, False)))
write("red/ctl_tabs_off.png", png(144, 24, page_icons(24, True)))
write("red/ctl_buttons_off.png", png(96, 16, page_icons(16, True)))
write("red/ctl_pattern.png", png(8, 8, lambda x, y: (44, 44, 44, 255) if (x + y) % 4 else (52, 52, 52, 255)))

# The device pages' tip bar icons: four 16 x 16 images side by side on the
# see-through magenta (information, warning, error, success).
TIP_COLOURS = ((30, 136, 204), (230, 160, 20), (210, 50, 50), (40, 160, 70))


def tip_icons(x, y):
    c = (x % 16 - 7.5, y - 7.5)
    if c[0] * c[0] + c[1] * c[1] <= 49:
        return TIP_COLOURS[x // 16] + (255,)
    return (255, 0, 255, 255)


# The mobile app pictures beside a camera's cloud QR code: a phone outline,
# the cloud one with a cloud on its screen.
def phone(cloud):
    def pixel(x, y):
        body = 28 <= x <= 71 and 6 <= y <= 93
        screen = 33 <= x <= 66 and 14 <= y <= 80
        if body and not screen:
            return (41, 55, 66, 255)
        if screen:
            if cloud and ((x - 44) ** 2 + (y - 50) ** 2 <= 64 or (x - 55) ** 2 + (y - 47) ** 2 <= 100 or
                          (40 <= x <= 62 and 50 <= y <= 57)):
                return (30, 136, 204, 255)
            return (240, 246, 250, 255)
        return CLEAR
    return pixel


write("tipbar.png", png(64, 16, tip_icons))
write("icon/hexlume.png", png(100, 100, phone(False)))
write("icon/hexlume_cloud.png", png(100, 100, phone(True)))


# The device tree's device icons, by their resource numbers: a small camera,
# grey (a device), light (selected) and green (a cloud device online).
def tree_camera(colour):
    def pixel(x, y):
        body = 1 <= x <= 9 and 5 <= y <= 11
        lens = 10 <= x <= 14 and abs(y - 8) <= (x - 9) * 0.6 + 0.5
        return colour + (255,) if body or lens else CLEAR
    return pixel


write("icon/tree_802.png", png(16, 16, tree_camera((150, 150, 150))))
write("icon/tree_803.png", png(16, 16, tree_camera((235, 240, 245))))
write("icon/tree_1086.png", png(16, 16, tree_camera((39, 188, 122))))


# The playback page's bitmaps (res/playback): the progress bar's three
# slices and its track, the control strip's background, and the buttons, each
# as normal, hover ("Up") and pressed ("Down") forms.
def bmp(width, height, pixel):
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)[:3]
            row += bytes((b, g, r))
        row += b"\0" * (stride - width * 3)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def band(top, bottom, height):
    def pixel(x, y):
        t = y / max(1, height - 1)
        return tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
    return pixel


def slide_end(left):
    inner = band((58, 66, 74), (28, 32, 38), 25)

    def pixel(x, y):
        edge = x == 0 if left else x == 7
        return (18, 149, 205) if edge else inner(x, y)
    return pixel


def groove(x, y):
    if y in (0, 12):
        return (20, 22, 26)
    return (70, 78, 88) if y < 6 else (52, 58, 66)


PB_FACES = {"": (60, 72, 84), "Up": (84, 104, 122), "Down": (36, 44, 52)}
PB_GLYPH = (226, 233, 238)


def pb_open(x, y):
    return 18 <= x <= 33 and 7 <= y <= 15 and (y in (7, 15) or x in (18, 33) or (y == 8 and x <= 24))


def pb_play(x, y):
    return 21 <= x <= 31 and abs(y - 10.5) <= (31 - x) / 2


def pb_pause(x, y):
    return 6 <= y <= 15 and (20 <= x <= 23 or 28 <= x <= 31)


def pb_stop(x, y):
    return 21 <= x <= 30 and 6 <= y <= 15


def pb_snap(x, y):
    body = 17 <= x <= 34 and 7 <= y <= 16
    lens = (x - 26) ** 2 + (y - 11) ** 2 <= 9
    return (body and not lens) or (22 <= x <= 28 and y == 6)


def pb_audio(on):
    def glyph(x, y):
        speaker = (18 <= x <= 21 and 8 <= y <= 13) or (22 <= x <= 25 and abs(y - 10.5) <= x - 19)
        if on:
            return speaker or (x in (28, 31) and 7 <= y <= 14)
        return speaker or (28 <= x <= 33 and (x - 28 == y - 8 or x - 28 == 13 - y))
    return glyph


def pb_button(glyph, face, w=52, h=21):
    def pixel(x, y):
        if x in (0, w - 1) or y in (0, h - 1):
            return (20, 24, 28)
        return PB_GLYPH if glyph(x, y) else face
    return pixel


def pb_small(glyph, face):
    return pb_button(glyph, face, 17, 17)


def pb_close(x, y):
    return 4 <= x <= 12 and (x - 4 == y - 4 or x - 4 == 12 - y)


def pb_chevron(down):
    # A V pointing down (push) or up (pop), two pixels thick.
    def glyph(x, y):
        d = (y - 5) if down else (11 - y)
        return 4 <= x <= 12 and 0 <= d <= 5 and 4 - d <= abs(x - 8) <= 5 - d
    return glyph


write("playback/Slide_Left.bmp", bmp(8, 25, slide_end(True)))
write("playback/Slide_Center.bmp", bmp(8, 25, band((58, 66, 74), (28, 32, 38), 25)))
write("playback/Slide_Right.bmp", bmp(8, 25, slide_end(False)))
write("playback/Slide_Mide.bmp", bmp(8, 13, groove))
write("playback/Back_Bottom.bmp", bmp(8, 30, band((48, 56, 64), (24, 28, 34), 30)))
for suffix, face in PB_FACES.items():
    for name, glyph in (("Ctrl_Open", pb_open), ("Ctrl_Play", pb_play), ("Ctrl_Pause", pb_pause),
                        ("Ctrl_Stop", pb_stop), ("Ctrl_Snap", pb_snap), ("Ctrl_AudioClose", pb_audio(True)),
                        ("Ctrl_AudioOpen", pb_audio(False))):
        write("playback/%s%s.bmp" % (name, suffix), bmp(52, 21, pb_button(glyph, face)))
    for name, glyph in (("Sys_Close", pb_close), ("push", pb_chevron(True)), ("pop", pb_chevron(False))):
        write("playback/%s%s.bmp" % (name, suffix), bmp(17, 17, pb_small(glyph, face)))
