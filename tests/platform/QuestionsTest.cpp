// SPDX-License-Identifier: GPL-3.0-or-later
// Questions: the scripted answers tests rely on, and the real message box
// with its caption, text and translated buttons.
#include "platform/Questions.h"

#include "platform/App.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPrinter>
#include <QTimer>

#include <gtest/gtest.h>

using namespace peruka::platform;

namespace {

// Tests both kinds of Questions: ScriptedQuestions, which hands out prepared answers and records
// what was asked, and QtQuestions, which opens real dialogs. A script makes itself the current
// instance when built and gives the place back when destroyed, so code that asks through
// Questions::current() reaches it without being told. A real dialog blocks its caller, so those
// tests set a timer first; it fires inside the dialog's own event loop, reads the widgets and
// closes the dialog, and only then does the call return.
TEST(ScriptedQuestions, AnswersInOrderAndRecordsWhatWasAsked)
{
    ScriptedQuestions script;
    script.answerMessage(Button::No).answerInput(QStringLiteral("120")).answerSaveFile(QStringLiteral("/tmp/x.txt"), 1);
    // Fetched after the script is built; before that, current() is still the previous instance.
    Questions& q = Questions::current();
    EXPECT_EQ(&q, &script);

    EXPECT_EQ(q.message(nullptr, QString::fromUtf8("警告"), QStringLiteral("save?"), ButtonSet::YesNoCancel, Icon::Warning),
              Button::No);
    EXPECT_EQ(q.input(nullptr, QString::fromUtf8("ジャンプ"), QString::fromUtf8("表示行番号"), QStringLiteral("1")),
              QStringLiteral("120"));
    FileRequest request;
    request.fileName = QStringLiteral("old.txt");
    const auto saved = q.saveFile(nullptr, request);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fileName, QStringLiteral("/tmp/x.txt"));
    EXPECT_EQ(saved->filterIndex, 1);
    // The two checks differ: the first says no prepared answer is left over, the second that no
    // question went without one.
    EXPECT_TRUE(script.scriptUsedUp());
    EXPECT_TRUE(script.allAnswered());

    ASSERT_EQ(script.asked().size(), 3u);
    EXPECT_EQ(script.asked()[0].caption, QString::fromUtf8("警告"));
    EXPECT_EQ(script.asked()[0].buttons, ButtonSet::YesNoCancel);
    EXPECT_EQ(script.asked()[0].icon, Icon::Warning);
    EXPECT_EQ(script.asked()[1].text, QString::fromUtf8("表示行番号"));
    EXPECT_EQ(script.asked()[1].initial, QStringLiteral("1"));
    // For a file question the suggested name is what gets recorded as the initial value.
    EXPECT_EQ(script.asked()[2].initial, QStringLiteral("old.txt"));
}

TEST(ScriptedQuestions, AnUnscriptedQuestionIsCancelledAndMarked)
{
    ScriptedQuestions script;
    // An empty answer is a scripted cancel, which counts as answered, unlike a question that finds
    // no answer.
    script.answerFont(std::nullopt);
    Questions& q = Questions::current();
    // The next answer is for a font, so this message is unscripted.
    EXPECT_EQ(q.message(nullptr, "c", "t", ButtonSet::YesNoCancel), Button::Cancel);
    // The fallback is the most cautious button the set has: Cancel where there is one, No for
    // Yes/No, Ok when it stands alone.
    EXPECT_EQ(q.message(nullptr, "c", "t", ButtonSet::YesNo), Button::No);
    EXPECT_EQ(q.message(nullptr, "c", "t", ButtonSet::Ok), Button::Ok);
    EXPECT_FALSE(q.openFile(nullptr, {}));
    EXPECT_FALSE(script.allAnswered());
    // The font answer is still waiting: questions of another kind do not use it up.
    EXPECT_FALSE(q.chooseFont(nullptr, FontSpec{}));
    EXPECT_TRUE(script.scriptUsedUp());
}

TEST(ScriptedQuestions, RestoresThePreviousInstance)
{
    // Instances are told apart by address. The inner script has to go first, so that each one
    // gives the place back to the one before it.
    Questions& real = Questions::current();
    {
        ScriptedQuestions outer;
        {
            ScriptedQuestions inner;
            EXPECT_EQ(&Questions::current(), &inner);
        }
        EXPECT_EQ(&Questions::current(), &outer);
    }
    EXPECT_EQ(&Questions::current(), &real);
}

// Presses `button` in the message box that is about to open, and reports
// what the box showed.
struct BoxWatcher {
    // yesText and noText stay empty when the box has no such button.
    QString title, text, yesText, noText;
    // Call this before opening the box, since the opening call does not return until a button is
    // pressed. The timer keeps a pointer to this object, which must therefore outlive the box, and
    // the button must be one the box has.
    void pressSoon(QMessageBox::StandardButton button)
    {
        QTimer::singleShot(0, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Leaves just the lambda, not the test around it.
            ASSERT_NE(box, nullptr);
            // All texts are read before the click, which ends the box.
            title = box->windowTitle();
            text = box->text();
            if (box->button(QMessageBox::Yes))
                yesText = box->button(QMessageBox::Yes)->text();
            if (box->button(QMessageBox::No))
                noText = box->button(QMessageBox::No)->text();
            box->button(button)->click();
        });
    }
};

TEST(QtQuestions, MessageBoxShowsTheTextsAndReturnsTheButton)
{
    QtQuestions real;
    BoxWatcher watcher;
    watcher.pressSoon(QMessageBox::No);
    const Button b = real.message(nullptr, QString::fromUtf8("警告"), QString::fromUtf8("上書きしますか ?"),
                                  ButtonSet::YesNo, Icon::Warning);
    EXPECT_EQ(b, Button::No);
    EXPECT_EQ(watcher.title, QString::fromUtf8("警告"));
    EXPECT_EQ(watcher.text, QString::fromUtf8("上書きしますか ?"));
}

TEST(QtQuestions, StandardButtonsSpeakTheUsersLanguage)
{
    // Installed before the box is made, because the buttons take their texts at that time.
    ASSERT_TRUE(InstallQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan)));
    QtQuestions real;
    BoxWatcher watcher;
    watcher.pressSoon(QMessageBox::Yes);
    EXPECT_EQ(real.message(nullptr, "c", "t", ButtonSet::YesNo), Button::Yes);
    // The ampersand marks the shortcut letter and is part of the text.
    EXPECT_EQ(watcher.yesText, QString::fromUtf8("はい(&Y)"));
    EXPECT_EQ(watcher.noText, QString::fromUtf8("いいえ(&N)"));
    // Translations hold for the whole application, so tests that run afterwards would otherwise
    // get Japanese buttons.
    InstallQtTranslations(QLocale(QLocale::English));
}

// The divided-document question's three buttons, in order, and what each
// press returns (Escape is Cancel).
TEST(QtQuestions, OkCancelAllBoxHasTheProgramsButtonsAndReturnsAll)
{
    QtQuestions real;
    const struct {
        const char* press; // button text, or "" for Escape
        Button expected;
    } cases[] = {{"OK", Button::Ok}, {"キャンセル", Button::Cancel}, {"すべて(&A)", Button::All}, {"", Button::Cancel}};
    for (const auto& c : cases) {
        QStringList texts;
        // Capturing the locals by reference works because message() blocks until the timer has
        // run, within the same round of the loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* b : box->buttons())
                texts << b->text();
            if (*c.press == '\0') {
                // What Escape does in a Qt dialog; no button is clicked, yet the result must be
                // Cancel.
                box->reject();
                return;
            }
            // The ampersands are dropped on both sides, so "OK" also matches "&OK". text() returns
            // a copy, so the button keeps its label.
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove(QLatin1Char('&')) == QString::fromUtf8(c.press).remove(QLatin1Char('&')))
                    b->click();
        });
        EXPECT_EQ(real.message(nullptr, QString::fromUtf8("警告"), "t", ButtonSet::OkCancelAll, Icon::Warning),
                  c.expected)
            << c.press;
        EXPECT_TRUE(texts.contains(QString::fromUtf8("キャンセル"))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QString::fromUtf8("すべて(&A)"))) << texts.join(u'|').toStdString();
        // Together with the two texts above, this leaves room for just one more button, the OK
        // one.
        EXPECT_EQ(texts.size(), 3);
    }
}

// A scripted print dialog leaves its choice in the printer, as the real
// one does, and records what the dialog offered; a choice the dialog did
// not offer falls back to every page.
TEST(ScriptedQuestions, PrintChoiceIsWrittenIntoThePrinter)
{
    // One printer goes through all three dialogs, so each check also shows that the choice before
    // it was replaced.
    QPrinter printer;
    ScriptedQuestions script;
    PrintChoice pages;
    pages.range = PrintChoice::Range::Pages;
    pages.fromPage = 3;
    pages.toPage = 5;
    pages.copies = 2;
    PrintChoice selection;
    selection.range = PrintChoice::Range::Selection;
    // The same selection is queued twice: first for a dialog that offers it, then for one that
    // does not.
    script.answerPrint(pages).answerPrint(selection).answerPrint(selection);

    PrintDialogRequest offered;
    offered.pageRange = true;
    offered.selection = true;
    ASSERT_TRUE(Questions::current().printDialog(nullptr, printer, offered));
    EXPECT_EQ(printer.printRange(), QPrinter::PageRange);
    EXPECT_EQ(printer.fromPage(), 3);
    EXPECT_EQ(printer.toPage(), 5);
    EXPECT_EQ(printer.copyCount(), 2);

    ASSERT_TRUE(Questions::current().printDialog(nullptr, printer, offered));
    EXPECT_EQ(printer.printRange(), QPrinter::Selection);

    // A default request offers neither pages nor selection.
    ASSERT_TRUE(Questions::current().printDialog(nullptr, printer, PrintDialogRequest{}));
    EXPECT_EQ(printer.printRange(), QPrinter::AllPages);

    ASSERT_EQ(script.asked().size(), 3u);
    EXPECT_TRUE(script.asked()[0].print.pageRange);
    EXPECT_TRUE(script.asked()[0].print.selection);
    // Index 2 is the last dialog; the record keeps what it offered, not what the script chose.
    EXPECT_FALSE(script.asked()[2].print.selection);
    EXPECT_TRUE(script.allAnswered());
}

// A message box asked while a window that stays on top shows (the find
// dialog, the key window) stays on top as well and is brought back above
// it when that window is raised and activated under it; with no such window
// it is an ordinary dialog. Both kinds of box.
TEST(QtQuestions, MessageBoxComesAboveTheWindowsThatStayOnTop)
{
    QtQuestions real;
    for (const bool findShown : {true, false}) {
        for (const ButtonSet set : {ButtonSet::YesNoCancel, ButtonSet::OkCancelAll}) {
            SCOPED_TRACE(std::string(findShown ? "find dialog shown" : "none") + (set == ButtonSet::OkCancelAll ? ", all" : ""));
            QWidget main;
            main.show();
            QWidget find(&main, Qt::Dialog | Qt::WindowStaysOnTopHint);
            if (findShown)
                find.show();
            bool asked = false;
            bool onTop = false;
            bool activeAgain = false;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                asked = true;
                onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                if (findShown) {
                    find.raise();
                    find.activateWindow();
                }
                QTimer::singleShot(100, box, [&, box] {
                    activeAgain = QApplication::activeWindow() == box;
                    box->escapeButton()->click();
                });
            });
            EXPECT_EQ(real.message(&main, QString::fromUtf8("警告"), QStringLiteral("save?"), set, Icon::Warning),
                      Button::Cancel);
            EXPECT_TRUE(asked);
            EXPECT_EQ(onTop, findShown);
            EXPECT_TRUE(activeAgain);
        }
    }
}

} // namespace

// Qt's print dialog offers a page range and a selection only when asked
// to: without them the range's buttons and its page boxes cannot be
// chosen (the print preview prints what it shows, whatever the dialog
// would say), and "Print all" stays.
TEST(QtQuestions, PrintDialogOffersARangeAndASelectionOnlyWhenAsked)
{
    QPrinter printer;
    // PDF output makes the test independent of installed printers, and as the dialog is closed
    // without accepting, nothing is printed.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("/tmp/never-written.pdf"));
    QtQuestions questions;
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered);
        PrintDialogRequest request;
        request.pageRange = offered;
        request.selection = offered;
        request.minPage = 1;
        request.maxPage = 65535;
        std::vector<std::pair<QString, bool>> seen;
        // Once the dialog is shown and has handled what its show queued.
        QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            // Qt's own object names identify the buttons, as their texts change with the language;
            // unnamed ones are skipped.
            for (auto* button : dialog->findChildren<QAbstractButton*>())
                if (!button->objectName().isEmpty())
                    seen.emplace_back(button->objectName(), !button->isHidden() && button->isEnabled());
            // The page box goes into the text printed on failure; the checks below ask for the
            // three buttons.
            for (auto* box : dialog->findChildren<QWidget*>(QStringLiteral("from")))
                seen.emplace_back(QStringLiteral("from"), !box->isHidden() && box->isEnabled());
            // Closing counts as cancelling, hence the false expected from printDialog.
            dialog->close();
        }); });
        EXPECT_FALSE(questions.printDialog(nullptr, printer, request));
        const auto usable = [&](const char* name) {
            for (const auto& [object, on] : seen)
                if (object == QLatin1String(name))
                    return on;
            // A button that isn't there at all counts as one that can't be chosen.
            return false;
        };
        std::string names;
        // Lists what was found for the failure text, "+" for usable and "-" for not, as in
        // "printAll+ printRange- ".
        for (const auto& [object, on] : seen)
            names += object.toStdString() + (on ? "+ " : "- ");
        EXPECT_TRUE(usable("printAll")) << names;
        EXPECT_EQ(usable("printRange"), offered) << names;
        EXPECT_EQ(usable("printSelection"), offered) << names;
    }
}
