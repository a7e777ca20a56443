// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic replacement of a file's content: what stays, what goes, and what a
// failed write leaves behind (nothing new).
#include "platform/AtomicFile.h"

#include "support/CasePrinter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace peruka::platform {
namespace {

using test::GetFile;
using test::PutFile;

constexpr uid_t kNobody = 65534;

// Runs `body` as an ordinary user (nobody) in a forked child whatever this
// process runs as, so that permission rules hold for root too; 0 from
// `body` is success, 90 that the child could not drop to nobody.
int AsOrdinaryUser(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
                || ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(90);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Installs test hooks for a scope.
class HookScope {
public:
    explicit HookScope(detail::TWriteHooks hooks) : old_(detail::SetWriteHooks(std::move(hooks))) {}
    ~HookScope() { detail::SetWriteHooks(std::move(old_)); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    detail::TWriteHooks old_;
};

// A TempFolder made in `base` rather than in the usual temporary folder,
// which TempFolder takes from TMPDIR.
std::unique_ptr<test::TempFolder> TempFolderIn(const char* base)
{
    const char* set = std::getenv("TMPDIR");
    const std::string old = set != nullptr ? set : "";
    ::setenv("TMPDIR", base, 1);
    auto folder = std::make_unique<test::TempFolder>("atomic");
    if (set != nullptr)
        ::setenv("TMPDIR", old.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    return folder;
}

std::string Pattern(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(random() & 0xFF);
    return s;
}

// The two kinds of temporary the writer makes.
enum class Temporary { Unnamed, Named };

const char* Name(Temporary kind)
{
    return kind == Temporary::Unnamed ? "Unnamed" : "Named";
}

void PrintTo(Temporary kind, std::ostream* os)
{
    *os << Name(kind);
}

std::string TemporaryKindName(const testing::TestParamInfo<Temporary>& info)
{
    return Name(info.param);
}

class AtomicFileTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // Open to the ordinary user of AsOrdinaryUser.
        ::chmod(root.c_str(), 0755);
    }

    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
    // Only the target names should be in the folder: no temporaries left.
    std::size_t Entries() const { return Entries(root); }
    static std::size_t Entries(const fs::path& folder)
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
    static std::vector<std::string> Names(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static unsigned Mode(const fs::path& p)
    {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    const fs::path& root = folder.Root();
};

TEST_F(AtomicFileTest, CreatesANewFileWithEveryByte)
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    bytes += "\r\n\x1A";
    const fs::path file = root / "ペルカ.ini";
    ASSERT_TRUE(WriteAtomically(Q(file), bytes));
    EXPECT_EQ(GetFile(file), bytes);
    EXPECT_EQ(Entries(), 1u);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(Mode(file), 0666u & ~mask);
}

TEST_F(AtomicFileTest, ReplacesContentAndKeepsPermissionBits)
{
    const fs::path file = root / "doc.txt";
    PutFile(file, "old content that is longer");
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(WriteAtomically(Q(file), std::string_view("new")));
    EXPECT_EQ(GetFile(file), "new");
    EXPECT_EQ(Mode(file), 0640u);
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, EmptyContentAndPiecesBackToBack)
{
    const fs::path file = root / "f";
    ASSERT_TRUE(WriteAtomically(Q(file), std::string_view()));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(GetFile(file), "");
    const std::string a = "block one|", b(100000, 'x'), c = "|end";
    ASSERT_TRUE(WriteAtomically(Q(file), {a, b, std::string_view(), c}));
    EXPECT_EQ(GetFile(file), a + b + c);
}

TEST_F(AtomicFileTest, WritesThroughSymbolicLinks)
{
    fs::create_directory(root / "real");
    const fs::path target = root / "real" / "settings.ini";
    PutFile(target, "old");
    ::chmod(target.c_str(), 0600);
    // A relative link to a relative link.
    fs::create_symlink("real/settings.ini", root / "link1");
    fs::create_symlink("link1", root / "link2");
    ASSERT_TRUE(WriteAtomically(Q(root / "link2"), std::string_view("new")));
    EXPECT_TRUE(fs::is_symlink(root / "link2"));
    EXPECT_TRUE(fs::is_symlink(root / "link1"));
    EXPECT_EQ(GetFile(target), "new");
    EXPECT_EQ(Mode(target), 0600u);
    EXPECT_EQ(Entries(), 3u);
}

TEST_F(AtomicFileTest, DanglingLinkCreatesTheFileItNames)
{
    fs::create_symlink("made.txt", root / "link");
    ASSERT_TRUE(WriteAtomically(Q(root / "link"), std::string_view("x")));
    EXPECT_TRUE(fs::is_symlink(root / "link"));
    EXPECT_EQ(GetFile(root / "made.txt"), "x");
}

TEST_F(AtomicFileTest, RefusesFoldersMissingFoldersAndLinkLoops)
{
    fs::create_directory(root / "dir");
    const TWriteResult folder = WriteAtomically(Q(root / "dir"), std::string_view("x"));
    EXPECT_FALSE(folder);
    EXPECT_FALSE(folder.Message.isEmpty());
    EXPECT_TRUE(fs::is_directory(root / "dir"));
    EXPECT_FALSE(WriteAtomically(Q(root / "missing" / "f"), std::string_view("x")));
    fs::create_symlink("loop2", root / "loop1");
    fs::create_symlink("loop1", root / "loop2");
    EXPECT_FALSE(WriteAtomically(Q(root / "loop1"), std::string_view("x")));
    EXPECT_FALSE(WriteAtomically(QString(), std::string_view("x")));
    EXPECT_EQ(Entries(), 3u);
}

TEST_F(AtomicFileTest, ReadOnlyFileIsNotReplaced)
{
    // The user's own folder and file: only the file's write-protection
    // stands in the way.
    const fs::path folder = root / "own";
    fs::create_directory(folder);
    const fs::path file = folder / "ro";
    PutFile(file, "keep");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    ::chmod(file.c_str(), 0444);
    const int result = AsOrdinaryUser([&] { return WriteAtomically(Q(file), std::string_view("lost")) ? 1 : 0; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetFile(file), "keep");
    EXPECT_EQ(Entries(folder), 1u);
}

// No temporary, no write: the file is not written over in place, where a
// failure midway would cut it short.
TEST_F(AtomicFileTest, WritableFileInAFolderClosedToNewFilesIsRefused)
{
    const fs::path folder = root / "closed";
    fs::create_directory(folder);
    const fs::path file = folder / "doc.txt";
    PutFile(file, "a longer old content");
    ::chmod(file.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    const int result = AsOrdinaryUser([&] {
        const TWriteResult written = WriteAtomically(Q(file), std::string_view("new"));
        // A new file cannot come into such a folder at all.
        const bool created = WriteAtomically(Q(folder / "not-there"), std::string_view("x")).Ok;
        return !written && !written.Message.isEmpty() && !created ? 0 : 1;
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetFile(file), "a longer old content");
    EXPECT_EQ(Entries(folder), 1u);
}

// Tests run once with O_TMPFILE and once with the named temporary that
// file systems without it get.
class AtomicFileKinds : public AtomicFileTest, public testing::WithParamInterface<Temporary> {
protected:
    void SetUp() override
    {
        AtomicFileTest::SetUp();
        hooks_.NamedTemporaryOnly = GetParam() == Temporary::Named;
    }
    // The hooks for this kind, with `afterChunk` added.
    detail::TWriteHooks Hooks(std::function<void(std::int64_t)> afterChunk = {}) const
    {
        detail::TWriteHooks hooks = hooks_;
        hooks.AfterChunk = std::move(afterChunk);
        return hooks;
    }

    detail::TWriteHooks hooks_;
};

INSTANTIATE_TEST_SUITE_P(Kinds, AtomicFileKinds, testing::Values(Temporary::Unnamed, Temporary::Named),
                         TemporaryKindName);

// A write that fails midway, as on a full disk: the file size limit makes
// write() fail with EFBIG, for root too.
TEST_P(AtomicFileKinds, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    const HookScope scope(Hooks());
    const fs::path file = root / "settings.ini";
    PutFile(file, "the old settings");
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit small = oldLimit;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const TWriteResult written = WriteAtomically(Q(file), std::string(100000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(written.Message.isEmpty());
    EXPECT_EQ(GetFile(file), "the old settings");
    EXPECT_EQ(Entries(), 1u);
}

// What the folder holds while the content is written: nothing new with
// O_TMPFILE, one hidden file beside the target without it.
TEST_P(AtomicFileKinds, FolderWhileWriting)
{
    const fs::path file = root / "doc.txt";
    PutFile(file, "old");
    std::vector<std::string> midway;
    const HookScope scope(Hooks([&](std::int64_t) { midway = Names(root); }));
    const std::string bytes = Pattern(100000, 1);
    ASSERT_TRUE(WriteAtomically(Q(file), bytes));
    EXPECT_EQ(GetFile(file), bytes);
    EXPECT_EQ(Names(root), std::vector<std::string>{"doc.txt"});
    if (GetParam() == Temporary::Unnamed) {
        EXPECT_EQ(midway, std::vector<std::string>{"doc.txt"});
        return;
    }
    ASSERT_EQ(midway.size(), 2u);
    const std::string& temporary = midway[0] == "doc.txt" ? midway[1] : midway[0];
    EXPECT_EQ(temporary.rfind(".doc.txt.", 0), 0u) << temporary;
}

// A leaf of 255 bytes (NAME_MAX) whose cut for the temporary's name falls
// inside a three-byte character.
TEST_P(AtomicFileKinds, TemporaryNameOfALongestLeafStaysWithinNameMax)
{
    std::string leaf = "a";
    for (int i = 0; i < 84; ++i)
        leaf += "長";
    leaf += "bb";
    ASSERT_EQ(leaf.size(), 255u);
    PutFile(root / leaf, "old");
    std::vector<std::string> midway;
    const HookScope scope(Hooks([&](std::int64_t) { midway = Names(root); }));
    ASSERT_TRUE(WriteAtomically(Q(root / leaf), std::string_view("content")));
    EXPECT_EQ(GetFile(root / leaf), "content");
    EXPECT_EQ(Names(root), std::vector<std::string>{leaf});
    if (GetParam() == Temporary::Unnamed)
        return;
    ASSERT_EQ(midway.size(), 2u);
    const std::string& temporary = midway[0] == leaf ? midway[1] : midway[0];
    EXPECT_LE(temporary.size(), 255u);
    // Whole characters only: the name reads back as the same UTF-8.
    const QString decoded = QString::fromUtf8(temporary);
    EXPECT_FALSE(decoded.contains(QChar::ReplacementCharacter)) << temporary;
    EXPECT_EQ(decoded.toUtf8().toStdString(), temporary);
    EXPECT_TRUE(decoded.startsWith(u'.' + QString::fromUtf8(leaf.substr(0, 235))));
}

// Saving over the file that holds the rest of the content: the ranges are
// read before the old file goes.
TEST_P(AtomicFileKinds, RangesOfTheTargetItself)
{
    const HookScope scope(Hooks());
    const fs::path file = root / "doc";
    PutFile(file, "HEAD|middle|TAIL");
    const TPiece pieces[] = {std::string_view("new:"), TFileRange{Q(file), -1, 5, 6}, std::string_view("/"),
                             TFileRange{Q(file), -1, 12, kToTheEnd}};
    ASSERT_TRUE(WriteAtomically(Q(file), pieces));
    EXPECT_EQ(GetFile(file), "new:middle/TAIL");

    // Larger than one copy call, edited at the front.
    const std::string big = Pattern(20 << 20, 2);
    PutFile(file, big);
    const TPiece edit[] = {std::string_view("EDITED"), TFileRange{Q(file), -1, 6, kToTheEnd}};
    ASSERT_TRUE(WriteAtomically(Q(file), edit));
    EXPECT_TRUE(GetFile(file) == "EDITED" + big.substr(6));
    EXPECT_EQ(Entries(), 1u);
}

// Another user's file in a folder open to all: the replacement could not
// keep its owner, so there is no replacement.
TEST_P(AtomicFileKinds, OwnerThatCannotBeKeptFailsTheWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    const fs::path shared = root / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    const fs::path file = shared / "theirs.txt";
    PutFile(file, "their content");
    ::chmod(file.c_str(), 0666);
    const detail::TWriteHooks hooks = Hooks();
    const int result = AsOrdinaryUser([&] {
        const HookScope scope(hooks);
        const TWriteResult written = WriteAtomically(Q(file), std::string_view("mine"));
        return !written && written.Message.contains(QStringLiteral("所有者")) ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetFile(file), "their content");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(Entries(shared), 1u);
}

// Killed with SIGKILL in the middle of a large save (by the hook, at a
// third of the content): the old file is whole and no temporary is left.
struct KillCase {
    const char* name;
    bool fromFile; // the content is a range of another file, not bytes in memory

    friend void PrintTo(const KillCase& c, std::ostream* os) { test::Fields(os, c.name)("fromFile", c.fromFile); }
};

class AtomicFileKilled : public AtomicFileTest, public testing::WithParamInterface<KillCase> {};

TEST_P(AtomicFileKilled, LeavesTheOldFileAndNoTemporary)
{
    const std::string old = Pattern(1 << 20, 5);
    const fs::path file = root / "big.bin";
    PutFile(file, old);
    const fs::path elsewhere = root / "source" / "new.bin";
    fs::create_directory(root / "source");
    const std::string bytes(48 << 20, 'n');
    if (GetParam().fromFile)
        PutFile(elsewhere, bytes);
    const pid_t pid = ::fork();
    if (pid == 0) {
        detail::TWriteHooks hooks;
        hooks.AfterChunk = [](std::int64_t written) {
            if (written >= (16 << 20))
                ::raise(SIGKILL);
        };
        (void)detail::SetWriteHooks(std::move(hooks));
        const TPiece piece = GetParam().fromFile ? TPiece(TFileRange{Q(elsewhere), -1, 0, kToTheEnd})
                                                 : TPiece(std::string_view(bytes));
        (void)WriteAtomically(Q(file), {&piece, 1});
        ::_exit(1); // not killed: the hook never ran
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(GetFile(file) == old);
    EXPECT_EQ(Names(root), (std::vector<std::string>{"big.bin", "source"})) << "a temporary was left";
}

const KillCase kKillCases[] = {{"BytesInMemory", false}, {"RangeOfAFile", true}};
INSTANTIATE_TEST_SUITE_P(Table, AtomicFileKilled, testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- file ranges ------------------------------------------------------------

struct RangeCase {
    const char* name;
    std::int64_t offset;
    std::int64_t length;
    std::string expected;

    friend void PrintTo(const RangeCase& c, std::ostream* os)
    {
        test::Fields fields(os, c.name);
        fields("offset", c.offset);
        if (c.length == kToTheEnd)
            fields.Shown("length", "kToTheEnd");
        else
            fields("length", c.length);
        fields("expected", c.expected);
    }
};

class AtomicFileRange : public AtomicFileTest, public testing::WithParamInterface<RangeCase> {};

// The range between two byte pieces, from the file by name and from an open
// descriptor, whose own position stays where it was.
TEST_P(AtomicFileRange, CopiesTheRange)
{
    const RangeCase& c = GetParam();
    const fs::path source = root / "source";
    PutFile(source, "0123456789ABCDEF");
    const fs::path file = root / "out";
    const TPiece byName[] = {std::string_view("<"), TFileRange{Q(source), -1, c.offset, c.length},
                             std::string_view(">")};
    ASSERT_TRUE(WriteAtomically(Q(file), byName));
    EXPECT_EQ(GetFile(file), "<" + c.expected + ">");

    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
    const TPiece byFd[] = {std::string_view("["), TFileRange{{}, fd, c.offset, c.length}, std::string_view("]")};
    ASSERT_TRUE(WriteAtomically(Q(file), byFd));
    EXPECT_EQ(GetFile(file), "[" + c.expected + "]");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
    ::close(fd);
}

const RangeCase kRangeCases[] = {
    {"Middle", 4, 6, "456789"},
    {"ToTheEnd", 10, kToTheEnd, "ABCDEF"},
    {"WholeFile", 0, kToTheEnd, "0123456789ABCDEF"},
    {"LengthUpToTheEnd", 12, 4, "CDEF"},
    {"Empty", 5, 0, ""},
    {"ToTheEndFromPastTheEnd", 40, kToTheEnd, ""},
};
INSTANTIATE_TEST_SUITE_P(Table, AtomicFileRange, testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A range that cannot be read as asked fails the whole write.
TEST_F(AtomicFileTest, RangeThatCannotBeReadFailsTheWrite)
{
    const fs::path source = root / "source";
    PutFile(source, "0123456789");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    const fs::path file = root / "doc";
    PutFile(file, "old");
    const struct {
        const char* what;
        TFileRange range;
    } cases[] = {
        {"past the end", {Q(source), -1, 8, 5}},
        {"missing file", {Q(root / "gone"), -1, 0, kToTheEnd}},
        {"fifo", {Q(root / "fifo"), -1, 0, kToTheEnd}},
        {"negative offset", {Q(source), -1, -1, 2}},
        {"closed descriptor", {{}, 1000, 0, kToTheEnd}},
    };
    for (const auto& c : cases) {
        const TPiece pieces[] = {std::string_view("new"), c.range};
        const TWriteResult result = WriteAtomically(Q(file), pieces);
        EXPECT_FALSE(result.Ok) << c.what;
        EXPECT_FALSE(result.Message.isEmpty()) << c.what;
        EXPECT_EQ(GetFile(file), "old") << c.what;
        EXPECT_EQ(Entries(), 3u) << c.what;
    }
}

// Between file systems copy_file_range gives way to sendfile (or reads and
// writes), every byte copied all the same.
TEST_F(AtomicFileTest, RangeFromAnotherFileSystem)
{
    if (!fs::is_directory("/dev/shm") || ::access("/dev/shm", W_OK | X_OK) != 0)
        GTEST_SKIP() << "no /dev/shm";
    const std::unique_ptr<test::TempFolder> other = TempFolderIn("/dev/shm");
    ASSERT_TRUE(other->Valid());
    struct stat a {}, b {};
    ::stat(other->Root().c_str(), &a);
    ::stat(root.c_str(), &b);
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system";
    const std::string bytes = Pattern(3 << 20, 6);
    other->Put("source", bytes);
    const TPiece pieces[] = {TFileRange{Q(other->Path("source")), -1, 100, (2 << 20) + 7}, std::string_view("!")};
    const TWriteResult result = WriteAtomically(Q(root / "out"), pieces);
    ASSERT_TRUE(result.Ok) << result.Message.toStdString();
    EXPECT_TRUE(GetFile(root / "out") == bytes.substr(100, (2 << 20) + 7) + "!");
}

// --- links, kinds of file, owners and modes -----------------------------------

TEST_F(AtomicFileTest, ReplaceLinkModeReplacesTheLinkItself)
{
    PutFile(root / "precious", "precious");
    fs::create_symlink("precious", root / "backup");
    fs::create_symlink("loop", root / "loop");
    const TPiece piece = std::string_view("backup data");
    ASSERT_TRUE(WriteAtomically(Q(root / "backup"), {&piece, 1}, TLinkMode::ReplaceLink));
    EXPECT_FALSE(fs::is_symlink(root / "backup"));
    EXPECT_EQ(GetFile(root / "backup"), "backup data");
    EXPECT_EQ(GetFile(root / "precious"), "precious");
    // A loop is not followed, so not refused: the link simply goes.
    ASSERT_TRUE(WriteAtomically(Q(root / "loop"), {&piece, 1}, TLinkMode::ReplaceLink));
    EXPECT_EQ(GetFile(root / "loop"), "backup data");
    EXPECT_EQ(Entries(), 3u);
}

TEST_F(AtomicFileTest, RefusesDevicesAndFifos)
{
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", root / "null");
    for (const char* name : {"fifo", "null"}) {
        const TWriteResult refused = WriteAtomically(Q(root / name), std::string_view("x"));
        EXPECT_FALSE(refused) << name;
        EXPECT_FALSE(refused.Message.isEmpty()) << name;
    }
    EXPECT_FALSE(WriteAtomically(QStringLiteral("/dev/null"), std::string_view("x")));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(fs::is_fifo(root / "fifo"));
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(AtomicFileTest, RootKeepsTheOwnerAndGroupOfAnotherUsersFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file away";
    const fs::path file = root / "theirs";
    PutFile(file, "old");
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    ::chmod(file.c_str(), 04750);
    ASSERT_TRUE(WriteAtomically(Q(file), std::string_view("new")));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 04750u);
}

// Set-id bits stay on the user's own set-id file, though the kernel drops
// them whenever an ordinary user writes to a file.
TEST_F(AtomicFileTest, SetIdBitsOfASetIdFileAreKept)
{
    const fs::path folder = root / "own";
    fs::create_directory(folder);
    const fs::path file = folder / "tool";
    PutFile(file, "old");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(file.c_str(), 06755), 0);
    const int result = AsOrdinaryUser([&] { return WriteAtomically(Q(file), std::string(70000, 'x')) ? 0 : 1; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(GetFile(file), std::string(70000, 'x'));
    EXPECT_EQ(Mode(file), 06755u);
}

// A new file never gets set-id bits, not even in a set-group-id folder
// under an empty umask.
TEST_F(AtomicFileTest, NewFileGetsNoSetIdBits)
{
    const fs::path folder = root / "setgid";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 02777), 0);
    const mode_t old = ::umask(0);
    const bool ok = WriteAtomically(Q(folder / "new"), std::string_view("x")).Ok;
    ::umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Mode(folder / "new"), 0666u);
}

// ---- owner and group that cannot be kept, and the ways around it ----------

// Installs an owner check for a scope.
class OwnerCheckScope {
public:
    explicit OwnerCheckScope(TOwnerLoss lost)
    {
        detail::TWriteHooks hooks;
        hooks.OwnerCheck = [lost](unsigned, unsigned) { return lost; };
        old_ = detail::SetWriteHooks(std::move(hooks));
    }
    ~OwnerCheckScope() { detail::SetWriteHooks(std::move(old_)); }
    OwnerCheckScope(const OwnerCheckScope&) = delete;
    OwnerCheckScope& operator=(const OwnerCheckScope&) = delete;

private:
    detail::TWriteHooks old_;
};

struct OwnerCase {
    const char* name;
    TOwnerLoss lost;   // what the system refuses to keep
    TReplace replace;  // how the caller asks to write
    bool written;      // the new content is there
};

void PrintTo(const OwnerCase& c, std::ostream* os)
{
    *os << c.name;
}

const OwnerCase kOwnerCases[] = {
    {"GroupKeepOwner", TOwnerLoss::Group, TReplace::KeepOwner, false},
    {"OwnerKeepOwner", TOwnerLoss::Owner, TReplace::KeepOwner, false},
    {"GroupUserGroup", TOwnerLoss::Group, TReplace::UserGroup, true},
    {"OwnerUserGroup", TOwnerLoss::Owner, TReplace::UserGroup, false},
    {"GroupInPlace", TOwnerLoss::Group, TReplace::InPlace, true},
    {"OwnerInPlace", TOwnerLoss::Owner, TReplace::InPlace, true},
    {"OwnerUserOwned", TOwnerLoss::Owner, TReplace::UserOwned, true},
};

class AtomicFileOwner : public AtomicFileTest, public testing::WithParamInterface<OwnerCase> {};

// The file's group is one the writer may not give (as root, another group
// is set first so that the replacement's group can be told from it).
TEST_P(AtomicFileOwner, RefusesOrWritesAsAsked)
{
    const OwnerCase& c = GetParam();
    const fs::path file = root / "doc.txt";
    PutFile(file, "old content");
    ::chmod(file.c_str(), 0640);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 0, kNobody), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const OwnerCheckScope check(c.lost);
    TWriteOptions options;
    options.Replace = c.replace;
    const TPiece piece = std::string_view("new");
    const TWriteResult result = WriteAtomically(Q(file), std::span(&piece, 1), options);

    EXPECT_EQ(result.Ok, c.written) << result.Message.toStdString();
    EXPECT_EQ(GetFile(file), c.written ? "new" : "old content");
    EXPECT_EQ(Entries(), 1u);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    if (!c.written) {
        EXPECT_EQ(result.Lost, c.lost);
        // The reason is on a line of its own after what was refused.
        EXPECT_TRUE(result.Message.contains(QStringLiteral("引き継げないため、保存しませんでした。")))
            << result.Message.toStdString();
        EXPECT_TRUE(result.Message.contains(u'\n'));
        EXPECT_EQ(after.st_ino, before.st_ino);
        return;
    }
    EXPECT_EQ(result.Lost, TOwnerLoss::None);
    switch (c.replace) {
    case TReplace::InPlace:
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_uid, before.st_uid);
        break;
    case TReplace::UserGroup:
    case TReplace::UserOwned:
        EXPECT_EQ(after.st_uid, ::geteuid());
        EXPECT_EQ(after.st_gid, ::getegid());
        break;
    case TReplace::KeepOwner:
        break;
    }
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(Table, AtomicFileOwner, testing::ValuesIn(kOwnerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The real thing: an ordinary user's own file whose group the user is not
// in. Root makes such a file for nobody; the writes run as nobody.
TEST_F(AtomicFileTest, OwnFileOfAnotherGroupIsRefusedThenWrittenWithTheUsersGroupOrInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user and group";
    const fs::path file = root / "mine.txt";
    PutFile(file, "old");
    ASSERT_EQ(::chown(file.c_str(), kNobody, 0), 0);
    ::chmod(file.c_str(), 0664);
    ::chmod(root.c_str(), 0777);
    const QString name = Q(file);
    const auto write = [&](TReplace replace, std::string_view bytes) {
        TWriteOptions options;
        options.Replace = replace;
        const TPiece piece = bytes;
        return WriteAtomically(name, std::span(&piece, 1), options);
    };
    EXPECT_EQ(AsOrdinaryUser([&] {
                  const TWriteResult result = write(TReplace::KeepOwner, "refused");
                  return !result.Ok && result.Lost == TOwnerLoss::Group ? 0 : 1;
              }),
              0);
    EXPECT_EQ(GetFile(file), "old");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const ino_t inode = st.st_ino;

    EXPECT_EQ(AsOrdinaryUser([&] { return write(TReplace::InPlace, "in place").Ok ? 0 : 1; }), 0);
    EXPECT_EQ(GetFile(file), "in place");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_gid, 0u);

    EXPECT_EQ(AsOrdinaryUser([&] { return write(TReplace::UserGroup, "user group").Ok ? 0 : 1; }), 0);
    EXPECT_EQ(GetFile(file), "user group");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    ::chmod(root.c_str(), 0755);
}

TEST_F(AtomicFileTest, InPlaceKeepsTheInodeHardLinksAndReadsRangesOfItselfFirst)
{
    const fs::path file = root / "doc.bin";
    const std::string old = Pattern(300000, 7);
    PutFile(file, old);
    ::chmod(file.c_str(), 0604);
    ASSERT_EQ(::link(file.c_str(), (root / "link.bin").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    // A new head, then the old file's bytes from 1000 on: the range comes
    // from the very file that is cut first.
    TWriteOptions options;
    options.Replace = TReplace::InPlace;
    const std::vector<TPiece> pieces{std::string_view("HEAD"), TFileRange{Q(file), -1, 1000, kToTheEnd},
                                     std::string_view("TAIL")};
    const TWriteResult result = WriteAtomically(Q(file), pieces, options);
    ASSERT_TRUE(result.Ok) << result.Message.toStdString();
    const std::string expected = "HEAD" + old.substr(1000) + "TAIL";
    EXPECT_EQ(GetFile(file), expected);
    EXPECT_EQ(GetFile(root / "link.bin"), expected);
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(Entries(), 2u);
}

// Installs a write failure after `at` bytes for a scope.
class FailWriteScope {
public:
    FailWriteScope(std::int64_t at, int error)
    {
        detail::TWriteHooks hooks;
        hooks.FailWrite = [at, error](std::int64_t written) { return written >= at ? error : 0; };
        old_ = detail::SetWriteHooks(std::move(hooks));
    }
    ~FailWriteScope() { detail::SetWriteHooks(std::move(old_)); }
    FailWriteScope(const FailWriteScope&) = delete;
    FailWriteScope& operator=(const FailWriteScope&) = delete;

private:
    detail::TWriteHooks old_;
};

struct ReasonCase {
    const char* name;
    int error;
    const char16_t* reason;
};

void PrintTo(const ReasonCase& c, std::ostream* os)
{
    *os << c.name;
}

const ReasonCase kReasonCases[] = {
    {"NoSpace", ENOSPC, u"ディスクに空き領域がありません。"},
    {"Quota", EDQUOT, u"ディスクの使用量の制限を超えました。"},
    {"ReadOnlyFileSystem", EROFS, u"読み取り専用のファイルシステムです。"},
    {"Permission", EACCES, u"アクセスが拒否されました。"},
    {"TooLarge", EFBIG, u"ファイルが大きすぎます。"},
    {"InputOutput", EIO, u"入出力エラーが発生しました。"},
};

class AtomicFileReason : public AtomicFileTest, public testing::WithParamInterface<ReasonCase> {};

// A write that fails after the first piece: the old file stays whole and
// the message ends with the reason, on a line of its own.
TEST_P(AtomicFileReason, FailedWriteGivesTheReasonAndKeepsTheOldFile)
{
    const fs::path file = root / "doc.txt";
    PutFile(file, "old");
    const FailWriteScope fail(3, GetParam().error);
    const std::vector<TPiece> pieces{std::string_view("new"), std::string_view(" and more")};
    const TWriteResult result = WriteAtomically(Q(file), pieces);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Errno, GetParam().error);
    EXPECT_EQ(result.Message, Q(file) + QStringLiteral(" に書き込めません。\n") + QString::fromUtf16(GetParam().reason));
    EXPECT_EQ(GetFile(file), "old");
    EXPECT_EQ(Entries(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, AtomicFileReason, testing::ValuesIn(kReasonCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFileTest, ReasonOutsideTheTableIsTheSystemsText)
{
    EXPECT_EQ(ReasonText(EXDEV), QString::fromLocal8Bit(std::strerror(EXDEV)));
    EXPECT_TRUE(ReasonText(0).isEmpty());
}

// In place is not atomic: a failure midway says the file is cut short.
TEST_F(AtomicFileTest, InPlaceFailureMidwaySaysTheFileIsCutShort)
{
    const fs::path file = root / "doc.txt";
    PutFile(file, "old content");
    const FailWriteScope fail(3, ENOSPC);
    TWriteOptions options;
    options.Replace = TReplace::InPlace;
    const std::vector<TPiece> pieces{std::string_view("new"), std::string_view(" and more")};
    const TWriteResult result = WriteAtomically(Q(file), pieces, options);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Message.startsWith(Q(file) + QStringLiteral(" への書き込みが途中で失敗しました。")))
        << result.Message.toStdString();
    EXPECT_TRUE(result.Message.endsWith(QStringLiteral("\nディスクに空き領域がありません。")));
    EXPECT_EQ(GetFile(file), "new");
}

TEST_F(AtomicFileTest, GivenModeReplacesTheOldFilesAndAUserOwnedFileGetsNoSetIdBits)
{
    const fs::path file = root / "backup.txt";
    PutFile(file, "old");
    ::chmod(file.c_str(), 0666);
    TWriteOptions options;
    options.Replace = TReplace::UserOwned;
    options.Links = TLinkMode::ReplaceLink;
    options.Mode = 0600;
    const TPiece piece = std::string_view("new");
    ASSERT_TRUE(WriteAtomically(Q(file), std::span(&piece, 1), options).Ok);
    EXPECT_EQ(GetFile(file), "new");
    EXPECT_EQ(Mode(file), 0600u);
    options.Mode = 0640;
    ASSERT_TRUE(WriteAtomically(Q(root / "fresh.txt"), std::span(&piece, 1), options).Ok);
    EXPECT_EQ(Mode(root / "fresh.txt"), 0640u);
}

// ---- an unnamed source taken as the replacement -----------------------------

// An unnamed file (O_TMPFILE) in `folder` holding `bytes`, open for reading
// and writing as a whole-document transform leaves its result; -1 where the
// file system offers none.
int UnnamedFile(const fs::path& folder, std::string_view bytes)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct FileFacts {
    std::string bytes;
    unsigned mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
};

FileFacts FactsOf(const fs::path& p)
{
    struct stat st {};
    FileFacts facts;
    if (::stat(p.c_str(), &st) != 0)
        return facts;
    facts.bytes = GetFile(p);
    facts.mode = st.st_mode & 07777;
    facts.uid = st.st_uid;
    facts.gid = st.st_gid;
    facts.inode = st.st_ino;
    return facts;
}

ino_t InodeOf(int fd)
{
    struct stat st {};
    ::fstat(fd, &st);
    return st.st_ino;
}

struct AdoptCase {
    const char* name;
    bool exists;          // a file stands at the target name
    unsigned oldMode;     // its mode
    bool theirs;          // it belongs to nobody:nobody (root only)
    std::optional<unsigned> mode; // the mode asked for
    bool sharedFolder;    // the target is in a set-group-id folder of group nobody (root only)
};

void PrintTo(const AdoptCase& c, std::ostream* os)
{
    *os << c.name;
}

const AdoptCase kAdoptCases[] = {
    {"NewFile", false, 0, false, std::nullopt, false},
    {"OwnFile", true, 0640, false, std::nullopt, false},
    {"AnotherUsersSetIdFile", true, 04750, true, std::nullopt, false},
    {"GivenMode", true, 0644, false, 0600u, false},
    {"NewFileInASetGroupIdFolder", false, 0, false, std::nullopt, true},
};

class AtomicFileAdopt : public AtomicFileTest, public testing::WithParamInterface<AdoptCase> {};

// The unnamed file becomes the target (the same inode, no copy) with the
// bytes, mode, owner and group that a copy of it gets, and nothing else is
// left in the folder; the source descriptor still reads the content.
TEST_P(AtomicFileAdopt, GivesTheSameFileAsACopy)
{
    const AdoptCase& c = GetParam();
    if ((c.theirs || c.sharedFolder) && ::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file away";
    const std::string bytes = Pattern((1 << 20) + 3, 11);
    fs::path into = root;
    if (c.sharedFolder) {
        into = root / "shared";
        fs::create_directory(into);
        ASSERT_EQ(::chown(into.c_str(), 0, kNobody), 0);
        ASSERT_EQ(::chmod(into.c_str(), 02777), 0);
    }
    const fs::path adopted = into / "adopted.txt";
    const fs::path copied = into / "copied.txt";
    for (const fs::path& target : {adopted, copied}) {
        if (!c.exists)
            continue;
        PutFile(target, "old content");
        if (c.theirs) {
            ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
        }
        ASSERT_EQ(::chmod(target.c_str(), c.oldMode), 0);
    }
    const int fd = UnnamedFile(root, bytes);
    if (fd < 0)
        GTEST_SKIP() << "no O_TMPFILE here";
    const TPiece piece = TFileRange{QStringLiteral("(result)"), fd, 0, static_cast<std::int64_t>(bytes.size())};
    TWriteOptions options;
    options.Mode = c.mode;
    const TWriteResult copy = WriteAtomically(Q(copied), std::span(&piece, 1), options);
    ASSERT_TRUE(copy.Ok) << copy.Message.toStdString();
    EXPECT_FALSE(copy.Adopted); // not asked for
    options.AdoptUnnamedSource = true;
    const TWriteResult result = WriteAtomically(Q(adopted), std::span(&piece, 1), options);
    ASSERT_TRUE(result.Ok) << result.Message.toStdString();
    EXPECT_TRUE(result.Adopted);

    const FileFacts a = FactsOf(adopted);
    const FileFacts b = FactsOf(copied);
    EXPECT_TRUE(a.bytes == bytes);
    EXPECT_TRUE(b.bytes == bytes);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.gid, b.gid);
    if (c.theirs) {
        EXPECT_EQ(a.uid, kNobody);
        EXPECT_EQ(a.mode, 04750u);
    }
    if (c.sharedFolder) {
        EXPECT_EQ(a.gid, kNobody);
    }
    EXPECT_EQ(a.inode, InodeOf(fd));
    EXPECT_NE(b.inode, InodeOf(fd));
    EXPECT_EQ(Entries(into), 2u);
    std::string again(bytes.size(), '\0');
    EXPECT_EQ(::pread(fd, again.data(), again.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(again == bytes);
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileAdopt, testing::ValuesIn(kAdoptCases),
                         [](const testing::TestParamInfo<AdoptCase>& info) { return std::string(info.param.name); });

// Whatever keeps the source from being taken as it is, the content is
// copied: the same bytes in a new file of its own, no temporary left.
TEST_F(AtomicFileTest, SourceThatCannotBeAdoptedIsCopied)
{
    const std::string bytes = Pattern(300000, 12);
    const std::unique_ptr<test::TempFolder> shm =
        fs::is_directory("/dev/shm") && ::access("/dev/shm", W_OK | X_OK) == 0 ? TempFolderIn("/dev/shm") : nullptr;
    struct Case {
        const char* name;
        std::function<int()> open; // the source descriptor, -1 to skip the case
        std::int64_t offset;
        int failLink;              // an errno for the link, 0 for none
    };
    const std::vector<Case> cases = {
        {"the link fails", [&] { return UnnamedFile(root, bytes); }, 0, EPERM},
        {"the link meets another mount", [&] { return UnnamedFile(root, bytes); }, 0, EXDEV},
        {"a part of the file", [&] { return UnnamedFile(root, "x" + bytes); }, 1, 0},
        {"a file with a name",
         [&] {
             PutFile(root / "named", bytes);
             return ::open((root / "named").c_str(), O_RDONLY | O_CLOEXEC);
         },
         0, 0},
        {"a file whose name was removed",
         [&] {
             PutFile(root / "removed", bytes);
             const int fd = ::open((root / "removed").c_str(), O_RDONLY | O_CLOEXEC);
             ::unlink((root / "removed").c_str());
             return fd;
         },
         0, 0},
        {"another file system",
         [&] {
             struct stat a {}, b {};
             if (!shm || !shm->Valid() || ::stat(shm->Root().c_str(), &a) != 0 || ::stat(root.c_str(), &b) != 0
                 || a.st_dev == b.st_dev)
                 return -1;
             return UnnamedFile(shm->Root(), bytes);
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = c.open();
        if (fd < 0) {
            std::printf("skipped: %s (not possible here)\n", c.name);
            continue;
        }
        detail::TWriteHooks hooks;
        if (c.failLink != 0)
            hooks.FailSourceLink = [&c] { return c.failLink; };
        const HookScope scope(std::move(hooks));
        const fs::path target = root / "doc.txt";
        PutFile(target, "old");
        const std::size_t before = Entries();
        TWriteOptions options;
        options.AdoptUnnamedSource = true;
        const TPiece piece = TFileRange{QStringLiteral("(result)"), fd, c.offset, static_cast<std::int64_t>(bytes.size())};
        const TWriteResult result = WriteAtomically(Q(target), std::span(&piece, 1), options);
        ASSERT_TRUE(result.Ok) << result.Message.toStdString();
        EXPECT_FALSE(result.Adopted);
        EXPECT_TRUE(GetFile(target) == bytes);
        EXPECT_NE(FactsOf(target).inode, InodeOf(fd));
        EXPECT_EQ(Entries(), before);
        ::close(fd);
    }
}

// An owner that cannot be kept refuses the adoption as it refuses a copy:
// the old file stays whole and the caller hears which was lost.
TEST_F(AtomicFileTest, AdoptionThatCannotKeepTheOwnerLeavesTheOldFile)
{
    const fs::path target = root / "doc.txt";
    PutFile(target, "old content");
    const int fd = UnnamedFile(root, "new content");
    if (fd < 0)
        GTEST_SKIP() << "no O_TMPFILE here";
    const OwnerCheckScope check(TOwnerLoss::Group);
    TWriteOptions options;
    options.AdoptUnnamedSource = true;
    const TPiece piece = TFileRange{QStringLiteral("(result)"), fd, 0, kToTheEnd};
    const TWriteResult result = WriteAtomically(Q(target), std::span(&piece, 1), options);
    EXPECT_FALSE(result.Ok);
    EXPECT_FALSE(result.Adopted);
    EXPECT_EQ(result.Lost, TOwnerLoss::Group);
    EXPECT_EQ(GetFile(target), "old content");
    EXPECT_EQ(Entries(), 1u);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u); // still nameless
    ::close(fd);
}

} // namespace
} // namespace peruka::platform
