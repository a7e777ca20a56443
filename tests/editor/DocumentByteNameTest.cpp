// SPDX-License-Identifier: GPL-3.0-or-later
// A document whose file name is not UTF-8 (or is): it loads, saves and
// saves as under exactly those bytes, and its messages show the name read
// as Shift-JIS, with U+FFFD where bytes do not decode.
#include "editor/Document.h"
#include "platform/Path.h"
#include "support/CasePrinter.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <dirent.h>

namespace peruka {
namespace {

using test::NamesIn;

using platform::PathBytes;
using platform::PathFromBytes;


struct ByteName {
    const char* name;
    std::string leaf;   // bytes
    std::string copy;   // the save-as target's leaf, bytes
    QString shown;      // the leaf as a message shows it

    friend void PrintTo(const ByteName& c, std::ostream* os)
    {
        test::Fields(os, c.name)("leaf", c.leaf)("copy", c.copy)("shown", c.shown);
    }
};

// In Shift-JIS, 83 65 is テ, while a lone FF decodes to nothing and is shown as U+FFFD. The third
// name is valid UTF-8 and must be shown as it is, not read as Shift-JIS.
const ByteName kNames[] = {
    {"ShiftJis", "name_\x83\x65.txt", "copy_\x83\x65.txt", QStringLiteral("name_テ.txt")},
    {"LoneFF", "memo\xFF.txt", "\xFF", QStringLiteral("memo\uFFFD.txt")},
    {"Japanese", "日本語.txt", "写し.txt", QStringLiteral("日本語.txt")},
};

class DocumentByteName : public ::testing::TestWithParam<ByteName> {
protected:
    // A failed assertion here keeps the test body from running, so no file is written to a folder
    // that does not exist.
    void SetUp() override { ASSERT_TRUE(folder_.Valid()); }

    std::string Root() const { return folder_.Root().native(); }
    std::string File(const std::string& leaf) const { return Root() + '/' + leaf; }

    // Declared before the document so that it is destroyed after it: the document lets go of its
    // files while the folder still exists.
    test::TempFolder folder_{"bytename"};
    TDocument doc_;
};

TEST_P(DocumentByteName, LoadsSavesAndSavesAsUnderTheExactBytes)
{
    const std::string path = File(GetParam().leaf);
    test::PutFile(std::filesystem::path(path), "old\x83\x65");
    doc_.Load(PathFromBytes(path));
    // The name is set in a step of its own after loading; Save below takes no name and writes to
    // the one the document holds.
    doc_.SetFileName(PathFromBytes(path));
    EXPECT_EQ(doc_.InfoList1.TagStr(), path);
    EXPECT_EQ(PathBytes(doc_.FileName()), path);
    EXPECT_EQ(doc_.WholeBytes(), "old\x83\x65");

    doc_.InfoList1.PutText(0, "new\x83\x65");
    // The text is changed directly in the list, so the test marks the document as changed itself.
    doc_.DataChanged = true;
    doc_.Save();
    EXPECT_EQ(test::GetFile(std::filesystem::path(path)), "new\x83\x65");
    EXPECT_FALSE(doc_.ChangedOnDisk());

    const std::string copy = File(GetParam().copy);
    doc_.SaveAs(PathFromBytes(copy));
    EXPECT_EQ(doc_.InfoList1.TagStr(), copy);
    EXPECT_EQ(test::GetFile(std::filesystem::path(copy)), "new\x83\x65");
    // Sorted because the folder listing is compared as a whole. The leaf of one byte FF sorts
    // after "memo", since string comparison treats bytes as unsigned.
    std::vector<std::string> expected{GetParam().leaf, GetParam().copy};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(Root()), expected) << "no other name, no stray temporary";
}

TEST_P(DocumentByteName, PartlyLoadedFileSavedOverItselfKeepsItsRestInTheNewFile)
{
    const std::string path = File(GetParam().leaf);
    // 1,300,000 bytes with a line break at every index divisible by 1000, index 0 included. The
    // first line is therefore empty, and putting "Q" before it turns the whole file into "Q"
    // followed by the old bytes.
    std::string bytes(1300000, 'a');
    for (std::size_t i = 0; i < bytes.size(); i += 1000)
        bytes[i] = '\n';
    test::PutFile(std::filesystem::path(path), bytes);
    doc_.Load(PathFromBytes(path));
    doc_.SetFileName(PathFromBytes(path));
    // The test has a meaning only while the file is too large to be loaded in one go, so it stops
    // here if it was loaded whole.
    ASSERT_FALSE(doc_.WholeFile);

    doc_.InfoList1.PutText(0, "Q" + std::string(doc_.InfoList1.View(0)));
    doc_.DataChanged = true;
    doc_.Save();
    EXPECT_EQ(test::GetFile(std::filesystem::path(path)), "Q" + bytes);
    // The rest is read from the file just written (the same file by its
    // real path), not from the replaced one.
    ASSERT_TRUE(doc_.Rest().File);
    // Equal stamps show that the rest now refers to the file as saved. After the insertion its
    // bytes lie one further on than in the old file, which the comparison of the whole text below
    // would reveal.
    EXPECT_EQ(doc_.Rest().File->Stamp(), doc_.Stamp());
    EXPECT_EQ(doc_.WholeBytes(), "Q" + bytes);
}

TEST_P(DocumentByteName, MissingFileIsNamedAsAPersonReadsIt)
{
    const std::string path = File(GetParam().leaf);
    // Only EDocumentLoad is caught; another exception type leaves the body and is reported by
    // GoogleTest as a failure.
    try {
        doc_.Load(PathFromBytes(path));
        FAIL() << "loaded a missing file";
    } catch (const EDocumentLoad& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QString::fromUtf8(Root()) + u'/' + GetParam().shown + QStringLiteral(" は開けません。!!"));
    }
}

TEST_P(DocumentByteName, FailedSaveNamesTheFileAsAPersonReadsIt)
{
    // The subfolder is not created anywhere in the test, so creating a file in it has to fail.
    const std::string path = File("no folder/" + GetParam().leaf);
    try {
        doc_.SaveAs(PathFromBytes(path));
        FAIL() << "saved without a folder";
    } catch (const EFCreateError& error) {
        // The readable name appears twice in the message, once in the general line and once in the
        // reason, and both must be decoded in the same way.
        const QString shown = QString::fromUtf8(Root()) + QStringLiteral("/no folder/") + GetParam().shown;
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("ファイル ") + shown + QStringLiteral(" を作成できません\n")
                                                      + shown + QStringLiteral(" を置くフォルダがありません。"));
    }
}

// Runs each of the four tests above with each of the three names, 12 tests in all.
INSTANTIATE_TEST_SUITE_P(Names, DocumentByteName, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace peruka
