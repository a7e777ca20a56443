// Input and output of peruka-conv: whole inputs read into memory, output
// written straight to standard output as bytes.
#pragma once

#include "model/MemoryStream.h"
#include "model/Notation.h"

#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

namespace peruka::conv {

// Failure of the tool with the one-line message for standard error.
struct ConvError {
    std::string message;
};

// The whole contents of a file, or of standard input for "" and "-". A
// regular file is mapped rather than copied: on a large input, faulting in
// a fresh buffer costs more than rendering it.
class Input {
public:
    // Throws ConvError naming the file and the reason.
    explicit Input(const std::string& name);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    [[nodiscard]] std::string_view Bytes() const noexcept { return bytes_; }

private:
    std::string read_;
    void* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
    std::string_view bytes_;
};

// Writes all of `bytes` to standard output; throws ConvError on failure.
void WriteOutput(std::string_view bytes);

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
