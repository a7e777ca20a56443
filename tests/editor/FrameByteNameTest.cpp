// SPDX-License-Identifier: GPL-3.0-or-later
// Files whose names are not UTF-8 (a Shift-JIS name from a Windows archive,
// a lone 0xFF) and one that is, through the whole window: the command line
// opens them, the save writes them, the backup is named from their bytes,
// further files reach a new instance as their bytes, a drop opens them, and
// the title and messages show them decoded as Shift-JIS (U+FFFD where
// that has no character either).
#include "FrameFixture.h"

#include "editor/CommandLine.h"
#include "platform/Path.h"
#include "platform/Shell.h"
#include "support/CasePrinter.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <dirent.h>

namespace peruka::testing {
namespace {

using test::NamesIn;

using platform::Button;
using platform::DisplayPath;
using platform::PathBytes;
using platform::PathFromBytes;
using Kind = platform::ScriptedQuestions::Kind;

const QString kTitle = QStringLiteral("ペルカ  Version 4.5 - ");

struct ByteName {
    const char* name;
    std::string leaf;    // the document's name, bytes
    std::string backup;  // its first backup's name, bytes
    std::string other;   // a further file for a new instance, bytes
    QString shown;       // the leaf as the title shows it

    friend void PrintTo(const ByteName& c, std::ostream* os)
    {
        test::Fields(os, c.name)("leaf", c.leaf)("backup", c.backup)("other", c.other)("shown", c.shown);
    }
};

const ByteName kNames[] = {
    {"ShiftJis", "name_\x83\x65.txt", "$~name_\x83\x65" "1.txt", "-\x83\x65 $(id).txt",
     QStringLiteral("name_テ.txt")},
    {"LoneFF", "memo\xFF.txt", "$~memo\xFF" "1.txt", "\xFF", QStringLiteral("memo\uFFFD.txt")},
    {"Japanese", "日本語 メモ.txt", "$~日本語 メモ1.txt", "別の.txt", QStringLiteral("日本語 メモ.txt")},
};


// A file URL for these path bytes, every byte outside the unreserved set
// percent-encoded, as file managers send them.
QByteArray FileUrl(const std::string& path)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QByteArray url = "file://";
    for (unsigned char b : path) {
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')
            || b == '/' || b == '-' || b == '.' || b == '_' || b == '~';
        if (plain) {
            url += static_cast<char>(b);
        } else {
            url += '%';
            url += kDigits[b >> 4];
            url += kDigits[b & 15];
        }
    }
    return url;
}

class FrameByteName : public SessionFixture, public ::testing::WithParamInterface<ByteName> {
protected:
    std::string Root() const { return folder.Root().native(); }
    std::string File(const std::string& leaf) const { return Root() + '/' + leaf; }
    std::string BackupFolder() const { return home.Root().native() + "/Backup"; }

    std::vector<QString> Messages() const
    {
        std::vector<QString> texts;
        for (const auto& asked : questions.asked())
            if (asked.kind == Kind::Message)
                texts.push_back(asked.text);
        return texts;
    }

};

TEST_P(FrameByteName, CommandLineOpensSavesBacksUpAndPassesOnTheBytes)
{
    const ByteName& c = GetParam();
    const std::string doc = File(c.leaf);
    test::PutFile(std::filesystem::path(doc), "old");
    // As main() gets them: argv bytes.
    const std::string other = File(c.other);
    const char* argv[] = {"peruka", "--", doc.c_str(), other.c_str(), nullptr};
    ASSERT_TRUE(form->FormShow(ArgumentsFromArgv(4, argv)));
    ASSERT_EQ(form->Document1.InfoList1.TagStr(), doc);
    EXPECT_EQ(Edit().text(), "old");
    EXPECT_EQ(form->windowTitle(), kTitle + QString::fromUtf8(Root()) + u'/' + c.shown);
    EXPECT_EQ(PathBytes(form->Files.BackupName), BackupFolder() + '/' + c.backup);
    ASSERT_EQ(launches.size(), 1u);
    ASSERT_EQ(launches[0].size(), 3);
    EXPECT_EQ(launches[0][1], QStringLiteral("--"));
    EXPECT_EQ(PathBytes(launches[0][2]), other);

    Edit().setSelStart(3);
    Type(QStringLiteral("+"));
    questions.answerMessage(Button::Yes);
    form->X1Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("ﾌｧｲﾙ ") + QString::fromUtf8(Root()) + u'/'
                                                + c.shown
                                                + QStringLiteral(" の内容が変更されています。\r\n\r\n変更を保存しますか ?")});
    EXPECT_EQ(test::GetFile(std::filesystem::path(doc)), "old+");
    EXPECT_EQ(NamesIn(Root()), std::vector<std::string>{c.leaf}) << "saved under its own name, nothing stray";
    EXPECT_EQ(test::GetFile(std::filesystem::path(BackupFolder() + '/' + c.backup)), "old");
    EXPECT_EQ(NamesIn(BackupFolder()), std::vector<std::string>{c.backup});
}

TEST_P(FrameByteName, DroppedFileUrlOpensTheFileOfThoseBytes)
{
    const ByteName& c = GetParam();
    ASSERT_TRUE(form->FormShow({}));
    const std::string doc = File(c.leaf);
    const std::string other = File(c.other);
    test::PutFile(std::filesystem::path(doc), "dropped");
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), FileUrl(doc) + "\r\n" + FileUrl(other) + "\r\n");
    const QPoint at = form->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    EXPECT_EQ(form->Document1.InfoList1.TagStr(), doc);
    EXPECT_EQ(Edit().text(), "dropped");
    EXPECT_EQ(form->windowTitle(), kTitle + QString::fromUtf8(Root()) + u'/' + c.shown);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(PathBytes(launches[0].last()), other);
}

TEST_P(FrameByteName, MissingFileIsReportedByItsShownName)
{
    const std::string missing = File(GetParam().leaf);
    const char* argv[] = {"peruka", missing.c_str(), nullptr};
    EXPECT_FALSE(form->FormShow(ArgumentsFromArgv(2, argv)));
    EXPECT_EQ(Messages(), std::vector<QString>{QString::fromUtf8(Root()) + u'/' + GetParam().shown
                                                + QStringLiteral(" は開けません。!!")});
}

// The save dialog shows the name as text; taking the shown name unchanged
// saves over the document's own file rather than making one spelled as
// the name was shown.
TEST_P(FrameByteName, SaveAsWithTheShownNameKeepsTheDocumentsFile)
{
    const ByteName& c = GetParam();
    const std::string doc = File(c.leaf);
    test::PutFile(std::filesystem::path(doc), "old");
    const char* argv[] = {"peruka", doc.c_str(), nullptr};
    ASSERT_TRUE(form->FormShow(ArgumentsFromArgv(2, argv)));
    Edit().setSelStart(3);
    Type(QStringLiteral("!"));
    const QString shown = QString::fromUtf8(Root()) + u'/' + c.shown;
    questions.answerSaveFile(shown).answerMessage(Button::Yes);
    form->SaveAs1Click();
    ASSERT_GE(questions.asked().size(), 2u);
    EXPECT_EQ(questions.asked()[0].file.fileName, shown);
    EXPECT_EQ(questions.asked()[1].text, shown + QStringLiteral(" は既に存在します。\r\n\r\n上書きしますか ?"));
    EXPECT_EQ(form->Document1.InfoList1.TagStr(), doc);
    EXPECT_EQ(test::GetFile(std::filesystem::path(doc)), "old!");
    EXPECT_EQ(NamesIn(Root()), std::vector<std::string>{c.leaf});
}

INSTANTIATE_TEST_SUITE_P(Names, FrameByteName, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace peruka::testing
