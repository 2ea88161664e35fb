#!/usr/bin/env python3
"""Makes the damaged project files beside good.tvp2, a project the editor wrote.

Each copy stands for one way a file is found broken: a section header with a byte changed, a copy cut
off part-way through an object, an empty file, the text saved again as UTF-16, and bytes that are no
text at all; a NUL in place of one byte, a torn write whose tail is zeros, the text saved again in
Shift-JIS (CP932) by Python's codec, and a copy whose every object has a frame list that cannot be read.
Run it again after good.tvp2 changes.
"""

import pathlib
import random

here = pathlib.Path(__file__).resolve().parent
good = (here / "good.tvp2").read_bytes()

# "[5]" becomes "{5]": the reader cannot take it as a header.
header = b"\r\n[5]\r\n"
assert good.count(header) == 1
(here / "broken-header.tvp2").write_bytes(good.replace(header, b"\r\n{5]\r\n"))

# Cut at 60 %, inside a line, as a copy that stopped part-way leaves it.
cut = len(good) * 6 // 10
while good[cut - 1:cut] in (b"\r", b"\n"):
    cut += 1
(here / "truncated.tvp2").write_bytes(good[:cut])

(here / "empty.tvp2").write_bytes(b"")
(here / "utf16.tvp2").write_bytes(b"\xff\xfe" + good.decode("utf-8").encode("utf-16-le"))

noise = random.Random(7)
(here / "garbage.tvp2").write_bytes(bytes(noise.randrange(256) for _ in range(4096)))

# One byte of object 4's frame list becomes a NUL.
frame = b"[4]\r\nlayer=1\r\nframe=40,69\r\n"
assert good.count(frame) == 1
(here / "nul.tvp2").write_bytes(good.replace(frame, frame.replace(b"40,69", b"4\x00,69")))

# The same size as the good file, its last 40 % zeros, as a write the disk did not finish leaves it.
(here / "zeroed-tail.tvp2").write_bytes(good[:cut] + bytes(len(good) - cut))

(here / "cp932.tvp2").write_bytes(good.decode("utf-8").encode("cp932"))

(here / "no-object.tvp2").write_bytes(good.replace(b"\r\nframe=", b"\r\nframe=x"))
