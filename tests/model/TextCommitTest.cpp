// SPDX-License-Identifier: GPL-3.0-or-later
// Commits of edited text-mode renderings: an edit changes the bytes it was
// made on and no other, or is refused.
#include "../../fuzz/model/TextEditOracle.h"

#include "model/Notation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace peruka {
namespace {

// Checks CommitTextEdit from two sides. Each table row gives a block, the text after an edit and
// the outcome: the exact new bytes, or a refusal. The random test has no expected bytes. It
// renders a made-up block with BlockToText, has the oracle make one edit of that text and lets
// CheckCommit judge the commit, an empty string meaning nothing wrong. A failing random round
// prints its input, enough to turn it into a new row.
struct CommitCase {
    const char* name;
    std::string block;
    std::string edited;
    bool accepted;
    std::string bytes; // when accepted
};

class TextCommit : public ::testing::TestWithParam<CommitCase> {};

TEST_P(TextCommit, KeepsWhatTheEditDidNotTouch)
{
    const CommitCase& c = GetParam();
    // The flags are dataOption false and binaryOperation true for every row; only the random test
    // varies them.
    const TTextCommit commit = CommitTextEdit(c.block, c.edited, false, true);
    ASSERT_EQ(commit.Accepted(), c.accepted) << BlockToText(c.block, false);
    // A refusal's Problem may equal the edited text's length, so one at the very end of the text
    // passes.
    if (c.accepted)
        EXPECT_EQ(commit.Bytes, c.bytes);
    else
        EXPECT_LE(commit.Problem, c.edited.size());
}

// The literal is split because \x01CD would be read as one long hex escape, and the length is
// given because the zero byte would otherwise end the string after AB.
const std::string kEscaped("AB\x00\x01" "CD", 6); // shown AB~0001~CD

// Digits in a run count in pairs: 004101 gives the bytes 00 41 01, while the five digits of 00001
// are refused. Tildes already in plain text stay literal, so x~41 completed to x~41~ keeps its
// five characters, but ~41~ typed whole into abc becomes A.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextCommit,
    ::testing::Values(
        CommitCase{"UnchangedTextIsTheBlock", kEscaped, "AB~0001~CD", true, kEscaped},
        CommitCase{"TypedTildeInAWordIsATilde", kEscaped, "AB~0001~C~D", true, std::string("AB\x00\x01" "C~D", 7)},
        CommitCase{"TypedTildeBeforeTheRunIsATilde", kEscaped, "AB~~0001~CD", true,
                   std::string("AB~\x00\x01" "CD", 7)},
        CommitCase{"TypedTildeAfterTheRunIsATilde", kEscaped, "AB~0001~~CD", true,
                   std::string("AB\x00\x01~CD", 7)},
        CommitCase{"DoubledTildeTypedIsOneTilde", kEscaped, "~~AB~0001~CD", true, "~" + kEscaped},
        CommitCase{"TypedNotationIsDecoded", kEscaped, "AB~0001~C~41~D", true, std::string("AB\x00\x01" "CAD", 7)},
        CommitCase{"PairsOvertypedInTheRun", kEscaped, "AB~00FF~CD", true, std::string("AB\x00\xFF" "CD", 6)},
        CommitCase{"PairInsertedInTheRun", kEscaped, "AB~004101~CD", true, std::string("AB\x00" "A\x01" "CD", 7)},
        CommitCase{"OpeningTildeDeletedIsRefused", kEscaped, "AB0001~CD", false, {}},
        CommitCase{"ClosingTildeDeletedIsRefused", kEscaped, "AB~0001CD", false, {}},
        CommitCase{"OddDigitInTheRunIsRefused", kEscaped, "AB~00001~CD", false, {}},
        CommitCase{"LetterInTheRunIsRefused", kEscaped, "AB~00x01~CD", false, {}},
        CommitCase{"OneTildeOfADoubledTildeDeletedIsRefused", std::string("a~\x00", 3), "a~~00~", false, {}},
        CommitCase{"PlainTildesStayLiteral", "~~strike~~ and ~41~", "~~strike~~ and ~41~!", true,
                   "~~strike~~ and ~41~!"},
        CommitCase{"PlainTildeCompletingNotationStaysLiteral", "x~41", "x~41~", true, "x~41~"},
        CommitCase{"NotationTypedIntoPlainTextIsDecoded", "abc", "a~41~bc", true, "aAbc"},
        CommitCase{"NotationTypedOverAPlainTildeStaysLiteral", "a~b", "a~41~", true, "a~41~"}),
    [](const auto& info) { return std::string(info.param.name); });

// Random single edits of random renderings, the fuzz target's check run
// every time: many small blocks, every kind of edit at every kind of place.
TEST(TextCommitRandom, AcceptedEditsKeepEveryUntouchedByte)
{
    // A fixed seed lets the same build repeat a failing round.
    std::mt19937 rng(20240607);
    // Tildes and hex digits can join into something like notation by chance. The zero byte needs
    // the count constructor, since a "\0" literal would add an empty string.
    const std::string pieces[] = {"A", "z", "0", "9", "f", "F", "~", "~~", "\r\n", "\n", "\r", " ",
                                  std::string(1, '\0'), "\x01", "\x7F", "\x80", "\xA0", "\xFF", "\x81",
                                  "\x82\xA0", "\x81\x7E", "\x82", "\xE0", "\x9F\x40"};
    // Three of the 19 entries are tildes, 0x7E being one too; g and x are letters that are no hex
    // digits.
    const unsigned characters[] = {'~', '~', '0', 'A', 'a', 'g', 'x', '\r', '\n', '\t', 0x00, 0x81, 0x82,
                                   0xA0, 0xFF, 0x7E, 0x817E, 0x82A0, 0x8140};
    std::uniform_int_distribution<int> pieceCount(0, 14);
    int accepted = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string block;
        // The count is drawn once per block, and zero leaves the block empty.
        for (int k = pieceCount(rng); k > 0; --k)
            block += pieces[rng() % std::size(pieces)];
        const bool dataOption = rng() % 8 == 0;
        const bool binaryOperation = rng() % 8 != 0;
        const std::string shown = BlockToText(block, dataOption);
        const oracle::TextEdit edit
            = oracle::MakeEdit(shown, rng(), rng(), characters[rng() % std::size(characters)]);
        const std::string problem = oracle::CheckCommit(block, dataOption, binaryOperation, edit);
        ASSERT_EQ(problem, "") << "block " << ::testing::PrintToString(block) << " shown "
                               << ::testing::PrintToString(shown) << " edit [" << edit.From << ", " << edit.To
                               << ") -> " << ::testing::PrintToString(edit.Inserted) << " dataOption "
                               << dataOption << " binaryOperation " << binaryOperation;
        // CheckCommit returns only a problem, so the commit is made again to count acceptances.
        // The edit replaces the half-open range [From, To): X over [1, 2) of abc gives aXc.
        accepted += CommitTextEdit(block,
                                   shown.substr(0, edit.From) + edit.Inserted + shown.substr(edit.To),
                                   dataOption, binaryOperation)
                        .Accepted();
    }
    // The edits must mostly be taken, or the check above checks little.
    EXPECT_GT(accepted, 100000);
}

} // namespace
} // namespace peruka
