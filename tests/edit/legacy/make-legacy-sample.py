#!/usr/bin/python3
# Writes legacy-sample.fdo: a legacy object file in CP932 with CR LF line ends. Two chained pieces that
# join into one object of two sections, a lone filter that the import skips, a text object with a
# script effect named through its type and a movement named after "@", and a chain piece on another
# layer that stays alone. ProjectConvertTest imports it and compares the saved scene with
# legacy-sample.expected.
# Run: python3 make-legacy-sample.py
import codecs
import os


def utf16_hex(text):
    # The legacy text form: UTF-16 code units, low byte first, as hex digits, zero-padded.
    data = text.encode("utf-16-le") + b"\0\0"
    return codecs.encode(data, "hex").decode("ascii")


SECTIONS = [
    ("fendra", [("width", "1280"), ("height", "720"), ("rate", "30000"), ("scale", "1001"),
                ("audio_rate", "44100"), ("length", "60")]),
    # Layer 1, frames 1..30, then a chain piece 31..60: one object 0..59 with a boundary at 30.
    ("0", [("layer", "1"), ("start", "1"), ("end", "30"), ("group", "1"), ("overlay", "1"),
           ("camera", "0")]),
    ("0.0", [("_name", "図形"), ("サイズ", "100,200,65"), ("color", "ff8000")]),
    ("0.1", [("_name", "標準描画"), ("X", "0.0,100.0,65"), ("Y", "-20.5"), ("拡大率", "150.00"),
             ("透明度", "0.0")]),
    ("1", [("layer", "1"), ("start", "31"), ("end", "60"), ("chain", "1"), ("group", "1"),
           ("overlay", "1")]),
    ("1.0", [("_name", "図形"), ("サイズ", "200,50,65"), ("color", "0000ff")]),
    ("1.1", [("_name", "標準描画"), ("X", "100.0,300.0,65"), ("Y", "-20.5")]),
    # A filter object: not imported.
    ("2", [("layer", "2"), ("start", "1"), ("end", "60")]),
    ("2.0", [("_name", "ぼかし"), ("範囲", "5")]),
    # A text with the script effect "アニメーション効果" of type "揺れ～": its full-width tilde reads as
    # U+FF5E only through CP932.
    ("3", [("layer", "3"), ("start", "11"), ("end", "20"), ("group", "1"), ("overlay", "1")]),
    ("3.0", [("_name", "テキスト"), ("text", utf16_hex("夜明け～まで")), ("サイズ", "34")]),
    ("3.1", [("_name", "標準描画"), ("X", "-5.0"), ("Z", "0.0,10.0,7@補間移動,1.5")]),
    ("3.2", [("_name", "アニメーション効果"), ("type", "揺れ～"), ("name", ""),
             ("X", "1.0,2.0,1")]),
    # A chain piece right after object 3 but on layer 4: a separate object.
    ("4", [("layer", "4"), ("start", "21"), ("end", "40"), ("chain", "1"), ("overlay", "1")]),
    ("4.0", [("_name", "図形"), ("サイズ", "80")]),
    ("4.1", [("_name", "標準描画")]),
]


def main():
    lines = []
    for name, keys in SECTIONS:
        lines.append("[%s]" % name)
        lines.extend("%s=%s" % key for key in keys)
    data = ("\r\n".join(lines) + "\r\n").encode("cp932")
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "legacy-sample.fdo"), "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
