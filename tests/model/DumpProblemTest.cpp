// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the lines of an edited dump whose pairs the parser would not take.
#include "model/Notation.h"

#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace peruka {
namespace {

// 40 bytes: two full lines and one of eight, as the editor shows them (no
// CR LF after the last line).
std::string Fixture()
{
    std::string bytes;
    for (int i = 0; i < 40; ++i)
        bytes.push_back(static_cast<char>(0x30 + i));
    std::string dump = BlockToDump(bytes, 0);
    dump.resize(dump.size() - 2);
    return dump;
}

// Line k (1-based) of the fixture starts at (k - 1) * 78; the pair of slot s
// at column 3s + 7.
std::size_t PairAt(int line, int slot)
{
    return static_cast<std::size_t>(line - 1) * kDumpLineLength + static_cast<std::size_t>(3 * slot + 7);
}

struct EditCase {
    const char* name;
    std::size_t at;
    std::size_t remove;
    const char* insert;
    std::size_t line; // 0: the edit is safe
};

void PrintTo(const EditCase& c, std::ostream* os)
{
    test::Fields(os, c.name)("at", c.at)("remove", c.remove)("insert", c.insert)("line", c.line);
}

class DumpEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(DumpEdit, IsFoundOnItsLineOrTakenWhole)
{
    const EditCase& c = GetParam();
    std::string text = Fixture();
    text.replace(c.at, c.remove, c.insert);
    const TDumpProblem problem = FindDumpProblem(text);
    EXPECT_EQ(problem.Line, c.line);
    if (problem) {
        EXPECT_EQ(problem.Start, (c.line - 1) * kDumpLineLength);
    }
}

const EditCase kEditCases[] = {
    // The dump's own ways of editing.
    {"OvertypedPair", PairAt(2, 3), 2, "7E", 0},
    {"LowerCaseDigits", PairAt(1, 1), 2, "ab", 0},
    {"ByteInsertedAfterAPair", PairAt(1, 4) + 2, 0, " 41", 0},
    {"ByteDeleted", PairAt(1, 4) + 2, 3, "", 0},
    {"TwoBytesDeleted", PairAt(2, 4) + 2, 6, "", 0},
    {"LastByteDeleted", PairAt(3, 8) - 1, 3, "", 0},
    {"AddressOverwritten", 0, 8, "xyzxyzxy", 0},
    {"CharacterColumnEdited", 59, 4, "????", 0},
    {"LineAdded", 3 * kDumpLineLength - 2, 0, "\r\n00000030  41 42  AB", 0},
    {"EmptyLineAdded", kDumpLineLength, 0, "\r\n", 0},
    // Slips that would lose bytes.
    {"DigitTypedIntoAPair", PairAt(1, 5) + 1, 0, "6", 1},
    {"DigitTypedBeforeAPair", PairAt(2, 1), 0, "6", 2},
    {"LetterOverAHexDigit", PairAt(3, 2), 1, "G", 3},
    {"DoubleSpaceBeforeTheLastPair", PairAt(1, 16) - 1, 0, " ", 1},
    {"DoubleSpaceInTheMiddle", PairAt(2, 5) - 1, 0, " ", 2},
    {"GapBeforeTheCharacterColumnDeleted", PairAt(1, 16) + 2, 2, "", 1},
    {"SpacesAfterTheAddressDeleted", 8, 2, "", 1},
    {"LineBreakTypedAmongThePairs", PairAt(1, 9) - 1, 1, "\r\n", 1},
    {"PairsOfALineDeletedWithMoreBelow", PairAt(2, 1), 16 * 3 - 1, "", 2},
    {"TextPastedIntoThePairs", PairAt(2, 2), 5, "hello", 2},
    {"HalfPairTypedAfterTheLastPair", PairAt(3, 8) + 2, 0, " 4", 3},
    {"DigitOfTheLastPairDeleted", PairAt(1, 16) + 1, 1, "", 1},
    {"LineBreakDeleted", kDumpLineLength - 2, 2, "", 1},
    {"LastLineBreakDeleted", 2 * kDumpLineLength - 2, 2, "", 2},
};

INSTANTIATE_TEST_SUITE_P(Edits, DumpEdit, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DumpProblem, NoneInAnyRenderingAtAnyStart)
{
    std::mt19937 random(7);
    for (int size : {0, 1, 15, 16, 17, 31, 255, 1000}) {
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (char& b : bytes)
            b = static_cast<char>(random());
        for (std::int64_t start : {0, 1, 8, 15, 16, 4099}) {
            std::string dump = BlockToDump(bytes, start);
            EXPECT_FALSE(FindDumpProblem(dump)) << size << " at " << start;
            if (dump.size() >= 2)
                dump.resize(dump.size() - 2);
            EXPECT_FALSE(FindDumpProblem(dump)) << size << " at " << start << " without the last CR LF";
        }
    }
    EXPECT_FALSE(FindDumpProblem("00000000       ")); // an empty block
    EXPECT_FALSE(FindDumpProblem(""));
}

// The bytes written in the pairs of each line, read without the parser:
// after the two spaces that end the address, pairs up to the next double
// space.
std::string PairsOfEachLine(std::string_view text)
{
    std::string bytes;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 2;
        const std::size_t p = line.find("  ");
        if (p == std::string_view::npos)
            continue;
        std::size_t q = line.find_first_not_of(" -", p + 2);
        if (q == std::string_view::npos)
            continue;
        const std::size_t r = line.find("  ", q);
        for (; r != std::string_view::npos && q + 2 <= r; q += 3)
            bytes.push_back(static_cast<char>(std::stoi(std::string(line.substr(q, 2)), nullptr, 16)));
    }
    return bytes;
}

// Random slips on a real dump: whenever no problem is found, the parser
// takes exactly the pairs that each line shows.
TEST(DumpProblem, WhenNoneIsFoundTheParserTakesEveryPairOfEveryLine)
{
    std::mt19937 random(11);
    std::string bytes(200, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    const std::string dump = BlockToDump(bytes, 0);
    const std::string pieces[] = {"6", "G", " ", "  ", "-", "\r\n", "A", "0f", " 41", "\r", "\n", "~"};
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = dump;
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
            const std::size_t at = random() % (text.size() + 1);
            const std::size_t remove = std::min<std::size_t>(random() % 4, text.size() - at);
            text.replace(at, remove, pieces[random() % std::size(pieces)]);
        }
        if (FindDumpProblem(text))
            continue;
        ++accepted;
        ASSERT_EQ(DumpToBlock(text), PairsOfEachLine(text)) << testing::PrintToString(text);
    }
    EXPECT_GT(accepted, 1000); // the random slips do reach the accepting side
}

// Each line of a rendering shows in its character column what the column
// function gives for that line's bytes, with the bytes above as context.
TEST(DumpCharacterColumn, MatchesEveryLineOfARendering)
{
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(1 + random() % 120, '\0');
        for (char& b : bytes) // lead bytes, trail bytes, controls, ASCII
            b = static_cast<char>(round % 2 ? random() : "\x82\xA0\x41\x0D\x95\x5C\x20\x7F"[random() % 8]);
        const unsigned char following = static_cast<unsigned char>(random());
        const std::string dump = BlockToDump(bytes, 0, following);
        for (std::size_t line = 0; line * 16 < bytes.size(); ++line) {
            const std::size_t from = line * 16;
            const std::size_t count = std::min<std::size_t>(16, bytes.size() - from);
            const unsigned char next = from + count < bytes.size() ? static_cast<unsigned char>(bytes[from + count])
                                                                   : following;
            std::string column = DumpCharacterColumn(std::string_view(bytes).substr(0, from),
                                                     std::string_view(bytes).substr(from, count), next,
                                                     from + count == bytes.size());
            column.resize(17, ' ');
            ASSERT_EQ(dump.substr(line * kDumpLineLength + 59, 17), column) << "round " << round << " line " << line;
        }
    }
}

TEST(DumpCharacterColumn, TakesAnyNumberOfBytes)
{
    EXPECT_EQ(DumpCharacterColumn({}, std::string(20, 'a')), std::string(20, 'a'));
    EXPECT_EQ(DumpCharacterColumn({}, std::string_view("\x82\xA0\x00\x41", 4)), "\x82\xA0.A");
    EXPECT_EQ(DumpCharacterColumn("\x82", "\xA0\x41"), " A");            // the character began above
    EXPECT_EQ(DumpCharacterColumn({}, "\x41\x82", 0xA0), "A\x82\xA0");     // and ends below
    EXPECT_EQ(DumpCharacterColumn({}, "\x41\x82", 0xA0, true), "A\x82"); // in the next block
}

} // namespace
} // namespace peruka
