#!/usr/bin/env python3
"""Writes the panel's images: plain shapes in the brand's colours, as PNG files (RGBA, 8 bits)."""
import struct
import sys
import zlib
from pathlib import Path

ORANGE = (0xE6, 0x76, 0x00, 0xFF)
DARK = (0x33, 0x33, 0x33, 0xFF)
GREEN = (0x2E, 0x9E, 0x44, 0xFF)
CLEAR = (0, 0, 0, 0)


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def framed(width, height, fill):
    return lambda x, y: DARK if x in (0, width - 1) or y in (0, height - 1) else fill


def tick(x, y):  # a check mark on 16 x 16
    return GREEN if (x >= 2 and y == x + 4 and x <= 6) or (x >= 6 and x + y == 16) or (x >= 2 and y == x + 5 and x <= 6) else CLEAR


def ring(x, y):  # a circular arrow on 16 x 16
    d = (x - 7.5) ** 2 + (y - 7.5) ** 2
    return ORANGE if 16 <= d <= 40 and not (x > 9 and y < 6) else CLEAR


IMAGES = {
    "KDX.png": (64, 48, framed(64, 48, ORANGE)),
    "QJLogo.png": (96, 32, framed(96, 32, ORANGE)),
    "QJConnector.png": (32, 32, framed(32, 32, DARK)),
    "AppIcon2.png": (32, 32, framed(32, 32, ORANGE)),
    "Set.png": (16, 16, tick),
    "Reset.png": (16, 16, ring),
}

folder = Path(sys.argv[1])
for name, (w, h, pixel) in IMAGES.items():
    data = png(w, h, pixel)
    target = folder / name
    if not target.exists() or target.read_bytes() != data:
        target.write_bytes(data)
