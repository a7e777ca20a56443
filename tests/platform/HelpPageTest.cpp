// SPDX-License-Identifier: GPL-3.0-or-later
// Which file the desktop is given for the help: the page beside the text
// when there is one (a regular file), else the text.
#include "platform/Shell.h"

#include "support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace peruka::platform {
namespace {

TEST(HelpPage, ThePageBesideTheTextElseTheText)
{
    struct Case {
        const char* name;
        bool page;         // ReadmeP.html beside it
        bool pageIsFolder; // ...but a folder
    };
    for (const Case c : {Case{"no page", false, false}, Case{"page", true, false}, Case{"folder", false, true}}) {
        test::TempFolder folder;
        const QString root = QString::fromStdString(folder.Root().string());
        const QString text = root + QStringLiteral("/ReadmeP.txt");
        const QString page = root + QStringLiteral("/ReadmeP.html");
        QFile(text).open(QIODevice::WriteOnly);
        if (c.page)
            QFile(page).open(QIODevice::WriteOnly);
        if (c.pageIsFolder)
            QDir().mkdir(page);
        EXPECT_EQ(HelpPage(text), c.page ? page : text) << c.name;
    }
}

} // namespace
} // namespace peruka::platform
