#include "cli/ConvIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka::conv {

namespace {

std::string DisplayName(const std::string& name)
{
    return name.empty() || name == "-" ? std::string("standard input") : name;
}

[[noreturn]] void Fail(const std::string& name, int error)
{
    throw ConvError{DisplayName(name) + ": " + std::strerror(error)};
}

} // namespace

Input::Input(const std::string& name)
{
    const bool standardInput = name.empty() || name == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail(name, errno);
    const auto fail = [&](int error) {
        if (!standardInput)
            ::close(fd);
        Fail(name, error);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(errno);
    if (S_ISDIR(st.st_mode))
        fail(EISDIR);
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            mapped_ = map;
            mappedSize_ = static_cast<std::size_t>(st.st_size);
            bytes_ = std::string_view(static_cast<const char*>(map), mappedSize_);
            if (!standardInput)
                ::close(fd);
            return;
        }
    }
    // Pipes, terminals, and files the system will not map: read until the end.
    read_.resize(1 << 16);
    std::size_t used = 0;
    for (;;) {
        if (used == read_.size())
            read_.resize(read_.size() * 2);
        const ssize_t got = ::read(fd, read_.data() + used, read_.size() - used);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        used += static_cast<std::size_t>(got);
    }
    if (!standardInput)
        ::close(fd);
    read_.resize(used);
    bytes_ = read_;
}

Input::~Input()
{
    if (mapped_)
        ::munmap(mapped_, mappedSize_);
}

void WriteOutput(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw ConvError{std::string("standard output: ") + std::strerror(errno)};
        }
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
