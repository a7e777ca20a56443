// SPDX-License-Identifier: GPL-3.0-or-later
// Face names of the settings on installed fonts, colours in the settings'
// notation.
#include "platform/Font.h"

#include "platform/Sjis.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPalette>
#include <QRawFont>

#include <gtest/gtest.h>

using namespace peruka::platform;

namespace {

TEST(Font, SettingsFaceNamesMapToInstalledJapaneseFonts)
{
    if (!QFontDatabase::families().contains(QStringLiteral("IPAGothic")))
        GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
    EXPECT_EQ(ResolveFontFamily(QString::fromUtf8("ＭＳ ゴシック")), QStringLiteral("IPAGothic"));
    EXPECT_EQ(ResolveFontFamily(QString::fromUtf8("ＭＳ Ｐゴシック")), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(ResolveFontFamily(QStringLiteral("IPAGothic")), QStringLiteral("IPAGothic"));
    // The default spec is the editor's first-run font and shows as IPAGothic.
    const QFont f = ToQFont(FontSpec{});
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("IPAGothic"));
    EXPECT_EQ(f.pointSize(), 12);
    const QFontMetricsF fm(f);
    EXPECT_EQ(fm.horizontalAdvance(QLatin1Char('i')), fm.horizontalAdvance(QLatin1Char('W'))) << "fixed pitch";
}

TEST(Font, ControlPicturesFallBackToAFaceThatHasThemAndTheTextFaceStays)
{
    const QString symbols = ControlPicturesFamily();
    if (symbols.isEmpty())
        GTEST_SKIP() << "fonts-noto-core is not installed";
    const QRawFont raw = QRawFont::fromFont(QFont(symbols));
    for (char16_t c = 0x2400; c <= 0x2426; ++c)
        EXPECT_TRUE(raw.supportsCharacter(QChar(c))) << std::hex << static_cast<unsigned>(c);
    const QFont f = ToQFont(FontSpec{});
    EXPECT_EQ(f.families().value(1), symbols) << "the fallback after the face";
    EXPECT_EQ(f.family(), ResolveFontFamily(QString::fromUtf8("ＭＳ ゴシック")));
    if (QFontDatabase::families().contains(QStringLiteral("IPAGothic"))) {
        EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("IPAGothic")) << "the Japanese face for text";
    }
}

// The editor control writes the code of a unit without a character of its
// own as tag characters after a substitute. No installed face has them, so
// our own face does: invisible, without width, and found at once instead
// of after asking every installed font.
TEST(Font, TagMarksComeFromOurOwnFaceAndTakeNoRoom)
{
    const QString marks = MarksFamily();
    ASSERT_FALSE(marks.isEmpty()) << "the face is built into the program";
    const QFont f = ToQFont(FontSpec{});
    EXPECT_EQ(f.families().back(), marks);
    EXPECT_EQ(f.family(), ResolveFontFamily(QString::fromUtf8("ＭＳ ゴシック"))) << "the text face stays first";
    const QRawFont raw = QRawFont::fromFont(QFont(marks));
    for (const char32_t c : {U'\U000E0030', U'\U000E0039', U'\U000E0041', U'\U000E0046'})
        EXPECT_TRUE(raw.supportsCharacter(static_cast<unsigned>(c))) << std::hex << static_cast<unsigned>(c);
    const QFontMetricsF fm(f);
    const QString substitute = QString(QChar(0xFFFD));
    EXPECT_EQ(fm.horizontalAdvance(substitute + QString::fromUcs4(U"\U000E0038\U000E0031")),
              fm.horizontalAdvance(substitute));
}

TEST(Font, SpecAndQFontRoundTrip)
{
    FontSpec spec;
    spec.name = QStringToSjis(QStringLiteral("IPAGothic"));
    spec.size = 14;
    spec.bold = true;
    spec.strikeOut = true;
    spec.color = 0x0000FF; // red in 0x00BBGGRR
    const QFont f = ToQFont(spec);
    EXPECT_TRUE(f.bold());
    EXPECT_FALSE(f.italic());
    EXPECT_TRUE(f.strikeOut());
    EXPECT_EQ(FromQFont(f, spec.color), spec);
    EXPECT_EQ(SjisToQString(FontSpec{}.name), QString::fromUtf8("ＭＳ ゴシック"));
}

TEST(Font, ColoursInTheSettingsNotation)
{
    EXPECT_EQ(ToQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(ToQColor(kColorWindowText), QApplication::palette().color(QPalette::Text));
    EXPECT_EQ(FromQColor(QColor(0, 128, 255)), 0xFF8000);
    EXPECT_EQ(FromQColor(QApplication::palette().color(QPalette::Text)), kColorWindowText);
    EXPECT_EQ(kColorWindowText, -2147483640);
}

} // namespace
