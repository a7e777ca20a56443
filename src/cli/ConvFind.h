// SPDX-License-Identifier: GPL-3.0-or-later
// peruka-conv find's own parts: the offsets written as lines, the pattern
// given in hexadecimal. The search itself is the model's (model/SjisFind.h).
#pragma once

#include "model/SjisFind.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peruka::conv {

// The room AppendOffsetLines takes in its string for `count` offsets below
// 10,000,000,000: their longest lines and what it writes past them.
[[nodiscard]] constexpr std::size_t OffsetLinesRoom(std::size_t count) noexcept
{
    return 11 * count + 64;
}

// Appends each offset in decimal and a LF (base + each, in the second form).
void AppendOffsetLines(std::string& out, const std::vector<std::int64_t>& offsets);
void AppendOffsetLines(std::string& out, std::int64_t base, std::span<const std::uint32_t> offsets);

// "95 5C", "955c": pairs of hexadecimal digits, spaces between pairs
// allowed. False for anything else.
[[nodiscard]] bool ParseHexBytes(std::string_view hex, std::string& out);

} // namespace peruka::conv
