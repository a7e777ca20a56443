// SPDX-License-Identifier: GPL-3.0-or-later
// The shared find-string slot: the block's layout as another process sees
// it, the attach counter, the cut at size - 4, a block without a zero byte,
// the inert slot, and two processes on one block. Every test has a block
// name of its own, so real instances and parallel test runs are left alone.
#include "editor/CommonMemory.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace peruka::testing {
namespace {

// The size of the string area. The block is four bytes longer, 1028, because the counter follows
// the area, and the longest string kept is 1024 - 4 = 1020 bytes.
constexpr std::size_t kSize = 1024;

// The process id separates test programs that run at the same time, and the serial number
// separates the tests within one program.
std::string FreshName()
{
    static std::atomic<int> serial{0};
    return "peruka-test-common-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
}

// The block as raw bytes, opened beside the objects under test the way a
// second process would open it.
class RawBlock {
public:
    // Opens without O_CREAT, so it can look at a block but not bring one into being. If opening or
    // mapping fails, bytes_ stays null and the caller sees it through Open(). The length must
    // match a block that large: touching a mapped page wholly beyond the object's end raises
    // SIGBUS.
    explicit RawBlock(const std::string& name, std::size_t length = kSize + 4) : length_(length)
    {
        fd_ = ::shm_open(platform::SharedMemory::PosixName(name).c_str(), O_RDWR, 0);
        if (fd_ < 0)
            return;
        void* view = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (view != MAP_FAILED)
            bytes_ = static_cast<unsigned char*>(view);
    }
    // Unmaps and closes but does not unlink the block or touch its counter, so a raw view does not
    // show up in the counts under test.
    ~RawBlock()
    {
        if (bytes_ != nullptr)
            ::munmap(bytes_, length_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The object owns a descriptor and a mapping; a copy would release both twice.
    RawBlock(const RawBlock&) = delete;
    RawBlock& operator=(const RawBlock&) = delete;

    [[nodiscard]] bool Open() const { return bytes_ != nullptr; }
    [[nodiscard]] unsigned char* Bytes() const { return bytes_; }
    // Puts the number together from single bytes, lowest first, so the expected layout does not
    // depend on the machine's byte order: 05 00 00 00 gives 5. The shifts are done unsigned
    // because a high fourth byte would overflow a signed value. Call it only after Open() returned
    // true.
    [[nodiscard]] std::int32_t Counter(std::size_t size = kSize) const
    {
        const unsigned char* p = bytes_ + size;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
                                         | (static_cast<std::uint32_t>(p[2]) << 16)
                                         | (static_cast<std::uint32_t>(p[3]) << 24));
    }
    // Returns the whole area, zero bytes included, where a C string would stop at the first zero.
    [[nodiscard]] std::string Area(std::size_t size = kSize) const
    {
        return std::string(reinterpret_cast<const char*>(bytes_), size);
    }
    // The size of the object itself, not of the mapping; -1 if it cannot be read.
    [[nodiscard]] off_t FileSize() const
    {
        struct stat st {};
        return ::fstat(fd_, &st) == 0 ? st.st_size : -1;
    }

private:
    int fd_ = -1;
    unsigned char* bytes_ = nullptr;
    std::size_t length_;
};

// Tries to open the name without creating it. Any failure to open counts as "not there".
bool BlockExists(const std::string& name)
{
    const int fd = ::shm_open(platform::SharedMemory::PosixName(name).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

class CommonMemory : public ::testing::Test {
protected:
    // Removes a block that a test left behind, for instance one it created by hand. The result is
    // ignored because the block is usually gone already, released by the last object in the test
    // body.
    void TearDown() override { ::shm_unlink(platform::SharedMemory::PosixName(name).c_str()); }

    // GoogleTest builds a new fixture object for each test, so each one gets its own name and
    // starts without a block.
    const std::string name = FreshName();
};

TEST_F(CommonMemory, NewBlockIsZerosOfSizePlusFourWithTheCounterAtOffsetSize)
{
    TCommonMemory slot(name, kSize);
    if (!slot.Mapped())
        GTEST_SKIP() << "no POSIX shared memory here";
    RawBlock raw(name);
    ASSERT_TRUE(raw.Open());
    EXPECT_EQ(raw.FileSize(), 1028);
    EXPECT_EQ(raw.Area(), std::string(1024, '\0'));
    // The length 4 is given explicitly; without it the expected string would end at its first zero
    // byte and hold one byte instead of four.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.Bytes() + 1024), 4), std::string("\x01\0\0\0", 4))
        << "signed 32-bit little-endian count of the objects on the block";
    EXPECT_EQ(slot.ReadShared(), "");
    EXPECT_EQ(slot.Size(), kSize);
    EXPECT_EQ(slot.Name(), name);
}

TEST_F(CommonMemory, ObjectsCountInAndOutAndTheLastOneReleasesTheBlock)
{
    // Held by pointer so that the test can destroy each object at a chosen moment and look at the
    // block in between.
    auto first = std::make_unique<TCommonMemory>(name, kSize);
    if (!first->Mapped())
        GTEST_SKIP() << "no POSIX shared memory here";
    auto second = std::make_unique<TCommonMemory>(name, kSize);
    // OwnCount is the number an object received when it attached, and it stays 1 for the first
    // one. Counter reads the live value in the block, which is 2 by now.
    EXPECT_EQ(first->OwnCount(), 1);
    EXPECT_EQ(second->OwnCount(), 2);
    EXPECT_EQ(first->Counter(), 2);

    second->WriteShared("abc");
    EXPECT_EQ(first->ReadShared(), "abc") << "one block, seen by both";
    EXPECT_EQ(first->LastString(), "abc");

    // When one of two objects leaves, the count goes from 2 to 1, and both the block and its
    // string must remain for the other.
    second.reset();
    EXPECT_EQ(first->Counter(), 1);
    EXPECT_TRUE(BlockExists(name));
    EXPECT_EQ(first->ReadShared(), "abc");

    first.reset();
    EXPECT_FALSE(BlockExists(name)) << "the last object releases the block";
    TCommonMemory again(name, kSize);
    EXPECT_EQ(again.Counter(), 1);
    EXPECT_EQ(again.ReadShared(), "") << "a block made anew holds zeros";
}

// One length to write and the length that must remain. At or below 1020 bytes the two are equal;
// above that the rest is cut off.
struct CutCase {
    const char* name;
    std::size_t length;
    std::size_t shared;
    friend void PrintTo(const CutCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("length", c.length)("shared", c.shared);
    }
};

class CommonMemoryCut : public CommonMemory, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CommonMemoryCut, WriteKeepsAtMostSizeMinusFourBytesAndAZeroAfterThem)
{
    const CutCase& c = GetParam();
    TCommonMemory slot(name, kSize);
    if (!slot.Mapped())
        GTEST_SKIP() << "no POSIX shared memory here";
    std::string text;
    // The repeating alphabet makes a shifted or misplaced copy visible, which a run of one letter
    // would hide.
    for (std::size_t i = 0; i < c.length; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    slot.WriteShared(text);
    RawBlock raw(name);
    ASSERT_TRUE(raw.Open());
    EXPECT_EQ(slot.ReadShared(), text.substr(0, c.shared));
    // For the longest string this is byte 1020, still inside the area that ends at 1023, so the
    // terminator does not reach the counter at 1024.
    EXPECT_EQ(raw.Bytes()[c.shared], 0) << "the string ends with a zero byte inside its area";
    EXPECT_EQ(raw.Counter(), 1) << "the counter is never written over";
}

INSTANTIATE_TEST_SUITE_P(Lengths, CommonMemoryCut,
                         ::testing::Values(CutCase{"Empty", 0, 0}, CutCase{"Short", 5, 5},
                                           CutCase{"OneBelowTheLimit", 1019, 1019},
                                           CutCase{"AtTheLimit", 1020, 1020}, CutCase{"OneOver", 1021, 1020},
                                           CutCase{"TwoThousand", 2000, 1020}),
                         [](const auto& info) { return std::string(info.param.name); });

// A long string is cut on a character boundary: one byte earlier when byte
// 1,020 would be the second byte of a double-byte character. Shift-JIS, hex:
// 漢 8A BF, 日 93 FA (both of its bytes lead-set bytes, so only the parity of
// the run tells first from second), ｱ B1 a single byte.
struct CharacterCutCase {
    const char* name;
    std::string text;
    std::size_t shared;
    friend void PrintTo(const CharacterCutCase& c, std::ostream* os)
    {
        // Prints the length instead of the text, which can be over a thousand bytes and is not
        // valid UTF-8.
        test::Fields(os, c.name)("length", c.text.size())("shared", c.shared);
    }
};

std::string Repeated(const std::string& unit, std::size_t times)
{
    std::string s;
    for (std::size_t i = 0; i < times; ++i)
        s += unit;
    return s;
}

class CommonMemoryCharacterCut : public CommonMemory, public ::testing::WithParamInterface<CharacterCutCase> {};

TEST_P(CommonMemoryCharacterCut, LongStringIsCutBeforeACharacterItWouldSplit)
{
    const CharacterCutCase& c = GetParam();
    TCommonMemory slot(name, kSize);
    if (!slot.Mapped())
        GTEST_SKIP() << "no POSIX shared memory here";
    slot.WriteShared(c.text);
    EXPECT_EQ(slot.ReadShared(), c.text.substr(0, c.shared));
    RawBlock raw(name);
    ASSERT_TRUE(raw.Open());
    EXPECT_EQ(raw.Bytes()[c.shared], 0);
}

// Byte indices start at 0. With 1019 x's before it, 漢 takes bytes 1019 and 1020; keeping 1020
// bytes would leave half of it, so 1019 remain. With 1018 x's it takes 1018 and 1019 and fits. In
// the run of 日 that follows one x, first bytes sit at odd indices, so byte 1019 starts a character
// and is dropped; without the x it ends one and is kept. The last case is not shortened at all, so
// its lone first byte stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommonMemoryCharacterCut,
    ::testing::Values(
        CharacterCutCase{"KanjiAcrossTheCut", std::string(1019, 'x') + "\x8A\xBF!", 1019},
        CharacterCutCase{"KanjiEndingAtTheCut", std::string(1018, 'x') + "\x8A\xBF!", 1020},
        CharacterCutCase{"KanjiAfterTheCut", std::string(1020, 'x') + "\x8A\xBF", 1020},
        CharacterCutCase{"LeadSetSecondBytesOddStart", "x" + Repeated("\x93\xFA", 600), 1019},
        CharacterCutCase{"LeadSetSecondBytesEvenStart", Repeated("\x93\xFA", 600), 1020},
        CharacterCutCase{"HalfWidthKanaAreSingleBytes", std::string(1019, 'x') + "\xB1\xB1", 1020},
        CharacterCutCase{"ShortStringEndingInAFirstByteIsKept", "x\x95", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The second string is written over 1020 x's, so its own zero byte at index 2 must hide what is
// left of them. Reading through a second object shows that the text comes from the block and not
// from something the writer remembers.
TEST_F(CommonMemory, ShorterStringAfterALongerOneReadsAsItself)
{
    TCommonMemory slot(name, kSize);
    if (!slot.Mapped())
        GTEST_SKIP() << "no POSIX shared memory here";
    slot.WriteShared(std::string(2000, 'x'));
    slot.WriteShared("ab");
    TCommonMemory other(name, kSize);
    EXPECT_EQ(other.ReadShared(), "ab");
}

TEST_F(CommonMemory, BlockWithoutAZeroByteReadsAsItsWholeAreaAndNoFurther)
{
    TCommonMemory slot(name, kSize);
    if (!slot.Mapped())
        GTEST_SKIP() << "no POSIX shared memory here";
    RawBlock raw(name);
    ASSERT_TRUE(raw.Open());
    // Another program filled the string area to its last byte; the counter
    // that follows holds no zero either.
    std::memset(raw.Bytes(), 'x', kSize);
    // With no zero in these four bytes, a reader that looks only for a terminator would run
    // through the counter and return more than 1024 bytes. The size check below would show that.
    std::memcpy(raw.Bytes() + kSize, "\x01\x7F\x7F\x7F", 4);
    const std::string read = slot.ReadShared();
    EXPECT_EQ(read.size(), kSize);
    EXPECT_EQ(read, std::string(kSize, 'x'));
    std::memcpy(raw.Bytes() + kSize, "\x01\0\0\0", 4); // so that the count out is sane
}

TEST_F(CommonMemory, ClearZerosTheStringAreaAndKeepsTheCounter)
{
    TCommonMemory slot(name, kSize);
    if (!slot.Mapped())
        GTEST_SKIP() << "no POSIX shared memory here";
    TCommonMemory other(name, kSize);
    // The write fills 1020 bytes, so the clearing has to cover nearly the whole area. Two objects
    // are attached, which is why the counter must still read 2 afterwards.
    slot.WriteShared(std::string(1500, 'q'));
    slot.ClearShared();
    RawBlock raw(name);
    ASSERT_TRUE(raw.Open());
    EXPECT_EQ(raw.Area(), std::string(1024, '\0'));
    EXPECT_EQ(raw.Counter(), 2);
    EXPECT_EQ(slot.LastString(), "");
    EXPECT_EQ(other.ReadShared(), "");
}

TEST_F(CommonMemory, BlockOthersMayTouchLeavesTheSlotInert)
{
    // A block under the name that is not private to the user: never used.
    const std::string posix = platform::SharedMemory::PosixName(name);
    // O_EXCL makes the call fail if the name exists, so the block and its permissions are known to
    // come from this test.
    const int fd = ::shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        GTEST_SKIP() << "no POSIX shared memory here: " << std::strerror(errno);
    // The permissions are set in a second step because the mode given to shm_open is reduced by
    // the process's umask: 0666 under a umask of 022 would give 0644.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    // A new shared memory object has size 0 and needs its length before any byte of it is touched.
    ASSERT_EQ(::ftruncate(fd, 1028), 0);
    ::close(fd);
    {
        RawBlock raw(name);
        ASSERT_TRUE(raw.Open());
        // Eight bytes are the seven letters and the closing zero, which the string comparison at
        // the end relies on.
        std::memcpy(raw.Bytes(), "foreign", 8);
        std::memcpy(raw.Bytes() + kSize, "\x05\0\0\0", 4);
    }
    {
        // The inner scope ends the slot's life before the block is looked at again, so that a
        // count taken by its destructor would show as well. Writing and clearing must have no
        // effect on a slot that is not mapped.
        TCommonMemory slot(name, kSize);
        EXPECT_FALSE(slot.Mapped());
        EXPECT_EQ(slot.ReadShared(), "");
        slot.WriteShared("mine");
        slot.ClearShared();
        EXPECT_EQ(slot.Counter(), 0);
    }
    RawBlock raw(name);
    ASSERT_TRUE(raw.Open());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.Bytes())), "foreign");
    EXPECT_EQ(raw.Counter(), 5) << "neither the constructor nor the destructor counted";
}

// A size of 3 leaves no room for the limit of size - 4, which would wrap round to a huge number in
// unsigned arithmetic. The constructor must refuse the size without leaving a block behind, which
// is checked while the slot is still alive.
TEST_F(CommonMemory, SizeBelowTheCounterGivesAnInertSlot)
{
    TCommonMemory slot(name, 3);
    EXPECT_FALSE(slot.Mapped());
    slot.WriteShared("x");
    EXPECT_EQ(slot.ReadShared(), "");
    EXPECT_FALSE(BlockExists(name));
}

TEST_F(CommonMemory, AnotherProcessAttachesWritesAndLeaves)
{
    TCommonMemory slot(name, kSize);
    if (!slot.Mapped())
        GTEST_SKIP() << "no POSIX shared memory here";
    slot.WriteShared("before");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through the pipe and its exit status instead of using test macros, whose
    // results would stay in its own copy of the program.
    if (child == 0) {
        // The second process: attach, report what it saw, write, leave.
        ::close(pipeFds[0]);
        std::int32_t seen[2] = {0, 0};
        {
            // The scope lets this object count itself out before the child ends. _exit runs no
            // destructors, so it would not do that by itself; for the same reason the copy of slot
            // inherited through fork does not count out a second time.
            TCommonMemory other(name, kSize);
            seen[0] = other.OwnCount();
            seen[1] = other.ReadShared() == "before" ? 1 : 0;
            other.WriteShared("from the other process");
        }
        const bool sent = ::write(pipeFds[1], seen, sizeof seen) == static_cast<ssize_t>(sizeof seen);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::int32_t seen[2] = {0, 0};
    // The parent has closed its own writing end first. If the child dies without writing, the read
    // then returns 0 instead of waiting for ever.
    const ssize_t got = ::read(pipeFds[0], seen, sizeof seen);
    ::close(pipeFds[0]);
    int status = 0;
    // Waiting for the child's end ensures that its object is gone before the counter is expected
    // to be back at 1.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof seen));
    EXPECT_EQ(seen[0], 2) << "the other process counted itself in";
    EXPECT_EQ(seen[1], 1) << "and read this process's string";
    EXPECT_EQ(slot.ReadShared(), "from the other process");
    EXPECT_EQ(slot.Counter(), 1) << "it counted itself out as it left";
    EXPECT_TRUE(BlockExists(name));
}

} // namespace
} // namespace peruka::testing
