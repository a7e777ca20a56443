// SPDX-License-Identifier: GPL-3.0-or-later
// The editor control on paragraphs too long for one widget block: the
// pieces it shows them in are no bytes, every position and edit stays
// byte-exact across a join, and the display lines are the widget's own.
#include "platform/LineMeasure.h"
#include "platform/RichEdit.h"
#include "RichEditSupport.h"

#include "model/Notation.h"
#include "support/CasePrinter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <random>
#include <string>

using peruka::platform::LineMeasure;
using peruka::platform::RichEdit;
using namespace peruka::platform::edit_support;

namespace {

// `s` may hold any bytes, but a zero byte in a literal would end it early, as a string_view made
// from a literal stops there.
std::string repeat(std::string_view s, std::size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// Counts the pieces of a cut paragraph one by one, so a result above the number of paragraphs
// proves that something was cut.
int blockCount(RichEdit& edit)
{
    return edit.plainTextEdit()->document()->blockCount();
}

// The byte offset where widget block `n` starts: the n-th join when the
// text is one paragraph.
std::int64_t blockStartByte(RichEdit& edit, int n)
{
    // The byte offset is read by placing the caret and asking selStart(), because widget positions
    // also count a separator at each join that stands for no byte. The caller's cursor, selection
    // included, is put back afterwards. A block number out of range yields position 0, which
    // JoinTest::SetUp() rules out by requiring a join above 0.
    QPlainTextEdit* w = edit.plainTextEdit();
    const QTextCursor saved = w->textCursor();
    QTextCursor c = saved;
    c.setPosition(w->document()->findBlockByNumber(n).position());
    w->setTextCursor(c);
    const std::int64_t at = edit.selStart();
    w->setTextCursor(saved);
    return at;
}

// Window size is part of the test data here: where a long paragraph is cut depends on the width,
// so the control is sized, shown and laid out before any text is set.
class LongLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        edit.resize(700, 450);
        edit.show();
        QApplication::processEvents();
    }
    RichEdit edit;
};

// ---- whole texts: exact bytes, counts that are the widget's

struct LongCase {
    const char* name;
    std::string bytes;
    // Prints the size in place of the bytes, which run to a megabyte and more.
    friend void PrintTo(const LongCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("size", c.bytes.size());
    }
};

// Must stay above kLongCases, whose initialisers read it: objects in one source file are
// initialised in the order they are defined, and a later definition would still be empty when
// used.
const std::string kMegabyteOfNul(1 << 20, '\0');

// Besides sheer length, the cases cover text with spaces to wrap at, double-byte characters that
// must not be split, bytes shown as substitutes, and long paragraphs next to short ones. The last
// mixes two kinds of line break, which text() has to give back each in its place.
const LongCase kLongCases[] = {
    {"MegabyteOfLetters", std::string(1 << 20, 'A')},
    {"MegabyteOfNulAsText", peruka::BlockToText(kMegabyteOfNul, false)},
    {"MegabyteOfNulAsBinary", peruka::BlockToBinary(kMegabyteOfNul)},
    {"WordsWithoutBreak", repeat("minified(code);var x=1; ", 12'000)},
    {"JapaneseWithoutBreak", repeat("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x81\x42", 3'000)},
    {"SubstitutesAndControls", repeat("\x80\x81\x20\x01\x7F\x85\x40z", 2'000)},
    {"LongLineBetweenShortOnes", "first\r\n" + std::string(40'000, 'q') + "\r\nlast\r\n"},
    {"LongLineWithTheSecondBreakKind", "a\r\n" + repeat(std::string(5'000, 'x') + "\n", 4) + "b\r\n"},
};

class LongTextTest : public LongLine, public ::testing::WithParamInterface<std::tuple<LongCase, bool>> {};

// The counter works from the bytes before any document exists, the control from its pieces and the
// widget from its layout. All three must agree, with and without wrapping, or scrolling and line
// queries would drift apart.
TEST_P(LongTextTest, ComesBackExactlyAndCountsWhatTheWidgetShows)
{
    const auto& [c, wrap] = GetParam();
    // Set before counting, since the number of display lines depends on the wrap mode; the events
    // let the new layout settle.
    edit.setWordWrap(wrap);
    QApplication::processEvents();
    const std::int64_t counted = edit.countDisplayLines(c.bytes);
    edit.setText(c.bytes);
    // The text with "first" and "last" has four paragraphs, the empty one at the end included, so
    // a fifth block can come only from a cut.
    ASSERT_GT(blockCount(edit), 4) << "laid out in pieces";
    // Compared inside EXPECT_TRUE so that a mismatch does not print two long texts.
    EXPECT_TRUE(edit.text() == c.bytes) << "text() gives back the bytes";
    EXPECT_EQ(edit.textLength(), static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_FALSE(edit.modified());
    EXPECT_FALSE(edit.canUndo());
    edit.selectAll();
    EXPECT_TRUE(edit.selText() == c.bytes) << "the selection of everything";
    EXPECT_EQ(edit.lineCount(), counted) << "control against the counter";
    EXPECT_EQ(widgetLaidOutLines(edit), counted) << "the widget's own layout";
    QScrollBar* bar = edit.plainTextEdit()->verticalScrollBar();
    // The bar counts display lines, and its maximum is the top line of the last page. With 1000
    // lines and a page of 25 the maximum is 975, and the sum gives 1000 again.
    EXPECT_EQ(bar->maximum() + bar->pageStep(), counted) << "the scroll bar spans every line";
    // Pieces are small enough that a key stroke lays out little.
    QTextDocument* doc = edit.plainTextEdit()->document();
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
        ASSERT_LE(b.length(), 6 * LineMeasure::kPieceUnits) << "block " << b.blockNumber();
}

INSTANTIATE_TEST_SUITE_P(Texts, LongTextTest,
                         ::testing::Combine(::testing::ValuesIn(kLongCases), ::testing::Bool()),
                         [](const auto& info) {
                             // Yields names such as MegabyteOfLetters_Wrap. GoogleTest allows
                             // letters, digits and underscores and wants each name to be unique.
                             return std::string(std::get<0>(info.param).name)
                                 + (std::get<1>(info.param) ? "_Wrap" : "_NoWrap");
                         });

// Tests both sides of the limit: a paragraph of exactly kLongParagraphBytes stays one block, and
// one byte more is cut. Two whole paragraphs would give two blocks, so a third shows the cut.
TEST_F(LongLine, ParagraphsUpToTheLimitStayWhole)
{
    edit.setText(std::string(LineMeasure::kLongParagraphBytes, 'w') + "\r\n"
                 + std::string(LineMeasure::kLongParagraphBytes + 1, 'w'));
    EXPECT_GT(blockCount(edit), 2);
    // The extra 1 is the separator that QTextBlock::length() counts. Bytes and characters match
    // otherwise, as the text is plain ASCII.
    EXPECT_EQ(edit.plainTextEdit()->document()->firstBlock().length(),
              static_cast<int>(LineMeasure::kLongParagraphBytes) + 1)
        << "the paragraph at the limit is one block";
}

TEST_F(LongLine, WrappedPiecesEndWhereTheLineWrapsAnyway)
{
    // An unbroken run in the fixed-pitch face: every display line is full
    // but the last, joins or not.
    const std::size_t n = 200'000;
    edit.setText(std::string(n, 'A'));
    ASSERT_GT(blockCount(edit), 100);
    const std::int64_t perLine = edit.lineLength(0);
    ASSERT_GT(perLine, 10);
    const std::int64_t lines = edit.lineCount();
    // Division rounded up. With 90 letters to a line, (200000 + 89) / 90 is 2223: 2222 full lines
    // and a last one of 20 letters.
    EXPECT_EQ(lines, (static_cast<std::int64_t>(n) + perLine - 1) / perLine);
    // A piece ending in the middle of a line would leave that line short and shift every start
    // after it, so checking each start finds the first bad join.
    for (std::int64_t l = 0; l < lines; ++l)
        ASSERT_EQ(edit.lineStart(l), l * perLine) << "line " << l;
    // The same after the window narrows: the text is cut anew.
    edit.resize(433, 450);
    QApplication::processEvents();
    const std::int64_t narrow = edit.lineLength(0);
    // Guards the checks below, which would prove nothing new if the width in letters had not
    // changed.
    ASSERT_LT(narrow, perLine);
    EXPECT_EQ(edit.lineCount(), (static_cast<std::int64_t>(n) + narrow - 1) / narrow);
    EXPECT_EQ(edit.lineStart(edit.lineCount() - 1), (edit.lineCount() - 1) * narrow);
    EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit));
    EXPECT_EQ(edit.lineCount(), edit.countDisplayLines(edit.text()));
}

TEST_F(LongLine, CuttingAnewKeepsTheSelectionTheViewAndTheFlag)
{
    const std::string text = repeat("0123456789", 30'000);
    edit.setText(text);
    edit.select(123'456, 789);
    edit.scrollLineToTop(500);
    // The top of the view is remembered as a byte offset, because line numbers lose their meaning
    // once the width changes.
    const std::int64_t topByte = edit.lineStart(edit.firstVisibleLine());
    // Set by hand and not through an edit: a step to undo would keep the old pieces, and the
    // resize would then not cut the text anew.
    edit.setModified(true);
    edit.resize(500, 450);
    QApplication::processEvents();
    EXPECT_EQ(edit.selStart(), 123'456);
    EXPECT_EQ(edit.selLength(), 789);
    // The old top byte will rarely start a line at the new width, so the view may be off by up to
    // one line.
    EXPECT_LE(std::abs(edit.lineStart(edit.firstVisibleLine()) - topByte), edit.lineLength(0));
    EXPECT_TRUE(edit.modified());
    EXPECT_TRUE(edit.text() == text);
    EXPECT_EQ(edit.lineCount(), edit.countDisplayLines(text));
}

TEST_F(LongLine, AfterAnEditCountsFollowTheWidgetThroughResizeAndWrap)
{
    // An edit to undo keeps the pieces as they are; their counts still
    // follow the widget.
    edit.setText(std::string(30'000, 'z'));
    edit.setSelStart(1000);
    // This one letter creates the undo step that keeps the pieces, cut for a width of 700, while
    // the window changes around them.
    typeText(edit, QStringLiteral("y"));
    for (int width : {433, 650}) {
        edit.resize(width, 450);
        QApplication::processEvents();
        EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit)) << "width " << width;
    }
    edit.setWordWrap(false);
    EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit)) << "no wrap";
    EXPECT_TRUE(edit.text() == std::string(1000, 'z') + "y" + std::string(29'000, 'z'));
}

// ---- edits at a join

class JoinTest : public LongLine {
protected:
    void SetUp() override
    {
        // The base sizes and shows the window first, as the joins found below depend on its width.
        LongLine::SetUp();
        // Letters with a double-byte character and a substitute in every
        // piece, so that pieces end beside both.
        text = repeat("abcdefghij\x82\xA0klmnopqrst\x80uvwxyz", 1'000);
        edit.setText(text);
        // Leaves room for the tests that use blocks 5 and 7 and the pieces on either side of them.
        ASSERT_GT(blockCount(edit), 10);
        join = blockStartByte(edit, 5);
        ASSERT_GT(join, 0);
    }
    // Bytes of the character at `pos` and of the one before it.
    std::int64_t charAt(std::int64_t pos) const { return text[static_cast<std::size_t>(pos)] == '\x82' ? 2 : 1; }
    // Looks two bytes back for a lead byte, which is enough because 0x82 occurs in this text only
    // as the lead of the pair 82 A0. For `pos` 12 the bytes at 10 and 11 are that pair, so the
    // result is 2. `pos` must be a character boundary, and the test for 2 keeps the index from
    // going below zero.
    std::int64_t charBefore(std::int64_t pos) const
    {
        return pos >= 2 && text[static_cast<std::size_t>(pos) - 2] == '\x82' ? 2 : 1;
    }
    std::string text;
    std::int64_t join = 0;
};

TEST_F(JoinTest, PiecesEndOnCharacterBoundaries)
{
    QTextDocument* doc = edit.plainTextEdit()->document();
    // Starts at 1, since block 0 begins the text and has no join before it.
    for (int n = 1; n < blockCount(edit); ++n) {
        const std::int64_t at = blockStartByte(edit, n);
        EXPECT_NE(text[static_cast<std::size_t>(at) - 1], '\x82') << "join " << n << " inside a pair";
        // 0xDB40 is the high surrogate of the characters U+E0000 to U+E03FF. A piece starting with
        // it would have its tag parted from the character the tag follows.
        EXPECT_NE(doc->findBlockByNumber(n).text().front().unicode(), 0xDB40) << "join " << n << " before a tag";
        edit.setSelStart(at);
        EXPECT_EQ(edit.selStart(), at) << "join " << n;
    }
}

TEST_F(JoinTest, TypingOnEitherSideOfAJoinInsertsExactlyThere)
{
    QPlainTextEdit* w = edit.plainTextEdit();
    const int blockStart = w->document()->findBlockByNumber(5).position();
    // Two widget positions, one separator apart, stand for the same byte offset. Typing at either
    // must give the same bytes. `blockStart` is computed once, so the second round relies on the
    // undo having restored the pieces too.
    for (const int charPos : {blockStart - 1, blockStart}) { // the end of one piece, the start of the next
        QTextCursor c = w->textCursor();
        c.setPosition(charPos);
        w->setTextCursor(c);
        ASSERT_EQ(edit.selStart(), join);
        typeText(edit, QStringLiteral("X"));
        std::string expected = text;
        expected.insert(static_cast<std::size_t>(join), "X");
        EXPECT_TRUE(edit.text() == expected) << "at widget position " << charPos;
        EXPECT_EQ(edit.selStart(), join + 1);
        edit.undo();
        EXPECT_TRUE(edit.text() == text);
    }
}

// In a plain widget either key would only remove the separator between the two blocks, which here
// stands for no byte. The control has to take the real character on the far side: Backspace the
// one before the join, Delete the one after it.
TEST_F(JoinTest, BackspaceAndDeleteAtAJoinTakeTheCharacterBeyondIt)
{
    struct Key {
        const char* name;
        int key;
        int side; // widget position: 0 the start of the piece after the join, -1 the end of the one before
        std::int64_t from;
    };
    const std::int64_t last = join - charBefore(join);
    const Key keys[] = {
        {"BackspaceAfter", Qt::Key_Backspace, 0, last},
        {"DeleteBefore", Qt::Key_Delete, -1, join},
    };
    QPlainTextEdit* w = edit.plainTextEdit();
    for (const Key& k : keys) {
        // Looked up anew for each key, after the edits, undos and redos of the one before.
        const int blockStart = w->document()->findBlockByNumber(5).position();
        QTextCursor c = w->textCursor();
        c.setPosition(blockStart + k.side);
        w->setTextCursor(c);
        const std::int64_t lines = edit.lineCount();
        // One or two bytes, depending on whether the character taken is the double-byte one; half
        // a pair must never remain.
        const auto len = static_cast<std::size_t>(k.key == Qt::Key_Delete ? charAt(join) : charBefore(join));
        pressKey(edit, k.key);
        std::string expected = text;
        expected.erase(static_cast<std::size_t>(k.from), len);
        EXPECT_TRUE(edit.text() == expected) << k.name << ": length " << edit.textLength() << " for " << expected.size();
        EXPECT_EQ(edit.selStart(), k.from) << k.name;
        EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit)) << k.name;
        // Removing one character may change the count by a line at most; more would mean that the
        // paragraph was cut quite differently.
        EXPECT_LE(std::abs(edit.lineCount() - lines), 1) << k.name;
        edit.undo();
        EXPECT_TRUE(edit.text() == text) << k.name << " undone";
        edit.redo();
        EXPECT_TRUE(edit.text() == expected) << k.name << " redone";
        edit.undo();
        ASSERT_TRUE(edit.text() == text);
    }
}

TEST_F(JoinTest, SelectionAcrossJoinsIsItsBytes)
{
    const std::int64_t from = join - 7;
    // Ends three bytes into block 7, so the range crosses the joins that start blocks 5, 6 and 7.
    // Any separator counted as a byte would make the length wrong.
    const std::int64_t length = blockStartByte(edit, 7) + 3 - from; // over three joins
    edit.select(from, length);
    EXPECT_EQ(edit.selStart(), from);
    EXPECT_EQ(edit.selLength(), length);
    const std::string piece = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length));
    EXPECT_TRUE(edit.selText() == piece);

    // Copied and pasted elsewhere, replaced by typing, undone and redone.
    edit.copy();
    edit.setSelStart(0);
    edit.paste();
    // A join copied as a line break would show up here as extra bytes inside the pasted piece.
    EXPECT_TRUE(edit.text() == piece + text) << "pasted";
    edit.undo();
    EXPECT_TRUE(edit.text() == text);
    edit.select(from, length);
    typeText(edit, QStringLiteral("Q"));
    std::string replaced = text;
    replaced.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(length), "Q");
    EXPECT_TRUE(edit.text() == replaced) << "typed over";
    EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit));
    edit.undo();
    EXPECT_TRUE(edit.text() == text) << "undone";
    edit.redo();
    EXPECT_TRUE(edit.text() == replaced) << "redone";
}

// The text has no line break of its own, and the typed one is stored as CR LF. It must go in once,
// although the caret already stands where one block ends and another begins.
TEST_F(JoinTest, EnterAtAJoinTypesOneBreakOfTheParagraphKind)
{
    edit.setSelStart(join);
    pressKey(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    std::string expected = text;
    expected.insert(static_cast<std::size_t>(join), "\r\n");
    EXPECT_TRUE(edit.text() == expected);
    typeText(edit, QStringLiteral("after"));
    // The offset of 2 skips the break just typed, so this also checks that the caret went past
    // both of its bytes.
    expected.insert(static_cast<std::size_t>(join) + 2, "after");
    EXPECT_TRUE(edit.text() == expected);
    EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit));
}

// The end of one piece and the start of the next are a single stop for the caret. A press spent on
// moving between them would leave selStart() unchanged and fail here.
TEST_F(JoinTest, ArrowKeysStepOverAJoinOneCharacterAPress)
{
    const std::int64_t before = join - charBefore(join);
    edit.setSelStart(before);
    pressKey(edit, Qt::Key_Right);
    EXPECT_EQ(edit.selStart(), join);
    pressKey(edit, Qt::Key_Right);
    EXPECT_EQ(edit.selStart(), join + charAt(join));
    pressKey(edit, Qt::Key_Left);
    EXPECT_EQ(edit.selStart(), join);
    pressKey(edit, Qt::Key_Left);
    EXPECT_EQ(edit.selStart(), before);
    pressKey(edit, Qt::Key_Right, Qt::ShiftModifier);
    pressKey(edit, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(edit.selStart(), before);
    EXPECT_EQ(edit.selLength(), charBefore(join) + charAt(join)) << "one character on either side";
    EXPECT_TRUE(edit.selText() == text.substr(static_cast<std::size_t>(before), static_cast<std::size_t>(edit.selLength())));
}

TEST_F(JoinTest, LineQueriesNearAJoin)
{
    // The join starts a display line of its own.
    const std::int64_t line = edit.lineFromPos(join);
    EXPECT_EQ(edit.lineStart(line), join);
    EXPECT_EQ(edit.lineFromPos(join - 1), line - 1);
    EXPECT_EQ(edit.lineStart(line - 1) + edit.lineLength(join - 1), join) << "the line before ends at the join";
    EXPECT_EQ(edit.lineLength(join), edit.lineStart(line + 1) - join);
    // Every line start and length tiles the text, joins and all.
    std::int64_t sum = 0;
    // Walks the lines by adding up their lengths, so a gap, an overlap or a line of length zero
    // fails at the next line. The text has no breaks, so the lengths must add up to its size.
    for (std::int64_t l = 0; l < edit.lineCount(); ++l) {
        ASSERT_EQ(edit.lineStart(l), sum) << "line " << l;
        ASSERT_EQ(edit.lineFromPos(sum), l) << "line " << l;
        sum += edit.lineLength(sum);
    }
    EXPECT_EQ(sum, static_cast<std::int64_t>(text.size()));
}

TEST_F(JoinTest, PastedLongLineIsCutIntoPiecesToo)
{
    const std::string line = repeat("pasted ", 3'000);
    edit.setSelStart(join);
    const int blocks = blockCount(edit);
    edit.setSelText(line);
    // The 21000 bytes arrive in the middle of a paragraph already cut, and the many new blocks
    // show that inserted text is cut as well, not just text given to setText().
    EXPECT_GT(blockCount(edit), blocks + 20);
    std::string expected = text;
    expected.insert(static_cast<std::size_t>(join), line);
    EXPECT_TRUE(edit.text() == expected);
    EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit));
    edit.undo();
    EXPECT_TRUE(edit.text() == text);
    // Undo takes away the added joins along with the bytes, so the pieces do not pile up over
    // repeated edits.
    EXPECT_EQ(blockCount(edit), blocks);
}

// ---- the counter's wrap of long runs

TEST_F(LongLine, RunsLongerThanALineWrapAsTheWidgetWrapsThem)
{
    // Runs without a break opportunity are broken anywhere; runs that fit
    // move to the next line whole. Paragraphs short enough to stay whole,
    // so that the widget wraps them itself.
    std::mt19937 rng(11);
    for (int round = 0; round < 120; ++round) {
        std::string text;
        while (text.size() < 900) {
            static const char* runs[] = {"A", "0", ".", "\x82\xA0", "-", "/", "x", "\x80", "~"};
            const char* run = runs[rng() % 9];
            // About one run in three may reach 300 characters, longer than a line in a narrow
            // window; the others stay within 12 and usually fit.
            const std::size_t len = 1 + rng() % (rng() % 3 == 0 ? 300 : 12);
            for (std::size_t k = 0; k < len; ++k)
                text += run;
            if (rng() % 2)
                text += std::string(1 + rng() % 3, ' ');
        }
        text.erase(0, text.find_first_not_of(' '));
        // Widths from 120 to 719, so the same kinds of run meet both narrow and wide lines. The
        // events are processed before the text is set, so that the layout uses the new width.
        edit.resize(120 + static_cast<int>(rng() % 600), 300);
        QApplication::processEvents();
        edit.setText(text);
        // Stops at the first mismatch and prints the round and the text, which with the window
        // width is what is needed to repeat it.
        ASSERT_EQ(edit.lineCount(), widgetLaidOutLines(edit)) << "round " << round << ": " << text;
    }
}

} // namespace
