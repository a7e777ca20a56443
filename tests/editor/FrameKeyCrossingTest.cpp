// SPDX-License-Identifier: GPL-3.0-or-later
// Crossing blocks with the keys: on the press, in text and dump mode, and a
// held key running on through the blocks until it goes up.
#include "FrameFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <set>

namespace peruka {
namespace {

using testing::FrameFixture;
using testing::NumberedLines;

// Sends key events straight to the editor widget and checks which block the window then shows,
// where the caret lands and what happens to the bytes. OpenBlocks cuts a file of numbered lines
// into small blocks, the tests put the caret on a block's edge, and Press and Release are sent
// apart so that the state between them can be examined. A first press has its effect before Press
// returns, while a crossing by a repeated press shows after processEvents has run. An edited block
// is committed before it is left, so a refused commit keeps the window where it is.
class FrameKeyCrossing : public FrameFixture {
protected:
    // Blocks of 1024 bytes of numbered lines.
    void OpenBlocks(int lines)
    {
        // The division is set before Open, which loads the file and shows block 0. A line is 20
        // characters plus CR LF, 22 bytes, so a block holds about 46 lines.
        form->Document1.DivisionCount = -1;
        form->Document1.DivisionSize = 1024;
        Open(NumberedLines(lines));
    }

    // Sends the key-down alone, unlike Key, which adds the key-up. With repeat set, the event is
    // marked as auto-repeat, as for a key held down.
    void Press(int key, bool repeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(Edit().plainTextEdit(), &press);
    }

    void Release(int key)
    {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(Edit().plainTextEdit(), &release);
    }

    // Lines count from 0 here, so the last is lineCount() - 1. The caret goes to its start, the
    // position an upward crossing must also leave it at.
    void CaretOnLastLine() { Edit().setSelStart(Edit().lineStart(Edit().lineCount() - 1)); }

    [[nodiscard]] bool CaretInView() const
    {
        // The whole caret rectangle has to lie inside the viewport; a caret cut off at the edge
        // does not count as in view.
        QPlainTextEdit* edit = Edit().plainTextEdit();
        return edit->viewport()->rect().contains(edit->cursorRect());
    }
};

TEST_F(FrameKeyCrossing, ThePressCrossesAndTheReleaseDoesNothingMore)
{
    struct Case {
        const char* name;
        TMode mode;
        int key;
        bool forward;
    };
    const Case cases[] = {
        {"Down, text", TMode::Text, Qt::Key_Down, true},
        {"Page Down, text", TMode::Text, Qt::Key_PageDown, true},
        {"Up, text", TMode::Text, Qt::Key_Up, false},
        {"Page Up, text", TMode::Text, Qt::Key_PageUp, false},
        {"Down, dump", TMode::Dump, Qt::Key_Down, true},
        {"Page Down, dump", TMode::Dump, Qt::Key_PageDown, true},
        {"Up, dump", TMode::Dump, Qt::Key_Up, false},
        {"Page Up, dump", TMode::Dump, Qt::Key_PageUp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is opened afresh for each case, so a case doesn't start from the block or mode
        // the one before it left.
        OpenBlocks(100); // 2200 bytes: three blocks
        ASSERT_EQ(form->Document1.BlockCount, 3);
        form->SwitchMode(c.mode);
        // The middle of the three blocks has a neighbour on both sides, so both directions can
        // start from it: forward ends in block 2, backward in block 0.
        form->ShowBlock(1);
        if (c.forward)
            CaretOnLastLine();
        else
            Edit().setSelStart(0);
        Press(c.key);
        // Checked before any event loop run, so the crossing must have happened within the press
        // itself. The checks below describe the new block and mean nothing if this one fails.
        ASSERT_EQ(form->BlockIndex, c.forward ? 2 : 0);
        const std::int64_t caret = Edit().selStart();
        const int top = Edit().firstVisibleLine();
        if (c.forward) {
            EXPECT_EQ(caret, 0);
            EXPECT_EQ(top, 0);
        } else {
            EXPECT_EQ(caret, Edit().lineStart(Edit().lineCount() - 1));
            EXPECT_TRUE(CaretInView());
            // A block entered from below is scrolled towards its end, so its first line is no
            // longer at the top.
            EXPECT_GT(top, 0);
        }
        Release(c.key);
        // Runs whatever the release may have queued, so that a late second crossing or scroll
        // would show in the checks below.
        QApplication::processEvents();
        EXPECT_EQ(form->BlockIndex, c.forward ? 2 : 0);
        EXPECT_EQ(Edit().selStart(), caret);
        EXPECT_EQ(Edit().firstVisibleLine(), top);
        // The panel counts blocks from 1: block 2 reads "3/3" and block 0 reads "1/3".
        EXPECT_EQ(form->PanelText(7), QStringLiteral("%1/3").arg(form->BlockIndex + 1));
    }
}

TEST_F(FrameKeyCrossing, ADumpEditIsCommittedByTheCrossingPress)
{
    OpenBlocks(100);
    form->SwitchMode(TMode::Dump);
    const std::string before = Stored();
    // Byte 1 of block 0 ("0" of the first line's number) overtyped as 0x41.
    Edit().select(13, 2);
    // Two hex digits replace two, so the dump's columns keep their places. The bytes are compared
    // after the crossing, when the edit has been taken over.
    Edit().setSelText("41");
    CaretOnLastLine();
    Press(Qt::Key_PageDown);
    EXPECT_EQ(form->BlockIndex, 1);
    std::string expected = before;
    expected[1] = 'A';
    // The whole document is compared, so a commit that touched any other byte would fail too.
    EXPECT_EQ(Stored(), expected);
    Release(Qt::Key_PageDown);
}

TEST_F(FrameKeyCrossing, AHeldKeyRunsThroughEveryBlockAndBack)
{
    OpenBlocks(300); // 6600 bytes: seven blocks
    const int blocks = form->Document1.BlockCount;
    ASSERT_GE(blocks, 6);
    // Both forward keys start at block 0 and both backward keys at the last block, so the pairs
    // don't depend on where the previous one ended.
    for (const auto& [key, forward] : {std::pair{Qt::Key_PageDown, true}, std::pair{Qt::Key_Down, true},
                                       std::pair{Qt::Key_PageUp, false}, std::pair{Qt::Key_Up, false}}) {
        SCOPED_TRACE(key);
        form->ShowBlock(forward ? 0 : blocks - 1);
        if (forward)
            Edit().setSelStart(0);
        else
            CaretOnLastLine();
        std::set<int> seen{form->BlockIndex};
        int last = form->BlockIndex;
        Press(key);
        // The limit ends the loop if the key gets stuck. Down needs roughly a press per line,
        // about 300 for this file, so 2000 leaves ample room.
        for (int i = 0; i < 2000 && form->BlockIndex != (forward ? blocks - 1 : 0); ++i) {
            Press(key, true);
            // A repeat's crossing waits for the event loop, so without this call the block would
            // not change during the loop.
            QApplication::processEvents();
            // One block at a time, each shown from the edge it was entered at.
            ASSERT_LE(std::abs(form->BlockIndex - last), 1);
            if (form->BlockIndex != last) {
                if (forward)
                    EXPECT_EQ(Edit().selStart(), 0);
                else
                    EXPECT_EQ(Edit().selStart(), Edit().lineStart(Edit().lineCount() - 1));
            }
            last = form->BlockIndex;
            seen.insert(last);
        }
        Release(key);
        QApplication::processEvents();
        EXPECT_EQ(form->BlockIndex, forward ? blocks - 1 : 0);
        // As many different blocks seen as there are blocks means that none was skipped.
        EXPECT_EQ(static_cast<int>(seen.size()), blocks);
    }
}

TEST_F(FrameKeyCrossing, RepeatsFasterThanTheBlocksAreMerged)
{
    OpenBlocks(300);
    form->ShowBlock(2);
    CaretOnLastLine();
    // All three are repeats, with no first press before them, because a first press would cross at
    // once.
    Press(Qt::Key_PageDown, true);
    Press(Qt::Key_PageDown, true);
    Press(Qt::Key_PageDown, true);
    EXPECT_EQ(form->BlockIndex, 2) << "a held key's crossing waits for the event loop";
    QApplication::processEvents();
    // Three waiting repeats give one crossing, from 2 to 3 and not to 5. The second event run
    // below shows that none is left over.
    EXPECT_EQ(form->BlockIndex, 3);
    EXPECT_EQ(Edit().selStart(), 0);
    QApplication::processEvents();
    EXPECT_EQ(form->BlockIndex, 3);
    Release(Qt::Key_PageDown);
}

TEST_F(FrameKeyCrossing, TheReleaseStopsAHeldKeyAtOnce)
{
    OpenBlocks(300);
    form->ShowBlock(4);
    Edit().setSelStart(0);
    Press(Qt::Key_Up, true);
    // The key goes up while the crossing is still waiting, before the event loop has had a chance
    // to run it.
    Release(Qt::Key_Up);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(form->BlockIndex, 4) << "no crossing is left behind the key";
    EXPECT_EQ(Edit().selStart(), 0);
    // Pressed again, it crosses at once.
    Press(Qt::Key_Up);
    EXPECT_EQ(form->BlockIndex, 3);
    Release(Qt::Key_Up);
}

TEST_F(FrameKeyCrossing, AnEditThatCannotBeCommittedStopsTheCrossingAndAHeldKeyAsksOnce)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    // The length is given because the text holds a zero byte, which would otherwise end it; 19
    // bytes reach to the "e" of "end". The literal is split after \x01 because C and D would be
    // read as more hex digits.
    Open(std::string("line one\r\nAB\x00\x01" "CD\r\nend\r\n", 19) + std::string(3000, 'a'), "a.bin");
    ASSERT_EQ(Edit().text().substr(10, 8), "AB~0001~");
    // Without its opening tilde the text reads "AB0001~", which can't be turned back into bytes.
    Edit().select(12, 1); // the tilde that opens ~0001~
    Edit().setSelText("");
    const std::string edited = Edit().text();
    const std::string stored = Stored();
    // Two answers for the two presses that may ask: the first one and the new one after the
    // release.
    questions.answerMessage(platform::Button::Ok).answerMessage(platform::Button::Ok);
    // Counts by caption, so questions of another kind don't disturb the number.
    auto warnings = [this] {
        int n = 0;
        for (const auto& asked : questions.asked())
            n += asked.caption == QStringLiteral("警告") ? 1 : 0;
        return n;
    };
    CaretOnLastLine();
    Press(Qt::Key_PageDown);
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(warnings(), 1);
    // Held on, the key runs back down to the edge and is not asked again.
    for (int i = 0; i < 50; ++i) {
        Press(Qt::Key_PageDown, true);
        QApplication::processEvents();
    }
    // CaretLine counts from 1, so equality with the line count means the last line.
    EXPECT_EQ(form->CaretLine(), form->EditorLineCount());
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(warnings(), 1);
    Release(Qt::Key_PageDown);
    // A new press asks again; the user's text and the bytes stay as they were.
    Press(Qt::Key_PageDown);
    EXPECT_EQ(warnings(), 2);
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(Edit().text(), edited);
    EXPECT_EQ(Stored(), stored);
    Release(Qt::Key_PageDown);
}

TEST_F(FrameKeyCrossing, KeysAwayFromTheEdgeOrWithModifiersStayInTheBlock)
{
    OpenBlocks(100);
    form->ShowBlock(1);
    Edit().setSelStart(0);
    Press(Qt::Key_Down);
    Release(Qt::Key_Down);
    EXPECT_EQ(form->BlockIndex, 1);
    EXPECT_EQ(form->CaretLine(), 2);
    CaretOnLastLine();
    // Built by hand because Press sends no modifiers.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_PageDown, Qt::ShiftModifier);
    QApplication::sendEvent(Edit().plainTextEdit(), &shifted);
    EXPECT_EQ(form->BlockIndex, 1);
    // At the file's ends the keys are the editor's own.
    form->ShowBlock(2);
    CaretOnLastLine();
    Press(Qt::Key_PageDown);
    // The repeat and the event run make sure that no crossing is queued at the file's end either.
    Press(Qt::Key_PageDown, true);
    QApplication::processEvents();
    EXPECT_EQ(form->BlockIndex, 2);
    Release(Qt::Key_PageDown);
}

} // namespace
} // namespace peruka
