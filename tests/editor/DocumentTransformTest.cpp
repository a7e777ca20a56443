// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-document transforms: the streams against references worked out
// apart from them, and a document over a file taking the result whole or
// not at all, with its undo.
#include "editor/DocumentTransform.h"

#include "editor/Frame.h"
#include "LargeFiles.h"
#include "ReplaceReference.h"
#include "model/Mbcs.h"
#include "platform/Path.h"
#include "support/QtTempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace peruka::testing {
namespace {

using test::GetFile;
using test::Native;
using test::PutFile;


// The bytes through a stream in pieces of the given sizes, cycled.
std::string Through(TByteTransform& stream, std::string_view bytes, const std::vector<std::size_t>& sizes)
{
    std::string out;
    std::size_t at = 0;
    for (std::size_t k = 0; at < bytes.size(); ++k) {
        const std::size_t n = std::min(sizes[k % sizes.size()], bytes.size() - at);
        stream.Feed(bytes.substr(at, n), at == 0, out);
        at += n;
    }
    stream.Finish(out);
    return out;
}

// Bytes that make the Shift-JIS rule bite: lead bytes, trail-only bytes,
// 0x5C, tildes, line breaks and binary bytes.
const std::string kAlphabet = std::string("ab\\~\r\n@", 7) + std::string("\x81\x82\x95\x9f\xe0\x00\xfd", 7);

std::string RandomBytes(std::mt19937& random, std::size_t n, const std::string& alphabet = kAlphabet)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = alphabet[random() % alphabet.size()];
    return s;
}

// A find text of characters that the text notation shows as themselves
// (no escapes, no tildes): single bytes and whole pairs, lead runs among
// them, so that the rule is the plain walk's.
std::string RandomPattern(std::mt19937& random)
{
    static const std::vector<std::string> characters = {"a", "b", "\\", "@", "\r", "\n", "\x95\x5c", "\x81\x81", "\x82\xa0"};
    std::string s;
    for (std::size_t n = 1 + random() % 3; n > 0; --n)
        s += characters[random() % characters.size()];
    return s;
}

TEST(ReplaceStream, MatchesTheCharacterWalkWhateverThePieces)
{
    std::mt19937 random(2701);
    const std::string noTilde = std::string("ab\\\r\n@", 6) + std::string("\x81\x82\x95\x00\xfd", 5);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = RandomBytes(random, random() % 200);
        const std::string find = RandomPattern(random);
        const std::string replacement = RandomBytes(random, random() % 4, noTilde);
        std::int64_t expected = 0;
        const std::string reference = ReferenceReplace(text, find, replacement, expected);
        const std::vector<std::size_t> sizes{1 + random() % 7, 1 + random() % 50, 1 + random() % 3};
        TReplaceStream stream(find, replacement, true);
        ASSERT_EQ(Through(stream, text, sizes), reference) << "round " << round;
        ASSERT_EQ(stream.Count(), expected) << "round " << round;
    }
}

TEST(ReplaceStream, KeepsCharactersWholeAtEveryPlace)
{
    struct Case {
        const char* name;
        std::string text, find, replacement, expected;
    };
    const std::vector<Case> cases = {
        {"0x5C as the second byte of 表", "\x95\x5c\\", "\\", "/", "\x95\x5c/"},
        {"a match that ends on a lead byte", "x\x95\x5c", "x\x95", "-", "x\x95\x5c"},
        {"a second byte in a long run of lead bytes", std::string(10, '\x81') + "@", "\x81@", "!",
         std::string(10, '\x81') + "@"},
        {"a first byte after a long run", std::string(9, '\x81') + "@", "\x81@", "!", std::string(8, '\x81') + "!"},
        {"a replacement is not searched again", "aaa", "a", "aa", "aaaaaa"},
        {"no overlap", "aaaa", "aa", "b", "bb"},
        {"an empty pattern replaces nothing", "abc", "", "x", "abc"},
        {"an escape finds the byte it stands for", std::string("a\0b\0", 4), "~00~", "-", "a-b-"},
        {"a run of escapes finds as many bytes", std::string("\0\x01\0", 3), "~0001~", "-", std::string("-\0", 2)},
        {"a digit never matches inside an escape", std::string("\0" "0", 2), "0", "1", std::string("\0" "1", 2)},
        {"an escape in the replacement writes its byte", "ab", "b", "~00~", std::string("a\0", 2)},
        {"two tildes are one", "a~b", "~~", "=", "a=b"},
        {"an unfinished escape is its characters", "~zz~ ~1", "~zz~", "~1", "~1 ~1"},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
            TReplaceStream stream(c.find, c.replacement, true);
            EXPECT_EQ(Through(stream, c.text, {piece}), c.expected) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(ReplaceStream, IgnoresTheCaseOfSingleByteLettersOnly)
{
    TReplaceStream stream("ab", "-", false);
    // 0x82 0x61 is a character whose second byte is the letter a.
    EXPECT_EQ(Through(stream, "AB ab aB \x82" "ab", {3}), "- - - \x82" "ab");
    EXPECT_EQ(stream.Count(), 3);
}

TEST(ReplaceStream, TenThousandBytePatternAcrossPieces)
{
    const std::string find(10000, 'q');
    const std::string text = "x" + find + "y" + find.substr(1);
    TReplaceStream stream(find, "Q", true);
    EXPECT_EQ(Through(stream, text, {4096, 17}), "xQy" + find.substr(1));
    EXPECT_EQ(stream.Count(), 1);
}

TEST(TabStream, MatchesTheWholeTextConversionsWhateverThePieces)
{
    std::mt19937 random(77);
    const std::string alphabet = std::string("ab \t\r\n", 6) + "\x82\xa0\x81\x20\x95\x5c";
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 120, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        const int width = 1 + static_cast<int>(random() % 8);
        const std::vector<std::size_t> sizes{1 + random() % 5, 1 + random() % 40};
        TTabStream expand(true, width);
        ASSERT_EQ(Through(expand, text, sizes), TFrameForm::ExpandTabs(text, width)) << "round " << round;
        TTabStream compress(false, width);
        ASSERT_EQ(Through(compress, text, sizes), TFrameForm::CompressSpaces(text, width)) << "round " << round;
    }
}

// ---- a document over a file --------------------------------------------------------------

class DocumentTransform : public ::testing::Test {
protected:
    void TearDown() override
    {
        detail::SetTransformReadHook({});
        detail::SetTransformWriteHook({});
    }

    // A file of `size` bytes: a hole, with `marks` written into it.
    QString Sparse(std::int64_t size, const TSparseMarks& marks)
    {
        const QString path = test::QtPath(folder, QStringLiteral("big.txt"));
        WriteSparse(path, size, marks);
        return path;
    }

    void Load(const QString& path) { LoadWindowed(document, path); }

    std::string Whole() const { return document.WholeBytes(); }

    // Runs and adopts; the store index of the block shown.
    int Transform(TByteTransform& stream, std::int64_t shown = 0)
    {
        TDocumentTransform job(document, stream);
        TTransformControl control;
        job.Run(control);
        EXPECT_EQ(control.Done, job.Total());
        return job.Adopt(shown);
    }

    test::TempFolder folder{"transform"};
    TDocument document;
};

constexpr std::int64_t kBlock = 262144;

TEST_F(DocumentTransform, ReplacesInThePartNeverLoadedAndAcrossBoundariesThenUndoes)
{
    // Past the four blocks loaded, and one match across the boundary
    // between blocks 9 and 10.
    const std::int64_t size = 12 * kBlock;
    const QString path = Sparse(size, {{9 * kBlock + 5, "marker"}, {10 * kBlock - 3, "marker"}});
    Load(path);
    const std::string before = Whole();
    ASSERT_EQ(before.find("marker"), static_cast<std::size_t>(9 * kBlock + 5));
    std::int64_t count = 0;
    const std::string expected = ReferenceReplace(before, "marker", "MARKED!", count);
    ASSERT_EQ(count, 2);

    TReplaceStream stream("marker", "MARKED!", true);
    const int index = Transform(stream, 1);
    EXPECT_EQ(stream.Count(), 2);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(document.FirstBlock(), 0);
    EXPECT_TRUE(document.DataChanged);
    EXPECT_TRUE(Whole() == expected);
    EXPECT_FALSE(document.ChangedOnDisk()); // the user's file is untouched
    EXPECT_TRUE(GetFile(path) == before);

    ASSERT_TRUE(document.CanUndoTransform());
    EXPECT_EQ(document.UndoTransform(), 1);
    EXPECT_TRUE(Whole() == before);
    EXPECT_FALSE(document.DataChanged);
    EXPECT_FALSE(document.CanUndoTransform());
}

// Documents of a few megabytes go over segments worked out on several
// threads: the same result as the walk, a match cut by any boundary of
// blocks or segments included, in blocks of 256 KB over a file and in
// blocks of 1 KB in memory. (Without CR: a block that ends on CR and a
// lead byte shows that lead byte as a character of its own, as the window
// does, where the walk over the whole text would pair it.)
TEST_F(DocumentTransform, LargeRandomDocumentsMatchTheWalk)
{
    std::mt19937 random(99);
    const QString path = test::QtPath(folder, QStringLiteral("random.txt"));
    const std::string noCr = std::string("ab\\~\n@", 6) + std::string("\x81\x82\x95\x9f\xe0\x00\xfd", 7);
    for (int round = 0; round < 6; ++round) {
        const std::string text = RandomBytes(random, 2500000 + random() % 1000000, noCr);
        PutFile(path, text);
        TDocument doc;
        doc.Load(path);
        doc.SetFileName(path);
        if (round % 2 == 1) {
            // The whole file in memory, in blocks of 1 KB.
            doc.DivisionCount = -1;
            doc.DivisionSize = 1024;
            doc.Redivide();
        }
        ASSERT_EQ(doc.Windowed(), round % 2 == 0);
        const std::string find = RandomPattern(random);
        std::int64_t expected = 0;
        const std::string reference = ReferenceReplace(text, find, "<>", expected);
        TReplaceStream stream(find, "<>", true);
        TDocumentTransform job(doc, stream);
        TTransformControl control;
        job.Run(control);
        job.Adopt(0);
        EXPECT_EQ(stream.Count(), expected) << "round " << round;
        EXPECT_TRUE(doc.WholeBytes() == reference) << "round " << round;
    }
}

TEST_F(DocumentTransform, SaveWritesTheResultAndTheFileIsTheSourceAfter)
{
    const QString path = Sparse(6 * kBlock, {{5 * kBlock, "one\ttab\r\n"}});
    Load(path);
    TTabStream stream(true, 4);
    Transform(stream);
    std::string expected = GetFile(path);
    expected.replace(static_cast<std::size_t>(5 * kBlock), 9, "one tab\r\n");
    document.Save();
    EXPECT_TRUE(GetFile(path) == expected);
    EXPECT_FALSE(document.DataChanged);
    EXPECT_FALSE(document.ChangedOnDisk());
    EXPECT_FALSE(document.CanUndoTransform()); // a save ends the undo
    EXPECT_TRUE(Whole() == expected);
}

TEST_F(DocumentTransform, AnEditAfterTheTransformEndsItsUndo)
{
    const QString path = Sparse(5 * kBlock, {{4 * kBlock, "abc"}});
    Load(path);
    TReplaceStream stream("abc", "xyz", true);
    Transform(stream);
    ASSERT_TRUE(document.CanUndoTransform());
    // Moving to other blocks changes nothing.
    document.BringBlock(4);
    document.BringBlock(0);
    EXPECT_TRUE(document.CanUndoTransform());
    document.InfoList1.Replace(0, TInfoBlock(std::string_view("edited")));
    EXPECT_FALSE(document.CanUndoTransform());
    EXPECT_EQ(document.UndoTransform(), -1);
}

TEST_F(DocumentTransform, AFullDiskOrASourceCutShortChangesNothing)
{
    const QString path = Sparse(12 * kBlock, {{11 * kBlock, "abc"}});
    struct Fault {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Fault> faults = {
        {"a full disk",
         [] { detail::SetTransformWriteHook([](std::int64_t) { return false; }); }},
        {"a source cut short", [&] { ASSERT_EQ(::truncate(Native(path).c_str(), 6 * kBlock), 0); }},
    };
    for (const Fault& fault : faults) {
        Sparse(12 * kBlock, {{11 * kBlock, "abc"}});
        Load(path);
        document.BringBlock(6);
        const std::int64_t first = document.FirstBlock();
        const std::string store(document.InfoList1.Memory());
        fault.arrange();
        TReplaceStream stream("abc", "xyz", true);
        TDocumentTransform job(document, stream);
        TTransformControl control;
        EXPECT_ANY_THROW(job.Run(control)) << fault.name;
        detail::SetTransformWriteHook({});
        EXPECT_FALSE(document.DataChanged) << fault.name;
        EXPECT_EQ(document.FirstBlock(), first) << fault.name;
        EXPECT_EQ(std::string(document.InfoList1.Memory()), store) << fault.name;
        EXPECT_FALSE(document.CanUndoTransform()) << fault.name;
    }
}

TEST_F(DocumentTransform, ASourceChangedDuringTheRunIsNotAdopted)
{
    const QString path = Sparse(6 * kBlock, {{5 * kBlock, "abc"}});
    Load(path);
    TReplaceStream stream("abc", "xyz", true);
    TDocumentTransform job(document, stream);
    TTransformControl control;
    job.Run(control);
    // Another program writes into the file before the result is taken.
    const int fd = ::open(Native(path).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "Z", 1, 0), 1);
    ::close(fd);
    EXPECT_THROW(job.Adopt(0), EFOpenError);
    EXPECT_FALSE(document.DataChanged);
    EXPECT_FALSE(document.CanUndoTransform());
}

TEST_F(DocumentTransform, BlocksThatGrowAreDividedAgainByTheRule)
{
    // Every byte of a 1.5 MB text becomes three: the blocks keep the
    // division size (one more byte where the rule says), nothing is cut.
    std::string text;
    while (text.size() < 6 * kBlock)
        text += "a\x82\xa0\r\n";
    const QString path = test::QtPath(folder, QStringLiteral("grow.txt"));
    PutFile(path, text);
    Load(path);
    TReplaceStream stream("a", "aaaaaaaaa", true);
    Transform(stream);
    std::int64_t count = 0;
    const std::string expected = ReferenceReplace(text, "a", "aaaaaaaaa", count);
    EXPECT_TRUE(Whole() == expected);
    const TFileBlocks& blocks = document.FileBlocks();
    ASSERT_GT(blocks.Count(), 12);
    for (std::int64_t k = 0; k < blocks.Count(); ++k) {
        EXPECT_LE(blocks.BlockLength(k), kBlock + 1) << "block " << k;
        if (k + 1 < blocks.Count()) {
            EXPECT_GE(blocks.BlockLength(k), kBlock) << "block " << k;
        }
    }
}

TEST_F(DocumentTransform, ADocumentInMemoryKeepsItsDivision)
{
    TDocument small;
    small.DivisionCount = -1;
    small.DivisionSize = 1024;
    const QString path = test::QtPath(folder, QStringLiteral("small.txt"));
    PutFile(path, std::string(3000, 'x'));
    small.Load(path);
    ASSERT_FALSE(small.Windowed());
    ASSERT_EQ(small.BlockCount, 3);
    TReplaceStream stream("x", "yy", true);
    TDocumentTransform job(small, stream);
    TTransformControl control;
    job.Run(control);
    job.Adopt(2);
    EXPECT_EQ(small.WholeBytes(), std::string(6000, 'y'));
    EXPECT_EQ(small.BlockCount, 6);
    EXPECT_EQ(small.DivisionSize, 1024);
    EXPECT_TRUE(small.CanUndoTransform());
    EXPECT_EQ(small.UndoTransform(), 2);
    EXPECT_EQ(small.WholeBytes(), std::string(3000, 'x'));
    EXPECT_EQ(small.BlockCount, 3);
}

} // namespace
} // namespace peruka::testing
