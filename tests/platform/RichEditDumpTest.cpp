// SPDX-License-Identifier: GPL-3.0-or-later
// The control's byte editing: a dump whose every edit is an operation on
// its bytes, shown again from them (the lines in view at once, the rest
// later), with refusals reported and the widget taking no edit itself.
#include "platform/RichEdit.h"
#include "RichEditSupport.h"

#include "../../fuzz/model/DumpEditOracle.h"
#include "platform/EditorText.h"
#include "support/CasePrinter.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using peruka::TDumpEdit;
using peruka::TDumpRefusal;
using peruka::platform::RichEdit;
using namespace peruka::platform::edit_support;

namespace {

// The seed fixes the sequence std::mt19937 yields, so a failing test sees the same bytes on every
// run. Zero bytes and bytes above 0x7F can occur, which is why the buffer is sized first and
// filled by index.
std::string Noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Offset in the dump text of the first hex digit of byte `b`. A row takes 78 characters, line
// break included, and holds 16 bytes whose pairs start three columns apart, the first at column
// 10. Byte 20 is pair 4 of row 1: 78 * 1 + 3 * 5 + 7 = 100. The second digit is one further on.
std::size_t High(std::size_t b)
{
    return 78 * (b / 16) + 3 * (b % 16 + 1) + 7;
}

// Tests compare three things: the bytes in dump(), the answers of text() and its kin, and what the
// widget's document really holds. The last can lag behind the other two after an edit, so it is
// read through DocumentLine() and DocumentText() and never through the control's own text().
class RichEditDump : public ::testing::Test {
protected:
    void SetUp() override
    {
        edit.resize(700, 450);
        edit.show();
        QApplication::processEvents();
    }

    // Returns only when no line is pending, so that a test starts from a document that shows the
    // whole dump and any lag seen later comes from its own edit.
    void Show(const std::string& bytes)
    {
        edit.setDump(TDumpEdit(bytes));
        while (edit.linesPending())
            QApplication::processEvents();
    }

    // Line `k` of the document as bytes.
    std::string DocumentLine(int k)
    {
        // Goes to the widget's block directly, since bytesAt() would answer for the new text even
        // while this block still shows the old one.
        const QTextBlock block = edit.plainTextEdit()->document()->findBlockByNumber(k);
        return peruka::platform::edittext::FromDisplay(
            block.text(), {peruka::platform::edittext::Break::CrLf, peruka::platform::edittext::Break::None});
    }

    std::string DocumentText()
    {
        return peruka::platform::edittext::FromDisplay(
            edit.plainTextEdit()->document()->toPlainText(),
            {peruka::platform::edittext::Break::CrLf, peruka::platform::edittext::Break::None});
    }

    // Row `k` of a rendering without its line break: 76 characters, or what is left on a shorter
    // last row. A row that starts past the end of the text makes substr throw, so callers stay
    // within the row count.
    static std::string Line(const std::string& text, int k)
    {
        const std::size_t from = 78 * static_cast<std::size_t>(k);
        return text.substr(from, std::min<std::size_t>(76, text.size() - from));
    }

    // The blocks the view shows.
    std::pair<int, int> InView()
    {
        QPlainTextEdit* w = edit.plainTextEdit();
        // Block numbers serve as row numbers here, because the dump puts one row in one block;
        // ExpectViewShows() passes them on to Line() as they are.
        const int top = w->cursorForPosition(QPoint(0, 0)).blockNumber();
        const int bottom = w->cursorForPosition(QPoint(0, w->viewport()->height() - 1)).blockNumber();
        return {top, bottom};
    }

    // The view's lines against the rendering.
    void ExpectViewShows(const std::string& text, const char* when)
    {
        const auto [top, bottom] = InView();
        for (int k = top; k <= bottom; ++k)
            EXPECT_EQ(DocumentLine(k), Line(text, k)) << when << " line " << k;
    }

    RichEdit edit;
};

// An inserted byte moves every line after it: those in view show the new
// bytes at once, every position and text() answer for the new text at
// once, and the rest of the document follows on idle.
TEST_F(RichEditDump, InsertionShowsTheViewAtOnceAndTheRestOnIdle)
{
    std::string bytes = Noise(64 * 1024, 1);
    Show(bytes);
    // High(20) is 100, the first digit of pair 4 in row 1, so the edit shifts everything from the
    // second row to the end.
    edit.setSelStart(static_cast<std::int64_t>(High(20)));
    typeText(edit, QStringLiteral("7"));
    // One typed digit already makes a whole byte: 7 becomes the high half and the low half is 0
    // until the next digit, hence 0x70.
    bytes.insert(20, 1, '\x70');
    const std::string expected = peruka::oracle::ShownDump(bytes, 0, 0);
    // Rows outside the view still show the old bytes at this point, so a comparison of the whole
    // document has to wait until the flag turns true.
    EXPECT_FALSE(edit.dumpFresh());
    ExpectViewShows(expected, "at once");
    EXPECT_EQ(edit.text(), expected);
    EXPECT_EQ(edit.textLength(), static_cast<std::int64_t>(expected.size()));
    // 65536 bytes fill 4096 rows of 16 exactly, so the one inserted byte needs a row of its own.
    EXPECT_EQ(edit.lineCount(), 4097);
    EXPECT_EQ(edit.bytesAt(78 * 3000, 76), Line(expected, 3000));
    EXPECT_EQ(edit.lineStart(3000), 78 * 3000);
    // The caret moves from the high digit to the low digit of the new byte, at 101, ready to
    // complete it.
    EXPECT_EQ(edit.selStart(), static_cast<std::int64_t>(High(20) + 1));

    // Scrolled to lines not yet shown again: they are before the paint.
    QScrollBar* bar = edit.plainTextEdit()->verticalScrollBar();
    // No events are processed between the scroll and the check, so the rows must be brought up to
    // date by the scrolling itself and not by the idle work.
    bar->setValue(bar->maximum() / 2);
    ExpectViewShows(expected, "scrolled");

    // The bound lets a document that never catches up fail at the expectation below instead of
    // hanging the run.
    for (int i = 0; i < 10000 && !edit.dumpFresh(); ++i)
        QApplication::processEvents();
    EXPECT_TRUE(edit.dumpFresh());
    EXPECT_EQ(DocumentText(), expected);
}

TEST_F(RichEditDump, DeletionAtTheTopKeepsTheLastLineAndTheCountRight)
{
    // 16385 bytes make 1024 full rows and one of a single byte, so deleting any byte must remove a
    // row as well as shift the others.
    std::string bytes = Noise(16 * 1024 + 1, 2); // a last line of one byte
    Show(bytes);
    ASSERT_EQ(edit.lineCount(), 1025);
    int changes = 0;
    QObject::connect(&edit, &RichEdit::changed, [&] { ++changes; });
    edit.setSelStart(static_cast<std::int64_t>(High(3)));
    pressKey(edit, Qt::Key_Delete);
    bytes.erase(3, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(edit.lineCount(), 1024); // the last line went
    EXPECT_TRUE(edit.modified());
    const std::string expected = peruka::oracle::ShownDump(bytes, 0, 0);
    ExpectViewShows(expected, "at once");
    // Brings the remaining rows up to date without the event loop, so the whole document can be
    // compared on the next line.
    edit.refreshDump();
    EXPECT_EQ(DocumentText(), expected);
    EXPECT_EQ(edit.dump()->Bytes(), bytes);
}

// Ctrl+Z and Ctrl+Shift+Z walk the byte operations back and forth, bytes
// and caret; Ctrl+Y (the window's line deletion) is no redo here, and a new
// operation drops what was undone.
TEST_F(RichEditDump, CtrlShiftZRedoesWhatCtrlZUndid)
{
    const std::string bytes = Noise(100, 3);
    Show(bytes);
    // The expected bytes assume that the first digit inserts a new byte and does not replace byte
    // 5.
    edit.setOverwriteMode(false);
    edit.setSelStart(static_cast<std::int64_t>(High(5)));
    typeText(edit, QStringLiteral("4"));
    // The second digit fills the low half of the byte just made, 0x40 to 0x41, which is 'A'. It
    // inserts nothing, yet it is an operation of its own, so two undo steps follow.
    typeText(edit, QStringLiteral("1"));
    const std::string typed = edit.dump()->Bytes();
    ASSERT_EQ(typed, std::string(bytes).insert(5, 1, 'A'));
    const std::int64_t caret = edit.selStart();

    pressKey(edit, Qt::Key_Z, Qt::ControlModifier);
    pressKey(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit.dump()->Bytes(), bytes);
    pressKey(edit, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(edit.dump()->Bytes(), bytes) << "Ctrl+Y redoes nothing";
    pressKey(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    pressKey(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit.dump()->Bytes(), typed);
    EXPECT_EQ(edit.selStart(), caret);
    EXPECT_EQ(edit.text(), peruka::oracle::ShownDump(typed, 0, 0));
    EXPECT_FALSE(edit.canRedo());

    // Undoes just the second digit, leaving 0x40 in place and one step to redo. The deletion that
    // follows must discard that step.
    pressKey(edit, Qt::Key_Z, Qt::ControlModifier);
    edit.setSelStart(static_cast<std::int64_t>(High(0)));
    pressKey(edit, Qt::Key_Delete);
    EXPECT_FALSE(edit.canRedo());
    pressKey(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Had the redo still worked, the byte here would be 0x41. It stays 0x40, at index 4 once byte
    // 0 is gone.
    EXPECT_EQ(edit.dump()->Bytes(), std::string(bytes).insert(5, 1, '\x40').erase(0, 1));
}

// One key press and the reason expected for its refusal; `at` is an offset in the dump text, not a
// byte index.
struct RefusedCase {
    const char* name;
    std::size_t at;
    int key;
    const char* text;
    TDumpRefusal why;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    peruka::test::Fields(os, c.name)("at", c.at)("key", c.key)("text", c.text);
}

// RichEditDump already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RichEditDumpRefused : public RichEditDump, public ::testing::WithParamInterface<RefusedCase> {};

// What no byte can be changes nothing, raises no change and says why.
TEST_P(RichEditDumpRefused, ChangesNothing)
{
    const RefusedCase& c = GetParam();
    Show(Noise(100, 3));
    const std::string before = DocumentText();
    int changes = 0;
    std::vector<TDumpRefusal> refusals;
    QObject::connect(&edit, &RichEdit::changed, [&] { ++changes; });
    QObject::connect(&edit, &RichEdit::dumpRefused, [&](TDumpRefusal why) { refusals.push_back(why); });
    edit.setSelStart(static_cast<std::int64_t>(c.at));
    pressKey(edit, c.key, Qt::NoModifier, QString::fromUtf8(c.text));
    EXPECT_EQ(DocumentText(), before);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(edit.modified());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], c.why);
}

// High(5) is 25, a digit cell, so those keys are refused for what they are. 78 + 2 lies in the
// address column of row 1, where even the valid digit 1 is refused for its place.
INSTANTIATE_TEST_SUITE_P(Keys, RichEditDumpRefused,
                         ::testing::Values(RefusedCase{"Enter", High(5), Qt::Key_Return, "\r", TDumpRefusal::ControlKey},
                                           RefusedCase{"Tab", High(5), Qt::Key_Tab, "\t", TDumpRefusal::ControlKey},
                                           RefusedCase{"Letter", High(5), Qt::Key_G, "g", TDumpRefusal::NotHexDigit},
                                           RefusedCase{"Address", 78 + 2, Qt::Key_1, "1", TDumpRefusal::AddressColumn},
                                           RefusedCase{"Kana", High(5) + 1, 0, "ｱ", TDumpRefusal::NotHexDigit}),
                         [](const auto& info) { return std::string(info.param.name); });

// Typed through an input method, dropped, or pasted: the same byte
// operations; a drop of the dump's own text copies it, never moves it.
TEST_F(RichEditDump, InputMethodAndDropsAreByteOperations)
{
    std::string bytes = Noise(40, 4);
    Show(bytes);
    edit.setSelStart(static_cast<std::int64_t>(High(2)));
    QInputMethodEvent commit;
    // Two digits in one commit make one byte, 0xAB, in contrast to a single typed digit, which
    // leaves the low half 0.
    commit.setCommitString(QStringLiteral("ab"));
    QApplication::sendEvent(edit.plainTextEdit(), &commit);
    bytes.insert(2, 1, '\xAB');
    EXPECT_EQ(edit.dump()->Bytes(), bytes);

    QPlainTextEdit* w = edit.plainTextEdit();
    // The caret is put on byte 30 just to learn where that pair is drawn. This must come before
    // the selection, which moves the caret away.
    edit.setSelStart(static_cast<std::int64_t>(High(30)));
    const QPoint point = w->cursorRect().center();
    edit.select(static_cast<std::int64_t>(High(0)), 5); // pairs 0 and 1, selected
    QMimeData mime;
    mime.setText(QStringLiteral("01 02 03"));
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->viewport(), &enter);
    QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w->viewport(), &move);
    // Move is offered along with copy, so a control that chose to move would delete the selected
    // pairs 0 and 1, and the byte comparison below would show it.
    QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    std::vector<TDumpRefusal> refusals;
    QObject::connect(&edit, &RichEdit::dumpRefused, [&](TDumpRefusal why) { refusals.push_back(why); });
    QApplication::sendEvent(w->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(refusals.empty());
    // The length is spelled out for a string of raw bytes. Index 30 counts the byte 0xAB inserted
    // earlier, as the drop point was measured after it.
    bytes.insert(30, std::string("\x01\x02\x03", 3)); // the selection stays
    EXPECT_EQ(edit.dump()->Bytes(), bytes);
    EXPECT_EQ(DocumentText(), peruka::oracle::ShownDump(bytes, 0, 0));
}

TEST_F(RichEditDump, ViewTakesNoEditAndTextEndsByteEditing)
{
    const std::string bytes = Noise(40, 5);
    Show(bytes);
    // Both an insertion and a deletion are tried, and canUndo() then shows that neither left a
    // step behind.
    edit.setViewOnly(true);
    edit.setSelStart(static_cast<std::int64_t>(High(2)));
    typeText(edit, QStringLiteral("5"));
    pressKey(edit, Qt::Key_Delete);
    EXPECT_EQ(edit.dump()->Bytes(), bytes);
    EXPECT_FALSE(edit.canUndo());
    edit.setViewOnly(false);
    typeText(edit, QStringLiteral("5"));
    EXPECT_NE(edit.dump()->Bytes(), bytes);
    EXPECT_TRUE(edit.canUndo());
    edit.undo();
    EXPECT_EQ(edit.dump()->Bytes(), bytes);
    EXPECT_TRUE(edit.canRedo());

    // Plain text drops the dump: dump() turns null, so code holding its result must ask again.
    // From here a typed character is stored as itself, even one that is no hex digit.
    edit.setText("plain");
    EXPECT_EQ(edit.dump(), nullptr);
    edit.setSelStart(5);
    typeText(edit, QStringLiteral("!"));
    EXPECT_EQ(edit.text(), "plain!");
    EXPECT_TRUE(edit.canUndo());
}

} // namespace
