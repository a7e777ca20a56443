// SPDX-License-Identifier: GPL-3.0-or-later
// A dialog under test, shown and active, with every event recorded by name
// and every sender checked to be the component itself.
#pragma once

#include "dialogs/DialogCommon.h"
#include "model/CodePage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peruka::testing {

inline std::string Sjis(const char* utf8)
{
    return codepage::Utf8ToSjis(utf8);
}

template <class Dialog>
class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Watch(dialog.OnFind, "Find");
        Watch(dialog.OnChangeFindText, "ChangeFindText");
        Watch(dialog.OnChangeDirection, "ChangeDirection");
        Watch(dialog.OnChangeDivision, "ChangeDivision");
        Watch(dialog.OnShow, "Show");
        dialog.OnClose = [this](Dialog& sender, TCloseAction& action) {
            EXPECT_EQ(&sender, &dialog);
            EXPECT_EQ(action, TCloseAction::caHide) << "the default close action hides";
            events.push_back("Close");
            action = closeAction;
        };
        dialog.Execute();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.Window()));
        events.clear();
    }

    template <class Event>
    void Watch(Event& event, const char* name)
    {
        event = [this, name](Dialog& sender) {
            EXPECT_EQ(&sender, &dialog) << "the sender of " << name;
            events.push_back(name);
        };
    }

    template <class T = QWidget>
    T* Control(const char* name)
    {
        T* c = dialog.Window()->template findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    dialogs::TSjisComboBox* FindBox() { return Control<dialogs::TSjisComboBox>("FindText"); }

    // Clicks near the left edge, where buttons, check boxes and radio items
    // all take the click.
    void Click(const char* name)
    {
        auto* b = Control<QAbstractButton>(name);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(6, b->height() / 2));
    }

    void TypeInto(dialogs::TSjisComboBox* box, const char* text) { QTest::keyClicks(box, QString::fromUtf8(text)); }

    void EnterIn(dialogs::TSjisComboBox* box) { QTest::keyClick(box, Qt::Key_Return); }

    // Types each string into the find box over what it held and presses Enter.
    void ConfirmEach(std::initializer_list<const char*> texts)
    {
        for (const char* t : texts) {
            FindBox()->lineEdit()->clear();
            TypeInto(FindBox(), t);
            EnterIn(FindBox());
        }
    }

    std::vector<std::string> Entries() { return dialog.FindItems().ToVector(); }

    Dialog dialog;
    std::vector<std::string> events;
    TCloseAction closeAction = TCloseAction::caHide;
};

using Events = std::vector<std::string>;
using Strings = std::vector<std::string>;

} // namespace peruka::testing
