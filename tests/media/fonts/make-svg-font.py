#!/usr/bin/python3
# Builds SvgSquares.ttf: an OT-SVG test font. U+25A0 is a square whose SVG glyph has a blue left half
# and a yellow right half; its plain outline (for renderers without SVG) is the whole square.
# Run: /usr/bin/python3 make-svg-font.py (needs python3-fonttools).
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable


def rect(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


names = [".notdef", "square"]
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(names)
fb.setupCharacterMap({0x25A0: "square"})
fb.setupGlyf({".notdef": rect(0, 0, 500, 700), "square": rect(100, 0, 900, 800)})
fb.setupHorizontalMetrics({".notdef": (1000, 0), "square": (1000, 100)})
fb.setupHorizontalHeader(ascent=900, descent=-100)
fb.setupNameTable({"familyName": "Tavrin Svg Squares", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=900, sTypoDescender=-100, usWinAscent=900, usWinDescent=100)
fb.setupPost()
# SVG user units are font units with y down from the baseline.
svg = ('<svg xmlns="http://www.w3.org/2000/svg" version="1.1">'
       '<g id="glyph1">'
       '<rect x="100" y="-800" width="400" height="800" fill="#0000ff"/>'
       '<rect x="500" y="-800" width="400" height="800" fill="#ffff00"/>'
       '</g></svg>')
table = newTable("SVG ")
table.docList = [(svg, 1, 1)]
fb.font["SVG "] = table
fb.save("SvgSquares.ttf")
