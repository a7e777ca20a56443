// SPDX-License-Identifier: GPL-3.0-or-later
// The backup made when the window closes, on a backup folder whose file
// system has less room than the document: it is skipped with a message and
// the disk is never filled.
#include "FrameFixture.h"

#include <QDir>

#include <filesystem>
#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace peruka::testing {
namespace {

using platform::Button;
using Kind = platform::ScriptedQuestions::Kind;

// Runs a session whose backup folder can be a tiny mounted disk. mounted_ is set only after a
// successful mount, so TearDown never unmounts a folder that this test did not mount.
class ExitBackup : public SessionFixture {
protected:
    QString Home(const char* name) const { return test::QtPath(home, QString::fromUtf8(name)); }

    // A 64 KB file system mounted over the backup folder (root only).
    bool MountSmallBackupFolder()
    {
        const std::string folder = Native(Home("Backup"));
        // The mount point must exist before mount is called.
        std::filesystem::create_directories(folder);
        // False for a user other than root or a refused mount; the tests then skip instead of
        // failing.
        if (::geteuid() != 0 || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            return false;
        mounted_ = folder;
        return true;
    }

    void TearDown() override
    {
        SessionFixture::TearDown();
        // MNT_DETACH takes the mount away even if something still has a file open on it.
        if (!mounted_.empty())
            ::umount2(mounted_.c_str(), MNT_DETACH);
    }

    // Leaves out other kinds of question, so the counts in the tests cover message boxes alone.
    std::vector<QString> Messages() const
    {
        std::vector<QString> texts;
        for (const auto& asked : questions.asked())
            if (asked.kind == Kind::Message)
                texts.push_back(asked.text);
        return texts;
    }

    std::string mounted_;
};

// 200 * 1024 = 204,800 bytes cannot fit in 64 KB. The size reported is that of the file on disk,
// without the typed letter, because Yes backs up the old content.
TEST_F(ExitBackup, YesWithAFileLargerThanTheFreeRoomSkipsTheBackupSaysWhyAndStillSaves)
{
    const QString doc = Path("big.txt");
    const std::string bytes(200 * 1024, 'a');
    PutFile(doc, bytes);
    ASSERT_TRUE(form->FormShow({doc}));
    if (!MountSmallBackupFolder())
        GTEST_SKIP() << "a small file system can be mounted only by root";
    Type(QStringLiteral("x"));
    // Both answers are queued before the exit command, which asks its questions while it runs:
    // first whether to save, then the notice about the backup.
    questions.answerMessage(Button::Yes).answerMessage(Button::Ok);
    form->X1Click();
    EXPECT_FALSE(form->isVisible());
    const std::vector<QString> messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("ﾌｧｲﾙ %1 のバックアップを作りません。").arg(doc)))
        << messages[1].toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("204,800 バイト"))) << messages[1].toStdString();
    EXPECT_TRUE(messages[1].contains(Home("Backup"))) << messages[1].toStdString();
    EXPECT_EQ(questions.asked()[1].icon, platform::Icon::Warning);
    EXPECT_TRUE(QDir(Home("Backup")).isEmpty()) << "nothing was written to the small disk";
    EXPECT_EQ(GetFile(doc), "x" + bytes) << "the save itself went on";
}

TEST_F(ExitBackup, YesWithAFileThatFitsMakesTheBackupWithoutAMessage)
{
    const QString doc = Path("small.txt");
    PutFile(doc, "old");
    ASSERT_TRUE(form->FormShow({doc}));
    if (!MountSmallBackupFolder())
        GTEST_SKIP() << "a small file system can be mounted only by root";
    Type(QStringLiteral("x"));
    questions.answerMessage(Button::Yes);
    form->X1Click();
    EXPECT_FALSE(form->isVisible());
    // The question about saving is the only message. The backup holds the text from before the
    // edit.
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(GetFile(Home("Backup") + QStringLiteral("/$~small1.txt")), "old");
    EXPECT_EQ(GetFile(doc), "xold");
}

// With No, it is the edited text that would go to the backup folder, so the size is one more than
// the file's: 204,800 + 1 = 204,801. The document itself keeps its old bytes, and the window
// closes all the same.
TEST_F(ExitBackup, NoWithAnEditTooLargeForTheFreeRoomIsRefusedWithTheSizesAndLeavesNothing)
{
    const QString doc = Path("big.txt");
    const std::string bytes(200 * 1024, 'a');
    PutFile(doc, bytes);
    ASSERT_TRUE(form->FormShow({doc}));
    if (!MountSmallBackupFolder())
        GTEST_SKIP() << "a small file system can be mounted only by root";
    Type(QStringLiteral("x"));
    questions.answerMessage(Button::No).answerMessage(Button::Ok);
    form->X1Click();
    EXPECT_FALSE(form->isVisible());
    const std::vector<QString> messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].contains(QStringLiteral("204,801 バイト"))) << messages[1].toStdString();
    // Not even a partly written file may remain on the small disk.
    EXPECT_TRUE(QDir(Home("Backup")).isEmpty());
    EXPECT_EQ(GetFile(doc), bytes);
}

} // namespace
} // namespace peruka::testing
