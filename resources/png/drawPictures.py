#!/usr/bin/env python3
"""Draws the window pictures (32 x 32 RGBA PNG) and the program icon (107).

Each picture is a list of filled shapes in a 32 x 32 space, drawn in order with 4 x 4 supersampling.
Run from this folder: python3 drawPictures.py  (filmStrip.png has its own script.)
"""
import math
import struct
import zlib

SIZE = 32
SAMPLES = 4

WHITE = (255, 255, 255)
GREY = (150, 150, 150)
GREEN = (80, 200, 100)
BLACK = (0, 0, 0)
GOLD = (240, 200, 80)
RED = (235, 70, 70)
BLUE = (70, 130, 235)


# Shapes: each is a function (x, y) -> inside, for a point in picture coordinates.
def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width, start=0.0, end=360.0):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if not (r - width / 2 <= d <= r + width / 2):
            return False
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return start <= angle <= end if start <= end else angle >= start or angle <= end
    return inside


def line(x0, y0, x1, y1, width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
    return inside


def polygon(*points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                hit = not hit
        return hit
    return inside


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def camera(colour):
    return [(rect(3, 10, 21, 25), colour), (circle(9, 7, 4), colour), (circle(17, 7, 4), colour),
            (polygon((21, 14), (29, 9), (29, 26), (21, 21)), colour),
            (circle(12, 17.5, 3), BLACK)]


def arrow_bar(up):
    if up:
        return [(rect(4, 4, 28, 8), WHITE), (polygon((16, 10), (26, 20), (20, 20), (20, 28), (12, 28), (12, 20),
                                                     (6, 20)), WHITE)]
    return [(rect(4, 24, 28, 28), WHITE), (polygon((16, 22), (26, 12), (20, 12), (20, 4), (12, 4), (12, 12),
                                                   (6, 12)), WHITE)]


def black_background(shapes):
    return [(rect(0, 0, 31.99, 31.99), BLACK)] + shapes


def lock(closed, colour):
    shackle = ring(16, 12, 7, 3, 180, 360) if closed else ring(22, 9, 7, 3, 180, 360)
    legs = [(rect(7.5, 12, 10.5, 16), colour), (rect(21.5, 12, 24.5, 16), colour)] if closed else \
        [(rect(27.5, 9, 30.5, 16), colour)]
    return [(shackle, colour)] + legs + [(rect(5, 15, 27, 29), colour), (circle(16, 21, 2.5), BLACK),
                                          (rect(15, 21, 17, 26), BLACK)]


def scissors(colour):
    dotted = [(rect(x, 2, x + 2, 3.5), colour) for x in range(2, 30, 4)] + \
             [(rect(x, 28.5, x + 2, 30), colour) for x in range(2, 30, 4)]
    return dotted + [(line(9, 8, 22, 23, 2.5), colour), (line(23, 8, 10, 23, 2.5), colour),
                     (ring(8, 24, 3.5, 2), colour), (ring(24, 24, 3.5, 2), colour)]


def chain(colour):
    return [(minus(polygon((4, 20), (14, 10), (19, 15), (9, 25)), polygon((8, 20), (14, 14), (15, 15), (9, 21))),
             colour),
            (minus(polygon((13, 17), (23, 7), (28, 12), (18, 22)), polygon((17, 17), (23, 11), (24, 12), (18, 18))),
             colour)]


def gear():
    teeth = [polygon(*[(16 + r * math.cos(math.radians(a + d)), 16 + r * math.sin(math.radians(a + d)))
                       for r, d in ((10, -9), (14, -7), (14, 7), (10, 9))]) for a in range(0, 360, 45)]
    return [(t, GREY) for t in teeth] + [(minus(circle(16, 16, 11), circle(16, 16, 4.5)), GREY)]


def sparkle(cx, cy, r):
    k = r * 0.25
    return polygon((cx, cy - r), (cx + k, cy - k), (cx + r, cy), (cx + k, cy + k), (cx, cy + r), (cx - k, cy + k),
                   (cx - r, cy), (cx - k, cy - k))


def clock():
    return [(circle(16, 16, 13), WHITE), (ring(16, 16, 13, 2), GREY), (line(16, 16, 16, 7, 2.5), BLACK),
            (line(16, 16, 22, 19, 2), BLACK), (circle(16, 16, 1.8), BLACK)]


def magnifier(plus):
    shapes = [(ring(13, 13, 8, 3), WHITE), (line(19, 19, 28, 28, 4), WHITE)]
    if plus:
        shapes += [(rect(9, 12, 17, 14), WHITE), (rect(12, 9, 14, 17), WHITE)]
    return shapes


def stacked_squares():
    return [(minus(rect(12, 3, 29, 20), rect(14, 5, 27, 18)), GREY),
            (minus(rect(8, 7, 25, 24), rect(10, 9, 23, 22)), WHITE),
            (rect(3, 12, 20, 29), WHITE)]


PICTURES = {
    "cameraGreen": camera(GREEN),
    "cameraGray": camera(GREY),
    "cameraWhite": camera(WHITE),
    "upArrowBar": black_background(arrow_bar(True)),
    "downArrowBar": black_background(arrow_bar(False)),
    "refresh": [(ring(16, 16, 10, 3.5, 200, 340), WHITE), (polygon((26, 8), (28, 19), (19, 15)), WHITE),
                (ring(16, 16, 10, 3.5, 20, 160), WHITE), (polygon((6, 24), (4, 13), (13, 17)), WHITE)],
    "speaker": [(rect(3, 12, 9, 20), WHITE), (polygon((9, 12), (17, 5), (17, 27), (9, 20)), WHITE),
                (ring(17, 16, 6, 2, 300, 60), WHITE), (ring(17, 16, 11, 2, 305, 55), WHITE)],
    "zoomIn": magnifier(True),
    "lockClosed": lock(True, GOLD),
    "lockOpen": lock(False, GREY),
    "lockWhite": lock(True, WHITE),
    "scissors": scissors(WHITE),
    "scissorsGray": scissors(GREY),
    "chain": chain(WHITE),
    "chainGray": chain(GREY),
    "picture": [(minus(rect(2, 5, 30, 27), rect(4, 7, 28, 25)), GOLD), (rect(4, 7, 28, 25), (120, 190, 240)),
                (polygon((4, 25), (13, 13), (20, 21), (24, 17), (28, 22), (28, 25)), GREEN), (circle(22, 12, 3), WHITE)],
    "gear": gear(),
    "sparkles": [(sparkle(12, 14, 10), GOLD), (sparkle(24, 7, 5), GOLD), (sparkle(24, 24, 6), GOLD)],
    "letterT": [(rect(5, 4, 27, 8), WHITE), (rect(5, 4, 7, 11), WHITE), (rect(25, 4, 27, 11), WHITE),
                (rect(14, 4, 18, 26), WHITE), (rect(10, 25, 22, 28), WHITE)],
    "pipette": [(line(6, 26, 19, 13, 3), WHITE), (line(18, 14, 22, 10, 6), WHITE), (circle(24, 8, 5), WHITE),
                (circle(5, 27, 2), BLUE)],
    "clock": clock(),
    "colorCircles": [(circle(16, 11, 8), RED), (circle(11, 20, 8), GREEN), (circle(21, 20, 8), BLUE)],
    "stackedSquares": stacked_squares(),
    "magnifier": magnifier(False),
    "programIcon": [(rect(1, 1, 30.99, 30.99), (40, 60, 110)), (minus(rect(1, 1, 30.99, 30.99), rect(3, 3, 29, 29)),
                                                                  (110, 160, 240)),
                    (polygon((11, 8), (24, 16), (11, 24)), WHITE), (rect(5, 26, 27, 27.5), GOLD)],
}


def render(shapes):
    pixels = []
    step = 1.0 / SAMPLES
    for y in range(SIZE):
        for x in range(SIZE):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px, py = x + (sx + 0.5) * step, y + (sy + 0.5) * step
                    colour = None
                    for shape, c in shapes:
                        if shape(px, py):
                            colour = c
                    if colour is not None:
                        total[0] += colour[0]
                        total[1] += colour[1]
                        total[2] += colour[2]
                        total[3] += 1
            n = SAMPLES * SAMPLES
            a = total[3] / n
            if total[3] == 0:
                pixels.append((0, 0, 0, 0))
            else:
                pixels.append(tuple(round(total[i] / total[3]) for i in range(3)) + (round(a * 255),))
    return pixels


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write(name, pixels):
    rows = b"".join(b"\0" + b"".join(bytes(pixels[y * SIZE + x]) for x in range(SIZE)) for y in range(SIZE))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(name + ".png", "wb") as out:
        out.write(png)


if __name__ == "__main__":
    for picture, shapes in PICTURES.items():
        write(picture, render(shapes))
