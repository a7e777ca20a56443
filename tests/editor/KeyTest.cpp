// SPDX-License-Identifier: GPL-3.0-or-later
// The key-command window: its text, its place, F2 in both windows, and the
// help menu's check mark.
#include "FrameFixture.h"

#include "editor/Key.h"
#include "platform/Font.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QScreen>

namespace peruka::testing {
namespace {

// Each test starts with a main window from FrameFixture and a key window built on it, connected
// but not yet shown. The tests drive the pair through N15Click, the menu item or key events sent
// straight to the key window, and judge the result by that window's visibility and the help menu's
// check mark.
class KeyFormTest : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        keys = new TKeyForm(*form);
        // Needs both windows built, as it takes a reference to each.
        ConnectKeyForm(*form, *keys);
    }
    bool HelpChecked()
    {
        // The help menu's handler runs before the mark is read, so the tests see the mark as
        // opening the menu would show it.
        form->Help1Click();
        return form->MenuItem("N15Click")->isChecked();
    }
    TKeyForm* keys = nullptr; // owned by the window
};

TEST_F(KeyFormTest, TheListHasSixteenLinesJoinedByCrLf)
{
    const QString text = KeyListText();
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines.front(), QStringLiteral("印刷プレビュー  Ctrl+P"));
    EXPECT_EQ(lines[8], QStringLiteral("下方向への検索  F3"));
    EXPECT_EQ(lines.back(), QStringLiteral("このフォームの表示/非表示  F2"));
    EXPECT_FALSE(text.endsWith(u'\n'));
    // Sixteen lines joined, not ended, by CR LF hold fifteen line feeds.
    EXPECT_EQ(text.count(u'\n'), 15);
}

TEST_F(KeyFormTest, AWhiteToolWindowAboveTheMainWindow)
{
    EXPECT_FALSE(keys->isVisible());
    EXPECT_EQ(keys->windowTitle(), QStringLiteral("主要キーコマンド"));
    EXPECT_TRUE(keys->windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt::Tool shares bits with the other window types, so a plain bit test would pass for an
    // ordinary window too; the type has to be masked out and compared whole.
    EXPECT_EQ(keys->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(keys->parentWidget(), form.get());
    // The designed client area, or larger where the face is taller.
    EXPECT_GE(keys->width(), 221);
    EXPECT_GE(keys->height(), 202);
    EXPECT_FALSE(keys->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                        | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
    EXPECT_EQ(keys->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(keys->Label1->font().bold());
    EXPECT_EQ(keys->Label1->pos(), QPoint(6, 6));
}

// Whatever face the label's font resolves to, the window holds all sixteen
// lines with the label's margin on every side, and cannot be resized.
TEST_F(KeyFormTest, EveryLineShowsAtEveryJapaneseFace)
{
    platform::InstallFontSubstitutions();
    QStringList faces{QStringLiteral("ＭＳ Ｐゴシック")};
    faces += QFontDatabase::families(QFontDatabase::Japanese);
    for (const QString& face : faces) {
        SCOPED_TRACE(face.toStdString());
        // A new window for each face, so that a size fixed for one face cannot carry over to the
        // next.
        auto* window = new TKeyForm(*form);
        QFont font(face);
        font.setPixelSize(12);
        font.setBold(true);
        window->Label1->setFont(font);
        window->show();
        // Lets the pending layout and resize events run before anything is measured.
        QApplication::processEvents();
        const QFontMetrics metrics(window->Label1->font());
        const QRect label = window->Label1->geometry();
        // One pixel of slack: with a line height of 16 the label must be at least 255 high.
        EXPECT_GE(label.height(), 16 * metrics.height() - 1);
        EXPECT_TRUE(window->rect().adjusted(6, 6, -6, -6).contains(label))
            << label.width() << "x" << label.height() << " in " << window->width() << "x" << window->height();
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
        EXPECT_EQ(window->size(), window->minimumSize());
        delete window;
    }
}

TEST_F(KeyFormTest, F2InTheMainWindowShowsItNearTheBottomRightAndKeepsTheFocus)
{
    Edit().plainTextEdit()->setFocus();
    form->MenuItem("N15Click")->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(keys->isVisible());
    EXPECT_EQ(keys->Label1->text().count(u'\n'), 15);
    const QRect screen = keys->screen()->geometry();
    const QRect outer = keys->frameGeometry();
    // Measured with the frame, not the client area: on a screen 1920 wide, a frame 230 wide has
    // its left edge at 1920 - 230 - 20 = 1670.
    EXPECT_EQ(outer.left(), screen.width() - outer.width() - 20);
    EXPECT_EQ(outer.top(), screen.height() - outer.height() - 40);
    EXPECT_TRUE(HelpChecked());
    // Qt reports no focus widget while no window of the program is active, so that passes too;
    // focus on another widget fails.
    EXPECT_TRUE(Edit().plainTextEdit()->hasFocus() || QApplication::focusWidget() == nullptr
                || QApplication::focusWidget() == Edit().plainTextEdit());
    // Moved away, shown again: back at its corner.
    keys->hide();
    // Moved while hidden, so only the showing itself can bring it back to the corner.
    keys->move(0, 0);
    form->N15Click();
    EXPECT_EQ(keys->frameGeometry().left(), screen.width() - keys->frameGeometry().width() - 20);
    // F2 again hides it.
    form->N15Click();
    EXPECT_FALSE(keys->isVisible());
    EXPECT_FALSE(HelpChecked());
}

TEST_F(KeyFormTest, F2InTheKeyWindowHidesItOtherKeysDoNothing)
{
    form->N15Click();
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // sendEvent delivers at once and needs no focus, so the event can live on the stack.
    QApplication::sendEvent(keys, &a);
    EXPECT_TRUE(keys->isVisible());
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(keys, &f2);
    EXPECT_FALSE(keys->isVisible());
    EXPECT_FALSE(HelpChecked());
}

TEST_F(KeyFormTest, WithoutAKeyWindowTheItemIsUnchecked)
{
    // Undoes by hand what SetUp connected; N15Click must then cope with both hooks being empty.
    form->KeyWindowVisible = nullptr;
    form->ToggleKeyWindow = nullptr;
    form->N15Click();
    EXPECT_FALSE(HelpChecked());
}

} // namespace
} // namespace peruka::testing
