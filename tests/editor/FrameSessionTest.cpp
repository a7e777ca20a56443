// SPDX-License-Identifier: GPL-3.0-or-later
// Whole sessions of the main window driven through the question interface:
// start-up with the settings and the command line, the file commands, drops,
// the save prompt with each answer, backups, and what a close writes.
#include "FrameFixture.h"

#include "dialogs/FindDialog.h"
#include "dialogs/ReplaceDialog.h"
#include "editor/Backup.h"
#include "editor/CommonMemory.h"
#include "model/CodePage.h"
#include "platform/SharedMemory.h"
#include "platform/Shell.h"
#include "support/CasePrinter.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <ostream>
#include <string_view>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka::testing {
namespace {

using platform::Button;
using Kind = platform::ScriptedQuestions::Kind;

// The switch has no default label, so a compiler that checks enum switches can report an
// enumerator added later. The "?" after it covers a value outside the enum, which would otherwise
// run off the end of the function.
std::string_view ButtonName(Button button)
{
    switch (button) {
    case Button::None: return "None";
    case Button::Ok: return "Ok";
    case Button::Cancel: return "Cancel";
    case Button::Abort: return "Abort";
    case Button::Retry: return "Retry";
    case Button::Ignore: return "Ignore";
    case Button::Yes: return "Yes";
    case Button::No: return "No";
    case Button::All: return "All";
    }
    return "?";
}

class Session : public SessionFixture {
protected:
    // A fresh window in place of the current one, as a new start would make.
    void Restart()
    {
        // The new window is built before the assignment destroys the old one, so both exist for a
        // moment. FormShow is not called here: each caller does that itself, with its own
        // arguments. The recorded launches and questions are not reset, so counts carry on across
        // a restart.
        form = std::make_unique<TFrameForm>();
        form->resize(700, 500);
        form->show();
        QApplication::processEvents();
    }

    QString Home(const char* name) const { return test::QtPath(home, QString::fromUtf8(name)); }
    // The settings file holds Shift-JIS, so it is converted before it is compared with the UTF-8
    // literals here.
    std::string Settings() const { return codepage::SjisToUtf8(GetFile(Home("peruka.ini"))); }

    // The value of a key in the settings file as written, UTF-8.
    std::string SettingInFile(const std::string& key) const
    {
        // The line break put in front lets the search below demand one before the key, even for a
        // key on the first line. A key therefore matches only as a whole: "Width" would not be
        // found inside "ClientWidth=".
        const std::string text = "\r\n" + Settings();
        const std::size_t at = text.find("\r\n" + key + "=");
        // A marker rather than an empty string, so that an absent key differs from a key written
        // with no value.
        if (at == std::string::npos)
            return "<missing>";
        // Skips the two characters of the line break, the key and the equals sign: for "BSize" the
        // value starts 5 + 3 = 8 characters after the match.
        const std::size_t from = at + key.size() + 3;
        // If the last line has no line break, find returns npos and the count becomes huge; substr
        // cuts it at the end of the text.
        return text.substr(from, text.find("\r\n", from) - from);
    }

    // The messages asked so far, texts only.
    std::vector<QString> Messages() const
    {
        // File questions are left out, so an index into this list can differ from the index of the
        // same message in questions.asked().
        std::vector<QString> texts;
        for (const auto& asked : questions.asked())
            if (asked.kind == Kind::Message)
                texts.push_back(asked.text);
        return texts;
    }

};

// The %1 takes the full path of the document, or the untitled name when it has none.
const QString kPrompt = QStringLiteral("ﾌｧｲﾙ %1 の内容が変更されています。\r\n\r\n変更を保存しますか ?");

// ---- start-up ---------------------------------------------------------------

TEST_F(Session, FirstStartWritesNothingUntilCloseThenEveryKeyInTableOrder)
{
    ASSERT_TRUE(form->FormShow({}));
    EXPECT_FALSE(QFileInfo::exists(Home("peruka.ini")));
    EXPECT_TRUE(QFileInfo(Home("Backup")).isDir());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ペルカ  Version 4.5 - 無題"));
    EXPECT_EQ(form->Files.BackupName, Home("Backup") + QStringLiteral("/$~無題1.txt"));

    form->close();
    const std::string text = Settings();
    ASSERT_EQ(text.rfind("ペルカ環境設定ファイル --- このファイルは、編集しないで下さい。\r\n", 0), 0u) << text;
    std::vector<std::string> names;
    for (std::size_t at = text.find("\r\n"); at + 2 < text.size(); at = text.find("\r\n", at + 2))
        names.push_back(text.substr(at + 2, text.find('=', at) - at - 2));
    std::vector<std::string> expected;
    for (const TParameterKey& key : ParameterKeys())
        expected.emplace_back(key.Name);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(SettingInFile("ClientWidth"), "693");
    EXPECT_EQ(SettingInFile("ClientHeight"), "446");
    EXPECT_TRUE(QFileInfo::exists(Home("Find.txt")));
}

TEST_F(Session, CommandLineOpensTheFirstFileAndHandsTheRestToOneInstance)
{
    const QString first = Path("a b.txt");
    PutFile(first, "first\r\n");
    const QStringList others = {Path("say \"hi\".txt"), Path("$(touch x).txt"),
                                QFileInfo(QStringLiteral("-leading")).absoluteFilePath(), Path("日本語\nname.txt")};
    ASSERT_TRUE(form->FormShow({QStringLiteral("/D"), QStringLiteral("--"), first, others[0], others[1],
                                QStringLiteral("-leading"), others[3]}));
    EXPECT_EQ(form->Document1.FileName(), first);
    EXPECT_EQ(form->Mode, TMode::Dump);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ペルカ  Version 4.5 - ") + first);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (QStringList{QStringLiteral("-D"), QStringLiteral("--")} + others))
        << launches[0].join(u'|').toStdString();
    EXPECT_EQ(form->Files.BackupName, Home("Backup") + QStringLiteral("/$~a b1.txt"));
}

TEST_F(Session, MissingFileOnTheCommandLineEndsTheInstanceWithoutTouchingAnything)
{
    // A whole session is run first so that its close leaves a settings file and a history whose
    // bytes can be compared after the failed start.
    PutFile(Home("peruka.ini"), "");
    ASSERT_TRUE(form->FormShow({}));
    form->close();
    const std::string before = GetFile(Home("peruka.ini"));
    const std::string history = GetFile(Home("Find.txt"));

    Restart();
    const QString missing = Path("gone.txt");
    // A false result tells the caller to end the instance. It differs from a bad setting, where
    // FormShow reports an error but still returns true.
    EXPECT_FALSE(form->FormShow({missing, Path("other.txt")}));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Messages(), std::vector<QString>{missing + QStringLiteral(" は開けません。!!")});
    // The other files were already handed on.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].last(), Path("other.txt"));
    EXPECT_EQ(GetFile(Home("peruka.ini")), before);
    EXPECT_EQ(GetFile(Home("Find.txt")), history);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(Session, SwitchesOfTheCommandLineReachTheSettingsAtClose)
{
    // Covers both switch prefixes, both letter cases and an unknown switch, which does not stop
    // the start. The count of 2000 does not survive the size that follows it: the count ends as 0
    // and the size as 64 x 1024 = 65536 bytes.
    ASSERT_TRUE(form->FormShow({QStringLiteral("-N2000"), QStringLiteral("/s64"), QStringLiteral("/x")}));
    EXPECT_EQ(form->Document1.DivisionCount, 0);
    EXPECT_EQ(form->Document1.DivisionSize, 65536);
    form->close();
    EXPECT_EQ(SettingInFile("BCount"), "0");
    // The file keeps the size in units of 1024 bytes, so 65536 is written back as 64.
    EXPECT_EQ(SettingInFile("BSize"), "64");
}

struct BadSetting {
    // Becomes the suffix of the generated test name, so it must be unique in its list and hold
    // only letters, digits and underscores.
    const char* name;
    const char* line;        // the line as the first run writes it
    const char* replacement; // what the file holds instead ("" removes the line)
    const char* message;
    const char* rewritten; // the line the next close writes (the window's value)

    // GoogleTest finds this through the argument's type and uses it to print the parameter when a
    // case fails. The pointers would say little by themselves.
    friend void PrintTo(const BadSetting& c, std::ostream* os)
    {
        test::Fields(os, c.name)("line", c.line)("replacement", c.replacement)("message", c.message)(
            "rewritten", c.rewritten);
    }
};

class SessionBadSetting : public Session, public ::testing::WithParamInterface<BadSetting> {
protected:
    // A settings file written by a first run, then damaged as the case says,
    // with the font size changed before the damaged key.
    std::string Damage()
    {
        const BadSetting& c = GetParam();
        EXPECT_TRUE(form->FormShow({}));
        form->close();
        std::string text = GetFile(Home("peruka.ini"));
        const std::string line = std::string(c.line) + "\r\n";
        const std::size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos);
        if (at == std::string::npos)
            return text;
        text.replace(at, line.size(), *c.replacement != '\0' ? std::string(c.replacement) + "\r\n" : std::string());
        const std::size_t font = text.find("FontSize=12\r\n");
        EXPECT_NE(font, std::string::npos);
        text.replace(font, 13, "FontSize=20\r\n");
        PutFile(Home("peruka.ini"), text);
        Restart();
        questions.clearAsked();
        return text;
    }

    // The one question the start asked: it names the file and the fault.
    void ExpectTheQuestion()
    {
        ASSERT_EQ(questions.asked().size(), 1u);
        const auto& asked = questions.asked()[0];
        EXPECT_EQ(asked.buttons, platform::ButtonSet::YesNo);
        EXPECT_EQ(asked.caption, QStringLiteral("警告"));
        EXPECT_TRUE(asked.text.startsWith(QStringLiteral("設定ファイル ") + Home("peruka.ini") + QStringLiteral(" を読めません。")))
            << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(QString::fromUtf8(GetParam().message))) << asked.text.toStdString();
        EXPECT_TRUE(asked.text.contains(QStringLiteral("peruka.ini.broken-"))) << asked.text.toStdString();
    }

    QStringList AsideFiles() const
    {
        return QDir(test::QtRoot(home)).entryList({QStringLiteral("peruka.ini.broken-*")}, QDir::Files);
    }
};

// Answered No: the start stops at the key as it always did, the window stays
// usable, and the file stays where it is.
TEST_P(SessionBadSetting, KeptFileStopsTheStartButLeavesTheWindowUsable)
{
    const BadSetting& c = GetParam();
    Damage();
    const QString doc = Path("doc.txt");
    PutFile(doc, "abc");
    questions.answerMessage(Button::No);
    EXPECT_TRUE(form->FormShow({doc}));
    ExpectTheQuestion();
    EXPECT_TRUE(form->Document1.InfoList1.TagStr().empty()); // the sequence stopped before the file
    EXPECT_TRUE(AsideFiles().isEmpty());
    Type(QStringLiteral("typed"));
    EXPECT_EQ(Edit().text(), "typed");
    // The next close writes the key anew.
    form->Document1.DataChanged = false;
    form->RichEdit1->setModified(false);
    form->close();
    EXPECT_NE(Settings().find(std::string("\r\n") + c.rewritten + "\r\n"), std::string::npos) << Settings();
}

// Answered Yes: the damaged file is kept under another name, the start goes
// on from the first-run values (also for what the file had set before the
// damaged key) and opens the command line's file; the close writes a whole
// file again.
TEST_P(SessionBadSetting, PutAsideStartsAfreshAndOpensTheCommandLine)
{
    const std::string damaged = Damage();
    const QString doc = Path("doc.txt");
    PutFile(doc, "abc");
    questions.answerMessage(Button::Yes);
    EXPECT_TRUE(form->FormShow({doc, Path("other.txt")}));
    ExpectTheQuestion();
    EXPECT_EQ(form->Document1.FileName(), doc);
    EXPECT_EQ(Edit().text(), "abc");
    EXPECT_EQ(launches.size(), 1u);
    EXPECT_EQ(form->Files.BackupName, Home("Backup") + QStringLiteral("/$~doc1.txt"));
    EXPECT_EQ(form->RichEdit1->font().size, 12);
    EXPECT_TRUE(form->Search.MatchCase);
    EXPECT_FALSE(QFileInfo::exists(Home("peruka.ini")));
    const QStringList aside = AsideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(GetFile(Home(aside[0].toUtf8().constData())), damaged);

    form->close();
    TParameter written;
    written.SetDir(test::Native(test::QtRoot(home)));
    written.SetFileName("peruka.ini");
    written.LoadLines();
    EXPECT_EQ(written.Count(), static_cast<int>(ParameterKeys().size()) + 1);
    EXPECT_EQ(written.ReadInteger(key::FontSize), 12);
    EXPECT_TRUE(written.ReadBool(key::WordWrap));
    EXPECT_TRUE(written.ReadBool(key::MatchCase));

    // The next start reads that file without a question.
    Restart();
    questions.clearAsked();
    EXPECT_TRUE(form->FormShow({}));
    EXPECT_TRUE(questions.asked().empty());
}

// The TabSize row shows where the rewritten value comes from: the first run writes 8, but after
// the failed start the close writes 4, the window's own value, and neither the 8 nor the broken x8
// from the file.
INSTANTIATE_TEST_SUITE_P(
    Keys, SessionBadSetting,
    ::testing::Values(BadSetting{"NotAnInteger", "TabSize=8", "TabSize=x8", "'x8' は整数ではありません", "TabSize=4"},
                      BadSetting{"Missing", "WordWrap=True", "", "Name 'WordWrap' is not found in parameters.",
                                 "WordWrap=True"},
                      BadSetting{"NotBoolean", "MatchCase=True", "MatchCase=yes",
                                 "Value of MatchCase 'yes' is not Boolean Type.", "MatchCase=True"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, FindHistoryIsLoadedIntoBothDialogsAndWrittenBackAtClose)
{
    // The entries end in CRLF, in a lone LF and in nothing at all, and each still counts as one
    // entry. The non-ASCII entry is compared as raw bytes, so no conversion may take place on the
    // way in or out.
    PutFile(Home("Find.txt"), "alpha\r\n\x82\xa0\x82\xa2\nlast");
    ASSERT_TRUE(form->FormShow({}));
    const std::vector<std::string> expected{"alpha", "\x82\xa0\x82\xa2", "last"};
    EXPECT_EQ(form->FindDialogBox1->FindItems().ToVector(), expected);
    EXPECT_EQ(form->ReplaceDialogBox1->FindItems().ToVector(), expected);
    EXPECT_EQ(form->ReplaceDialogBox1->ReplaceItems().ToVector(), expected);
    // Only the find dialog's list is changed, and the file then starts with the new entry: that
    // list is the one written. The close ends every entry with CRLF, whatever ending it was read
    // with.
    form->FindDialogBox1->FindItems().Insert(0, "new");
    form->close();
    EXPECT_EQ(GetFile(Home("Find.txt")), "new\r\nalpha\r\n\x82\xa0\x82\xa2\r\nlast\r\n");
}

// A history file far larger than any history (50 MB, a line of 40 MB among
// them): the first thousand entries that fit the shared find string are
// taken, the file is not touched at start, and the close writes the list.
TEST_F(Session, OversizedFindHistoryIsTakenUpToItsLimits)
{
    std::string file;
    std::vector<std::string> expected;
    // This line is far too long to be an entry. It must be skipped as a whole, without using up
    // one of the thousand places and without losing the entries behind it.
    file += std::string(40 * 1024 * 1024, 'L') + "\r\n";
    // One byte above the longest entry that is taken, which has 1020 bytes, so this line is
    // skipped too.
    file += std::string(1021, 'x') + "\n";
    for (int i = 0; file.size() < 50 * 1024 * 1024; ++i) {
        // Entry 7 sits exactly on the limit: "entry 7" has 7 bytes, and 7 + 1013 = 1020, so it
        // must be kept.
        const std::string entry = "entry " + std::to_string(i) + (i == 7 ? std::string(1013, 'y') : "");
        // Odd entries end in CRLF and even ones in a lone CR, which therefore has to count as a
        // line end as well.
        file += entry + (i % 2 ? "\r\n" : "\r");
        // The file goes on growing after the thousandth entry, but nothing beyond that is expected
        // in the lists.
        if (expected.size() < 1000)
            expected.push_back(entry);
    }
    PutFile(Home("Find.txt"), file);
    ASSERT_TRUE(form->FormShow({}));
    EXPECT_EQ(expected[7].size(), 1020u);
    EXPECT_EQ(form->FindDialogBox1->FindItems().ToVector(), expected);
    EXPECT_EQ(form->ReplaceDialogBox1->ReplaceItems().ToVector(), expected);
    EXPECT_EQ(GetFile(Home("Find.txt")).size(), file.size());
    form->close();
    std::string written;
    for (const std::string& entry : expected)
        written += entry + "\r\n";
    EXPECT_EQ(GetFile(Home("Find.txt")), written);
}

// The history file's entries as the dialogs get them: never ending in half
// a character (x and the first byte of 表 would break a character on
// replace-all), an escaped entry as the one entry it stands for, nothing
// for a line of which nothing is left.
TEST_F(Session, FindHistoryEntriesAreWholeCharactersAndOneEntryEach)
{
    PutFile(Home("Find.txt"), "x\x95\r\n"
                              "\x95\r\n"
                              "\x1A" "ab\x1An" "cd\r\n"
                              "\x95\x5C\r\n"
                              "\r\n"
                              "last\x81");
    ASSERT_TRUE(form->FormShow({}));
    const std::vector<std::string> expected{"x", "ab\ncd", "\x95\x5C", "", "last"};
    EXPECT_EQ(form->FindDialogBox1->FindItems().ToVector(), expected);
    EXPECT_EQ(form->ReplaceDialogBox1->ReplaceItems().ToVector(), expected);
    EXPECT_TRUE(questions.asked().empty());
}

// What the close writes reads back as the same entries, one line each: an
// entry with a line break is escaped, one with a lone lead byte at its end
// loses it, one too long for the next start is cut before the double-byte
// character that would cross the limit.
TEST_F(Session, FindHistoryIsWrittenOneLineAnEntryAndReadsBack)
{
    ASSERT_TRUE(form->FormShow({}));
    const std::string longEntry = std::string(1019, 'a') + "\x95\x5C" + "tail";
    form->FindDialogBox1->FindItems().Assign(
        std::vector<std::string>{"ab\r\ncd", "x\x95", "\x95", "\r\nFindOption=garbage", longEntry, "plain"});
    form->close();
    EXPECT_EQ(GetFile(Home("Find.txt")), "\x1A" "ab\x1Ar\x1An" "cd\r\n"
                                         "x\r\n"
                                         "\x1A\x1Ar\x1An" "FindOption=garbage\r\n"
                                         + std::string(1019, 'a') + "\r\n"
                                         "plain\r\n");
    Restart();
    ASSERT_TRUE(form->FormShow({}));
    const std::vector<std::string> expected{"ab\r\ncd", "x", "\r\nFindOption=garbage", std::string(1019, 'a'), "plain"};
    EXPECT_EQ(form->FindDialogBox1->FindItems().ToVector(), expected);
}

// The find string reaches the settings file whatever it holds, a pasted
// line break or a shared string made to look like another key, and the next
// start reads it back as it was, with no line added to the file; one ending
// in a lone lead byte, in the file or from another instance, loses it.
TEST_F(Session, FindStringWithLineBreaksOrHalfACharacterSurvivesTheSettingsFile)
{
    struct Case {
        const char* name;
        std::string findString;
        std::string readBack;
    };
    const Case cases[] = {
        {"pasted line break", "ab\ncd", "ab\ncd"},
        {"shared string posing as a key", "\r\nFindOption=garbage", "\r\nFindOption=garbage"},
        {"lone lead byte", "x\x95", "x"},
        {"whole character", "x\x95\x5C", "x\x95\x5C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        ASSERT_TRUE(form->FormShow({}));
        form->Search.FindString = c.findString;
        form->Search.FindOption = false;
        form->close();
        const std::string file = GetFile(Home("peruka.ini"));
        std::size_t lines = 0;
        for (std::size_t at = file.find("\r\n"); at != std::string::npos; at = file.find("\r\n", at + 2))
            ++lines;
        EXPECT_EQ(lines, ParameterKeys().size() + 1);
        EXPECT_EQ(file.find('\n'), file.find("\r\n") + 1);

        Restart();
        questions.clearAsked();
        ASSERT_TRUE(form->FormShow({}));
        EXPECT_TRUE(questions.asked().empty());
        EXPECT_EQ(form->Search.FindString, c.readBack);
        EXPECT_FALSE(form->Search.FindOption);
    }
    // Written by hand (or by an older run) with a lone lead byte at its end.
    std::string text = GetFile(Home("peruka.ini"));
    const std::size_t at = text.find("FindStr=");
    text.replace(at, text.find("\r\n", at) - at, "FindStr=x\x95");
    PutFile(Home("peruka.ini"), text);
    Restart();
    ASSERT_TRUE(form->FormShow({}));
    EXPECT_EQ(form->Search.FindString, "x");
}

// A FIFO (or a folder) in place of a home folder file is neither opened for
// good nor read: the start says which file is wrong and goes on without it,
// up to the command line's file and the backup name.
TEST_F(Session, HomeFileThatIsNoRegularFileIsNamedAndPassedOver)
{
    struct Case {
        const char* name;
        const char* file;
        bool fifo;
        const char* after;
    };
    const Case cases[] = {
        {"fifo history", "Find.txt", true, "検索の履歴なしで起動します。"},
        {"folder history", "Find.txt", false, "検索の履歴なしで起動します。"},
        {"fifo settings", "peruka.ini", true, "最初の設定で起動します。"},
        {"folder settings", "peruka.ini", false, "最初の設定で起動します。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder own("home");
        qputenv("PERUKA_HOME", QByteArray::fromStdString(own.Root().native()));
        const QString path = test::QtPath(own, QString::fromLatin1(c.file));
        if (c.fifo)
            ASSERT_EQ(::mkfifo(test::Native(path).c_str(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(path));
        Restart();
        questions.clearAsked();
        const QString doc = Path("doc.txt");
        PutFile(doc, "abc");
        ASSERT_TRUE(form->FormShow({doc}));
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0], QStringLiteral("ファイル %1 は通常のファイルではないため読み込めません\r\n\r\n").arg(path)
                                     + QString::fromUtf8(c.after));
        EXPECT_EQ(form->Document1.FileName(), doc);
        EXPECT_EQ(form->Files.BackupName, test::QtPath(own, QStringLiteral("Backup/$~doc1.txt")));
        EXPECT_TRUE(form->FindDialogBox1->FindItems().ToVector().empty());
        EXPECT_TRUE(form->Search.MatchCase);
        // The close writes the other file and reports the one it cannot.
        questions.clearAsked();
        form->close();
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0], QStringLiteral("ファイル %1 を作成できません").arg(path));
        const QString other = test::QtPath(own, QString::fromLatin1(c.file == std::string_view("Find.txt") ? "peruka.ini" : "Find.txt"));
        EXPECT_TRUE(QFileInfo(other).isFile());
        form.reset();
    }
    qputenv("PERUKA_HOME", QByteArray::fromStdString(home.Root().native()));
}

// What the home folder holds is the user's alone: the files a close writes
// are 0600 whatever the umask, also over older files that others could
// read; the folder the user chose keeps its own mode.
TEST_F(Session, HomeFilesArePrivate)
{
    ASSERT_EQ(::chmod(home.Root().c_str(), 0755), 0);
    PutFile(Home("Find.txt"), "old\r\n");
    ASSERT_EQ(::chmod(test::Native(Home("Find.txt")).c_str(), 0644), 0);
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(form->FormShow({}));
    form->close();
    ::umask(mask);
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(test::Native(path).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    EXPECT_EQ(modeOf(Home("peruka.ini")), 0600u);
    EXPECT_EQ(modeOf(Home("Find.txt")), 0600u);
    EXPECT_EQ(modeOf(test::QtRoot(home)), 0755u);
    EXPECT_EQ(GetFile(Home("Find.txt")), "old\r\n");
}

TEST_F(Session, ClosingHidesTheDialogsSoThatTheProgramEnds)
{
    ASSERT_TRUE(form->FormShow({}));
    // Each dialog closes the other as it is shown; unhooked, both stay open
    // for the close to hide.
    form->FindDialogBox1->OnShow = nullptr;
    form->ReplaceDialogBox1->OnShow = nullptr;
    form->FindDialogBox1->Show();
    form->ReplaceDialogBox1->Show();
    ASSERT_TRUE(form->FindDialogBox1->Visible());
    form->close();
    // By default a Qt program ends once its last visible window is closed, so a dialog left
    // showing would keep it running without a main window.
    EXPECT_FALSE(form->FindDialogBox1->Visible());
    EXPECT_FALSE(form->ReplaceDialogBox1->Visible());
}

// ---- the return to the last position ----------------------------------------

TEST_F(Session, ReopeningTheLastOpenedFileReturnsToItsBlockViewAndCaret)
{
    const QString doc = Path("long lines.txt");
    PutFile(doc, NumberedLines(300));
    // A block size of 1 KB makes 300 lines fill at least four blocks, so there is room to move two
    // blocks on and still not be in the last one.
    ASSERT_TRUE(form->FormShow({QStringLiteral("-N-1"), QStringLiteral("-S1")}));
    // Answers are queued before the command that asks for them, because the question is answered
    // from inside the call.
    questions.answerOpenFile(doc);
    form->Open1Click();
    ASSERT_EQ(form->Document1.FileName(), doc);
    ASSERT_GE(form->Document1.BlockCount, 4);
    const platform::FileRequest& request = questions.asked().back().file;
    ASSERT_EQ(request.filters.size(), 5u);
    EXPECT_EQ(request.filterIndex, 4);
    EXPECT_EQ(request.filters[0].text, QStringLiteral("ﾃｷｽﾄ文書(*.txt)"));
    EXPECT_EQ(request.filters[1].patterns, QStringLiteral("*.c;*.cpp;*.h;*.hpp"));
    EXPECT_EQ(request.filters[3].text, QStringLiteral("HTMLドｷｭﾒﾝﾄ(*.htm;*.html)"));
    EXPECT_EQ(request.filters[4].text, QStringLiteral("全てのﾌｧｲﾙ(*.*)"));
    form->NextBlock();
    form->NextBlock();
    form->ScrollToLine(10);
    // The caret goes two lines below the top line and three characters in, so that top line and
    // caret have to be restored separately. The check below makes sure that placing the caret did
    // not scroll the view.
    const std::int64_t caret = Edit().lineStart(12) + 3;
    Edit().setSelStart(caret);
    ASSERT_EQ(form->TopLine(), 10);
    form->close();
    EXPECT_EQ(SettingInFile("LastBIndex"), "2");
    // In text mode the top line is stored as it is. Dump mode stores a scaled value instead.
    EXPECT_EQ(SettingInFile("LastViewTop"), "10");

    Restart();
    ASSERT_TRUE(form->FormShow({doc}));
    // This start has no switches, so -1 and 1 x 1024 can only come from the settings written by
    // the first session. The block index would mean nothing if the file were divided differently.
    EXPECT_EQ(form->Document1.DivisionCount, -1);
    EXPECT_EQ(form->Document1.DivisionSize, 1024);
    EXPECT_EQ(form->BlockIndex, 2);
    EXPECT_EQ(form->TopLine(), 10);
    EXPECT_EQ(Edit().selStart(), caret);

    // Another file starts at its beginning.
    const QString other = Path("other.txt");
    PutFile(other, NumberedLines(300));
    form->close();
    Restart();
    ASSERT_TRUE(form->FormShow({other}));
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(Edit().selStart(), 0);
}

// ---- open, new, drops -------------------------------------------------------

TEST_F(Session, OpenWithADocumentShownStartsAnInstanceInTheCurrentMode)
{
    ASSERT_TRUE(form->FormShow({}));
    const QString a = Path("a.txt");
    const QString b = Path("-b \"q\".txt");
    PutFile(a, "a");
    PutFile(b, "b");
    // The two answers are used in the order they were queued, one for each open command.
    questions.answerOpenFile(a).answerOpenFile(b);
    form->Open1Click();
    // Changing the mode between the two commands shows that the new instance is given the mode of
    // that moment, not the one at start-up.
    form->SwitchMode(TMode::Dump);
    form->Open1Click();
    EXPECT_EQ(form->Document1.FileName(), a);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (QStringList{QStringLiteral("-D"), QStringLiteral("--"), b}));

    // Untitled text counts as a document too.
    Restart();
    ASSERT_TRUE(form->FormShow({}));
    Type(QStringLiteral("x"));
    questions.answerOpenFile(a);
    form->Open1Click();
    EXPECT_TRUE(form->Document1.InfoList1.TagStr().empty());
    // One launch is left from before the restart, so the second open adds just one.
    EXPECT_EQ(launches.size(), 2u);

    form->N1Click();
    ASSERT_EQ(launches.size(), 3u);
    // The new-document command hands over the mode but no file. The restarted window is in text
    // mode, hence the other switch.
    EXPECT_EQ(launches[2].first(), QStringLiteral("-T"));
    EXPECT_FALSE(launches[2].contains(a));
}

TEST_F(Session, DroppedFilesOpenTheFirstHereAndTheRestInOneInstance)
{
    ASSERT_TRUE(form->FormShow({}));
    const QString a = Path("a.txt"), b = Path("b b.txt"), c = Path("c.txt");
    PutFile(a, "first file");
    PutFile(b, "b");
    PutFile(c, "c");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)});
    const QPoint at = form->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    EXPECT_EQ(form->Document1.FileName(), a);
    EXPECT_EQ(Edit().text(), "first file");
    EXPECT_EQ(form->Files.BackupName, Home("Backup") + QStringLiteral("/$~a1.txt"));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0], (QStringList{QStringLiteral("-T"), QStringLiteral("--"), b, c}));

    // On a window with a document every dropped file goes on.
    form->WMDropFiles({c});
    EXPECT_EQ(form->Document1.FileName(), a);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[1].last(), c);
}

TEST_F(Session, FileDroppedOnTheEditorReachesTheWindowNotTheText)
{
    ASSERT_TRUE(form->FormShow({}));
    const QString a = Path("a.txt");
    PutFile(a, "dropped");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a)});
    // Qt delivers drag events to the viewport, the child widget under the pointer. Left alone, a
    // plain text edit would insert the dropped URL as text, so the events are sent here and not to
    // the form.
    QWidget* viewport = Edit().plainTextEdit()->viewport();
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(form->Document1.FileName(), a);
    EXPECT_EQ(Edit().text(), "dropped");
}

TEST_F(Session, DroppedMissingFileIsReportedAndChangesNothing)
{
    ASSERT_TRUE(form->FormShow({}));
    const QString missing = Path("none.txt");
    // Calls the handler directly, since only its treatment of the path matters here. A failed open
    // must leave the window untitled and must not pass the file to another instance.
    form->WMDropFiles({missing});
    EXPECT_EQ(Messages(), std::vector<QString>{missing + QStringLiteral(" は開けません。!!")});
    EXPECT_TRUE(form->Document1.InfoList1.TagStr().empty());
    EXPECT_TRUE(launches.empty());
}

// ---- save and save as -------------------------------------------------------

TEST_F(Session, SaveAsDropsATrailingDotAndAsksBeforeOverwriting)
{
    ASSERT_TRUE(form->FormShow({}));
    Type(QStringLiteral("new text"));
    const QString target = Path("out.txt");
    questions.answerSaveFile(target + u'.');
    form->SaveAs1Click();
    EXPECT_EQ(GetFile(target), "new text");
    EXPECT_EQ(form->Document1.FileName(), target);
    EXPECT_FALSE(form->Document1.DataChanged);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ペルカ  Version 4.5 - ") + target);
    // The dialog started in the folder of the last save name, as untitled.
    ASSERT_EQ(questions.asked().size(), 1u);
    EXPECT_TRUE(questions.asked()[0].file.fileName.endsWith(QStringLiteral("無題.txt")));
    ASSERT_EQ(questions.asked()[0].file.filters.size(), 2u);
    EXPECT_EQ(questions.asked()[0].file.filters[1].text, QStringLiteral("全てのﾌｧｲﾙ(*.*)"));

    const QString existing = Path("keep.txt");
    PutFile(existing, "keep me");
    Type(QStringLiteral("!"));
    questions.clearAsked();
    questions.answerSaveFile(existing).answerMessage(Button::No);
    form->SaveAs1Click();
    EXPECT_EQ(GetFile(existing), "keep me");
    EXPECT_EQ(form->Document1.FileName(), target);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], existing + QStringLiteral(" は既に存在します。\r\n\r\n上書きしますか ?"));
    EXPECT_EQ(questions.asked()[1].caption, QStringLiteral("警告"));
    // The chosen name is remembered anyway.
    EXPECT_EQ(codepage::SjisToUtf8(form->Parameter1.ReadString(key::SaveFile)), existing.toStdString());

    questions.answerSaveFile(existing).answerMessage(Button::Yes);
    form->SaveAs1Click();
    EXPECT_EQ(GetFile(existing), "new text!");
    EXPECT_EQ(form->Document1.FileName(), existing);
}

TEST_F(Session, FailedSaveKeepsTheOldFileTheNameAndTheChanges)
{
    const QString folder = Path("ro");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString doc = folder + QStringLiteral("/doc.txt");
    PutFile(doc, "old");
    ASSERT_TRUE(form->FormShow({doc}));
    Type(QStringLiteral("x"));
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    ::chmod(QFile::encodeName(doc).constData(), 0444);
    // root writes anyway; a file size limit stops everyone, and leaves the
    // file as it was (so the save has nothing else to ask about).
    struct rlimit oldLimit {};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    if (::geteuid() == 0) {
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        ::chmod(QFile::encodeName(doc).constData(), 0644);
        struct rlimit limit = oldLimit;
        limit.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    EXPECT_THROW(form->Save1Click(), EFCreateError);
    EXPECT_TRUE(form->Document1.DataChanged);
    EXPECT_EQ(form->Document1.FileName(), doc);

    // At exit the answer Yes with a failing save keeps the window open.
    questions.answerMessage(Button::Yes).answerMessage(Button::Ok);
    form->X1Click();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_TRUE(Messages()[1].startsWith(QStringLiteral("ファイル %1 を作成できません\n").arg(doc))) << Messages()[1].toStdString();
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldSignal);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(GetFile(doc), "old");
    // Leave without the prompt for the fixture's teardown.
    form->Document1.DataChanged = false;
}

// ---- the exit command and the close request ---------------------------------

struct ExitCase {
    const char* name;
    Button answer;
    // True goes through X1Click and false through close(). They treat Cancel differently: the exit
    // command stops before any close request is made.
    bool throughExitCommand;
    const char* fileAfter;   // the document on disk afterwards
    // With Yes the backup holds the old content of the file, and with No the text that was not
    // saved, so either way the version missing from the document's file can be recovered.
    const char* backupAfter; // $~doc1.txt afterwards, nullptr: none
    bool stillOpen;

    friend void PrintTo(const ExitCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)
            .Shown("answer", ButtonName(c.answer))("throughExitCommand", c.throughExitCommand)(
                "fileAfter", c.fileAfter)("backupAfter", c.backupAfter)("stillOpen", c.stillOpen);
    }
};

class SessionExit : public Session, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SessionExit, AnswerDecidesWhatIsSavedAndBackedUp)
{
    const ExitCase& c = GetParam();
    const QString doc = Path("doc.txt");
    PutFile(doc, "old");
    ASSERT_TRUE(form->FormShow({doc}));
    // Puts the caret behind "old", so that typing gives "old new" and not " newold".
    Edit().setSelStart(3);
    Type(QStringLiteral(" new"));
    questions.answerMessage(c.answer);
    if (c.throughExitCommand)
        form->X1Click();
    else
        form->close();
    ASSERT_GE(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], kPrompt.arg(doc));
    EXPECT_EQ(questions.asked()[0].buttons, platform::ButtonSet::YesNoCancel);
    EXPECT_EQ(GetFile(doc), c.fileAfter);
    const QString backup = Home("Backup") + QStringLiteral("/$~doc1.txt");
    if (c.backupAfter != nullptr)
        EXPECT_EQ(GetFile(backup), c.backupAfter);
    else
        EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_EQ(form->isVisible(), c.stillOpen);
    // Settings and history are written by every close request, refused or not.
    EXPECT_EQ(QFileInfo::exists(Home("peruka.ini")), c.stillOpen ? !c.throughExitCommand : true);
    if (c.stillOpen)
        form->Document1.DataChanged = false;
}

INSTANTIATE_TEST_SUITE_P(Answers, SessionExit,
                         ::testing::Values(ExitCase{"ExitYes", Button::Yes, true, "old new", "old", false},
                                           ExitCase{"ExitNo", Button::No, true, "old", "old new", false},
                                           ExitCase{"ExitCancel", Button::Cancel, true, "old", nullptr, true},
                                           ExitCase{"CloseYes", Button::Yes, false, "old new", "old", false},
                                           ExitCase{"CloseNo", Button::No, false, "old", "old new", false},
                                           ExitCase{"CloseCancel", Button::Cancel, false, "old", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OddName {
    const char* name;
    const char* file;   // UTF-8
    // The number goes in front of the last dot. Without a dot it goes at the end, as in
    // "$~README1", and ".profile" counts as all extension, which gives "$~1.profile".
    const char* backup; // the first backup's name, UTF-8

    friend void PrintTo(const OddName& c, std::ostream* os)
    {
        test::Fields(os, c.name)("file", c.file)("backup", c.backup);
    }
};

class SessionOddName : public Session, public ::testing::WithParamInterface<OddName> {};

TEST_P(SessionOddName, OpensSavesAndBacksUpAsItself)
{
    const QString doc = test::QtPath(folder, QString::fromUtf8(GetParam().file));
    PutFile(doc, "old");
    // The separator makes sure that the argument is taken as a file name whatever it contains.
    ASSERT_TRUE(form->FormShow({QStringLiteral("--"), doc}));
    ASSERT_EQ(form->Document1.FileName(), doc);
    Edit().setSelStart(3);
    Type(QStringLiteral("+"));
    questions.answerMessage(Button::Yes);
    form->X1Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(GetFile(doc), "old+");
    EXPECT_EQ(GetFile(Home("Backup") + u'/' + QString::fromUtf8(GetParam().backup)), "old");
    // Hidden files are counted so that ".profile" itself is seen, and so is a hidden leftover of
    // the save. Exactly one file means that the odd name was neither split nor turned into a
    // second file.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no stray files";
}

INSTANTIATE_TEST_SUITE_P(Names, SessionOddName,
                         ::testing::Values(OddName{"Spaces", "a b c.txt", "$~a b c1.txt"},
                                           OddName{"Quotes", "say \"hi\" 'x'.txt", "$~say \"hi\" 'x'1.txt"},
                                           OddName{"Substitution", "$(touch x);`id`.txt", "$~$(touch x);`id`1.txt"},
                                           OddName{"Newline", "two\nlines.txt", "$~two\nlines1.txt"},
                                           OddName{"LeadingDash", "-rf.txt", "$~-rf1.txt"},
                                           OddName{"Japanese", "日本語 メモ.txt", "$~日本語 メモ1.txt"},
                                           OddName{"NoExtension", "README", "$~README1"},
                                           OddName{"Hidden", ".profile", "$~1.profile"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Session, NoBackupsWhenTheSettingSaysNoOrTheDocumentIsABackup)
{
    const QString doc = Path("$~memo3.txt");
    PutFile(doc, "old");
    ASSERT_TRUE(form->FormShow({doc}));
    EXPECT_TRUE(form->Files.BackupName.isEmpty());
    Type(QStringLiteral("x"));
    questions.answerMessage(Button::Yes);
    form->X1Click();
    EXPECT_EQ(GetFile(doc), "xold");
    EXPECT_TRUE(QDir(Home("Backup")).isEmpty());

    Restart();
    const QString plain = Path("plain.txt");
    PutFile(plain, "old");
    ASSERT_TRUE(form->FormShow({plain}));
    form->Parameter1.WriteBool(key::MBackupFile, false);
    Type(QStringLiteral("x"));
    questions.answerMessage(Button::No);
    form->X1Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(QDir(Home("Backup")).isEmpty());
}

TEST_F(Session, FailedBackupAtNoIsReportedAndTheWindowStillCloses)
{
    const QString doc = Path("doc.txt");
    PutFile(doc, "old");
    ASSERT_TRUE(form->FormShow({doc}));
    // The backup folder replaced by a file: no backup can be written there.
    ASSERT_TRUE(QDir(Home("Backup")).removeRecursively());
    PutFile(Home("Backup"), "not a folder");
    Type(QStringLiteral("x"));
    questions.answerMessage(Button::No).answerMessage(Button::Ok);
    form->X1Click();
    // Unlike a failed save after Yes, which keeps the window open, a failed backup after No does
    // not hold up the close: the user has already given up the changes.
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_TRUE(Messages()[1].startsWith(QStringLiteral("ファイル "))) << Messages()[1].toStdString();
    EXPECT_EQ(GetFile(doc), "old");
}

TEST_F(Session, UntitledYesGoesThroughSaveAsAndItsCancelStillCloses)
{
    ASSERT_TRUE(form->FormShow({}));
    Type(QStringLiteral("draft"));
    // The empty answer stands for a cancelled save dialog. Here that does not cancel the exit, so
    // the draft has to end up in the backup folder.
    questions.answerMessage(Button::Yes).answerSaveFile(std::nullopt);
    form->X1Click();
    ASSERT_GE(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], kPrompt.arg(QStringLiteral("無題")));
    EXPECT_EQ(questions.asked()[1].kind, Kind::SaveFile);
    EXPECT_FALSE(form->isVisible());
    // The text is not thrown away: it went to the backup folder.
    EXPECT_EQ(GetFile(Home("Backup") + QStringLiteral("/$~無題1.txt")), "draft");
}

TEST_F(Session, ClosingWritesTheWindowsStateAndThePositionInDumpMode)
{
    const QString doc = Path("doc.bin");
    PutFile(doc, std::string(16 * 3000, 'a'));
    ASSERT_TRUE(form->FormShow({QStringLiteral("-D"), doc}));
    form->ScrollToLine(3);
    form->close();
    EXPECT_EQ(SettingInFile("LastViewTop"), "1"); // 3 x 100 / 491 is 0, raised to 1
    EXPECT_EQ(SettingInFile("WindowState"), "0");

    Restart();
    ASSERT_TRUE(form->FormShow({QStringLiteral("-D"), doc}));
    form->ScrollToLine(1000);
    ASSERT_EQ(form->TopLine(), 1000);
    form->showMaximized();
    // Lets the window system's reply to maximizing arrive before the state is read by the close.
    QApplication::processEvents();
    // Read before the close, so it is still the width from the first session. A maximized window
    // must not overwrite the width it returns to when restored.
    const std::string width = SettingInFile("ClientWidth");
    form->close();
    // 1000 x 100 / 491 is 203.6, cut to 203 by integer division.
    EXPECT_EQ(SettingInFile("LastViewTop"), "203");
    EXPECT_EQ(SettingInFile("WindowState"), "2");
    EXPECT_EQ(SettingInFile("ClientWidth"), width);
}

TEST_F(Session, DumpModeViewComesBackThroughItsStoredScale)
{
    const QString doc = Path("doc.bin");
    PutFile(doc, std::string(16 * 3000, 'a'));
    ASSERT_TRUE(form->FormShow({QStringLiteral("-D")}));
    questions.answerOpenFile(doc);
    form->Open1Click();
    form->ScrollToLine(1000);
    form->close();
    ASSERT_EQ(SettingInFile("LastViewTop"), "203");

    Restart();
    ASSERT_TRUE(form->FormShow({QStringLiteral("-D"), doc}));
    // The product is 996.7, cut to 996, so the view returns four lines above where it was. One
    // step of the stored value spans almost five lines, hence the exact line cannot be kept.
    EXPECT_EQ(form->TopLine(), 996); // 203 x 491 / 100
}

// ---- large files and reload -------------------------------------------------

TEST_F(Session, PartlyLoadedFileIsPromptedForAndSavedWhole)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 1300000; ++i)
        bytes += "line " + std::to_string(i) + "\r\n";
    const QString doc = Path("big.txt");
    PutFile(doc, bytes);
    ASSERT_TRUE(form->FormShow({doc}));
    // The case depends on this: with the whole file loaded, the save would have no unread part to
    // carry over.
    ASSERT_FALSE(form->Document1.WholeFile);
    Edit().setSelStart(0);
    Type(QStringLiteral("#"));
    questions.answerMessage(Button::Yes);
    form->X1Click();
    EXPECT_EQ(Messages().size(), 1u);
    // The part that was never loaded must follow the edited part unchanged. Writing only what is
    // in memory would cut the file short.
    EXPECT_EQ(GetFile(doc), "#" + bytes);
    EXPECT_EQ(GetFile(Home("Backup") + QStringLiteral("/$~big1.txt")), bytes);
}

TEST_F(Session, ReloadDividesGrownBlocksAnewAndKeepsTheView)
{
    const QString doc = Path("doc.txt");
    PutFile(doc, NumberedLines(2000));
    ASSERT_TRUE(form->FormShow({QStringLiteral("-N-1"), QStringLiteral("-S16"), doc}));
    Edit().setSelStart(0);
    Edit().setSelText(std::string(4096, 'z'));
    // Moves the editor's text into the document's block list. Before this, the size checked below
    // would not include the inserted text.
    form->CommitBlock();
    ASSERT_EQ(form->Document1.InfoList1.View(0).size(), 16384u + 4096u);
    form->ScrollToLine(5);
    Edit().select(Edit().lineStart(6), 4);
    const std::int64_t start = Edit().selStart();
    form->N11Click();
    // The first block had grown to 20480 bytes and is cut back to 16 x 1024, with the surplus
    // going to the blocks behind it.
    EXPECT_EQ(form->Document1.InfoList1.View(0).size(), 16384u);
    // The selection starts a few lines after the 4096 inserted characters, well inside the new
    // first block, so its offset there stays the same.
    EXPECT_EQ(Edit().selStart(), start);
    EXPECT_EQ(Edit().selLength(), 4);
    EXPECT_EQ(form->TopLine(), 5);
    // The blocks are divided again from the edited text, so the changes survive and still count as
    // unsaved.
    EXPECT_TRUE(form->Document1.DataChanged);
    form->Document1.DataChanged = false;
}

TEST_F(Session, BackupFolderCommandOpensTheFolderMakingItWhenMissing)
{
    ASSERT_TRUE(form->FormShow({}));
    ASSERT_TRUE(QDir(Home("Backup")).removeRecursively());
    QStringList opened;
    // The hook takes the place of the desktop's file manager and records the path. It refers to a
    // local list, so the previous hook must be back in place before this function returns.
    const platform::OpenHook previous = platform::SetOpenHook([&](const QString& path) {
        opened << path;
        return true;
    });
    form->N20Click();
    platform::SetOpenHook(previous);
    EXPECT_EQ(opened, QStringList{Home("Backup")});
    EXPECT_TRUE(QFileInfo(Home("Backup")).isDir());
}

TEST_F(Session, IdleStartsAWaitingPreviewOnce)
{
    int loads = 0;
    form->LoadPreview = [&] { ++loads; };
    form->AppIdle();
    EXPECT_EQ(loads, 0);
    // A tag of 1 marks a preview as waiting. The idle handler sets it back to 0 when it starts the
    // load, so the second idle call finds nothing to do.
    form->Tag = 1;
    form->AppIdle();
    form->AppIdle();
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(form->Tag, 0);
}

TEST_F(Session, SharedFindStringIsAdoptedOnActivation)
{
    ASSERT_TRUE(form->FormShow({}));
    ASSERT_TRUE(form->SharedFind);
    if (!form->SharedFind->Mapped())
        GTEST_SKIP() << "no shared memory here";
    const std::string before = form->SharedFind->ReadShared();
    form->SharedFind->WriteShared("needle");
    form->AppActivate();
    EXPECT_EQ(form->Search.FindString, "needle");
    // A shared string that ends in half a character loses that half; one
    // that is nothing but half a character is not taken.
    form->SharedFind->WriteShared("x\x95");
    form->AppActivate();
    EXPECT_EQ(form->Search.FindString, "x");
    form->SharedFind->WriteShared("\x95");
    form->AppActivate();
    EXPECT_EQ(form->Search.FindString, "x");
    form->SharedFind->WriteShared(before);
}

} // namespace
} // namespace peruka::testing
