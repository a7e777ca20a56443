// SPDX-License-Identifier: GPL-3.0-or-later
// What the replace dialog adds to the find dialog: the replace-string box and
// its history, the two replace buttons, the delete and clear buttons choosing
// their box by the keyboard focus, and its own layout.
#include "DialogTestSupport.h"

#include "dialogs/ReplaceDialog.h"
#include "platform/Sjis.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace peruka::testing {
namespace {

// Tests drive the dialog through its widgets and read back the raised events by name, in order,
// from the events list. Set-up steps can raise events too, so a test that compares the whole list
// clears it just before the step it is about.
class ReplaceDialogTest : public DialogFixture<TReplaceDialogBox> {
protected:
    void SetUp() override
    {
        // The tests below also expect "Find" and "Show", which are not watched here; those names
        // come from the base fixture, and the three watches are added to them.
        DialogFixture::SetUp();
        Watch(dialog.OnReplaceFind, "ReplaceFind");
        Watch(dialog.OnReplaceAll, "ReplaceAll");
        Watch(dialog.OnChangeReplaceText, "ChangeReplaceText");
    }

    dialogs::TSjisComboBox* ReplaceBox() { return Control<dialogs::TSjisComboBox>("ReplaceText"); }
    Strings ReplaceEntries() { return dialog.ReplaceItems().ToVector(); }

    // Puts the keyboard focus in the box the way a click in it does.
    void FocusOn(QWidget* box)
    {
        // The point lies 10 pixels from the left edge at half the height, in the edit part of the
        // combo box; a click on the arrow at the right would open the list instead.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(10, box->height() / 2));
        // A failed ASSERT returns from this helper only, so the calling test still runs on,
        // without the focus it asked for.
        ASSERT_EQ(QApplication::focusWidget(), box);
    }
};

// ---- the replace-string box ------------------------------------------------------

TEST_F(ReplaceDialogTest, ReplaceBoxRefusesWhatTheCodePageCannotHold)
{
    // Refusals are watched in this test alone, so other tests in this class do not list them.
    Watch(dialog.OnRefuse, "Refuse");
    dialogs::TSjisComboBox* box = ReplaceBox();
    FocusOn(box);
    for (const char* typed : {"é", "y", "€"}) {
        // The event carries the character as its text with key code 0, so the box has just the
        // text to go by. It is sent directly because "€" is outside Latin-1.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(typed));
        QApplication::sendEvent(box, &press);
    }
    EXPECT_EQ(dialog.ReplaceText(), "y") << "never 3F for what was refused";
    EXPECT_EQ(dialog.Refused(), platform::UnencodableMessage(QStringLiteral("€"))) << "the last refused";
    // Of the three keys "é" and "€" are refused and "y" is taken, which gives two refusals but
    // three text changes.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Refuse"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "ChangeReplaceText"), 3) << "each key still changes the text";
}

TEST_F(ReplaceDialogTest, EnterInReplaceBoxWithEOptionAddsToReplaceItemsOnly)
{
    dialog.SetEOption(true);
    // The find history gets an entry of its own, so that an Enter handled for the wrong box would
    // show up in it.
    dialog.FindItems().Assign({"f"});
    dialog.ReplaceItems().Assign({"old", "NEW"});
    TypeInto(ReplaceBox(), "new");
    // Typing "new" has already raised change events; without clearing them the check for no event
    // at the end would fail.
    events.clear();
    EnterIn(ReplaceBox());
    // "new" matches "NEW" without regard to case, so nothing is added: the stored entry moves from
    // index 1 to 0, "old" slides to 1, and the box takes over the stored spelling.
    EXPECT_EQ(ReplaceEntries(), (Strings{"NEW", "old"})) << "the match moves up with its stored case";
    EXPECT_EQ(dialog.ReplaceText(), "NEW");
    EXPECT_EQ(dialog.ReplaceItemIndex(), 0);
    EXPECT_EQ(Entries(), Strings{"f"});
    EXPECT_EQ(events, Events{}) << "Enter in the replace box raises no event";
}

TEST_F(ReplaceDialogTest, EnterInReplaceBoxChangesNothingOtherwise)
{
    // Three presses cover the ways to add nothing: the dialog as it opens, the option on with an
    // empty box, and the option off with a text. An entry needs both the option and a text.
    EnterIn(ReplaceBox());
    dialog.SetEOption(true);
    EnterIn(ReplaceBox()); // empty text
    dialog.SetEOption(false);
    TypeInto(ReplaceBox(), "x");
    events.clear();
    EnterIn(ReplaceBox());
    EXPECT_EQ(ReplaceEntries(), Strings{});
    EXPECT_EQ(dialog.ReplaceText(), "x");
    EXPECT_EQ(events, Events{});
}

TEST_F(ReplaceDialogTest, ReplaceTextIsShiftJisAndLossless)
{
    // The last four bytes are given raw instead of through the Sjis helper, because the test is
    // whether exactly these bytes come back.
    const std::string odd = Sjis("置換") + "\x85\x40\xed\x40";
    dialog.SetReplaceText(odd);
    EXPECT_EQ(dialog.ReplaceText(), odd);
    dialog.ReplaceItems().Assign({odd, "b"});
    // Going to index 1 first makes the step back to 0 a real change, so the text is loaded from
    // the stored entry and is not simply what SetReplaceText left there.
    dialog.SetReplaceItemIndex(1);
    dialog.SetReplaceItemIndex(0);
    EXPECT_EQ(dialog.ReplaceText(), odd);
    // Index -1 stands for no selected entry and also empties the text.
    dialog.SetReplaceItemIndex(-1);
    EXPECT_EQ(dialog.ReplaceItemIndex(), -1);
    EXPECT_EQ(dialog.ReplaceText(), "");
}

TEST_F(ReplaceDialogTest, TypingInReplaceBoxRaisesOnlyItsOwnEvent)
{
    TypeInto(ReplaceBox(), "r");
    EXPECT_EQ(events, Events{"ChangeReplaceText"});
}

// ---- the buttons ------------------------------------------------------------------

TEST_F(ReplaceDialogTest, ReplaceButtonsRaiseTheirEventsAndLeaveTheLists)
{
    // With this option on, FindNext would add "find" to the find history, as the next test shows;
    // the two replace buttons must not do so.
    dialog.SetFOption(true);
    dialog.SetFindText("find");
    dialog.SetReplaceText("repl");
    events.clear();
    Click("ReplaceFind");
    Click("ReplaceAll");
    EXPECT_EQ(events, (Events{"ReplaceFind", "ReplaceAll"}));
    EXPECT_EQ(Entries(), Strings{});
    EXPECT_EQ(ReplaceEntries(), Strings{});
}

TEST_F(ReplaceDialogTest, FindNextWithFOptionAddsTheFindStringOnly)
{
    dialog.SetFOption(true);
    dialog.SetFindText("find");
    dialog.SetReplaceText("repl");
    events.clear();
    Click("FindNext");
    EXPECT_EQ(events, Events{"Find"});
    EXPECT_EQ(Entries(), Strings{"find"});
    // The replace text is set as well, so an empty replace history shows that FindNext stores just
    // the find string.
    EXPECT_EQ(ReplaceEntries(), Strings{});
}

TEST_F(ReplaceDialogTest, EnterInFindBoxFindsAsInTheFindDialog)
{
    TypeInto(FindBox(), "abc");
    events.clear();
    EnterIn(FindBox());
    EXPECT_EQ(events, Events{"Find"});
}

// ---- delete and clear choose their box by the focus --------------------------------

TEST_F(ReplaceDialogTest, DeleteAndClearActOnTheFindBoxWhileItHasTheFocus)
{
    dialog.FindItems().Assign({"f1", "f2"});
    dialog.ReplaceItems().Assign({"r1", "r2"});
    dialog.SetFindItemIndex(0);
    dialog.SetReplaceItemIndex(0);
    // The focus decides which box Delete and Clear work on, so it has to be set after the lists
    // are filled and before the first click.
    FocusOn(FindBox());
    Click("Delete");
    EXPECT_EQ(Entries(), Strings{"f2"});
    EXPECT_EQ(ReplaceEntries(), (Strings{"r1", "r2"}));
    // Clear empties the text of the box along with its list, while the replace box keeps both its
    // entries and its text.
    Click("Clear");
    EXPECT_EQ(Entries(), Strings{});
    EXPECT_EQ(dialog.FindText(), "");
    EXPECT_EQ(ReplaceEntries(), (Strings{"r1", "r2"}));
    EXPECT_EQ(dialog.ReplaceText(), "r1");
}

TEST_F(ReplaceDialogTest, DeleteAndClearActOnTheReplaceBoxWhileItHasTheFocus)
{
    dialog.FindItems().Assign({"f1", "f2"});
    dialog.ReplaceItems().Assign({"r1", "r2", "r3"});
    dialog.SetFindItemIndex(0);
    // The middle entry is selected so that an entry follows it: once "r2" is gone, the box shows
    // "r3".
    dialog.SetReplaceItemIndex(1);
    FocusOn(ReplaceBox());
    Click("Delete");
    EXPECT_EQ(ReplaceEntries(), (Strings{"r1", "r3"}));
    EXPECT_EQ(dialog.ReplaceText(), "r3");
    // If the click moved the focus to the button, the following Clear would act on the find box.
    EXPECT_EQ(QApplication::focusWidget(), ReplaceBox()) << "the click leaves the focus in the box";
    Click("Clear");
    EXPECT_EQ(ReplaceEntries(), Strings{});
    EXPECT_EQ(dialog.ReplaceText(), "");
    EXPECT_EQ(dialog.ReplaceItemIndex(), -1);
    EXPECT_EQ(Entries(), (Strings{"f1", "f2"}));
    EXPECT_EQ(dialog.FindText(), "f1");
    // The list is never cleared in this test, so selecting entries from code, deleting and
    // clearing are all shown to raise no watched event.
    EXPECT_EQ(events, Events{});
}

TEST_F(ReplaceDialogTest, DeleteWithTheFocusElsewhereActsOnTheFindBox)
{
    dialog.FindItems().Assign({"f1"});
    dialog.ReplaceItems().Assign({"r1"});
    dialog.SetFindItemIndex(0);
    dialog.SetReplaceItemIndex(0);
    auto* deleteButton = Control<QPushButton>("Delete");
    // A mouse click leaves the focus in the box, so the button gets it by setFocus and is pressed
    // with the space bar; then neither box has the focus.
    deleteButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(deleteButton, Qt::Key_Space);
    EXPECT_EQ(Entries(), Strings{});
    EXPECT_EQ(ReplaceEntries(), Strings{"r1"});
}

// ---- showing -------------------------------------------------------------------------

TEST_F(ReplaceDialogTest, ShowingPutsTheFocusInTheFindBox)
{
    // The focus is left in the replace box before hiding, so finding it in the find box afterwards
    // must be the work of Execute.
    FocusOn(ReplaceBox());
    dialog.Hide();
    events.clear();
    dialog.Execute();
    EXPECT_EQ(events, Events{"Show"});
    // This asks the window for its own focus child, which does not depend on the window being the
    // active one.
    EXPECT_EQ(dialog.Window()->focusWidget(), FindBox());
}

// ---- layout -----------------------------------------------------------------------------

TEST_F(ReplaceDialogTest, ClientAreaScalesWithTheFontHeight)
{
    // The area is 400 x 180 at size 12 and grows in proportion: 400 * 10 / 12 is 333.3, so 333,
    // and 400 * 20 / 12 is 666.7, so 667.
    dialog.SetSize(10);
    EXPECT_EQ(dialog.Window()->size(), QSize(333, 150));
    dialog.SetSize(12);
    EXPECT_EQ(dialog.Window()->size(), QSize(400, 180));
    dialog.SetSize(20);
    EXPECT_EQ(dialog.Size(), 20);
    EXPECT_EQ(dialog.Window()->size(), QSize(667, 300));
}

TEST_F(ReplaceDialogTest, EveryControlAtSize20)
{
    // Bounds holds one control's name and its rectangle at size 20. A length of 70 at size 12, for
    // example, becomes 116.67 and so 117, and 8 becomes 13.33 and so 13.
    struct Bounds {
        const char* control;
        QRect at20;
    };
    // n * 20 / 12 rounded, halves away from zero, worked by hand.
    const Bounds expected[] = {
        {"FindLabel", {13, 20, 117, 20}},    {"FindText", {133, 13, 522, 33}},
        {"ReplaceLabel", {13, 67, 117, 20}}, {"ReplaceText", {133, 60, 522, 33}},
        {"Division", {13, 107, 242, 28}},    {"EOption", {13, 143, 362, 28}},
        {"FOption", {13, 180, 348, 28}},     {"Direction", {380, 120, 108, 82}},
        {"FindNext", {515, 107, 140, 35}},   {"ReplaceFind", {515, 153, 140, 35}},
        {"ReplaceAll", {515, 200, 140, 35}}, {"Cancel", {515, 247, 140, 35}},
        {"Delete", {13, 247, 125, 35}},      {"Clear", {160, 247, 125, 35}},
    };
    dialog.SetSize(20);
    for (const Bounds& b : expected)
        EXPECT_EQ(Control(b.control)->geometry(), b.at20) << b.control;
}

TEST_F(ReplaceDialogTest, TextsAndTabOrder)
{
    // Title gives the text as Shift JIS bytes, while the window holds the same text as Unicode.
    EXPECT_EQ(dialog.Title(), Sjis("置換"));
    EXPECT_EQ(dialog.Window()->windowTitle(), QStringLiteral("置換"));
    EXPECT_EQ(Control<QLabel>("ReplaceLabel")->text(), QStringLiteral("置換文字列 : "));
    EXPECT_EQ(Control<QPushButton>("ReplaceFind")->text(), QStringLiteral("置換して次に"));
    EXPECT_EQ(Control<QPushButton>("ReplaceAll")->text(), QStringLiteral("すべて置換"));

    FindBox()->setFocus();
    std::vector<QString> order;
    // Each round notes the focused control before it presses Tab. There are twelve stops, so the
    // thirteenth name shows that the order wraps round to FindText.
    for (int i = 0; i < 13; ++i) {
        QWidget* f = QApplication::focusWidget();
        order.push_back(f->objectName());
        QTest::keyClick(f, Qt::Key_Tab);
    }
    EXPECT_EQ(order, (std::vector<QString>{"FindText", "ReplaceText", "Division", "EOption", "FOption",
                                           "Down", "FindNext", "ReplaceFind", "ReplaceAll", "Cancel",
                                           "Delete", "Clear", "FindText"}));
}

} // namespace
} // namespace peruka::testing
