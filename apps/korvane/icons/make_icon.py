#!/usr/bin/env python3
"""Draws the viewer's application icon (icon 128): a chromaticity horseshoe filled with
its colours on a dark tile, with a white gamut triangle. Writes a 128 x 128 PNG with the
standard library only, so the picture can be redrawn anywhere:

    python3 apps/korvane/icons/make_icon.py apps/korvane/icons/korvane_128.png
"""
import math
import struct
import sys
import zlib

SIZE = 128


def horseshoe(t):
    # A smooth stand-in for the spectral locus: a closed curve in [0, 1]^2, t in [0, 1).
    a = 2 * math.pi * t
    x = 0.50 + 0.32 * math.cos(a) - 0.07 * math.cos(2 * a)
    y = 0.48 + 0.36 * math.sin(a) + 0.05 * math.cos(a)
    return x, y


def inside(poly, x, y):
    result = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def colour(x, y):
    # Hue from the angle around the white point, saturation from the distance.
    angle = math.atan2(y - 0.48, x - 0.50)
    r = 0.5 + 0.5 * math.cos(angle)
    g = 0.5 + 0.5 * math.cos(angle - 2.1)
    b = 0.5 + 0.5 * math.cos(angle + 2.1)
    d = min(1.0, math.hypot(x - 0.50, y - 0.48) / 0.35)
    return tuple(int(255 * (1 - d + d * c)) for c in (r, g, b))


def main(path):
    locus = [horseshoe(i / 180) for i in range(180)]
    triangle = [(0.74, 0.46), (0.42, 0.76), (0.30, 0.22)]
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            x = (px + 0.5) / SIZE
            y = 1 - (py + 0.5) / SIZE
            corner = min(px, SIZE - 1 - px, py, SIZE - 1 - py)
            rgba = (24, 28, 36, 255 if corner > 1 else 0)
            if inside(locus, x, y):
                rgba = colour(x, y) + (255,)
            if any(segment_distance(x, y, triangle[i], triangle[(i + 1) % 3]) < 0.012 for i in range(3)):
                rgba = (255, 255, 255, 255)
            row += bytes(rgba)
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "korvane_128.png")
