// SPDX-License-Identifier: GPL-3.0-or-later
// The block store's division rule over an input read in order, one block at
// a time: what a block's rendering or the division needs without holding
// the rest of the input.
#pragma once

#include "cli/ConvIo.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace peruka::conv {

// The store's division as the tool is given it (-n, -s): at most `count`
// blocks (-1 all, 0 one block of the whole input) of `size` bytes.
struct Division {
    std::int32_t count = 0;
    std::int32_t size = 16 * 1024;
};

// The blocks into which the store's division (count -1 or 1 to 1024, size
// in bytes) puts the input, one after another, as TInfoList's
// LoadDividedFromStream makes them. Only the current block is held.
//
// The rule knows the input's size from the start; a pipe's is found as it
// goes: whether there are more bytes than some place is looked at only as
// far as that place, one byte past what has been taken at most.
class DividedInput {
public:
    DividedInput(InputFile& file, std::int32_t count, std::int32_t size);

    // Moves on to the next block; false when there is none. Throws the
    // input's ConvError (shrunk, too large, unreadable).
    bool Next();
    [[nodiscard]] std::string_view Block() const noexcept { return {block_.data(), blockSize_}; }
    [[nodiscard]] std::int32_t Index() const noexcept { return index_; }
    [[nodiscard]] std::int64_t Offset() const noexcept { return offset_; }

    // After the blocks wanted: reads what is left of the input without
    // keeping it, so that an input too large for the store is refused and
    // one that shrank is found, as when the whole input is loaded.
    void Finish();

private:
    // Whether the input holds more than `place` bytes.
    bool MoreThan(std::int64_t place);
    // Takes up to n bytes of the input, fewer only at its end.
    std::size_t Take(char* to, std::size_t n);

    InputFile& file_;
    std::int32_t count_;
    std::int32_t size_;
    std::string block_;          // the current block, and room for one byte more and a zero
    std::size_t blockSize_ = 0;
    std::string ahead_;          // bytes read but not yet taken into a block
    std::int64_t taken_ = 0;     // bytes taken into blocks
    std::int64_t offset_ = 0;
    std::int32_t index_ = -1;
    bool end_ = false;           // the input's end has been read
};

} // namespace peruka::conv
