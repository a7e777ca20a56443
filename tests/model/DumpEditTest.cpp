// SPDX-License-Identifier: GPL-3.0-or-later
// Dump-mode editing as byte operations: keystrokes at places of the shown
// dump, the lines they report, undo, paste, and a randomized run against a
// reference model.
#include "model/DumpEdit.h"

#include "../../fuzz/model/DumpEditOracle.h"
#include "model/Notation.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace peruka {
namespace {

using namespace std::string_literals;

// The twenty bytes 30 .. 43: line 0 holds sixteen, line 1 four.
std::string Twenty()
{
    std::string bytes;
    for (int i = 0; i < 20; ++i)
        bytes.push_back(static_cast<char>(0x30 + i));
    return bytes;
}

// Turns a line and column, both from 0, into an offset into the shown text, which is what the
// editing calls take as a caret. At(1, 10) is 78 + 10 = 88, the high digit of the first pair on
// the second line when the dump starts at 0.
std::size_t At(std::size_t line, std::size_t column)
{
    return line * kDumpLineLength + column;
}

// ---- the edits the free-text dump allowed give the same bytes ----------------

struct FreeTextCase {
    const char* name;
    std::int64_t start;
    std::size_t byte; // the pair edited
    friend void PrintTo(const FreeTextCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("start", c.start)("byte", c.byte);
    }
};

// The three tests on these cases work the same way: the edit is made once as plain text on a copy
// of the dump and once through TDumpEdit. DumpToBlock's reading of the edited copy is the expected
// value, so the parser defines what each keystroke should give.
class FreeTextRule : public ::testing::TestWithParam<FreeTextCase> {};

// 40 bytes, so that every case has pairs before and after it.
std::string Forty()
{
    std::string bytes;
    for (int i = 0; i < 40; ++i)
        bytes.push_back(static_cast<char>(0x30 + i));
    return bytes;
}

TEST_P(FreeTextRule, OvertypingAPairGivesWhatTheParserGave)
{
    const FreeTextCase& c = GetParam();
    TDumpEdit edit(Forty(), c.start);
    std::string text = edit.Text();
    // Taken before any key is typed, because the same offset must serve both the text copy and the
    // first keystroke.
    const std::size_t at = edit.HighDigitOffset(c.byte);
    text.replace(at, 2, "E9");
    edit.SetInsertMode(false);
    // The first digit already changes the byte, and its result carries the caret to the low digit;
    // the second key has to start from there. The lower case "e" against "E9" in the text also
    // checks that both cases give the same value.
    const TDumpChange first = edit.Type(at, at, "e");
    edit.Type(first.Caret, first.Caret, "9");
    EXPECT_EQ(edit.Bytes(), DumpToBlock(text));
}

// No mode is set here, so the growth from 40 to 41 bytes rests on insert mode being what a new
// TDumpEdit starts in. A change of that default would show up in this test.
TEST_P(FreeTextRule, SeparatorAndTwoDigitsAfterAPairInsertOneByte)
{
    const FreeTextCase& c = GetParam();
    TDumpEdit edit(Forty(), c.start);
    std::string text = edit.Text();
    // Two past the high digit is the column just after the pair. For byte 15 at start 0 that is 55
    // + 2 = 57, where the line has no further slot, so the new byte has to move to the start of
    // the next line.
    const std::size_t at = edit.HighDigitOffset(c.byte) + 2;
    // The copy's line simply becomes three characters longer than a rendered one. That is fine for
    // the comparison, as only the bytes parsed from it are used, never its layout.
    text.insert(at, " 7F");
    std::size_t caret = at;
    for (const char* key : {" ", "7", "F"}) {
        const TDumpChange change = edit.Type(caret, caret, key);
        // A refused key must stop the test at once: the next key would otherwise start from the
        // caret of a change that was not made.
        ASSERT_TRUE(change.Accepted) << key;
        caret = change.Caret;
    }
    EXPECT_EQ(edit.Bytes(), DumpToBlock(text));
    EXPECT_EQ(edit.Bytes().size(), 41u);
}

TEST_P(FreeTextRule, DeletingASeparatorAndAPairDeletesOneByte)
{
    const FreeTextCase& c = GetParam();
    TDumpEdit edit(Forty(), c.start);
    std::string text = edit.Text();
    // Must be found before the deletion, since both the text copy and the Delete call use it. Byte
    // 16 at start 0 gives offset 88; offset 87 then belongs to the address, so that case takes the
    // other branch below.
    const std::size_t at = edit.HighDigitOffset(c.byte);
    // The separator before a line's first pair is the address's gap; there
    // the pair and the separator after it go.
    if (edit.Locate(at - 1).Column == TDumpColumn::Address)
        text.erase(at, 3);
    else
        text.erase(at - 1, 3);
    // Equal ends mean no selection, so the byte under the caret is deleted. The following check
    // for 39 bytes makes sure that exactly one went, even if the parser and the editor were to
    // agree on something else.
    ASSERT_TRUE(edit.Delete(at, at).Accepted);
    EXPECT_EQ(edit.Bytes(), DumpToBlock(text));
    EXPECT_EQ(edit.Bytes().size(), 39u);
}

// GoogleTest builds the test names from the returned strings, so each name in the table must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pairs, FreeTextRule,
                         ::testing::Values(FreeTextCase{"FirstSlot", 0, 0}, FreeTextCase{"SecondSlot", 0, 1},
                                           FreeTextCase{"BeforeTheDash", 0, 7}, FreeTextCase{"AfterTheDash", 0, 8},
                                           FreeTextCase{"LastSlotOfALine", 0, 15},
                                           FreeTextCase{"FirstOfTheSecondLine", 0, 16},
                                           FreeTextCase{"MiddleLine", 0, 21},
                                           FreeTextCase{"LaterSlotOfAnOddStart", 0x1C, 2},
                                           FreeTextCase{"LastSlotOfAnOddStart", 0x1C, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- keystrokes ----------------------------------------------------------------

// Keys, one after another from the caret the one before left: "T:x" types
// x, "BS", "DEL", "CUT", "P:text" pastes, "U" undoes, "R" redoes. The first
// key works on the selection [caret, selectionEnd).
struct KeyCase {
    const char* name;
    // Read by Pairs(): "*" stands for the twenty-byte block, an empty string for an empty block,
    // and anything else must be text that ParsePastedPairs accepts.
    const char* bytes; // pairs
    std::int64_t start;
    bool insert;
    std::size_t line, column;
    // Without a value the first key works at a bare caret. The pair is a line and a column, like
    // the caret itself, and the place it names is not part of the selection.
    std::optional<std::pair<std::size_t, std::size_t>> selectionEnd;
    std::vector<std::string> keys;
    const char* expected; // pairs
    // Compared only when the last key was accepted. Rows that end in a refusal put 0, 0 here,
    // which says nothing about where the caret is.
    std::size_t caretLine, caretColumn;
    // A row that leaves this out expects its last key to be accepted. Refusals of earlier keys are
    // not checked on their own; they show only through the final bytes and caret.
    TDumpRefusal refusal = TDumpRefusal::None; // of the last key
    friend void PrintTo(const KeyCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("bytes", c.bytes)("start", c.start)("insert", c.insert)("line", c.line)(
            "column", c.column)("keys", c.keys)("expected", c.expected);
    }
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

// The empty string is handled first because ParsePastedPairs refuses empty text, and reading the
// value of that empty optional would be undefined behaviour. For the same reason a mistyped row in
// the table is not reported as a failure but breaks the run here.
std::string Pairs(const char* pairs)
{
    if (pairs == nullptr || *pairs == '\0')
        return {};
    return pairs[0] == '*' ? Twenty() : *TDumpEdit::ParsePastedPairs(pairs);
}

// Each row is a short session on one TDumpEdit, with the caret handed from key to key. In
// OvertypeAPair, "A" typed at column 13 leaves the caret at 14, and "b" typed there completes AB
// and moves it to 16, the next pair. Only the state after the last key is compared.
TEST_P(Keys, ChangeTheBytesAndMoveTheCaret)
{
    const KeyCase& c = GetParam();
    TDumpEdit edit(Pairs(c.bytes), c.start);
    edit.SetInsertMode(c.insert);
    std::size_t caret = At(c.line, c.column);
    std::size_t end = c.selectionEnd ? At(c.selectionEnd->first, c.selectionEnd->second) : caret;
    TDumpChange change;
    for (const std::string& key : c.keys) {
        // Only keys with a colon in second place carry an argument, so "DEL" and "CUT" give an
        // empty one although they are longer than two characters. The argument may itself be a
        // blank, as in "T: ", and must not be trimmed.
        const std::string arg = key.size() > 2 && key[1] == ':' ? key.substr(2) : std::string();
        if (key[0] == 'T' && key[1] == ':')
            change = edit.Type(caret, end, arg);
        else if (key[0] == 'P')
            change = edit.Paste(caret, end, arg);
        else if (key == "BS")
            change = edit.Backspace(caret, end);
        else if (key == "DEL")
            change = edit.Delete(caret, end);
        else if (key == "CUT")
            change = edit.Cut(caret, end);
        else if (key == "U")
            change = edit.Undo();
        else if (key == "R")
            change = edit.Redo();
        // After a refusal the caret stays where it was, so a following key acts on the place the
        // refused one was aimed at.
        if (change.Accepted)
            caret = change.Caret;
        // The selection is collapsed after the first key. Left in place, its old end would make
        // the next key replace bytes that have since moved.
        end = caret;
    }
    // "=" lets refused keys and undone steps name the starting block without repeating it. It is
    // tested before Pairs() sees the string, because "=" is not text that Pairs() can read.
    const std::string expected = c.expected[0] == '=' ? Pairs(c.bytes) : Pairs(c.expected);
    EXPECT_EQ(edit.Bytes(), expected);
    EXPECT_EQ(change.Refusal, c.refusal);
    // Acceptance and refusal must agree: a change that is accepted while naming a reason, or
    // refused without one, fails here even if the bytes are right.
    EXPECT_EQ(change.Accepted, c.refusal == TDumpRefusal::None);
    if (change.Accepted) {
        EXPECT_EQ(TDumpEdit::LineOf(change.Caret), c.caretLine);
        EXPECT_EQ(TDumpEdit::ColumnOf(change.Caret), c.caretColumn);
    }
}

// "*" is the twenty bytes 30 .. 43 at address 0: slot s of a line has its
// high digit at column 3s + 7 and its character at 58 + s. "=" expects the
// bytes unchanged.
const KeyCase kKeyCases[] = {
    {"OvertypeAPair", "*", 0, false, 0, 13, {}, {"T:A", "T:b"}, "30 AB 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 16},
    {"OvertypeMovesOntoTheNextLine", "*", 0, false, 0, 55, {}, {"T:1", "T:2"}, "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 12 40 41 42 43", 1, 10},
    {"OvertypeTheLastPairStopsAfterIt", "*", 0, false, 1, 19, {}, {"T:9", "T:9"}, "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 99", 1, 21},
    {"OvertypeAfterTheLastPairAppends", "*", 0, false, 1, 21, {}, {"T:5", "T:6"}, "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43 56", 1, 24},
    {"OvertypeSkipsTheSeparator", "*", 0, false, 0, 12, {}, {"T:F"}, "30 F1 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 14},
    {"InsertAtAHighDigitLeavesItPending", "*", 0, true, 0, 13, {}, {"T:F"}, "30 F0 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 14},
    {"InsertTwoDigits", "*", 0, true, 0, 13, {}, {"T:F", "T:1"}, "30 F1 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 16},
    {"InsertAfterTheLastPair", "*", 0, true, 1, 21, {}, {"T:a", "T:b"}, "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43 AB", 1, 24},
    {"InsertSpaceAndTwoDigits", "*", 0, true, 0, 12, {}, {"T: ", "T:7", "T:7"}, "30 77 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 16},
    {"InsertDashAndTwoDigitsAtTheMiddle", "*", 0, true, 0, 33, {}, {"T:-", "T:0", "T:0"}, "30 31 32 33 34 35 36 37 00 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 37},
    {"InsertAtTheLowDigitOvertypesIt", "*", 0, true, 0, 11, {}, {"T:F"}, "3F 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 13},
    {"InsertAtTheEndOfAFullLineStartsTheNext", "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F", 0, true, 0, 57, {}, {"T:4"}, "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40", 1, 11},
    {"EmptyBlock", "", 0, true, 0, 10, {}, {"T:4", "T:1"}, "41", 0, 12},
    {"EmptyBlockAtAnOddStart", "", 5, true, 0, 12, {}, {"T:4", "T:1"}, "41", 0, 27},
    {"OddStartFirstPair", "41 42 00 01", 0x1C, false, 0, 46, {}, {"T:F", "T:F"}, "FF 42 00 01", 0, 49},
    {"EmptySlotBeforeTheFirstByteIsItsPlace", "41 42 00 01", 0x1C, true, 0, 16, {}, {"T:7", "T:7"}, "77 41 42 00 01", 0, 49},
    {"BackspaceBeforeAPair", "*", 0, true, 0, 13, {}, {"BS"}, "31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 10},
    {"BackspaceAcrossTheLineStart", "*", 0, true, 1, 10, {}, {"BS"}, "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 40 41 42 43", 0, 55},
    {"BackspaceRightAfterAPair", "*", 0, true, 0, 12, {}, {"BS"}, "31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 10},
    {"BackspaceAtTheStartRefused", "*", 0, true, 0, 10, {}, {"BS"}, "=", 0, 0, TDumpRefusal::NothingThere},
    {"DeleteUnderTheCaret", "*", 0, true, 0, 14, {}, {"DEL"}, "30 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 13},
    {"DeleteOnASeparatorTakesThePairAfterIt", "*", 0, false, 0, 12, {}, {"DEL"}, "30 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 12},
    {"DeleteTheLastPairLeavesTheCaretAfterThePairs", "*", 0, true, 1, 19, {}, {"DEL"}, "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42", 1, 18},
    {"DeleteAtTheEndRefused", "*", 0, true, 1, 21, {}, {"DEL"}, "=", 0, 0, TDumpRefusal::NothingThere},
    {"DeleteEveryByte", "41", 0, true, 0, 10, {}, {"DEL"}, "", 0, 10},
    {"EnterRefused", "*", 0, true, 0, 13, {}, {"T:\r"}, "=", 0, 0, TDumpRefusal::ControlKey},
    {"TabRefused", "*", 0, true, 0, 60, {}, {"T:\t"}, "=", 0, 0, TDumpRefusal::ControlKey},
    {"LetterRefused", "*", 0, false, 0, 13, {}, {"T:G"}, "=", 0, 0, TDumpRefusal::NotHexDigit},
    {"DashAwayFromTheMiddleRefused", "*", 0, true, 0, 12, {}, {"T:-"}, "=", 0, 0, TDumpRefusal::Separator},
    {"SpaceOnADigitRefused", "*", 0, true, 0, 13, {}, {"T: "}, "=", 0, 0, TDumpRefusal::Separator},
    {"AddressRefused", "*", 0, true, 1, 3, {}, {"T:1"}, "=", 0, 0, TDumpRefusal::AddressColumn},
    {"SelectionDeletesThePairsItTouches", "*", 0, true, 0, 14, {{0, 20}}, {"DEL"}, "30 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 13},
    {"SelectionAcrossLines", "*", 0, true, 0, 52, {{1, 14}}, {"BS"}, "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 42 43", 0, 52},
    {"SelectionOfASeparatorDeletesThePairAfterIt", "*", 0, true, 0, 15, {{0, 16}}, {"DEL"}, "30 31 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 15},
    {"SelectionReplacedByADigit", "*", 0, true, 0, 13, {{0, 18}}, {"T:5", "T:a"}, "30 5A 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 16},
    {"WholeLinesSelectedReplacedByPaste", "*", 0, true, 0, 0, {{1, 0}}, {"P:41 42"}, "41 42 40 41 42 43", 0, 16},
    {"WholeLinesSelectedReplacedByADigit", "*", 0, false, 0, 0, {{1, 0}}, {"T:7"}, "70 40 41 42 43", 0, 11},
    {"CutWithoutSelectionRefused", "*", 0, true, 0, 13, {}, {"CUT"}, "=", 0, 0, TDumpRefusal::NothingThere},
    {"CharacterOvertyped", "*", 0, false, 0, 60, {}, {"T:Z"}, "30 5A 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 61},
    {"DoubleByteCharacterInserted", "41 42", 0, true, 0, 60, {}, {"T:\x82\xA0"}, "41 82 A0 42", 0, 62},
    {"BackspaceTakesAWholeCharacter", "41 82 A0 42", 0, true, 0, 62, {}, {"BS"}, "41 42", 0, 60},
    {"DeleteTakesAWholeCharacter", "41 82 A0 42", 0, true, 0, 60, {}, {"DEL"}, "41 42", 0, 60},
    {"CharacterSelectionCoversWholeCharacters", "41 82 A0 42 43", 0, true, 0, 61, {{0, 62}}, {"DEL"}, "41 42 43", 0, 60},
    {"CharacterAtTheLineEndGoesToTheNextLine", "*", 0, false, 0, 76, {}, {"T:z"}, "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 7A 41 42 43", 1, 60},
    {"PastePairsInserts", "*", 0, true, 0, 13, {}, {"P:aa bb"}, "30 AA BB 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 19},
    {"PasteDumpLinesOvertypes", "*", 0, false, 0, 10, {}, {"P:00000010  41 42 43                                         ABC"}, "41 42 43 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 19},
    {"PasteOfTextRefused", "*", 0, true, 0, 13, {}, {"P:hello"}, "=", 0, 0, TDumpRefusal::NotHexPaste},
    {"PasteIntoTheAddressRefused", "*", 0, true, 0, 2, {}, {"P:41"}, "=", 0, 0, TDumpRefusal::AddressColumn},
    {"UndoTheSecondDigitThenTheFirst", "*", 0, true, 0, 13, {}, {"T:1", "T:2", "U", "U"}, "=", 0, 13},
    {"RedoBoth", "*", 0, true, 0, 13, {}, {"T:1", "T:2", "U", "U", "R", "R"}, "30 12 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 16},
    {"UndoADeletionAcrossLines", "*", 0, true, 1, 10, {}, {"BS", "U"}, "=", 1, 10},
    {"NothingToUndo", "*", 0, true, 0, 13, {}, {"U"}, "=", 0, 0, TDumpRefusal::NothingThere},
    {"ANewStepDropsTheRedo", "*", 0, true, 0, 13, {}, {"DEL", "U", "DEL", "R"}, "30 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 40 41 42 43", 0, 0, TDumpRefusal::NothingThere},
};

INSTANTIATE_TEST_SUITE_P(Cases, Keys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- places and rendering -----------------------------------------------------

TEST(DumpEditPlaces, EveryByteIsFoundAtItsDigitsAndItsCharacter)
{
    // The starts cover a full first line (0 and 16), one with a single slot missing (1), one with
    // only its last slot used (15), and one with four slots used (0x1C). Forty bytes from 15 on
    // therefore take four lines instead of three.
    for (const std::int64_t start : {0, 1, 15, 16, 0x1C}) {
        TDumpEdit edit(Forty(), start);
        for (std::size_t i = 0; i < 40; ++i) {
            const std::size_t high = edit.HighDigitOffset(i);
            // The expected digits come from a dump of that byte alone at address 0, whose only
            // pair is at columns 10 and 11.
            EXPECT_EQ(edit.Text().substr(high, 2), BlockToDump(Forty().substr(i, 1), 0).substr(10, 2));
            const TDumpPlace h = edit.Locate(high);
            const TDumpPlace l = edit.Locate(high + 1);
            // The column after a pair belongs to the byte before it, not to the next one. Typing
            // and deleting there depend on this.
            const TDumpPlace a = edit.Locate(high + 2);
            const TDumpPlace c = edit.Locate(edit.CharacterOffset(i));
            EXPECT_EQ(h.Column, TDumpColumn::High);
            EXPECT_EQ(l.Column, TDumpColumn::Low);
            EXPECT_EQ(a.Column, TDumpColumn::After);
            EXPECT_EQ(c.Column, TDumpColumn::Character);
            EXPECT_EQ(h.Byte, i);
            EXPECT_EQ(l.Byte, i);
            EXPECT_EQ(a.Byte, i);
            EXPECT_EQ(c.Byte, i);
            // A direct comparison works because the bytes 30 .. 57 are printable ASCII, which the
            // character column shows unchanged. Bytes outside that range may appear as something
            // else.
            EXPECT_EQ(edit.Text()[edit.CharacterOffset(i)], Forty()[i]);
        }
    }
}

TEST(DumpEditRender, AnyRangeOfLinesIsThatPartOfTheText)
{
    std::string bytes = Forty();
    // The two bytes straddle a line end at starts 0 and 16. At start 7 the first line holds only
    // nine bytes, so the same character lies in the middle of the second line.
    bytes[15] = '\x82'; // a character across a line end
    bytes[16] = '\xA0';
    for (const std::int64_t start : {0, 7, 16}) {
        const TDumpEdit edit(bytes, start);
        const std::string text = edit.Text();
        EXPECT_EQ(text, oracle::ShownDump(bytes, start, 0));
        EXPECT_EQ(text.size(), edit.TextLength());
        for (std::size_t a = 0; a <= edit.LineCount(); ++a)
            for (std::size_t b = a; b <= edit.LineCount(); ++b)
                EXPECT_EQ(edit.RenderLines(a, b), text.substr(std::min(text.size(), a * 78), (b - a) * 78))
                    << start << ' ' << a << ' ' << b;
    }
    // An empty block still has one line, the address and seven blanks, so there is always a place
    // for a caret.
    EXPECT_EQ(TDumpEdit("", 0x400).Text(), "00000400       ");
}

// A change of one byte can change the pairing of every lead byte after it
// up to the first other byte: the lines reported reach that far.
TEST(DumpEditRender, AnOvertypeReportsTheLinesALeadRunCarriesItTo)
{
    std::string bytes(64, '\x81');
    bytes += "AB";
    TDumpEdit edit(bytes, 0);
    edit.SetInsertMode(false);
    const std::string before = edit.Text();
    const TDumpChange change = edit.Type(edit.HighDigitOffset(0), edit.HighDigitOffset(0), "4");
    ASSERT_TRUE(change.Accepted);
    EXPECT_EQ(change.FirstLine, 0u);
    EXPECT_EQ(change.EndLine, 5u);
    // The number of bytes is unchanged, so no pair moves, and the change has an end that can be
    // given.
    EXPECT_FALSE(change.ToEnd);
    EXPECT_NE(before.substr(3 * 78, 78), edit.Text().substr(3 * 78, 78));
}

TEST(DumpEditRender, InsertionsReportEveryLineFromTheChangedOne)
{
    TDumpEdit edit(std::string(100, 'x'), 0);
    const TDumpChange change = edit.Type(edit.HighDigitOffset(50), edit.HighDigitOffset(50), "4");
    EXPECT_TRUE(change.ToEnd);
    EXPECT_EQ(change.FirstLine, 3u);
    EXPECT_EQ(change.EndLine, 7u);
}

// ---- paste ------------------------------------------------------------------------

struct PasteCase {
    const char* name;
    const char* text;
    // No value means that the paste is refused, which differs from an empty string: text with no
    // pairs in it must not be read as zero bytes.
    std::optional<std::string> bytes;
    friend void PrintTo(const PasteCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("text", c.text)("bytes", c.bytes);
    }
};

class PastedPairs : public ::testing::TestWithParam<PasteCase> {};

TEST_P(PastedPairs, AreReadOrRefused)
{
    EXPECT_EQ(TDumpEdit::ParsePastedPairs(GetParam().text), GetParam().bytes);
}

// The row with zero bytes needs the s suffix on its expected value, since a plain literal would
// end at the first zero and expect only "AB".
INSTANTIATE_TEST_SUITE_P(
    Forms, PastedPairs,
    ::testing::Values(
        PasteCase{"Spaced", "41 42 4a", "ABJ"}, PasteCase{"RunTogether", "41424A", "ABJ"},
        PasteCase{"LineBreaks", "41 42\r\n43\n44", "ABCD"}, PasteCase{"DashBetweenPairs", "37-38", "78"},
        PasteCase{"DumpLine",
                  "00000000  30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46  0123456789ABCDEF \r\n"
                  "00000010  47 48 49 4A                                      GHIJ",
                  "0123456789ABCDEFGHIJ"},
        PasteCase{"DumpLineAtAnOddStart", "00000010                                      41 42 00 01              AB..", "AB\0\1"s},
        PasteCase{"DumpLineTrimmed", "00000010  47 48", "GH"},
        PasteCase{"CharactersThatLookLikePairsAreNotRead",
                  "00000000  30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46  0123456789ABCDEF", "0123456789ABCDEF"},
        PasteCase{"Text", "hello", std::nullopt}, PasteCase{"HalfPair", "4 142", std::nullopt},
        PasteCase{"OddDigits", "414", std::nullopt}, PasteCase{"Empty", "", std::nullopt},
        PasteCase{"OnlyBreaks", "\r\n", std::nullopt},
        // Pairs, two spaces, then more: the end of a dump line's pairs and its
        // characters, which may look like pairs.
        PasteCase{"PairsThenACharacterColumn", "38 39  89", std::nullopt},
        PasteCase{"DumpLineWithAHalfPair", "00000010  47 4", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DumpEditCopy, CopiedPairsPasteBackTheSameBytes)
{
    TDumpEdit edit(Forty(), 3);
    const std::size_t from = edit.HighDigitOffset(5);
    // Two past the high digit, so that byte 30 is inside the selection: bytes 5 to 30 are 26 in
    // number, as the expected value below counts them.
    const std::size_t to = edit.HighDigitOffset(30) + 2;
    const std::string copied = edit.CopyText(from, to);
    EXPECT_EQ(copied.substr(0, 8), "35 36 37");
    // Index 40 is one past the last byte, so the paste appends. Equal ends keep it from replacing
    // anything.
    ASSERT_TRUE(edit.Paste(edit.CaretBefore(40), edit.CaretBefore(40), copied).Accepted);
    EXPECT_EQ(edit.Bytes(), Forty() + Forty().substr(5, 26));
    // The dump's own text pastes as its bytes.
    TDumpEdit other("", 0);
    // The pasted text begins with three empty slots because of its start of 3. They must not turn
    // into bytes, and the addresses in the text do not move the data in the target, which starts
    // at 0.
    ASSERT_TRUE(other.Paste(10, 10, edit.Text()).Accepted);
    EXPECT_EQ(other.Bytes(), edit.Bytes());
}

// Ctrl+End puts the caret at the end of the last line, in the character
// column: lines copied from the dump pasted there are still their bytes,
// while other text there is taken as characters.
TEST(DumpEditCopy, DumpLinesPastedInTheCharacterColumnAreTheirBytes)
{
    TDumpEdit edit(Forty(), 0);
    const std::string firstLine = edit.RenderLines(0, 1);
    const std::size_t end = edit.TextLength();
    // The rest of the test means nothing if the end of the text is not in the character column,
    // hence an assertion that stops it.
    ASSERT_EQ(edit.Locate(end).Column, TDumpColumn::Character);
    ASSERT_TRUE(edit.Paste(end, end, firstLine).Accepted);
    EXPECT_EQ(edit.Bytes(), Forty() + Forty().substr(0, 16));
    // The first paste added a line's worth of bytes, so the earlier end offset now points into the
    // middle of the dump and has to be read again.
    const std::size_t newEnd = edit.TextLength();
    // In the pair columns this text would be two bytes. Here it goes in as the five characters it
    // consists of, blank included.
    ASSERT_TRUE(edit.Paste(newEnd, newEnd, "41 42").Accepted);
    EXPECT_EQ(edit.Bytes(), Forty() + Forty().substr(0, 16) + "41 42");
}

// ---- a randomized run against the reference -------------------------------------

TEST(DumpEditRandom, KeystrokesMatchTheReference)
{
    // The seed is fixed, and the standard fixes the sequence that std::mt19937 gives for it, so a
    // failure comes back on the next run. One generator feeds all blocks: an added or removed draw
    // changes everything after it.
    std::mt19937 random(20270105);
    // A bound of 0 gives 0 instead of a division by zero. Plain remainders also keep the run the
    // same everywhere, which the standard library's distributions do not promise.
    const auto pick = [&](unsigned bound) {
        return bound == 0 ? 0u : static_cast<unsigned>(random() % bound);
    };
    for (int block = 0; block < 1000; ++block) {
        std::string bytes = oracle::PickBytes(pick, block % 3 == 0 ? 20 : 90);
        // Long runs of lead bytes, whose pairing one changed byte turns over
        // on every line up to the run's end.
        if (block % 5 == 1)
            for (char& b : bytes)
                if (pick(8) != 0)
                    b = '\x81';
        // One block in seven starts between FFFFFF00 and FFFFFF3F, near the top of 32 bits; the LL
        // suffix keeps the sum in 64 bits. The others start at 0 to 47, which reaches each of the
        // sixteen slots.
        const std::int64_t start = block % 7 == 0 ? 0xFFFFFF00LL + pick(64) : pick(48);
        // The byte taken to follow the block is 0x81, 0x41 or 0, each about a third of the time.
        // It matters when the block ends in a lead byte, whose display can depend on what comes
        // next.
        const unsigned char following = static_cast<unsigned char>(pick(3) == 0 ? 0x81 : pick(2) ? 0x41 : 0);
        TDumpEdit edit(bytes, start, following);
        // The reference starts from the same bytes as the dump and is handed to each step along
        // with it, so the two go through one shared history of a hundred steps.
        oracle::DumpReference ref{bytes, {}, {}};
        for (int k = 0; k < 100; ++k) {
            const std::string failure = oracle::DumpEditStep(edit, ref, following, pick);
            // An empty string means that the step matched. The first mismatch ends the test,
            // because later steps would only compare two states that have already drifted apart.
            ASSERT_EQ(failure, "") << "block " << block << " step " << k << " start " << start;
        }
    }
}

// The revision moves with every change of the bytes, undo and redo
// included, and with nothing else; two dumps never share one.
TEST(DumpEditRevision, MovesWithTheBytesAlone)
{
    TDumpEdit edit(std::string(40, 'A'));
    TDumpEdit other(std::string(40, 'A'));
    // The bytes are equal, yet the revisions must differ: the number identifies a dump together
    // with its state, not the content.
    EXPECT_NE(edit.Revision(), other.Revision());
    std::vector<std::uint64_t> seen{edit.Revision(), other.Revision()};
    // Compares with each revision seen so far, not just the latest, and then records the new one.
    // This catches an undo that goes back to an old number along with the old bytes.
    auto expectNew = [&](const char* what) {
        for (std::uint64_t r : seen)
            EXPECT_NE(edit.Revision(), r) << what;
        seen.push_back(edit.Revision());
    };
    const std::size_t high = edit.HighDigitOffset(3);
    ASSERT_TRUE(edit.Type(high, high, "4").Accepted);
    expectNew("typed");
    const std::uint64_t typed = edit.Revision();
    EXPECT_FALSE(edit.Type(0, 0, "4").Accepted); // the address column
    // Nothing has been undone yet, so this is refused and, like the refused key above, must leave
    // the revision alone.
    EXPECT_FALSE(edit.Redo().Accepted);
    (void)edit.CopyText(high, high + 5);
    EXPECT_EQ(edit.Revision(), typed) << "refusals and reads change nothing";
    ASSERT_TRUE(edit.Undo().Accepted);
    // The bytes are now those of the start again, but the revision has to be a fourth value,
    // different from the first.
    expectNew("undone");
    ASSERT_TRUE(edit.Redo().Accepted);
    expectNew("redone");
}

} // namespace
} // namespace peruka
