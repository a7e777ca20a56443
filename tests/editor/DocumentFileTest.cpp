// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/DocumentFile.h"

#include "editor/Document.h"

#include "model/InfoList.h"
#include "platform/AtomicFile.h"
#include "support/CasePrinter.h"
#include "support/QtTempFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace peruka;

namespace {

using test::GetFile;
using test::Native;
using test::PutFile;

// Uses lstat, not stat, so a symbolic link reports its own type; the S_ISLNK checks below depend
// on that. If lstat fails, the expectation is recorded and the zeroed struct gives mode 0.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(Native(path).c_str(), &st), 0) << path.toStdString();
    return st.st_mode;
}

// The standard fixes the output of mt19937, so a seed yields the same bytes on each run. The bytes
// range over all values, so CR, LF and lead bytes can fall on block edges.
std::string Pattern(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(random() & 0xFF);
    return s;
}

// Runs `body` as a user without rights on root-owned files: as root, in a
// child that drops to nobody; otherwise here. `body` returns 0 on success.
int AsOrdinaryUser(const std::function<int()>& body)
{
    // Without root the body runs in the test process itself. With root it runs in a forked copy,
    // so what it writes to captured variables is lost there and its return value is the one result
    // the caller can rely on.
    if (::geteuid() != 0)
        return body();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters: setgroups and setgid need root rights, which setuid gives up for
        // good, so setuid comes last. Exit code 90 tells a failed drop apart from the body's own
        // codes.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that died from a signal has no exit code and is reported as 99, so a crash in the
    // body cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own store and
// shares no loaded blocks with another.
class DocumentFile : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // Readable for the unprivileged child of AsOrdinaryUser.
        ::chmod(folder.Root().c_str(), 0755);
    }
    // The folder and the names in it as the QString paths the program takes.
    QString Root() const { return test::QtRoot(folder); }
    QString Path(const QString& name) const { return test::QtPath(folder, name); }
    QStringList Entries() const
    {
        // Hidden and System are included so that a leftover temporary with a leading dot, a FIFO
        // or a broken link would show up. The list comes sorted by name, which lets tests compare
        // it with a literal list.
        return QDir(Root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    TInfoList store_;
};

// --- reading ---------------------------------------------------------------

TEST_F(DocumentFile, EmptyFileGivesOneEmptyBlock)
{
    PutFile(Path("empty"), "");
    // A division count of -1 keeps all blocks of a file this small. An empty file still gives one
    // block of size 0, so the store holds a block even when there are no bytes.
    const TDocumentLoad load = LoadDocument(Path("empty"), store_, -1, 1024);
    EXPECT_EQ(store_.Count(), 1);
    EXPECT_EQ(store_.Size(), 0);
    EXPECT_EQ(load.Division.BlockCount, 1);
    EXPECT_EQ(load.Division.BlockSize, 0);
    EXPECT_TRUE(load.WholeFile);
    EXPECT_TRUE(load.Rest.IsEmpty());
}

// Describes the two bytes before offset 1024 and the length expected of block 0. A CR there pulls
// in the LF that follows, and a lone lead byte pulls in its second byte, giving 1025; otherwise
// the block stays at 1024.
struct ExtensionCase {
    const char* name;
    unsigned char before; // byte 1022
    unsigned char last;   // byte 1023, the last of block 0
    std::int32_t block0;

    // GoogleTest finds this friend through argument-dependent lookup and prints the named fields
    // when a case fails, instead of a raw byte dump of the struct.
    friend void PrintTo(const ExtensionCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("before", c.before)("last", c.last)("block0", c.block0);
    }
};

class DocumentFileExtension : public DocumentFile,
                              public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(DocumentFileExtension, BlockTakesOneMoreByte)
{
    const ExtensionCase& c = GetParam();
    // 3000 bytes make three blocks in either case: 1024 + 1024 + 952, or 1025 + 1024 + 951 when
    // block 0 takes a byte more.
    std::string bytes(3000, 'a');
    bytes[1022] = static_cast<char>(c.before);
    bytes[1023] = static_cast<char>(c.last);
    // Byte 1024 is LF in all cases, so it is the byte that block 0 either takes in or leaves to
    // block 1.
    bytes[1024] = '\n';
    PutFile(Path("f"), bytes);
    const TDocumentLoad load = LoadDocument(Path("f"), store_, -1, 1024);
    EXPECT_EQ(load.Division.BlockCount, 3);
    EXPECT_EQ(store_.View(0).size(), static_cast<std::size_t>(c.block0));
    // Comparing the joined blocks with the input shows that the byte moved into block 0 is neither
    // lost nor repeated at the start of block 1.
    EXPECT_EQ(store_.Memory(), bytes);
    EXPECT_EQ(store_.TagView(1), "1");
}

// In the third row 0x82 at 1022 already pairs with 0xA0 at 1023. The pair ends exactly at the
// edge, so the block must not grow, although the last byte is above the ASCII range.
const ExtensionCase kExtensionCases[] = {
    {"CarriageReturn", 'a', 0x0D, 1025},
    {"LeadByteAfterSingleBytes", 'a', 0x82, 1025},
    {"TrailByteOfAPair", 0x82, 0xA0, 1024},
    {"PlainByte", 'a', 'b', 1024},
};
INSTANTIATE_TEST_SUITE_P(Table, DocumentFileExtension, ::testing::ValuesIn(kExtensionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentFile, DivisionCountZeroIsOneBlockOfTheWholeFile)
{
    PutFile(Path("f"), std::string(300000, 'x'));
    // With a count of 0 the division size has no effect on the split: 300000 bytes stay one block
    // although the size given is 65536.
    const TDocumentLoad load = LoadDocument(Path("f"), store_, 0, 65536);
    EXPECT_EQ(store_.Count(), 1);
    EXPECT_EQ(load.Division.BlockSize, 300000);
    EXPECT_EQ(load.Division.DivisionCount, 0);
    EXPECT_TRUE(load.WholeFile);
}

TEST_F(DocumentFile, OutOfRangeSettingsAreTakenAsZeroAnd16KB)
{
    PutFile(Path("f"), std::string(40000, 'x'));
    // Both values are replaced, the count 5000 by 0 and the size 1000 by 16384. The single block
    // proves the count took effect, since 40000 bytes cut at 16384 would give three blocks.
    const TDocumentLoad load = LoadDocument(Path("f"), store_, 5000, 1000);
    EXPECT_EQ(load.Division.DivisionCount, 0);
    EXPECT_EQ(load.Division.DivisionSize, 16384);
    EXPECT_EQ(store_.Count(), 1);
}

TEST_F(DocumentFile, FileAboveOneMegabyteGetsFourBlocksOf256KB)
{
    // One byte above 1048576, the smallest size that switches to the large-file division. The
    // settings passed to the load, -1 and 16384, are then replaced by 4 and 262144.
    const std::string bytes = Pattern(1048577, 1);
    PutFile(Path("big"), bytes);
    const TDocumentLoad load = LoadDocument(Path("big"), store_, -1, 16384);
    EXPECT_EQ(load.Division.DivisionCount, 4);
    EXPECT_EQ(load.Division.DivisionSize, 262144);
    EXPECT_EQ(load.Division.BlockCount, 4);
    EXPECT_EQ(load.FileSize, 1048577);
    // Four blocks of 262144 make 1048576, but random bytes can put a CR or a lead byte on an edge
    // and shift it. The stored size is therefore checked within three bytes, and the checks below
    // use the actual size.
    EXPECT_GE(store_.Size(), 1048576 - 3);
    EXPECT_LE(store_.Size(), 1048576 + 3);
    EXPECT_EQ(store_.Memory(), std::string_view(bytes).substr(0, store_.Size()));
    // If the shifted edges take in one byte more, all 1048577 bytes are loaded and nothing is left
    // over, so neither outcome may be fixed in advance.
    EXPECT_EQ(load.WholeFile, store_.Size() == 1048577);
    if (!load.WholeFile) {
        EXPECT_EQ(load.Rest.Source, Path("big"));
        // The rest begins exactly where the store ends. A lower offset would write bytes twice on
        // saving, a higher one would drop them.
        EXPECT_EQ(load.Rest.Offset, store_.Size());
    }
}

TEST_F(DocumentFile, OneMegabyteExactlyKeepsTheSettings)
{
    // The limit itself still counts as small: 1048576 / 16384 gives 64 blocks with the settings
    // untouched.
    PutFile(Path("f"), std::string(1048576, 'x'));
    const TDocumentLoad load = LoadDocument(Path("f"), store_, -1, 16384);
    EXPECT_EQ(load.Division.DivisionCount, -1);
    EXPECT_EQ(load.Division.DivisionSize, 16384);
    EXPECT_EQ(load.Division.BlockCount, 64);
    EXPECT_TRUE(load.WholeFile);
}

TEST_F(DocumentFile, DivisionCountThatKeepsSomeBlocksLeavesTheRest)
{
    PutFile(Path("f"), std::string(5000, 'y'));
    // Two blocks of 1024 are kept, so bytes 0 to 2047 are in the store and the remaining 2952 are
    // described by the rest at offset 2048.
    const TDocumentLoad load = LoadDocument(Path("f"), store_, 2, 1024);
    EXPECT_EQ(store_.Count(), 2);
    EXPECT_EQ(store_.Size(), 2048);
    EXPECT_FALSE(load.WholeFile);
    EXPECT_EQ(load.Rest.Offset, 2048);
}

TEST_F(DocumentFile, FailuresAreDistinctAndLeaveTheStoreAlone)
{
    // The store is filled beforehand so that the checks at the end can show that a failed load
    // neither clears it nor adds to it.
    store_.AddText("keep", "t");
    PutFile(Path("locked"), "secret");
    ::chmod(Native(Path("locked")).c_str(), 0);
    // An ordinary blocking open of a FIFO for reading waits until a writer appears, so a load that
    // did this would hang here instead of reporting a failure.
    ASSERT_EQ(::mkfifo(Native(Path("fifo")).c_str(), 0666), 0);
    QDir(Root()).mkdir("folder");

    // Returns the failure kind and its message. A load that does not throw yields Unstable with
    // "loaded", which matches none of the expectations below, so an unexpected success cannot
    // pass.
    const auto failure = [&](const QString& name) {
        try {
            (void)LoadDocument(name, store_, -1, 16384);
        } catch (const EDocumentLoad& e) {
            return std::make_pair(e.Failure(), std::string(e.what()));
        }
        return std::make_pair(TLoadFailure::Unstable, std::string("loaded"));
    };
    EXPECT_EQ(failure(Path("none")),
              std::make_pair(TLoadFailure::Missing, (Path("none") + " は開けません。!!").toStdString()));
    // A path beneath a missing folder, and further down an empty name, count as Missing just like
    // an absent file.
    EXPECT_EQ(failure(Path("none/deeper")).first, TLoadFailure::Missing);
    EXPECT_EQ(failure(Path("folder")).first, TLoadFailure::Folder);
    EXPECT_EQ(failure(Path("fifo")),
              std::make_pair(TLoadFailure::Unreadable,
                             ("ファイル " + Path("fifo") + " は開けません").toStdString()));
    EXPECT_EQ(failure(QString()).first, TLoadFailure::Missing);
    EXPECT_EQ(store_.Count(), 1);
    EXPECT_EQ(store_.Memory(), "keep");

    const QString locked = Path("locked");
    // Root can read a file of mode 0, so the check needs an ordinary user. The body uses a store
    // of its own and returns 0 for the right failure, 2 for another one and 1 if the file loaded.
    EXPECT_EQ(AsOrdinaryUser([&] {
                  TInfoList store;
                  try {
                      (void)LoadDocument(locked, store, -1, 16384);
                  } catch (const EDocumentLoad& e) {
                      return e.Failure() == TLoadFailure::Unreadable ? 0 : 2;
                  }
                  return 1;
              }),
              0);
}

TEST_F(DocumentFile, GetFileSizeIsMinusOneForMissingAndFolders)
{
    PutFile(Path("f"), "12345");
    EXPECT_EQ(GetFileSize(Path("f")), 5);
    EXPECT_EQ(GetFileSize(Path("none")), -1);
    // A folder does have a size for the file system, but it is reported as -1 like a missing file,
    // so a negative result means there is no file to load.
    EXPECT_EQ(GetFileSize(Root()), -1);
}

// A file that changes between the size probe and the read.
class DocumentFileChanging : public DocumentFile {
protected:
    // The hook is global and its lambda refers to the fixture and to locals of the test body. Left
    // in place, it would be called by a load in a later test, after those objects are gone.
    void TearDown() override { detail::SetLoadProbeHook({}); }
};

TEST_F(DocumentFileChanging, GrowingOnceIsReadWhole)
{
    PutFile(Path("f"), std::string(1000, 'a'));
    // The hook gets the number of the attempt, starting at 0. Changing the file on the first
    // attempt alone leaves it stable for the next one, which must then deliver all 1500 new bytes
    // and none of the old.
    detail::SetLoadProbeHook([&](int attempt) {
        if (attempt == 0)
            PutFile(Path("f"), std::string(1500, 'b'));
    });
    const TDocumentLoad load = LoadDocument(Path("f"), store_, -1, 1024);
    EXPECT_EQ(store_.Memory(), std::string(1500, 'b'));
    EXPECT_EQ(load.FileSize, 1500);
    EXPECT_TRUE(load.WholeFile);
}

TEST_F(DocumentFileChanging, ShrinkingOnceIsReadWhole)
{
    PutFile(Path("f"), std::string(5000, 'a'));
    detail::SetLoadProbeHook([&](int attempt) {
        if (attempt == 0)
            PutFile(Path("f"), std::string(10, 'c'));
    });
    // The first probe sees 5000 bytes, which would make five blocks of 1024, but the file now
    // holds 10. The division has to be worked out again from the new size, giving one block.
    const TDocumentLoad load = LoadDocument(Path("f"), store_, -1, 1024);
    EXPECT_EQ(store_.Memory(), std::string(10, 'c'));
    EXPECT_EQ(load.Division.BlockCount, 1);
}

TEST_F(DocumentFileChanging, GrowingPastOneMegabyteGetsTheLargeFileDivision)
{
    PutFile(Path("f"), std::string(1000, 'a'));
    detail::SetLoadProbeHook([&](int attempt) {
        if (attempt == 0)
            PutFile(Path("f"), std::string(2000000, 'd'));
    });
    const TDocumentLoad load = LoadDocument(Path("f"), store_, -1, 1024);
    // The first probe saw 1000 bytes, so the small-file settings applied then. The repeated
    // attempt sees 2000000 and must choose the large-file division afresh.
    EXPECT_EQ(load.Division.DivisionCount, 4);
    // The file is all 'd', so no edge is shifted and the four blocks hold exactly 4 * 262144
    // bytes.
    EXPECT_EQ(store_.Size(), 1048576);
    EXPECT_FALSE(load.WholeFile);
}

TEST_F(DocumentFileChanging, AlwaysChangingIsRefused)
{
    store_.AddText("keep", "t");
    PutFile(Path("f"), "x");
    int calls = 0;
    detail::SetLoadProbeHook([&](int attempt) {
        ++calls;
        // The size grows by one with the attempt number (10, 11, 12 and so on), so no attempt
        // finds the file as the one before left it.
        PutFile(Path("f"), std::string(static_cast<std::size_t>(10 + attempt), 'e'));
    });
    try {
        (void)LoadDocument(Path("f"), store_, -1, 1024);
        FAIL() << "loaded a file that kept changing";
    } catch (const EDocumentLoad& e) {
        EXPECT_EQ(e.Failure(), TLoadFailure::Unstable);
    }
    // More than one call shows that the load tried again before giving up; the exact number of
    // attempts is left open.
    EXPECT_GT(calls, 1);
    EXPECT_EQ(store_.Memory(), "keep");
}

// --- writing ---------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    const char* file;
    std::int32_t divisionCount;
    std::int32_t divisionSize;

    friend void PrintTo(const RoundTripCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("file", c.file)("divisionCount", c.divisionCount)("divisionSize", c.divisionSize);
    }
};

class DocumentFileRoundTrip : public DocumentFile,
                              public ::testing::WithParamInterface<RoundTripCase> {};

// Opened and saved without an edit is the same file, however much of it
// the division kept in the store.
TEST_P(DocumentFileRoundTrip, SavedUneditedIsTheSameFile)
{
    const RoundTripCase& c = GetParam();
    const QString source = QString::fromUtf8(c.file);
    // Which system programs exist depends on the machine. GetFileSize gives -1 for a missing one,
    // and the case is then skipped rather than failed.
    if (GetFileSize(source) < 0)
        GTEST_SKIP() << c.file << " is not installed";
    const std::string original = GetFile(source);
    const TDocumentLoad load = LoadDocument(source, store_, c.divisionCount, c.divisionSize);
    EXPECT_EQ(load.WholeFile, store_.Size() == static_cast<std::int32_t>(original.size()));
    (void)WriteDocument(Path("copy"), store_, {}, load.Rest);
    // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both operands on a
    // mismatch, here whole binaries.
    EXPECT_TRUE(GetFile(Path("copy")) == original) << c.file;
}

// The rows pair real binaries with full, single-block and partial divisions. For a file above 1 MB
// a count of -1 or 0 gives way to the four large blocks, so those rows also exercise copying an
// unloaded rest.
const RoundTripCase kRoundTripCases[] = {
    {"LsAllBlocks1KB", "/usr/bin/ls", -1, 1024},
    {"LsOneBlock", "/usr/bin/ls", 0, 16384},
    {"LsTwoBlocksOnly", "/usr/bin/ls", 2, 4096},
    {"EnvAllBlocks", "/usr/bin/env", -1, 16384},
    {"CmakeLargeFile", "/usr/bin/cmake", -1, 16384},
    {"CmakeOneBlockSetting", "/usr/bin/cmake", 0, 1024},
    {"LibcLargeFile", "/usr/lib/x86_64-linux-gnu/libc.so.6", 1, 1024},
};
INSTANTIATE_TEST_SUITE_P(Table, DocumentFileRoundTrip, ::testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files made of the bytes that decide where a block ends (CR, LF, lead and
// trail bytes), with sizes around the block edges, under every kind of
// division: loaded and written back, each is itself again.
TEST_F(DocumentFile, EveryDivisionRoundTripsBlockEdgeBytes)
{
    const char alphabet[] = {'\r', '\n', 'a', '\x82', '\xA0', '\x81', '\x40', '\xE0', '\x00', '\xFF'};
    std::mt19937 random(11);
    // The sizes sit one below, on and one above multiples of 1024 and 2048, so an edge byte can be
    // the last byte of the file or have just one byte after it.
    const std::size_t sizes[] = {1, 2, 1023, 1024, 1025, 2047, 2048, 2049, 3072, 5000};
    const std::int32_t counts[] = {-1, 0, 1, 2, 3};
    const std::int32_t blockSizes[] = {1024, 2048};
    for (const std::size_t n : sizes) {
        for (int sample = 0; sample < 4; ++sample) {
            std::string bytes(n, '\0');
            for (char& c : bytes)
                c = alphabet[random() % sizeof alphabet];
            PutFile(Path("in"), bytes);
            for (const std::int32_t count : counts) {
                for (const std::int32_t size : blockSizes) {
                    // A new store for each division keeps blocks of the previous load out of the
                    // comparison. In all there are 10 sizes * 4 samples * 5 counts * 2 block
                    // sizes, or 400 round trips.
                    TInfoList store;
                    const TDocumentLoad load = LoadDocument(Path("in"), store, count, size);
                    // What was loaded must be an unbroken start of the file, whatever its length.
                    EXPECT_EQ(std::string(store.Memory()), bytes.substr(0, store.Memory().size()));
                    EXPECT_EQ(load.WholeFile, store.Size() == static_cast<std::int32_t>(n));
                    (void)WriteDocument(Path("out"), store, {}, load.Rest);
                    // Stops at the first mismatch, because thousands of similar failures would
                    // hide it. The fixed seed makes the same bytes appear again on the next run.
                    ASSERT_TRUE(GetFile(Path("out")) == bytes)
                        << "size " << n << " count " << count << " block " << size;
                }
            }
        }
    }
}

TEST_F(DocumentFile, PartialLoadSavedOverItsSourceKeepsEveryByte)
{
    // The target is also the source of the unloaded bytes, about 2 MB of them. A writer that
    // emptied the target before copying the rest would destroy what it still has to read.
    const std::string original = Pattern(3 * 1048576 + 12345, 7);
    PutFile(Path("big.bin"), original);
    const TDocumentLoad load = LoadDocument(Path("big.bin"), store_, -1, 16384);
    ASSERT_FALSE(load.WholeFile);
    (void)WriteDocument(Path("big.bin"), store_, {}, load.Rest);
    EXPECT_TRUE(GetFile(Path("big.bin")) == original);
    EXPECT_EQ(Entries(), QStringList{"big.bin"});
}

TEST_F(DocumentFile, EditedBlocksThenSetAsideThenRest)
{
    // The file is A B C; the store holds an edited A, the window set B
    // aside, C was never loaded.
    PutFile(Path("doc"), "AAAAbbbbCCCC");
    TInfoList store;
    store.AddText("aa", "0");
    // Offset 8 is where CCCC starts in the file on disk. The bytes before it are now represented
    // by the store and by the set-aside text.
    const TDocumentRest rest{Path("doc"), 8};
    // The output is the store, then the set-aside bytes, then the rest: "aa" + "bbbb" + "CCCC".
    const TDocumentRest after = WriteDocument(Path("doc"), store, "bbbb", rest);
    EXPECT_EQ(GetFile(Path("doc")), "aabbbbCCCC");
    EXPECT_EQ(after.Source, Path("doc"));
    // The returned rest refers to the file just written. It starts at 2, right after "aa", so it
    // covers the set-aside bytes as well as CCCC.
    EXPECT_EQ(after.Offset, 2);

    // The window forgets its set-aside bytes and adopts the new rest.
    TInfoList edited;
    // The set-aside argument is empty this time, since bbbb is now part of the rest; passing it
    // again would write it twice. The new text of six bytes replaces the first two.
    edited.AddText("edited", "0");
    (void)WriteDocument(Path("doc"), edited, {}, after);
    EXPECT_EQ(GetFile(Path("doc")), "editedbbbbCCCC");
}

TEST_F(DocumentFile, WholeDocumentWriteHasNoRest)
{
    store_.AddText("whole", "0");
    EXPECT_TRUE(WriteDocument(Path("new"), store_).IsEmpty());
    EXPECT_EQ(GetFile(Path("new")), "whole");
}

TEST_F(DocumentFile, OddFileNamesAreWrittenAsThemselves)
{
    store_.AddText("x", "0");
    // The last name is 84 characters of three UTF-8 bytes each, 252 in all, close to the usual
    // limit of 255. A temporary named by adding a few more characters to the target's name would
    // not fit.
    for (const QString& name : {QStringLiteral("with space"), QStringLiteral("-dash"),
                               QStringLiteral("$(touch pwned)"), QStringLiteral("line\nbreak"),
                               QStringLiteral("日本語のファイル.txt"), QString(84, u'長')}) {
        (void)WriteDocument(Path(name), store_);
        EXPECT_EQ(GetFile(Path(name)), "x") << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(Path("pwned")));
    // Six names give six entries, so no name was split or altered into another file and no
    // temporary was left behind.
    EXPECT_EQ(Entries().size(), 6);
}

TEST_F(DocumentFile, WritesThroughASymbolicLink)
{
    QDir(Root()).mkdir("real");
    PutFile(Path("real/file.txt"), "old");
    ASSERT_EQ(::symlink("real/file.txt", Native(Path("link")).c_str()), 0);
    // link2 points to link, which points to real/file.txt, so the writer has to follow more than
    // one step. Both targets are relative and resolve against the folder that holds the link.
    ASSERT_EQ(::symlink("link", Native(Path("link2")).c_str()), 0);
    store_.AddText("new", "0");
    (void)WriteDocument(Path("link2"), store_);
    EXPECT_TRUE(S_ISLNK(ModeOf(Path("link2"))));
    EXPECT_TRUE(S_ISLNK(ModeOf(Path("link"))));
    EXPECT_EQ(GetFile(Path("real/file.txt")), "new");
    // The folder of the real file is checked as well, because that is where a temporary for the
    // replacement could have been left.
    EXPECT_EQ(QDir(Path("real")).entryList(QDir::Files | QDir::Hidden), QStringList{"file.txt"});
}

TEST_F(DocumentFile, DanglingLinkCreatesTheFileItNames)
{
    // The target does not exist yet. The save has to create target.txt and keep the link, rather
    // than put a regular file in the link's place.
    ASSERT_EQ(::symlink("target.txt", Native(Path("link")).c_str()), 0);
    store_.AddText("made", "0");
    (void)WriteDocument(Path("link"), store_);
    EXPECT_EQ(GetFile(Path("target.txt")), "made");
    EXPECT_TRUE(S_ISLNK(ModeOf(Path("link"))));
}

TEST_F(DocumentFile, LinkLoopIsRefused)
{
    // The two links point at each other, so following them never reaches a file; the write must
    // end with an error instead of going round.
    ASSERT_EQ(::symlink("b", Native(Path("a")).c_str()), 0);
    ASSERT_EQ(::symlink("a", Native(Path("b")).c_str()), 0);
    store_.AddText("x", "0");
    EXPECT_THROW((void)WriteDocument(Path("a"), store_), EFCreateError);
}

TEST_F(DocumentFile, ReplaceLinkPolicyNeverWritesWhereTheLinkPoints)
{
    PutFile(Path("victim"), "precious");
    // With ReplaceLink the name itself is what gets written: the link gives way to a regular file
    // holding the data, and the file it pointed to keeps its content.
    ASSERT_EQ(::symlink("victim", Native(Path("backup")).c_str()), 0);
    store_.AddText("backup data", "0");
    (void)WriteDocument(Path("backup"), store_, {}, {}, TLinkPolicy::ReplaceLink);
    EXPECT_EQ(GetFile(Path("victim")), "precious");
    EXPECT_TRUE(S_ISREG(ModeOf(Path("backup"))));
    EXPECT_EQ(GetFile(Path("backup")), "backup data");
}

TEST_F(DocumentFile, PermissionBitsAreKept)
{
    store_.AddText("x", "0");
    // The last two modes carry the set-user-ID and set-group-ID bits, which is why the check masks
    // with 07777 and not 0777.
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755), mode_t(0604), mode_t(04755),
                              mode_t(02750)}) {
        // The content is written before the chmod because writing to a file can clear its set-ID
        // bits, which would spoil the starting state.
        PutFile(Path("f"), "old");
        ASSERT_EQ(::chmod(Native(Path("f")).c_str(), mode), 0);
        (void)WriteDocument(Path("f"), store_);
        EXPECT_EQ(ModeOf(Path("f")) & 07777, mode);
    }
}

TEST_F(DocumentFile, NewFileGetsTheUmaskMode)
{
    // The umask belongs to the whole process, so it is put back right after the write. A new file
    // starts from 0666, and 0666 without the bits of 027 is 0640.
    const mode_t old = ::umask(027);
    store_.AddText("x", "0");
    (void)WriteDocument(Path("new"), store_);
    ::umask(old);
    EXPECT_EQ(ModeOf(Path("new")) & 07777, mode_t(0640));
}

TEST_F(DocumentFile, FailedWriteNamesTheFileAndLeavesItAlone)
{
    QDir(Root()).mkdir("folder");
    PutFile(Path("folder/inside"), "content");
    store_.AddText("x", "0");
    try {
        (void)WriteDocument(Path("folder"), store_);
        FAIL() << "wrote over a folder";
    } catch (const EFCreateError& e) {
        // The toolkit's message, and on the next line what stood in the way.
        EXPECT_EQ(std::string(e.what()),
                  ("ファイル " + Path("folder") + " を作成できません\n" + Path("folder") + " はフォルダです。").toStdString());
    }
    EXPECT_EQ(GetFile(Path("folder/inside")), "content");
    EXPECT_THROW((void)WriteDocument(Path("no/such/folder/f"), store_), EFCreateError);
    EXPECT_THROW((void)WriteDocument(QString(), store_), EFCreateError);
}

TEST_F(DocumentFile, UnreadableRestFailsTheWholeWrite)
{
    PutFile(Path("doc"), "old");
    store_.AddText("new", "0");
    // The rest names a file that does not exist, so the new document cannot be completed. The old
    // content must survive and no half-written temporary may remain.
    EXPECT_THROW((void)WriteDocument(Path("doc"), store_, {}, TDocumentRest{Path("gone"), 0}),
                 EFCreateError);
    EXPECT_EQ(GetFile(Path("doc")), "old");
    EXPECT_EQ(Entries(), QStringList{"doc"});
}

TEST_F(DocumentFile, ReadOnlyFolderAndReadOnlyFileAreRefused)
{
    // Two separate obstacles: ro/doc is writable itself but its folder is not, while rofile is
    // read-only itself. The folder goes back to 0755 before the checks so that its entries can be
    // removed during clean-up.
    QDir(Root()).mkdir("ro");
    PutFile(Path("ro/doc"), "old");
    PutFile(Path("rofile"), "old");
    ::chmod(Native(Path("ro/doc")).c_str(), 0666);
    ::chmod(Native(Path("ro")).c_str(), 0555);
    ::chmod(Native(Path("rofile")).c_str(), 0444);
    const QString inReadOnlyFolder = Path("ro/doc");
    const QString readOnlyFile = Path("rofile");
    const int result = AsOrdinaryUser([&] {
        TInfoList store;
        store.AddText("new", "0");
        int failures = 0;
        // For a user who owns the test folder, the system would allow a rename over a read-only
        // file, since that depends on the folder. The refusal of rofile must therefore come from
        // the file's own mode.
        for (const QString& target : {inReadOnlyFolder, readOnlyFile}) {
            try {
                (void)WriteDocument(target, store);
            } catch (const EFCreateError&) {
                ++failures;
            }
        }
        return failures == 2 ? 0 : 1;
    });
    ::chmod(Native(Path("ro")).c_str(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetFile(Path("ro/doc")), "old");
    EXPECT_EQ(GetFile(Path("rofile")), "old");
    EXPECT_EQ(QDir(Path("ro")).entryList(QDir::Files | QDir::Hidden), QStringList{"doc"});
}

// A full disk, made with the file-size limit: the write fails in the middle
// and the old file survives whole.
TEST_F(DocumentFile, FullDiskLeavesTheOldFile)
{
    const std::string old = Pattern(100000, 3);
    PutFile(Path("doc"), old);
    PutFile(Path("source"), Pattern(400000, 4));
    const QString doc = Path("doc");
    const QString source = Path("source");
    // The size limit and the ignored signal apply to the whole process, so they are confined to a
    // child. It leaves through _exit, which skips the test framework's clean-up of the shared
    // folder.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // By default SIGXFSZ kills the process when a file passes the limit. Once it is ignored,
        // the write call fails with an error instead, as it would on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // The store gives 150000 bytes and the source 400000, so the limit of 200000 is hit 50000
        // bytes into copying the rest, after the store has been written.
        const struct rlimit limit {200000, 200000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TInfoList store;
        store.AddText(std::string(150000, 'n'), "0");
        try {
            (void)WriteDocument(doc, store, {}, TDocumentRest{source, 0});
        } catch (const EFCreateError&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code 0 is reached solely through the expected exception; a completed save exits with 1,
    // and death by a signal fails the first half of the condition.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(GetFile(Path("doc")) == old);
    EXPECT_EQ(Entries(), (QStringList{"doc", "source"}));
}

// Killed in the middle of a save, the target is the old file or the new
// one, never a mixture or a stub.
TEST_F(DocumentFile, KilledDuringASaveLeavesAWholeFile)
{
    // Each version is one repeated letter, so a mixture of the two or a shortened file equals
    // neither string.
    const std::string first(8 << 20, 'A');
    const std::string second(8 << 20, 'B');
    PutFile(Path("doc"), first);
    const QString doc = Path("doc");
    // The different delays aim at different moments of a save. Each round starts from whichever
    // whole version the previous one left.
    for (int delayMs : {1, 5, 20, 60}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child saves without end, beginning with the B version, until the signal stops
            // it.
            for (int i = 0;; ++i)
                (void)WriteDocument(doc, i % 2 ? first : second);
        }
        ::usleep(static_cast<useconds_t>(delayMs) * 1000);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string now = GetFile(doc);
        EXPECT_TRUE(now == first || now == second) << "after " << delayMs << " ms: " << now.size();
    }
}

// Killed in the middle of saving a partly loaded 12 MB document over its
// own file (by the writer's test hook, a third of the way): the file is the
// old one byte for byte and the folder holds no temporary.
TEST_F(DocumentFile, KilledMidwayLeavesTheOldFileAndNoTemporary)
{
    const std::string original = Pattern(12 << 20, 9);
    PutFile(Path("doc"), original);
    const QString doc = Path("doc");
    const pid_t pid = ::fork();
    if (pid == 0) {
        platform::detail::TWriteHooks hooks;
        // SIGKILL cannot be caught, so no destructor or clean-up runs once 4 MB of the 12 are
        // written. With nothing left to delete it, the file being written must not have had a name
        // in the folder at that moment.
        hooks.AfterChunk = [](std::int64_t written) {
            if (written >= (4 << 20))
                ::raise(SIGKILL);
        };
        (void)platform::detail::SetWriteHooks(std::move(hooks));
        TInfoList store;
        const TDocumentLoad load = LoadDocument(doc, store, -1, 16384);
        store.AddText("edited", "0");
        (void)WriteDocument(doc, store, {}, load.Rest);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Confirms that the hook really ended the child. A save that ran to its end would exit with 1
    // and show nothing about an interrupted one.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(GetFile(doc) == original);
    EXPECT_EQ(Entries(), QStringList{"doc"});
}

// Another user's file in a folder open to all: saving it would make it the
// saver's, so the save fails and the file stays theirs.
TEST_F(DocumentFile, OwnerThatCannotBeKeptFailsTheSave)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    QDir(Root()).mkdir("shared");
    ::chmod(Native(Path("shared")).c_str(), 0777);
    // The open folder and the file's mode 0666 remove the other obstacles, so the owner, who
    // cannot be carried over by an ordinary user, is the one reason left to refuse.
    const QString doc = Path("shared/theirs.txt");
    PutFile(doc, "their text");
    ::chmod(Native(doc).c_str(), 0666);
    const int result = AsOrdinaryUser([&] {
        TInfoList store;
        store.AddText("mine", "0");
        try {
            (void)WriteDocument(doc, store);
        } catch (const EFCreateError& e) {
            const std::string first = ("ファイル " + doc + " を作成できません\n" + doc + " の所有者 (root)").toStdString();
            // rfind with position 0 is a test for a prefix: the message must begin with these two
            // lines, and the wording after the owner's name is left open.
            if (std::string(e.what()).rfind(first, 0) != 0)
                return 2;
            // The owner error is also an EFCreateError, so general handlers catch it, while a
            // caller that wants the reason can cast down to it. The codes 1, 2 and 3 mean saved,
            // wrong message and wrong kind.
            const auto* refused = dynamic_cast<const EOwnerNotKept*>(&e);
            return refused && refused->Lost() == platform::TOwnerLoss::Owner ? 0 : 3;
        }
        return 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetFile(doc), "their text");
    // The content alone would not reveal a replacement by an identical file, so the owner is
    // checked too.
    struct stat st {};
    ASSERT_EQ(::stat(Native(doc).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(QDir(Path("shared")).entryList(QDir::Files | QDir::Hidden), QStringList{"theirs.txt"});
}

// --- digests taken after the open ------------------------------------------

// Writes in place, then sets the modification time back as `touch -r`
// would: size, inode and modification time are all as they were, only the
// status change time moved.
void RewriteAndSetTheTimeBack(const QString& path, std::int64_t at, std::string_view bytes)
{
    struct stat before {};
    ASSERT_EQ(::stat(Native(path).c_str(), &before), 0);
    // Mode r+b opens without truncating, so the inode stays the same. The size does too, as long
    // as the bytes end within the file.
    FILE* f = std::fopen(Native(path).c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(at), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The times are set after fclose, because the buffered bytes may reach the file only then and
    // would move the modification time again. The status change time cannot be set by a program,
    // and utimensat itself moves it.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Native(path).c_str(), times, 0), 0);
}

// The status change time moves in steps of the kernel's clock tick: a
// change right after a stamp must wait out one to be seen at all.
void LetTheClockMove()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

class DocumentFileDigest : public DocumentFile {
protected:
    void TearDown() override
    {
        // The hook's lambda refers to locals of the test body, so it must not stay installed for
        // digests taken by later tests.
        detail::SetDigestProbeHook({});
        DocumentFile::TearDown();
    }
    // A document of `size` bytes at `name`, loaded as the window loads it.
    QString Open(TDocument& doc, const char* name, std::size_t size, unsigned seed = 3)
    {
        const QString path = Path(QString::fromLatin1(name));
        PutFile(path, Pattern(size, seed));
        doc.Load(path);
        doc.SetFileName(path);
        return path;
    }
};

struct SizeCase {
    const char* name;
    std::size_t size;
};

// A small file is read whole and its digest taken at once; a large one is
// loaded in part and both of its digests are taken on a worker.
const SizeCase kSizes[] = {
    {"Small", 100000},
    {"Large", 8 * 1048576 + 77},
};

// The round number lets a move be repeated on the same path: it alternates the mode and gives each
// hard link a name of its own, where a repeated name would make link fail.
struct MoveCase {
    const char* name;
    std::function<void(const QString& path, int round)> move;
};

const MoveCase kMetadataMoves[] = {
    {"ModeChanged",
     [](const QString& p, int round) { ASSERT_EQ(::chmod(Native(p).c_str(), round % 2 ? 0644 : 0600), 0); }},
    {"HardLinked",
     [](const QString& p, int round) {
         ASSERT_EQ(::link(Native(p).c_str(), (Native(p) + ".link" + std::to_string(round)).c_str()), 0);
     }},
    {"RenamedAwayAndBack",
     [](const QString& p, int) {
         ASSERT_EQ(std::rename(Native(p).c_str(), (Native(p) + ".away").c_str()), 0);
         ASSERT_EQ(std::rename((Native(p) + ".away").c_str(), Native(p).c_str()), 0);
     }},
};

class DocumentFileMetadataMove : public DocumentFileDigest,
                                 public ::testing::WithParamInterface<std::tuple<SizeCase, MoveCase>> {};

// Once the digest taken after the open (and after each save) is in, a move
// of the status change time alone is no change: the document saves without
// a question and the file holds the edited document, its unloaded part
// included.
TEST_P(DocumentFileMetadataMove, AfterTheDigestIsInIsNoChange)
{
    const auto& [size, move] = GetParam();
    TDocument doc;
    const QString path = Open(doc, "doc.bin", size.size);
    // Guards the premise of the size table: 100000 bytes load whole, 8388685 do not.
    ASSERT_EQ(doc.WholeFile, size.size <= 100000);
    // The first round relies on the digest taken after the load, the second on the one taken after
    // the save in the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after the open" : "after a save");
        const std::string before = GetFile(path);
        // Asking for the digest here makes sure it is complete before the file is touched. A move
        // during the read would count as a change, as the tests further down show.
        ASSERT_TRUE(doc.Digest().Whole().has_value());
        LetTheClockMove();
        move.move(path, round);
        // The stamps must differ, or the next check would pass without the digest being consulted
        // at all.
        ASSERT_NE(StampOf(path), doc.Stamp());
        EXPECT_FALSE(doc.ChangedOnDisk());
        // Taken before the edit because the edit changes the store's length, while the unloaded
        // tail still begins at the old length.
        const std::string kept(doc.InfoList1.Memory());
        doc.InfoList1.PutText(0, "EDITED" + std::to_string(round));
        // The expected file is the edited store followed by the old file from the end of the
        // loaded part; for the small size that tail is empty.
        const std::string expected = std::string(doc.InfoList1.Memory()) + before.substr(kept.size());
        ASSERT_NO_THROW(doc.Save());
        EXPECT_TRUE(GetFile(path) == expected);
        EXPECT_FALSE(doc.ChangedOnDisk());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentFileMetadataMove,
                         ::testing::Combine(::testing::ValuesIn(kSizes), ::testing::ValuesIn(kMetadataMoves)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

struct RewriteCase {
    const char* name;
    std::size_t size;
    std::int64_t at;
    bool refused; // the save is refused: the rewrite lies in the unloaded part
};

// About the first 1048576 bytes of the large file are loaded, so offset 1000 lies inside that part
// and 6291456 far beyond it.
const RewriteCase kRewrites[] = {
    {"SmallFile", 100000, 50000, false},
    {"LargeFileLoadedPart", 8 * 1048576 + 77, 1000, false},
    {"LargeFileUnloadedPart", 8 * 1048576 + 77, 6 * 1048576, true},
};

class DocumentFileRewrite : public DocumentFileDigest, public ::testing::WithParamInterface<RewriteCase> {};

// Another program's write with the time set back, right after the open
// (the digest may still be being taken): the document is changed on disk,
// and a save that would take the unloaded part from that file is refused
// and leaves it as the other program left it.
TEST_P(DocumentFileRewrite, WithTheTimeSetBackIsAChange)
{
    const RewriteCase& c = GetParam();
    TDocument doc;
    const QString path = Open(doc, "doc.bin", c.size);
    LetTheClockMove();
    RewriteAndSetTheTimeBack(path, c.at, "THEIRS");
    // Checks the starting state: size, inode and modification time look untouched, so the status
    // change time is the one sign that something happened.
    ASSERT_TRUE(StampOf(path).SameButChangeTime(doc.Stamp()));
    EXPECT_TRUE(doc.ChangedOnDisk());
    const std::string theirs = GetFile(path);
    if (c.refused) {
        // Saving would join this document's loaded blocks to a tail that is no longer the one it
        // was opened with, so it must throw before the file is replaced.
        EXPECT_THROW(doc.Save(), EFCreateError);
        EXPECT_TRUE(GetFile(path) == theirs);
    } else {
        // Here the rewritten bytes lie within what the store already holds, so nothing has to be
        // taken from the changed region. The save succeeds and replaces the other program's text.
        doc.Save();
        EXPECT_FALSE(GetFile(path) == theirs);
        EXPECT_FALSE(doc.ChangedOnDisk());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentFileRewrite, ::testing::ValuesIn(kRewrites),
                         [](const auto& info) { return std::string(info.param.name); });

// The moves happen when the worker reaches 3 MB. Offset 1500000 has been read by then, so the
// digest misses the new bytes; 6 MB is still to come, so it would take them in.
const MoveCase kMovesDuringTheDigest[] = {
    {"ModeChanged", [](const QString& p, int) { ASSERT_EQ(::chmod(Native(p).c_str(), 0600), 0); }},
    {"RewrittenBehindTheRead", [](const QString& p, int) { RewriteAndSetTheTimeBack(p, 1500000, "THEIRS"); }},
    {"RewrittenAheadOfTheRead", [](const QString& p, int) { RewriteAndSetTheTimeBack(p, 6 * 1048576, "THEIRS"); }},
};

class DocumentFileMoveDuringTheDigest : public DocumentFileDigest,
                                        public ::testing::WithParamInterface<MoveCase> {};

// The worker cannot tell what moved the status change time while it read:
// a digest that could be a mixture of the old bytes and new ones is never
// trusted, so such a move counts as a change, and the unloaded part of the
// file is not saved into the document.
TEST_P(DocumentFileMoveDuringTheDigest, IsNeverTrusted)
{
    // Atomic because the hook runs on the digest's worker while the test thread reads the flag.
    std::atomic<bool> moved = false;
    const QString path = Path("doc.bin");
    // Installed before Open, because the load already starts the digest. The exchange lets the
    // move happen once, even if another digest passes the same offset.
    detail::SetDigestProbeHook([&](std::int64_t at, const std::stop_token&) {
        if (at == 3 * 1048576 && !moved.exchange(true)) {
            LetTheClockMove();
            GetParam().move(path, 0);
        }
    });
    TDocument doc;
    Open(doc, "doc.bin", 8 * 1048576 + 77);
    ASSERT_FALSE(doc.WholeFile);
    // Asked for first, so that the worker has gone past 3 MB before the flag is read. The digest
    // comes back empty, even for the plain mode change, where the bytes never differed.
    EXPECT_FALSE(doc.Digest().Whole().has_value());
    EXPECT_TRUE(moved);
    detail::SetDigestProbeHook({});
    EXPECT_TRUE(doc.ChangedOnDisk());
    const std::string now = GetFile(path);
    EXPECT_THROW(doc.Save(), EFCreateError);
    EXPECT_TRUE(GetFile(path) == now);
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentFileMoveDuringTheDigest, ::testing::ValuesIn(kMovesDuringTheDigest),
                         [](const auto& info) { return std::string(info.param.name); });

// Dropping a large file right after its open stops its digest at the piece
// the worker is at, and nothing is read after the drop has returned.
TEST_F(DocumentFileDigest, DroppingTheFileStopsTheDigestAtItsPiece)
{
    PutFile(Path("big.bin"), Pattern(8 * 1048576, 5));
    // Declared outside the inner scope because the worker writes to both through the hook until
    // the load is destroyed.
    std::atomic<int> pieces = 0;
    std::atomic<bool> stopSeen = false;
    detail::SetDigestProbeHook([&](std::int64_t at, const std::stop_token& stop) {
        ++pieces;
        // Held at the first piece until the stop comes (bounded, so that a
        // digest that is never stopped fails instead of hanging).
        for (int i = 0; at == 0 && i < 10000 && !stop.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopSeen = stop.stop_requested();
    });
    {
        // The load object owns the running digest, so leaving this scope is the drop. A count of 0
        // does not make an 8 MB file load whole, which leaves a rest to digest.
        TDocumentLoad load = LoadDocument(Path("big.bin"), store_, 0, 16384);
        ASSERT_FALSE(load.WholeFile);
        // The digest already under way keeps the hook it started with; clearing it here affects
        // later ones alone.
        detail::SetDigestProbeHook({});
        // Waits until the worker is held at its first piece. A drop before that could leave the
        // count at 0 and miss the case under test.
        for (int i = 0; i < 10000 && pieces == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pieces.load(), 1);
    EXPECT_TRUE(stopSeen);
    // The count is read again after a pause: a worker still running after the drop would have
    // moved on to further pieces by then.
    const int after = pieces;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pieces.load(), after);
}

} // namespace
