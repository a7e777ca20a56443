// SPDX-License-Identifier: GPL-3.0-or-later
// peruka-conv find gives the matches that the editor's search going down
// finds one after another: SearchForward from one byte past the last match,
// skipping a match that starts on the second byte of a double-byte character.
#include "cli/ConvFind.h"
#include "model/Mbcs.h"
#include "toolbox/ToolBox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace peruka {
namespace {

std::vector<std::int64_t> EditorMatches(const std::string& text, const std::string& pattern, bool matchCase)
{
    std::vector<std::int64_t> found;
    std::ptrdiff_t b = 0; // the caret at the start, nothing selected
    for (;;) {
        const std::ptrdiff_t d = toolbox::SearchForward(pattern, text, b + 1, matchCase);
        if (d == 0)
            break;
        if (MbcsByteKindAt(text, d) != 2)
            found.push_back(d - 1);
        // Either way the next search starts one byte after this match.
        b = d;
    }
    return found;
}

std::vector<std::int64_t> ToolMatches(const std::string& text, const std::string& pattern, bool matchCase,
                                      std::size_t piece = std::string::npos)
{
    std::vector<std::int64_t> found;
    FindAll(text, pattern, matchCase, [&](std::int64_t at) { found.push_back(at); }, piece);
    return found;
}

// The rule written plainly: every place that starts a character (not a
// byte after an odd run of lead bytes that can be a second byte) where the
// pattern stands, a single-byte letter of the text matching either case
// when the case does not matter. A letter that is a second byte is part of
// its character and matches only itself.
std::vector<std::int64_t> ReferenceMatches(const std::string& text, const std::string& pattern, bool matchCase)
{
    const auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : int{c}; };
    std::vector<bool> second(text.size() + 1, false); // byte k is after an odd lead run
    bool odd = false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        second[k] = odd;
        odd = IsLeadByte(static_cast<unsigned char>(text[k])) && !odd;
    }
    std::vector<std::int64_t> found;
    if (pattern.empty())
        return found;
    for (std::size_t p = 0; p + pattern.size() <= text.size(); ++p) {
        if (second[p] && IsTrailByte(static_cast<unsigned char>(text[p])))
            continue;
        bool match = true;
        for (std::size_t j = 0; match && j < pattern.size(); ++j) {
            const auto t = static_cast<unsigned char>(text[p + j]);
            const auto q = static_cast<unsigned char>(pattern[j]);
            match = t == q || (!matchCase && !second[p + j] && fold(t) == fold(q));
        }
        if (match)
            found.push_back(static_cast<std::int64_t>(p));
    }
    return found;
}

// Runs a test's body with the search's vector paths and again with the plain
// code alone, so that every path is held to the same matches.
class ConvFindPaths : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { AllowVectorSearch(GetParam()); }
    void TearDown() override { AllowVectorSearch(true); }
};

// The search of a file: pieces searched apart, each settled by the one before.
std::vector<std::int64_t> PieceMatches(const std::string& text, const std::string& pattern, bool matchCase,
                                       std::size_t piece)
{
    std::vector<std::int64_t> found;
    FindAllInPieces(text, pattern, matchCase, [&](std::int64_t at) { found.push_back(at); }, piece);
    return found;
}

TEST(ConvFind, SameMatchesAsTheEditorsSearch)
{
    std::mt19937 rng(23);
    // Bytes that make pairs, second bytes that are letters or backslashes,
    // and runs of lead bytes.
    const int alphabet[] = {0x81, 0x82, 0x95, 0x5C, 0x61, 0x41, 0x7A, 0x5A, 0xE0, 0x40, 0x20, 0x0A};
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        const std::size_t len = rng() % 200;
        for (std::size_t i = 0; i < len; ++i)
            text.push_back(static_cast<char>(alphabet[rng() % std::size(alphabet)]));
        if (text.empty())
            continue;
        const std::size_t from = rng() % text.size();
        std::string pattern = text.substr(from, 1 + rng() % 3);
        if (rng() % 4 == 0)
            for (char& c : pattern)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 32);
        for (bool matchCase : {true, false}) {
            const auto expected = ReferenceMatches(text, pattern, matchCase);
            ASSERT_EQ(ToolMatches(text, pattern, matchCase), expected)
                << "pattern of " << pattern.size() << " bytes in text " << n << ", matchCase " << matchCase;
            ASSERT_EQ(EditorMatches(text, pattern, matchCase), expected) << "the plain rule is the editor's";
        }
    }
}

struct FoldCase {
    const char* name;
    std::string text;
    std::string pattern;
    std::vector<std::int64_t> found; // with the case not mattering
};

void PrintTo(const FoldCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConvFindFolding : public testing::TestWithParam<FoldCase> {};

TEST_P(ConvFindFolding, FoldsOnlySingleByteLetters)
{
    // Second bytes that are letters stay as they are: folding them turned
    // one kanji into another.
    const FoldCase& c = GetParam();
    for (bool vectors : {true, false}) {
        AllowVectorSearch(vectors);
        EXPECT_EQ(ToolMatches(c.text, c.pattern, false), c.found) << "vectors " << vectors;
        for (std::size_t piece : {1, 2, 3, 64})
            EXPECT_EQ(PieceMatches(c.text, c.pattern, false, piece), c.found) << piece;
        EXPECT_EQ(ReferenceMatches(c.text, c.pattern, false), c.found);
    }
    AllowVectorSearch(true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvFindFolding,
    testing::Values(FoldCase{"HyakuIsNotFu", "\x95\x53\x95\x73", "\x95\x73", {2}},        // 百 不, find 不
                    FoldCase{"FuIsNotHyaku", "\x95\x53\x95\x73", "\x95\x53", {0}},        // find 百
                    FoldCase{"KatakanaINotTsu", "\x83\x43\x83\x63", "\x83\x63", {2}},     // イ ツ, find ツ
                    FoldCase{"KiIsNotTsume", "\x8B\x4C\x8B\x6C", "\x8B\x4C", {0}},        // 記 詰, find 記
                    FoldCase{"LettersAroundAKanji", "a\x95\x53" "b A\x95\x73" "B", "A\x95\x53" "B", {0}},
                    FoldCase{"LetterAfterAnEvenLeadRun", "\x81\x81" "a\x81\x81" "A", "\x81\x81" "a", {0, 3}},
                    FoldCase{"LetterAfterAnOddLeadRun", "\x81\x81\x81" "a", "\x81" "A", {}},
                    FoldCase{"ASCIIStillFolds", "Peruka PERUKA peruka", "peRUka", {0, 7, 14}}),
    [](const testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

TEST_P(ConvFindPaths, RandomJapaneseAndAsciiMatchThePlainRule)
{
    // Long texts of double-byte characters whose second bytes are letters
    // in both cases, ASCII letters, lead runs and backslashes, long enough
    // for every vector path, searched whole, streamed and in pieces.
    std::mt19937 rng(59);
    const char* const pieces[] = {"\x95\x53", "\x95\x73", "\x83\x43", "\x83\x63", "\x8B\x4C", "\x8B\x6C",
                                  "\x82\xA0", "a",        "A",        "s",        "S",        "\x5C",
                                  "\x81",     "\x81\x81", " ",        "\xE0\x61"};
    for (int n = 0; n < 40; ++n) {
        std::string text;
        const std::size_t len = 1 + rng() % 5000;
        while (text.size() < len)
            text += pieces[rng() % std::size(pieces)];
        for (int k = 0; k < 6; ++k) {
            std::string pattern = text.substr(rng() % text.size(), 1 + rng() % 5);
            if (k % 2 == 1)
                for (char& c : pattern)
                    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                        c = static_cast<char>(c ^ 0x20);
            for (bool matchCase : {true, false}) {
                const auto expected = ReferenceMatches(text, pattern, matchCase);
                ASSERT_EQ(ToolMatches(text, pattern, matchCase), expected) << "text " << n << " case " << matchCase;
                ASSERT_EQ(ToolMatches(text, pattern, matchCase, 777), expected) << "text " << n;
                for (std::size_t piece : {std::size_t{4096}, std::size_t{100}, std::size_t{3}})
                    ASSERT_EQ(PieceMatches(text, pattern, matchCase, piece), expected) << "text " << n << " " << piece;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Search, ConvFindPaths, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithVectors" : "PlainCode");
                         });

TEST_P(ConvFindPaths, TextInPiecesOfAnySizeGivesTheSameMatches)
{
    // Matches and lead runs across piece ends, patterns longer than the
    // pieces, folding: every piece size finds what one whole piece finds.
    std::mt19937 rng(41);
    const int alphabet[] = {0x81, 0x82, 0x5C, 0x61, 0x41, 0x00};
    for (int n = 0; n < 500; ++n) {
        std::string text;
        const std::size_t len = 1 + rng() % 120;
        for (std::size_t i = 0; i < len; ++i)
            text.push_back(static_cast<char>(alphabet[rng() % std::size(alphabet)]));
        const std::string pattern = text.substr(rng() % text.size(), 1 + rng() % 6);
        const bool matchCase = n % 2 == 0;
        const auto whole = ToolMatches(text, pattern, matchCase);
        for (std::size_t piece : {1, 2, 3, 5, 8, 64}) {
            ASSERT_EQ(ToolMatches(text, pattern, matchCase, piece), whole)
                << "pieces of " << piece << " in text " << n << ", pattern of " << pattern.size() << " bytes";
            ASSERT_EQ(PieceMatches(text, pattern, matchCase, piece), whole)
                << "pieces of " << piece << " searched apart in text " << n << ", pattern of " << pattern.size()
                << " bytes";
        }
    }
    // A lead run cut after every byte: the run state crosses each piece end.
    // Nine leads: the last pairs with 5C; eight: the last is a second byte.
    const std::string run = std::string(9, '\x81') + "\x5C";
    EXPECT_EQ(ToolMatches(run, "\x81\x5C", true, 1), (std::vector<std::int64_t>{8}));
    EXPECT_EQ(ToolMatches(run.substr(1), "\x81\x5C", true, 1), (std::vector<std::int64_t>{}));
    // Pieces searched apart: whole pieces inside the run leave the state
    // to the one before, and the matches before a piece's first byte
    // outside a run wait for it.
    for (std::size_t piece : {1, 2, 3, 4, 16, 17}) {
        EXPECT_EQ(PieceMatches(run, "\x81\x5C", true, piece), (std::vector<std::int64_t>{8})) << piece;
        EXPECT_EQ(PieceMatches(run.substr(1), "\x81\x5C", true, piece), (std::vector<std::int64_t>{})) << piece;
        EXPECT_EQ(PieceMatches(std::string(40, '\x81') + "\x81\x5C" + std::string(30, '\x81'), "\x81\x81", true, piece),
                  ToolMatches(std::string(40, '\x81') + "\x81\x5C" + std::string(30, '\x81'), "\x81\x81", true))
            << piece;
    }
}

TEST_P(ConvFindPaths, LongTextsFoundSixteenPlacesAtATime)
{
    // Long enough for the grouped search, dense with matches and with lead
    // runs longer than sixteen bytes before some of them, in pieces of the
    // tool's size and of odd sizes.
    std::mt19937 rng(43);
    const int alphabet[] = {0x81, 0x41, 0x82, 0xE0, 0x61, 0x5C};
    std::string text;
    for (int n = 0; n < 20000; ++n) {
        const int b = alphabet[rng() % std::size(alphabet)];
        text.append(rng() % 50 == 0 ? 1 + rng() % 40 : 1, static_cast<char>(b));
    }
    for (const std::string pattern : {"\x81\x41", "\x81", "A\x82" "a", "\x81\x81\x81"}) {
        for (bool matchCase : {true, false}) {
            const auto expected = ReferenceMatches(text, pattern, matchCase);
            ASSERT_EQ(EditorMatches(text, pattern, matchCase), expected);
            ASSERT_EQ(ToolMatches(text, pattern, matchCase), expected) << pattern.size();
            ASSERT_EQ(ToolMatches(text, pattern, matchCase, 1000), expected) << pattern.size();
            for (std::size_t piece : {std::size_t{65536}, std::size_t{777}, std::size_t{64}})
                ASSERT_EQ(PieceMatches(text, pattern, matchCase, piece), expected) << pattern.size() << " " << piece;
        }
    }
}

TEST_P(ConvFindPaths, APieceEndsWhereItsBytesEnd)
{
    // The bytes after a piece are not the text's: a pattern that would
    // stand across the piece's end is no match, whichever of the 64 places
    // of a step the end falls on; the same pattern one byte further on is.
    const PieceSearch search("\x81\x41\x42", true);
    peruka::PieceMatches matches;
    // The matches of a piece at the start of a text.
    const auto found = [&](std::string_view bytes, std::size_t starts) {
        search.Search(bytes, starts, 0, matches);
        std::vector<std::uint32_t> all;
        static_cast<void>(matches.Resolve(false, all));
        all.insert(all.end(), matches.Settled().begin(), matches.Settled().end());
        return all;
    };
    for (const std::size_t size : {2, 3, 63, 64, 65, 66, 127, 128, 129, 130, 200}) {
        for (const std::size_t cut : {1, 2}) {
            std::string buffer(size + 3, 'a');
            buffer.replace(size - cut, 3, "\x81\x41\x42");
            EXPECT_EQ(found(std::string_view(buffer.data(), size), size), std::vector<std::uint32_t>{})
                << size << " bytes, cut " << cut;
            EXPECT_EQ(found(std::string_view(buffer.data(), size - cut + 3), size),
                      std::vector<std::uint32_t>{static_cast<std::uint32_t>(size - cut)})
                << size << " bytes, cut " << cut << ", whole";
        }
    }
}

TEST(ConvFind, OffsetsAreWrittenInDecimalOneALine)
{
    std::string out = "x";
    conv::AppendOffsetLines(out, {0, 7, 10, 99, 1000, 99999, 1000000, 12345678, 99999999, 100000000, 2147483645});
    // Offsets next to each other with the same first digits.
    conv::AppendOffsetLines(out, 10000, std::vector<std::uint32_t>{0, 1, 9999, 10000, 10005});
    const std::string expected = "x0\n7\n10\n99\n1000\n99999\n1000000\n12345678\n99999999\n100000000\n2147483645\n"
                                 "10000\n10001\n19999\n20000\n20005\n";
    EXPECT_EQ(out, expected);
    conv::AppendOffsetLines(out, {});
    EXPECT_EQ(out, expected);
}

TEST(ConvFind, OffsetLinesAreRightWhereTheDigitsGrow)
{
    // Offsets from a piece's start, written eight at a time below
    // 100,000,000 and one at a time from there: runs across each change in
    // the number of digits, the first eight-digit and nine-digit offsets
    // inside a group of eight and at its start, a piece that starts past
    // 4 GB, and gaps as long as a piece.
    struct Run {
        std::int64_t base;
        std::uint32_t first;
        std::uint32_t count;
        std::uint32_t step;
    };
    const Run runs[] = {{0, 0, 27, 1},        {0, 90, 20, 1},           {0, 995, 13, 1},
                        {0, 9990, 21, 1},     {0, 99993, 16, 1},        {900000, 99990, 30, 1},
                        {9999990, 0, 17, 1},  {99999000, 980, 40, 1},   {99999992, 0, 9, 1},
                        {99999993, 0, 16, 3}, {1000000000, 0, 9, 7},    {2147483000, 640, 10, 1},
                        {4294967290LL, 0, 12, 1}, {0, 5, 100, 131071}, {12345, 0, 64, 999999}};
    for (const Run& run : runs) {
        std::vector<std::uint32_t> offsets;
        std::string expected = "x";
        for (std::uint32_t k = 0; k < run.count; ++k) {
            offsets.push_back(run.first + k * run.step);
            expected += std::to_string(run.base + offsets.back()) + "\n";
        }
        std::string out = "x";
        conv::AppendOffsetLines(out, run.base, offsets);
        EXPECT_EQ(out, expected) << "from " << run.base << " + " << run.first;
    }
    // Offsets of a whole text past 4 GB and past ten digits.
    std::string out;
    conv::AppendOffsetLines(out, {4294967295LL, 4294967296LL, 9999999999LL, 10000000000LL});
    EXPECT_EQ(out, "4294967295\n4294967296\n9999999999\n10000000000\n");
}

TEST(ConvFind, MatchesInsideALeadRunAlternate)
{
    const std::string run(6, '\x81');
    EXPECT_EQ(ToolMatches(run, "\x81\x81", true), (std::vector<std::int64_t>{0, 2, 4}));
    EXPECT_EQ(ToolMatches(run, "", true), std::vector<std::int64_t>{});
}

TEST(ConvFind, HexPatterns)
{
    std::string out;
    EXPECT_TRUE(conv::ParseHexBytes("95 5c", out));
    EXPECT_EQ(out, "\x95\x5C");
    EXPECT_TRUE(conv::ParseHexBytes("955C7e", out));
    EXPECT_EQ(out, "\x95\x5C~");
    EXPECT_FALSE(conv::ParseHexBytes("9", out));
    EXPECT_FALSE(conv::ParseHexBytes("9 5", out));
    EXPECT_FALSE(conv::ParseHexBytes("zz", out));
}

} // namespace
} // namespace peruka
