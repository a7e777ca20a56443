// SPDX-License-Identifier: GPL-3.0-or-later
// Which bytes of a piece differ from the same piece as it was loaded or
// last saved, for marking them on screen.
//
// The edits between the two are not known, only the two texts: what both
// begin and end with is unchanged. With the lengths equal, every byte in
// between that differs is marked (overtyping in several places marks those
// places alone); with the lengths different, the whole stretch between the
// common start and the common end is marked, since an insertion or deletion
// there could have been anything. A deletion alone leaves no byte to mark.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace peruka {

// [begin, end) offsets into `now`, ascending and apart.
using ByteRanges = std::vector<std::pair<std::int64_t, std::int64_t>>;

[[nodiscard]] ByteRanges ChangedByteRanges(std::string_view before, std::string_view now);

// Whether `pos` falls in one of `ranges` (as ChangedByteRanges gives them).
[[nodiscard]] bool InByteRanges(const ByteRanges& ranges, std::int64_t pos) noexcept;

} // namespace peruka
