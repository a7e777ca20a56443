// SPDX-License-Identifier: GPL-3.0-or-later
// The save commands when the file cannot simply be replaced: an owner or
// group that the new file cannot keep (the user is asked how to save), and
// a failed write (the message gives the reason on its second line).
#include "FrameFixture.h"

#include "editor/Backup.h"
#include "platform/AtomicFile.h"
#include "support/CasePrinter.h"

#include <QDir>

#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

namespace peruka::testing {
namespace {

using platform::Button;
using platform::TOwnerLoss;

// The writer told that the file's owner or group cannot be kept, whoever
// runs the test.
class OwnerCheckScope {
public:
    explicit OwnerCheckScope(TOwnerLoss lost)
    {
        platform::detail::TWriteHooks hooks;
        hooks.OwnerCheck = [lost](unsigned, unsigned) { return lost; };
        old_ = platform::detail::SetWriteHooks(std::move(hooks));
    }
    ~OwnerCheckScope() { platform::detail::SetWriteHooks(std::move(old_)); }
    OwnerCheckScope(const OwnerCheckScope&) = delete;
    OwnerCheckScope& operator=(const OwnerCheckScope&) = delete;

private:
    platform::detail::TWriteHooks old_;
};

struct stat StatOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(Native(path).c_str(), &st), 0);
    return st;
}

class FrameFiles : public SessionFixture {
protected:
    // A document opened from the command line, one character typed.
    QString OpenEdited(const char* name = "doc.txt")
    {
        const QString doc = Path(name);
        PutFile(doc, "old text");
        ::chmod(Native(doc).c_str(), 0640);
        EXPECT_TRUE(form->FormShow({doc}));
        Type(QStringLiteral("x"));
        return doc;
    }
};

struct AnswerCase {
    const char* name;
    TOwnerLoss lost;
    Button answer;
    const char* content;  // the file afterwards
    bool sameInode;       // written in place
    bool backup;          // the old content was backed up first
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

const AnswerCase kAnswers[] = {
    {"GroupYesWritesInPlace", TOwnerLoss::Group, Button::Yes, "xold text", true, true},
    {"GroupNoSavesWithTheUsersGroup", TOwnerLoss::Group, Button::No, "xold text", false, false},
    {"GroupCancelSavesNothing", TOwnerLoss::Group, Button::Cancel, "old text", true, false},
    {"OwnerYesWritesInPlace", TOwnerLoss::Owner, Button::Yes, "xold text", true, true},
    {"OwnerNoSavesNothing", TOwnerLoss::Owner, Button::No, "old text", true, false},
};

class FrameFilesAnswer : public FrameFiles, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(FrameFilesAnswer, SaveAsksHowAndDoesThat)
{
    const AnswerCase& c = GetParam();
    const QString doc = OpenEdited();
    const ino_t inode = StatOf(doc).st_ino;
    const QString backup = form->Files.BackupName;
    ASSERT_FALSE(backup.isEmpty());
    {
        const OwnerCheckScope check(c.lost);
        questions.answerMessage(c.answer);
        form->Save1Click();
    }
    ASSERT_EQ(questions.asked().size(), 1u);
    const auto& asked = questions.asked()[0];
    EXPECT_EQ(asked.caption, QStringLiteral("警告"));
    EXPECT_EQ(asked.buttons, c.lost == TOwnerLoss::Group ? platform::ButtonSet::YesNoCancel : platform::ButtonSet::YesNo);
    EXPECT_TRUE(asked.text.startsWith(doc + (c.lost == TOwnerLoss::Group ? QStringLiteral(" のグループ (")
                                                                          : QStringLiteral(" の所有者 ("))))
        << asked.text.toStdString();
    EXPECT_TRUE(asked.text.contains(QStringLiteral("その場で書き換えます")));

    EXPECT_EQ(GetFile(doc), c.content);
    const struct stat st = StatOf(doc);
    EXPECT_EQ(st.st_ino == inode, c.sameInode);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QFileInfo::exists(backup), c.backup);
    if (c.backup) {
        EXPECT_EQ(GetFile(backup), "old text");
    }
    const bool saved = std::string(c.content) != "old text";
    EXPECT_EQ(form->Document1.DataChanged, !saved);
    if (c.answer == Button::No && c.lost == TOwnerLoss::Group) {
        EXPECT_EQ(st.st_gid, ::getegid());
    }
    // Whatever was written is the program's own: the next save asks nothing
    // about another program.
    if (saved) {
        Type(QStringLiteral("y"));
        form->Save1Click();
        EXPECT_EQ(questions.asked().size(), 1u);
        EXPECT_EQ(GetFile(doc), "xyold text");
    }
    form->Document1.DataChanged = false;
}

INSTANTIATE_TEST_SUITE_P(Table, FrameFilesAnswer, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a backup of the old content the file is not written in place.
TEST_F(FrameFiles, InPlaceWithoutABackupIsRefusedWithAMessage)
{
    const QString doc = OpenEdited();
    // The backup folder replaced by a file: no backup can be made there.
    const QString backupFolder = test::QtPath(home, QStringLiteral("Backup"));
    ASSERT_TRUE(QDir(backupFolder).removeRecursively());
    PutFile(backupFolder, "not a folder");
    const OwnerCheckScope check(TOwnerLoss::Group);
    questions.answerMessage(Button::Yes);
    try {
        form->Save1Click();
        FAIL() << "wrote in place without a backup";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("ファイル %1 を作成できません\n元の内容をバックアップできないため、その場で書き換えませんでした。").arg(doc));
    }
    EXPECT_EQ(GetFile(doc), "old text");
    EXPECT_TRUE(form->Document1.DataChanged);
    form->Document1.DataChanged = false;
}

// A write that fails midway: the toolkit's message, then the writer's
// reason, and the file and the edits as they were.
TEST_F(FrameFiles, FailedSaveGivesTheReasonOnTheNextLines)
{
    const QString doc = OpenEdited();
    platform::detail::TWriteHooks hooks;
    hooks.FailWrite = [](std::int64_t) { return ENOSPC; };
    const auto old = platform::detail::SetWriteHooks(hooks);
    try {
        form->Save1Click();
        ADD_FAILURE() << "a failed save reported nothing";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("ファイル %1 を作成できません\n%1 に書き込めません。\nディスクに空き領域がありません。").arg(doc));
    }
    platform::detail::SetWriteHooks(old);
    EXPECT_EQ(GetFile(doc), "old text");
    EXPECT_TRUE(form->Document1.DataChanged);
    form->Document1.DataChanged = false;
}

} // namespace
} // namespace peruka::testing
