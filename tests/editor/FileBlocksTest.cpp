// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/FileBlocks.h"

#include "model/InfoList.h"
#include "model/Mbcs.h"
#include "support/QtTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace peruka;

namespace {

constexpr std::int64_t kKB = 1024;
constexpr std::int64_t kGiB = std::int64_t(1) << 30;
constexpr std::int64_t kLarge = 256 * kKB;

// A file of `size` bytes that holds nothing but `marks` (offset, bytes):
// a hole elsewhere, so that gigabytes cost nothing.
void MakeSparse(const std::string& path, std::int64_t size,
                const std::vector<std::pair<std::int64_t, std::string>>& marks)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, size), 0) << std::strerror(errno);
    for (const auto& [at, bytes] : marks)
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The file held open as a document holds it.
std::shared_ptr<const TSourceFile> OpenSource(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    return std::make_shared<const TSourceFile>(fd, StampOf(QString::fromStdString(path)));
}

// The division rule written out plainly over a byte source: each block
// takes `size` bytes, and one more when the last of them is a CR or a lead
// byte after an even run of lead bytes counted from the block's start.
std::vector<std::int64_t> ReferenceStarts(std::int64_t total, std::int64_t size,
                                          const std::function<unsigned char(std::int64_t)>& byteAt,
                                          std::int64_t upTo = -1)
{
    std::vector<std::int64_t> starts{0};
    std::int64_t s = 0;
    while (s < total && (upTo < 0 || static_cast<std::int64_t>(starts.size()) <= upTo + 1)) {
        std::int64_t e = s + size;
        if (e >= total) {
            starts.push_back(total);
            break;
        }
        const unsigned char last = byteAt(e - 1);
        std::int64_t run = 0;
        for (std::int64_t i = e - 2; i >= s && IsLeadByte(byteAt(i)); --i)
            ++run;
        if (last == 0x0D || (IsLeadByte(last) && run % 2 == 0))
            ++e;
        starts.push_back(e);
        s = e;
    }
    return starts;
}

std::vector<std::int64_t> StartsOf(const TFileBlocks& blocks)
{
    std::vector<std::int64_t> starts;
    for (std::int64_t k = 0; k <= blocks.Count(); ++k)
        starts.push_back(blocks.SourceOffset(k));
    return starts;
}

// Bytes where CRs and lead bytes come often, in runs.
std::string Tricky(std::mt19937& random, std::size_t n)
{
    static constexpr unsigned char kBytes[] = {0x0D, 0x0A, 0x81, 0x82, 0x9F, 0xE0, 0xFC, 'a', 0x40, 0x00};
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(kBytes[random() % sizeof kBytes]);
    return bytes;
}

class FileBlocks : public test::TempFolderTest {};

// A small file divided by the block store and by TFileBlocks from the
// file: the same boundaries.
TEST_F(FileBlocks, BoundariesAreTheStoreDivisionOfTheSameFile)
{
    std::mt19937 random(27);
    struct Case {
        std::string bytes;
        std::int32_t size;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 12; ++i)
        cases.push_back({Tricky(random, 1000 + random() % 40000), i % 2 == 0 ? 1024 : 2048});
    // A run of lead bytes longer than one look back (odd and even), ending
    // at a boundary.
    cases.push_back({std::string(1023, '\x81') + "zzzz", 1024});
    cases.push_back({"a" + std::string(1022, '\x81') + "zzzz", 1024});
    cases.push_back({std::string(2047, '\xE0') + "\r" + std::string(3000, '\x82'), 2048});
    cases.push_back({std::string(1024, 'q'), 1024});
    cases.push_back({std::string(1025, '\r'), 1024});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        Put("f", c.bytes);
        TInfoList store;
        store.LoadDividedFromFile(folder.File("f"), -1, c.size);
        std::vector<std::int64_t> expected{0};
        for (std::int32_t k = 0; k < store.Count(); ++k)
            expected.push_back(expected.back() + store.View(k).size());
        // The store's count of pieces is worked out before the extra bytes,
        // so it may end with an empty block that holds nothing.
        if (expected.size() > 2 && expected[expected.size() - 1] == expected[expected.size() - 2])
            expected.pop_back();

        const TFileBlocks blocks(OpenSource(folder.File("f")), "f", 0, c.size);
        EXPECT_EQ(StartsOf(blocks), expected);
        EXPECT_EQ(blocks.Size(), static_cast<std::int64_t>(c.bytes.size()));
        for (std::int64_t k = 0; k < blocks.Count(); ++k)
            ASSERT_EQ(*blocks.Block(k), store.View(static_cast<std::int32_t>(k)));
    }
}

// A 4.25 GiB file whose boundaries far past 4 GiB are decided by CRs and
// lead bytes put exactly at the nominal ends.
TEST_F(FileBlocks, BoundariesFarIntoASparseFileFollowTheBytesThere)
{
    const std::int64_t total = 4 * kGiB + kGiB / 4;
    std::map<std::int64_t, unsigned char> bytes;
    const auto byteAt = [&](std::int64_t at) -> unsigned char {
        const auto it = bytes.find(at);
        return it == bytes.end() ? 0 : it->second;
    };
    // Tail bytes that end at block k's nominal end, and what they do.
    const std::vector<std::pair<std::int64_t, std::string>> tails = {
        {9000, "\r"},                  // a CR: one more byte
        {12000, "A\x81"},              // a lead byte that starts a pair: one more
        {13000, "A\x81\x81"},          // a trail byte in the lead range: none
        {16384, "A\x81\x81\x81"},      // past 4 GiB, a lead after a pair: one more
        {16390, std::string(600, '\xE0')}, // an even run longer than a look back: none
        {16391, "B" + std::string(601, '\xE0')}, // odd: one more
    };
    std::vector<std::pair<std::int64_t, std::string>> marks;
    for (const auto& [k, tail] : tails) {
        const std::vector<std::int64_t> starts = ReferenceStarts(total, kLarge, byteAt, k);
        const std::int64_t end = starts[static_cast<std::size_t>(k)] + kLarge;
        const std::int64_t at = end - static_cast<std::int64_t>(tail.size());
        for (std::size_t i = 0; i < tail.size(); ++i)
            bytes[at + static_cast<std::int64_t>(i)] = static_cast<unsigned char>(tail[i]);
        marks.emplace_back(at, tail);
    }
    marks.emplace_back(total - 5, "end\r\n");
    bytes[total - 5] = 'e';
    MakeSparse(folder.File("big"), total, marks);

    const TFileBlocks blocks(OpenSource(folder.File("big")), "big", 0, kLarge);
    const std::vector<std::int64_t> expected = ReferenceStarts(total, kLarge, byteAt);
    EXPECT_EQ(blocks.Count(), static_cast<std::int64_t>(expected.size()) - 1);
    EXPECT_EQ(StartsOf(blocks), expected);
    EXPECT_EQ(blocks.SourceLength(9000), kLarge + 1);
    EXPECT_EQ(blocks.SourceLength(12000), kLarge + 1);
    EXPECT_EQ(blocks.SourceLength(13000), kLarge);
    EXPECT_EQ(blocks.SourceLength(16384), kLarge + 1);
    EXPECT_EQ(blocks.SourceLength(16390), kLarge);
    EXPECT_EQ(blocks.SourceLength(16391), kLarge + 1);
    EXPECT_GT(blocks.SourceOffset(16384), 4 * kGiB);

    // The bytes come from past 4 GiB, and offsets map back to their blocks.
    const auto block = blocks.Block(16384);
    EXPECT_EQ(block->substr(kLarge - 4, 5), std::string("A\x81\x81\x81", 4) + '\0');
    const std::int64_t last = blocks.Count() - 1;
    EXPECT_EQ(blocks.Block(last)->substr(blocks.BlockLength(last) - 5), "end\r\n");
    EXPECT_EQ(blocks.IndexOf(blocks.Offset(16384)), 16384);
    EXPECT_EQ(blocks.IndexOf(blocks.Offset(16384) - 1), 16383);
    EXPECT_EQ(blocks.IndexOf(total - 1), last);
    EXPECT_EQ(blocks.IndexOf(total), last);
    EXPECT_EQ(blocks.IndexOf(total + 1), -1);
    EXPECT_EQ(blocks.FirstByte(last), 0);
}

TEST_F(FileBlocks, EditsMoveLaterOffsetsAndBecomeThePiecesOfASave)
{
    const std::int64_t total = 4 * kGiB + 3 * kLarge + 7;
    MakeSparse(folder.File("big"), total, {});
    TFileBlocks blocks(OpenSource(folder.File("big")), "big", 0, kLarge);
    blocks.SetBlock(3, "three");
    blocks.SetBlock(16386, std::string(kLarge + 100, 'x'));
    EXPECT_EQ(blocks.Size(), total - kLarge + 5 + 100);
    EXPECT_EQ(blocks.Offset(4), 3 * kLarge + 5);
    EXPECT_EQ(blocks.Offset(16387), 16387 * kLarge - kLarge + 5 + 100);
    EXPECT_EQ(blocks.IndexOf(3 * kLarge + 4), 3);
    EXPECT_EQ(blocks.IndexOf(3 * kLarge + 5), 4);
    EXPECT_EQ(blocks.IndexOf(blocks.Size() - 1), 16387);
    EXPECT_EQ(*blocks.Block(3), "three");
    EXPECT_EQ(blocks.Count(), 16388);
    EXPECT_EQ(blocks.BlockLength(16387), 7);

    std::vector<platform::TPiece> pieces;
    blocks.AppendPieces(pieces);
    ASSERT_EQ(pieces.size(), 5u);
    const auto range = [&](std::size_t i) { return std::get<platform::TFileRange>(pieces[i]); };
    EXPECT_EQ(range(0).Offset, 0);
    EXPECT_EQ(range(0).Length, 3 * kLarge);
    EXPECT_EQ(std::get<std::string_view>(pieces[1]), "three");
    EXPECT_EQ(range(2).Offset, 4 * kLarge);
    EXPECT_EQ(range(2).Length, 16382 * kLarge);
    EXPECT_EQ(std::get<std::string_view>(pieces[3]).size(), static_cast<std::size_t>(kLarge + 100));
    EXPECT_EQ(range(4).Offset, 16387 * kLarge);
    EXPECT_EQ(range(4).Length, 7);
}

// A terabyte of hole opens at once, counts its blocks without reading them
// and gives its last block.
TEST_F(FileBlocks, TerabyteSparseFileIsCountedAndItsLastBlockRead)
{
    const std::int64_t total = kGiB * 1024;
    MakeSparse(folder.File("tera"), total, {{total - 3, "END"}});
    const TFileBlocks blocks(OpenSource(folder.File("tera")), "tera", 0, kLarge);
    EXPECT_EQ(blocks.KnownCount(), 0);
    EXPECT_EQ(blocks.Size(), total);
    EXPECT_EQ(blocks.Count(), total / kLarge);
    const auto last = blocks.Block(blocks.Count() - 1);
    ASSERT_EQ(last->size(), static_cast<std::size_t>(kLarge));
    EXPECT_EQ(last->substr(kLarge - 3), "END");
    EXPECT_EQ(blocks.IndexOf(total - 1), total / kLarge - 1);

    // No file system here holds a second terabyte: refused before a byte.
    if (FreeSpaceFor(QString::fromStdString(folder.File("copy"))) < total) {
        try {
            WriteBlocks(QString::fromStdString(folder.File("copy")), {}, blocks);
            ADD_FAILURE() << "a save larger than the free space was not refused";
        } catch (const EFCreateError& error) {
            EXPECT_NE(std::string(error.what()).find("1,099,511,627,776"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(Path("copy")));
    }
}

// A file cut short or written to after it was opened: its blocks are
// refused, never given as zeros or as the other program's bytes.
TEST_F(FileBlocks, FileChangedWhileOpenIsRefusedNotZeros)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    };
    const std::vector<Case> cases = {
        {"cut short", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 2 * kLarge), 0); }},
        {"written", [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_EQ(::pwrite(fd, "X", 1, 10), 1);
             ::close(fd);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("f", std::string(5 * kLarge, 'a'));
        const TFileBlocks blocks(OpenSource(folder.File("f")), "f", 0, kLarge);
        EXPECT_EQ(blocks.Block(0)->size(), static_cast<std::size_t>(kLarge));
        // Modification times are coarse on some file systems: make sure the
        // change shows in the stamp.
        ::usleep(20000);
        c.change(folder.File("f"));
        struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::utimensat(AT_FDCWD, folder.File("f").c_str(), times, 0);
        EXPECT_THROW((void)blocks.Block(4), EBlockRead);
        EXPECT_THROW((void)blocks.Block(1), EBlockRead);
        // The block read before the change is still the one read then.
        EXPECT_EQ(*blocks.Block(0), std::string(kLarge, 'a'));
        EXPECT_THROW(WriteBlocks(QString::fromStdString(folder.File("copy")), {}, blocks), EFCreateError);
        EXPECT_FALSE(std::filesystem::exists(Path("copy")));
    }
}

TEST_F(FileBlocks, KeptBlocksStayWithinTheBudget)
{
    MakeSparse(folder.File("f"), 64 * kLarge, {});
    const TFileBlocks blocks(OpenSource(folder.File("f")), "f", 0, kLarge, 4 * kLarge);
    for (std::int64_t k = 0; k < 64; ++k) {
        (void)blocks.Block(k);
        EXPECT_LE(blocks.CachedBytes(), static_cast<std::size_t>(4 * kLarge));
    }
    EXPECT_EQ(blocks.CachedBytes(), static_cast<std::size_t>(4 * kLarge));
}

// A small file system that cannot hold the save: refused at once with the
// sizes, the old file untouched. Mounting needs root.
TEST_F(FileBlocks, SaveThatCannotFitIsRefusedBeforeWriting)
{
    const std::string mountPoint = folder.File("small");
    std::filesystem::create_directory(mountPoint);
    if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a small file system can be mounted only by root";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    const std::string target = mountPoint + "/doc";
    test::PutFile(std::filesystem::path(target), "old");
    Put("source", std::string(3 * kLarge, 's'));
    TFileBlocks blocks(OpenSource(folder.File("source")), "source", 0, kLarge);
    blocks.SetBlock(1, std::string(2 * kLarge, 'e'));
    try {
        WriteBlocks(QString::fromStdString(target), {}, blocks);
        ADD_FAILURE() << "the save was not refused";
    } catch (const EFCreateError& error) {
        EXPECT_NE(std::string(error.what()).find("1,048,576"), std::string::npos) << error.what();
    }
    EXPECT_EQ(test::GetFile(std::filesystem::path(target)), "old");
    EXPECT_EQ(test::NamesIn(mountPoint), std::vector<std::string>{"doc"});

    // One that fits goes in whole.
    TFileBlocks small(OpenSource(folder.File("source")), "source", 0, kLarge);
    small.SetBlock(0, "e");
    WriteBlocks(QString::fromStdString(target), {std::string_view("head:")}, small);
    EXPECT_EQ(test::GetFile(std::filesystem::path(target)), "head:e" + std::string(2 * kLarge, 's'));
}

// Random edits in random blocks of random files, saved over another file
// or over the source itself: the result is the original with exactly those
// edits, or, when the source was changed before the save, a refusal with
// the target as it was.
TEST_F(FileBlocks, RandomEditsAreSavedExactlyOrRefused)
{
    std::mt19937 random(4271);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const std::int64_t size = 1 + random() % (600 * kKB);
        const std::int64_t blockSize = (1 + random() % 16) * kKB;
        const std::string original = Tricky(random, static_cast<std::size_t>(size));
        Put("src", original);
        Put("other", "other file");
        const bool overSource = random() % 3 == 0;
        const bool changeSource = random() % 5 == 0;
        const std::string target = overSource ? folder.File("src") : folder.File("other");

        TFileBlocks blocks(OpenSource(folder.File("src")), "src", 0, blockSize);
        const std::vector<std::int64_t> starts =
            ReferenceStarts(size, blockSize, [&](std::int64_t at) { return static_cast<unsigned char>(original[at]); });
        const std::int64_t count = static_cast<std::int64_t>(starts.size()) - 1;
        std::map<std::int64_t, std::string> edits;
        const int editCount = static_cast<int>(random() % 6);
        for (int i = 0; i < editCount; ++i) {
            const std::int64_t k = random() % count;
            std::string bytes = Tricky(random, random() % (2 * blockSize));
            blocks.SetBlock(k, bytes);
            edits[k] = std::move(bytes);
        }
        std::string expected;
        std::int64_t offset = 0;
        for (std::int64_t k = 0; k < count; ++k) {
            ASSERT_EQ(blocks.Offset(k), offset);
            const std::string part = edits.contains(k)
                ? edits[k]
                : original.substr(starts[k], starts[k + 1] - starts[k]);
            if (!part.empty()) {
                ASSERT_EQ(blocks.IndexOf(offset + static_cast<std::int64_t>(random() % part.size())), k);
            }
            expected += part;
            offset += static_cast<std::int64_t>(part.size());
        }
        ASSERT_EQ(blocks.Size(), static_cast<std::int64_t>(expected.size()));

        const std::string before = test::GetFile(std::filesystem::path(target));
        if (changeSource) {
            ::usleep(20000);
            ASSERT_EQ(::truncate(folder.File("src").c_str(), size / 2), 0);
            EXPECT_THROW(WriteBlocks(QString::fromStdString(target), {}, blocks), EFCreateError);
            EXPECT_EQ(test::GetFile(std::filesystem::path(target)),
                      overSource ? original.substr(0, static_cast<std::size_t>(size / 2)) : before);
        } else {
            WriteBlocks(QString::fromStdString(target), {}, blocks);
            ASSERT_EQ(test::GetFile(std::filesystem::path(target)), expected);
        }
    }
}

} // namespace

#include "editor/Document.h"

namespace {

// A document over a file larger than what it loads: every block of the
// file is reachable through the store's window, and saved exactly.
class DocumentOverFile : public test::TempFolderTest {
protected:
    QString Q(std::string_view name) const { return QString::fromStdString(folder.File(name)); }

    // The document's block k into the store, edited to `bytes`.
    static void EditBlock(TDocument& doc, std::int64_t k, const std::string& bytes)
    {
        const int local = doc.BringBlock(k);
        ASSERT_EQ(doc.FirstBlock() + local, k);
        doc.InfoList1.Replace(local, TInfoBlock(bytes));
        doc.DataChanged = true;
    }
};

TEST_F(DocumentOverFile, EveryBlockOfAFilePastFourGigabytesIsReachable)
{
    const std::int64_t total = 4 * kGiB + kGiB / 4;
    MakeSparse(folder.File("big"), total, {{9000 * kLarge + 10, "past two"}, {total - 6, "last\r\n"}});
    TDocument doc;
    doc.Load(Q("big"));
    doc.SetFileName(Q("big"));
    ASSERT_TRUE(doc.Windowed());
    EXPECT_EQ(doc.BlockCount, kLargeFileDivisionCount);
    EXPECT_EQ(doc.BlockSize, kLargeFileDivisionSize);
    EXPECT_EQ(doc.TotalBlocks(), total / kLarge);
    EXPECT_EQ(doc.WholeSize(), total);

    // The end: the window's last block is the file's.
    EXPECT_EQ(doc.BringBlock(doc.TotalBlocks() - 1), doc.BlockCount - 1);
    EXPECT_EQ(doc.FirstBlock(), doc.TotalBlocks() - doc.BlockCount);
    EXPECT_EQ(doc.InfoList1.View(doc.BlockCount - 1).substr(kLarge - 6), "last\r\n");
    // Back one from the window's first block: the window ends there.
    const std::int64_t before = doc.FirstBlock() - 1;
    EXPECT_EQ(doc.BringBlock(before), doc.BlockCount - 1);
    EXPECT_EQ(doc.FirstBlock() + doc.BlockCount - 1, before);
    // Back to a block past 2 GiB, then to the start and forward to it:
    // the window ends there, then starts there.
    EXPECT_EQ(doc.BringBlock(9000), doc.BlockCount - 1);
    EXPECT_EQ(doc.InfoList1.View(doc.BlockCount - 1).substr(10, 8), "past two");
    EXPECT_EQ(doc.BringBlock(0), 0);
    EXPECT_EQ(doc.FirstBlock(), 0);
    EXPECT_EQ(doc.BringBlock(9000), 0);
    EXPECT_EQ(doc.InfoList1.View(0).substr(10, 8), "past two");
    EXPECT_EQ(doc.WholeSize(), total);
}

TEST_F(DocumentOverFile, EditsInDistantBlocksAreSavedExactly)
{
    std::mt19937 random(9);
    const std::string original = Tricky(random, 6 * 1048576 + 12345);
    Put("doc", original);
    TDocument doc;
    doc.Load(Q("doc"));
    doc.SetFileName(Q("doc"));
    ASSERT_TRUE(doc.Windowed());
    const std::vector<std::int64_t> starts = ReferenceStarts(
        static_cast<std::int64_t>(original.size()), kLarge,
        [&](std::int64_t at) { return static_cast<unsigned char>(original[static_cast<std::size_t>(at)]); });
    const std::int64_t count = static_cast<std::int64_t>(starts.size()) - 1;
    ASSERT_EQ(doc.TotalBlocks(), count);
    // The store's blocks are the file's blocks, the fourth cut like the rest.
    for (std::int32_t k = 0; k < doc.InfoList1.Count(); ++k)
        EXPECT_EQ(doc.InfoList1.View(k).size(), static_cast<std::size_t>(starts[k + 1] - starts[k]));

    const std::map<std::int64_t, std::string> edits = {
        {1, "one"}, {10, std::string(300000, '\x81')}, {count - 1, ""}, {count - 3, "\r"}};
    for (const auto& [k, bytes] : edits)
        EditBlock(doc, k, bytes);
    std::string expected;
    for (std::int64_t k = 0; k < count; ++k)
        expected += edits.contains(k) ? edits.at(k)
                                      : original.substr(static_cast<std::size_t>(starts[k]),
                                                        static_cast<std::size_t>(starts[k + 1] - starts[k]));
    EXPECT_EQ(doc.WholeSize(), static_cast<std::int64_t>(expected.size()));
    EXPECT_TRUE(doc.WholeBytes() == expected);

    // A backup of the edited document, then the save over its own file.
    ASSERT_TRUE(doc.SaveToBackup(Q("backup")));
    EXPECT_TRUE(Get("backup") == expected);
    doc.Save();
    EXPECT_TRUE(Get("doc") == expected);
    EXPECT_FALSE(doc.DataChanged);
    EXPECT_FALSE(doc.ChangedOnDisk());
    // The blocks now come from the file just written, where they stand.
    EXPECT_TRUE(doc.InfoList1.View(doc.BringBlock(10)) == edits.at(10));
    EditBlock(doc, 2, "two");
    doc.SaveAs(Q("copy"));
    expected.replace(static_cast<std::size_t>(starts[1] + 3),
                     static_cast<std::size_t>(starts[3] - starts[2]), "two");
    EXPECT_TRUE(Get("copy") == expected);
}

TEST_F(DocumentOverFile, RedivisionKeepsEveryByte)
{
    std::mt19937 random(11);
    const std::string original = Tricky(random, 3 * 1048576 + 5);
    Put("doc", original);
    struct Case {
        std::int32_t count;
        std::int32_t size;
        bool windowed;
    };
    for (const Case c : {Case{2, 65536, true}, Case{-1, 1024, false}, Case{0, 16384, false}, Case{1024, 262144, false}}) {
        SCOPED_TRACE(c.count);
        TDocument doc;
        doc.Load(Q("doc"));
        doc.SetFileName(Q("doc"));
        doc.DivisionCount = c.count;
        doc.DivisionSize = c.size;
        ASSERT_TRUE(doc.RedivideTakingRest());
        EXPECT_EQ(doc.Windowed(), c.windowed);
        EXPECT_TRUE(doc.WholeBytes() == original);
        const std::size_t first = doc.InfoList1.View(0).size();
        doc.InfoList1.Replace(0, TInfoBlock("X"));
        doc.DataChanged = true;
        doc.Redivide(); // an edit, divided again: windowed over a copy of the document
        EXPECT_EQ(doc.Windowed(), c.windowed);
        EXPECT_TRUE(doc.WholeBytes() == "X" + original.substr(first));
    }
}

TEST_F(DocumentOverFile, DevicesAndFifosAreRefusedNamingThem)
{
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
    for (const QString& name : {QStringLiteral("/dev/zero"), QStringLiteral("/dev/null"), Q("fifo")}) {
        TDocument doc;
        try {
            doc.Load(name);
            ADD_FAILURE() << name.toStdString() << " was opened";
        } catch (const EDocumentLoad& error) {
            EXPECT_EQ(error.Failure(), TLoadFailure::Unreadable);
            EXPECT_NE(std::string(error.what()).find(name.toStdString()), std::string::npos) << error.what();
        }
        EXPECT_EQ(doc.WholeSize(), 0);
    }
}

} // namespace
