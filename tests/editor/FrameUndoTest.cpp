// SPDX-License-Identifier: GPL-3.0-or-later
// Undo in the window takes back one user action: text that a command
// inserts is a step of its own, never merged with the typing before it.
#include "editor/FrameFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>

namespace peruka {
namespace {

using testing::FrameFixture;

class FrameUndo : public FrameFixture {
protected:
    void Command(const char* handler) { form->MenuItem(handler)->trigger(); }
};

TEST_F(FrameUndo, DateAndTimeIsUndoneAloneAndTheTypingStays)
{
    Open("");
    Type(QStringLiteral("abc"));
    Command("D1Click");
    ASSERT_GT(Edit().text().size(), 3u);
    Command("Undo1Click");
    EXPECT_EQ(Edit().text(), "abc");
}

TEST_F(FrameUndo, PasteIsUndoneAloneAndTheTypingStays)
{
    Open("");
    Type(QStringLiteral("abc"));
    QApplication::clipboard()->setText(QStringLiteral("XYZ"));
    Command("P1Click");
    ASSERT_EQ(Edit().text(), "abcXYZ");
    Command("Undo1Click");
    EXPECT_EQ(Edit().text(), "abc");
}

TEST_F(FrameUndo, IndentThatEnterCopiesIsUndoneAlone)
{
    Open("  first");
    Edit().setSelStart(7);
    Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    ASSERT_EQ(Edit().text(), "  first\r\n  ");
    Command("Undo1Click");
    EXPECT_EQ(Edit().text(), "  first\r\n");
}

// The line-deletion keys' own undo: what the window shows after it is what
// the next save writes, and the exit asks while the file differs.
class FrameLineUndo : public FrameUndo {
protected:
    void CtrlHomeAndCtrlY()
    {
        Key(Qt::Key_Home, Qt::ControlModifier);
        Key(Qt::Key_Y, Qt::ControlModifier);
    }
    // Whether the exit would ask to save; answered Cancel, so the window stays.
    bool ExitAsks()
    {
        const std::size_t before = questions.asked().size();
        questions.answerMessage(platform::Button::Cancel);
        form->X1Click();
        return questions.asked().size() > before;
    }
};

TEST_F(FrameLineUndo, UndoAfterASaveIsSavedByTheNextSave)
{
    const std::string bytes = "first\r\nsecond\r\nthird";
    const QString path = Open(bytes, "a.txt");
    CtrlHomeAndCtrlY();
    ASSERT_EQ(Edit().text(), "second\r\nthird");
    Command("Save1Click");
    ASSERT_EQ(testing::GetFile(path), "second\r\nthird");

    Command("Undo1Click");
    EXPECT_EQ(Edit().text(), bytes);
    EXPECT_EQ(Stored(), bytes);
    EXPECT_EQ(form->PanelText(2), QStringLiteral("変更あり"));
    EXPECT_TRUE(ExitAsks());
    EXPECT_TRUE(form->isVisible());
    Command("Save1Click");
    EXPECT_EQ(testing::GetFile(path), bytes);
    EXPECT_FALSE(ExitAsks());
}

TEST_F(FrameLineUndo, TypingUndoneAfterASaveIsSavedToo)
{
    const QString path = Open("abc", "a.txt");
    Edit().setSelStart(3);
    Type(QStringLiteral("d"));
    Command("Save1Click");
    ASSERT_EQ(testing::GetFile(path), "abcd");
    // No idle moment between: the change count still says one edit and
    // its undo, which is where the editor was before the save.
    Command("Undo1Click");
    EXPECT_EQ(Edit().text(), "abc");
    EXPECT_TRUE(ExitAsks());
    Command("Save1Click");
    EXPECT_EQ(testing::GetFile(path), "abc");
}

TEST_F(FrameLineUndo, ModeSwitchDropsTheUndoAndTheSaveWritesWhatIsShown)
{
    const QString path = Open("first\r\nsecond\r\nthird", "a.txt");
    CtrlHomeAndCtrlY();
    Command("D3Click"); // dump mode
    Command("N9Click"); // text mode
    EXPECT_FALSE(form->LineUndo.Pending);
    Command("Undo1Click");
    Command("Save1Click");
    EXPECT_EQ(Edit().text(), "second\r\nthird");
    EXPECT_EQ(testing::GetFile(path), "second\r\nthird");
    EXPECT_FALSE(ExitAsks());
}

TEST_F(FrameLineUndo, UndoInAnotherBlockPutsNoLineThere)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    const std::string bytes = testing::NumberedLines(100);
    const QString path = Open(bytes, "a.txt");
    ASSERT_GE(form->Document1.BlockCount, 3);
    const auto second = static_cast<std::size_t>(form->Document1.InfoList1.GetOffset(1));
    const std::string firstLine = bytes.substr(0, bytes.find('\n') + 1);
    CtrlHomeAndCtrlY();
    ASSERT_TRUE(form->NextBlock());
    Command("Undo1Click");
    Edit().setSelStart(0);
    Type(QStringLiteral("Q"));
    Command("Save1Click");
    EXPECT_EQ(testing::GetFile(path),
              bytes.substr(firstLine.size(), second - firstLine.size()) + "Q" + bytes.substr(second));
    EXPECT_EQ(Edit().text().substr(0, 1 + firstLine.size()), "Q" + bytes.substr(second, firstLine.size()));
}

} // namespace
} // namespace peruka
