// SPDX-License-Identifier: GPL-3.0-or-later
// The document on its own: loading, division, the whole bytes and saving,
// with no window.
#include "editor/Document.h"
#include "support/CasePrinter.h"
#include "support/QtPrinters.h"
#include "support/QtTempFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka {
namespace {

using test::Native;

// Runs a TDocument on real files in a temporary folder and compares its bytes, name, flag and
// division with values worked out from the text put there. The usual path is Put, Open, Edit, then
// a save, with Get reading the result back from disk. InfoList1 holds the loaded blocks; what a
// division leaves out is either kept in HeldBytes or read from the file that Rest names, and the
// tests cover both. Googletest builds a new fixture for each test, so no document or folder is
// carried over.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.Valid()); }

    QString Path(const char* name) const { return test::QtPath(folder_, QString::fromLatin1(name)); }

    QString Put(const char* name, std::string_view bytes) const
    {
        const QString path = Path(name);
        test::PutFile(path, bytes);
        return path;
    }

    static std::string Get(const QString& path) { return test::GetFile(path); }

    // Loads `name` as the document's file, as opening does.
    void Open(const QString& path)
    {
        // Load comes first: if it throws, SetFileName is not reached and the document keeps its
        // old name.
        doc_.Load(path);
        doc_.SetFileName(path);
    }

    // Lowercase letters, a line break every 1000 bytes.
    static std::string Letters(std::size_t size)
    {
        std::string bytes(size, 'a');
        // Only LF and letters: a CR or a lead byte at a block's end would make the block one byte
        // longer, and the tests count on exact multiples of the division size.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = i % 1000 == 999 ? '\n' : static_cast<char>('a' + i % 26);
        return bytes;
    }

    // Replaces the whole text of one block in the store. The flag is raised by hand, since
    // SaveToBackup writes nothing while it is down.
    void Edit(int index, std::string_view text)
    {
        doc_.InfoList1.PutText(index, text);
        doc_.DataChanged = true;
    }

    // Declared before doc_, so it is destroyed after it and the folder outlives the document that
    // reads from it.
    test::TempFolder folder_{"document"};
    TDocument doc_;
};

TEST_F(DocumentTest, StartsUntitledWithOneEmptyBlock)
{
    EXPECT_TRUE(doc_.IsUntitled());
    EXPECT_EQ(doc_.InfoList1.Count(), 1);
    EXPECT_EQ(doc_.InfoList1.Size(), 0);
    EXPECT_TRUE(doc_.InfoList1.BlockOption());
    EXPECT_TRUE(doc_.WholeFile);
    EXPECT_FALSE(doc_.DataChanged);
    EXPECT_EQ(doc_.WholeBytes(), "");
}

struct LoadFailureCase {
    const char* name;
    TLoadFailure failure;
    const char* message; // after the file name

    // Googletest finds this by argument-dependent lookup and uses it to print the parameter when a
    // case fails.
    friend void PrintTo(const LoadFailureCase& c, std::ostream* os)
    {
        test::Fields(os, c.name).Shown("failure", FailureName(c.failure))("message", c.message);
    }

    static std::string_view FailureName(TLoadFailure failure)
    {
        switch (failure) {
        case TLoadFailure::Missing: return "Missing";
        case TLoadFailure::Folder: return "Folder";
        case TLoadFailure::Unreadable: return "Unreadable";
        case TLoadFailure::Unstable: return "Unstable";
        }
        return "?";
    }
};

// DocumentTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class DocumentLoadFailure : public DocumentTest, public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(DocumentLoadFailure, RaisesOneTypedErrorWithTheMessageAndChangesNothing)
{
    const LoadFailureCase& c = GetParam();
    const QString doc = Put("doc.txt", "keep this");
    Open(doc);
    // The flag and the division are set after the load, so a failing Load that resets them shows
    // in the checks at the end.
    doc_.DataChanged = true;
    doc_.DivisionCount = -1;
    doc_.DivisionSize = 1024;

    QString target = Path(c.name);
    if (c.failure == TLoadFailure::Folder) {
        ASSERT_TRUE(QDir(test::QtRoot(folder_)).mkdir(QString::fromLatin1(c.name)));
    }
    // Nobody writes to the fifo, so a plain blocking open for reading would hang here instead of
    // failing. The mode lets the owner read, so the refusal must come from the kind of file.
    if (c.failure == TLoadFailure::Unreadable) {
        ASSERT_EQ(::mkfifo(Native(target).c_str(), 0600), 0);
    }

    try {
        doc_.Load(target);
        ADD_FAILURE() << "no error";
    } catch (const EDocumentLoad& error) {
        EXPECT_EQ(error.Failure(), c.failure);
        EXPECT_EQ(QString::fromUtf8(error.what()), QString::fromUtf8(c.message).arg(target));
    }
    EXPECT_EQ(std::string(doc_.InfoList1.Memory()), "keep this");
    EXPECT_EQ(doc_.FileName(), doc);
    EXPECT_TRUE(doc_.DataChanged);
    EXPECT_EQ(doc_.DivisionCount, -1);
    EXPECT_EQ(doc_.DivisionSize, 1024);
}

// Missing and Folder share one message, so only Failure() tells them apart. The name serves both
// as the file's name and as the test's suffix, which googletest wants unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Failures, DocumentLoadFailure,
                         ::testing::Values(LoadFailureCase{"Missing", TLoadFailure::Missing, "%1 は開けません。!!"},
                                           LoadFailureCase{"Folder", TLoadFailure::Folder, "%1 は開けません。!!"},
                                           LoadFailureCase{"Fifo", TLoadFailure::Unreadable,
                                                           "ファイル %1 は開けません"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentTest, RedivideWithASmallCountSetsTheRestAsideAndGivesItBack)
{
    const std::string bytes = Letters(5000);
    // Set before Open because Load divides by them. With -1 the count has no limit: 5000 bytes
    // make four blocks of 1024 and one of 904.
    doc_.DivisionCount = -1;
    doc_.DivisionSize = 1024;
    Open(Put("doc.txt", bytes));
    ASSERT_EQ(doc_.BlockCount, 5);
    doc_.DataChanged = true;

    doc_.DivisionCount = 2;
    // Two blocks keep 2048 bytes in the store; the other 2952 move to HeldBytes, and LoadedBytes
    // still gives both parts in order.
    doc_.Redivide();
    EXPECT_EQ(doc_.BlockCount, 2);
    EXPECT_EQ(doc_.InfoList1.Size(), 2048);
    EXPECT_EQ(doc_.HeldBytes(), bytes.substr(2048));
    EXPECT_EQ(doc_.LoadedBytes(), bytes);
    EXPECT_TRUE(doc_.DataChanged); // a re-division is no edit, and forgets none

    doc_.DivisionCount = -1;
    doc_.Redivide();
    EXPECT_EQ(doc_.BlockCount, 5);
    EXPECT_EQ(std::string(doc_.InfoList1.Memory()), bytes);
    EXPECT_TRUE(doc_.HeldBytes().empty());
}

TEST_F(DocumentTest, LargeFileIsPartlyLoadedAndWholeBytesReadTheRest)
{
    const std::string bytes = Letters(1300000);
    Open(Put("big.txt", bytes));
    EXPECT_FALSE(doc_.WholeFile);
    EXPECT_EQ(doc_.BlockCount, 4);
    EXPECT_EQ(doc_.Rest().Source, Path("big.txt"));
    // Four blocks of 262144 bytes end at 1048576, so the last 251424 bytes stay in the file and
    // WholeBytes must fetch them from there.
    EXPECT_EQ(doc_.Rest().Offset, doc_.InfoList1.Size());
    EXPECT_EQ(doc_.WholeBytes(), bytes);
}

TEST_F(DocumentTest, SaveWritesAPartlyLoadedFileWholeAgainAndAgain)
{
    const std::string bytes = Letters(1300000);
    const QString path = Put("big.txt", bytes);
    Open(path);
    // The new string is a copy of the block's view, complete before PutText replaces the block it
    // was read from.
    Edit(0, "Q" + std::string(doc_.InfoList1.View(0)));
    doc_.Save();
    EXPECT_FALSE(doc_.DataChanged);
    EXPECT_EQ(Get(path), "Q" + bytes);
    // The rest now lies in the file just written, one byte further on.
    EXPECT_EQ(doc_.Rest().Offset, doc_.InfoList1.Size());
    Edit(1, "R" + std::string(doc_.InfoList1.View(1)));
    doc_.Save();
    std::string expected = "Q" + bytes;
    // The insertion point comes from the store because block 0 has grown; the store starts at the
    // file's first byte, so its offsets are also file offsets.
    expected.insert(static_cast<std::size_t>(doc_.InfoList1.GetOffset(1)), "R");
    EXPECT_EQ(Get(path), expected);
}

TEST_F(DocumentTest, SaveAsMakesTheNewFileTheDocumentsAndTheSourceMayGo)
{
    const std::string bytes = Letters(1300000);
    const QString source = Put("big.txt", bytes);
    Open(source);
    doc_.DivisionCount = 1;
    doc_.Redivide(); // one block in the store, the file's others after it
    ASSERT_TRUE(doc_.Windowed());
    ASSERT_EQ(doc_.InfoList1.Count(), 1);
    const QString copy = Path("copy.txt");
    doc_.SaveAs(copy);
    EXPECT_EQ(doc_.FileName(), copy);
    EXPECT_EQ(Get(copy), bytes);
    EXPECT_TRUE(doc_.HeldBytes().empty());
    EXPECT_EQ(doc_.Rest().Source, copy);

    // What is not in the blocks is read from the copy now, not the source.
    ASSERT_TRUE(QFile::remove(source));
    // Taken before the edit, which leaves block 0 only one byte long.
    const std::size_t first = doc_.InfoList1.View(0).size();
    Edit(0, "Z");
    doc_.Save();
    EXPECT_EQ(Get(copy), "Z" + bytes.substr(first));
    EXPECT_EQ(doc_.WholeBytes(), "Z" + bytes.substr(first));
}

TEST_F(DocumentTest, FailedSaveKeepsTheNameTheFlagAndTheRest)
{
    const std::string bytes = Letters(1300000);
    const QString path = Put("big.txt", bytes);
    Open(path);
    Edit(0, "edited");
    // A copy, to compare with after the failed save.
    const TDocumentRest rest = doc_.Rest();
    // The parent folder does not exist, so the file cannot be created.
    const QString blocked = Path("no-such-folder/x.txt");
    EXPECT_THROW(doc_.SaveAs(blocked), EFCreateError);
    EXPECT_EQ(doc_.FileName(), path);
    EXPECT_TRUE(doc_.DataChanged);
    EXPECT_EQ(doc_.Rest().Source, rest.Source);
    EXPECT_EQ(doc_.Rest().Offset, rest.Offset);
    EXPECT_EQ(Get(path), bytes);
}

TEST_F(DocumentTest, BackupHoldsTheEditedDocumentOnlyWhenItChanged)
{
    const QString path = Put("doc.txt", "original");
    Open(path);
    const QString backup = Path("backup.txt");
    EXPECT_FALSE(doc_.SaveToBackup(backup));
    EXPECT_FALSE(QFile::exists(backup));
    Edit(0, "edited");
    EXPECT_TRUE(doc_.SaveToBackup(backup));
    EXPECT_EQ(Get(backup), "edited");
    EXPECT_EQ(Get(path), "original");
    EXPECT_TRUE(doc_.DataChanged); // a backup is no save
}

} // namespace
} // namespace peruka
