// SPDX-License-Identifier: GPL-3.0-or-later
// What the find dialog and the replace dialog share, run on both: the
// find-string box's Enter rule and history, the delete and clear rules, the
// options and their events, showing and closing, and the window itself. The
// find dialog's own layout follows.
#include "DialogTestSupport.h"

#include "dialogs/FindDialog.h"
#include "dialogs/ReplaceDialog.h"
#include "platform/Sjis.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolTip>

#include <algorithm>

namespace peruka::testing {
namespace {

// Adds nothing to DialogFixture, so each test starts with its own dialog shown, active and with an
// empty event log. Because the base class depends on the template parameter, inherited members
// must be reached through this->, and Control<T> through this->template, or they would not be
// found.
template <class Dialog>
class FindContractTest : public DialogFixture<Dialog> {};

using BothDialogs = ::testing::Types<TFindDialogBox, TReplaceDialogBox>;
// Every TYPED_TEST below is built and run once per type in the list, with TypeParam standing for
// the dialog class. A member used in these tests must therefore exist on both dialogs, or the file
// does not compile.
TYPED_TEST_SUITE(FindContractTest, BothDialogs);

// ---- initial state -------------------------------------------------------------

TYPED_TEST(FindContractTest, StartsWithTheDocumentedState)
{
    // A second dialog is needed because SetUp has already shown the fixture's own, which could no
    // longer prove that a new one starts hidden.
    TypeParam fresh;
    EXPECT_FALSE(fresh.Visible());
    EXPECT_TRUE(fresh.Direction());
    EXPECT_TRUE(fresh.Division());
    EXPECT_FALSE(fresh.EOption());
    EXPECT_FALSE(fresh.FOption());
    EXPECT_EQ(fresh.FindText(), "");
    // -1 means no selection, which differs from 0, the first entry.
    EXPECT_EQ(fresh.FindItemIndex(), -1);
    EXPECT_EQ(fresh.FindItems().Count(), 0);
    EXPECT_GT(fresh.Size(), 0);

    // The expected point is half the screen size in whole pixels: a 1920 by 1080 screen gives
    // (960, 540). The window's own size is not subtracted, so the dialog is not centred.
    QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(fresh.Window()->pos(), QPoint(screen->geometry().width() / 2, screen->geometry().height() / 2))
        << "the top-left corner sits at the screen's centre";
    fresh.SetPosition(QPoint(17, 23));
    EXPECT_EQ(fresh.Window()->pos(), QPoint(17, 23));
}

TYPED_TEST(FindContractTest, WindowIsAFixedAlwaysOnTopDialog)
{
    QWidget* w = this->dialog.Window();
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Qt lets the user resize a window between its minimum and maximum size, so equal limits fix
    // it.
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "the border is not resizable";
    // A default button would also react to Enter typed in the find box, and one key press could
    // then raise Find twice.
    for (QPushButton* b : w->findChildren<QPushButton*>())
        EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
}

TYPED_TEST(FindContractTest, TitleIsShiftJisAndShowsAsCaption)
{
    // The component's title is Shift_JIS bytes while Qt's caption is Unicode, so the text is
    // checked on both sides of the conversion.
    this->dialog.SetTitle(Sjis("別の題"));
    EXPECT_EQ(this->dialog.Window()->windowTitle(), QStringLiteral("別の題"));
    EXPECT_EQ(this->dialog.Title(), Sjis("別の題"));
}

// ---- Enter in the find-string box ---------------------------------------------

TYPED_TEST(FindContractTest, EnterInAnEmptyBoxDoesNothing)
{
    // EOption is on so that Enter would have a reason to add to the list; the empty box must stop
    // both the adding and the Find. The FindNext button differs: it accepts an empty text.
    this->dialog.SetEOption(true);
    this->EnterIn(this->FindBox());
    EXPECT_EQ(this->events, Events{});
    EXPECT_EQ(this->Entries(), Strings{});
}

TYPED_TEST(FindContractTest, EnterWithoutEOptionFindsAndLeavesTheList)
{
    this->dialog.FindItems().Assign({"old"});
    this->TypeInto(this->FindBox(), "abc");
    // Typing "abc" has already logged a ChangeFindText per key. Clearing here leaves just what
    // Enter itself causes.
    this->events.clear();
    this->EnterIn(this->FindBox());
    EXPECT_EQ(this->events, Events{"Find"}) << "Find once: no default button takes the Enter key too";
    EXPECT_EQ(this->Entries(), Strings{"old"});
    EXPECT_EQ(this->dialog.FindText(), "abc");
}

TYPED_TEST(FindContractTest, EnterWithEOptionMovesAMatchUpWithItsStoredCase)
{
    this->dialog.SetEOption(true);
    // The list goes {abc}, then {x, abc}. "ABC" equals the stored "abc" apart from case, so that
    // entry moves to the top instead of a new one being added, and the box takes over the stored
    // spelling.
    this->ConfirmEach({"abc", "x", "ABC"});
    EXPECT_EQ(this->Entries(), (Strings{"abc", "x"}));
    EXPECT_EQ(this->dialog.FindText(), "abc");
    EXPECT_EQ(this->dialog.FindItemIndex(), 0);
    // The log also holds a ChangeFindText for the typed keys, so the Find entries are counted
    // rather than the whole log compared.
    EXPECT_EQ(std::count(this->events.begin(), this->events.end(), "Find"), 3);
}

TYPED_TEST(FindContractTest, EnterWithEOptionKeepsAListWhoseTopMatches)
{
    this->dialog.SetEOption(true);
    // The match is already at index 0, so the order stays; the box still changes from "tOP" to the
    // stored "Top".
    this->dialog.FindItems().Assign({"Top", "other"});
    this->ConfirmEach({"tOP"});
    EXPECT_EQ(this->Entries(), (Strings{"Top", "other"}));
    EXPECT_EQ(this->dialog.FindText(), "Top");
}

TYPED_TEST(FindContractTest, HistoryKeepsShiftJisBytesOfTheText)
{
    this->dialog.SetEOption(true);
    // The text goes in through SetFindText because simulated keys carry Unicode, not raw bytes.
    // The checks compare byte for byte, so a conversion that altered the pair 0x85 0x40 on its way
    // through the box or the list would fail here.
    const std::string odd = "a\x85\x40" + Sjis("検索");
    this->dialog.SetFindText(odd);
    this->EnterIn(this->FindBox());
    EXPECT_EQ(this->Entries(), Strings{odd});
    EXPECT_EQ(this->dialog.FindText(), odd);
}

// ---- find next -----------------------------------------------------------------

TYPED_TEST(FindContractTest, FindNextWithFOptionAddsEvenAnEmptyText)
{
    this->dialog.FindItems().Assign({"abc"});
    // A real mouse click, so this also proves that the check box drives the flag. It logs nothing,
    // which is why the log below holds a single Find without being cleared.
    this->Click("FOption");
    EXPECT_TRUE(this->dialog.FOption());
    this->Click("FindNext");
    // The empty text becomes an entry of its own at the top; Enter in an empty box would have
    // added nothing.
    EXPECT_EQ(this->Entries(), (Strings{"", "abc"}));
    EXPECT_EQ(this->events, Events{"Find"});
}

TYPED_TEST(FindContractTest, FindNextWithoutFOptionOnlyFinds)
{
    this->TypeInto(this->FindBox(), "abc");
    this->events.clear();
    this->Click("FindNext");
    EXPECT_EQ(this->Entries(), Strings{});
    EXPECT_EQ(this->events, Events{"Find"});
}

// ---- delete and clear -------------------------------------------------------------

struct DeleteCase {
    const char* name;
    Strings entries;
    int select;       // -1: no selection, the box holds `text`
    // Used when select is -1; rows with a selection leave it empty.
    const char* text;
    Strings after;
    // The index expected after the click, counted in the shortened list; -1 when nothing is
    // selected.
    int selectedAfter;
    const char* textAfter;
};

// Delete removes the selected entry, or without a selection the entry equal to the text, ignoring
// case. The selection then stays at the same index, or moves to the new last entry: removing index
// 1 of {a, b, c} selects c at 1, while removing index 2 selects b at 1. A text that matches
// nothing leaves the list alone but still empties the box.
const DeleteCase kDeleteCases[] = {
    {"MiddleSelected", {"a", "b", "c"}, 1, "", {"a", "c"}, 1, "c"},
    {"LastSelected", {"a", "b", "c"}, 2, "", {"a", "b"}, 1, "b"},
    {"OnlyEntry", {"a"}, 0, "", {}, -1, ""},
    {"TextNotInList", {"a", "b"}, -1, "z", {"a", "b"}, -1, ""},
    {"TextMatchesLastIgnoringCase", {"abc", "x"}, -1, "X", {"abc"}, 0, "abc"},
    {"TextMatchesFirstIgnoringCase", {"abc", "x"}, -1, "ABC", {"x"}, 0, "x"},
    {"EmptyList", {}, -1, "q", {}, -1, ""},
};

TYPED_TEST(FindContractTest, DeleteButtonFollowsTheDeleteRule)
{
    for (const DeleteCase& c : kDeleteCases) {
        // All rows run on one dialog, so a failure needs the row's name to be traced. Each row
        // replaces the list and then the selection or text left by the row before.
        SCOPED_TRACE(c.name);
        this->dialog.FindItems().Assign(c.entries);
        if (c.select >= 0)
            this->dialog.SetFindItemIndex(c.select);
        else
            this->dialog.SetFindText(c.text);
        // The click on Delete in the previous row can leave the focus on the button; this gives
        // all rows the same start.
        this->FindBox()->setFocus();
        this->events.clear();
        this->Click("Delete");
        EXPECT_EQ(this->Entries(), c.after);
        EXPECT_EQ(this->dialog.FindItemIndex(), c.selectedAfter);
        EXPECT_EQ(this->dialog.FindText(), c.textAfter);
        // Delete rewrites the text in the box, yet that does not count as a change by the user, so
        // no ChangeFindText is logged.
        EXPECT_EQ(this->events, Events{});
    }
}

TYPED_TEST(FindContractTest, TypingOverASelectedEntryMakesDeleteLookForTheText)
{
    this->dialog.FindItems().Assign({"a", "b"});
    this->dialog.SetFindItemIndex(0);
    // Editing has to drop the selection of index 0. If it survived, Delete would remove "a";
    // instead it looks for "ax", finds nothing and just empties the box.
    this->TypeInto(this->FindBox(), "x"); // the box now holds "ax"
    this->Click("Delete");
    EXPECT_EQ(this->Entries(), (Strings{"a", "b"}));
    EXPECT_EQ(this->dialog.FindText(), "");
}

TYPED_TEST(FindContractTest, ClearButtonEmptiesListSelectionAndText)
{
    this->dialog.FindItems().Assign({"a", "b"});
    // Selecting an entry first gives the box the text "b", so the checks below see list, selection
    // and text all really change.
    this->dialog.SetFindItemIndex(1);
    this->Click("Clear");
    EXPECT_EQ(this->Entries(), Strings{});
    EXPECT_EQ(this->dialog.FindItemIndex(), -1);
    EXPECT_EQ(this->dialog.FindText(), "");
    EXPECT_EQ(this->events, Events{});
}

// ---- options and their events --------------------------------------------------------

TYPED_TEST(FindContractTest, OptionCheckBoxesSetTheFlagsWithoutEvents)
{
    this->Click("EOption");
    this->Click("FOption");
    EXPECT_TRUE(this->dialog.EOption());
    EXPECT_TRUE(this->dialog.FOption());
    this->Click("EOption");
    EXPECT_FALSE(this->dialog.EOption());
    EXPECT_EQ(this->events, Events{});

    // The clicks above show the box setting the flag; this shows the reverse, the property write
    // updating the box.
    this->dialog.SetFOption(false);
    EXPECT_FALSE(this->template Control<QCheckBox>("FOption")->isChecked());
}

TYPED_TEST(FindContractTest, CaseCheckBoxIsDivision)
{
    // Division starts as true, so the first click switches it off.
    this->Click("Division");
    EXPECT_FALSE(this->dialog.Division());
    EXPECT_EQ(this->events, Events{"ChangeDivision"});

    this->events.clear();
    // Unlike a write to the find text, a property write that changes Division raises its event,
    // just as a click does.
    this->dialog.SetDivision(true);
    EXPECT_TRUE(this->template Control<QCheckBox>("Division")->isChecked());
    EXPECT_EQ(this->events, Events{"ChangeDivision"});
}

TYPED_TEST(FindContractTest, DirectionItemsRaiseOneEventPerChange)
{
    // Down is the initial state and reads as true, so choosing Up makes Direction false.
    this->Click("Up");
    EXPECT_FALSE(this->dialog.Direction());
    EXPECT_EQ(this->events, Events{"ChangeDirection"});
    this->Click("Up");
    EXPECT_EQ(this->events, Events{"ChangeDirection"}) << "the item already selected changes nothing";

    this->events.clear();
    // A change of direction switches one radio button on and the other off. The event must still
    // come once, whether the change comes from a click or from the property.
    this->dialog.SetDirection(true);
    EXPECT_TRUE(this->template Control<QRadioButton>("Down")->isChecked());
    EXPECT_EQ(this->events, Events{"ChangeDirection"});
    this->events.clear();
    this->dialog.SetDirection(false);
    EXPECT_TRUE(this->template Control<QRadioButton>("Up")->isChecked());
    EXPECT_EQ(this->events, Events{"ChangeDirection"});
}

TYPED_TEST(FindContractTest, DirectionWithNoItemSelectedIsDown)
{
    auto* down = this->template Control<QRadioButton>("Down");
    // Qt does not let the checked button of an exclusive set be unchecked, so exclusivity has to
    // go before setChecked(false) can take effect.
    down->setAutoExclusive(false);
    down->setChecked(false);
    EXPECT_FALSE(this->template Control<QRadioButton>("Up")->isChecked());
    // With neither item checked the answer is still true, so false depends on Up being checked.
    EXPECT_TRUE(this->dialog.Direction());
}

TYPED_TEST(FindContractTest, UserChangesOfTheFindTextRaiseTheEvent)
{
    this->TypeInto(this->FindBox(), "ab");
    // One event per key typed, not one for the finished text.
    EXPECT_EQ(this->events, (Events{"ChangeFindText", "ChangeFindText"}));

    this->events.clear();
    this->dialog.FindItems().Assign({"one", "two"});
    this->dialog.SetFindItemIndex(0);
    this->dialog.SetFindText("set");
    EXPECT_EQ(this->events, Events{}) << "property writes are not the user's changes";

    // Puts the selection on "two" so that the Up key has an entry above it to move to.
    this->dialog.SetFindItemIndex(1);
    QTest::keyClick(this->FindBox(), Qt::Key_Up); // picks "one" from the list
    EXPECT_EQ(this->events, Events{"ChangeFindText"});
    EXPECT_EQ(this->dialog.FindText(), "one");
    EXPECT_EQ(this->dialog.FindItemIndex(), 0);
}

TYPED_TEST(FindContractTest, FindItemIndexSelectsAndShowsAnEntry)
{
    this->dialog.FindItems().Assign({"one", Sjis("二")});
    this->dialog.SetFindItemIndex(1);
    EXPECT_EQ(this->dialog.FindText(), Sjis("二"));
    // -1 is a valid value to set: it drops the selection and empties the box too.
    this->dialog.SetFindItemIndex(-1);
    EXPECT_EQ(this->dialog.FindItemIndex(), -1);
    EXPECT_EQ(this->dialog.FindText(), "");
}

// ---- Size and layout ------------------------------------------------------------------

TYPED_TEST(FindContractTest, SizeOutsideTenToTwentyChangesNothing)
{
    // A starting value in mid-range tells ignoring from clamping: clamping would turn 9 into 10
    // and 21 into 20, while the rule keeps 15.
    this->dialog.SetSize(15);
    const QSize before = this->dialog.Window()->size();
    for (int bad : {9, 21, 0, -12}) {
        this->dialog.SetSize(bad);
        EXPECT_EQ(this->dialog.Size(), 15) << bad;
        EXPECT_EQ(this->dialog.Window()->size(), before) << bad;
    }
}

TYPED_TEST(FindContractTest, SizeChangesLayoutButNotStateOrPosition)
{
    // The values set here differ from the initial ones, so a layout change that reset the controls
    // would show up below.
    this->dialog.FindItems().Assign({"a", "b"});
    this->dialog.SetFindItemIndex(1);
    this->dialog.SetEOption(true);
    this->dialog.SetDirection(false);
    this->dialog.SetPosition(QPoint(40, 50));
    this->events.clear();

    this->dialog.SetSize(10);
    EXPECT_EQ(this->dialog.Size(), 10);
    EXPECT_EQ(this->dialog.Window()->pos(), QPoint(40, 50));
    EXPECT_EQ(this->Entries(), (Strings{"a", "b"}));
    EXPECT_EQ(this->dialog.FindItemIndex(), 1);
    EXPECT_EQ(this->dialog.FindText(), "b");
    EXPECT_TRUE(this->dialog.EOption());
    EXPECT_FALSE(this->dialog.Direction());
    // Laying the controls out again must not look like user input, nor like a change of Direction.
    EXPECT_EQ(this->events, Events{});
}

TYPED_TEST(FindContractTest, DirectionItemsFitInsideTheirGroupAtEverySize)
{
    auto* group = this->template Control<QGroupBox>("Direction");
    for (int size = 10; size <= 20; ++size) {
        this->dialog.SetSize(size);
        for (const char* name : {"Up", "Down"}) {
            const QRect r = this->template Control<QRadioButton>(name)->geometry();
            // geometry() is relative to the parent widget, so this comparison holds while the
            // radio buttons are direct children of the group box.
            EXPECT_TRUE(group->contentsRect().contains(r)) << name << " at " << size;
            // The item needs the height of a line of text, less two pixels of tolerance: a font
            // height of 20 asks for at least 18.
            EXPECT_GE(r.height(), QFontMetrics(group->font()).height() - 2) << name << " at " << size;
        }
    }
}

// ---- showing and closing ------------------------------------------------------------------

TYPED_TEST(FindContractTest, ShowRaisesOnShowOnceAndFocusesTheFindBox)
{
    // SetUp shows the fixture's dialog and then clears its log, so the first showing has to be
    // watched on a new dialog, with its handler attached before Execute.
    TypeParam fresh;
    Events shown;
    fresh.OnShow = [&](TypeParam&) { shown.push_back("Show"); };
    fresh.Execute();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fresh.Window()));
    EXPECT_EQ(shown, Events{"Show"});
    EXPECT_EQ(fresh.Window()->focusWidget(), fresh.Window()->template findChild<QWidget*>("FindText"));
    fresh.Show();
    fresh.Execute();
    EXPECT_EQ(shown, Events{"Show"}) << "already visible: no second OnShow";
}

TYPED_TEST(FindContractTest, HideDoesNotRaiseOnClose)
{
    // Hide goes past OnClose, so a handler there cannot refuse it; Cancel, Close and the window's
    // close box do go through it.
    this->dialog.Hide();
    EXPECT_FALSE(this->dialog.Visible());
    EXPECT_EQ(this->events, Events{});
}

TYPED_TEST(FindContractTest, CancelClosesThroughOnCloseAndKeepsEverything)
{
    this->dialog.FindItems().Assign({"a", "b"});
    // The text is set apart from the list entries and the options are moved off their initial
    // values, so anything lost by closing and reopening would show.
    this->dialog.SetFindText("typed");
    this->dialog.SetEOption(true);
    this->dialog.SetFOption(true);
    this->dialog.SetDirection(false);
    this->dialog.SetDivision(false);
    this->events.clear();

    this->Click("Cancel");
    EXPECT_EQ(this->events, Events{"Close"});
    EXPECT_FALSE(this->dialog.Visible());

    // Shows the same window again. The log is not cleared in between, so the check below also
    // covers the order, Close before Show.
    this->dialog.Execute();
    EXPECT_EQ(this->events, (Events{"Close", "Show"}));
    EXPECT_EQ(this->Entries(), (Strings{"a", "b"}));
    EXPECT_EQ(this->dialog.FindText(), "typed");
    EXPECT_TRUE(this->dialog.EOption());
    EXPECT_TRUE(this->dialog.FOption());
    EXPECT_FALSE(this->dialog.Direction());
    EXPECT_FALSE(this->dialog.Division());
}

TYPED_TEST(FindContractTest, CloseActionNoneKeepsTheWindowOpen)
{
    // The fixture's OnClose handler copies closeAction into the action it is given, and caNone
    // there cancels the close.
    this->closeAction = TCloseAction::caNone;
    this->dialog.Close();
    EXPECT_EQ(this->events, Events{"Close"});
    EXPECT_TRUE(this->dialog.Visible());

    // Here caFree has the visible effect of hiding: the window pointer stays valid and Execute can
    // show the dialog again.
    this->closeAction = TCloseAction::caFree;
    this->dialog.Window()->close(); // the close box
    EXPECT_FALSE(this->dialog.Visible());
    EXPECT_NE(this->dialog.Window(), nullptr) << "the component keeps its window";
    this->dialog.Execute();
    EXPECT_TRUE(this->dialog.Visible());
}

TYPED_TEST(FindContractTest, EscapeDoesNotClose)
{
    // A plain QDialog hides itself on Escape. The key is sent to the box and to a button because
    // an unhandled key travels up to the window from whichever has the focus.
    QTest::keyClick(this->FindBox(), Qt::Key_Escape);
    QTest::keyClick(this->template Control<QPushButton>("FindNext"), Qt::Key_Escape);
    EXPECT_TRUE(this->dialog.Visible());
    EXPECT_EQ(this->events, Events{});
}

// A character the code page cannot hold, typed into the find box, is taken
// out; the dialog names it (Refused, the refusal event and a tip at the box)
// and the rest of the typing stays.
TYPED_TEST(FindContractTest, TypedCharacterTheCodePageCannotHoldIsRefusedAndNamed)
{
    // OnRefuse is not among the events that SetUp records, so it is added here.
    this->Watch(this->dialog.OnRefuse, "Refuse");
    auto* box = this->FindBox();
    EXPECT_TRUE(this->dialog.Refused().isEmpty());
    this->TypeInto(box, "ab");
    // The emoji is two UTF-16 units. QTest::keyClicks would send them as two separate key events,
    // so one event carrying the whole character is built by hand.
    QKeyEvent emoji(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("😀"));
    QApplication::sendEvent(box, &emoji);
    this->TypeInto(box, "c");
    EXPECT_EQ(this->dialog.FindText(), "abc");
    EXPECT_EQ(box->lineEdit()->text(), QStringLiteral("abc"));
    // Taken from the program's own function, so the test fixes where the message appears and not
    // its wording.
    const QString message = platform::UnencodableMessage(QStringLiteral("😀"));
    EXPECT_EQ(this->dialog.Refused(), message);
    EXPECT_EQ(std::count(this->events.begin(), this->events.end(), "Refuse"), 1);
    EXPECT_EQ(QToolTip::text(), message);
}

TYPED_TEST(FindContractTest, EnterPressesTheButtonWithTheFocus)
{
    auto* findNext = this->template Control<QPushButton>("FindNext");
    // The focus leaves the find box so that the button itself handles Enter, not the box's own
    // rule.
    findNext->setFocus(Qt::TabFocusReason);
    QTest::keyClick(findNext, Qt::Key_Return);
    EXPECT_EQ(this->events, Events{"Find"});
}

TYPED_TEST(FindContractTest, DestroyingTheComponentTakesTheWindowAlong)
{
    // A QPointer turns null when its widget is destroyed, so it can be checked after the scope
    // ends, where a raw pointer would dangle.
    QPointer<QWidget> window;
    {
        TypeParam shortLived;
        shortLived.Execute();
        window = shortLived.Window();
    }
    EXPECT_TRUE(window.isNull());
}

TYPED_TEST(FindContractTest, WindowOfAnOwnerWidgetBelongsToIt)
{
    QPointer<QWidget> window;
    {
        QWidget owner;
        // Created on the heap because a local component would be destroyed before the owner and
        // take the window along, leaving the owner's part untested.
        auto* component = new TypeParam(&owner);
        window = component->Window();
        EXPECT_EQ(window->parentWidget(), &owner);
        // Having a parent normally embeds a widget inside it; the dialog must stay a top-level
        // window all the same.
        EXPECT_TRUE(window->isWindow());
    }
    EXPECT_TRUE(window.isNull());
}

// ---- the find dialog's layout -----------------------------------------------------------------

struct Bounds {
    const char* control;
    // Position and size in pixels at Size 20, relative to the control's parent.
    QRect at20;
};

// Not a template, so inherited members can be used here without this->.
class FindDialogLayoutTest : public DialogFixture<TFindDialogBox> {};

TEST_F(FindDialogLayoutTest, ClientAreaScalesWithTheFontHeight)
{
    dialog.SetSize(10);
    // The area is 392 by 140 at size 12 and scales from there: 392 * 10 / 12 is 326.67, giving
    // 327, and 140 * 10 / 12 is 116.67, giving 117. At 20 the results 653.33 and 233.33 round
    // down.
    EXPECT_EQ(dialog.Window()->size(), QSize(327, 117));
    dialog.SetSize(12);
    EXPECT_EQ(dialog.Window()->size(), QSize(392, 140));
    dialog.SetSize(20);
    EXPECT_EQ(dialog.Size(), 20);
    EXPECT_EQ(dialog.Window()->size(), QSize(653, 233));
}

TEST_F(FindDialogLayoutTest, EveryControlAtSize20)
{
    // n * 20 / 12 rounded, halves away from zero, worked by hand.
    const Bounds expected[] = {
        {"FindLabel", {13, 20, 117, 20}}, {"FindText", {133, 13, 508, 33}},
        {"Division", {13, 60, 242, 28}},  {"EOption", {13, 97, 362, 28}},
        {"FOption", {13, 133, 348, 28}},  {"Direction", {380, 67, 108, 82}},
        {"FindNext", {515, 67, 125, 35}}, {"Cancel", {515, 120, 125, 35}},
        {"Delete", {13, 180, 125, 35}},   {"Clear", {160, 180, 125, 35}},
    };
    // For example, a coordinate of 8 at size 12 becomes 13.33 and so 13, and a width of 75 becomes
    // exactly 125.
    dialog.SetSize(20);
    for (const Bounds& b : expected)
        EXPECT_EQ(Control(b.control)->geometry(), b.at20) << b.control;
}

TEST_F(FindDialogLayoutTest, TextsAndTabOrder)
{
    // The title comes back as Shift_JIS bytes, while the control texts below are compared as
    // Unicode. The match is exact, so an added "&" shortcut mark or a lost trailing space would
    // fail.
    EXPECT_EQ(dialog.Title(), Sjis("検索"));
    EXPECT_EQ(Control<QLabel>("FindLabel")->text(), QStringLiteral("検索文字列 : "));
    EXPECT_EQ(Control<QCheckBox>("Division")->text(), QStringLiteral("大文字と小文字を区別"));
    EXPECT_EQ(Control<QCheckBox>("EOption")->text(), QStringLiteral("エンターキーで文字列をリストに追加"));
    EXPECT_EQ(Control<QCheckBox>("FOption")->text(), QStringLiteral("次を検索時に文字列をリストに追加"));
    EXPECT_EQ(Control<QGroupBox>("Direction")->title(), QStringLiteral("検索方向"));
    EXPECT_EQ(Control<QRadioButton>("Up")->text(), QStringLiteral("上へ"));
    EXPECT_EQ(Control<QRadioButton>("Down")->text(), QStringLiteral("下へ"));
    EXPECT_EQ(Control<QPushButton>("FindNext")->text(), QStringLiteral("次を検索"));
    EXPECT_EQ(Control<QPushButton>("Cancel")->text(), QStringLiteral("キャンセル"));
    EXPECT_EQ(Control<QPushButton>("Delete")->text(), QStringLiteral("削除"));
    EXPECT_EQ(Control<QPushButton>("Clear")->text(), QStringLiteral("クリアー"));

}

TEST_F(FindDialogLayoutTest, TabGoesThroughTheControlsInTableOrder)
{
    FindBox()->setFocus();
    std::vector<QString> order;
    // There are nine stops, so the tenth step shows that Tab wraps round to the find box. The
    // direction group counts as one stop, entered at Down because that is the item selected at the
    // start.
    for (int i = 0; i < 10; ++i) {
        order.push_back(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (std::vector<QString>{"FindText", "Division", "EOption", "FOption", "Down", "FindNext",
                                           "Cancel", "Delete", "Clear", "FindText"}));
}

TEST_F(FindDialogLayoutTest, TabEntersTheDirectionGroupAtTheSelectedItem)
{
    // Selecting Up makes the entry point differ from the initial Down. This write also logs the
    // first of the two ChangeDirection events expected at the end.
    dialog.SetDirection(false);
    Control("FOption")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Control("Up"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // the arrow keys still move the selection
    EXPECT_EQ(QApplication::focusWidget(), Control("Down"));
    EXPECT_TRUE(dialog.Direction());
    // One event from SetDirection and one from the arrow key; moving into the group with Tab adds
    // none.
    EXPECT_EQ(events, (Events{"ChangeDirection", "ChangeDirection"}));
}

} // namespace
} // namespace peruka::testing
