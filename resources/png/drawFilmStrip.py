#!/usr/bin/env python3
"""Draws filmStrip.png: a white 32 x 32 strip of film with sprocket holes and two frames.

The long edges are half transparent, so the picture has straight alpha between 0 and 255.
Run from this folder: python3 drawFilmStrip.py
"""
import struct
import zlib

SIZE = 32


def pixel(x, y):
    if x < 5 or x > 26:
        return (0, 0, 0, 0)
    if x in (5, 26):
        return (255, 255, 255, 128)
    # Sprocket holes: 2 x 2 every 4 rows along both sides.
    if (x in (7, 8) or x in (23, 24)) and y % 4 in (1, 2):
        return (0, 0, 0, 0)
    # Two frames of picture.
    if 11 <= x <= 20 and (2 <= y <= 14 or 17 <= y <= 29):
        return (0, 0, 0, 0)
    return (255, 255, 255, 255)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open("filmStrip.png", "wb") as out:
        out.write(png)


main()
