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

} // namespace
} // namespace peruka
