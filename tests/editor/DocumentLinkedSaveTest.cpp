// SPDX-License-Identifier: GPL-3.0-or-later
// A save right after a whole-document transform: the transform's unnamed
// result file becomes the saved file itself instead of being copied, with
// the bytes, mode and owner a copy gets; where it cannot (another file
// system, a link that fails) the copy is made, and a save that fails
// leaves the document able to read its blocks and save again.
#include "editor/DocumentTransform.h"

#include "FrameFixture.h"
#include "ReplaceReference.h"
#include "platform/AtomicFile.h"
#include "support/QtTempFolder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka::testing {
namespace {

namespace fs = std::filesystem;

using test::GetFile;
using test::Native;

constexpr std::int64_t kBlock = 262144;

// Installs writer hooks for a scope.
class WriteHooksScope {
public:
    explicit WriteHooksScope(platform::detail::TWriteHooks hooks) : old_(platform::detail::SetWriteHooks(std::move(hooks))) {}
    ~WriteHooksScope() { platform::detail::SetWriteHooks(std::move(old_)); }
    WriteHooksScope(const WriteHooksScope&) = delete;
    WriteHooksScope& operator=(const WriteHooksScope&) = delete;

private:
    platform::detail::TWriteHooks old_;
};

struct stat StatOf(const QString& path)
{
    struct stat st {};
    if (::stat(Native(path).c_str(), &st) != 0)
        st.st_ino = 0;
    return st;
}

// The file a document's blocks are read from.
ino_t SourceInode(const TDocument& document)
{
    struct stat st {};
    ::fstat(document.FileBlocks().File()->Fd(), &st);
    return st.st_ino;
}

// A sparse file of `size` bytes with `marks` written into it.
void MakeSparse(const QString& path, std::int64_t size, const std::vector<std::pair<std::int64_t, std::string>>& marks,
                mode_t mode = 0644)
{
    const int fd = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    for (const auto& [at, bytes] : marks)
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    ASSERT_EQ(::chmod(Native(path).c_str(), mode), 0);
}

std::size_t Entries(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

class DocumentLinkedSave : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.Valid()); }

    QString Path(const char* name) const { return test::QtPath(folder, QString::fromLatin1(name)); }

    // A file of 12 blocks loaded in part, with "marker" in the part never
    // loaded and across the boundary of blocks 9 and 10; the replace-all
    // of it run and adopted. Returns what the document holds now.
    std::string LoadAndReplace(const QString& path, mode_t mode = 0644)
    {
        MakeSparse(path, 12 * kBlock, {{9 * kBlock + 5, "marker"}, {10 * kBlock - 3, "marker"}}, mode);
        document.Load(path);
        document.SetFileName(path);
        EXPECT_TRUE(document.Windowed());
        return Replace("marker", "MARKED!", 2);
    }

    // Replace all of the document; the reference result.
    std::string Replace(const std::string& find, const std::string& replacement, std::int64_t count)
    {
        std::int64_t expected = 0;
        const std::string reference = ReferenceReplace(document.WholeBytes(), find, replacement, expected);
        EXPECT_EQ(expected, count);
        TReplaceStream stream(find, replacement, true);
        TDocumentTransform job(document, stream);
        TTransformControl control;
        job.Run(control);
        job.Adopt(0);
        EXPECT_EQ(stream.Count(), count);
        EXPECT_TRUE(document.WholeBytes() == reference);
        // File times move with the kernel's clock tick: a status change by
        // the save is then told from the transform's own writes.
        ::usleep(20000);
        return reference;
    }

    test::TempFolder folder{"linked"};
    TDocument document;
};

struct SaveCase {
    const char* name;
    bool saveAs;     // to another name than the document's
    bool existing;   // a file stands at that name already (mode 0640)
    int failLink;    // an errno for the link of the result file, 0 for none
    bool otherFs;    // the name is on another file system
};

void PrintTo(const SaveCase& c, std::ostream* os)
{
    *os << c.name;
}

const SaveCase kSaveCases[] = {
    {"Save", false, true, 0, false},
    {"SaveAsNewFile", true, false, 0, false},
    {"SaveAsOverAnotherFile", true, true, 0, false},
    {"SaveWhenTheLinkFails", false, true, EPERM, false},
    {"SaveAsWhenTheLinkFails", true, false, EXDEV, false},
    {"SaveAsOntoAnotherFileSystem", true, false, 0, true},
};

class DocumentLinkedSaveWays : public DocumentLinkedSave, public ::testing::WithParamInterface<SaveCase> {};

// Linked or copied, the saved file has the document's bytes and the mode
// and owner of the file it replaces (a new file 0666 less the umask); it
// is the document's source afterwards, which reads every block and is
// not taken for a file changed by another program.
TEST_P(DocumentLinkedSaveWays, GivesTheBytesModeAndOwnerOfACopy)
{
    const SaveCase& c = GetParam();
    std::unique_ptr<test::TempFolder> other;
    if (c.otherFs) {
        if (!fs::is_directory("/dev/shm") || ::access("/dev/shm", W_OK | X_OK) != 0)
            GTEST_SKIP() << "no /dev/shm";
        const char* set = std::getenv("TMPDIR");
        const std::string old = set != nullptr ? set : "";
        ::setenv("TMPDIR", "/dev/shm", 1);
        other = std::make_unique<test::TempFolder>("linked-other");
        set != nullptr ? ::setenv("TMPDIR", old.c_str(), 1) : ::unsetenv("TMPDIR");
        ASSERT_TRUE(other->Valid());
        if (StatOf(test::QtRoot(*other)).st_dev == StatOf(test::QtRoot(folder)).st_dev)
            GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    const QString source = Path("big.txt");
    const QString target = !c.saveAs ? source : c.otherFs ? test::QtPath(*other, QStringLiteral("out.txt")) : Path("out.txt");
    const std::string expected = LoadAndReplace(source, 0640);
    if (c.saveAs && c.existing) {
        test::PutFile(target, "someone's old file");
        ASSERT_EQ(::chmod(Native(target).c_str(), 0604), 0);
    }
    const struct stat before = StatOf(target);
    const ino_t result = SourceInode(document);

    platform::detail::TWriteHooks hooks;
    if (c.failLink != 0)
        hooks.FailSourceLink = [&c] { return c.failLink; };
    {
        const WriteHooksScope scope(std::move(hooks));
        if (c.saveAs)
            document.SaveAs(target);
        else
            document.Save();
    }

    EXPECT_TRUE(GetFile(target) == expected);
    const struct stat after = StatOf(target);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(after.st_mode & 07777, c.existing ? before.st_mode & 07777 : 0666 & ~mask);
    if (c.existing) {
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
    const bool linked = c.failLink == 0 && !c.otherFs;
    EXPECT_EQ(after.st_ino == result, linked);
    EXPECT_EQ(after.st_nlink, 1u);
    EXPECT_EQ(document.FileName(), target);
    EXPECT_FALSE(document.DataChanged);
    EXPECT_FALSE(document.ChangedOnDisk());
    EXPECT_EQ(SourceInode(document), after.st_ino);
    document.BringBlock(11);
    EXPECT_TRUE(document.WholeBytes() == expected);
    // Nothing left beside the files: no temporary, no second name.
    EXPECT_EQ(Entries(folder.Root()), c.saveAs && !c.otherFs ? 2u : 1u);
    if (c.saveAs) {
        EXPECT_EQ(GetFile(source).size(), static_cast<std::size_t>(12 * kBlock));
        EXPECT_EQ(GetFile(source).find("MARKED!"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, DocumentLinkedSaveWays, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// After a linked save the document reads from the user's file: an edit
// then saved, and another replace-all then saved, are exact, and the
// second replace-all wrote its result elsewhere than into that file (a
// second name kept for it still holds the first result).
TEST_F(DocumentLinkedSave, AnEditAndAnotherReplaceAllAfterwardsAreExact)
{
    const QString path = Path("big.txt");
    const std::string first = LoadAndReplace(path);
    const ino_t result = SourceInode(document);
    document.Save();
    ASSERT_EQ(StatOf(path).st_ino, result);
    // Waits for the saved file's digest, so that the link below moves a
    // status time the digest tells from a change of the bytes.
    EXPECT_TRUE(document.Digest().Whole().has_value());
    const QString kept = Path("kept.txt");
    ASSERT_EQ(::link(Native(path).c_str(), Native(kept).c_str()), 0);

    document.InfoList1.Replace(0, TInfoBlock(std::string_view("edited")));
    document.Save();
    const std::string edited = "edited" + first.substr(static_cast<std::size_t>(kBlock));
    EXPECT_TRUE(GetFile(path) == edited);
    EXPECT_NE(StatOf(path).st_ino, result); // an edit is copied
    EXPECT_TRUE(GetFile(kept) == first);

    document.BringBlock(9);
    const std::string second = Replace("MARKED!", "m", 2);
    EXPECT_TRUE(GetFile(path) == edited); // nothing written until the save
    const ino_t secondResult = SourceInode(document);
    document.Save();
    EXPECT_TRUE(GetFile(path) == second);
    EXPECT_EQ(StatOf(path).st_ino, secondResult);
    EXPECT_TRUE(GetFile(kept) == first);
    EXPECT_FALSE(document.ChangedOnDisk());
    EXPECT_TRUE(document.WholeBytes() == second);
}

// A replace all that leaves nothing: the empty result is saved empty, and
// an edit of the empty document afterwards is saved whole.
TEST_F(DocumentLinkedSave, AnEmptyResultIsSavedEmptyAndTakesAnEdit)
{
    const QString path = Path("letters.txt");
    test::PutFile(path, std::string(static_cast<std::size_t>(12 * kBlock), 'a'));
    document.Load(path);
    document.SetFileName(path);
    ASSERT_TRUE(document.Windowed());
    EXPECT_EQ(Replace("a", "", 12 * kBlock), "");
    document.Save();
    EXPECT_EQ(StatOf(path).st_size, 0);
    EXPECT_FALSE(document.ChangedOnDisk());
    EXPECT_EQ(document.WholeBytes(), "");
    document.InfoList1.Replace(0, TInfoBlock(std::string_view("new")));
    document.Save();
    EXPECT_EQ(GetFile(path), "new");
}

// A save that set the result file's mode, found no way to name it and
// then failed to copy it (a full disk): the user's file is as it was, the
// document still reads every block of its result (its own change of the
// file's status is not taken for another program's), and a later save
// takes the result file after all.
TEST_F(DocumentLinkedSave, AFailedSaveLeavesTheFileAndTheDocumentWhole)
{
    const QString path = Path("big.txt");
    const std::string expected = LoadAndReplace(path);
    const std::string original = GetFile(path);
    const ino_t result = SourceInode(document);
    {
        platform::detail::TWriteHooks hooks;
        hooks.FailSourceLink = [] { return EPERM; };
        hooks.FailWrite = [](std::int64_t) { return ENOSPC; };
        const WriteHooksScope scope(std::move(hooks));
        EXPECT_THROW(document.Save(), EFCreateError);
    }
    EXPECT_TRUE(GetFile(path) == original);
    EXPECT_EQ(Entries(folder.Root()), 1u);
    EXPECT_TRUE(document.DataChanged);
    EXPECT_FALSE(document.ChangedOnDisk());
    document.BringBlock(10);
    EXPECT_TRUE(document.WholeBytes() == expected);
    EXPECT_TRUE(document.CanUndoTransform());

    document.Save();
    EXPECT_TRUE(GetFile(path) == expected);
    EXPECT_EQ(StatOf(path).st_ino, result);
}

// The window's save still asks before it writes over a file another
// program changed since it was read: No leaves that program's file and
// the result unsaved, Yes saves the result whole.
class FrameLinkedSave : public FrameFixture {};

TEST_F(FrameLinkedSave, AFileChangedByAnotherProgramIsAskedAboutFirst)
{
    const QString path = Path("big.txt");
    MakeSparse(path, 16 * kBlock, {{13 * kBlock + 100, "needle\r\n"}});
    form->LoadFileData(path);
    form->Document1.SetFileName(path);
    form->CheckBinaryData();
    form->ShowBlock(0);
    ASSERT_TRUE(form->Document1.Windowed());
    std::string expected = GetFile(path);
    expected.replace(static_cast<std::size_t>(13 * kBlock + 100), 6, "pin");
    ASSERT_EQ(form->ReplaceInAllBlocks("needle", "pin", true), 1);
    ::usleep(20000);
    const std::string theirs = "another program's text";
    test::PutFile(path + QStringLiteral(".new"), theirs);
    ASSERT_EQ(std::rename(Native(path + QStringLiteral(".new")).c_str(), Native(path).c_str()), 0);
    const ino_t result = SourceInode(form->Document1);

    questions.answerMessage(platform::Button::No);
    form->Save1Click();
    ASSERT_EQ(questions.asked().size(), 1u);
    EXPECT_EQ(GetFile(path), theirs);
    EXPECT_TRUE(form->Document1.DataChanged);

    questions.answerMessage(platform::Button::Yes);
    form->Save1Click();
    EXPECT_TRUE(GetFile(path) == expected);
    EXPECT_EQ(StatOf(path).st_ino, result);
    EXPECT_FALSE(form->Document1.DataChanged);
}

} // namespace
} // namespace peruka::testing
