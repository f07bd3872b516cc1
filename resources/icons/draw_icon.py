#!/usr/bin/env python3
"""Draws the Pellanova icon (a white four-pointed "nova" star with a soft glow on an indigo-to-teal
diagonal) as fully opaque RGBA PNG images of the six icon sizes. Standard library only.

Usage: draw_icon.py [output folder]   (default: the folder of this script)
"""
import math
import os
import struct
import sys
import zlib

SIZES = (32, 16, 24, 48, 64, 256)
SAMPLES = 4  # supersampling per axis

INDIGO = (43, 45, 110)
TEAL = (26, 163, 160)
WHITE = (255, 255, 255)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def colour_at(u, v):
    """Colour of the point (u, v) of the unit square, (0, 0) top left."""
    background = mix(INDIGO, TEAL, max(0.0, min(1.0, (u + (1 - v)) / 2)))
    x, y = (u - 0.5) * 2, (v - 0.5) * 2  # -1 .. 1, centred
    # Soft round glow behind the star.
    glow = max(0.0, 1 - math.hypot(x, y) / 0.75) ** 2 * 0.45
    colour = mix(background, WHITE, glow)
    # Four-pointed star: |x|^p + |y|^p <= r^p with p < 1 pulls the sides in to points.
    p, r = 0.55, 0.78
    if (abs(x) ** p + abs(y) ** p) <= r ** p:
        colour = WHITE
    return colour


def render(size):
    rows = []
    for row in range(size):
        line = bytearray()
        for column in range(size):
            total = [0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((column + (sx + 0.5) / SAMPLES) / size, (row + (sy + 0.5) / SAMPLES) / size)
                    total = [t + k for t, k in zip(total, c)]
            n = SAMPLES * SAMPLES
            line += bytes(int(round(t / n)) for t in total) + b"\xff"
        rows.append(bytes(line))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        with open(os.path.join(folder, f"{size}x{size}.png"), "wb") as out:
            out.write(png(size, render(size)))


if __name__ == "__main__":
    main()
