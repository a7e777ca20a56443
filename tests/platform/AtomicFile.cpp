// Atomic replacement of a file's content: what stays, what goes, and what a
// failed write leaves behind (nothing new).
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <QString>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace peruka::platform {
namespace {

// Exercises WriteFileAtomically against real files, each test in a fresh folder that SetUp makes
// and TearDown removes. A test puts old content, modes or links in place with plain stream and
// system calls, runs the writer, then reads content and mode back by path. The entry count of the
// folder shows whether a temporary stayed behind. Tests that change process limits or folder
// permissions hold the outcome in locals and restore the setting before they check it.
class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/peruka-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { fs::remove_all(root); }

    static std::string Read(const fs::path& p)
    {
        // A file that cannot be opened also reads as "", so a test expecting empty content must
        // check existence separately.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Write(const fs::path& p, const std::string& bytes)
    {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the caller goes on to chmod or overwrite it.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
    // Only the target names should be in the folder: no temporaries left.
    std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(root), {})); }
    static unsigned Mode(const fs::path& p)
    {
        // Zeroed so that a failed stat yields mode 0. stat follows links, so a link reports its
        // target's mode.
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    fs::path root;
};

TEST_F(AtomicFileTest, CreatesANewFileWithEveryByte)
{
    std::string bytes;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    bytes += "\r\n\x1A";
    const fs::path file = root / "ペルカ.ini";
    ASSERT_TRUE(WriteFileAtomically(Q(file), bytes));
    EXPECT_EQ(Read(file), bytes);
    EXPECT_EQ(Entries(), 1u);
    // umask can only be read by setting it, hence the second call to put it back. With a mask of
    // 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(Mode(file), 0666u & ~mask);
}

TEST_F(AtomicFileTest, ReplacesContentAndKeepsPermissionBits)
{
    const fs::path file = root / "doc.txt";
    Write(file, "old content that is longer");
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(Q(file), std::string_view("new")));
    EXPECT_EQ(Read(file), "new");
    EXPECT_EQ(Mode(file), 0640u);
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, EmptyContentAndPiecesBackToBack)
{
    const fs::path file = root / "f";
    ASSERT_TRUE(WriteFileAtomically(Q(file), std::string_view()));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(Read(file), "");
    // The empty view between b and c must add nothing: 10 + 100000 + 4 bytes are expected.
    const std::string a = "block one|", b(100000, 'x'), c = "|end";
    ASSERT_TRUE(WriteFileAtomically(Q(file), {a, b, std::string_view(), c}));
    EXPECT_EQ(Read(file), a + b + c);
}

TEST_F(AtomicFileTest, WritesThroughSymbolicLinks)
{
    fs::create_directory(root / "real");
    const fs::path target = root / "real" / "settings.ini";
    Write(target, "old");
    ::chmod(target.c_str(), 0600);
    // A relative link to a relative link.
    fs::create_symlink("real/settings.ini", root / "link1");
    fs::create_symlink("link1", root / "link2");
    ASSERT_TRUE(WriteFileAtomically(Q(root / "link2"), std::string_view("new")));
    EXPECT_TRUE(fs::is_symlink(root / "link2"));
    EXPECT_TRUE(fs::is_symlink(root / "link1"));
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Mode(target), 0600u);
    // Counts the top level only: real, link1 and link2.
    EXPECT_EQ(Entries(), 3u);
}

TEST_F(AtomicFileTest, DanglingLinkCreatesTheFileItNames)
{
    fs::create_symlink("made.txt", root / "link");
    ASSERT_TRUE(WriteFileAtomically(Q(root / "link"), std::string_view("x")));
    EXPECT_TRUE(fs::is_symlink(root / "link"));
    EXPECT_EQ(Read(root / "made.txt"), "x");
}

TEST_F(AtomicFileTest, RefusesFoldersMissingFoldersAndLinkLoops)
{
    fs::create_directory(root / "dir");
    QString why;
    EXPECT_FALSE(WriteFileAtomically(Q(root / "dir"), std::string_view("x"), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(fs::is_directory(root / "dir"));
    EXPECT_FALSE(WriteFileAtomically(Q(root / "missing" / "f"), std::string_view("x")));
    fs::create_symlink("loop2", root / "loop1");
    fs::create_symlink("loop1", root / "loop2");
    EXPECT_FALSE(WriteFileAtomically(Q(root / "loop1"), std::string_view("x")));
    EXPECT_FALSE(WriteFileAtomically(QString(), std::string_view("x")));
    // dir, loop1 and loop2; the refused writes must not have created "missing".
    EXPECT_EQ(Entries(), 3u);
}

TEST_F(AtomicFileTest, ReadOnlyFileIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    const fs::path file = root / "ro";
    Write(file, "keep");
    ::chmod(file.c_str(), 0444);
    // A rename needs write permission on the folder only, so the file's own mode has to be
    // honoured separately.
    EXPECT_FALSE(WriteFileAtomically(Q(file), std::string_view("lost")));
    EXPECT_EQ(Read(file), "keep");
}

TEST_F(AtomicFileTest, WritableFileInAFolderClosedToNewFilesIsWrittenInPlace)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may create files in any folder";
    const fs::path folder = root / "closed";
    fs::create_directory(folder);
    const fs::path file = folder / "doc.txt";
    Write(file, "a longer old content");
    ::chmod(folder.c_str(), 0555);
    // Shorter than the old content, so a leftover tail would show in the comparison.
    const bool ok = WriteFileAtomically(Q(file), std::string_view("new"));
    // A new file cannot come into such a folder at all.
    const bool created = WriteFileAtomically(Q(folder / "not-there"), std::string_view("x"));
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Read(file), "new");
    EXPECT_FALSE(created);
}

// A write that fails midway, as on a full disk: the file size limit makes
// write() fail with EFBIG, for root too.
TEST_F(AtomicFileTest, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    const fs::path file = root / "settings.ini";
    Write(file, "the old settings");
    // By default SIGXFSZ ends the process; ignored, it lets write() return the error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit small = oldLimit;
    // Only the soft limit drops, so it can be raised again without privileges. 4096 is below the
    // 100000 bytes written, so the failure comes partway.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString why;
    const bool ok = WriteFileAtomically(Q(file), std::string(100000, 'n'), &why);
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(Read(file), "the old settings");
    EXPECT_EQ(Entries(), 1u);
}

} // namespace
} // namespace peruka::platform
