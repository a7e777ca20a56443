// SPDX-License-Identifier: GPL-3.0-or-later
// Binary mode: a view of the block at its own length, every binary byte
// shown as '.'.
#include "model/Notation.h"

#include "model/NotationRun.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace peruka {

using namespace notation;

// Writes one character for each byte of the part, the byte itself or '.' where it is binary. The
// part is worked through in segments that fit the writer's buffer, with groups of 16 bytes handled
// by mask and the others one at a time. The whole-block functions end up in the same loop, with
// the part set to the full block.
void RenderBinaryPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                      unsigned char following, int oddFrom)
{
    to = std::min(to, block.size());
    const unsigned char* p = Bytes(block);
    // The block's size and not the part's end, so that bytes past `to` can still be looked at when
    // the part's last byte is judged.
    const auto n = static_cast<std::int64_t>(block.size());
    constexpr std::int64_t kSegment = ChunkWriter::kCapacity - 8;
    ChunkWriter w(sink);
    auto k = static_cast<std::int64_t>(from);
    const auto last = static_cast<std::int64_t>(to);
    unsigned odd = k < last ? OddAt(p, k, oddFrom) : 0;
    while (k < last) {
        const std::int64_t end = std::min(last, k + kSegment);
        char* o = w.Room(static_cast<std::size_t>(end - k));
        const auto put = [&](unsigned char b, Step s) { *o++ = Select(s.binary, b, '.'); };
        ForEachGroup(
            p, k, end, n, odd, following,
            [&](const unsigned char* q, const mbcs::Masks16& m) {
                std::memcpy(o, q, 16);
                // Each round clears the lowest set bit: a mask of binary 1010 puts dots at 1 and
                // then 3.
                for (std::uint32_t dots = m.binary; dots != 0; dots &= dots - 1)
                    o[__builtin_ctz(dots)] = '.';
                o += 16;
            },
            put);
        k = end;
        w.Advance(o);
    }
    w.Flush();
}

void RenderBinary(NotationSink& sink, std::string_view block, unsigned char following)
{
    RenderBinaryPart(sink, block, 0, block.size(), following);
}

void AppendBlockToBinary(std::string& out, std::string_view block, unsigned char following)
{
    StringNotationSink sink(out);
    // One byte out for each byte in, so this is the exact size.
    out.reserve(out.size() + block.size());
    RenderBinary(sink, block, following);
}

std::string BlockToBinary(std::string_view block, unsigned char following)
{
    std::string out;
    AppendBlockToBinary(out, block, following);
    return out;
}

} // namespace peruka
