#!/usr/bin/env python3
"""Writes the GIF fixtures of the image service tests, byte by byte, and beside each picture that
decodes the frame it must give (<name>.pam: RGBA, the background colour where the first image does not
draw). Files that must be refused get no .pam. Run from anywhere; writes into this script's folder."""

import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

WHITE, RED, GREEN, BLUE, BLACK = (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 0, 0)


def table_bits(entries):
    bits = 0
    while (2 << bits) < entries:
        bits += 1
    return bits


def colour_table(colours):
    bits = table_bits(len(colours))
    padded = list(colours) + [BLACK] * ((2 << bits) - len(colours))
    return bits, b"".join(bytes(c) for c in padded)


def lzw(indexes, minimum, clear_when_full=True):
    """The LZW codes of the indexes, packed into data sub-blocks with their terminator."""
    clear, end = 1 << minimum, (1 << minimum) + 1
    codes = [clear]
    table = {(i,): i for i in range(clear)}
    next_code, width, widths = end + 1, minimum + 1, [minimum + 1]
    current = ()
    for index in indexes:
        grown = current + (index,)
        if grown in table:
            current = grown
            continue
        codes.append(table[current])
        widths.append(width)
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        elif clear_when_full:
            codes.append(clear)
            widths.append(width)
            table = {(i,): i for i in range(clear)}
            next_code, width = end + 1, minimum + 1
        current = (index,)
    if current:
        codes.append(table[current])
        widths.append(width)
    codes.append(end)
    widths.append(width)
    return pack(codes, widths, minimum)


def pack(codes, widths, minimum):
    bits, count, out = 0, 0, bytearray()
    for code, width in zip(codes, widths):
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = bytearray([minimum])
    for at in range(0, len(out), 255):
        piece = out[at:at + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b"\0")


class Image:
    def __init__(self, left, top, width, height, pixel, table=None, interlaced=False, delay=None,
                 transparent=None, disposal=0, data=None):
        self.left, self.top, self.width, self.height = left, top, width, height
        self.pixel = pixel  # (x, y) -> index
        self.table, self.interlaced = table, interlaced
        self.delay, self.transparent, self.disposal = delay, transparent, disposal
        self.data = data  # LZW bytes given as they stand

    def rows(self):
        order = list(range(self.height))
        if self.interlaced:
            order = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, self.height, step)]
        return order

    def block(self, minimum, clear_when_full):
        out = bytearray()
        if self.delay is not None or self.transparent is not None:
            flags = self.disposal << 2 | (1 if self.transparent is not None else 0)
            out += bytes([0x21, 0xF9, 4, flags]) + struct.pack("<H", self.delay or 0)
            out += bytes([self.transparent or 0, 0])
        flags = 0x40 if self.interlaced else 0
        local = b""
        if self.table is not None:
            bits, local = colour_table(self.table)
            flags |= 0x80 | bits
        out += b"\x2c" + struct.pack("<HHHHB", self.left, self.top, self.width, self.height, flags) + local
        if self.data is not None:
            return bytes(out + self.data)
        indexes = [self.pixel(x, y) for y in self.rows() for x in range(self.width)]
        return bytes(out + lzw(indexes, minimum, clear_when_full))


def gif(width, height, colours, background, images, version=b"89a", minimum=2, clear_when_full=True,
        trailer=True):
    out = bytearray(b"GIF" + version + struct.pack("<HH", width, height))
    if colours:
        bits, table = colour_table(colours)
        out += bytes([0x80 | bits << 4 | bits, background, 0]) + table
    else:
        out += bytes([0, background, 0])
    for image in images:
        out += image.block(minimum, clear_when_full)
    if trailer:
        out += b";"
    return bytes(out)


def first_frame(width, height, colours, background, image):
    """The picture the first image leaves on the canvas, as RGBA rows."""
    table = image.table if image.table is not None else colours
    if colours and image.transparent is None and background < len(colours):
        canvas = [list(colours[background]) + [255] for _ in range(width * height)]
    else:
        canvas = [[0, 0, 0, 0] for _ in range(width * height)]
    for y in range(image.height):
        for x in range(image.width):
            index = image.pixel(x, y)
            cx, cy = image.left + x, image.top + y
            if index == image.transparent or cx >= width or cy >= height:
                continue
            canvas[cy * width + cx] = list(table[index] if index < len(table) else BLACK) + [255]
    return width, height, canvas


def write(name, data, reference=None):
    with open(os.path.join(HERE, name + ".gif"), "wb") as file:
        file.write(data)
    if reference is not None:
        width, height, pixels = reference
        header = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height)
        with open(os.path.join(HERE, name + ".pam"), "wb") as file:
            file.write(header.encode() + bytes(v for pixel in pixels for v in pixel))


def animation(name, **control):
    """Three images on a white 5 x 4 screen: the first smaller than the screen at an offset, the later
    ones covering the corner the first leaves."""
    colours = [WHITE, RED, GREEN, BLUE]
    images = [
        Image(1, 1, 3, 2, lambda x, y: 1 + (x + y) % 2, **control),
        Image(0, 0, 5, 4, lambda x, y: 3, **control),
        Image(0, 0, 2, 2, lambda x, y: 2, **control),
    ]
    version = b"87a" if name.startswith("gif87a") else b"89a"
    write(name, gif(5, 4, colours, 0, images, version=version), first_frame(5, 4, colours, 0, images[0]))


def main():
    animation("animation-no-delays")
    animation("animation-zero-delays", delay=0, disposal=1)
    animation("gif87a-animation")
    # Each image followed by a delay, the second one restoring the background: the first frame is the
    # first image all the same.
    colours = [WHITE, RED, GREEN, BLUE]
    images = [Image(2, 1, 3, 2, lambda x, y: 1, delay=10, disposal=2), Image(0, 0, 6, 4, lambda x, y: 3, delay=10)]
    write("offset-background", gif(6, 4, colours, 0, images), first_frame(6, 4, colours, 0, images[0]))

    # A see-through first image with its own table, interlaced, reaching past the screen's edge.
    local = [BLACK, RED, GREEN, BLUE, WHITE]
    image = Image(1, 2, 4, 11, lambda x, y: (x * 3 + y) % 5, table=local, interlaced=True, delay=5, transparent=0)
    write("transparent-interlaced", gif(4, 12, [WHITE, BLUE], 0, [image], minimum=3), first_frame(4, 12, [WHITE, BLUE], 0, image))

    # Enough noise to fill the dictionary: once with a clear code when it is full, once without (the
    # decoder keeps the full dictionary).
    rng = random.Random(7)
    noise = [[rng.randrange(16) for _ in range(192)] for _ in range(64)]
    palette = [(i * 16, 255 - i * 16, (i * 53) % 256) for i in range(16)]
    image = Image(0, 0, 192, 64, lambda x, y: noise[y][x] if y < 56 else x // 16)
    for name, clear in (("dictionary-cleared", True), ("dictionary-full", False)):
        write(name, gif(192, 64, palette, 2, [image], minimum=4, clear_when_full=clear),
              first_frame(192, 64, palette, 2, image))

    # Files that must be refused.
    one = Image(0, 0, 1, 1, lambda x, y: 1)
    write("zero-size", gif(0, 0, [WHITE, RED], 0, [one]))
    write("no-data", gif(4, 4, [WHITE, RED], 0, []))
    # The only image's data begins with a code no dictionary holds yet.
    broken = pack([4, 7, 6, 5], [3, 3, 3, 3], 2)
    write("broken-frame", gif(4, 4, [WHITE, RED], 0, [Image(0, 0, 4, 4, None, data=broken)]))
    # A screen of 2586 x 65284 declared by a file of a few hundred bytes.
    bomb = gif(2586, 65284, [WHITE, RED], 0, [Image(0, 0, 64, 8, lambda x, y: (x // 8) % 2)])
    assert len(bomb) < 1024
    write("bomb", bomb)


if __name__ == "__main__":
    main()
