// SPDX-License-Identifier: GPL-3.0-or-later
// Input and output of peruka-conv: inputs read whole into memory or in
// pieces, never more than the block store holds; output written straight to
// standard output as bytes.
#pragma once

#include "model/ItemStore.h"
#include "model/MemoryStream.h"
#include "model/Notation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace peruka::conv {

// Failure of the tool with the one-line message for standard error.
struct ConvError {
    std::string message;
};

// The most bytes an input may have: what the block store holds.
inline constexpr std::int64_t kMostInput = detail::kMaxStoreSize;

// The environment variable that makes the tool stop itself (SIGSTOP) once
// its input is open and sized, before it reads a byte, so that a test can
// change the file at that moment and let it go on (SIGCONT). Only in the
// tests' build of the tool (PERUKA_CONV_TEST_HOOKS), never the installed one.
inline constexpr const char* kStopAtOpenVariable = "PERUKA_CONV_STOP_AT_OPEN";

// A file opened for reading, or standard input for "" and "-". A regular
// file larger than kMostInput is refused here, before anything is read,
// unless the input is only streamed through (`limited` false: replace keeps
// a few pieces of it, whatever its size).
class InputFile {
public:
    // Throws ConvError naming the file and the reason.
    explicit InputFile(const std::string& name, bool limited = true);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // "standard input" or the file's name, for messages.
    [[nodiscard]] const std::string& Name() const noexcept { return name_; }
    [[nodiscard]] int Descriptor() const noexcept { return fd_; }
    // The size of a regular file when it was opened; -1 for a pipe, a
    // device or a file that tells no size.
    [[nodiscard]] std::int64_t Size() const noexcept { return size_; }

    // Reads up to `n` bytes; 0 at the end. Throws ConvError when a regular
    // file ends before its size (it has shrunk) or when a limited input
    // passes kMostInput bytes.
    std::size_t Read(char* to, std::size_t n);
    // Reads exactly `n` bytes of a regular file from `offset`, whatever
    // else reads it; throws ConvError when it cannot, or when the file
    // ends first (it has shrunk).
    void ReadAt(char* to, std::size_t n, std::int64_t offset) const;

    // A ConvError naming the file and saying what went wrong.
    [[nodiscard]] ConvError Error(int error) const;
    [[nodiscard]] ConvError Shrunk() const;
    [[nodiscard]] ConvError TooLarge(std::int64_t size) const;

private:
    void Close() noexcept;

    std::string name_;
    int fd_ = -1;
    bool own_ = false;
    std::int64_t size_ = -1;
    std::int64_t consumed_ = 0;
    bool limited_ = true;
};

// The whole contents of an input. A regular file is mapped rather than
// copied: on a large input, faulting in a fresh buffer costs more than
// rendering it. The mapping is guarded: should the file shrink while the
// tool runs, the vanished pages read as zeros instead of killing the
// process (SIGBUS), and the next output (or CheckInput at the end) throws
// the error naming the file, so nothing made from those zeros is written.
class Input {
public:
    // Throws ConvError naming the file and the reason.
    explicit Input(const std::string& name);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    [[nodiscard]] std::string_view Bytes() const noexcept { return bytes_; }
    // "standard input" or the file's name, for messages.
    [[nodiscard]] const std::string& Name() const noexcept { return file_.Name(); }

private:
    struct Free {
        void operator()(char* p) const noexcept { std::free(p); }
    };
    InputFile file_;
    std::unique_ptr<char, Free> buffer_; // what was read, when not mapped
    void* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::string_view bytes_;
};

// Throws the ConvError of a mapped input that has shrunk since it was
// mapped; nothing when there is none. WriteOutput checks first too.
void CheckInput();

// Writes all of `bytes` to standard output; throws ConvError on failure.
//
// When standard output is a regular file written from its end (a new file,
// or one appended to), the disk space of each write is reserved just before
// it, keeping the file's size: a buffered write into reserved blocks costs
// the file system about half of what finding room for each block as the
// write goes does. A file system that reserves nothing is written as any
// other file.
void WriteOutput(std::string_view bytes);

// Reserves the room for the next `bytes` bytes of output at once, when the
// whole output's length is known before it is written (see WriteOutput).
void ReserveOutput(std::uint64_t bytes);

// For an output going to a regular file written from its end (not
// appended to, which places every write at the end): claims the file from
// where the output starts, so that the output's pieces may be written in
// any order and from several threads at once with WriteOutputAt. An
// output's `length` known before it is written (not 0) has its room
// reserved at once; else each piece's room is reserved as it is written.
// False, claiming nothing, for any other output.
bool BeginOutputAt(std::uint64_t length);
// Whether BeginOutputAt would claim the output, before it is asked to.
bool OutputTakesPieces();
// Writes `bytes` at `offset` from the start of the claimed bytes; throws
// ConvError on failure. May be called from several threads at once.
void WriteOutputAt(std::uint64_t offset, std::string_view bytes);
// After the pieces of an output of `length` bytes are written: the file's
// offset is moved past them.
void EndOutputAt(std::uint64_t length);

// After a failure: a regular file that the output went to the end of is
// cut back to the length it had before the tool wrote, so that no part of
// an output is left where the whole one belongs. Nothing for a pipe, a
// terminal or a file written over in the middle, nor once something else
// has written to the file beyond the tool's output.
void CutBackOutput() noexcept;

// Collects output and writes it in large pieces.
class OutputSink final : public NotationSink {
public:
    OutputSink() { buffer_.reserve(kFlushAt); }
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    void Write(std::string_view piece) override;
    void Flush();

private:
    static constexpr std::size_t kFlushAt = 1 << 18;
    std::string buffer_;
};

// MemoryStreamBuf (model/MemoryStream.h) feeds mapped input to the store.
using peruka::MemoryStreamBuf;

} // namespace peruka::conv
