// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/LineCounter.h"

#include <algorithm>

namespace peruka {

// Keeps two arrays in step: a line count per block and a sum per run of kChunk blocks. Append, Set
// and CutTo change both together, because Before and Find skip whole runs by their sums and walk
// single counts only within one run.
void TLineCounts::Clear() noexcept
{
    counts_.clear();
    chunks_.clear();
}

void TLineCounts::Append(int lines)
{
    const std::int64_t k = Frontier();
    // A new sum opens at blocks 0, 1024, 2048 and so on, before the count is added to it.
    if (k % kChunk == 0)
        chunks_.push_back(0);
    counts_.push_back(lines);
    chunks_.back() += lines;
}

void TLineCounts::Set(std::int64_t k, int lines)
{
    auto& count = counts_[static_cast<std::size_t>(k)];
    // The sum takes the difference, so this must come before the old count is overwritten.
    chunks_[static_cast<std::size_t>(k / kChunk)] += std::int64_t(lines) - count;
    count = lines;
}

void TLineCounts::CutTo(std::int64_t k)
{
    if (k >= Frontier())
        return;
    k = std::max<std::int64_t>(k, 0);
    counts_.resize(static_cast<std::size_t>(k));
    // Rounded up: k = 1500 keeps two sums, k = 1024 one.
    chunks_.resize(static_cast<std::size_t>((k + kChunk - 1) / kChunk));
    // A run cut in the middle still has the dropped blocks in its sum, so it is added up anew.
    if (!chunks_.empty() && k % kChunk != 0) {
        std::int64_t sum = 0;
        for (std::int64_t i = k / kChunk * kChunk; i < k; ++i)
            sum += counts_[static_cast<std::size_t>(i)];
        chunks_.back() = sum;
    }
}

std::int64_t TLineCounts::Before(std::int64_t k) const
{
    k = std::clamp<std::int64_t>(k, 0, Frontier());
    std::int64_t sum = 0;
    const std::int64_t whole = k / kChunk;
    for (std::int64_t c = 0; c < whole; ++c)
        sum += chunks_[static_cast<std::size_t>(c)];
    for (std::int64_t i = whole * kChunk; i < k; ++i)
        sum += counts_[static_cast<std::size_t>(i)];
    return sum;
}

std::pair<std::int64_t, std::int64_t> TLineCounts::Find(std::int64_t line) const
{
    if (line < 1)
        return {-1, 0};
    std::int64_t c = 0;
    for (; c < static_cast<std::int64_t>(chunks_.size()) && line > chunks_[static_cast<std::size_t>(c)]; ++c)
        line -= chunks_[static_cast<std::size_t>(c)];
    if (c == static_cast<std::int64_t>(chunks_.size()))
        return {-1, 0};
    for (std::int64_t k = c * kChunk; k < Frontier(); ++k) {
        const int lines = counts_[static_cast<std::size_t>(k)];
        if (line <= lines)
            return {k, line};
        line -= lines;
    }
    return {-1, 0};
}

} // namespace peruka
