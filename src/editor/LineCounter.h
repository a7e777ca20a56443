// SPDX-License-Identifier: GPL-3.0-or-later
// TLineCounts: the display lines of a document's blocks, counted from the
// first block on, for the line numbers of a file larger than the window's
// store.
//
// Block k's count is kept as 4 bytes, and every run of kChunk blocks has its
// sum, so that the lines before a block and the block of a line are found
// without a walk over the whole file, and changing one count is cheap.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace peruka {

class TLineCounts {
public:
    static constexpr std::int64_t kChunk = 1024;

    void Clear() noexcept;
    // How many blocks from the first are counted.
    [[nodiscard]] std::int64_t Frontier() const noexcept { return static_cast<std::int64_t>(counts_.size()); }
    // The count of block Frontier(), which is then counted.
    void Append(int lines);
    // A new count for a block already counted.
    void Set(std::int64_t k, int lines);
    // Blocks from k on are to be counted again.
    void CutTo(std::int64_t k);
    [[nodiscard]] int Of(std::int64_t k) const { return counts_[static_cast<std::size_t>(k)]; }
    // The lines of blocks 0..k-1 (k at most Frontier()).
    [[nodiscard]] std::int64_t Before(std::int64_t k) const;
    // The block that holds display line `line` (from 1) and the line in it
    // (from 1); block -1 when the counted blocks have fewer lines.
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> Find(std::int64_t line) const;

private:
    std::vector<std::int32_t> counts_;
    std::vector<std::int64_t> chunks_;
};

} // namespace peruka
