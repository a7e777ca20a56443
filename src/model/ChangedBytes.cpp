// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ChangedBytes.h"

#include <algorithm>
#include <cstring>

namespace peruka {

// Finds the changed stretch by trimming what both texts share at the start and then at the end.
// Equal lengths allow a byte by byte comparison in between; otherwise the stretch is marked as one
// range. The look-up relies on the ranges coming out ascending and apart.
ByteRanges ChangedByteRanges(std::string_view before, std::string_view now)
{
    ByteRanges out;
    const std::size_t shorter = std::min(before.size(), now.size());
    // The common start, compared a chunk at a time (a keystroke in a large
    // block compares it all).
    std::size_t head = 0;
    constexpr std::size_t kChunk = 4096;
    while (head + kChunk <= shorter && std::memcmp(before.data() + head, now.data() + head, kChunk) == 0)
        head += kChunk;
    while (head < shorter && before[head] == now[head])
        ++head;
    if (head == before.size() && head == now.size())
        return out;
    std::size_t tail = 0;
    // The tail may not run into the head, or bytes would count twice: "aa" to "aaa" has head 2 and
    // room 0, which marks [2, 3).
    const std::size_t room = shorter - head;
    while (tail + kChunk <= room
           && std::memcmp(before.data() + before.size() - tail - kChunk, now.data() + now.size() - tail - kChunk,
                          kChunk)
                  == 0)
        tail += kChunk;
    while (tail < room && before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const std::size_t end = now.size() - tail;
    if (before.size() != now.size()) {
        // "abc" to "ac" has head 1, tail 1 and so end 1: a pure deletion yields no range.
        if (head < end)
            out.emplace_back(static_cast<std::int64_t>(head), static_cast<std::int64_t>(end));
        return out;
    }
    for (std::size_t i = head; i < end; ++i) {
        if (before[i] == now[i])
            continue;
        // Neighbouring bytes join the last range: "abcd" to "xbyz" gives [0, 1) and [2, 4).
        if (!out.empty() && out.back().second == static_cast<std::int64_t>(i))
            ++out.back().second;
        else
            out.emplace_back(static_cast<std::int64_t>(i), static_cast<std::int64_t>(i + 1));
    }
    return out;
}

bool InByteRanges(const ByteRanges& ranges, std::int64_t pos) noexcept
{
    // Finds the first range that begins after `pos`, so only the one before it can hold `pos`.
    // With [2, 5) and [9, 10), position 5 is checked against [2, 5) and falls outside.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), pos,
                               [](std::int64_t p, const auto& r) { return p < r.first; });
    return it != ranges.begin() && pos < std::prev(it)->second;
}

} // namespace peruka
