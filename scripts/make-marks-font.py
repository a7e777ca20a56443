#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes resources/fonts/PerukaMarks.ttf, the editor's font for the
characters its text shows that the Japanese fonts lack. Every one of them
would otherwise send the text layout through every installed font each time
a line is laid out, which makes a screenful of binary data slow to show and
a key in a dump slow to answer. The editor puts this face last in its font,
so a face that has one of these characters keeps showing it its own way.

  U+E0000..U+E007F  tag characters, which the editor control writes after a
                    substitute to carry the code of a unit that has no
                    character of its own: invisible, no room.
  U+FFFD            the substitute itself (bytes and pairs that are no
                    character): a black diamond with a question mark cut out,
                    one full-width cell (two columns, the room of a pair).
  U+E000..U+E757    the user-defined characters of code page 932 (pairs
                    F040..F9FC): no font knows their shapes. Empty and
                    without width, as the editor has always laid them out:
                    an unshaped text layout draws nothing for a private-use
                    character, and one with width would put the glyph after
                    it in its place and make the control's line counts
                    disagree with the widget's.
  U+2211            N-ARY SUMMATION (pair 8794), missing from the IPA fonts:
                    a plain summation sign, full width like the rest of its
                    row.

Needs fontTools (Debian: python3-fonttools). The font is committed; run
this only to change it:  scripts/make-marks-font.py resources/fonts/PerukaMarks.ttf
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

# The shapes are drawn on a grid of 1000 to the em and scaled to 2048, a
# power of two: an advance of a whole em is then exactly the pixel size at
# every size, as the Japanese faces' full-width cell is.
UNITS = 2048
FULL = UNITS  # a full-width cell
# Less than the Japanese faces reach above and below the baseline: a line is
# as high as the highest face it uses, and a dump's lines must all be as
# high as a line of plain text.
ASCENT, DESCENT = 1638, -246


def scaled(point):
    return tuple(round(v * UNITS / 1000) for v in point)


def area(points):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1])) / 2


def oriented(points, filled):
    """TrueType fills a clockwise contour and cuts out an anticlockwise one."""
    clockwise = area(points) < 0
    return points if clockwise == filled else points[::-1]


def stroke(line, width):
    """The outline of a polyline drawn `width` wide, joins mitred."""
    half = width / 2
    normals = []
    for (x0, y0), (x1, y1) in zip(line, line[1:]):
        length = math.hypot(x1 - x0, y1 - y0)
        normals.append(((y0 - y1) / length, (x1 - x0) / length))
    left, right = [], []
    for i, (x, y) in enumerate(line):
        if i == 0:
            nx, ny = normals[0]
        elif i == len(line) - 1:
            nx, ny = normals[-1]
        else:
            (ax, ay), (bx, by) = normals[i - 1], normals[i]
            mx, my = ax + bx, ay + by
            scale = 1 / max(0.5, (mx * ax + my * ay))
            nx, ny = mx * scale, my * scale
        left.append((round(x + nx * half), round(y + ny * half)))
        right.append((round(x - nx * half), round(y - ny * half)))
    return left + right[::-1]


def rectangle(x0, y0, x1, y1):
    return [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]


def glyph(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        pen.moveTo(scaled(contour[0]))
        for point in contour[1:]:
            pen.lineTo(scaled(point))
        pen.closePath()
    return pen.glyph()


def replacement():
    diamond = oriented([(500, 720), (920, 300), (500, -120), (80, 300)], True)
    hook = stroke([(385, 470), (420, 555), (500, 590), (580, 555), (615, 475), (585, 405), (500, 345), (500, 215)], 95)
    dot = rectangle(452, 50, 548, 146)
    return [diamond, oriented(hook, False), oriented(dot, False)]


def summation():
    return [oriented([(170, 760), (830, 760), (830, 690), (300, 690), (560, 320), (290, -50), (840, -50),
                      (840, -120), (160, -120), (160, -60), (450, 320), (170, 700)], True)]


def main(path):
    shapes = {
        ".notdef": ([], UNITS // 2),
        "mark": ([], 0),
        "replacement": (replacement(), FULL),
        "summation": (summation(), FULL),
    }
    cmap = {code: "mark" for code in range(0xE0000, 0xE0080)}
    cmap.update({code: "mark" for code in range(0xE000, 0xE758)})
    cmap[0xFFFD] = "replacement"
    cmap[0x2211] = "summation"

    builder = FontBuilder(UNITS, isTTF=True)
    builder.setupGlyphOrder(list(shapes))
    builder.setupCharacterMap(cmap)
    builder.setupGlyf({name: glyph(contours) for name, (contours, _) in shapes.items()})
    builder.setupHorizontalMetrics({
        name: (advance, min((scaled(p)[0] for contour in contours for p in contour), default=0))
        for name, (contours, advance) in shapes.items()
    })
    builder.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    builder.setupNameTable({"familyName": "Peruka Marks", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT, usWinDescent=-DESCENT)
    builder.setupPost()
    builder.save(path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/fonts/PerukaMarks.ttf")
