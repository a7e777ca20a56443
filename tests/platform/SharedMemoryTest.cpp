// SPDX-License-Identifier: GPL-3.0-or-later
// The shared find-string block: layout, counter, sharing between processes,
// removal by the last user, and refusal of a block this user did not make.
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using peruka::platform::SharedMemory;

namespace {

// A name of our own per test, so runs in parallel never meet.
std::string uniqueName()
{
    // The process id keeps two processes apart and n keeps two calls in one process apart. A
    // forked child that must meet its parent therefore reuses the parent's string, since a call
    // made there would give another name.
    static int n = 0;
    return "_peruka_test_" + std::to_string(::getpid()) + "_" + std::to_string(++n) + "_";
}

// Opening without O_CREAT means that asking never makes the block. Any failure to open counts as
// absent.
bool exists(const std::string& name)
{
    const int fd = ::shm_open(SharedMemory::PosixName(name).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The raw bytes of the block, read without going through the class.
std::string rawBytes(const std::string& name, std::size_t length)
{
    const int fd = ::shm_open(SharedMemory::PosixName(name).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return {};
    // The mapping outlives the descriptor, which is closed at once. The length must not exceed the
    // block, because touching whole pages past its end raises SIGBUS.
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return {};
    // The explicit length keeps zero bytes, where a plain C string would end at the first one.
    std::string out(static_cast<const char*>(p), length);
    ::munmap(p, length);
    return out;
}

TEST(SharedMemory, NewBlockIsZeroWithTheCounterAfterTheString)
{
    const std::string name = uniqueName();
    {
        // Both objects live in this inner scope, so they have counted themselves out before the
        // name is looked up at the end.
        SharedMemory a(name, 1024);
        ASSERT_TRUE(a.isMapped());
        EXPECT_EQ(a.readShared(), "");
        EXPECT_EQ(a.counter(), 1);
        SharedMemory b(name, 1024);
        EXPECT_EQ(b.counter(), 2);
        EXPECT_EQ(b.ownCount(), 2);
        a.writeShared("abc");
        EXPECT_EQ(b.readShared(), "abc");

        // 1024 bytes of string and a 4-byte counter make 1028. The size is asserted first because
        // substr(1024) throws on an empty result.
        const std::string raw = rawBytes(name, 1028);
        ASSERT_EQ(raw.size(), 1028u);
        EXPECT_EQ(raw.substr(0, 4), std::string("abc\0", 4));
        EXPECT_EQ(raw.substr(1024), std::string("\x02\x00\x00\x00", 4)); // little-endian counter

        struct stat st {};
        const int fd = ::shm_open(SharedMemory::PosixName(name).c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::getuid());
    }
    EXPECT_FALSE(exists(name)) << "the last one out removes the block";
}

TEST(SharedMemory, TheNameCarriesTheUserId)
{
    EXPECT_EQ(SharedMemory::PosixName("_vexilo3150_"), "/_vexilo3150_." + std::to_string(::getuid()));
    // A slash inside the name becomes an underscore, so the leading one stays the only slash.
    EXPECT_EQ(SharedMemory::PosixName("a/b"), "/a_b." + std::to_string(::getuid()));
}

TEST(SharedMemory, LongStringsAreCutAndShorterOnesClearTheRest)
{
    const std::string name = uniqueName();
    SharedMemory a(name, 1024);
    a.writeShared(std::string(2000, 'x'));
    EXPECT_EQ(a.lastString().size(), 2000u) << "the string written, whole";
    // A write keeps the last 4 bytes of the area free: 1024 - 4 = 1020 characters remain of the
    // 2000.
    EXPECT_EQ(a.readShared(), std::string(1020, 'x'));
    // The read in between matters: lastString follows the latest write or read, so it goes from
    // 2000 to 1020.
    EXPECT_EQ(a.lastString().size(), 1020u) << "the string read";
    a.writeShared("yz");
    EXPECT_EQ(a.readShared(), "yz");
    // Writing "yz" touches 2 + 4 = 6 bytes, so bytes 6 and 7 still hold the x of the long string.
    EXPECT_EQ(rawBytes(name, 8), std::string("yz\0\0\0\0xx", 8)) << "only length + 4 bytes are cleared";
    a.clearShared();
    EXPECT_EQ(a.readShared(), "");
    EXPECT_EQ(a.counter(), 1) << "clearing leaves the counter";
}

TEST(SharedMemory, AnotherProcessSeesTheStringAndTheCount)
{
    const std::string name = uniqueName();
    SharedMemory a(name, 1024);
    a.writeShared("from parent");
    // The child gets a copy of a without a constructor running, so the counter is still 1 until
    // the child builds b.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A failed expectation in the child would not reach the parent's test result, so the exit
        // code carries it.
        int code = 0;
        {
            // The scope runs b's destructor before _exit, which runs none. For the same reason the
            // child's copy of a never counts itself out.
            SharedMemory b(name, 1024);
            if (b.readShared() != "from parent" || b.counter() != 2)
                code = 1;
            b.writeShared("from child");
        }
        ::_exit(code);
    }
    int status = 0;
    // Waiting first puts the checks below after the child's write and detach.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(a.readShared(), "from child");
    EXPECT_EQ(a.counter(), 1) << "the child counted itself out";
    EXPECT_TRUE(exists(name)) << "still in use here";
}

TEST(SharedMemory, ProcessesAttachingAndDetachingAtOnceKeepTheCount)
{
    // Children released together attach and detach over and over while
    // this process holds the block: a lost count would leave it other than
    // 1, or let a child remove the name. A string area that is not a whole
    // number of words leaves the counter unaligned.
    constexpr int kChildren = 8;
    constexpr int kRounds = 3000;
    // 1022 leaves a remainder of 2 when divided by 4, so the counter then starts off a word
    // boundary.
    for (const std::size_t size : {std::size_t{1024}, std::size_t{1022}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string name = uniqueName();
        SharedMemory held(name, size);
        ASSERT_TRUE(held.isMapped());
        // The pipe is a starting gate. No byte is sent: read returns at end of file, which needs
        // every copy of the write end closed, so each child closes its own first.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int c = 0; c < kChildren; ++c) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(go[1]);
                char byte = 0;
                static_cast<void>(::read(go[0], &byte, 1)); // returns once the parent closes its end
                int code = 0;
                for (int r = 0; r < kRounds; ++r) {
                    SharedMemory s(name, size);
                    // The parent's object and this one make at least 2, however many other
                    // children are attached.
                    if (!s.isMapped() || s.ownCount() < 2)
                        code = 1;
                }
                ::_exit(code);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child saw itself alone or unmapped";
        }
        EXPECT_EQ(held.counter(), 1);
        EXPECT_TRUE(exists(name)) << "no child removed the block in use";
        const std::string raw = rawBytes(name, size + 4);
        EXPECT_EQ(raw.substr(size), std::string("\x01\x00\x00\x00", 4)) << "the same little-endian word";
    }
}

TEST(SharedMemory, ABlockOthersMayWriteIsNotUsed)
{
    const std::string name = uniqueName();
    const std::string posix = SharedMemory::PosixName(name);
    const int fd = ::shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The umask can strip bits from the mode given to shm_open, but not from fchmod.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    // The block has the full 1028 bytes, so its size gives no ground for refusal.
    ASSERT_EQ(::ftruncate(fd, 1028), 0);
    {
        SharedMemory a(name, 1024);
        EXPECT_FALSE(a.isMapped());
        EXPECT_EQ(a.readShared(), "");
        a.writeShared("ignored");
        a.clearShared();
        EXPECT_EQ(a.counter(), 0);
    }
    // ftruncate filled the block with zeros, so a write that got through would show as "igno".
    EXPECT_EQ(rawBytes(name, 4), std::string(4, '\0')) << "an inert slot writes nothing";
    EXPECT_TRUE(exists(name)) << "and removes nothing";
    ::close(fd);
    ::shm_unlink(posix.c_str());
}

TEST(SharedMemory, ABlockOfAnotherUserIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a block to another user needs root";
    const std::string name = uniqueName();
    const std::string posix = SharedMemory::PosixName(name);
    const int fd = ::shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1028), 0);
    // Size and mode match a usable block, which leaves the owner as the only difference.
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    {
        SharedMemory a(name, 1024);
        EXPECT_FALSE(a.isMapped());
    }
    EXPECT_TRUE(exists(name));
    ::close(fd);
    ::shm_unlink(posix.c_str());
}

TEST(SharedMemory, ATooSmallAreaIsInert)
{
    SharedMemory a(uniqueName(), 2);
    EXPECT_FALSE(a.isMapped());
}

} // namespace
