#!/usr/bin/python3
# Builds ColrSquares.ttf: a COLR (version 0) test font. U+25A0 is a square of two layers, a red left
# half and a green right half; U+25A1 is one layer in the text colour (palette index 0xFFFF).
# Run: /usr/bin/python3 make-colr-font.py (needs python3-fonttools).
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables import otTables
from fontTools.colorLib.builder import buildCOLR, buildCPAL


def rect(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


names = [".notdef", "square", "hollow", "left", "right"]
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({0x25A0: "square", 0x25A1: "hollow"})
fb.setupGlyf({
    ".notdef": rect(0, 0, 500, 700),
    "square": rect(100, 0, 900, 800),
    "hollow": rect(100, 0, 900, 800),
    "left": rect(100, 0, 500, 800),
    "right": rect(500, 0, 900, 800),
})
# Left side bearings equal each outline's xMin, as TrueType loaders expect.
fb.setupHorizontalMetrics({".notdef": (1000, 0), "square": (1000, 100), "hollow": (1000, 100),
                          "left": (1000, 100), "right": (1000, 500)})
fb.setupHorizontalHeader(ascent=900, descent=-100)
fb.setupNameTable({"familyName": "Tavrin Colr Squares", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=900, sTypoDescender=-100, usWinAscent=900, usWinDescent=100,
            yStrikeoutPosition=300, yStrikeoutSize=50)
fb.setupPost()
fb.font["COLR"] = buildCOLR({"square": [("left", 0), ("right", 1)], "hollow": [("square", 0xFFFF)]})
fb.font["CPAL"] = buildCPAL([[(1.0, 0.0, 0.0, 1.0), (0.0, 1.0, 0.0, 1.0)]])
fb.save("ColrSquares.ttf")
