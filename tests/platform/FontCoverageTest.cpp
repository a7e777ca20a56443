// SPDX-License-Identifier: GPL-3.0-or-later
// Every character the editor control shows is found in the faces of the
// editor's font. One that none of them has sends the text layout through
// every installed font each time its line is laid out (a dump of binary
// data is full of them), so the program's own face holds those.
#include "platform/EditorText.h"
#include "platform/Font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace peruka::platform;

namespace {

bool EditorFacesInstalled()
{
    const QStringList families = QFontDatabase::families();
    return families.contains(QStringLiteral("IPAGothic")) && !ControlPicturesFamily().isEmpty();
}

// The editor's font as the control sets it.
QFont EditorFont(bool shaping)
{
    QFont font = ToQFont(FontSpec{});
    if (!shaping)
        font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

std::vector<QRawFont> FacesOf(const QFont& font)
{
    std::vector<QRawFont> faces;
    for (const QString& family : font.families()) {
        QFont face(family);
        face.setPixelSize(16);
        faces.push_back(QRawFont::fromFont(face));
    }
    return faces;
}

QString Display(const std::string& bytes)
{
    edittext::Breaks breaks;
    return edittext::ToDisplay(bytes, breaks);
}

TEST(FontCoverage, EveryCharacterOfEveryUnitIsInOneOfTheEditorsFaces)
{
    if (!EditorFacesInstalled())
        GTEST_SKIP() << "fonts-ipafont-gothic or fonts-noto-core is not installed";
    const std::vector<QRawFont> faces = FacesOf(EditorFont(false));
    ASSERT_EQ(faces.size(), 3u) << "the face, the Control Pictures face, the marks face";
    // Each character that no face has, with the first unit that shows it.
    std::map<char32_t, unsigned> missing;
    const auto check = [&](const std::string& bytes, unsigned code) {
        for (const char32_t c : Display(bytes).toUcs4()) {
            if (c == '\n' || c == '\t' || c == edittext::kLineSeparator)
                continue; // breaks and tabs are laid out, not drawn
            bool found = false;
            for (const QRawFont& face : faces)
                found = found || face.supportsCharacter(c);
            if (!found)
                missing.emplace(c, code);
        }
    };
    for (unsigned b = 0; b < 256; ++b)
        check(std::string(1, static_cast<char>(b)), b);
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead < 0xE0)
            continue;
        for (unsigned trail = 0x20; trail <= 0xFC; ++trail)
            check(std::string{static_cast<char>(lead), static_cast<char>(trail)}, lead << 8 | trail);
    }
    for (const auto& [c, code] : missing)
        ADD_FAILURE() << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c) << " (unit " << code
                      << ") is in no face of the editor's font";
}

// What the marks face must hold whatever fonts are installed: the
// substitute and the summation sign a full-width cell (the two columns of a
// pair); the tags and the user-defined characters, which the control's
// layout draws nothing for, nothing.
TEST(FontCoverage, MarksFaceHoldsTheSubstitutesAtTheWidthOfAPair)
{
    const QString marks = MarksFamily();
    ASSERT_FALSE(marks.isEmpty());
    QFont font(marks);
    font.setPixelSize(20);
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_EQ(raw.familyName(), marks);
    struct Case {
        char32_t c;
        qreal ems;
    };
    const Case cases[] = {
        {U'\uFFFD', 1}, {U'\u2211', 1},
        {U'\uE000', 0}, {U'\uE3AB', 0}, {U'\uE757', 0},
        {U'\U000E0030', 0}, {U'\U000E0046', 0}, {U'\U000E0000', 0}, {U'\U000E007F', 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(k.c));
        ASSERT_TRUE(raw.supportsCharacter(k.c));
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromUcs4(&k.c, 1));
        ASSERT_EQ(glyphs.size(), 1);
        EXPECT_NE(glyphs[0], 0u) << "a glyph of its own, not the missing glyph";
        EXPECT_DOUBLE_EQ(raw.advancesForGlyphIndexes(glyphs).value(0).x(), k.ems * 20);
    }
    EXPECT_FALSE(raw.supportsCharacter(U'\uE758')) << "past the user-defined characters of the code page";
}

// A dump line of undecodable pairs, user-defined characters and the
// summation sign, laid out with the editor's font with and without shaping:
// every glyph comes from one of the font's faces (none from a fallback the
// layout had to look for, none the missing glyph), the line is as high as
// one of plain text, and the substitute of a pair takes the two columns of
// a pair, as a kanji does.
TEST(FontCoverage, LinesOfSubstitutesTakeTheirGlyphsFromTheEditorsFaces)
{
    if (!EditorFacesInstalled())
        GTEST_SKIP() << "fonts-ipafont-gothic or fonts-noto-core is not installed";
    const std::string line = std::string("00000000  85 40 F0 40 87 94 41 80-00 00 00 00 00 00 00 00  ")
                           + "\x85\x40\xF0\x40\x87\x94" "A\x80" "\xF9\xFC" "\x81\x40";
    const QString text = Display(line);
    ASSERT_TRUE(text.contains(QChar(0xFFFD)));
    ASSERT_TRUE(text.contains(QChar(0xE000)));
    ASSERT_TRUE(text.contains(QChar(0x2211)));
    for (const bool shaping : {false, true}) {
        SCOPED_TRACE(shaping ? "shaped" : "not shaped");
        const QFont font = EditorFont(shaping);
        QTextLayout layout(text, font);
        layout.beginLayout();
        const QTextLine laidOut = layout.createLine();
        layout.endLayout();
        QTextLayout plain(QStringLiteral("00000000  41 42 43 44"), font);
        plain.beginLayout();
        const QTextLine plainLine = plain.createLine();
        plain.endLayout();
        // A face that reaches further above or below the baseline would make
        // the line higher than its neighbours.
        EXPECT_DOUBLE_EQ(laidOut.ascent(), plainLine.ascent());
        EXPECT_DOUBLE_EQ(laidOut.descent(), plainLine.descent());
        for (const QGlyphRun& run : layout.glyphRuns()) {
            EXPECT_TRUE(font.families().contains(run.rawFont().familyName())) << run.rawFont().familyName().toStdString();
            for (const quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << "the missing glyph of " << run.rawFont().familyName().toStdString();
        }
        // A substitute right after a user-defined character is drawn where
        // it is with nothing before it: the user-defined character takes no
        // room, and the glyph after it is not moved.
        const auto substituteX = [&font](const std::string& bytes) {
            QTextLayout layout(Display(bytes), font);
            layout.beginLayout();
            const QTextLine laid = layout.createLine();
            layout.endLayout();
            for (const QGlyphRun& run : laid.glyphRuns())
                if (run.rawFont().familyName() == MarksFamily() && !run.positions().isEmpty())
                    return run.positions().front().x();
            return qreal(-1);
        };
        EXPECT_DOUBLE_EQ(substituteX("w.\xF8\x5D\x86\x90.J"), substituteX("w.\x86\x90.J"));
        EXPECT_GT(substituteX("w.\x86\x90.J"), 0);
        const QFontMetricsF metrics(font);
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(Display("\x85\x40")), metrics.horizontalAdvance(Display("\x8A\xBF")))
            << "an undecodable pair as wide as the kanji 漢";
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(Display("\x87\x94")), metrics.horizontalAdvance(Display("\x8A\xBF")))
            << "the summation sign full width";
    }
}

} // namespace
