// SPDX-License-Identifier: GPL-3.0-or-later
// Dump-mode editing driven by the input: its first bytes make a block, a
// start offset and the byte after the block, the rest choose keystrokes
// (digits, separators, Backspace, Delete, selections, paste, characters,
// Enter, undo, redo) in both modes. Every step must give the reference's
// bytes, and the lines it reports, rendered again into the old text, must
// give the whole new rendering.
#include "DumpEditOracle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Choices taken from the input, two bytes each; zero once it runs out.
class InputChoices {
public:
    InputChoices(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
    unsigned operator()(unsigned bound) noexcept
    {
        if (bound == 0)
            return 0;
        unsigned value = 0;
        for (int k = 0; k < 2; ++k)
            value = value << 8 | (at_ < size_ ? data_[at_++] : 0);
        return value % bound;
    }
    [[nodiscard]] bool Left() const noexcept { return at_ < size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace peruka;
    InputChoices pick(data, size);
    const std::size_t length = pick(200);
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i)
        bytes += oracle::PickByte(pick);
    const std::int64_t start = pick(2) ? pick(64) : 0xFFFFFFC0LL + pick(64);
    const auto following = static_cast<unsigned char>(pick(256));
    TDumpEdit edit(bytes, start, following);
    oracle::DumpReference ref{bytes, {}, {}};
    for (int step = 0; step < 400 && pick.Left(); ++step) {
        const std::string failure = oracle::DumpEditStep(edit, ref, following, pick);
        if (!failure.empty()) {
            std::fprintf(stderr, "step %d: %s\n", step, failure.c_str());
            std::abort();
        }
    }
    return 0;
}
