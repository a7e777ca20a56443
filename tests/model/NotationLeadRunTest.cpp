// SPDX-License-Identifier: GPL-3.0-or-later
// Runs of lead bytes rendered in parts, the run's parity carried from each
// part to the next (OddRunAt) instead of counted back: the same bytes as
// the whole block's rendering, whatever the run's length and parity and
// wherever the parts end.
#include "model/Mbcs.h"
#include "model/Notation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace peruka {
namespace {

struct Collect final : NotationSink {
    std::string text;
    void Write(std::string_view piece) override { text.append(piece); }
};

// The binary view written plainly: each byte, or '.' where it is binary.
std::string PlainBinary(const std::string& block, unsigned char following)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    const auto n = static_cast<std::int64_t>(block.size());
    for (std::int64_t k = 0; k < n; ++k)
        out.push_back(IsBinaryByte(p, n, k, following) ? '.' : block[static_cast<std::size_t>(k)]);
    return out;
}

// Parts of `size` bytes (a dump's on line starts), the parity at each cut
// found from the one before.
struct Parts {
    std::vector<std::size_t> at;
    std::vector<int> odd;
};

Parts Cut(const std::string& block, std::size_t size)
{
    Parts parts{{0}, {0}};
    for (std::size_t at = size; at < block.size(); at += size) {
        parts.odd.push_back(OddRunAt(block, parts.at.back(), parts.odd.back() != 0, at) ? 1 : 0);
        parts.at.push_back(at);
    }
    parts.at.push_back(block.size());
    return parts;
}

TEST(LeadRunParts, CarriedParityGivesTheWholeRendering)
{
    // Runs of 0x81 of every length up to 70 and some longer, odd and even,
    // after text or binary bytes and before a second byte, a binary byte,
    // text or the block's end.
    const std::string befores[] = {"", "A", "\x82\xA0", "\x01", "\x81"};
    const std::string afters[] = {"", "\x40", "\x00", "A", "~\x7F"};
    std::vector<std::size_t> lengths;
    for (std::size_t k = 0; k <= 70; ++k)
        lengths.push_back(k);
    for (std::size_t k : {127, 128, 129, 1000, 1001})
        lengths.push_back(k);
    for (const std::size_t length : lengths) {
        for (const std::string& before : befores) {
            for (const std::string& after : afters) {
                const std::string block = before + std::string(length, '\x81') + after + "xyz";
                for (const unsigned char following : {0x00, 0x40}) {
                    const std::string binary = BlockToBinary(block, following);
                    ASSERT_EQ(binary, PlainBinary(block, following)) << length;
                    const std::string crystal = BlockToCrystal(block, following);
                    const std::string dump = BlockToDump(block, 0, following);
                    const std::string text = BlockToText(block, true, following);
                    const bool notation = NeedsNotation(block, true, following);
                    for (const std::size_t size : {1, 3, 16, 32, 48}) {
                        const Parts parts = Cut(block, size);
                        Collect b, c, d, t;
                        bool wrote = false, space = false;
                        for (std::size_t j = 0; j + 1 < parts.at.size(); ++j) {
                            const std::size_t from = parts.at[j], to = parts.at[j + 1];
                            const int odd = parts.odd[j];
                            ASSERT_EQ(odd != 0, mbcs::OddRunBefore(reinterpret_cast<const unsigned char*>(block.data()),
                                                                   static_cast<std::int64_t>(from)));
                            RenderBinaryPart(b, block, from, to, following, odd);
                            RenderTextPart(t, block, from, to, true, notation, following, odd);
                            if (size % 16 == 0)
                                RenderDumpPart(d, block, from, to, 0, following, odd);
                            Collect part;
                            const CrystalJoin join = RenderCrystalOpenPart(part, block, from, to, following, odd);
                            if (join.text) {
                                if (space || (wrote && join.binaryFirst))
                                    c.text += ' ';
                                wrote = true;
                                space = join.binaryLast;
                            } else if (join.binaryFirst) {
                                space = space || wrote;
                            }
                            c.text += part.text;
                        }
                        const std::string where = std::to_string(length) + " leads after " + std::to_string(before.size())
                            + " bytes, parts of " + std::to_string(size);
                        ASSERT_EQ(b.text, binary) << where;
                        ASSERT_EQ(c.text, crystal) << where;
                        ASSERT_EQ(t.text, text) << where;
                        if (size % 16 == 0) {
                            ASSERT_EQ(d.text, dump) << where;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace peruka
