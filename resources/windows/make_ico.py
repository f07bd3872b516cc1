#!/usr/bin/env python3
"""Writes an .ico file whose images are the given PNG files, stored as PNG, in the given order (the
resource compiler turns it into the icon group and its icon resources). Standard library only.

Usage: make_ico.py <output.ico> <image.png>...
"""
import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit("not a PNG file")
    return struct.unpack(">II", data[16:24])


def main():
    target, sources = sys.argv[1], sys.argv[2:]
    images = []
    for source in sources:
        with open(source, "rb") as f:
            images.append(f.read())
    header = struct.pack("<HHH", 0, 1, len(images))
    entries, offset = b"", 6 + 16 * len(images)
    for data in images:
        width, height = png_size(data)
        # A 256-pixel side is written as 0, as the format requires.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(target, "wb") as f:
        f.write(header + entries + b"".join(images))


if __name__ == "__main__":
    main()
