// SPDX-License-Identifier: GPL-3.0-or-later
// The window's text rules that need no editor: tab conversions, tab widths
// by file name, the status bar's character and size panels.
#include "editor/Frame.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace peruka {
namespace {

// Both conversion suites share this case type: `text` goes in at `width`, and `expanded` is what
// must come out.
struct TabCase {
    const char* name;
    std::string text;
    int width;
    std::string expanded;

    // GoogleTest finds this through argument-dependent lookup and uses it to print the parameter
    // when a case fails.
    friend void PrintTo(const TabCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("text", c.text)("width", c.width)("expanded", c.expanded);
    }
};

class ExpandTabsTest : public ::testing::TestWithParam<TabCase> {};

// The width is a grid of columns, not a count of spaces per tab: in "ab\tc" at width 4 the tab
// starts at column 2 and gives two spaces, and the column restarts at 0 after a line break.
TEST_P(ExpandTabsTest, AdvancesToTheNextMultipleOfTheWidth)
{
    const TabCase& c = GetParam();
    EXPECT_EQ(TFrameForm::ExpandTabs(c.text, c.width), c.expanded);
}

// A tab that starts on a cell boundary still advances a whole cell, so "abcd\t\tx" goes from
// column 4 to 8 to 12 and gets eight spaces. The widths 0 and 33 yield an empty string, not the
// unchanged text, so a caller has to tell that from a real result.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandTabsTest,
    ::testing::Values(
        TabCase{"LetterTab", "a\tb", 4, "a   b"},
        TabCase{"LeadingTab", "\tx", 4, "    x"},
        TabCase{"TwoTabsAfterFullCell", "abcd\t\tx", 4, "abcd        x"},
        TabCase{"EachLineCountsFromItsStart", "ab\tc\r\nx\ty\n\r\n\tz", 4, "ab  c\r\nx   y\n\r\n    z"},
        // 0x82 0xA0 is one double-byte character: two columns.
        TabCase{"DoubleByteIsTwoColumns", "\x82\xA0\tb", 4, "\x82\xA0  b"},
        TabCase{"WidthOne", "a\tb", 1, "a b"},
        TabCase{"NoTabsUnchanged", "plain\rtext", 8, "plain\rtext"},
        TabCase{"WidthZeroGivesEmpty", "a\tb", 0, ""},
        TabCase{"WidthAbove32GivesEmpty", "a\tb", 33, ""},
        TabCase{"EmptyText", "", 4, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class CompressSpacesTest : public ::testing::TestWithParam<TabCase> {};

// Only a cell filled to the width is rewritten: in "ab  cd " the cell "ab  " becomes "ab" and a
// tab, while "cd " reaches just three of four columns and keeps its space.
TEST_P(CompressSpacesTest, ReplacesTrailingSpacesOfEveryFullCell)
{
    const TabCase& c = GetParam();
    // `expanded` holds the compressed form here.
    EXPECT_EQ(TFrameForm::CompressSpaces(c.text, c.width), c.expanded);
}

// In TrailByteSpaceStays the letters a and b and the pair 0x81 0x20 fill the first four columns.
// Taking that 0x20 for a space would put a tab in its place and split the character.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompressSpacesTest,
    ::testing::Values(
        TabCase{"EightSpaces", "        x", 4, "\t\tx"},
        TabCase{"SpacesInsideCell", "ab  cd", 4, "ab\tcd"},
        TabCase{"IncompleteCellKept", "ab  cd ", 4, "ab\tcd "},
        TabCase{"CellWithoutSpacesKept", "abcdefgh", 4, "abcdefgh"},
        TabCase{"LinesOnTheirOwn", "a   b\r\n    c", 4, "a\tb\r\n\tc"},
        TabCase{"DoubleByteIsTwoColumns", "\x82\xA0  x", 4, "\x82\xA0\tx"},
        // 0x81 0x20 classifies as a double-byte pair; its 0x20 is no space.
        TabCase{"TrailByteSpaceStays", "ab\x81 cdef", 4, "ab\x81 cdef"},
        TabCase{"WidthOutOfRange", "    x", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The round trip holds because the text has no tabs of its own and both calls use width 4; a tab
// already there would come back as spaces.
TEST(TabConversion, CompressThenExpandGivesTheSpacesBack)
{
    const std::string text = "if (a)\r\n        b = 1;    // c\r\n    end\r\n";
    EXPECT_EQ(TFrameForm::ExpandTabs(TFrameForm::CompressSpaces(text, 4), 4), text);
}

// The match ignores case and takes the whole extension: "a.html" begins like "x.h" but gets the
// default 8, as does an empty name.
TEST(TabSizeForFile, FollowsTheExtension)
{
    EXPECT_EQ(TFrameForm::TabSizeForFile(QStringLiteral("UNIT1.PAS")), 2);
    EXPECT_EQ(TFrameForm::TabSizeForFile(QStringLiteral("/src/a.hpp")), 4);
    EXPECT_EQ(TFrameForm::TabSizeForFile(QStringLiteral("x.C")), 4);
    EXPECT_EQ(TFrameForm::TabSizeForFile(QStringLiteral("x.h")), 4);
    EXPECT_EQ(TFrameForm::TabSizeForFile(QStringLiteral("x.cpp")), 4);
    EXPECT_EQ(TFrameForm::TabSizeForFile(QStringLiteral("readme")), 8);
    EXPECT_EQ(TFrameForm::TabSizeForFile(QStringLiteral("a.html")), 8);
    EXPECT_EQ(TFrameForm::TabSizeForFile(QString()), 8);
    // A dot in a folder name is no extension.
    EXPECT_EQ(TFrameForm::TabSizeForFile(QStringLiteral("/home/u/proj.pas/readme")), 8);
}

// `pair` is the raw bytes at the caret, at most two here, and `text` is compared as bytes, not as
// a QString.
struct PanelCase {
    const char* name;
    std::string pair;
    std::string text;

    friend void PrintTo(const PanelCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("pair", c.pair)("text", c.text);
    }
};

class CharacterPanelTest : public ::testing::TestWithParam<PanelCase> {};

TEST_P(CharacterPanelTest, ShowsTheCharacterAndItsCode)
{
    EXPECT_EQ(TFrameForm::CharacterPanelText(GetParam().pair), GetParam().text);
}

// The second byte counts only when it completes a double-byte character: "\r\n" shows 0D alone,
// and 0x82 before 0x0A shows 82. A single byte is padded to two columns so the colon stays in
// place, and control bytes show as a blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterPanelTest,
    ::testing::Values(PanelCase{"Empty", "", "  : "},
                      PanelCase{"Letter", "A", " A: 41"},
                      PanelCase{"LetterBeforeLetter", "AB", " A: 41"},
                      PanelCase{"CarriageReturn", "\r\n", "  : 0D"},
                      PanelCase{"Space", " x", "  : 20"},
                      // 漢 is 0x8A 0xBF in Shift-JIS.
                      PanelCase{"Kanji", "\x8A\xBF", "\x8A\xBF: 8ABF"},
                      PanelCase{"HalfWidthKatakana", "\xB1", " \xB1: B1"},
                      PanelCase{"LoneLeadByte", "\x82\x0A", " \x82: 82"},
                      PanelCase{"ControlByte", std::string("\x01", 1), "  : 01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SizePanel, KilobytesTruncatedButNeverZeroForData)
{
    EXPECT_EQ(TFrameForm::SizePanelText(0), QStringLiteral("0 KB"));
    // 500 / 1024 truncates to 0, which is raised to 1 so that a file with data differs from an
    // empty one.
    EXPECT_EQ(TFrameForm::SizePanelText(500), QStringLiteral("1 KB"));
    EXPECT_EQ(TFrameForm::SizePanelText(1023), QStringLiteral("1 KB"));
    // Truncated, not rounded: 2047 is one byte short of 2 KB.
    EXPECT_EQ(TFrameForm::SizePanelText(2047), QStringLiteral("1 KB"));
    EXPECT_EQ(TFrameForm::SizePanelText(2048), QStringLiteral("2 KB"));
    EXPECT_EQ(TFrameForm::SizePanelText(1048577), QStringLiteral("1024 KB"));
}

} // namespace
} // namespace peruka
