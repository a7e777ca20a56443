// SPDX-License-Identifier: GPL-3.0-or-later
// The editing and key commands and the menu's opening rules on a shown
// window.
#include "FrameFixture.h"

#include "model/CodePage.h"
#include "platform/HomeFolder.h"
#include "platform/Shell.h"
#include "support/CasePrinter.h"

#include <QMenuBar>
#include <QStatusBar>

#include <QAction>
#include <QMenu>

#include <ostream>

namespace peruka {
namespace {

using testing::FrameFixture;
using testing::NumberedLines;

using FrameEdit = FrameFixture;

// The caret at 17 is inside "last", which starts at 7 + 8 = 15. This line has no break of its own,
// and the one before it stays. The deletion is held in LineUndo and not in the widget's undo, so
// the menu's undo must look there first. Undoing it also restores the caret and the unmodified
// state.
TEST_F(FrameEdit, CtrlYOnTheLastLineDeletesToTheEndAndUndoPutsItBack)
{
    Open("first\r\nsecond\r\nlast", "a.txt");
    Edit().setSelStart(17);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Edit().text(), "first\r\nsecond\r\n");
    EXPECT_TRUE(form->LineUndo.Pending);
    EXPECT_FALSE(Edit().canUndo());
    form->MenuItem("Undo1Click")->trigger();
    EXPECT_EQ(Edit().text(), "first\r\nsecond\r\nlast");
    EXPECT_EQ(Edit().selStart(), 17);
    EXPECT_FALSE(Edit().modified());
    EXPECT_FALSE(form->LineUndo.Pending);
    EXPECT_EQ(std::string(form->Document1.InfoList1.Memory()), "first\r\nsecond\r\nlast");
}

// Offset 6 is inside "two". The saved text includes the CR LF, so putting it back restores the
// whole line and not just its letters.
TEST_F(FrameEdit, CtrlYTakesTheLineBreakWithTheLine)
{
    Open("one\r\ntwo\r\nthree", "a.txt");
    Edit().setSelStart(6);
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Edit().text(), "one\r\nthree");
    EXPECT_EQ(form->LineUndo.Text, "two\r\n");
}

// Ctrl+U removes "ab" before the caret at 2. Ctrl+W then removes "def" after the caret at 1.
TEST_F(FrameEdit, CtrlUAndCtrlWDeleteTowardsTheLineEnds)
{
    Open("abcdef\r\nxyz", "a.txt");
    Edit().setSelStart(2);
    Key(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(Edit().text(), "cdef\r\nxyz");
    Edit().setSelStart(1);
    Key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(Edit().text(), "c\r\nxyz");
    // One undo brings back the last deletion only: "def" returns, "ab" stays deleted.
    form->Undo1Click();
    EXPECT_EQ(Edit().text(), "cdef\r\nxyz");
    EXPECT_EQ(Edit().selStart(), 1);
}

// Offset 5 is the start of the second line and 3 the end of the first, so neither key has anything
// to take. The line break is not eaten, and no pending undo is left that would later put back an
// empty text.
TEST_F(FrameEdit, EmptyDeletionsLeaveNothingToUndo)
{
    Open("abc\r\ndef", "a.txt");
    Edit().setSelStart(5);
    Key(Qt::Key_U, Qt::ControlModifier);
    Edit().setSelStart(3);
    Key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(Edit().text(), "abc\r\ndef");
    EXPECT_FALSE(form->LineUndo.Pending);
}

TEST_F(FrameEdit, CtrlKAndCtrlSMoveTheCaretWithinTheLine)
{
    Open("abc\r\nabc", "a.txt");
    Edit().setSelStart(1);
    Key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(Edit().selStart(), 3); // after the c
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Edit().selStart(), 0);
    // The last line starts at 5, so its end would be 8. Ctrl+K stops at 7 here, while on the first
    // line, which has a break, it reaches the end.
    Edit().setSelStart(6);
    Key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(Edit().selStart(), 7); // last line: before the c
}

// The new line copies the leading blanks, spaces and tab as they stand: 7 characters, 2 for the
// break and 3 of indentation put the caret at 12. After I1Click the same key adds the break alone.
TEST_F(FrameEdit, EnterRepeatsTheIndentationInTextModeOnly)
{
    Open("  \tcode", "a.c");
    Edit().setSelStart(7);
    Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(Edit().text(), "  \tcode\r\n  \t");
    EXPECT_EQ(Edit().selStart(), 12);
    form->I1Click();
    Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(Edit().text(), "  \tcode\r\n  \t\r\n");
}

// Undoing a typed letter must clear the modified flag as well as the text. Otherwise a document
// equal to its file would still count as changed.
TEST_F(FrameEdit, TypedLetterAndItsUndoLeaveTheEditorUnmodified)
{
    Open("abc", "a.txt");
    form->AppIdle();
    Edit().setSelStart(3);
    Type(QStringLiteral("d"));
    EXPECT_TRUE(Edit().modified());
    form->Undo1Click();
    EXPECT_EQ(Edit().text(), "abc");
    EXPECT_FALSE(Edit().modified());
    EXPECT_FALSE(form->Document1.DataChanged);
}

TEST_F(FrameEdit, InsertTogglesTheIndicator)
{
    Open("abc", "a.txt");
    Key(Qt::Key_Insert);
    EXPECT_FALSE(form->Editing.InsertMode);
    EXPECT_EQ(form->PanelText(3), QStringLiteral("上書き"));
    Key(Qt::Key_Insert);
    EXPECT_TRUE(form->Editing.InsertMode);
    EXPECT_EQ(form->PanelText(3), QStringLiteral("挿入"));
}

// One answer to the jump question and where it must lead. The line typed counts display lines over
// all blocks, whereas topLine counts within the block shown.
struct JumpCase {
    const char* name;
    const char* typed;
    int block;
    int topLine; // 1-based line of the block at the top of the view

    friend void PrintTo(const JumpCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("typed", c.typed)("block", c.block)("topLine", c.topLine);
    }
};

class FrameJump : public FrameFixture, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(FrameJump, GoesToTheGlobalDisplayLine)
{
    // Wrapping is off so that the line counts don't depend on the window's width. The division is
    // set before Open, which cuts the document by it: 130 lines of 22 bytes are 2860 bytes, hence
    // three blocks.
    form->RichEdit1->setWordWrap(false);
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    // Lines of 22 bytes in blocks of 1024: block 0 holds 46 whole lines and
    // the start of line 47, so 47 display lines without wrap.
    Open(NumberedLines(130, 20));
    ASSERT_EQ(form->Document1.BlockCount, 3);
    questions.answerInput(QString::fromUtf8(GetParam().typed));
    form->J1Click();
    EXPECT_EQ(form->BlockIndex, GetParam().block);
    EXPECT_EQ(form->TopLine(), GetParam().topLine);
    // lineStart counts lines from 0 and topLine from 1.
    EXPECT_EQ(Edit().selStart(), Edit().lineStart(GetParam().topLine - 1));
    ASSERT_FALSE(questions.asked().empty());
    EXPECT_EQ(questions.asked().back().caption, QStringLiteral("ジャンプ"));
    EXPECT_EQ(questions.asked().back().text, QStringLiteral("表示行番号"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameJump,
                         ::testing::Values(JumpCase{"First", "1", 0, 1},
                                           JumpCase{"Zero", "0", 0, 1},
                                           JumpCase{"Negative", "-7", 0, 1},
                                           JumpCase{"NotANumber", "abc", 0, 1},
                                           JumpCase{"SecondBlock", "60", 1, 60 - 47},
                                           JumpCase{"FullWidthDigits", "６０", 1, 60 - 47}),
                         [](const auto& info) { return std::string(info.param.name); });

// With one long wrapped line spread over several blocks, the line number in the status bar and the
// one the jump takes must be counted alike, or the trip would end on another row.
TEST_F(FrameEdit, JumpToTheStatusLineComesBackToIt)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    std::string text;
    while (text.size() < 4000)
        text += codepage::Utf8ToSjis("折り返して表示される長い行の例です。This line wraps at the edge. ");
    text += "\r\nend";
    Open(text);
    // A block in the middle makes the number depend on the display lines of the blocks before it.
    form->ShowBlock(2);
    Edit().setSelStart(Edit().lineStart(3));
    form->UpdateStatus();
    // The panel reads "line,column". Only the line is given to the jump, which puts the caret in
    // column 1, as the last check expects.
    const QString line = form->PanelText(0).section(QLatin1Char(','), 0, 0);
    form->T1Click();
    EXPECT_EQ(form->BlockIndex, 0);
    questions.answerInput(line);
    form->J1Click();
    EXPECT_EQ(form->BlockIndex, 2);
    form->UpdateStatus();
    EXPECT_EQ(form->PanelText(0), line + QStringLiteral(",1"));
}

TEST_F(FrameEdit, JumpPastTheEndGoesToTheLastLine)
{
    Open(NumberedLines(30), "a.txt");
    questions.answerInput(QStringLiteral("9999"));
    form->J1Click();
    // A number past the end is replaced by the last line's, and that value is what JumpText keeps.
    EXPECT_EQ(form->Editing.JumpText, std::to_string(form->LineCounts[0]));
    EXPECT_EQ(form->CaretLine(), form->EditorLineCount());
}

// The tabs take 200 * 4 = 800 bytes, one block of 1024. With four spaces for each tab they take
// 200 * 7 = 1400, so the document must be divided again into two. DivisionCount is checked because
// a conversion that works on the joined text must not leave it undivided.
TEST_F(FrameEdit, TabConversionsWorkOnTheWholeDocumentAndKeepTheDivision)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "\tx\r\n";
    Open(text, "a.txt");
    ASSERT_EQ(form->Document1.BlockCount, 1);
    form->Editing.TabSize = 4;
    form->N17Click();
    std::string spaces;
    for (int i = 0; i < 200; ++i)
        spaces += "    x\r\n";
    EXPECT_EQ(std::string(form->Document1.InfoList1.Memory()), spaces);
    EXPECT_EQ(form->Document1.DivisionCount, -1);
    EXPECT_EQ(form->Document1.BlockCount, 2);
    EXPECT_TRUE(form->Document1.DataChanged);
    form->N18Click();
    EXPECT_EQ(std::string(form->Document1.InfoList1.Memory()), text);
}

// The switch lays the text out anew, so a letter typed just before it must not be lost. 3000
// characters without a break are several display lines when wrapped and exactly one when not. The
// setting is written at once.
TEST_F(FrameEdit, WordWrapSwitchKeepsTypedText)
{
    Open(std::string(3000, 'w'), "a.txt");
    const int wrapped = form->EditorLineCount();
    Edit().setSelStart(0);
    Type(QStringLiteral("T"));
    form->W1Click();
    EXPECT_FALSE(Edit().wordWrap());
    EXPECT_EQ(form->EditorLineCount(), 1);
    EXPECT_LT(form->EditorLineCount(), wrapped);
    EXPECT_EQ(Edit().text(), "T" + std::string(3000, 'w'));
    EXPECT_EQ(form->Parameter1.ReadString(key::WordWrap), "False");
}

TEST_F(FrameEdit, TopAndEndOfTheDocumentCrossBlocks)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    Open(NumberedLines(150));
    form->D2Click();
    EXPECT_EQ(form->BlockIndex, form->Document1.BlockCount - 1);
    // The caret goes to the end of the last block's text, since selStart counts within the block
    // shown and not over the document.
    EXPECT_EQ(Edit().selStart(), Edit().textLength());
    form->T1Click();
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(Edit().selStart(), 0);
}

// Edit1Click, Option1Click and Find1Click bring the entries up to date when a menu opens. They are
// therefore called again after each SwitchMode, before any entry is looked at.
TEST_F(FrameEdit, MenuRulesFollowTheMode)
{
    Open("abc", "a.txt");
    QAction* expand = form->MenuItem("N17Click");
    QAction* binary = form->MenuItem("N10Click");
    form->SwitchMode(TMode::Dump);
    form->Edit1Click();
    EXPECT_FALSE(expand->isEnabled());
    EXPECT_FALSE(form->MenuItem("N18Click")->isEnabled());
    form->SwitchMode(TMode::Binary);
    form->Option1Click();
    // The current mode's entry is checked and cannot be chosen again; the other three are the
    // reverse.
    EXPECT_TRUE(binary->isChecked());
    EXPECT_FALSE(binary->isEnabled());
    for (const char* other : {"N9Click", "C1Click", "D3Click"}) {
        EXPECT_FALSE(form->MenuItem(other)->isChecked()) << other;
        EXPECT_TRUE(form->MenuItem(other)->isEnabled()) << other;
    }
    form->SwitchMode(TMode::Text);
    form->Edit1Click();
    EXPECT_TRUE(expand->isEnabled());
    EXPECT_FALSE(form->MenuItem("Cut1Click")->isEnabled());
    EXPECT_TRUE(form->MenuItem("W1Click")->isChecked());
    // No search has run in this window yet, so there is nothing to repeat.
    form->Find1Click();
    EXPECT_FALSE(form->MenuItem("FindNext1Click")->isEnabled());
    EXPECT_FALSE(form->MenuItem("N7Click")->isEnabled());
}

TEST_F(FrameEdit, MenuTreeHasTheShortcuts)
{
    const std::pair<const char*, const char*> shortcuts[] = {
        {"Undo1Click", "Ctrl+Z"}, {"Cut1Click", "Ctrl+X"},  {"Copy1Click", "Ctrl+C"},
        {"P1Click", "Ctrl+V"},    {"SelectAll1Click", "Ctrl+A"}, {"D1Click", "F4"},
        {"J1Click", "F5"},        {"N9Click", "Ctrl+T"},    {"C1Click", "Ctrl+I"},
        {"D3Click", "Ctrl+D"},    {"N10Click", "Ctrl+B"},   {"Q1Click", "Ctrl+Q"},
        {"SearchforHelpOn1Click", "F1"}, {"N11Click", "Ctrl+R"}, {"N20Click", "Ctrl+O"},
        {"N1Click", ""}, {"Open1Click", ""}, {"Save1Click", ""}, {"SaveAs1Click", ""}, {"X1Click", ""},
        {"PrintPreview1Click", "Ctrl+P"}, {"Print1Click", ""}, {"PrintSetup1Click", ""}, {"P3Click", ""},
        {"S1Click", ""}, {"N15Click", "F2"},
    };
    for (const auto& [name, keys] : shortcuts) {
        QAction* action = form->MenuItem(name);
        // An ASSERT, since the next lines use the pointer and a missing entry would crash the test
        // instead of naming itself.
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(keys))) << name;
        EXPECT_TRUE(action->isVisible()) << name;
    }
}

TEST_F(FrameEdit, MenuShortcutsWinOverTheEditorsOwnBindings)
{
    // The text widget claims Ctrl+Z and Ctrl+A for itself; its undo would
    // miss the undo of the line-deletion keys.
    for (const QKeyCombination keys : {Qt::CTRL | Qt::Key_Z, Qt::CTRL | Qt::Key_A, Qt::CTRL | Qt::Key_V,
                                       QKeyCombination(Qt::Key_F5)}) {
        // Qt sends ShortcutOverride to the focused widget before it tries the shortcuts. A widget
        // that accepts it gets the key itself, and the menu entry never fires.
        QKeyEvent override(QEvent::ShortcutOverride, keys.key(), keys.keyboardModifiers());
        // A new event starts out accepted, so without this the check below could not tell whether
        // the editor had claimed the key.
        override.ignore();
        QApplication::sendEvent(Edit().plainTextEdit(), &override);
        EXPECT_FALSE(override.isAccepted()) << QKeySequence(keys).toString().toStdString();
    }
}

TEST_F(FrameEdit, FontCommandWritesTheFontKeysAndKeepsTheModifiedFlag)
{
    Open("abc", "a.txt");
    // The letter sets the modified flag beforehand; the font change that follows must not clear
    // it.
    Type(QStringLiteral("x"));
    platform::FontSpec chosen;
    chosen.size = 16;
    chosen.bold = true;
    chosen.strikeOut = true;
    questions.answerFont(chosen);
    form->F2Click();
    EXPECT_EQ(Edit().font(), chosen);
    EXPECT_TRUE(Edit().modified());
    EXPECT_EQ(form->Parameter1.ReadString(key::FontName), chosen.name);
    EXPECT_EQ(form->Parameter1.ReadInteger(key::FontSize), 16);
    // The styles are stored as one bracketed set, with only those switched on listed.
    EXPECT_EQ(form->Parameter1.ReadString(key::FontStyle), "[fsBold,fsStrikeOut]");
    EXPECT_EQ(form->Parameter1.ReadInteger(key::FontColor), platform::kColorWindowText);
}

// Pasting "ab" after "abc" must reach the block's memory without a further command, unlike typed
// letters, which may wait in the editor. The status panel follows.
TEST_F(FrameEdit, PasteCommitsIntoTheBlock)
{
    Open("abc", "a.txt");
    Edit().select(0, 2);
    form->Copy1Click();
    Edit().setSelStart(3);
    form->P1Click();
    EXPECT_EQ(std::string(form->Document1.InfoList1.Memory()), "abcab");
    EXPECT_TRUE(form->Document1.DataChanged);
    EXPECT_EQ(form->PanelText(2), QStringLiteral("変更あり"));
}

TEST_F(FrameEdit, HelpOpensTheReadmeOfTheHomeFolderFirst)
{
    qputenv("PERUKA_HOME", Folder().toLocal8Bit());
    QString opened;
    // The hook stands in for the desktop and records the path. It refers to a local variable, so
    // the previous hook must be put back before the test ends.
    const auto previous = platform::SetOpenHook([&](const QString& path) {
        opened = path;
        return true;
    });
    testing::PutFile(Path("ReadmeP.txt"), "help");
    form->SearchforHelpOn1Click();
    EXPECT_EQ(opened, Path("ReadmeP.txt"));
    // Without the file in the home folder, the one beside the executable is the fallback.
    QFile::remove(Path("ReadmeP.txt"));
    form->SearchforHelpOn1Click();
    EXPECT_EQ(opened, platform::ExecutableFolder() + QStringLiteral("/ReadmeP.txt"));
    platform::SetOpenHook(previous);
    qunsetenv("PERUKA_HOME");
}

// The help page beside the help text is what the desktop gets: its encoding
// is declared, so the text/plain handler (this editor, say) never guesses.
TEST_F(FrameEdit, HelpOpensTheHelpPageBesideTheText)
{
    qputenv("PERUKA_HOME", Folder().toLocal8Bit());
    QString opened;
    const auto previous = platform::SetOpenHook([&](const QString& path) {
        opened = path;
        return true;
    });
    // Both files exist, so the check shows which one is preferred and not merely which one is
    // found.
    testing::PutFile(Path("ReadmeP.txt"), "help");
    testing::PutFile(Path("ReadmeP.html"), "<meta charset=\"utf-8\">help");
    form->SearchforHelpOn1Click();
    EXPECT_EQ(opened, Path("ReadmeP.html"));
    QFile::remove(Path("ReadmeP.txt"));
    QFile::remove(Path("ReadmeP.html"));
    platform::SetOpenHook(previous);
    qunsetenv("PERUKA_HOME");
}

TEST_F(FrameEdit, InitialSizeCommandRestoresTheClientArea)
{
    form->resize(300, 200);
    form->Q1Click();
    QApplication::processEvents();
    EXPECT_EQ(form->width(), 693);
    // The menu bar is taken off because the restored size is that of the area below it.
    EXPECT_EQ(form->height() - form->menuBar()->height(), 446);
}

TEST_F(FrameEdit, AboutCommitsAndShowsTheVersion)
{
    Open("abc", "a.txt");
    Type(QStringLiteral("x"));
    form->About1Click();
    // The typed letter is committed before the box appears, although the command only shows
    // information.
    EXPECT_TRUE(form->Document1.DataChanged);
    ASSERT_FALSE(questions.asked().empty());
    EXPECT_EQ(questions.asked().back().kind, platform::ScriptedQuestions::Kind::About);
    EXPECT_EQ(questions.asked().back().caption, QStringLiteral("ペルカ"));
    EXPECT_TRUE(questions.asked().back().text.startsWith(QStringLiteral("\r\nペルカ  Version 4.5")));
    EXPECT_TRUE(questions.asked().back().text.contains(QStringLiteral("GNU GPL バージョン3以降")));
}

TEST_F(FrameEdit, ResizeKeepsTheCaretAndRecountsLines)
{
    // Text without breaks is split by wrapping alone, so a narrower window must give more lines.
    // The caret is a character offset and stays at 2500, though its row changes.
    Open(std::string(5000, 'r'), "a.txt");
    Edit().setSelStart(2500);
    const int before = form->LineCounts[0];
    form->resize(400, 500);
    QApplication::processEvents();
    EXPECT_GT(form->LineCounts[0], before);
    EXPECT_EQ(form->LineCounts[0], form->EditorLineCount());
    EXPECT_EQ(Edit().selStart(), 2500);
}

} // namespace
} // namespace peruka
