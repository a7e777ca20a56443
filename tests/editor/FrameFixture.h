// SPDX-License-Identifier: GPL-3.0-or-later
// A shown main window on the offscreen platform, with scripted questions
// and a temporary folder for fixture files.
#pragma once

#include "editor/Frame.h"
#include "platform/Questions.h"
#include "platform/RichEdit.h"
#include "platform/Shell.h"
#include "support/QtPrinters.h"
#include "support/QtTempFolder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace peruka::testing {

// The shared file helpers, under the names the window's tests use.
using test::GetFile;
using test::Native;
using test::PutFile;

// Lines "0001 ..." of ASCII text ended by CR LF, `count` of them.
inline std::string NumberedLines(int count, int width = 20)
{
    std::string s;
    for (int i = 1; i <= count; ++i) {
        std::string line = std::to_string(i);
        line.resize(static_cast<std::size_t>(width), '.');
        s += line + "\r\n";
    }
    return s;
}

class FrameFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.Valid());
        form = std::make_unique<TFrameForm>();
        form->InitState();
        form->resize(700, 500);
        form->show();
        QApplication::processEvents();
    }

    void TearDown() override { form.reset(); }

    // The test's own folder, and a name in it.
    QString Folder() const { return test::QtRoot(folder); }
    QString Path(const char* name) const { return test::QtPath(folder, QString::fromLatin1(name)); }

    // Makes bytes the document without settings or dialogs: load, binary
    // check, first block (the file commands' own paths are in the session
    // tests).
    QString Open(std::string_view bytes, const char* name = "doc.bin")
    {
        const QString path = Path(name);
        PutFile(path, bytes);
        form->LoadFileData(path);
        form->Document1.InfoList1.SetTagStr(Native(path));
        form->CheckBinaryData();
        form->ShowBlock(0);
        form->UpdateStatus();
        return path;
    }

    platform::RichEdit& Edit() const { return *form->RichEdit1; }
    std::string Stored() const { return std::string(form->Document1.InfoList1.Memory()); }

    // A key as the user presses it: key-down, the widget's own handling,
    // key-up.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QWidget* target = Edit().plainTextEdit();
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(target, &release);
    }

    void Type(const QString& text)
    {
        for (QChar c : text)
            Key(0, Qt::NoModifier, QString(c));
    }

    platform::ScriptedQuestions questions;
    test::TempFolder folder{"frame"};
    std::unique_ptr<TFrameForm> form;
};

// A window whose program has a home folder of its own (settings, Find.txt,
// Backup/) and whose new instances are only recorded, not started.
class SessionFixture : public FrameFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.Valid());
        qputenv("PERUKA_HOME", QByteArray::fromStdString(home.Root().native()));
        previousLaunch = platform::SetLaunchHook([this](const QString&, const QStringList& arguments) {
            launches.push_back(arguments);
            return true;
        });
        FrameFixture::SetUp();
    }

    void TearDown() override
    {
        FrameFixture::TearDown();
        platform::SetLaunchHook(previousLaunch);
        qunsetenv("PERUKA_HOME");
    }

    test::TempFolder home{"home"};
    std::vector<QStringList> launches; // the argument lists of new instances
    platform::LaunchHook previousLaunch;
};

} // namespace peruka::testing
