// SPDX-License-Identifier: GPL-3.0-or-later
// What the application object sets up: Qt's own buttons in Japanese whatever
// the user's locale, and the program's title on the error box.
#include "platform/App.h"

#include "platform/Questions.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace peruka::platform;

namespace {

// Opens real message boxes to read the button texts Qt shows after SetUpApplication, and uses
// ScriptedQuestions to read the error box's caption without a real box. The locale test is skipped
// where Qt's Japanese catalogue file is absent, as the expected texts come from it.
bool JapaneseQtTranslationInstalled()
{
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm"));
}

// Shows a real box with the four standard buttons of the program's
// questions and reads their texts.
QStringList StandardButtonTexts()
{
    QStringList texts;
    // Queued before the box opens, because question() blocks in its own event loop and the timer
    // fires inside it.
    QTimer::singleShot(0, [&texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (const QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            texts << box->button(b)->text();
        // Closes the box; without the click question() would not return.
        box->button(QMessageBox::Cancel)->click();
    });
    QMessageBox::question(nullptr, ProgramTitle(), QStringLiteral("t"),
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Started only after the first box has closed, or it would fire there and look for an OK
    // button that box lacks.
    QTimer::singleShot(0, [&texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        texts << box->button(QMessageBox::Ok)->text();
        box->button(QMessageBox::Ok)->click();
    });
    QMessageBox::information(nullptr, ProgramTitle(), QStringLiteral("t"), QMessageBox::Ok);
    return texts;
}

TEST(AppSetUp, StandardButtonsAreJapaneseWhateverTheLocale)
{
    if (!JapaneseQtTranslationInstalled())
        GTEST_SKIP() << "qtbase_ja.qm is not installed (qt6-translations-l10n)";
    for (const QLocale::Language language : {QLocale::English, QLocale::German, QLocale::Japanese}) {
        QLocale::setDefault(QLocale(language));
        // Comes before SetUpApplication, so Japanese texts must win over the language installed
        // here.
        InstallQtTranslations(QLocale(language));
        SetUpApplication();
        EXPECT_EQ(StandardButtonTexts(), (QStringList{QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)"),
                                                     QStringLiteral("キャンセル"), QStringLiteral("OK")}))
            << QLocale::languageToString(language).toStdString();
    }
    // The default locale is shared by the whole process, so later tests would otherwise inherit
    // Japanese.
    QLocale::setDefault(QLocale::c());
}

TEST(AppSetUp, ErrorBoxIsTitledWithTheProgramsName)
{
    // Must exist before the error is shown, so that the question is recorded.
    ScriptedQuestions script;
    ShowErrorMessage(QStringLiteral("x"));
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].caption, QStringLiteral("ペルカ"));
}

} // namespace
