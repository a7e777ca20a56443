// SPDX-License-Identifier: GPL-3.0-or-later
// Colouring by byte class: the palette's colours keep their contrast, the
// highlighter colours what the bytes are, only on the shown lines, and the
// text, the modified flag and the undo history never see it.
#include "platform/ByteColors.h"
#include "platform/ByteHighlighter.h"
#include "platform/RichEdit.h"
#include "RichEditSupport.h"

#include "model/Notation.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>

namespace peruka::platform {
namespace {

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

QPalette Palette(QColor base, QColor text)
{
    QPalette p;
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Text, text);
    return p;
}

struct PaletteCase {
    const char* name;
    QPalette palette;
};

TEST(ByteColors, EveryClassStandsOutFromTheBaseInLightAndDarkThemes)
{
    const PaletteCase cases[] = {
        {"White", Palette(Qt::white, Qt::black)},
        {"Paper", Palette(QColor(0xFA, 0xF7, 0xEE), QColor(0x20, 0x20, 0x20))},
        {"Dark", Palette(QColor(0x1E, 0x1E, 0x1E), QColor(0xE0, 0xE0, 0xE0))},
        {"Black", Palette(Qt::black, Qt::white)},
        {"DarkBlue", Palette(QColor(0x10, 0x18, 0x30), QColor(0xC8, 0xD0, 0xE0))},
        {"TextTooFaint", Palette(Qt::white, QColor(0xD0, 0xD0, 0xD0))},
        {"Application", QApplication::palette()},
    };
    for (const PaletteCase& c : cases) {
        const ByteColors colors = ByteColors::FromPalette(c.palette);
        EXPECT_EQ(colors.base, c.palette.color(QPalette::Base)) << c.name;
        for (int k = 0; k < kByteClassCount; ++k) {
            const double want = static_cast<ByteClass>(k) == ByteClass::Zero ? kDimContrast : kMinContrast;
            EXPECT_GE(ContrastRatio(colors.foreground[k], colors.base), want) << c.name << " class " << k;
        }
        EXPECT_GE(ContrastRatio(colors.of(ByteClass::Lead), colors.pairBackground), kMinContrast) << c.name;
        EXPECT_GE(ContrastRatio(colors.escape, colors.base), kMinContrast) << c.name;
        EXPECT_GE(ContrastRatio(colors.changed, colors.base), kDimContrast) << c.name;
        // Zero bytes are dimmed: nearer the base than the text is.
        EXPECT_LT(ContrastRatio(colors.of(ByteClass::Zero), colors.base),
                  ContrastRatio(colors.of(ByteClass::Printable), colors.base))
            << c.name;
        // The classes a dump shows side by side are told apart.
        const ByteClass shown[] = {ByteClass::Zero, ByteClass::Control, ByteClass::LineBreak, ByteClass::Printable,
                                   ByteClass::Lead, ByteClass::Katakana, ByteClass::NoChar};
        for (ByteClass a : shown)
            for (ByteClass b : shown)
                if (a != b) {
                    EXPECT_NE(colors.of(a), colors.of(b)) << c.name << " " << int(a) << " " << int(b);
                }
    }
}

TEST(ByteColors, ContrastRatioOfKnownPairs)
{
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-6);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-6);
    EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(ContrastRatio(Qt::red, Qt::red), 1.0, 1e-9);
}

class ColoredEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        edit.resize(900, 300);
        edit.show();
        QApplication::processEvents();
    }

    void show(const std::string& text, ByteColoring::Mode mode, const std::string& bytes = {})
    {
        edit.setText(text);
        coloring.setMode(mode);
        coloring.setBytes(bytes, 0);
        QApplication::processEvents();
        coloring.restyleVisible();
    }

    QTextBlock block(int n) const { return edit.plainTextEdit()->document()->findBlockByNumber(n); }
    QColor foregroundAt(int line, int col) const
    {
        const QTextCharFormat f = coloring.formatAt(block(line), col);
        return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
    }
    QColor backgroundAt(int line, int col) const
    {
        const QTextCharFormat f = coloring.formatAt(block(line), col);
        return f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color() : QColor();
    }
    QColor of(ByteClass c) const { return coloring.colors().of(c); }

    RichEdit edit;
    ByteColoring coloring{edit.plainTextEdit(), {}};
};

TEST_F(ColoredEdit, DumpPairsAndCharactersByClass)
{
    // Slot 16 begins a double-byte character that ends in slot 1 of line 2.
    const std::string bytes = Bytes({0x00, 0x01, 0x0D, 0x41, 0x82, 0xA0, 0xB1, 0xFD, 0x80, 0xA0, 0x7F, 0x0A, 0x20,
                                     0x81, 0x0A, 0x88})
                            + Bytes({0x9F, 0x42});
    const std::string dump = BlockToDump(bytes, 0);
    show(dump, ByteColoring::Mode::Dump);
    struct Pair {
        int line, slot;
        ByteClass c;
    } pairs[] = {
        {0, 1, ByteClass::Zero},   {0, 2, ByteClass::Control},   {0, 3, ByteClass::LineBreak},
        {0, 7, ByteClass::Katakana}, {0, 8, ByteClass::NoChar},  {0, 9, ByteClass::NoChar},
        {0, 10, ByteClass::NoChar}, {0, 11, ByteClass::Control}, {0, 12, ByteClass::LineBreak},
        {0, 14, ByteClass::NoChar}, {0, 15, ByteClass::LineBreak},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(foregroundAt(p.line, 3 * p.slot + 7), of(p.c)) << "line " << p.line << " slot " << p.slot;
        EXPECT_EQ(foregroundAt(p.line, 3 * p.slot + 8), of(p.c)) << "line " << p.line << " slot " << p.slot;
    }
    // Printable bytes keep the text's own colour.
    EXPECT_FALSE(foregroundAt(0, 3 * 4 + 7).isValid());
    EXPECT_FALSE(foregroundAt(0, 3 * 13 + 7).isValid());
    // The two pairs of 82 A0 and the space between them as one.
    for (int col = 3 * 5 + 7; col <= 3 * 6 + 8; ++col) {
        EXPECT_EQ(foregroundAt(0, col), of(ByteClass::Lead)) << col;
        EXPECT_EQ(backgroundAt(0, col), coloring.colors().pairBackground) << col;
    }
    EXPECT_FALSE(backgroundAt(0, 3 * 6 + 9).isValid());
    // 88 in slot 16 and 9F in slot 1 of the next line are one character.
    EXPECT_EQ(backgroundAt(0, 3 * 16 + 7), coloring.colors().pairBackground);
    EXPECT_EQ(backgroundAt(1, 3 * 1 + 7), coloring.colors().pairBackground);
    EXPECT_FALSE(foregroundAt(1, 3 * 2 + 7).isValid()); // 42
    // The character column: '.' for 00, the character of 82 A0, the katakana.
    EXPECT_EQ(foregroundAt(0, 59), of(ByteClass::Zero));
    EXPECT_EQ(foregroundAt(0, 63), of(ByteClass::Lead));
    EXPECT_EQ(foregroundAt(0, 64), of(ByteClass::Katakana)); // one character of the widget for two slots
    EXPECT_EQ(foregroundAt(0, 65), of(ByteClass::NoChar));
    // The colouring is no edit.
    EXPECT_EQ(edit.text(), dump);
    EXPECT_FALSE(edit.modified());
    EXPECT_FALSE(edit.canUndo());
}

TEST_F(ColoredEdit, OnlyTheShownLinesAreColoured)
{
    const std::string bytes(16 * 2000, '\0');
    show(BlockToDump(bytes, 0), ByteColoring::Mode::Dump);
    EXPECT_EQ(foregroundAt(0, 10), of(ByteClass::Zero));
    EXPECT_FALSE(foregroundAt(1500, 10).isValid());
    edit.scrollLineToTop(1500);
    QApplication::processEvents();
    coloring.restyleVisible();
    EXPECT_EQ(foregroundAt(1500, 10), of(ByteClass::Zero));
    EXPECT_FALSE(foregroundAt(1000, 10).isValid());
}

// A large text goes into a fresh document of the control's; the colouring
// follows it.
TEST_F(ColoredEdit, FollowsTheDocumentOfANewLargeText)
{
    show(BlockToDump(std::string(16 * 2000, '\x01'), 0), ByteColoring::Mode::Dump);
    const QTextDocument* before = edit.plainTextEdit()->document();
    edit.setText(BlockToDump(std::string(16 * 2000, '\0'), 0));
    QApplication::processEvents();
    coloring.restyleVisible();
    EXPECT_NE(edit.plainTextEdit()->document(), before);
    EXPECT_EQ(foregroundAt(0, 10), of(ByteClass::Zero));
}

TEST_F(ColoredEdit, AnEditIsColouredAnewAndUndoesInOneStep)
{
    const std::string dump = BlockToDump(Bytes({0x41, 0x42, 0x43}), 0);
    show(dump, ByteColoring::Mode::Dump);
    int changed = 0;
    QObject::connect(&edit, &RichEdit::changed, [&changed] { ++changed; });
    EXPECT_FALSE(foregroundAt(0, 10).isValid());
    edit.setSelStart(10);
    edit.setOverwriteMode(true);
    edit_support::typeText(edit, QStringLiteral("0"));
    edit_support::typeText(edit, QStringLiteral("0"));
    QApplication::processEvents();
    coloring.restyleVisible();
    EXPECT_EQ(edit.text().substr(10, 2), "00");
    EXPECT_EQ(foregroundAt(0, 10), of(ByteClass::Zero));
    // Two keys, two changes: none from the colouring.
    EXPECT_EQ(changed, 2);
    ASSERT_TRUE(edit.canUndo());
    edit.undo();
    QApplication::processEvents();
    coloring.restyleVisible();
    EXPECT_EQ(edit.text(), dump);
    EXPECT_FALSE(edit.canUndo());
    EXPECT_FALSE(foregroundAt(0, 10).isValid());
}

TEST_F(ColoredEdit, OffTakesTheColoursAway)
{
    show(BlockToDump(std::string(32, '\0'), 0), ByteColoring::Mode::Dump);
    EXPECT_TRUE(foregroundAt(1, 10).isValid());
    coloring.setMode(ByteColoring::Mode::Off);
    coloring.restyleVisible();
    EXPECT_FALSE(foregroundAt(1, 10).isValid());
    EXPECT_TRUE(block(1).layout()->formats().isEmpty());
}

TEST_F(ColoredEdit, TextModeEscapes)
{
    // A tilde written twice is a tilde; the second line is no notation
    // (an odd count, then no hexadecimal), kept as it stands.
    show("A~0001~B~~C~7E~\r\nx~1~y~zz~", ByteColoring::Mode::Text);
    const QColor escape = coloring.colors().escape;
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(foregroundAt(0, i), escape) << i;
    EXPECT_FALSE(foregroundAt(0, 7).isValid());
    EXPECT_FALSE(foregroundAt(0, 8).isValid()); // ~~ is a tilde
    for (int i = 11; i <= 14; ++i)
        EXPECT_EQ(foregroundAt(0, i), escape) << i;
    EXPECT_TRUE(block(1).layout()->formats().isEmpty());
}

// The bytes of a dump that shows every kind of character column: pairs,
// half-width katakana, substitutes for pairs that do not decode, user-
// defined characters, control bytes and zeros.
std::string MixedBytes()
{
    std::string bytes;
    for (int i = 0; i < 16 * 12; ++i)
        bytes.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    bytes += Bytes({0x82, 0xA0, 0x88, 0x9F, 0xEC, 0x7D, 0xF0, 0x40, 0xB1, 0x00, 0x0D, 0x0A, 0x41, 0x81, 0x40, 0x5C});
    return bytes;
}

ByteColors Neutral(const QPalette& palette)
{
    ByteColors c = ByteColors::FromPalette(palette);
    const QColor text = palette.color(QPalette::Text);
    c.foreground.fill(text);
    c.pairBackground = c.base;
    c.escape = text;
    return c;
}

QImage Shot(RichEdit& edit)
{
    QApplication::processEvents();
    return edit.plainTextEdit()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int DifferingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return differing;
}

// Drawn by the colouring with every class in the text's colour, the view
// is the widget's own drawing pixel for pixel: the glyphs and their places,
// substitutes and user-defined characters included. A selection over
// several lines is drawn the same but for its right edge, which may fall a
// pixel apart.
TEST_F(ColoredEdit, WithTheTextsColoursThePaintIsTheWidgetsOwn)
{
    edit.setText(BlockToDump(MixedBytes(), 0));
    coloring.setMode(ByteColoring::Mode::Off);
    const QImage plain = Shot(edit);
    edit.select(78 * 2 + 20, 78 * 3 + 15);
    const QImage plainSelected = Shot(edit);
    coloring.setColors(Neutral(edit.plainTextEdit()->palette()));
    coloring.setMode(ByteColoring::Mode::Dump);
    const QImage paintedSelected = Shot(edit);
    edit.setSelStart(0);
    const QImage painted = Shot(edit);
    EXPECT_EQ(DifferingPixels(plain, painted), 0);
    const int selectedApart = DifferingPixels(plainSelected, paintedSelected);
    EXPECT_GE(selectedApart, 0);
    EXPECT_LT(selectedApart, 4 * plain.height());
    EXPECT_GT(DifferingPixels(plain, plainSelected), 100 * selectedApart);
    // Every line in view was styled, and nothing was stored in the text.
    EXPECT_GT(coloring.styledLines(), 3u);
    EXPECT_TRUE(block(0).layout()->formats().isEmpty());
}

// With the palette's colours the pixels of a zero byte's pair are the dim
// colour, a double-byte character's pairs stand on the tint, and a
// printable byte keeps the text's colour.
TEST_F(ColoredEdit, TheColoursReachTheScreen)
{
    const std::string bytes = Bytes({0x00, 0x00, 0x41, 0x41, 0x82, 0xA0, 0x41, 0x41});
    edit.setText(BlockToDump(bytes, 0));
    coloring.setMode(ByteColoring::Mode::Dump);
    const QImage image = Shot(edit);
    const QTextBlock line = block(0);
    const QTextLine l = line.layout()->lineAt(0);
    const qreal top = edit.plainTextEdit()->cursorRect(edit.plainTextEdit()->textCursor()).top();
    auto colours = [&](int column, int columns) {
        std::vector<QRgb> out;
        const int x0 = static_cast<int>(l.cursorToX(column)) + 4;
        const int x1 = static_cast<int>(l.cursorToX(column + columns)) + 4;
        for (int y = static_cast<int>(top); y < static_cast<int>(top + l.height()); ++y)
            for (int x = x0; x < x1; ++x)
                out.push_back(image.pixel(x, y));
        return out;
    };
    auto has = [](const std::vector<QRgb>& pixels, const QColor& c) {
        return std::find(pixels.begin(), pixels.end(), c.rgb()) != pixels.end();
    };
    const ByteColors& c = coloring.colors();
    const QColor text = edit.plainTextEdit()->palette().color(QPalette::Text);
    const std::vector<QRgb> zero = colours(10, 2);
    EXPECT_FALSE(has(zero, text));
    const std::vector<QRgb> pair = colours(10 + 3 * 4, 5);
    EXPECT_TRUE(has(pair, c.pairBackground));
    const std::vector<QRgb> printable = colours(10 + 3 * 2, 2);
    EXPECT_FALSE(has(printable, c.pairBackground));
}

// A dark palette given to the widget after the colouring was made (a theme
// changed, a style sheet applied at the first show): the colours follow it.
TEST_F(ColoredEdit, ColoursFollowTheWidgetsPalette)
{
    const QColor lightZero = of(ByteClass::Zero);
    QPalette dark = edit.plainTextEdit()->palette();
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    edit.plainTextEdit()->setPalette(dark);
    EXPECT_EQ(coloring.colors().base, QColor(0x1E, 0x1E, 0x1E));
    EXPECT_NE(of(ByteClass::Zero), lightZero);
    EXPECT_GE(ContrastRatio(of(ByteClass::NoChar), coloring.colors().base), kMinContrast);
}

TEST(ByteColoringBinary, PeriodsByWhatTheyStandFor)
{
    QPlainTextEdit edit;
    edit.resize(600, 200);
    edit.show();
    // Two lines; the byte offset of each widget block.
    const std::string bytes = Bytes({0x00, 0x2E, 0x01, 0xFD, 0x0D, 0x0A, 0x82, 0xFD, 0x2E, 0x82, 0xA0, 0x80});
    const std::string binary = BlockToBinary(bytes);
    ASSERT_EQ(binary, Bytes({'.', '.', '.', '.', 0x0D, 0x0A, '.', '.', '.', 0x82, 0xA0, '.'}));
    ByteColoring coloring(&edit, [](int block) { return block == 0 ? 0 : 6; });
    edit.setPlainText(QString::fromUtf8(".... \n...\xE3\x81\x82.").remove(QLatin1Char(' ')));
    coloring.setMode(ByteColoring::Mode::Binary);
    coloring.setBytes(bytes, 0);
    QApplication::processEvents();
    coloring.restyleVisible();
    const ByteColors& c = coloring.colors();
    auto fg = [&](int line, int pos) {
        const QTextCharFormat f = coloring.formatAt(edit.document()->findBlockByNumber(line), pos);
        return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
    };
    EXPECT_EQ(fg(0, 0), c.of(ByteClass::Zero));
    EXPECT_FALSE(fg(0, 1).isValid()); // a period of its own
    EXPECT_EQ(fg(0, 2), c.of(ByteClass::Control));
    EXPECT_EQ(fg(0, 3), c.of(ByteClass::NoChar));
    EXPECT_EQ(fg(1, 0), c.of(ByteClass::NoChar)); // the lone lead 82
    EXPECT_EQ(fg(1, 1), c.of(ByteClass::NoChar));
    EXPECT_FALSE(fg(1, 2).isValid());
    EXPECT_EQ(fg(1, 4), c.of(ByteClass::NoChar)); // 80, after the character of 82 A0
}

} // namespace
} // namespace peruka::platform
