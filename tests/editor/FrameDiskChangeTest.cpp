// SPDX-License-Identifier: GPL-3.0-or-later
// A file that another program changes while it is open: the save asks
// before overwriting it, and never writes a mixture of the two.
#include "editor/FrameFixture.h"

#include "support/CasePrinter.h"

#include <QFile>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka {
namespace {

using platform::Button;
using testing::FrameFixture;
using testing::GetFile;
using testing::Native;
using testing::PutFile;

// What another program does to the file between load and save.
struct ChangeCase {
    const char* name;
    std::function<void(const QString& path)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Writes over the file's bytes where it is (same inode).
void RewriteInPlace(const QString& path, std::string_view bytes)
{
    FILE* f = std::fopen(Native(path).c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Another file renamed over the name (as a careful editor saves).
void Replace(const QString& path, std::string_view bytes)
{
    PutFile(path + QStringLiteral(".new"), bytes);
    ASSERT_EQ(std::rename(Native(path + QStringLiteral(".new")).c_str(), Native(path).c_str()), 0);
}

// Writes in place, then sets the modification time back as `touch -r`
// would: size, inode and modification time are all as they were.
void RewriteAndSetTheTimeBack(const QString& path, std::int64_t at, std::string_view bytes)
{
    struct stat before {};
    ASSERT_EQ(::stat(Native(path).c_str(), &before), 0);
    FILE* f = std::fopen(Native(path).c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(at), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Native(path).c_str(), times, 0), 0);
}

const ChangeCase kChanges[] = {
    {"RewrittenInPlace", [](const QString& p) { RewriteInPlace(p, "XY"); }},
    {"RewrittenWithTheTimeSetBack", [](const QString& p) { RewriteAndSetTheTimeBack(p, 0, "XY"); }},
    {"Truncated", [](const QString& p) { ASSERT_EQ(::truncate(Native(p).c_str(), 3), 0); }},
    {"Replaced", [](const QString& p) { Replace(p, "another program's text"); }},
    {"Deleted", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }},
};

class FrameDiskChange : public FrameFixture, public ::testing::WithParamInterface<ChangeCase> {
protected:
    std::size_t Questions() const { return questions.asked().size(); }
};

TEST_P(FrameDiskChange, SaveAsksAndNoLeavesTheOtherProgramsFile)
{
    const QString path = Open("original text\r\n");
    Edit().setSelStart(0);
    Type(QStringLiteral("A"));
    // File times move with the kernel's clock tick, a few milliseconds.
    ::usleep(20000);
    GetParam().change(path);
    const bool existed = QFile::exists(path);
    const std::string theirs = existed ? GetFile(path) : std::string();

    questions.answerMessage(Button::No);
    form->Save1Click();
    ASSERT_EQ(Questions(), 1u);
    EXPECT_EQ(questions.asked()[0].caption, QStringLiteral("警告"));
    EXPECT_EQ(questions.asked()[0].text,
              path + QStringLiteral(" は他のプログラムによって変更されています。\r\n\r\n上書きしますか ?"));
    EXPECT_EQ(QFile::exists(path), existed);
    if (existed) {
        EXPECT_EQ(GetFile(path), theirs);
    }
    EXPECT_TRUE(form->Document1.DataChanged);

    questions.answerMessage(Button::Yes);
    form->Save1Click();
    EXPECT_EQ(GetFile(path), "Aoriginal text\r\n");
    EXPECT_FALSE(form->Document1.DataChanged);
    // The file is ours again: the next save asks nothing.
    Type(QStringLiteral("B"));
    form->Save1Click();
    EXPECT_EQ(Questions(), 2u);
    EXPECT_EQ(GetFile(path), "ABoriginal text\r\n");
}

INSTANTIATE_TEST_SUITE_P(Changes, FrameDiskChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

class FrameDiskStays : public FrameFixture {};

TEST_F(FrameDiskStays, UnchangedFileIsSavedWithoutAQuestion)
{
    const QString path = Open("text");
    Edit().setSelStart(4);
    Type(QStringLiteral("!"));
    form->Save1Click();
    EXPECT_TRUE(questions.asked().empty());
    EXPECT_EQ(GetFile(path), "text!");
}

// A large file, of which the window loads only the first megabyte.
std::string Large()
{
    std::string bytes(1300000, 'a');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i % 100 == 99 ? '\n' : static_cast<char>('a' + (i / 100) % 26);
    return bytes;
}

// Two windows on one large file: the other saves first (its atomic save
// puts a new file at the name), then this one. The unloaded rest still
// comes from the file as this window read it: the result is this window's
// document, whole, with no bytes of the other.
TEST_F(FrameDiskStays, SecondInstanceSavesItsOwnDocumentWhole)
{
    const std::string bytes = Large();
    const QString path = Open(bytes, "big.txt");
    ASSERT_FALSE(form->Document1.WholeFile);

    TFrameForm other;
    other.LoadFileData(path);
    other.Document1.SetFileName(path);
    other.Document1.InfoList1.PutText(0, "OTHER");
    other.Document1.DataChanged = true;
    other.Document1.Save();
    ASSERT_NE(GetFile(path), bytes);

    Edit().setSelStart(0);
    Type(QStringLiteral("Q"));
    questions.answerMessage(Button::Yes);
    form->Save1Click();
    EXPECT_EQ(questions.asked().size(), 1u);
    EXPECT_EQ(GetFile(path), "Q" + bytes);
}

TEST_F(FrameDiskStays, RenamedAwayTheRestIsStillReadFromTheFileAsLoaded)
{
    const std::string bytes = Large();
    const QString path = Open(bytes, "big.txt");
    // The digest of the bytes as loaded is in before the rename, as it is
    // long before any person can rename a file: a rename while it is still
    // being read cannot be told from a rewrite, and the save would refuse.
    (void)form->Document1.Digest().Whole();
    ASSERT_EQ(std::rename(Native(path).c_str(), Native(Path("moved.txt")).c_str()), 0);
    Replace(Path("moved.txt"), "now something else"); // and a new file takes that name too
    Edit().setSelStart(0);
    Type(QStringLiteral("Q"));
    questions.answerMessage(Button::Yes);
    form->Save1Click();
    EXPECT_EQ(GetFile(path), "Q" + bytes);
}

// Cut short where it is, the file no longer holds the rest that was never
// loaded: saving would mix the document with whatever is there now, so it
// is refused and nothing is written.
TEST_F(FrameDiskStays, PartlyLoadedFileCutShortInPlaceIsNotSavedAsAMixture)
{
    const std::string bytes = Large();
    const QString path = Open(bytes, "big.txt");
    ASSERT_EQ(::truncate(Native(path).c_str(), 1100000), 0);
    Edit().setSelStart(0);
    Type(QStringLiteral("Q"));
    questions.answerMessage(Button::Yes);
    EXPECT_THROW(form->Save1Click(), EFCreateError);
    EXPECT_EQ(GetFile(path), bytes.substr(0, 1100000));
    EXPECT_TRUE(form->Document1.DataChanged);
    // Another name cannot have the rest either.
    EXPECT_THROW(form->Document1.SaveAs(Path("copy.txt")), EFCreateError);
    EXPECT_FALSE(QFile::exists(Path("copy.txt")));
    form->Document1.DataChanged = false;
}

// A file of 5 MB, of which the window loads the first megabyte; another
// program writes into the part never loaded and sets the time back. The
// save must not put those bytes into the document: it is refused and the
// file keeps the other program's content.
TEST_F(FrameDiskStays, WriteIntoTheUnloadedPartWithTheTimeSetBackIsNotSavedAsAMixture)
{
    std::string bytes = Large();
    bytes.resize(5 * 1024 * 1024, 'z');
    const QString path = Open(bytes, "big.txt");
    ASSERT_FALSE(form->Document1.WholeFile);
    Edit().setSelStart(0);
    Type(QStringLiteral("Q"));
    ::usleep(20000);
    RewriteAndSetTheTimeBack(path, 4 * 1024 * 1024, "THEIRS");
    const std::string theirs = GetFile(path);
    questions.answerMessage(Button::Yes);
    EXPECT_THROW(form->Save1Click(), EFCreateError);
    EXPECT_EQ(questions.asked().size(), 1u); // asked whether to overwrite a changed file
    EXPECT_EQ(GetFile(path), theirs);
    EXPECT_TRUE(form->Document1.DataChanged);
    form->Document1.DataChanged = false;
}

// What moves only the status change time leaves the bytes alone: a change
// of mode, a hard link (as a backup by link makes), a rename away and back.
// The file is not "changed by another program", and the unloaded part of a
// large one is still the document's.
struct MetadataCase {
    const char* name;
    std::function<void(const QString& path)> change;
};

void PrintTo(const MetadataCase& c, std::ostream* os)
{
    *os << c.name;
}

const MetadataCase kMetadata[] = {
    {"ModeChanged", [](const QString& p) { ASSERT_EQ(::chmod(Native(p).c_str(), 0600), 0); }},
    {"HardLinked", [](const QString& p) { ASSERT_EQ(::link(Native(p).c_str(), (Native(p) + ".link").c_str()), 0); }},
    {"RenamedAwayAndBack",
     [](const QString& p) {
         ASSERT_EQ(std::rename(Native(p).c_str(), (Native(p) + ".away").c_str()), 0);
         ASSERT_EQ(std::rename((Native(p) + ".away").c_str(), Native(p).c_str()), 0);
     }},
};

class FrameDiskMetadata : public FrameFixture, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(FrameDiskMetadata, IsNoChangeForASmallOrALargeFile)
{
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        const std::string bytes = large ? Large() : std::string("original text\r\n");
        const QString path = Open(bytes, large ? "big.txt" : "small.txt");
        ASSERT_EQ(form->Document1.WholeFile, !large);
        Edit().setSelStart(0);
        Type(QStringLiteral("A"));
        ::usleep(20000);
        (void)form->Document1.Digest().Whole(); // in before the change, as above
        GetParam().change(path);
        questions.clearAsked();
        form->Save1Click();
        EXPECT_TRUE(questions.asked().empty());
        EXPECT_EQ(GetFile(path), "A" + bytes);
        EXPECT_FALSE(form->Document1.DataChanged);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, FrameDiskMetadata, ::testing::ValuesIn(kMetadata),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace peruka
