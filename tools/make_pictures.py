#!/usr/bin/env python3
"""Draw the system's pictures: the 16-bit BMP files of the file system
(media/splash.bmp, media/toggle0..3.bmp, media/noicon.bmp and the model
icons under modelico/) and the built-in run-length USB logo
(src/screen/128x64x1/usb_logo.h).

Lettering comes from the public-domain X11 misc-fixed fonts, so this needs
what tools/make_fonts.py needs (apt-get install xfonts-base pcf2bdf):

    tools/make_pictures.py
"""
import math
import os
import struct

import make_fonts

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
FS = os.path.join(ROOT, "filesystem", "vedi7d")


class Canvas:
    """A one-bit picture; True is a dark (set) pixel."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[False] * w for _ in range(h)]

    def set(self, x, y, on=True):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = on

    def get(self, x, y):
        return self.px[y][x]

    def fill(self, x0, y0, x1, y1, on=True):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, on)

    def rect(self, x0, y0, x1, y1):
        for x in range(x0, x1 + 1):
            self.set(x, y0)
            self.set(x, y1)
        for y in range(y0, y1 + 1):
            self.set(x0, y)
            self.set(x1, y)

    def line(self, x0, y0, x1, y1, thick=1):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = round(x0 + (x1 - x0) * i / n)
            y = round(y0 + (y1 - y0) * i / n)
            self.fill(x - (thick - 1) // 2, y - (thick - 1) // 2, x + thick // 2, y + thick // 2)

    def ellipse(self, cx, cy, rx, ry, filled=False):
        for y in range(self.h):
            for x in range(self.w):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if filled and d <= 1.0:
                    self.set(x, y)
                elif not filled and abs(math.sqrt(d) - 1.0) * min(rx, ry) < 0.5:
                    self.set(x, y)

    def text(self, x, y, s, font):
        """Draws s with its top-left corner at (x, y); returns the width."""
        for ch in s:
            w, px = font[ord(ch)]
            for gx, gy in px:
                self.set(x + gx, y + gy)
            x += w
        return x

    def text_width(self, s, font):
        return sum(font[ord(ch)][0] for ch in s)


def load_font(source, embolden=False):
    """{codepoint: (advance, pixels)} of a misc-fixed font."""
    ascent, descent, glyphs = make_fonts.read_bdf(source)
    font = {}
    for cp in range(0x20, 0x7F):
        adv, px = make_fonts.render(glyphs[cp], ascent, ascent + descent)
        if embolden:
            px = px | {(x + 1, y) for x, y in px}
            adv += 1
        font[cp] = (adv, px)
    return font


def write_bmp(path, c):
    """16-bit bit-field BMP, 5-6-5, bottom row first, rows padded to 4 bytes."""
    rows = []
    for y in reversed(range(c.h)):
        row = b"".join(struct.pack("<H", 0x0000 if c.get(x, y) else 0xFFFF) for x in range(c.w))
        if c.w % 2:
            row += b"\0\0"
        rows.append(row)
    pixels = b"".join(rows)
    header_len = 108  # BITMAPV4HEADER: the masks sit at file offsets 54..69
    offset = 14 + header_len
    info = struct.pack("<IiiHHIIiiII", header_len, c.w, c.h, 1, 16, 3, len(pixels), 2835, 2835, 0, 0)
    info += struct.pack("<IIII", 0xF800, 0x07E0, 0x001F, 0)
    info += struct.pack("<I", 0x73524742) + b"\0" * 48  # sRGB, no end points or gamma
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(head + info + pixels)


# ---- USB logo ----

def usb_logo():
    c = Canvas(119, 53)
    # Top: the plug, cable on the left, moulded body with grip ribs, metal
    # shell with its two contact holes.
    c.fill(4, 10, 21, 13)
    c.fill(22, 5, 25, 18)
    c.fill(26, 2, 60, 21)
    for x in range(31, 57, 5):
        c.fill(x, 6, x + 1, 17, False)
    c.rect(61, 5, 108, 18)
    c.rect(62, 6, 107, 17)
    c.fill(74, 9, 81, 12)
    c.fill(89, 9, 96, 12)
    # Bottom left: the USB trident.
    y = 40
    c.ellipse(5, y, 3.5, 3.5, filled=True)
    c.line(5, y, 44, y, 2)
    for i in range(5):
        c.fill(44 + i, y - 4 + i, 44 + i, y + 5 - i)
    c.line(14, y, 21, y - 7, 2)
    c.line(21, y - 7, 31, y - 7, 2)
    c.ellipse(33, y - 7, 2.6, 2.6, filled=True)
    c.line(20, y, 27, y + 7, 2)
    c.line(27, y + 7, 35, y + 7, 2)
    c.fill(35, y + 5, 39, y + 9)
    # Bottom right: the word.
    font = load_font("10x20", embolden=True)
    text = "USB"
    c.text(119 - c.text_width(text, font) - 4, 27, text, font)
    return c


def rle(c):
    runs = []
    flat = [c.get(x, y) for y in range(c.h) for x in range(c.w)]
    i = 0
    while i < len(flat):
        j = i
        while j < len(flat) and flat[j] == flat[i] and j - i < 127:
            j += 1
        runs.append((0x80 if flat[i] else 0) | (j - i))
        i = j
    return runs


def write_usb_logo(path):
    c = usb_logo()
    runs = rle(c)
    data = [c.w >> 8, c.w & 0xFF, c.h >> 8, c.h & 0xFF, len(runs) >> 8, len(runs) & 0xFF] + runs
    lines = ["/* Generated by tools/make_pictures.py: the USB logo, %d x %d pixels. */" % (c.w, c.h),
             "#ifndef USB_LOGO_H", "#define USB_LOGO_H", "",
             "#include \"common.h\"", "",
             "/* Width, height and run count (big-endian u16 each), then the runs:",
             " * low seven bits the length, bit 7 set for dark pixels. */",
             "static constexpr u8 usb_logo[%d] = {" % len(data)]
    for k in range(0, len(data), 12):
        lines.append("    " + " ".join("0x%02x," % b for b in data[k:k + 12]))
    lines += ["};", "", "#endif", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return c, len(data)


# ---- toggle icons: 8 x 11 cells side by side ----

def icon_cells(draw_fns):
    c = Canvas(8 * len(draw_fns), 11)
    for i, fn in enumerate(draw_fns):
        cell = Canvas(8, 11)
        fn(cell)
        for y in range(11):
            for x in range(8):
                if cell.get(x, y):
                    c.set(8 * i + x, y)
    return c


def glyph_icon(ch, font):
    def draw(cell):
        w, px = font[ord(ch)]
        xs = [x for x, _ in px] or [0]
        ys = [y for _, y in px] or [0]
        dx = (8 - (max(xs) - min(xs) + 1)) // 2 - min(xs)
        dy = (11 - (max(ys) - min(ys) + 1)) // 2 - min(ys)
        for x, y in px:
            cell.set(x + dx, y + dy)
    return draw


def lever(pos):
    """A slide switch: the slot with its knob at the top, middle or bottom."""
    def draw(c):
        c.rect(1, 0, 6, 10)
        top = (1, 4, 7)[pos]
        c.fill(2, top, 5, top + 2)
    return draw


def toggle_strips():
    bold = load_font("6x9", embolden=True)
    small = load_font("5x8")

    def blank(c):
        pass

    def circle_off(c):
        c.ellipse(3.5, 5, 3.2, 3.2)

    def circle_on(c):
        c.ellipse(3.5, 5, 3.4, 3.4, filled=True)

    def arrow_up(c):
        for i in range(4):
            c.fill(3 - i, 2 + i, 4 + i, 2 + i)
        c.fill(3, 5, 4, 9)

    def arrow_down(c):
        for i in range(4):
            c.fill(3 - i, 8 - i, 4 + i, 8 - i)
        c.fill(3, 1, 4, 5)

    def lock(closed):
        def draw(c):
            c.fill(1, 5, 6, 10)
            c.set(3, 7, False)
            c.set(3, 8, False)
            c.rect(2, 1, 5, 5) if closed else c.rect(2, 0, 5, 4)
            c.fill(3, 2 if closed else 1, 4, 4, False)
            if not closed:
                c.fill(5, 4, 5, 4, False)
        return draw

    def check(c):
        c.line(0, 6, 2, 8, 2)
        c.line(2, 8, 7, 2, 2)

    def cross(c):
        c.line(1, 2, 6, 8, 2)
        c.line(6, 2, 1, 8, 2)

    def speaker(c):
        c.fill(0, 4, 1, 6)
        for i in range(3):
            c.fill(2 + i, 3 - i, 2 + i, 7 + i)
        c.set(6, 3)
        c.set(6, 7)
        c.fill(7, 4, 7, 6)

    def battery(c):
        c.rect(1, 2, 6, 10)
        c.fill(3, 1, 4, 1)
        c.fill(2, 5, 5, 9)

    def clock(c):
        c.ellipse(3.5, 5.5, 3.4, 3.4)
        c.fill(3, 3, 3, 5)
        c.fill(4, 5, 5, 5)

    strip0 = [blank, lever(0), lever(1), lever(2), circle_off, circle_on, arrow_up, arrow_down,
              lock(True), lock(False), check, cross, speaker, battery, clock]
    strip1 = [glyph_icon(ch, bold) for ch in "0123456789+-"]
    strip2 = [glyph_icon(ch, bold) for ch in "ABCDEFGHIJKLMNOPQRSTUVWXYZ"]
    strip3 = [glyph_icon(ch, small) for ch in "abcdefghijklmnopqrstuvwxyz"]
    return [icon_cells(s) for s in (strip0, strip1, strip2, strip3)]


# ---- model icons, splash, fallback picture (52 x 36 icons) ----

def plane_icon():
    c = Canvas(52, 36)
    c.ellipse(25, 18, 22, 3.2, filled=True)        # fuselage
    c.fill(16, 4, 23, 31)                           # wing
    c.line(16, 4, 20, 2, 2)
    c.line(16, 31, 20, 33, 2)
    c.fill(42, 11, 45, 25)                          # tail plane
    c.fill(2, 10, 3, 26)                            # propeller
    c.fill(0, 17, 1, 19)
    return c


def heli_icon():
    c = Canvas(52, 36)
    c.fill(2, 4, 49, 5)                             # main rotor
    c.fill(24, 6, 26, 11)
    c.ellipse(20, 19, 11, 7.5, filled=True)         # cabin
    c.ellipse(14, 17, 4, 3.5, filled=False)
    c.fill(13, 16, 15, 18, False)
    c.fill(30, 17, 46, 19)                          # tail boom
    c.fill(45, 12, 47, 23)                          # tail rotor
    c.fill(14, 27, 15, 29)
    c.fill(26, 27, 27, 29)
    c.fill(8, 30, 34, 31)                           # skids
    c.set(7, 29)
    c.set(35, 29)
    return c


def multi_icon():
    c = Canvas(52, 36)
    c.line(12, 8, 40, 28, 3)
    c.line(40, 8, 12, 28, 3)
    c.fill(21, 13, 31, 23)
    c.fill(23, 15, 29, 21, False)
    for cx, cy in ((12, 8), (40, 8), (12, 28), (40, 28)):
        c.ellipse(cx, cy, 9, 1.6, filled=True)
        c.fill(cx - 1, cy - 2, cx + 1, cy + 2)
    return c


def glider_icon():
    c = Canvas(52, 36)
    c.fill(2, 16, 49, 18)                           # long thin wing
    c.line(2, 16, 0, 13, 2)
    c.line(49, 16, 51, 13, 2)
    c.ellipse(26, 18, 3, 16, filled=True)           # fuselage seen from above
    c.fill(20, 32, 32, 33)                          # tail plane
    return c


def noicon():
    c = Canvas(52, 36)
    c.rect(0, 0, 51, 35)
    font = load_font("5x8")
    for i, word in enumerate(("No", "picture")):
        w = c.text_width(word, font)
        c.text((52 - w) // 2, 9 + 10 * i, word, font)
    c.line(3, 3, 8, 3)
    c.line(3, 3, 3, 8)
    c.line(48, 32, 43, 32)
    c.line(48, 32, 48, 27)
    return c


def splash():
    w, h = 120, 48
    c = Canvas(w, h)
    r = 5
    for y in range(h):
        for x in range(w):
            dx = max(r - x, x - (w - 1 - r), 0)
            dy = max(r - y, y - (h - 1 - r), 0)
            d = dx * dx + dy * dy
            if d <= r * r and (d > (r - 2) ** 2 or x < 2 or x > w - 3 or y < 2 or y > h - 3):
                c.set(x, y)
    font = load_font("9x18B")
    word = "Brisquel"
    c.text((w - c.text_width(word, font)) // 2, 4, word, font)
    small = load_font("5x8")
    sub = "radio control"
    c.text((w - c.text_width(sub, small)) // 2, 22, sub, small)
    # A little plane flying between two trails.
    c.ellipse(60, 38, 10, 1.5, filled=True)
    c.fill(56, 33, 59, 43)
    c.fill(68, 35, 69, 41)
    c.line(18, 38, 44, 38)
    c.line(76, 38, 102, 38)
    return c


def main():
    logo, size = write_usb_logo(os.path.join(ROOT, "src", "screen", "128x64x1", "usb_logo.h"))
    print("usb_logo.h: %d x %d, %d bytes" % (logo.w, logo.h, size))
    media = os.path.join(FS, "media")
    pictures = {os.path.join(media, "splash.bmp"): splash(),
                os.path.join(media, "noicon.bmp"): noicon()}
    for i, strip in enumerate(toggle_strips()):
        pictures[os.path.join(media, "toggle%d.bmp" % i)] = strip
    for name, fn in (("plane", plane_icon), ("heli", heli_icon), ("multi", multi_icon),
                     ("glider", glider_icon)):
        pictures[os.path.join(FS, "modelico", name + ".bmp")] = fn()
    for path, c in pictures.items():
        write_bmp(path, c)
        print("%s: %d x %d" % (os.path.relpath(path, ROOT), c.w, c.h))


if __name__ == "__main__":
    main()
