// SPDX-License-Identifier: GPL-3.0-or-later
// A document over a file of any size, divided again over edited blocks and
// saved in place over its own file: through a copy of the document in a
// temporary file, never the whole document in memory; every byte kept, and
// a cancel or a failure midway leaves the document as it was.
#include "editor/Document.h"
#include "editor/DocumentCopy.h"
#include "editor/DocumentTransform.h"
#include "platform/AtomicFile.h"
#include "support/QtTempFolder.h"

#include "LargeFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka::testing {
namespace {

using test::GetFile;
using test::Native;
using test::PutFile;

constexpr std::int64_t kBlock = 262144;
constexpr std::int64_t kFourGiB = std::int64_t(1) << 32;

// Japanese-like text: pairs, CR LF, and a lead byte now and then where a
// block may end.
std::string Text(std::mt19937& random, std::size_t n)
{
    static const std::vector<std::string> pieces = {"abc ", "\x82\xa0", "\x8a\xbf\x8e\x9a", "\r\n", "~", "\x81\x40", "x"};
    std::string s;
    while (s.size() < n)
        s += pieces[random() % pieces.size()];
    s.resize(n);
    return s;
}

class DocumentRedivideLarge : public ::testing::Test {
protected:
    void TearDown() override
    {
        detail::SetCopyWriteHook({});
        platform::detail::SetWriteHooks({});
    }

    QString Name(const char* leaf) const { return test::QtPath(folder, QString::fromLatin1(leaf)); }

    // A sparse file: a hole of `size` bytes with `marks` written into it.
    QString Sparse(std::int64_t size, const TSparseMarks& marks)
    {
        const QString path = Name("big.txt");
        WriteSparse(path, size, marks);
        return path;
    }

    void Load(const QString& path) { LoadWindowed(document, path); }

    // The document's block k becomes `bytes`.
    void EditBlock(std::int64_t k, const std::string& bytes)
    {
        const int local = document.BringBlock(k);
        ASSERT_EQ(document.FirstBlock() + local, k);
        document.InfoList1.Replace(local, TInfoBlock(bytes));
        document.DataChanged = true;
    }

    // `length` bytes of the document from `offset`, read block by block
    // (never the whole document).
    std::string At(std::int64_t offset, std::size_t length)
    {
        std::string bytes;
        while (bytes.size() < length) {
            const std::int64_t at = offset + static_cast<std::int64_t>(bytes.size());
            const std::int64_t k = document.FileBlocks().IndexOf(at);
            if (k < 0)
                break;
            const int local = document.BringBlock(k);
            const std::string_view block = document.InfoList1.View(local);
            const auto from = static_cast<std::size_t>(at - document.FileBlocks().Offset(k));
            if (from >= block.size())
                break;
            bytes.append(block.substr(from, length - bytes.size()));
        }
        return bytes;
    }

    test::TempFolder folder{"redivide"};
    TDocument document;
};

// Edits before and past 4 GiB, then blocks of 64 KB: the edits live in the
// copy the new blocks are read from (nothing held in memory for them), each
// byte where it was, the source untouched. The copy keeps the holes, so
// that this takes no time and no room.
TEST_F(DocumentRedivideLarge, EditsInDistantBlocksPastFourGigabytesAreKeptAcrossANewDivision)
{
    const std::int64_t total = kFourGiB + 17 * kBlock;
    const std::int64_t middle = 3 * (std::int64_t(1) << 30) + 12345;
    const QString path = Sparse(total, {{middle, "middle mark"}, {total - 3, "END"}});
    Load(path);
    std::mt19937 random(7);
    const std::string near = Text(random, kBlock + 5000); // grows block 1
    const std::string far = "edited past four gigabytes\r\n";
    const std::int64_t farBlock = kFourGiB / kBlock + 3;
    const std::int64_t nearAt = document.FileBlocks().Offset(1);
    const std::int64_t farAt = document.FileBlocks().Offset(farBlock);
    EditBlock(1, near);
    EditBlock(farBlock, far);
    const std::int64_t grown = static_cast<std::int64_t>(near.size()) - kBlock;
    const std::int64_t size = total + grown + static_cast<std::int64_t>(far.size()) - kBlock;
    ASSERT_EQ(document.WholeSize(), size);

    document.DivisionCount = 4;
    document.DivisionSize = 65536;
    document.Redivide();

    EXPECT_TRUE(document.Windowed());
    EXPECT_TRUE(document.DataChanged);
    EXPECT_FALSE(document.WholeFile);
    EXPECT_EQ(document.DivisionCount, 4);
    EXPECT_EQ(document.DivisionSize, 65536);
    EXPECT_EQ(document.BlockCount, 4);
    EXPECT_EQ(document.BlockSize, 65536);
    EXPECT_EQ(document.FirstBlock(), 0);
    EXPECT_EQ(document.FileBlocks().BlockSize(), 65536);
    EXPECT_FALSE(document.FileBlocks().AnyEdited());
    EXPECT_EQ(document.WholeSize(), size);
    EXPECT_TRUE(SameBytes(At(nearAt, near.size()), near));
    EXPECT_TRUE(SameBytes(At(farAt + grown - 4, far.size() + 8), std::string(4, '\0') + far + std::string(4, '\0')));
    EXPECT_EQ(At(middle + grown - 1, 13), std::string(1, '\0') + "middle mark" + std::string(1, '\0'));
    EXPECT_EQ(At(size - 3, 10), "END");
    // The user's file is as it was.
    struct stat st {};
    ASSERT_EQ(::stat(Native(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, total);
    EXPECT_FALSE(document.ChangedOnDisk());
}

// A division that puts the whole document into the store (one block, or
// all of it in blocks) cannot be shown by the editor control for a
// document over the limit: refused with the sizes, nothing changed (the
// edit stays, the fields say what the document holds).
TEST_F(DocumentRedivideLarge, ADivisionThatHoldsEverythingIsRefusedOverTheLimitAndChangesNothing)
{
    const std::int64_t total = kFourGiB + 5 * kBlock;
    const QString path = Sparse(total, {{total - 3, "END"}});
    for (const std::int32_t count : {0, -1}) {
        SCOPED_TRACE(count);
        document.Reset();
        Load(path);
        EditBlock(2, "edited");
        document.DivisionCount = count;
        document.DivisionSize = 65536;
        try {
            document.Redivide();
            ADD_FAILURE() << "not refused";
        } catch (const EFOpenError& error) {
            const QString text = QString::fromUtf8(error.what());
            EXPECT_TRUE(text.contains(QString::number(document.WholeSize()))) << error.what();
            EXPECT_TRUE(text.contains(QStringLiteral("%1 バイトまで").arg(kWholeInMemory))) << error.what();
        }
        EXPECT_TRUE(document.Windowed());
        EXPECT_EQ(document.DivisionCount, 4);
        EXPECT_EQ(document.DivisionSize, kBlock);
        EXPECT_EQ(document.BlockSize, kBlock);
        EXPECT_EQ(At(2 * kBlock, 7), std::string("edited") + '\0');
        EXPECT_EQ(document.WholeSize(), total - kBlock + 6);
    }
}

// A run that stops midway (cancelled, a full disk, the source cut short
// under it): the document is as it was, with its edits, division and
// window; with nothing cut short, it is saved whole afterwards.
TEST_F(DocumentRedivideLarge, ACopyStoppedMidwayLeavesTheDocumentAsItWas)
{
    std::mt19937 random(31);
    const std::string original = Text(random, 40 * kBlock + 77);
    const QString path = Name("doc.txt");
    struct Case {
        const char* name;
        bool cutShort;
        std::function<int(TTransformControl&, std::int64_t written)> hook;
    };
    const std::vector<Case> cases = {
        {"cancelled", false,
         [](TTransformControl& control, std::int64_t written) {
             if (written > 0)
                 control.Cancel = true;
             return 0;
         }},
        {"a full disk", false, [](TTransformControl&, std::int64_t written) { return written > 2 * kBlock ? ENOSPC : 0; }},
        {"the source cut short", true,
         [&path](TTransformControl&, std::int64_t written) {
             if (written > 0)
                 (void)::truncate(Native(path).c_str(), 20 * kBlock);
             return 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutFile(path, original);
        document.Reset();
        Load(path);
        EditBlock(30, "thirty");
        EditBlock(5, "five");
        const std::int64_t first = document.FirstBlock();
        const std::string before = c.cutShort ? std::string() : document.WholeBytes();
        document.DivisionCount = 8;
        document.DivisionSize = 1024;
        TTransformControl* running = nullptr;
        detail::SetCopyWriteHook([&](std::int64_t written) { return c.hook(*running, written); });
        const TLongRun run = [&](TTransformControl& control, const std::function<void(TTransformControl&)>& job) {
            running = &control;
            job(control);
            return !control.Cancel;
        };
        EXPECT_ANY_THROW(document.Redivide(run));
        detail::SetCopyWriteHook({});
        EXPECT_TRUE(document.Windowed());
        EXPECT_TRUE(document.DataChanged);
        EXPECT_EQ(document.FirstBlock(), first);
        EXPECT_EQ(document.BlockSize, kBlock);
        EXPECT_EQ(document.DivisionCount, document.BlockCount);
        EXPECT_EQ(document.DivisionSize, kBlock);
        EXPECT_TRUE(document.FileBlocks().Edited(30));
        EXPECT_TRUE(document.FileBlocks().Edited(5));
        if (c.cutShort)
            continue;
        EXPECT_TRUE(SameBytes(document.WholeBytes(), before));
        document.SaveAs(Name("saved.txt"));
        EXPECT_TRUE(SameBytes(GetFile(Name("saved.txt")), before));
    }
}

// Saved before the next edit, the copy the new blocks are read from is
// taken as the saved file itself (it lies beside the document): no second
// copy of the bytes, the same bytes.
TEST_F(DocumentRedivideLarge, ASaveRightAfterTheNewDivisionTakesTheCopyAsTheFile)
{
    std::mt19937 random(17);
    const std::string original = Text(random, 20 * kBlock + 11);
    const QString path = Name("doc.txt");
    PutFile(path, original);
    Load(path);
    EditBlock(12, "twelve");
    const std::string expected = document.WholeBytes();
    document.DivisionCount = 4;
    document.DivisionSize = 16384;
    document.Redivide();
    struct stat copy {};
    ASSERT_EQ(::fstat(document.Rest().File->Fd(), &copy), 0);
    document.Save();
    struct stat saved {};
    ASSERT_EQ(::stat(Native(path).c_str(), &saved), 0);
    EXPECT_EQ(saved.st_ino, copy.st_ino);
    EXPECT_TRUE(SameBytes(GetFile(path), expected));
    EXPECT_FALSE(document.DataChanged);
    EXPECT_FALSE(document.ChangedOnDisk());
    EXPECT_EQ(document.BlockSize, 16384);
    EXPECT_TRUE(SameBytes(document.WholeBytes(), expected));
}

// Written over in place (the owner or group could not be kept by a
// replacement): the file is the document byte for byte, the same inode (a
// hard link sees it), and the document reads from it afterwards, so that
// the next edit and save in place are right too.
TEST_F(DocumentRedivideLarge, ASaveInPlaceOverItsOwnFileWritesTheDocumentExactly)
{
    std::mt19937 random(5);
    std::string expected = Text(random, 12 * kBlock + 999);
    const QString path = Name("doc.txt");
    PutFile(path, expected);
    ASSERT_EQ(::link(Native(path).c_str(), Native(Name("link.txt")).c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(Native(path).c_str(), &before), 0);
    Load(path);
    // Block 0 grows, block 9 shrinks, the last one grows: every later byte
    // moves, backwards and forwards, over the file being written.
    const auto edit = [&](std::int64_t k, const std::string& bytes) {
        // Where the block stands now, the window's own edits counted.
        const int local = document.BringBlock(k);
        std::int64_t at = document.FileBlocks().Offset(document.FirstBlock());
        for (int i = 0; i < local; ++i)
            at += static_cast<std::int64_t>(document.InfoList1.View(i).size());
        const auto length = static_cast<std::int64_t>(document.InfoList1.View(local).size());
        EditBlock(k, bytes);
        expected.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(length), bytes);
    };
    edit(9, "nine");
    edit(0, Text(random, kBlock + 4096));
    edit(document.TotalBlocks() - 1, Text(random, 2 * kBlock));

    document.Save(TSaveWay::InPlace);
    EXPECT_TRUE(SameBytes(GetFile(path), expected));
    EXPECT_TRUE(SameBytes(GetFile(Name("link.txt")), expected));
    struct stat after {};
    ASSERT_EQ(::stat(Native(path).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(document.DataChanged);
    EXPECT_FALSE(document.ChangedOnDisk());
    EXPECT_FALSE(document.FileBlocks().AnyEdited());
    EXPECT_EQ(document.Rest().Source, path);

    edit(5, "five");
    document.Save(TSaveWay::InPlace);
    EXPECT_TRUE(SameBytes(GetFile(path), expected));
    EXPECT_TRUE(SameBytes(document.WholeBytes(), expected));
}

// A save in place that fails: while copying (nothing written to the file)
// or midway through the file itself (the file cut short). The document has
// every byte either way and the next save writes them all.
TEST_F(DocumentRedivideLarge, ASaveInPlaceThatFailsLeavesTheDocumentWhole)
{
    std::mt19937 random(9);
    const std::string original = Text(random, 10 * kBlock + 3);
    const QString path = Name("doc.txt");
    for (const bool inTheCopy : {true, false}) {
        SCOPED_TRACE(inTheCopy ? "in the copy" : "in the file");
        PutFile(path, original);
        document.Reset();
        Load(path);
        EditBlock(7, "seven");
        EditBlock(1, "one");
        const std::string expected = document.WholeBytes();
        if (inTheCopy)
            detail::SetCopyWriteHook([](std::int64_t written) { return written > kBlock ? ENOSPC : 0; });
        else {
            platform::detail::TWriteHooks hooks;
            hooks.FailWrite = [](std::int64_t written) { return written > 3 * kBlock ? ENOSPC : 0; };
            platform::detail::SetWriteHooks(std::move(hooks));
        }
        EXPECT_THROW(document.Save(TSaveWay::InPlace), EFCreateError);
        detail::SetCopyWriteHook({});
        platform::detail::SetWriteHooks({});
        if (inTheCopy) {
            EXPECT_TRUE(SameBytes(GetFile(path), original));
            EXPECT_EQ(document.Rest().Source, path);
        } else {
            EXPECT_LT(GetFile(path).size(), expected.size());
        }
        EXPECT_TRUE(document.DataChanged);
        EXPECT_TRUE(SameBytes(document.WholeBytes(), expected));
        document.Save(TSaveWay::InPlace);
        EXPECT_TRUE(SameBytes(GetFile(path), expected));
        EXPECT_FALSE(document.DataChanged);
    }
}

} // namespace
} // namespace peruka::testing
