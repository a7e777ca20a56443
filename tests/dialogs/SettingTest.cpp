// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog through its controls, against a window stand-in that
// records what OK hands over.
#include "dialogs/Setting.h"

#include "platform/Font.h"
#include "platform/Questions.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace peruka::testing {
namespace {

// The form reads its starting values from this host and hands its result back to it. Tests fill
// the public fields before Show() builds the form, then look at what was recorded.
class RecordingHost final : public TSettingHost {
public:
    TSettingValues current;
    platform::FontSpec font;
    // The first two numbers are the top and bottom minimums, as the OK test checks; four different
    // numbers make a mix-up of sides visible.
    TMinimumMargins minimum{20, 10, 5, 0};
    std::vector<TSettingChoice> applied;
    std::vector<bool> disposed;
    // This is the answer ApplySettings gives; false plays a window that refuses the settings, and
    // the dialog then has to stay open.
    bool accept = true;
    // Runs inside DisposeBackups, while the form is still handling the button that asked for it,
    // so a test can act in the middle of that call. It is empty by default and therefore tested
    // before the call.
    std::function<void()> duringDisposal;

    TSettingValues CurrentSettings() const override { return current; }
    platform::FontSpec EditorFont() const override { return font; }
    TMinimumMargins MinimumMargins() const override { return minimum; }
    QString BackupFolderText() const override { return QStringLiteral("/home/u/.config/peruka/Backup"); }
    void DisposeBackups(bool toRecycleBin) override
    {
        disposed.push_back(toRecycleBin);
        if (duringDisposal)
            duringDisposal();
    }
    bool ApplySettings(const TSettingChoice& choice) override
    {
        // The choice is recorded before the answer is given, so refused calls count too.
        applied.push_back(choice);
        return accept;
    }
};

// The form refers to the host, so it is declared after it: members are destroyed in reverse order
// and the form goes first.
class SettingFormTest : public ::testing::Test {
protected:
    // Host values have to be set before this call. It may be called again in one test, which
    // replaces the form by a new one built from the current host values.
    void Show()
    {
        form = std::make_unique<TSettingForm>(host, nullptr);
        form->show();
        // Lets the pending show and layout events run, so that sizes, focus and clicks work on a
        // finished window.
        QApplication::processEvents();
    }
    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Gives the answer to the font dialog, so a test has to set that answer before it clicks
    // Button3.
    platform::ScriptedQuestions questions;
    RecordingHost host;
    std::unique_ptr<TSettingForm> form;
};

TEST_F(SettingFormTest, ShowsTheLiveStateOnTheFirstPage)
{
    host.current.TabSize = 8;
    // The tab size box is enabled only while this rule is off, which the isEnabled check below
    // relies on.
    host.current.DefaultExt = false;
    host.current.DivisionCount = -1;
    host.current.DivisionSizeKB = 64;
    host.current.PrintFileName = false;
    host.current.TopMargin = 120;
    Show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("設定"));
    EXPECT_EQ(form->size(), QSize(372, 314));
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_EQ(form->PageControl1->tabText(0), QStringLiteral("ﾀﾌﾞ・ﾊﾞｯｸｱｯﾌﾟ"));
    EXPECT_EQ(form->PageControl1->tabText(1), QStringLiteral("編集"));
    EXPECT_EQ(form->PageControl1->tabText(2), QStringLiteral("印刷"));
    // Comparing the whole structure checks that each setting survives the way into the controls
    // and back, including those not set above.
    EXPECT_EQ(form->Values(), host.current);
    EXPECT_TRUE(form->UpDown1->isEnabled());
    EXPECT_EQ(form->Edit12->text(), QStringLiteral("/home/u/.config/peruka/Backup"));
    EXPECT_TRUE(form->Edit12->isReadOnly());
    // Opening the form counts as no choice: OK would hand over no font and report no changed
    // division.
    EXPECT_FALSE(form->FontChosen());
    EXPECT_FALSE(form->DivisionChanged());
}

TEST_F(SettingFormTest, ControlsStandAtTheirPlacesInTheirTabOrder)
{
    Show();
    EXPECT_EQ(form->PageControl1->geometry(), QRect(8, 8, 357, 257));
    EXPECT_EQ(form->Button1->geometry(), QRect(112, 280, 75, 25));
    EXPECT_EQ(form->Button2->geometry(), QRect(200, 280, 75, 25));
    EXPECT_EQ(form->Button4->geometry(), QRect(288, 280, 75, 25));
    EXPECT_EQ(form->CheckBox1->geometry(), QRect(8, 16, 329, 17));
    EXPECT_EQ(form->Edit12->geometry(), QRect(8, 168, 333, 20));
    EXPECT_EQ(form->UpDown10->pos(), QPoint(8, 112));
    EXPECT_EQ(form->UpDown6->pos(), QPoint(200, 16));
    EXPECT_EQ(form->Button4->toolTip(), QStringLiteral("全ての設定をディフォルトの状態にします。"));
    const std::vector<QWidget*> page2 = {form->CheckBox2, form->UpDown2, form->Button3, form->CheckBox7,
                                         form->CheckBox8, form->UpDown10, form->CheckBox6};
    // Seven controls make six neighbouring pairs; writing i + 1 < size() avoids the unsigned wrap
    // that size() - 1 has on an empty list.
    for (std::size_t i = 0; i + 1 < page2.size(); ++i) {
        // The focus chain also holds widgets that never take the focus, such as labels, so those
        // are passed over before the comparison.
        QWidget* next = page2[i]->nextInFocusChain();
        while (next != nullptr && next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        // A spin box's own edit field comes between it and the next control.
        if (next != nullptr && next->parentWidget() == page2[i])
            next = next->nextInFocusChain();
        EXPECT_EQ(next, page2[i + 1]) << page2[i]->objectName().toStdString();
    }
}

// At the dialog's own face and at every Japanese face it may resolve to,
// no label overlaps another label or a control, and each stays on its page.
TEST_F(SettingFormTest, LabelsOverlapNothingAtAnyJapaneseFace)
{
    // Substitutions have to be in place before a font is resolved, or the first face in the list
    // could not profit from them.
    platform::InstallFontSubstitutions();
    QStringList faces{QStringLiteral("ＭＳ Ｐゴシック")};
    // The installed families differ from machine to machine; the face put in first is tested even
    // where none is found.
    faces += QFontDatabase::families(QFontDatabase::Japanese);
    for (const QString& face : faces) {
        SCOPED_TRACE(face.toStdString());
        Show();
        QFont font(face);
        // A size in pixels keeps the text height independent of the screen's resolution, which
        // matters as the controls stand at fixed pixel positions.
        font.setPixelSize(12);
        form->setFont(font);
        for (int page = 0; page < 3; ++page) {
            form->PageControl1->setCurrentIndex(page);
            // The page is measured only after the events of the page change have run.
            QApplication::processEvents();
            QWidget* sheet = form->PageControl1->widget(page);
            // Direct children share the page's coordinates. The edit field inside a spin box is
            // placed relative to that box, so its rectangle could not be compared here.
            const QList<QWidget*> parts = sheet->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* part : parts) {
                auto* label = qobject_cast<QLabel*>(part);
                if (label == nullptr)
                    continue;
                const std::string name = label->objectName().toStdString();
                // The size hint is the room the text needs in the current font; a narrower label
                // would cut it off.
                EXPECT_GE(label->width(), label->sizeHint().width()) << name << " shows its whole text";
                EXPECT_TRUE(sheet->rect().contains(label->geometry()))
                    << name << " on its page " << sheet->width() << "x" << sheet->height();
                for (QWidget* other : parts)
                    if (other != part) {
                        EXPECT_FALSE(label->geometry().intersects(other->geometry()))
                            << name << " overlaps " << other->objectName().toStdString();
                    }
            }
        }
    }
}

// Hand-edited settings land on the nearest value of each range.
TEST_F(SettingFormTest, OutOfRangeSettingsShowTheNearestValue)
{
    host.current.DivisionSizeKB = 0;
    host.current.TabSize = -5;
    host.current.DivisionCount = 5000;
    host.current.TopMargin = 10000;
    host.current.BottomMargin = 10000;
    host.current.LeftMargin = -1;
    host.current.LineNumber = 99;
    host.current.PartitionGap = 10000;
    Show();
    // A value below its range goes to the lower end and one above it to the upper end: a size of 0
    // becomes 1, a tab of -5 becomes 0, a count of 5000 becomes 1024, and a margin of 10000
    // becomes 300.
    EXPECT_EQ(form->UpDown2->value(), 1);
    EXPECT_EQ(form->UpDown1->value(), 0);
    EXPECT_EQ(form->UpDown10->value(), 1024);
    EXPECT_EQ(form->UpDown6->value(), 300);
    EXPECT_EQ(form->UpDown7->value(), 300);
    EXPECT_EQ(form->UpDown8->value(), 0);
    EXPECT_EQ(form->UpDown3->value(), 8);
    EXPECT_EQ(form->UpDown5->value(), 1024);
}

// The text is UTF-16 so that full-width digits can stand in the table; expected is the value after
// the focus has left the box.
struct TypedCase {
    const char* name;
    const char16_t* text;
    int expected;
};

class SpinTextTest : public SettingFormTest, public ::testing::WithParamInterface<TypedCase> {};

// Typed or pasted text over the value of the top margin (0..300, shown 76).
TEST_P(SpinTextTest, OnlyAWholeNumberInRangeIsTaken)
{
    // 76 is in range and equals none of the pasted numbers, so finding 76 afterwards means that
    // the text was refused.
    host.current.TopMargin = 76;
    Show();
    // The margins are on the third page, and a control on a hidden page cannot take the focus.
    form->PageControl1->setCurrentIndex(2);
    QLineEdit* edit = form->UpDown6->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    // With the old text selected the paste replaces it; otherwise "120" would be joined to "76".
    edit->selectAll();
    // Pasting brings the text in as a whole, including characters that are awkward to send as
    // single keys.
    QApplication::clipboard()->setText(QString::fromUtf16(GetParam().text));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(form->UpDown9, Qt::Key_Tab); // focus leaves the box
    form->UpDown9->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(form->UpDown6->value(), GetParam().expected);
    EXPECT_EQ(form->Values().TopMargin, GetParam().expected);
}

// Only "120" is taken. "301" is one past the range, " 12 " is refused for its spaces instead of
// being trimmed, full-width digits do not count as digits, and the twenty digits do not fit a
// signed 64-bit integer.
INSTANTIATE_TEST_SUITE_P(Pasted, SpinTextTest,
                         ::testing::Values(TypedCase{"valid", u"120", 120}, TypedCase{"letters", u"abc", 76},
                                           TypedCase{"fullWidthDigits", u"１２０", 76},
                                           TypedCase{"twentyDigits", u"12345678901234567890", 76},
                                           TypedCase{"aboveRange", u"301", 76},
                                           TypedCase{"negative", u"-5", 76},
                                           TypedCase{"spaces", u" 12 ", 76}),
                         [](const auto& info) { return std::string(info.param.name); });

// Typed digits are taken when the typing is done, and only as a whole: a
// number out of range leaves the value the box had before, not the valid
// prefix typed on the way ("200" of "2000").
TEST_F(SettingFormTest, TypedNumberIsTakenWholeOrTheOldValueStays)
{
    const struct {
        const char* name;
        // A pointer to member names the box without needing a form, since each case builds a new
        // form after the table is made.
        dialogs::TSpinEdit* TSettingForm::*box;
        int page;
        const char* typed;
        int expected;
    } cases[] = {
        {"gap 2000 of 0..1024", &TSettingForm::UpDown5, 2, "2000", 32},
        {"gap 1000", &TSettingForm::UpDown5, 2, "1000", 1000},
        {"tab 33 of 0..32", &TSettingForm::UpDown1, 0, "33", 4},
        {"tab 3", &TSettingForm::UpDown1, 0, "3", 3},
        {"count -1", &TSettingForm::UpDown10, 1, "-1", -1},
        {"count -2 of -1..1024", &TSettingForm::UpDown10, 1, "-2", 0},
        {"count 1025", &TSettingForm::UpDown10, 1, "1025", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting values are the ones the refused cases fall back to: tab 4, gap 32, count 0.
        host.current.TabSize = 4;
        // Otherwise the tab size box would be disabled and the two tab cases could not type into
        // it.
        host.current.DefaultExt = false;
        host.current.PartitionGap = 32;
        host.current.DivisionCount = 0;
        Show();
        form->PageControl1->setCurrentIndex(c.page);
        dialogs::TSpinEdit* box = form.get()->*c.box;
        const int before = box->value();
        QLineEdit* edit = box->findChild<QLineEdit*>();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        // After "2000" has been typed the value is still 32, although "200" on the way was in
        // range.
        EXPECT_EQ(box->value(), before) << "nothing is taken while typing";
        // Moving the focus to the OK button ends the typing without pressing it, so nothing is
        // handed to the host.
        form->Button1->setFocus(); // the focus leaves the box
        QApplication::processEvents();
        EXPECT_EQ(box->value(), c.expected);
        // The shown text has to follow the value, so a refused "2000" must not remain visible
        // beside a value of 32.
        EXPECT_EQ(edit->text(), QString::number(c.expected));
    }
}

// OK takes the number still being typed: by Enter in the box (the default
// button) or by a click.
TEST_F(SettingFormTest, OkTakesTheNumberBeingTyped)
{
    for (const bool enter : {true, false}) {
        SCOPED_TRACE(enter ? "Enter" : "click");
        // Both rounds share one host, so the record of the first would be counted in the second.
        host.applied.clear();
        Show();
        form->PageControl1->setCurrentIndex(2);
        QLineEdit* edit = form->UpDown5->findChild<QLineEdit*>();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("640"));
        // Enter reaches OK through the default button. The other way calls the handler directly,
        // which leaves the focus in the box, so OK itself has to take the pending text.
        if (enter)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            form->Button1Click();
        ASSERT_EQ(host.applied.size(), 1u);
        EXPECT_EQ(host.applied[0].Values.PartitionGap, 640);
    }
}

TEST_F(SettingFormTest, TheExtensionRuleDisablesTheTabSizeBox)
{
    host.current.DefaultExt = false;
    Show();
    // The check box is 329 pixels wide, and a check box reacts only on its mark and text; a click
    // near the left edge hits the mark, whereas the middle may lie beyond the text.
    QTest::mouseClick(form->CheckBox1, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_TRUE(form->CheckBox1->isChecked());
    EXPECT_FALSE(form->UpDown1->isEnabled());
    QTest::mouseClick(form->CheckBox1, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_TRUE(form->UpDown1->isEnabled());
}

TEST_F(SettingFormTest, DefaultsChangeTheControlsButNotTheBackupBox)
{
    // Each value set here differs from its default. This one has to survive the defaults button,
    // while the others have to go back.
    host.current.BackupFile = false;
    host.current.DivisionCount = 3;
    host.current.BinaryOperation = true;
    host.current.PrintTimeStamp = false;
    host.font.name = "other";
    Show();
    Click(form->Button4);
    TSettingValues expected; // the defaults
    expected.BackupFile = false;
    EXPECT_EQ(form->Values(), expected);
    // The defaults switch the extension rule on, and that disables the tab size box just as a
    // click on the rule does.
    EXPECT_FALSE(form->UpDown1->isEnabled());
    EXPECT_TRUE(form->FontChosen());
    // The defaults also count as choosing a font: the default one replaces "other" and would be
    // handed over by OK.
    EXPECT_EQ(form->ChosenFont(), platform::FontSpec{});
    EXPECT_TRUE(form->DivisionChanged());
    EXPECT_TRUE(host.applied.empty());
}

TEST_F(SettingFormTest, DefaultsThenCancelHandsNothingOver)
{
    Show();
    Click(form->Button4);
    Click(form->Button2);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(host.applied.empty());
}

TEST_F(SettingFormTest, OkHandsOverTheControlsTheFontAndTheMinimums)
{
    Show();
    platform::FontSpec chosen;
    chosen.name = "x";
    chosen.size = 20;
    // The answer has to be ready first, because the font dialog is asked for during the click
    // itself.
    questions.answerFont(chosen);
    Click(form->Button3);
    form->UpDown2->setValue(32);
    form->CheckBox7->setChecked(true);
    Click(form->Button1);
    ASSERT_EQ(host.applied.size(), 1u);
    const TSettingChoice& choice = host.applied[0];
    EXPECT_EQ(choice.Values.DivisionSizeKB, 32);
    EXPECT_TRUE(choice.Values.BinaryOperation);
    ASSERT_TRUE(choice.Font.has_value());
    EXPECT_EQ(*choice.Font, chosen);
    EXPECT_FALSE(choice.DivisionChanged); // the window compares count and size itself
    EXPECT_EQ(choice.Minimum.Top, 20);
    EXPECT_EQ(choice.Minimum.Bottom, 10);
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(SettingFormTest, ACancelledFontDialogChangesNothing)
{
    Show();
    // An empty optional plays the user cancelling; OK then hands over no font at all, not the old
    // one.
    questions.answerFont(std::nullopt);
    Click(form->Button3);
    Click(form->Button1);
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_FALSE(host.applied[0].Font.has_value());
}

TEST_F(SettingFormTest, OkAppliesOnceHoweverOftenItIsPressed)
{
    Show();
    Click(form->Button1);
    Click(form->Button1);
    // The direct call reaches the handler even though the form is closed by now, so the handler
    // itself has to refuse a second run.
    form->Button1Click();
    EXPECT_EQ(host.applied.size(), 1u);
}

TEST_F(SettingFormTest, OkDuringTheRemovalQuestionDoesNothing)
{
    Show();
    // OK is pressed while the removal is still being handled, and has to return without applying
    // or closing anything.
    host.duringDisposal = [this] { form->Button1Click(); };
    Click(form->Button6);
    Click(form->Button5);
    // Button6 removes for good and Button5 moves to the recycle bin, in the order they were
    // clicked.
    EXPECT_EQ(host.disposed, (std::vector<bool>{false, true}));
    EXPECT_TRUE(host.applied.empty());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(SettingFormTest, AnOkTheWindowRefusesLeavesTheDialogOpen)
{
    host.accept = false;
    Show();
    Click(form->Button1);
    EXPECT_TRUE(form->isVisible());
    host.accept = true;
    Click(form->Button1);
    // The host recorded the refused choice and the accepted one. A refusal must therefore leave OK
    // usable, unlike an accepted one, which ends the dialog.
    EXPECT_EQ(host.applied.size(), 2u);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(SettingFormTest, TheCloseBoxHandsNothingOver)
{
    Show();
    // A changed value gives the form something it could wrongly hand over on closing.
    form->UpDown2->setValue(100);
    form->close();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_TRUE(host.applied.empty());
}

} // namespace
} // namespace peruka::testing
