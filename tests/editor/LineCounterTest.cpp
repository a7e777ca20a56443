// SPDX-License-Identifier: GPL-3.0-or-later
// The per-block display-line counts over a whole file: sums before a block
// and the block of a line, across the chunks that hold the running sums.
#include "editor/LineCounter.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace peruka {
namespace {

// Counts 1..7 repeating, over several chunks.
std::vector<int> Sample(std::int64_t blocks)
{
    std::vector<int> counts;
    for (std::int64_t k = 0; k < blocks; ++k)
        counts.push_back(static_cast<int>(k % 7) + 1);
    return counts;
}

void Fill(TLineCounts& lines, const std::vector<int>& counts)
{
    for (const int c : counts)
        lines.Append(c);
}

std::int64_t Sum(const std::vector<int>& counts, std::int64_t k)
{
    return std::accumulate(counts.begin(), counts.begin() + k, std::int64_t{0});
}

TEST(LineCounts, BeforeAndFindAgreeWithAPlainWalkAcrossChunks)
{
    const std::int64_t n = 3 * TLineCounts::kChunk + 5;
    std::vector<int> counts = Sample(n);
    TLineCounts lines;
    Fill(lines, counts);
    counts[1500] = 40;
    lines.Set(1500, 40);
    for (const std::int64_t k : {std::int64_t(0), std::int64_t(1), TLineCounts::kChunk - 1, TLineCounts::kChunk,
                                 std::int64_t(1501), n - 1, n}) {
        EXPECT_EQ(lines.Before(k), Sum(counts, k)) << k;
        if (k < n) {
            // The first and the last line of block k.
            EXPECT_EQ(lines.Find(Sum(counts, k) + 1), std::make_pair(k, std::int64_t(1))) << k;
            EXPECT_EQ(lines.Find(Sum(counts, k + 1)), std::make_pair(k, std::int64_t(counts[k]))) << k;
        }
    }
    EXPECT_EQ(lines.Find(Sum(counts, n) + 1).first, -1) << "past the lines counted";
    EXPECT_EQ(lines.Find(0).first, -1);
}

TEST(LineCounts, CutInsideAChunkKeepsTheSumsOfWhatStays)
{
    const std::vector<int> counts = Sample(2 * TLineCounts::kChunk + 10);
    for (const std::int64_t cut : {std::int64_t(0), std::int64_t(5), TLineCounts::kChunk, TLineCounts::kChunk + 3}) {
        TLineCounts lines;
        Fill(lines, counts);
        lines.CutTo(cut);
        EXPECT_EQ(lines.Frontier(), cut);
        EXPECT_EQ(lines.Before(cut), Sum(counts, cut)) << cut;
        // Counted on again with other counts.
        for (int i = 0; i < 20; ++i)
            lines.Append(2);
        EXPECT_EQ(lines.Before(cut + 20), Sum(counts, cut) + 40) << cut;
        EXPECT_EQ(lines.Find(Sum(counts, cut) + 3), std::make_pair(cut + 1, std::int64_t(1))) << cut;
    }
}

} // namespace
} // namespace peruka
