#!/usr/bin/env python3
"""Draws the 64x64 application icon (vorn.png): a green rounded tile with a white shield
holding a play triangle. Standard library only; 4x4 supersampling for smooth edges."""
import struct
import zlib

SIZE, SS = 64, 4


def inside_tile(x, y):
    r, lo, hi = 12.0, 2.0, 62.0
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and lo <= x <= hi and lo <= y <= hi


def inside_shield(x, y):
    if 14 <= y <= 34:
        return 16 <= x <= 48
    if 34 < y <= 54:
        half = 16 * (1 - ((y - 34) / 20) ** 1.6)
        return abs(x - 32) <= half
    return False


def inside_play(x, y):
    # triangle (26,22) (26,44) (42,33)
    if x < 26 or x > 42:
        return False
    half = 11 * (42 - x) / 16
    return abs(y - 33) <= half


def colour(x, y):
    if not inside_tile(x, y):
        return (0, 0, 0, 0)
    if inside_play(x, y):
        return (32, 120, 90, 255)
    if inside_shield(x, y):
        return (250, 250, 245, 255)
    t = y / SIZE
    return (int(40 + 30 * t), int(160 - 50 * t), int(120 - 30 * t), 255)


rows = []
for py in range(SIZE):
    row = bytearray([0])
    for px in range(SIZE):
        acc = [0, 0, 0, 0]
        for sy in range(SS):
            for sx in range(SS):
                c = colour(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                a = c[3]
                for i in range(3):
                    acc[i] += c[i] * a
                acc[3] += a
        n = SS * SS
        alpha = acc[3] / n
        pixel = [int(acc[i] / acc[3]) if acc[3] else 0 for i in range(3)] + [int(alpha)]
        row += bytes(pixel)
    rows.append(bytes(row))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


png = b"\x89PNG\r\n\x1a\n"
png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
png += chunk(b"IEND", b"")
with open(__file__.rsplit("/", 1)[0] + "/vorn.png" if "/" in __file__ else "vorn.png", "wb") as f:
    f.write(png)
