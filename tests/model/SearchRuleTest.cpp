// SPDX-License-Identifier: GPL-3.0-or-later
// The text-mode match rule: how a find text is read, worked examples as
// literals, and the streaming matcher against the rule transcribed over
// the classification of each block, on random documents cut into random
// blocks and fed in random pieces.
#include "model/SearchRule.h"

#include "model/MbcsRules.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace peruka {
namespace {

std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

struct ReadCase {
    const char* name;
    std::string text;
    std::string bytes;
    std::string escaped; // '1' where a unit is escaped
    friend void PrintTo(const ReadCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("text", c.text)("bytes", c.bytes)("escaped", c.escaped);
    }
};

class ReadFindTextTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadFindTextTest, ReadsUnits)
{
    const ReadCase& c = GetParam();
    const TFindUnits units = ReadFindText(c.text);
    std::string escaped;
    for (const char e : units.Escaped)
        escaped.push_back(e != '\0' ? '1' : '0');
    EXPECT_EQ(units.Bytes, c.bytes);
    EXPECT_EQ(escaped, c.escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, ReadFindTextTest,
    testing::Values(ReadCase{"Plain", "a0", "a0", "00"},
                    ReadCase{"OneEscape", "~00~", B({0}), "1"},
                    ReadCase{"RunOfEscapes", "A~000102~B", B({'A', 0, 1, 2, 'B'}), "01110"},
                    ReadCase{"LowerCaseDigits", "~ff~", B({0xFF}), "1"},
                    ReadCase{"DoubledTilde", "~~", "~", "0"},
                    ReadCase{"TildeThenEscape", "~~~00~", B({'~', 0}), "01"},
                    ReadCase{"EscapeThenTilde", "~00~~~", B({0, '~'}), "10"},
                    ReadCase{"UnfinishedDigit", "~0", "~0", "00"},
                    ReadCase{"NotHexadecimal", "~zz~", "~zz~", "0000"},
                    ReadCase{"OddDigits", "~123~", "~123~", "00000"},
                    ReadCase{"OddThenEscape", "~0~41~", B({'~', '0', 0x41}), "001"},
                    ReadCase{"LoneTilde", "x~", "x~", "00"},
                    ReadCase{"EmptyEscapeIsTwoTildes", "~~~", "~~", "00"},
                    // 81 7E is one character: its tilde begins no escape.
                    ReadCase{"TildeAsSecondByte", "\x81~00~", B({0x81, '~', '0', '0', '~'}), "00000"},
                    ReadCase{"Empty", "", "", ""}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A document: its blocks in order.
using Blocks = std::vector<std::string>;

std::vector<TTextMatch> Matches(const Blocks& blocks, const std::string& find, bool matchCase,
                                TMatchOverlap overlap = TMatchOverlap::Each, std::size_t piece = 0)
{
    TTextMatcher matcher(find, matchCase, overlap);
    std::vector<TTextMatch> found;
    const auto take = [&](const std::vector<TTextMatch>& matches) { found.insert(found.end(), matches.begin(), matches.end()); };
    for (const std::string& block : blocks) {
        const std::size_t step = piece == 0 ? std::max<std::size_t>(block.size(), 1) : piece;
        for (std::size_t at = 0; at < block.size(); at += step)
            take(matcher.Feed(std::string_view(block).substr(at, step), at == 0));
    }
    take(matcher.Finish());
    return found;
}

std::vector<std::int64_t> Offsets(const std::vector<TTextMatch>& matches)
{
    std::vector<std::int64_t> out;
    for (const TTextMatch& m : matches)
        out.push_back(m.Offset);
    return out;
}

struct MatchCase {
    const char* name;
    Blocks blocks;
    std::string find;
    bool matchCase;
    std::vector<std::int64_t> each;
    friend void PrintTo(const MatchCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("blocks", c.blocks)("find", c.find)("matchCase", c.matchCase)("each", c.each);
    }
};

class TextMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(TextMatchTest, FindsWhatTheNotationShows)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(Offsets(Matches(c.blocks, c.find, c.matchCase)), c.each);
    // Fed a byte at a time, the same.
    EXPECT_EQ(Offsets(Matches(c.blocks, c.find, c.matchCase, TMatchOverlap::Each, 1)), c.each);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, TextMatchTest,
    testing::Values(
        // 41 00 01 02 30 is shown A~000102~0.
        MatchCase{"DigitNeverInsideAnEscape", {B({'A', 0, 1, 2, '0'})}, "0", true, {4}},
        MatchCase{"EscapeFindsAZeroByte", {B({'A', 0, 'B', 0})}, "~00~", true, {1, 3}},
        MatchCase{"RunFindsItsBytes", {B({'A', 0, 1, 2, '0'})}, "~000102~", true, {1}},
        MatchCase{"EscapedPairFindsTwoZeros", {B({0, 0, 0})}, "~0000~", true, {0, 1}},
        MatchCase{"EscapeOfALetterFindsNothing", {"ABA"}, "~41~", true, {}},
        MatchCase{"TextAroundAnEscape", {B({'x', 'A', 0, 'B', 'A', 0})}, "A~00~B", true, {1}},
        // 7E 00 is shown ~~~00~: a tilde unit, single or doubled, finds it.
        MatchCase{"TildeInABlockWithEscapes", {B({0x7E, 0})}, "~", true, {0}},
        MatchCase{"DoubledTildeIsOneTilde", {B({0x7E, 0})}, "~~~00~", true, {0}},
        MatchCase{"TildeInAPlainBlock", {"a~b~"}, "~~", true, {1, 3}},
        MatchCase{"UnfinishedEscapeIsLiteral", {"x~0y"}, "~0", true, {1}},
        MatchCase{"NotHexadecimalIsLiteral", {"a~zz~"}, "~zz~", true, {1}},
        MatchCase{"LoneTildeAtTheEnd", {"ab~"}, "b~", true, {1}},
        // 95 5C is a character whose second byte is a backslash.
        MatchCase{"NeverOnASecondByte", {B({0x95, 0x5C, 0x5C})}, "\\", true, {2}},
        // 82 A0 is あ: "A" and its first byte alone would cut it; a lead byte
        // that ends a block stands alone (its block shows it so).
        MatchCase{"NeverEndsOnAFirstByte", {B({'A', 0x82, 0xA0, 'A', 0x82}), "A"}, B({'A', 0x82}), true, {3}},
        // 82 0A: no trail byte, both shown escaped (~820A~).
        MatchCase{"LineFeedAfterALoneLeadIsEscaped", {B({0x82, 0x0A, 0x0A})}, "\n", true, {2}},
        MatchCase{"EscapedLineFeedAfterALoneLead", {B({0x82, 0x0A, 0x0A})}, "~0A~", true, {1}},
        MatchCase{"LoneLeadAndLineFeed", {B({0x82, 0x0A})}, "~820A~", true, {0}},
        MatchCase{"CaseFolds", {"xAbC"}, "abc", false, {1}},
        MatchCase{"CaseMatters", {"xAbC"}, "abc", true, {}},
        // 百 95 53 is not 不 95 73, whatever the case.
        MatchCase{"SecondByteLetterExact", {B({0x95, 0x53, 0x95, 0x73})}, B({0x95, 0x73}), false, {2}},
        MatchCase{"EmptyFindsNothing", {"abc"}, "", true, {}},
        // Across blocks: each byte judged in its own block.
        MatchCase{"AcrossABoundary", {"xxab", "cyy"}, "abc", true, {2}},
        MatchCase{"AcrossSeveralTinyBlocks", {"a", "b", "c", "d"}, "abcd", true, {0}},
        // 81 41 is one character in one block; cut between two blocks each
        // byte stands alone (the second block counts its run afresh).
        MatchCase{"PairInOneBlock", {B({0x81, 'A'})}, "A", true, {}},
        MatchCase{"SameBytesInTwoBlocks", {B({0x81}), "A"}, "A", true, {1}},
        // A zero byte ends a block: the next one begins with text.
        MatchCase{"EscapeThenTextAcross", {B({'a', 0}), "b"}, "~00~b", true, {1}}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST(TextMatch, ApartGoesOnAfterEachMatch)
{
    EXPECT_EQ(Offsets(Matches({"aaaaa"}, "aa", true, TMatchOverlap::Apart)), (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(Offsets(Matches({"aaaaa"}, "aa", true, TMatchOverlap::Each)), (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(Offsets(Matches({B({0, 0, 0, 0})}, "~0000~", true, TMatchOverlap::Apart)),
              (std::vector<std::int64_t>{0, 2}));
}

TEST(TextMatch, LongFindTexts)
{
    std::string text(20000, 'x');
    const std::string find(10000, 'y');
    text.replace(5000, find.size(), find);
    const std::vector<TTextMatch> found = Matches({text.substr(0, 7000), text.substr(7000)}, find, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (TTextMatch{5000, 10000}));
    // Ten thousand tildes are five thousand tilde units; a text of tildes
    // holds them at every place.
    EXPECT_EQ(Matches({std::string(6000, '~')}, std::string(10000, '~'), true).size(), 1001u);
    // A find text longer than the document.
    EXPECT_TRUE(Matches({"abc"}, std::string(10000, 'a'), true).empty());
}

TEST(TextMatch, FindInBlockGivesTheMatchesThatStartInIt)
{
    std::vector<TTextMatch> found;
    FindInBlock("abc", true, "xabcab", 100, {"c", "abc"}, true, found);
    EXPECT_EQ(found, (std::vector<TTextMatch>{{101, 3}, {104, 3}}));
    found.clear();
    // Too few bytes after the block to decide the last place.
    FindInBlock("abc", true, "xxab", 0, {"c"}, false, found);
    EXPECT_TRUE(found.empty());
    FindInBlock("abc", true, "xxab", 0, {"c"}, true, found);
    EXPECT_EQ(found, (std::vector<TTextMatch>{{2, 3}}));
}

// The rule as written, over the classification of each block by the
// transcribed rules.
std::vector<std::int64_t> Reference(const Blocks& blocks, const TFindUnits& units, bool matchCase,
                                    TMatchOverlap overlap)
{
    std::string all;
    std::vector<int> kind;
    std::vector<bool> binary;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const std::string& s = blocks[b];
        const unsigned char following = b + 1 < blocks.size() && !blocks[b + 1].empty()
                                          ? static_cast<unsigned char>(blocks[b + 1][0])
                                          : 0;
        for (std::size_t k = 0; k < s.size(); ++k) {
            const auto len = static_cast<std::int64_t>(s.size());
            kind.push_back(rules::Kind(rules::U(s), len, static_cast<std::int64_t>(k)));
            binary.push_back(rules::IsBinary(rules::U(s), len, static_cast<std::int64_t>(k), following));
        }
        all += s;
    }
    const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    std::vector<std::int64_t> out;
    const std::size_t m = units.Size();
    std::size_t from = 0;
    for (std::size_t p = 0; m > 0 && p + m <= all.size(); ++p) {
        if (p < from || kind[p] == 2 || kind[p + m - 1] == 1)
            continue;
        bool ok = true;
        for (std::size_t k = 0; k < m && ok; ++k) {
            const auto d = static_cast<unsigned char>(all[p + k]);
            const auto u = static_cast<unsigned char>(units.Bytes[k]);
            const bool letter = (d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z');
            ok = binary[p + k] == (units.Escaped[k] != '\0')
              && (d == u || (!matchCase && kind[p + k] == 0 && letter && upper(d) == upper(u)));
        }
        if (ok) {
            out.push_back(static_cast<std::int64_t>(p));
            if (overlap == TMatchOverlap::Apart)
                from = p + m;
        }
    }
    return out;
}

TEST(TextMatch, AgreesWithTheRuleOnRandomDocuments)
{
    std::mt19937 random(2027);
    // Bytes where the rule has its cases: letters, lead bytes, trail-only
    // bytes, TAB, LF, CR, zeros, tildes, katakana, bytes that are never text.
    const std::string alphabet = B({'a', 'A', 'b', '0', '~', 0x81, 0x82, 0x95, 0xE0, 0xA0, 0x40, 0x53, 0x73, 0xB1,
                                    0x09, 0x0A, 0x0D, 0x00, 0x01, 0x7F, 0xFD});
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 3000; ++round) {
        // Now and then blocks long enough for the search's vector paths,
        // which run on some rounds and not on others.
        AllowVectorSearch(round % 2 == 0);
        const std::size_t longest = round % 10 == 0 ? 400 : 12;
        Blocks blocks(1 + pick(4));
        for (std::string& block : blocks)
            for (std::size_t n = 1 + pick(longest); n > 0; --n)
                block.push_back(alphabet[pick(alphabet.size())]);
        // The find text taken from the document's own bytes or its
        // rendering, so that matches are frequent.
        std::string all;
        for (const std::string& block : blocks)
            all += block;
        std::string find;
        if (!all.empty() && pick(2) == 0) {
            const std::size_t at = pick(all.size());
            find = all.substr(at, 1 + pick(4));
        } else if (!all.empty()) {
            const std::string text = rules::Text(all, false, 0);
            const std::size_t at = pick(text.size());
            find = text.substr(at, 1 + pick(6));
        }
        const bool matchCase = pick(2) == 0;
        const TMatchOverlap overlap = pick(2) == 0 ? TMatchOverlap::Each : TMatchOverlap::Apart;
        const std::vector<std::int64_t> expected = Reference(blocks, ReadFindText(find), matchCase, overlap);
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}})
            ASSERT_EQ(Offsets(Matches(blocks, find, matchCase, overlap, piece)), expected)
                << testing::PrintToString(blocks) << " find " << testing::PrintToString(find) << " case "
                << matchCase << " piece " << piece;
    }
    AllowVectorSearch(true);
}

} // namespace
} // namespace peruka
