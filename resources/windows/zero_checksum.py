#!/usr/bin/env python3
"""Sets the checksum field of a PE image's optional header to 0 (GNU ld always computes one; the
executable declares none). Standard library only.

Usage: zero_checksum.py <image.exe>
"""
import struct
import sys

with open(sys.argv[1], "r+b") as f:
    f.seek(0x3C)
    (pe_offset,) = struct.unpack("<I", f.read(4))
    f.seek(pe_offset)
    if f.read(4) != b"PE\0\0":
        sys.exit("not a PE image")
    # Signature (4) + file header (20) + the optional header's CheckSum at offset 64.
    f.seek(pe_offset + 4 + 20 + 64)
    f.write(b"\0\0\0\0")
