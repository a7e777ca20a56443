// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConvIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka::conv {

namespace {

// The one mapped input and what the bus-error handler needs of it. The
// handler reads only the atomics.
struct MappingGuard {
    std::atomic<std::uintptr_t> base{0};
    std::atomic<std::size_t> length{0};
    std::atomic<std::uintptr_t> pageMask{0};
    std::atomic<bool> faulted{false};
    const InputFile* file = nullptr;
    struct sigaction previous {};
};

MappingGuard guard;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the bus-error handler needs lock-free atomics");

// A read of a page of the mapping that the file no longer reaches: that
// page and the rest of the mapping become zeros, so that the read and every
// later one goes on, and the input is marked as shrunk. Any other bus error
// does what it would have done without this handler.
void OnBusError(int signal, siginfo_t* info, void*)
{
    const std::uintptr_t base = guard.base.load();
    const std::size_t length = guard.length.load();
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (info->si_code > 0 && base != 0 && at >= base && at - base < length) {
        const std::uintptr_t page = at & guard.pageMask.load();
        void* zeros = ::mmap(reinterpret_cast<void*>(page), base + length - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            guard.faulted.store(true);
            return;
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // A fault happens again on return and now ends the process; a signal
    // that was sent is sent again.
    if (info->si_code <= 0)
        ::raise(signal);
}

void Guard(void* map, std::size_t length, const InputFile& file)
{
    guard.file = &file;
    guard.faulted.store(false);
    guard.pageMask.store(~(static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)) - 1));
    guard.length.store(length);
    guard.base.store(reinterpret_cast<std::uintptr_t>(map));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &guard.previous);
}

void Unguard()
{
    ::sigaction(SIGBUS, &guard.previous, nullptr);
    guard.base.store(0);
    guard.length.store(0);
    guard.file = nullptr;
}

std::string DisplayName(const std::string& name)
{
    return name.empty() || name == "-" ? std::string("standard input") : name;
}

} // namespace

InputFile::InputFile(const std::string& name, bool limited) : name_(DisplayName(name)), limited_(limited)
{
    const bool standardInput = name.empty() || name == "-";
    fd_ = standardInput ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw Error(errno);
    own_ = !standardInput;
    const auto fail = [&](const ConvError& e) {
        Close();
        throw e;
    };
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail(Error(errno));
    if (S_ISDIR(st.st_mode))
        fail(Error(EISDIR));
    // A regular file of size 0 may still have contents (the files in
    // /proc): it is read as a stream.
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        size_ = static_cast<std::int64_t>(st.st_size);
        if (limited_ && size_ > kMostInput)
            fail(TooLarge(size_));
    }
#if defined(PERUKA_CONV_TEST_HOOKS)
    if (const char* stop = std::getenv(kStopAtOpenVariable); stop && *stop)
        ::raise(SIGSTOP);
#endif
}

InputFile::~InputFile()
{
    Close();
}

void InputFile::Close() noexcept
{
    if (own_ && fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::size_t InputFile::Read(char* to, std::size_t n)
{
    if (size_ >= 0)
        n = std::min(n, static_cast<std::size_t>(size_ - consumed_));
    if (n == 0)
        return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, to, n);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw Error(errno);
        }
        if (got == 0 && size_ >= 0)
            throw Shrunk();
        consumed_ += got;
        if (limited_ && consumed_ > kMostInput)
            throw TooLarge(-1);
        return static_cast<std::size_t>(got);
    }
}

void InputFile::ReadAt(char* to, std::size_t n, std::int64_t offset) const
{
    for (std::size_t got = 0; got < n;) {
        const ssize_t r = ::pread(fd_, to + got, n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw Error(errno);
        if (r == 0)
            throw Shrunk();
        got += static_cast<std::size_t>(r);
    }
}

ConvError InputFile::Error(int error) const
{
    return ConvError{name_ + ": " + std::strerror(error)};
}

ConvError InputFile::Shrunk() const
{
    return ConvError{name_ + ": the file shrank while it was read"};
}

ConvError InputFile::TooLarge(std::int64_t size) const
{
    const std::string most = std::to_string(kMostInput) + " bytes, the most the block store holds";
    if (size < 0)
        return ConvError{name_ + ": more than " + most};
    return ConvError{name_ + ": " + std::to_string(size) + " bytes, more than " + most};
}

Input::Input(const std::string& name) : file_(name)
{
    const std::int64_t size = file_.Size();
    if (size > 0) {
        const auto length = static_cast<std::size_t>(size);
        void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file_.Descriptor(), 0);
        if (map != MAP_FAILED) {
            mapped_ = map;
            mappedSize_ = length;
            Guard(map, length, file_);
            bytes_ = std::string_view(static_cast<const char*>(map), length);
            return;
        }
    }
    // Pipes, devices, and files the system will not map: read until the end.
    // A stream's buffer grows up to one byte past the limit, so that the
    // byte that passes it is refused before the buffer grows any further;
    // realloc moves a large buffer without copying it.
    const auto grow = [&](std::size_t capacity) {
        void* more = std::realloc(buffer_.get(), capacity);
        if (!more)
            throw file_.Error(ENOMEM);
        static_cast<void>(buffer_.release());
        buffer_.reset(static_cast<char*>(more));
    };
    std::size_t used = 0;
    if (size > 0) {
        grow(static_cast<std::size_t>(size));
        // Read throws when the file ends before its size.
        while (used < static_cast<std::size_t>(size))
            used += file_.Read(buffer_.get() + used, static_cast<std::size_t>(size) - used);
    } else {
        const auto most = static_cast<std::size_t>(kMostInput) + 1;
        std::size_t capacity = 0;
        for (;;) {
            if (used == capacity) {
                capacity = capacity == 0 ? std::size_t{1} << 16 : std::min(2 * capacity, most);
                grow(capacity);
            }
            const std::size_t got = file_.Read(buffer_.get() + used, capacity - used);
            if (got == 0)
                break;
            used += got;
        }
    }
    bytes_ = std::string_view(buffer_.get(), used);
}

Input::~Input()
{
    if (mapped_) {
        Unguard();
        ::munmap(mapped_, mappedSize_);
    }
}

void CheckInput()
{
    if (guard.base.load() == 0)
        return;
    bool shrunk = guard.faulted.load();
    // Within the last page a shrunk file reads as zeros without a fault.
    struct stat st {};
    if (!shrunk && ::fstat(guard.file->Descriptor(), &st) == 0)
        shrunk = st.st_size < static_cast<off_t>(guard.length.load());
    if (shrunk)
        throw guard.file->Shrunk();
}

namespace {

// Where standard output goes, looked at once, before the first write.
struct OutputFile {
    bool known = false;
    bool atEnd = false;     // a regular file written from its end
    bool reserving = false; // and its file system reserves room
    bool append = false;
    off_t start = 0;        // its length before the tool wrote
    off_t position = 0;     // where the next byte goes
    off_t reserved = 0;     // the room reserved up to here
    off_t claimed = 0;      // where the bytes claimed by BeginOutputAt start
    bool reservedEach = false;      // their room is reserved piece by piece
    std::atomic<off_t> written{0};  // the end of the last of them written
};

OutputFile output;

void LookAtOutput() noexcept
{
    if (output.known)
        return;
    output.known = true;
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0)
        return;
    output.append = (flags & O_APPEND) != 0;
    if (!output.append && ::lseek(STDOUT_FILENO, 0, SEEK_CUR) != st.st_size)
        return;
    output.atEnd = true;
    output.reserving = true;
    output.start = output.position = output.reserved = st.st_size;
}

// Reserves the room up to `end`, unless it is reserved; a file system that
// refuses (it cannot, or the room is not there) is written without.
void ReserveUpTo(off_t end) noexcept
{
    if (!output.reserving || end <= output.reserved)
        return;
    if (::fallocate(STDOUT_FILENO, FALLOC_FL_KEEP_SIZE, output.reserved, end - output.reserved) == 0)
        output.reserved = end;
    else
        output.reserving = false;
}

} // namespace

void ReserveOutput(std::uint64_t bytes)
{
    LookAtOutput();
    if (output.atEnd)
        ReserveUpTo(output.position + static_cast<off_t>(bytes));
}

bool OutputTakesPieces()
{
    LookAtOutput();
    return output.atEnd && !output.append;
}

bool BeginOutputAt(std::uint64_t length)
{
    if (!OutputTakesPieces())
        return false;
    ReserveUpTo(output.position + static_cast<off_t>(length));
    output.claimed = output.position;
    output.reservedEach = length == 0 && output.reserving;
    output.written.store(output.position);
    return true;
}

void WriteOutputAt(std::uint64_t offset, std::string_view bytes)
{
    CheckInput();
    auto at = output.claimed + static_cast<off_t>(offset);
    const off_t end = at + static_cast<off_t>(bytes.size());
    if (output.reservedEach && !bytes.empty())
        static_cast<void>(::fallocate(STDOUT_FILENO, FALLOC_FL_KEEP_SIZE, at, end - at));
    for (off_t was = output.written.load(); was < end && !output.written.compare_exchange_weak(was, end);) {
    }
    while (!bytes.empty()) {
        const ssize_t put = ::pwrite(STDOUT_FILENO, bytes.data(), bytes.size(), at);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw ConvError{std::string("standard output: ") + std::strerror(errno)};
        }
        at += put;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void EndOutputAt(std::uint64_t length)
{
    output.position = output.claimed + static_cast<off_t>(length);
    output.reserved = std::max(output.reserved, output.position);
    if (::lseek(STDOUT_FILENO, output.position, SEEK_SET) != output.position)
        throw ConvError{std::string("standard output: ") + std::strerror(errno)};
}

void CutBackOutput() noexcept
{
    const off_t end = std::max(output.position, output.written.load());
    if (!output.atEnd || (end == output.start && output.reserved == output.start))
        return;
    // Only while the file ends where the tool's output does, or within
    // bytes it claimed and has not all written.
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0 || st.st_size < output.start || st.st_size > end)
        return;
    if (::ftruncate(STDOUT_FILENO, output.start) != 0)
        return;
    if (!output.append)
        ::lseek(STDOUT_FILENO, output.start, SEEK_SET);
    output.position = output.reserved = output.start;
    output.written.store(output.start);
}

void WriteOutput(std::string_view bytes)
{
    // A write into a file's page cache of many megabytes at once costs
    // several times what the same bytes cost in calls of a few hundred
    // kilobytes (most of all from a mapping of the input, whose pages the
    // write faults in): large outputs go out in such pieces.
    constexpr std::size_t kMostAtOnce = 512 * 1024;
    CheckInput();
    LookAtOutput();
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), kMostAtOnce);
        if (output.atEnd)
            ReserveUpTo(output.position + static_cast<off_t>(n));
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw ConvError{std::string("standard output: ") + std::strerror(errno)};
        }
        output.position += put;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void OutputSink::Write(std::string_view piece)
{
    if (buffer_.size() + piece.size() > kFlushAt) {
        Flush();
        if (piece.size() >= kFlushAt) {
            WriteOutput(piece);
            return;
        }
    }
    buffer_.append(piece);
}

void OutputSink::Flush()
{
    WriteOutput(buffer_);
    buffer_.clear();
}

} // namespace peruka::conv
