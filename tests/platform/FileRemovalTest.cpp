// SPDX-License-Identifier: GPL-3.0-or-later
// The removal service: the question, the two ways of removing, and what is
// never touched. The trash is a temporary XDG_DATA_HOME.
#include "platform/FileRemoval.h"
#include "platform/Questions.h"
#include "toolbox/ToolBox.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace peruka::platform {
namespace {

// Gives each test a temporary root with a backup folder to remove from and a data folder that
// XDG_DATA_HOME points at, so trashed items land under the root. The environment belongs to the
// whole process, which is why a test that changes it puts it back at its end.
class FileRemovalTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        fs::create_directories(root / "data");
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        fs::create_directories(backup);
    }
    static void Touch(const fs::path& p, const std::string& bytes = "x") { test::PutFile(p, bytes); }
    // Follows the data folder that SetUp names, not the current value of the variable, so a test
    // that points XDG_DATA_HOME elsewhere has to build its own trash path.
    fs::path TrashFiles() const { return root / "data" / "Trash" / "files"; }

    // Must stay declared before backup: members are initialised in declaration order, and backup
    // is built from root.
    const fs::path root = folder.Root();
    const fs::path backup = root / "Backup";
};

TEST_F(FileRemovalTest, DeletesFoldersWithTheirContentAfterOneQuestion)
{
    // Two levels deep with a file at the bottom, so removing the folder has to empty it from the
    // inside first.
    fs::create_directories(backup / "sub" / "deeper");
    Touch(backup / "sub" / "deeper" / "f");
    Touch(backup / "$~a1.txt");
    ScriptedQuestions questions;
    questions.answerMessage(Button::Yes);
    FileRemoval removal;
    // The second argument picks the way of removing: false deletes for good, true moves to the
    // trash.
    EXPECT_TRUE(removal.RemovePaths({(backup / "sub").string(), (backup / "$~a1.txt").string()}, false));
    EXPECT_TRUE(fs::is_empty(backup));
    ASSERT_EQ(questions.asked().size(), 1u);
    // The number counts the paths handed in, not what lies inside them: "sub" with its subfolder
    // and file is one item, the text file the other, which makes 2.
    EXPECT_EQ(questions.asked()[0].text, QStringLiteral("これらの 2 個の項目を完全に削除しますか?"));
    EXPECT_EQ(questions.asked()[0].caption, QStringLiteral("複数ファイルの削除"));
    EXPECT_EQ(questions.asked()[0].buttons, ButtonSet::YesNo);
}

TEST_F(FileRemovalTest, NoAnswerRemovesNothing)
{
    Touch(backup / "keep");
    ScriptedQuestions questions;
    questions.answerMessage(Button::No);
    InstallFileRemoval();
    // Goes through the toolbox call, which reaches the removal only once InstallFileRemoval has
    // registered it, and which reports a count instead of a bool.
    EXPECT_EQ(toolbox::RemoveFiles({(backup / "keep").string()}, false), 0);
    EXPECT_TRUE(fs::exists(backup / "keep"));
    ASSERT_EQ(questions.asked().size(), 1u);
    // A single item is asked about by its last path component, without the folder, where several
    // items are only counted.
    EXPECT_EQ(questions.asked()[0].text, QStringLiteral("'keep' を完全に削除しますか?"));
    // A question closed without an answer counts as No.
    EXPECT_EQ(toolbox::RemoveFiles({(backup / "keep").string()}, true), 0);
    EXPECT_TRUE(fs::exists(backup / "keep"));
    // The service is registered globally, so it is taken out again to keep it from serving later
    // tests.
    toolbox::SetFileRemovalService(nullptr);
}

TEST_F(FileRemovalTest, LinksAreRemovedAsLinksNeverFollowed)
{
    const fs::path outside = root / "outside";
    fs::create_directories(outside / "inner");
    Touch(outside / "precious");
    Touch(outside / "inner" / "precious");
    // Both folder links lead to the same full folder, one named directly and one met while
    // emptying "folder". A removal that went through either would take the precious files with it.
    fs::create_directory_symlink(outside, backup / "link-to-folder");
    fs::create_directories(backup / "folder");
    fs::create_directory_symlink(outside, backup / "folder" / "link-inside");
    fs::create_symlink(outside / "precious", backup / "link-to-file");
    ScriptedQuestions questions;
    questions.answerMessage(Button::Yes);
    FileRemoval removal;
    EXPECT_TRUE(removal.RemovePaths({(backup / "link-to-folder").string(), (backup / "folder").string(),
                                     (backup / "link-to-file").string()},
                                    false));
    EXPECT_TRUE(fs::is_empty(backup));
    EXPECT_TRUE(fs::exists(outside / "precious"));
    EXPECT_TRUE(fs::exists(outside / "inner" / "precious"));
}

// With a slash at the end, the system resolves "link/" to the folder behind the link, so the slash
// has to go before the path is examined or removed.
TEST_F(FileRemovalTest, LinkWithTrailingSlashStillGoesAsALink)
{
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    Touch(outside / "precious");
    fs::create_directory_symlink(outside, backup / "link");
    for (bool toTrash : {false, true}) {
        // The first pass deletes the link for good, so the second, which uses the trash, needs a
        // new one.
        if (!fs::is_symlink(backup / "link"))
            fs::create_directory_symlink(outside, backup / "link");
        ScriptedQuestions questions;
        questions.answerMessage(Button::Yes);
        FileRemoval removal;
        EXPECT_TRUE(removal.RemovePaths({(backup / "link").string() + "/"}, toTrash)) << toTrash;
        EXPECT_FALSE(fs::is_symlink(backup / "link")) << toTrash;
        EXPECT_TRUE(fs::exists(outside / "precious")) << toTrash;
    }
}

// A fresh account has no data folder yet: the trash is made where it
// belongs, and the items go there.
TEST_F(FileRemovalTest, TrashOfAFreshAccountIsMadeInItsDataFolder)
{
    // None of these three levels exists yet, unlike the data folder from SetUp.
    const fs::path data = root / "fresh" / ".local" / "share";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    Touch(backup / "$~c1.txt", "backup");
    ScriptedQuestions questions;
    questions.answerMessage(Button::Yes);
    FileRemoval removal;
    ASSERT_TRUE(removal.RemovePaths({(backup / "$~c1.txt").string()}, true));
    EXPECT_EQ(test::GetFile(data / "Trash" / "files" / "$~c1.txt"), "backup");
    EXPECT_TRUE(fs::exists(data / "Trash" / "info" / "$~c1.txt.trashinfo"));
    // The mask drops bits outside the ordinary nine, such as the sticky bit; what remains must be
    // exactly 0700, access for the owner alone.
    EXPECT_EQ(fs::status(data / "Trash").permissions() & fs::perms::all, fs::perms::owner_all);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
}

// What the trash's info file says of an item: where it was (percent-escaped
// bytes, a Shift-JIS name too) and when; a name already in the trash takes
// the next free one, the earlier item kept.
TEST_F(FileRemovalTest, TrashInfoNamesThePlaceAndNamesNeverCollide)
{
    // The second bytes of these pairs are the ASCII letters e, X and g. They stay as they are in
    // the escaped path and only the lead byte is escaped, so the first pair becomes "%83e".
    const std::string sjis = "\x83\x65\x83\x58\x83\x67 a%.txt"; // テスト a%.txt
    for (const std::string& content : {std::string("first"), std::string("second")}) {
        Touch(backup / sjis, content);
        ScriptedQuestions questions;
        questions.answerMessage(Button::Yes);
        FileRemoval removal;
        ASSERT_TRUE(removal.RemovePaths({(backup / sjis).string()}, true)) << content;
    }
    EXPECT_EQ(test::GetFile(TrashFiles() / sjis), "first");
    // The number goes after the whole name, extension included, giving "….txt.2", and the info
    // file carries the same number before its own ending.
    EXPECT_EQ(test::GetFile(TrashFiles() / (sjis + ".2")), "second");
    const std::string info = test::GetFile(root / "data" / "Trash" / "info" / (sjis + ".2.trashinfo"));
    const std::string escapedFolder = backup.string(); // the temporary folder's name needs no escapes
    // Compares everything before the date, which varies from run to run. The path keeps the
    // original name without ".2", since it tells where the item came from.
    EXPECT_EQ(info.substr(0, info.find("DeletionDate=")),
              "[Trash Info]\nPath=" + escapedFolder + "/%83e%83X%83g%20a%25.txt\n");
    EXPECT_NE(info.find("DeletionDate=20"), std::string::npos);
}

// Package builders run with HOME naming a folder that does not exist. With
// no data folder of its own the trash refuses (the item stays, the failure
// is told) and makes no home folder and no trash anywhere else.
TEST_F(FileRemovalTest, NoHomeFolderNoTrash)
{
    const fs::path home = root / "missing-home";
    const char* savedHome = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer from getenv. The pointer's null test is
    // still used below, to tell an unset HOME from an empty one.
    const std::string saved = savedHome != nullptr ? savedHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    Touch(backup / "$~d1.txt", "backup");
    ScriptedQuestions questions;
    questions.answerMessage(Button::Yes);
    FileRemoval removal;
    EXPECT_FALSE(removal.RemovePaths({(backup / "$~d1.txt").string()}, true));
    EXPECT_EQ(test::GetFile(backup / "$~d1.txt"), "backup");
    EXPECT_FALSE(fs::exists(home));
    // The confirmation comes first, then the message about the failure.
    ASSERT_EQ(questions.asked().size(), 2u);
    EXPECT_EQ(questions.asked()[1].text, QStringLiteral("'$~d1.txt' をごみ箱に移動できませんでした。"));
    if (savedHome != nullptr)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
}

TEST_F(FileRemovalTest, TrashKeepsTheItems)
{
    fs::create_directories(backup / "sub");
    Touch(backup / "sub" / "f", "content");
    Touch(backup / "$~b1.txt", "backup");
    const fs::path outside = root / "outside";
    Touch(outside, "precious");
    fs::create_symlink(outside, backup / "link");
    ScriptedQuestions questions;
    questions.answerMessage(Button::Yes);
    FileRemoval removal;
    ASSERT_TRUE(removal.RemovePaths({(backup / "sub").string(), (backup / "$~b1.txt").string(),
                                     (backup / "link").string()},
                                    true));
    EXPECT_TRUE(fs::is_empty(backup));
    EXPECT_TRUE(fs::exists(TrashFiles() / "sub" / "f"));
    EXPECT_TRUE(fs::exists(TrashFiles() / "$~b1.txt"));
    // is_symlink looks at the trashed entry itself, where exists would follow it and pass for a
    // copy of the target too.
    EXPECT_TRUE(fs::is_symlink(TrashFiles() / "link"));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_EQ(questions.asked()[0].text, QStringLiteral("これらの 3 個の項目をごみ箱に移動しますか?"));
}

TEST_F(FileRemovalTest, PathsThatCouldMeanMoreAreRefusedBeforeAnyQuestion)
{
    Touch(backup / "keep");
    const fs::path cwd = fs::current_path();
    // Makes the relative path "keep" name a file that really exists, so its refusal comes from
    // being relative and not from being missing.
    fs::current_path(backup);
    // The last entry needs the explicit length 2 to hold a NUL byte followed by "x". Cut at the
    // NUL, as a C call would read it, the path would name the real file "keep".
    for (const std::string& bad : {std::string("keep"), std::string(""), (backup / "..").string(),
                                  (backup / ".").string(), std::string("/"), (backup / "sub/..").string(),
                                  (backup / "keep").string() + std::string("\0x", 2)}) {
        ScriptedQuestions questions;
        questions.answerMessage(Button::Yes);
        FileRemoval removal;
        // A good path beside a bad one does not go either.
        EXPECT_FALSE(removal.RemovePaths({(backup / "keep").string(), bad}, false)) << bad;
        EXPECT_TRUE(questions.asked().empty()) << bad;
    }
    fs::current_path(cwd);
    // One check after the loop covers every pass, because the file is never made again.
    EXPECT_TRUE(fs::exists(backup / "keep"));
}

TEST_F(FileRemovalTest, AFailedItemFailsTheWholeButTheOthersGo)
{
    Touch(backup / "a");
    ScriptedQuestions questions;
    questions.answerMessage(Button::Yes);
    InstallFileRemoval();
    // The missing item comes first, so the removal has to carry on past a failure to reach "a".
    // The result is 0 although "a" is gone: the count is not a partial one.
    EXPECT_EQ(toolbox::RemoveFiles({(backup / "missing").string(), (backup / "a").string()}, false), 0);
    EXPECT_FALSE(fs::exists(backup / "a"));
    ASSERT_EQ(questions.asked().size(), 2u);
    EXPECT_EQ(questions.asked()[1].text, QStringLiteral("'missing' を削除できませんでした。"));
    EXPECT_EQ(questions.asked()[1].icon, Icon::Warning);
    toolbox::SetFileRemovalService(nullptr);
}

TEST_F(FileRemovalTest, ListingAndRemovingABackupFolder)
{
    fs::create_directories(backup / "old");
    Touch(backup / "$~x1.txt");
    Touch(backup / "$~y1");
    toolbox::TSearchRecs recs;
    // The pattern has to list names without a dot as well: "old" and "$~y1" are two of the 3
    // entries expected.
    recs.SetPath((backup / "*.*").string());
    std::vector<std::string> names;
    for (int i = 0; i < recs.Count(); ++i)
        names.push_back((backup / recs.Rec(i).Name).string());
    ASSERT_EQ(names.size(), 3u);
    ScriptedQuestions questions;
    questions.answerMessage(Button::Yes);
    InstallFileRemoval();
    // When everything goes, the result is the number of paths passed in, here 3, with the folder
    // counted like a file.
    EXPECT_EQ(toolbox::RemoveFiles(names, true), 3);
    EXPECT_TRUE(fs::is_empty(backup));
    toolbox::SetFileRemovalService(nullptr);
}

} // namespace
} // namespace peruka::platform
