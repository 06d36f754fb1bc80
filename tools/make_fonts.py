#!/usr/bin/env python3
"""Build the bitmap fonts media/*.fon from the public-domain X11
"misc-fixed" fonts.

Needs the Debian packages xfonts-base (the PCF sources, in
/usr/share/fonts/X11/misc) and pcf2bdf (PCF to BDF):

    apt-get install xfonts-base pcf2bdf
    tools/make_fonts.py [OUTDIR]    # default filesystem/vedi7d/media

The .fon layout: one height byte; (first, last) u16 code-point ranges
ending with (0, 0); a table of N + 1 absolute 24-bit glyph offsets; then
the glyphs, column by column, (height - 1) // 8 + 1 bytes per column,
least significant bit topmost. All numbers little-endian.

Glyphs are cut to their ink columns (the text layer puts one blank column
between characters); digits keep one common width so numbers do not jump.
"""
import gzip
import os
import subprocess
import sys
import tempfile

MISC = "/usr/share/fonts/X11/misc"
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "filesystem", "vedi7d", "media")

# Printable ASCII, Latin-1, and the symbols the screens use.
CODEPOINTS = (list(range(0x20, 0x7F)) + list(range(0xA0, 0x100)) +
              [0x2022, 0x2026, 0x2190, 0x2191, 0x2192, 0x2193, 0x2212])

# name: (source font, embolden, tabular digits)
FONTS = {
    "micro": ("4x6", False, True),
    "tiny": ("5x7", False, True),
    "narrow": ("5x7", False, False),
    "small": ("5x8", False, True),
    "normal": ("6x9", False, True),
    "bold": ("6x9", True, True),
    "big": ("6x13B", False, True),
}

MAX_GLYPH_BYTES = 80
MAX_RANGES = 20


def read_bdf(source):
    """Returns (ascent, descent, {codepoint: (dwidth, bbx, rows)})."""
    with gzip.open(os.path.join(MISC, source + ".pcf.gz")) as f:
        pcf = f.read()
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.pcf")
        dst = os.path.join(tmp, "out.bdf")
        with open(src, "wb") as f:
            f.write(pcf)
        subprocess.run(["pcf2bdf", "-o", dst, src], check=True)
        with open(dst, encoding="latin-1") as f:
            lines = f.read().splitlines()
    ascent = descent = None
    glyphs = {}
    i = 0
    while i < len(lines):
        words = lines[i].split()
        if not words:
            i += 1
            continue
        if words[0] == "FONT_ASCENT":
            ascent = int(words[1])
        elif words[0] == "FONT_DESCENT":
            descent = int(words[1])
        elif words[0] == "STARTCHAR":
            enc, dwidth, bbx, rows = None, 0, None, []
            i += 1
            while not lines[i].startswith("ENDCHAR"):
                w = lines[i].split()
                if w[0] == "ENCODING":
                    enc = int(w[1])
                elif w[0] == "DWIDTH":
                    dwidth = int(w[1])
                elif w[0] == "BBX":
                    bbx = tuple(int(v) for v in w[1:5])
                elif w[0] == "BITMAP":
                    i += 1
                    while not lines[i].startswith("ENDCHAR"):
                        hexrow = lines[i].strip()
                        rows.append((int(hexrow, 16), len(hexrow) * 4))
                        i += 1
                    continue
                i += 1
            if enc is not None and enc >= 0:
                glyphs[enc] = (dwidth, bbx, rows)
        i += 1
    return ascent, descent, glyphs


def render(glyph, ascent, height):
    """The glyph as a set of (column, row) ink pixels in its cell."""
    dwidth, (bw, bh, xo, yo), rows = glyph
    pixels = set()
    top = ascent - (yo + bh)
    for r, (bits, nbits) in enumerate(rows):
        for c in range(bw):
            if bits & (1 << (nbits - 1 - c)):
                y = top + r
                if 0 <= y < height:
                    pixels.add((xo + c, y))
    return dwidth, pixels


def build(name, source, embolden, tabular):
    ascent, descent, glyphs = read_bdf(source)
    height = ascent + descent
    cells = {}
    for cp in CODEPOINTS:
        if cp not in glyphs:
            continue
        dwidth, px = render(glyphs[cp], ascent, height)
        if embolden:
            px = px | {(x + 1, y) for x, y in px}
        cells[cp] = (dwidth, px)
    # Cut each glyph to its ink; blank glyphs get about half a cell.
    cols = {}
    for cp, (dwidth, px) in cells.items():
        if px:
            x0 = min(x for x, _ in px)
            x1 = max(x for x, _ in px)
            cols[cp] = (x0, x1 - x0 + 1, px)
        else:
            cols[cp] = (0, max(1, (dwidth + 1) // 2), px)
    if tabular:
        digits = [cp for cp in range(0x30, 0x3A) if cp in cols]
        dw = max(cols[cp][1] for cp in digits)
        for cp in digits:
            x0, w, px = cols[cp]
            cols[cp] = (x0 - (dw - w) // 2, dw, px)
    row_bytes = (height - 1) // 8 + 1
    bitmaps = {}
    for cp, (x0, w, px) in cols.items():
        data = bytearray(w * row_bytes)
        for x, y in px:
            c = x - x0
            if 0 <= c < w:
                data[c * row_bytes + y // 8] |= 1 << (y % 8)
        if len(data) > MAX_GLYPH_BYTES:
            sys.exit("%s: glyph U+%04X has %d bytes" % (name, cp, len(data)))
        bitmaps[cp] = bytes(data)
    # Consecutive code points form one range.
    present = sorted(bitmaps)
    ranges = []
    for cp in present:
        if ranges and ranges[-1][1] == cp - 1:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    if len(ranges) > MAX_RANGES:
        sys.exit("%s: %d ranges" % (name, len(ranges)))
    out = bytearray([height])
    for first, last in ranges + [[0, 0]]:
        out += first.to_bytes(2, "little") + last.to_bytes(2, "little")
    pos = len(out) + 3 * (len(present) + 1)
    offsets = bytearray()
    for cp in present:
        offsets += pos.to_bytes(3, "little")
        pos += len(bitmaps[cp])
    offsets += pos.to_bytes(3, "little")
    out += offsets
    for cp in present:
        out += bitmaps[cp]
    return bytes(out), height, len(present), len(ranges)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    os.makedirs(outdir, exist_ok=True)
    for name, (source, embolden, tabular) in FONTS.items():
        data, height, count, nranges = build(name, source, embolden, tabular)
        with open(os.path.join(outdir, name + ".fon"), "wb") as f:
            f.write(data)
        print("%-8s from %-6s height %2d, %d glyphs in %d ranges, %d bytes" %
              (name, source, height, count, nranges, len(data)))


if __name__ == "__main__":
    main()
