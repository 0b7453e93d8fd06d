#!/usr/bin/env python3
"""Draws the placeholder application icon packaging/vorn.png (64x64 RGBA) with the standard
library only: a rounded green tile carrying a white play triangle and a small padlock."""
import struct
import sys
import zlib

SIZE = 64


def inside_rounded_square(x, y, margin=3, radius=12):
    lo, hi = margin, SIZE - 1 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_triangle(x, y):
    # Play symbol pointing right, left edge at x=20, apex at x=44.
    if x < 20 or x > 44:
        return False
    half = (44 - x) * 12 / 24
    return abs(y - 28) <= half


def inside_padlock(x, y):
    body = 36 <= x <= 52 and 42 <= y <= 54
    shackle = 40 <= x <= 48 and 34 <= y < 42 and not (42 <= x <= 46 and y >= 37)
    return body or shackle


def pixel(x, y):
    if not inside_rounded_square(x, y):
        return (0, 0, 0, 0)
    if inside_padlock(x, y):
        return (250, 196, 60, 255)
    if inside_triangle(x, y):
        return (255, 255, 255, 255)
    shade = int(40 * y / SIZE)
    return (46 - shade // 2, 139 - shade, 87 - shade // 2, 255)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    rows = b"".join(b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "vorn.png", "wb") as out:
        out.write(png())
