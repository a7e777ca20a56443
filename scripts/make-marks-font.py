#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes resources/fonts/PerukaMarks.ttf, the editor's font for the marks
no installed font has: the tag characters (U+E0000..U+E007F), which the
editor control writes after a substitute character to carry the code of a
unit that has no character of its own. They are invisible and take no
room; without a face that has them the text layout asks every installed
font for each one, which makes a screenful of binary data slow to lay out.

Needs fontTools (Debian: python3-fonttools). The font is committed; run
this only to change it:  scripts/make-marks-font.py resources/fonts/PerukaMarks.ttf
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def main(path):
    builder = FontBuilder(1000, isTTF=True)
    glyphs = [".notdef", "mark"]
    builder.setupGlyphOrder(glyphs)
    builder.setupCharacterMap({code: "mark" for code in range(0xE0000, 0xE0080)})
    builder.setupGlyf({name: TTGlyphPen(None).glyph() for name in glyphs})
    builder.setupHorizontalMetrics({".notdef": (500, 0), "mark": (0, 0)})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Peruka Marks", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    builder.setupPost()
    builder.save(path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/fonts/PerukaMarks.ttf")
