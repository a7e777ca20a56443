// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SharedMemory.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka::platform {
namespace {

std::int32_t loadCounter(const unsigned char* p)
{
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

void storeCounter(unsigned char* p, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The counter word as this machine reads it, from and to its stored,
// little-endian form.
constexpr std::uint32_t swapped(std::uint32_t v) noexcept
{
    if constexpr (std::endian::native == std::endian::little)
        return v;
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

using CounterWord = std::atomic_ref<std::uint32_t>;

// The counter is one aligned word when the string area's size is a whole
// number of words (as it is for every block the program makes): then every
// access is atomic on the shared page, and instances attaching and
// detaching at once never lose a count. An odd size leaves the counter
// unaligned, where atomics are not to be had: the block's file lock
// serialises its changes instead.
bool isAligned(const unsigned char* p) noexcept
{
    return reinterpret_cast<std::uintptr_t>(p) % CounterWord::required_alignment == 0;
}

CounterWord counterWord(unsigned char* p) noexcept
{
    return CounterWord(*reinterpret_cast<std::uint32_t*>(p));
}

// Adds delta to the counter; gives the new value.
std::int32_t addToCounter(unsigned char* p, int fd, std::int32_t delta)
{
    if (isAligned(p)) {
        CounterWord word = counterWord(p);
        std::uint32_t seen = word.load();
        std::uint32_t next = 0;
        do {
            next = swapped(swapped(seen) + static_cast<std::uint32_t>(delta));
        } while (!word.compare_exchange_weak(seen, next));
        return static_cast<std::int32_t>(swapped(next));
    }
    const bool locked = ::flock(fd, LOCK_EX) == 0;
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(loadCounter(p))
                                                 + static_cast<std::uint32_t>(delta));
    storeCounter(p, value);
    if (locked)
        ::flock(fd, LOCK_UN);
    return value;
}

std::int32_t readCounter(unsigned char* p)
{
    return isAligned(p) ? static_cast<std::int32_t>(swapped(counterWord(p).load())) : loadCounter(p);
}

} // namespace

std::string SharedMemory::PosixName(std::string_view name)
{
    // A POSIX shm name is one path component after the slash.
    std::string out = "/";
    for (char c : name)
        out += c == '/' ? '_' : c;
    out += '.';
    out += std::to_string(static_cast<unsigned long>(::getuid()));
    return out;
}

SharedMemory::SharedMemory(std::string_view name, std::size_t size)
    : name_(name), posixName_(PosixName(name)), size_(size)
{
    if (size_ < 4)
        return;
    const std::size_t length = size_ + 4;
    int fd = ::shm_open(posixName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
        fd = ::shm_open(posixName_.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    struct stat st {};
    // An object under our name that belongs to someone else, or that others
    // may write, was not made by this program for this user: stay inert.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return;
    }
    // A block that another instance has created but not yet sized reads as
    // zeros once grown, which is its initial state anyway.
    if (static_cast<std::size_t>(st.st_size) < length && ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        ::close(fd);
        return;
    }
    void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    view_ = static_cast<unsigned char*>(view);
    ownCount_ = addToCounter(view_ + size_, fd_, 1);
}

SharedMemory::~SharedMemory()
{
    if (!view_)
        return;
    const std::int32_t count = addToCounter(view_ + size_, fd_, -1);
    ownCount_ = count;
    ::munmap(view_, size_ + 4);
    ::close(fd_);
    if (count < 1)
        ::shm_unlink(posixName_.c_str());
}

std::string SharedMemory::readShared()
{
    if (!view_)
        return {};
    const auto* begin = reinterpret_cast<const char*>(view_);
    const void* zero = std::memchr(begin, 0, size_);
    const std::size_t n = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin) : size_;
    last_.assign(begin, n);
    return last_;
}

void SharedMemory::writeShared(std::string_view s)
{
    last_.assign(s);
    if (!view_)
        return;
    const std::size_t n = std::min(s.size() + 4, size_);
    std::memset(view_, 0, n);
    std::memcpy(view_, s.data(), n - 4);
    view_[n - 4] = 0;
}

void SharedMemory::clearShared()
{
    last_.clear();
    if (view_)
        std::memset(view_, 0, size_);
}

std::int32_t SharedMemory::counter() const noexcept
{
    return view_ ? readCounter(view_ + size_) : 0;
}

} // namespace peruka::platform
