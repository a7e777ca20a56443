// SPDX-License-Identifier: GPL-3.0-or-later
// Folder listing and the removal front, on small folders made per test.
#include "toolbox/ToolBox.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace peruka::toolbox {
namespace {

// Checks how TSearchRecs lists, filters and sorts a real folder, how IsValidPath judges a path,
// and how RemoveFiles passes names to a removal service. The folder tests make their entries
// first, then set a mask or flags, and compare names in list order, so an expectation fixes both
// content and order. A list does not follow the disk by itself: files made later show up after
// Update, and SortRecs applies changed sort flags. The removal tests delete nothing, since a
// recording service takes the calls. The installed service is shared by the whole process, so the
// test that sets it clears it again.
class FolderFixture : public test::TempFolderTest {
protected:
    void MakeFile(const std::string& name, std::size_t size = 0) { Put(name, std::string(size, 'x')); }
    void SetAge(const std::string& name, int daysAgo)
    {
        // A larger daysAgo gives an older entry: 3 puts the time 72 hours back. Call it after the
        // entry is written, because writing sets the time anew.
        fs::last_write_time(root / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * daysAgo));
    }
    std::string Mask(const std::string& mask) const { return (root / mask).string(); }

    static std::vector<std::string> Names(const TSearchRecs& recs)
    {
        std::vector<std::string> names;
        for (int i = 0; i < recs.Count(); ++i)
            names.push_back(recs.Rec(i).Name);
        return names;
    }

    // The base class has already made its folder when this member is set, so the path is final
    // here. It is empty when no folder could be made, and then SetUp stops the test before its
    // body runs.
    const fs::path root = folder.Root();
};

using NameList = std::vector<std::string>;

TEST_F(FolderFixture, DefaultOrderIsFoldersFirstThenNamesWithoutCase)
{
    MakeFile("b.txt");
    MakeFile("A.txt");
    fs::create_directory(root / "z");
    TSearchRecs recs;
    recs.SetPath(Mask("*.*"));
    // By name alone "z" would come last; it leads because it is a folder.
    EXPECT_EQ(Names(recs), (NameList{"z", "A.txt", "b.txt"}));
    EXPECT_EQ(recs.Path(), Mask("*.*"));
    EXPECT_TRUE(recs.Rec(0).Attr & faDirectory);
    EXPECT_FALSE(recs.Rec(1).Attr & faDirectory);
}

TEST_F(FolderFixture, StarDotStarListsNamesWithoutDotsAndDotFiles)
{
    // Backups of files without an extension have no dot in their name.
    MakeFile("$~README1");
    MakeFile(".hidden");
    TSearchRecs recs;
    recs.SetPath(Mask("*.*"));
    // The mask also takes names that hold no dot at all. "$" is 24 hex and "." is 2E, hence this
    // order.
    EXPECT_EQ(Names(recs), (NameList{"$~README1", ".hidden"}));
    EXPECT_TRUE(recs.Rec(1).Attr & faHidden);
}

TEST_F(FolderFixture, DotsOnlyWithShowDots)
{
    fs::create_directory(root / "sub");
    TSearchRecs recs;
    recs.SetPath(Mask("*"));
    EXPECT_EQ(Names(recs), (NameList{"sub"}));
    // The flag counts at the next rebuild, and setting the same mask again would not cause one, so
    // Update is called.
    recs.ShowDots = true;
    recs.Update();
    EXPECT_EQ(Names(recs), (NameList{".", "..", "sub"}));
}

TEST_F(FolderFixture, MaskSelectsFilesButEveryFolderIsListed)
{
    MakeFile("a.txt");
    MakeFile("b.log");
    fs::create_directory(root / "dir.log");
    fs::create_directory(root / "other");
    TSearchRecs recs;
    recs.SetPath(Mask("*.txt"));
    // "dir.log" does not fit "*.txt" and is listed all the same, while the file "b.log" is
    // dropped.
    EXPECT_EQ(Names(recs), (NameList{"dir.log", "other", "a.txt"}));
}

TEST_F(FolderFixture, ShellCharactersInNamesAndMasksArePlainData)
{
    const std::string odd = "a b'\"$(touch pwned);\n*.txt";
    MakeFile(odd);
    MakeFile("a b.txt");
    TSearchRecs recs;
    // "[*]" is a set of one character and stands for a literal star. "a b.txt" shares only the
    // start and the end with this mask, so it must stay out.
    recs.SetPath(Mask("a b'\"$(touch pwned);\n[*].txt"));
    EXPECT_EQ(Names(recs), (NameList{odd}));
    // A shell that ran the text in the name would leave this file in its working folder, so both
    // likely places are looked at.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(root / "pwned"));
}

TEST_F(FolderFixture, SameTextTwiceDoesNotRebuild)
{
    MakeFile("a");
    TSearchRecs recs;
    recs.SetPath(Mask("*"));
    ASSERT_EQ(recs.Count(), 1);
    MakeFile("b");
    // "b" exists by now, but an unchanged path text keeps the old list of one; only the Update
    // below reads the folder again.
    recs.SetPath(Mask("*"));
    EXPECT_EQ(recs.Count(), 1);
    recs.Update();
    EXPECT_EQ(recs.Count(), 2);
}

TEST_F(FolderFixture, InvalidPathChangesNothing)
{
    TSearchRecs fresh;
    fresh.SetPath(Mask("missing/*.*"));
    EXPECT_EQ(fresh.Count(), 0);
    EXPECT_EQ(fresh.Path(), "");

    MakeFile("a");
    TSearchRecs recs;
    recs.SetPath(Mask("*"));
    // A refused path after a good one keeps both the earlier path text and the earlier records.
    recs.SetPath(Mask("missing/deeper/*"));
    EXPECT_EQ(recs.Path(), Mask("*"));
    EXPECT_EQ(Names(recs), (NameList{"a"}));
}

TEST_F(FolderFixture, SortKeysReverseAndFoldersFirst)
{
    MakeFile("small", 1);
    MakeFile("big", 300);
    MakeFile("mid", 20);
    fs::create_directory(root / "d");
    SetAge("small", 1);
    SetAge("big", 3);
    SetAge("mid", 2);
    SetAge("d", 10);
    TSearchRecs recs;
    recs.SortFlags = sfSize;
    recs.SetPath(Mask("*"));
    // The folder's own size comes first or not depending on the file system.
    NameList bySize = Names(recs);
    std::erase(bySize, "d");
    EXPECT_EQ(bySize, (NameList{"small", "mid", "big"}));

    recs.SortFlags = sfTime | sfFoldersFirst;
    recs.SortRecs();
    // Time sorts oldest first: "big" is 3 days old, "mid" 2 and "small" 1.
    EXPECT_EQ(Names(recs), (NameList{"d", "big", "mid", "small"}));

    recs.SortFlags = sfTime | sfReverse | sfFoldersFirst;
    recs.SortRecs();
    // Reversing turns the order within the groups but not the groups: "d", at 10 days the oldest,
    // would otherwise come last.
    EXPECT_EQ(Names(recs), (NameList{"d", "small", "mid", "big"}));

    recs.SortFlags = sfName | sfReverse;
    recs.SortRecs();
    EXPECT_EQ(Names(recs), (NameList{"small", "mid", "d", "big"}));

    // Times a second apart: the packed form cannot tell them apart.
    MakeFile("t1");
    MakeFile("t0");
    // 48 days back puts both new files before "d" with its 10 days, so they head the list.
    fs::last_write_time(root / "t1", fs::file_time_type::clock::now() - std::chrono::hours(48 * 24));
    fs::last_write_time(root / "t0", fs::last_write_time(root / "t1") - std::chrono::seconds(1));
    recs.Update();
    recs.SortFlags = sfTime;
    recs.SortRecs();
    EXPECT_EQ(Names(recs), (NameList{"t0", "t1", "d", "big", "mid", "small"}));
    // Records move down after a deletion, so deleting index 0 twice removes "t0" and then "t1".
    recs.DeleteRec(0);
    recs.DeleteRec(0);

    // Name beats size and time when several key bits are set.
    recs.SortFlags = sfName | sfSize | sfTime;
    recs.SortRecs();
    // By time "d" would lead, and by size "small" would come before "big"; only the name gives
    // this order.
    EXPECT_EQ(Names(recs), (NameList{"big", "d", "mid", "small"}));
}

TEST_F(FolderFixture, WithoutSortKeyNeitherReverseNorFoldersFirstApply)
{
    for (const char* name : {"c", "a", "b"})
        MakeFile(name);
    fs::create_directory(root / "m");
    TSearchRecs plain;
    plain.SortFlags = 0;
    plain.SetPath(Mask("*"));
    TSearchRecs flagged;
    flagged.SortFlags = sfReverse | sfFoldersFirst;
    flagged.SetPath(Mask("*"));
    // The two lists are compared with each other and not with fixed names, since without a key the
    // order is whatever reading the folder gives.
    EXPECT_EQ(Names(flagged), Names(plain));
}

TEST_F(FolderFixture, AttributesMaskLeavesOutFoldersAndHiddenEntries)
{
    MakeFile(".dot");
    MakeFile("plain");
    fs::create_directory(root / "dir");
    TSearchRecs recs;
    recs.Attributes = faAnyFile & ~faDirectory & ~faHidden;
    recs.SetPath(Mask("*"));
    EXPECT_EQ(Names(recs), (NameList{"plain"}));
}

TEST_F(FolderFixture, SymbolicLinkToFolderIsARecordOfItsOwn)
{
    fs::create_directory(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    TSearchRecs recs;
    recs.SetPath(Mask("*"));
    // By name "link" would come first. It comes second because the link does not count as a
    // folder, even though it leads to one.
    EXPECT_EQ(Names(recs), (NameList{"real", "link"}));
    EXPECT_FALSE(recs.Rec(1).Attr & faDirectory);
}

TEST_F(FolderFixture, IndexErrorsNameTheRange)
{
    MakeFile("a");
    MakeFile("b");
    MakeFile("c");
    TSearchRecs recs;
    recs.SetPath(Mask("*"));
    TSearchRec rec;
    try {
        // Three records have the indexes 0 to 2, so 3 is the first one outside.
        recs.GetRec(3, rec);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "3 is not within the valid range of 0..2");
    }
    EXPECT_THROW(recs.DeleteRec(-1), std::out_of_range);
    recs.DeleteRec(1);
    EXPECT_EQ(Names(recs), (NameList{"a", "c"}));
    recs.GetRec(1, rec);
    EXPECT_EQ(rec.Name, "c");
}

TEST_F(FolderFixture, IsValidPath)
{
    fs::create_directory(root / "sub");
    EXPECT_TRUE(IsValidPath(Mask("*.*")));
    // Only the folder part has to exist; the last part, here "anything", may be missing.
    EXPECT_TRUE(IsValidPath(Mask("sub/anything")));
    EXPECT_TRUE(IsValidPath(Mask("sub/../sub/x")));
    EXPECT_TRUE(IsValidPath("/x"));
    EXPECT_TRUE(IsValidPath("/"));
    EXPECT_FALSE(IsValidPath(Mask("missing/x")));
    EXPECT_FALSE(IsValidPath(""));
    MakeFile("file");
    EXPECT_FALSE(IsValidPath(Mask("file/x"))); // a file is no folder
    // Relative paths are taken against the working folder.
    const fs::path cwd = fs::current_path();
    // The working folder belongs to the whole process, so it is put back below. The checks between
    // are EXPECT, which carry on after a failure and so reach that line.
    fs::current_path(root);
    EXPECT_TRUE(IsValidPath("sub/x"));
    EXPECT_FALSE(IsValidPath("nope/x"));
    fs::current_path(cwd);
}

// Keeps the arguments of the latest call and gives back a preset answer, so a test can play both
// success and failure.
struct RecordingService : TFileRemovalService {
    bool RemovePaths(const std::vector<std::string>& paths, bool toTrash) override
    {
        ++calls;
        seen = paths;
        trash = toTrash;
        return answer;
    }
    int calls = 0;
    std::vector<std::string> seen;
    bool trash = false;
    bool answer = true;
};

TEST(RemoveFiles, HandsTheWholeListToTheService)
{
    RecordingService service;
    const std::vector<std::string> names{"/b/one", "/b/two words", "/b/three"};
    // Success gives the number of names handed over, here 3; a service that answers false gives 0,
    // whatever the length of the list.
    EXPECT_EQ(RemoveFiles(service, names, true), 3);
    EXPECT_EQ(service.seen, names);
    EXPECT_TRUE(service.trash);
    service.answer = false;
    EXPECT_EQ(RemoveFiles(service, names, false), 0);
    EXPECT_FALSE(service.trash);
    EXPECT_EQ(RemoveFiles(service, {}, true), 0);
    // The empty list never reached the service, so only the first two removals count.
    EXPECT_EQ(service.calls, 2);
}

TEST(RemoveFiles, UsesTheInstalledServiceAndFailsWithoutOne)
{
    SetFileRemovalService(nullptr);
    EXPECT_EQ(RemoveFiles({"/x"}, true), 0);
    RecordingService service;
    SetFileRemovalService(&service);
    EXPECT_EQ(RemoveFiles({"/x", "/y"}, false), 2);
    EXPECT_EQ(service.calls, 1);
    // The service is a local object, so a pointer left installed would dangle once this test ends.
    SetFileRemovalService(nullptr);
}

} // namespace
} // namespace peruka::toolbox
