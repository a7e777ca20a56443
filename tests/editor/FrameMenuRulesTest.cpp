// SPDX-License-Identifier: GPL-3.0-or-later
// The menu: the items of the settings and the key window, and the rules
// that enable and check items when a menu opens, in each mode.
#include "FrameFixture.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>

namespace peruka::testing {
namespace {

// Calls the handlers that run when a menu opens and then reads the enabled and checked state of
// its items. The items keep their state until such a handler runs again, so the tests change the
// document, mode, clipboard or settings first and call Option1Click, Edit1Click or Find1Click
// afterwards. Items are looked up by the name of their click handler, and Enabled and Checked use
// the result without a null check, so a name must exist in the menu. The last test leaves the
// menus and resizes a window with word wrap on.
class FrameMenuRulesTest : public FrameFixture {
protected:
    bool Enabled(const char* item) const { return form->MenuItem(item)->isEnabled(); }
    bool Checked(const char* item) const { return form->MenuItem(item)->isChecked(); }
};

TEST_F(FrameMenuRulesTest, TheOptionAndHelpItemsHaveTheirCaptionsShortcutsAndHandlers)
{
    QAction* settings = form->MenuItem("S1Click");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->text(), QStringLiteral("設定(&S)..."));
    QAction* keys = form->MenuItem("N15Click");
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->isVisible());
    EXPECT_EQ(keys->text(), QStringLiteral("ｷｰｺﾏﾝﾄの表示/非表示(&K)"));
    EXPECT_EQ(keys->shortcut(), QKeySequence(Qt::Key_F2));
    // The options menu ends with the settings item; the help menu holds the
    // key window's between help and about.
    auto* option = form->findChild<QMenu*>(QStringLiteral("Option1"));
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->actions().back(), settings);
    auto* help = form->findChild<QMenu*>(QStringLiteral("Help1"));
    ASSERT_NE(help, nullptr);
    // Must stop the test on failure, because the next line reads the action at index 1.
    ASSERT_EQ(help->actions().size(), 3);
    EXPECT_EQ(help->actions()[1], keys);
}

struct ModeCase {
    const char* name;
    TMode mode;
    const char* item; // the mode's own item
};

// WithParamInterface is added instead of deriving from TestWithParam, because FrameFixture already
// brings in ::testing::Test and a second copy of that base would be ambiguous. The leading colons
// are needed, since testing alone means peruka::testing here.
class ModeRulesTest : public FrameMenuRulesTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeRulesTest, TheCurrentModeIsCheckedAndDisabledTabConversionsOnlyInText)
{
    Open("line one\r\nline\ttwo\r\n", "a.txt");
    form->SwitchMode(GetParam().mode);
    form->Option1Click();
    for (const char* item : {"N9Click", "C1Click", "D3Click", "N10Click"}) {
        // Compared as string_view so that the characters count, not the addresses of two literals.
        const bool own = std::string_view(item) == GetParam().item;
        EXPECT_EQ(Checked(item), own) << item;
        // The current mode's item is checked but can't be chosen again; the other three are the
        // reverse. In dump mode D3Click is checked and disabled.
        EXPECT_EQ(Enabled(item), !own) << item;
    }
    form->Edit1Click();
    const bool text = GetParam().mode == TMode::Text;
    EXPECT_EQ(Enabled("N17Click"), text);
    EXPECT_EQ(Enabled("N18Click"), text);
    EXPECT_TRUE(Enabled("SelectAll1Click"));
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeRulesTest,
                         ::testing::Values(ModeCase{"text", TMode::Text, "N9Click"},
                                           ModeCase{"crystal", TMode::Crystal, "C1Click"},
                                           ModeCase{"dump", TMode::Dump, "D3Click"},
                                           ModeCase{"binary", TMode::Binary, "N10Click"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameMenuRulesTest, TheEditMenuFollowsSelectionClipboardUndoAndSwitches)
{
    // Runs before any file is opened, so there is no text, selection or undo to offer.
    form->Edit1Click();
    EXPECT_FALSE(Enabled("SelectAll1Click")); // empty text
    EXPECT_FALSE(Enabled("Cut1Click"));
    EXPECT_FALSE(Enabled("Undo1Click"));
    Open("abcdef", "a.txt");
    Edit().select(1, 2);
    // The clipboard is shared by the whole process and may still hold text from an earlier test,
    // which would enable the paste item.
    QApplication::clipboard()->clear();
    form->Editing.Indent = false;
    Edit().setWordWrap(true);
    form->Edit1Click();
    EXPECT_TRUE(Enabled("Cut1Click"));
    EXPECT_TRUE(Enabled("Copy1Click"));
    EXPECT_TRUE(Enabled("Delete1Click"));
    EXPECT_FALSE(Enabled("P1Click"));
    EXPECT_TRUE(Checked("W1Click"));
    EXPECT_FALSE(Checked("I1Click"));
    QApplication::clipboard()->setText(QStringLiteral("x"));
    // Set directly, so that undo becomes available without a real edit.
    form->LineUndo.Pending = true;
    form->Editing.Indent = true;
    Edit().setWordWrap(false);
    form->Edit1Click();
    EXPECT_TRUE(Enabled("P1Click"));
    EXPECT_TRUE(Enabled("Undo1Click"));
    EXPECT_FALSE(Checked("W1Click"));
    EXPECT_TRUE(Checked("I1Click"));
}

TEST_F(FrameMenuRulesTest, RepeatSearchesNeedAFindString)
{
    // Cleared first so that the result doesn't depend on a search string the window may have
    // started with.
    form->Search.FindString.clear();
    form->Find1Click();
    EXPECT_FALSE(Enabled("N7Click"));
    EXPECT_FALSE(Enabled("FindNext1Click"));
    form->Search.FindString = "x";
    form->Find1Click();
    EXPECT_TRUE(Enabled("N7Click"));
    EXPECT_TRUE(Enabled("FindNext1Click"));
}

TEST_F(FrameMenuRulesTest, AResizeWithWordWrapKeepsTheCaretAndTheTop)
{
    Edit().setWordWrap(true);
    // Lines of 150 characters plus CR LF take 152, wide enough to wrap differently once the window
    // is narrowed.
    Open(NumberedLines(400, 150), "w.txt");
    form->ScrollToChar(20000);
    // With 152 characters a line, 20100 is column 36 of the line that starts at 20064, one line
    // below the one holding 20000.
    Edit().select(20100, 5);
    const std::int64_t top = form->TopCharIndex();
    form->resize(450, 500);
    QApplication::processEvents();
    EXPECT_EQ(Edit().selStart(), 20100);
    EXPECT_EQ(Edit().selLength(), 5);
    EXPECT_LE(form->TopCharIndex(), top);
    // The new wrapping may start the top row at another character, so the top may move back, but
    // by less than 160 characters, about one line of the file.
    EXPECT_GT(form->TopCharIndex() + 160, top);
    // The panel's text up to its first comma is the caret's line, which must still agree after the
    // resize.
    EXPECT_EQ(form->PanelText(0).section(u',', 0, 0).toInt(), form->CaretLine());
}

} // namespace
} // namespace peruka::testing
