#!/usr/bin/env python3
"""Draws the program's own mouse cursors (32 x 32 RGBA PNG): white arrows with a black rim.

The hot spot of every cursor is its centre (15, 15); Platform::CursorSet holds it with the ids.
Run from this folder: python3 drawCursors.py
"""
from drawPictures import BLACK, WHITE, circle, line, polygon, render, write


def outlined(parts):
    # Each part is (kind, args): drawn once wide in black, then in white on top.
    shapes = [(rim, BLACK) for rim, _ in parts]
    return shapes + [(body, WHITE) for _, body in parts]


def bar(x0, y0, x1, y1):
    return (line(x0, y0, x1, y1, 4.5), line(x0, y0, x1, y1, 2))


def head(tip, back_a, back_b, grow):
    # A triangle and the same triangle pushed out by `grow` for its rim.
    (tx, ty), (ax, ay), (bx, by) = tip, back_a, back_b
    cx, cy = (tx + ax + bx) / 3, (ty + ay + by) / 3
    big = [(cx + (px - cx) * grow, cy + (py - cy) * grow) for px, py in (tip, back_a, back_b)]
    return (polygon(*big), polygon(tip, back_a, back_b))


def horizontal_arrows():
    return [bar(6, 15.5, 25, 15.5), head((2, 15.5), (9, 9.5), (9, 21.5), 1.35),
            head((29, 15.5), (22, 9.5), (22, 21.5), 1.35)]


def vertical_arrows():
    return [bar(15.5, 6, 15.5, 25), head((15.5, 2), (9.5, 9), (21.5, 9), 1.35),
            head((15.5, 29), (9.5, 22), (21.5, 22), 1.35)]


CURSORS = {
    # Moving a point in every direction.
    "cursor129": outlined(horizontal_arrows() + vertical_arrows() + [(circle(15.5, 15.5, 3.5), circle(15.5, 15.5, 2))]),
    # Sliding a number sideways.
    "cursor130": outlined(horizontal_arrows() + [bar(15.5, 10, 15.5, 21)]),
    # Sliding a number up and down.
    "cursor143": outlined(vertical_arrows() + [bar(10, 15.5, 21, 15.5)]),
    # Exchanging across a horizontal separator.
    "cursor32652": outlined(vertical_arrows() + [bar(3, 15.5, 28, 15.5)]),
    # Exchanging across a vertical separator, dragging a tab.
    "cursor32653": outlined(horizontal_arrows() + [bar(15.5, 3, 15.5, 28)]),
}

if __name__ == "__main__":
    for name, shapes in CURSORS.items():
        write(name, render(shapes))
