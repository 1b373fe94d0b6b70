#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Renders the launcher's icon design (a JSON list of simple shapes) into a
Windows .ico file: one 32-bit image with alpha for each size of the design.
The output depends on nothing but the design file, so every build makes the
same bytes.  Usage: make_icon.py DESIGN.json OUTPUT.ico"""

import json
import struct
import sys

SUPERSAMPLE = 4  # samples per pixel along each axis, for smooth edges


def parse_color(text):
    value = int(text.lstrip("#"), 16)
    return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF


def inside_rounded_rect(shape, x, y):
    x0, y0, x1, y1, r = (shape[k] for k in ("x0", "y0", "x1", "y1", "radius"))
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    # Only the corner squares are cut, by a circle of the given radius.
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_ring(shape, x, y):
    d2 = (x - shape["cx"]) ** 2 + (y - shape["cy"]) ** 2
    return shape["inner"] ** 2 <= d2 <= shape["outer"] ** 2


def inside_disc(shape, x, y):
    return (x - shape["cx"]) ** 2 + (y - shape["cy"]) ** 2 <= shape["radius"] ** 2


TESTS = {"rounded_rect": inside_rounded_rect, "ring": inside_ring, "disc": inside_disc}


def render(shapes, size):
    """Rows of (b, g, r, a) pixels, top row first."""
    samples = SUPERSAMPLE * SUPERSAMPLE
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]  # premultiplied colour sums and coverage
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px + (sx + 0.5) / SUPERSAMPLE) / size
                    y = (py + (sy + 0.5) / SUPERSAMPLE) / size
                    colour = None
                    for shape in shapes:  # the last shape that covers the sample wins
                        if TESTS[shape["kind"]](shape, x, y):
                            colour = shape["rgb"]
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                r, g, b = (round(c / acc[3]) for c in acc[:3])
                row.append((b, g, r, round(255 * acc[3] / samples)))
        rows.append(row)
    return rows


def bitmap_entry(rows, size):
    """A DIB as icons store it: header with doubled height, bottom-up BGRA
    pixels, then the 1-bit AND mask (rows padded to 32 bits)."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(channel for px in row for channel in px) for row in reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: make_icon.py DESIGN.json OUTPUT.ico")
    with open(argv[1], encoding="utf-8") as f:
        design = json.load(f)
    shapes = design["shapes"]
    for shape in shapes:
        if shape["kind"] not in TESTS:
            sys.exit("make_icon.py: unknown shape kind %r" % shape["kind"])
        shape["rgb"] = parse_color(shape["color"])
    sizes = design["sizes"]
    if any(not 1 <= s <= 256 for s in sizes):
        sys.exit("make_icon.py: sizes must lie in 1..256")

    images = [bitmap_entry(render(shapes, s), s) for s in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for s, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(argv[2], "wb") as f:
        f.write(directory + entries + b"".join(images))


if __name__ == "__main__":
    main(sys.argv)
