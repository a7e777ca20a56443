// SPDX-License-Identifier: GPL-3.0-or-later
// The printer's characters: a user-defined character, which every face
// draws as nothing (the editor's own marks face holds it empty for the
// screen), still leaves its mark on paper.
#include "print/PrintSheet.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <string>

namespace peruka::print {
namespace {

// How many pixels of `text` drawn alone come out dark.
int DarkPixels(const QFont& font, const std::string& sjis)
{
    QImage image(200, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    TQtCanvas canvas(font);
    QPainter painter(&image);
    canvas.SetPainter(&painter);
    canvas.TextOut(10, 10, sjis);
    painter.end();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return dark;
}

TEST(PrintSheetTest, AUserDefinedCharacterPrintsAsTheSubstitute)
{
    platform::FontSpec spec;
    spec.name = "IPAGothic";
    spec.size = 12;
    const QFont font = MakeDeviceFont(spec, 96);
    // F0 40 and F9 FC, the first and last user-defined characters.
    TQtCanvas probe(font);
    EXPECT_EQ(probe.Decode("\xF0\x40\xF9\xFC"), QString(2, QChar(0xFFFD)));
    EXPECT_GT(DarkPixels(font, "\xF0\x40"), 0);
    EXPECT_GT(DarkPixels(font, "A"), 0);
}

} // namespace
} // namespace peruka::print
