// SPDX-License-Identifier: GPL-3.0-or-later
// The page layout on a canvas with known metrics (single byte 10 px, double
// byte 20 px, rows 30 px): row numbers, tabs, cuts, pagination and the
// positions of the header and footer items.
#include "print/PrintLayout.h"

#include "FakeCanvas.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <string>

namespace peruka::print {
namespace {

using testing::TDrawn;
using testing::TFakeCanvas;

const std::string Kan = "\x8a\xbf";  // 漢

struct LineNumberCase {
    const char* name;
    int number;
    int lineNumber;
    const char* expected;
    friend void PrintTo(const LineNumberCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("number", c.number)
            ("lineNumber", c.lineNumber)
            ("expected", c.expected);
    }
};

class LineNumberTextTest : public ::testing::TestWithParam<LineNumberCase> {};

TEST_P(LineNumberTextTest, FormatsPrefix)
{
    const LineNumberCase& c = GetParam();
    EXPECT_EQ(LineNumberText(c.number, c.lineNumber), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineNumberTextTest,
    ::testing::Values(LineNumberCase{"Off", 12, 0, ""}, LineNumberCase{"Blanks", 12, 4, "  12: "},
                      LineNumberCase{"Zeros", 12, -4, "0012: "},
                      LineNumberCase{"LeadingDigitsDropped", 123, 2, "23: "},
                      LineNumberCase{"WidthThree", 1, 3, "  1: "},
                      LineNumberCase{"WidthThreeZeros", 1, -3, "001: "},
                      LineNumberCase{"ThousandInThreeZeros", 1000, -3, "000: "},
                      LineNumberCase{"ExactWidth", 99999999, 8, "99999999: "},
                      LineNumberCase{"WidthOne", 7, -1, "7: "}),
    [](const auto& info) { return std::string(info.param.name); });

struct TabCase {
    const char* name;
    std::string text;
    int tabSize;
    std::string expected;
    friend void PrintTo(const TabCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("text", c.text)("tabSize", c.tabSize)("expected", c.expected);
    }
};

class ExpandRowTabsTest : public ::testing::TestWithParam<TabCase> {};

TEST_P(ExpandRowTabsTest, Expands)
{
    const TabCase& c = GetParam();
    EXPECT_EQ(ExpandRowTabs(c.text, c.tabSize), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandRowTabsTest,
    ::testing::Values(TabCase{"ToNextStop", "a\tb", 4, "a   b"},
                      TabCase{"AtStopTakesFullWidth", "abcd\tx", 4, "abcd    x"},
                      TabCase{"LastByteIsOneBlank", "ab\t", 4, "ab "},
                      TabCase{"LoneTabIsOneBlank", "\t", 8, " "},
                      TabCase{"TwoTabs", "\t\tx", 4, "        x"},
                      TabCase{"ZeroRemovesTabs", "a\tb\t", 0, "ab"},
                      TabCase{"DoubleByteCountsTwo", Kan + "\tx", 4, Kan + "  x"},
                      TabCase{"NoTabs", "plain", 8, "plain"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineLengthTest, StopsAtBreaksAndZero)
{
    EXPECT_EQ(LineLength("abc\r\ndef"), 3);
    EXPECT_EQ(LineLength("abc\ndef"), 3);
    EXPECT_EQ(LineLength("abc\rdef"), 3);
    EXPECT_EQ(LineLength(std::string_view("ab\0cd", 5)), 2);
    EXPECT_EQ(LineLength(""), 0);
    EXPECT_EQ(LineLength("\r\n"), 0);
}

// A page 100 pixels wide (Right - Left + 1) and three rows high.
constexpr TRect Page{0, 0, 99, 89};

struct RowCase {
    const char* name;
    std::string text;
    int lineNumber;
    int tabSize;
    int consumed;
    std::string drawn;
    friend void PrintTo(const RowCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("text", c.text)
            ("lineNumber", c.lineNumber)
            ("tabSize", c.tabSize)
            ("consumed", c.consumed)
            ("drawn", c.drawn);
    }
};

class LayoutRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(LayoutRowTest, ConsumesAndDraws)
{
    const RowCase& c = GetParam();
    TFakeCanvas canvas;
    EXPECT_EQ(LayoutRow(canvas, c.text, Page, false, 1, c.lineNumber, c.tabSize, 1), c.consumed);
    if (c.consumed == 0) {
        EXPECT_TRUE(canvas.drawn.empty());
    } else {
        ASSERT_EQ(canvas.drawn.size(), 1u);
        EXPECT_EQ(canvas.drawn[0], (TDrawn{0, 0, c.drawn}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutRowTest,
    ::testing::Values(
        RowCase{"WholeLineWithCrLf", "abc\r\ndef", 0, 8, 5, "abc"},
        RowCase{"LoneCr", "abc\rdef", 0, 8, 4, "abc"},
        RowCase{"LoneLf", "abc\ndef", 0, 8, 4, "abc"},
        RowCase{"EmptyLineTakesItsBreak", "\r\nabc", 0, 8, 2, ""},
        RowCase{"ExactFitTakesBreak", std::string(10, 'a') + "\r\nb", 0, 8, 12,
                std::string(10, 'a')},
        RowCase{"LongLineIsCut", std::string(15, 'a'), 0, 8, 10, std::string(10, 'a')},
        RowCase{"DoubleByteAtEdgeMovesWhole", std::string(9, 'a') + Kan + "b", 0, 8, 9,
                std::string(9, 'a')},
        RowCase{"DoubleByteEndingAtEdgeStays", std::string(8, 'a') + Kan + "b", 0, 8, 10,
                std::string(8, 'a') + Kan},
        RowCase{"LoneLeadByteEndingLineStays", "abc\x81\r\ndef", 0, 8, 6, "abc\x81"},
        RowCase{"PrefixNarrowsRow", std::string(12, 'a'), 3, 8, 5, "  1: aaaaa"},
        RowCase{"TabLastInRowIsOneBlank", std::string(9, 'a') + "\tbbb", 0, 8, 10,
                std::string(9, 'a') + " "},
        RowCase{"TabSizeTooLarge", "abc", 0, 33, 0, ""},
        RowCase{"LineNumberTooWide", "abc", 9, 8, 0, ""},
        RowCase{"EmptyText", "", 0, 8, 0, ""},
        RowCase{"ZeroByteEndsText", std::string("\0abc", 4), 0, 8, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutRowTest, RefusesPageWithoutRoomForOneDoubleByteCharacter)
{
    TFakeCanvas canvas;
    // 19 pixels wide: the prefix-less row cannot hold 20.
    EXPECT_EQ(LayoutRow(canvas, "abc", TRect{0, 0, 18, 89}, true, 1, 0, 8, 1), 0);
    EXPECT_EQ(LayoutRow(canvas, "abc", TRect{0, 0, 19, 89}, true, 1, 0, 8, 1), 2);
    // With a row number the prefix takes its share: 60 + 20 > 79 + 1.
    EXPECT_EQ(LayoutRow(canvas, "abc", TRect{0, 0, 78, 89}, true, 1, 4, 8, 1), 0);
}

TEST(LayoutRowTest, RowBelowThePageTakesNothing)
{
    TFakeCanvas canvas;
    EXPECT_EQ(LayoutRow(canvas, "abc", Page, false, 3, 0, 8, 3), 3);
    EXPECT_EQ(canvas.drawn.back(), (TDrawn{0, 60, "abc"}));
    EXPECT_EQ(LayoutRow(canvas, "abc", Page, false, 4, 0, 8, 4), 0);
}

TEST(LayoutRowTest, MeasureOnlyDrawsNothing)
{
    TFakeCanvas canvas;
    EXPECT_EQ(LayoutRow(canvas, "abc\r\n", Page, true, 1, 2, 8, 1), 5);
    EXPECT_TRUE(canvas.drawn.empty());
}

TEST(LayoutRowTest, LeadByteRuleCountsTheRunBeforeTheCut)
{
    // Rows of 10 single-byte cells. 0x81 0x81 is one character (trail bytes
    // may be lead-set bytes): the run before the cut decides.
    TFakeCanvas canvas;
    const std::string even = std::string(8, 'a') + "\x81\x81" + "\x81\x40" + "z";
    EXPECT_EQ(LayoutRow(canvas, even, Page, true, 1, 0, 8, 1), 10);
    const std::string odd = std::string(7, 'a') + "\x81\x81" + "\x81\x40" + "z";
    // 7 + 2 + 1 cells fit (100 px), byte 9 is a lead byte after a run of two: step back.
    EXPECT_EQ(LayoutRow(canvas, odd, Page, true, 1, 0, 8, 1), 9);
}

TEST(LayoutColumnTest, FirstCharacterWiderThanTheRowDoesNotEndTheLayout)
{
    // The row holds the sample (20) but not this character (30): it is taken
    // whole, and the text after it is still laid out.
    TFakeCanvas canvas;
    canvas.wideCode = 0x8140;
    canvas.wideWidth = 30;
    const TColumnResult r =
        LayoutColumn(canvas, "\x81\x40" "abc", TRect{0, 0, 24, 89}, false, 1, 0, 8);
    EXPECT_EQ(r.Bytes, 5);
    ASSERT_EQ(canvas.drawn.size(), 3u);
    EXPECT_EQ(canvas.drawn[0].Text, "\x81\x40");
    EXPECT_EQ(canvas.drawn[1].Text, "ab");
    EXPECT_EQ(canvas.drawn[2].Text, "c");
}

TEST(LayoutColumnTest, NumbersEveryPrintedRow)
{
    TFakeCanvas canvas;
    // 100 px less the 40 px prefix: six cells a row; three rows.
    const std::string text = std::string(8, 'a') + "\r\n\r\nb\r\nc";
    const TColumnResult r = LayoutColumn(canvas, text, Page, false, 7, 2, 8);
    EXPECT_EQ(r.Rows, 3);
    EXPECT_EQ(r.Bytes, 6 + 4 + 2);
    const std::vector<TDrawn> expected{{0, 0, " 7: aaaaaa"}, {0, 30, " 8: aa"}, {0, 60, " 9: "}};
    EXPECT_EQ(canvas.drawn, expected);
}

TEST(LayoutColumnTest, ContinuationRowStartsItsOwnTabGrid)
{
    TFakeCanvas canvas;
    // Seven cells a row. Row two starts at "aaa\tb": its tab stop is at 4 from
    // the row's start, not 12 from the line's.
    const std::string text = std::string(10, 'a') + "\tb";
    const TColumnResult r = LayoutColumn(canvas, text, TRect{0, 0, 69, 89}, false, 1, 0, 4);
    EXPECT_EQ(r.Rows, 2);
    ASSERT_EQ(canvas.drawn.size(), 2u);
    EXPECT_EQ(canvas.drawn[1].Text, "aaa b");
}

TEST(LayoutColumnTest, StopsAtZeroByte)
{
    TFakeCanvas canvas;
    const std::string text("ab\r\n\0cd", 7);
    const TColumnResult r = LayoutColumn(canvas, text, Page, true, 1, 0, 8);
    EXPECT_EQ(r.Bytes, 4);
    EXPECT_EQ(r.Rows, 1);
}

// Left, top, right, bottom.
std::string RectText(const TRect& r)
{
    return "{" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) + ", "
        + std::to_string(r.Bottom) + "}";
}

struct PageCase {
    const char* name;
    std::string text;
    TRect rect;
    std::vector<std::int32_t> starts;
    std::vector<std::int32_t> lines;
    friend void PrintTo(const PageCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("text", c.text)
            .Shown("rect", RectText(c.rect))
            ("starts", c.starts)
            ("lines", c.lines);
    }
};

class PaginationTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(PaginationTest, BuildsPageTable)
{
    const PageCase& c = GetParam();
    TFakeCanvas canvas;
    TPaginator paginator(canvas, c.text, c.rect, 0, 8);
    const TPageTable t = paginator.Run();
    EXPECT_EQ(t.PageStart, c.starts);
    EXPECT_EQ(t.PageLine, c.lines);
    EXPECT_EQ(t.Count(), int(c.starts.size()) - 1);
}

// Two rows a page.
constexpr TRect TwoRows{0, 0, 99, 59};

INSTANTIATE_TEST_SUITE_P(
    Cases, PaginationTest,
    ::testing::Values(
        PageCase{"FiveLines", "a\r\nb\r\nc\r\nd\r\ne", TwoRows, {0, 6, 12, 13}, {1, 3, 5, 6}},
        PageCase{"WrappedLineSpansPages", std::string(25, 'x') + "\r\ny", TwoRows, {0, 20, 28},
                 {1, 3, 5}},
        PageCase{"EmptyTextHasNoPage", "", TwoRows, {0}, {1}},
        PageCase{"ZeroByteEndsLayoutWithoutEmptyPage", std::string("ab\0cd", 5), TwoRows, {0, 2},
                 {1, 2}},
        PageCase{"TooNarrowGivesOneEmptyPage", "abc\r\ndef", TRect{0, 0, 10, 59}, {0, 0}, {1, 1}},
        PageCase{"TooShortGivesOneEmptyPage", "abc", TRect{0, 0, 99, 28}, {0, 0}, {1, 1}},
        PageCase{"TrailingBreakEndsWithLastPage", "a\r\nb\r\n", TwoRows, {0, 6}, {1, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PaginationTest, StopsAfterMaxPages)
{
    TFakeCanvas canvas;
    TPaginator paginator(canvas, "a\r\nb\r\nc\r\nd\r\ne", TwoRows, 0, 8);
    const TPageTable t = paginator.Run(2);
    EXPECT_EQ(t.PageStart, (std::vector<std::int32_t>{0, 6, 12}));
    EXPECT_EQ(t.PageLine, (std::vector<std::int32_t>{1, 3, 5}));
}

TEST(PaginationTest, LongLineCostsAboutOneRowPerRow)
{
    // 200,000 bytes without a break: every probe of the cut stops once it
    // passes the row, so the work grows with the text, not with its square.
    TFakeCanvas canvas;
    const std::string text(200000, 'x');
    TPaginator paginator(canvas, text, TwoRows, 0, 8);
    const TPageTable t = paginator.Run();
    EXPECT_EQ(t.Count(), 10000);
    EXPECT_EQ(t.PageStart.back(), 200000);
    EXPECT_LT(canvas.advanceCalls, 200000LL * 40);
}

// Lines of every kind a row meets: letters, double-byte characters, tabs,
// half-width katakana, lone lead bytes before a blank or a break, long lines
// that wrap over several rows, empty lines, and all four line breaks.
std::string MixedLines(std::size_t bytes, unsigned seed, bool endWithBreak)
{
    static const char* const breaks[] = {"\r\n", "\r", "\n", "\n\r"};
    static const char* const pieces[] = {"a", "Wi", "\t", "\xb1", "\x81 ", "\x8a\xbf", "\x93\xfa", "\x96\x7b", "  "};
    unsigned state = seed;
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    std::string text;
    while (text.size() < bytes) {
        const unsigned length = next(8) == 0 ? 40 + next(200) : next(30);
        for (unsigned i = 0; i < length; ++i)
            text += pieces[next(std::size(pieces))];
        if (next(9) == 0)
            text += "\x81";  // a lead byte that ends its line
        text += breaks[next(4)];
    }
    if (!endWithBreak)
        text += "last";
    return text;
}

struct SharedCase {
    const char* name;
    std::string text;
    TRect rect;
    int lineNumber;
    int tabSize;
    int pagesBefore;  // pages laid out one by one before the rest is shared
    bool unequalDigits;  // a '7' wider than the other digits
    // Whether the rows are found from advances measured once, or the layout
    // goes one page after the other (either, where the shared rows fail).
    enum class TWay { Shared, OneByOne, Either } way;
    friend void PrintTo(const SharedCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("bytes", c.text.size())
            .Shown("rect", RectText(c.rect))
            ("lineNumber", c.lineNumber)
            ("tabSize", c.tabSize)
            ("pagesBefore", c.pagesBefore)
            ("unequalDigits", c.unequalDigits);
    }
};

class SharedPaginationTest : public ::testing::TestWithParam<SharedCase> {};

// The rows found by several threads, piece by piece, make the table one
// page after the other makes, whatever the text and the settings; where a
// row could depend on the rows before it, the layout is not shared.
TEST_P(SharedPaginationTest, GivesTheTableOfOnePageAfterTheOther)
{
    const SharedCase& c = GetParam();
    TFakeCanvas one;
    TFakeCanvas shared;
    if (c.unequalDigits) {
        one.wideCode = shared.wideCode = '7';
        one.wideWidth = shared.wideWidth = 13;
    }
    TPaginator reference(one, c.text, c.rect, c.lineNumber, c.tabSize);
    const TPageTable expected = reference.Run();
    TPaginator paginator(shared, c.text, c.rect, c.lineNumber, c.tabSize);
    for (int p = 0; p < c.pagesBefore && paginator.HasMore(); ++p) {
        paginator.BeginPage();
        paginator.FinishPage();
    }
    const long long before = shared.advanceCalls;
    const TPageTable table = paginator.RunShared(4, 64);
    EXPECT_EQ(table.PageStart, expected.PageStart);
    EXPECT_EQ(table.PageLine, expected.PageLine);
    EXPECT_EQ(paginator.Count(), expected.Count());
    EXPECT_FALSE(paginator.HasMore());
    // Shared, the canvas measures each code once instead of in every row.
    if (c.way == SharedCase::TWay::Shared) {
        EXPECT_LT(shared.advanceCalls - before, 1000);
    }
    if (c.way == SharedCase::TWay::OneByOne) {
        EXPECT_GT(shared.advanceCalls - before, 10000);
    }
}

constexpr TRect TenRows{0, 0, 299, 299};
constexpr auto Shared = SharedCase::TWay::Shared;
constexpr auto OneByOne = SharedCase::TWay::OneByOne;
constexpr auto Either = SharedCase::TWay::Either;

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedPaginationTest,
    ::testing::Values(
        SharedCase{"MixedLines", MixedLines(30000, 1, true), TenRows, 0, 8, 0, false, Shared},
        SharedCase{"EndsWithoutBreak", MixedLines(30000, 2, false), TenRows, 0, 8, 0, false, Shared},
        SharedCase{"AfterPagesOneByOne", MixedLines(30000, 3, true), TenRows, 0, 8, 7, false, Shared},
        SharedCase{"OneRowPages", MixedLines(30000, 4, true), TRect{0, 0, 299, 29}, 0, 8, 1, false, Shared},
        SharedCase{"TabsOfThree", MixedLines(30000, 5, true), TenRows, 0, 3, 0, false, Shared},
        SharedCase{"TabsDropped", MixedLines(30000, 6, true), TenRows, 0, 0, 0, false, Shared},
        SharedCase{"RowNumbers", MixedLines(30000, 7, true), TenRows, 4, 8, 2, false, Shared},
        SharedCase{"RowNumbersPaddedWithZeros", MixedLines(30000, 8, true), TenRows, -3, 8, 0, false, Shared},
        SharedCase{"RowNumbersOfUnequalDigits", MixedLines(30000, 9, true), TenRows, 4, 8, 0, true, OneByOne},
        SharedCase{"ZeroByteEndsTheText", MixedLines(30000, 10, true) + std::string(1, '\0') + "after",
                   TenRows, 0, 8, 0, false, Shared},
        SharedCase{"TooNarrowForRowNumbers", MixedLines(30000, 11, true), TRect{0, 0, 79, 299}, 7, 8, 0,
                   false, Either}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharedPaginationTest, ShortRestOrOneLineIsLaidOutOnePageAfterTheOther)
{
    // Nothing to cut: fewer bytes than two pieces, or no line start to cut
    // at; the table is still the whole one.
    for (const std::string& text : {std::string("a\r\nb\r\nc"), std::string(20000, 'x')}) {
        TFakeCanvas one;
        TFakeCanvas shared;
        const TPageTable expected = TPaginator(one, text, TenRows, 0, 8).Run();
        TPaginator paginator(shared, text, TenRows, 0, 8);
        const TPageTable table = paginator.RunShared(4, 64);
        EXPECT_EQ(table.PageStart, expected.PageStart);
        EXPECT_EQ(table.PageLine, expected.PageLine);
    }
}

// Paper 1000 x 1500 at 100 dpi, strips 50 left and right, 100 top and bottom.
PaperInfo TestPaper()
{
    return ComputePaperInfo(100, 100, 1000, 1500, 900, 1300, 50, 100);
}

TPrintSettings TestSettings()
{
    TPrintSettings s;
    s.LeftMargin = 100;
    s.RightMargin = 100;
    s.TopMargin = 200;
    s.BottomMargin = 200;
    s.Partition = 2;
    s.PartitionGap = 20;
    s.PrintOption = 7;
    return s;
}

TEST(SheetGeometryTest, PagesSideBySide)
{
    const TSheetGeometry g = SheetGeometry(TestPaper(), TestSettings());
    EXPECT_EQ(g.W, 390);
    EXPECT_EQ(g.H, 1100);
    const TRect p0 = g.Position(0);
    const TRect p1 = g.Position(1);
    EXPECT_EQ(p0.Left, 50);
    EXPECT_EQ(p0.Top, 100);
    EXPECT_EQ(p0.Right, 440);
    EXPECT_EQ(p0.Bottom, 1200);
    EXPECT_EQ(p1.Left, 460);
}

class DrawSheetTest : public ::testing::Test {
protected:
    void Layout(const std::string& text)
    {
        text_ = text;
        const TSheetGeometry g = SheetGeometry(TestPaper(), TestSettings());
        TPaginator paginator(measure_, text_, g.LayoutRect(), 0, 8);
        pages_ = paginator.Run();
    }
    std::vector<TDrawn> Draw(int a, const TPrintSettings& settings)
    {
        TFakeCanvas text(30);
        TFakeCanvas option(20);
        const TSheetSource source{text_, &pages_, pages_.Count(), "/home/u/doc/memo.txt", "TS"};
        EXPECT_TRUE(DrawSheet(text, option, TestPaper(), settings, source, a));
        std::vector<TDrawn> all = text.drawn;
        all.insert(all.end(), option.drawn.begin(), option.drawn.end());
        return all;
    }

    TFakeCanvas measure_;
    std::string text_;
    TPageTable pages_;
};

// 36 rows a page (1101 / 30): page p holds lines 36(p-1)+1 ...
std::string Lines(int n)
{
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += "L" + std::to_string(i) + "\r\n";
    return s;
}

TEST_F(DrawSheetTest, HeaderAndFooterPositions)
{
    Layout(Lines(5 * 36));
    ASSERT_EQ(pages_.Count(), 5);
    const std::vector<TDrawn> drawn = Draw(1, TestSettings());
    ASSERT_EQ(drawn.size(), 2u * 36 + 4);
    EXPECT_EQ(drawn[0], (TDrawn{50, 100, "L1"}));
    EXPECT_EQ(drawn[35], (TDrawn{50, 100 + 35 * 30, "L36"}));
    EXPECT_EQ(drawn[36], (TDrawn{460, 100, "L37"}));
    // Header: centred in the printable part of the top margin, (200 - 100 - 20) / 2.
    EXPECT_EQ(drawn[72], (TDrawn{50, 40, "memo.txt"}));
    EXPECT_EQ(drawn[73], (TDrawn{1000 - 50 - 100 - 20, 40, "TS"}));
    // Footer: 1500 - 100 - 200 + 40, centred under each page.
    EXPECT_EQ(drawn[74], (TDrawn{50 + (390 - 30) / 2, 1240, "-1-"}));
    EXPECT_EQ(drawn[75], (TDrawn{460 + 180, 1240, "-2-"}));
}

TEST_F(DrawSheetTest, LastSheetHasOnlyItsPages)
{
    Layout(Lines(5 * 36));
    TPrintSettings s = TestSettings();
    s.PrintOption = 4;
    const std::vector<TDrawn> drawn = Draw(5, s);
    ASSERT_EQ(drawn.size(), 36u + 1);
    EXPECT_EQ(drawn[0], (TDrawn{50, 100, "L145"}));
    EXPECT_EQ(drawn.back(), (TDrawn{230, 1240, "-5-"}));
}

TEST_F(DrawSheetTest, SheetStartingMidwayLeavesEarlierPositionsBlank)
{
    Layout(Lines(5 * 36));
    TPrintSettings s = TestSettings();
    s.PrintOption = 4;
    const std::vector<TDrawn> drawn = Draw(4, s);
    ASSERT_EQ(drawn.size(), 36u + 1);
    EXPECT_EQ(drawn[0], (TDrawn{460, 100, "L109"}));
    EXPECT_EQ(drawn.back(), (TDrawn{640, 1240, "-4-"}));
}

TEST_F(DrawSheetTest, ItemsLeftOutWhenMarginTooSmall)
{
    Layout(Lines(3));
    TPrintSettings s = TestSettings();
    // 118 - 100 = 18 pixels of printable top margin, the option font needs 20;
    // the bottom keeps room for the page number.
    s.TopMargin = 118;
    s.PrintOption = 7;
    const std::vector<TDrawn> drawn = Draw(1, s);
    ASSERT_EQ(drawn.size(), 3u + 1);
    EXPECT_EQ(drawn.back().Text, "-1-");
}

TEST_F(DrawSheetTest, NoPictureOutsideThePages)
{
    Layout(Lines(3));
    TFakeCanvas text;
    TFakeCanvas option;
    const TSheetSource source{text_, &pages_, pages_.Count(), "", ""};
    EXPECT_FALSE(DrawSheet(text, option, TestPaper(), TestSettings(), source, 0));
    EXPECT_FALSE(DrawSheet(text, option, TestPaper(), TestSettings(), source, 2));
}

TEST(PaperInfoTest, DerivedFields)
{
    // 1200 dpi, strips of 100 / 150 / 37 / 0 pixels.
    const PaperInfo p = ComputePaperInfo(1200, 600, 9917, 7016, 9917 - 100 - 37, 7016 - 150, 100, 150, 50);
    EXPECT_EQ(p.OffsetRight, 37);
    EXPECT_EQ(p.OffsetBottom, 0);
    EXPECT_EQ(p.MinLeftMargin, 9);    // 8.33 rounded up
    EXPECT_EQ(p.MinTopMargin, 25);    // exactly 25
    EXPECT_EQ(p.MinRightMargin, 4);   // 3.08 rounded up
    EXPECT_EQ(p.MinBottomMargin, 0);
    EXPECT_NEAR(p.PaperWidthMM, 209.91, 0.01);
    EXPECT_NEAR(p.ScaledPaperWidthMM, 104.95, 0.01);
    EXPECT_NEAR(p.OffsetTopMM, 6.35, 1e-9);
    EXPECT_NEAR(p.ScaledOffsetTopMM, 3.175, 1e-9);
}

TEST(PaperInfoTest, PrintMarginClamp)
{
    EXPECT_EQ(ClampPrintMargin(0, 1200, 100), 9);   // raised to the strip, rounded up
    EXPECT_EQ(ClampPrintMargin(8, 1200, 100), 9);   // 96 px still inside the strip
    EXPECT_EQ(ClampPrintMargin(9, 1200, 100), 9);
    EXPECT_EQ(ClampPrintMargin(76, 1200, 0), 76);
    EXPECT_EQ(ClampPrintMargin(301, 1200, 0), 300);
    EXPECT_EQ(ClampPrintMargin(-5, 1200, 0), 0);
    EXPECT_EQ(ClampPreviewMargin(3, 9), 9);
    EXPECT_EQ(ClampPreviewMargin(500, 9), 300);
}

TEST(SheetCountTest, FirstPageAndSheets)
{
    EXPECT_EQ(FirstPageOfSheet(5, 3), 4);
    EXPECT_EQ(FirstPageOfSheet(4, 3), 4);
    EXPECT_EQ(FirstPageOfSheet(7, 1), 7);
    EXPECT_EQ(SheetsFor(5, 2), 3);
    EXPECT_EQ(SheetsFor(6, 2), 3);
    EXPECT_EQ(SheetsFor(0, 2), 0);
}

} // namespace
} // namespace peruka::print
