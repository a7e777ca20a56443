// SPDX-License-Identifier: GPL-3.0-or-later
// Crystal mode: a view of the readable text alone, each run of binary bytes
// between text as one space; and its parts, for renderings cut across
// threads.
#include "model/Notation.h"

#include "model/Mbcs.h"
#include "model/NotationKernels.h"
#include "model/NotationRun.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace peruka {

using namespace notation;

namespace {

// Whether text has been written, and whether a space is pending (binary
// bytes after it), after the bytes rendered.
struct CrystalEnd {
    unsigned wrote;
    unsigned space;
};

CrystalEnd CrystalText(NotationSink& sink, const unsigned char* p, std::int64_t n, std::int64_t from,
                       std::int64_t to, unsigned odd, unsigned wrote, unsigned space, unsigned char following)
{
    constexpr std::int64_t kSegment = (ChunkWriter::kCapacity - 8) / 2;
#if defined(PERUKA_NOTATION_SSSE3)
    const bool ssse3 = HasSsse3();
#endif
    ChunkWriter w(sink);
    std::int64_t k = from;
    while (k < to) {
        const std::int64_t end = std::min(to, k + kSegment);
        char* o = w.Room(static_cast<std::size_t>(2 * (end - k) + 2));
#if defined(PERUKA_NOTATION_SSSE3)
        if (ssse3)
            o = CrystalGroupsSsse3(o, p, k, end, n, odd, wrote, space);
#endif
        const auto put = [&](unsigned char b, Step s) {
            // A run of binary bytes becomes one space, written only when
            // text follows it, and only after some text.
            const unsigned text = s.binary ^ 1;
            Store16(o, space ? (' ' | (std::uint32_t(b) << 8)) : b);
            o += text * (1 + space);
            space = s.binary & (space | wrote);
            wrote |= text;
        };
        ForEachGroup(
            p, k, end, n, odd, following,
            [&](const unsigned char* q, const mbcs::Masks16& m) {
                if (m.binary == 0 && !space) {
                    std::memcpy(o, q, 16);
                    o += 16;
                    wrote = 1;
                    return;
                }
                for (unsigned j = 0; j < 16; ++j)
                    put(q[j], StepOf(m, j));
            },
            put);
        k = end;
        w.Advance(o);
    }
    w.Flush();
    return {wrote, space};
}

// Whether some text byte stands in p[from..to), and whether the bytes after
// the last one up to `to` are binary (so that a space is pending at `to`).
struct CrystalState {
    bool found = false;
    unsigned wrote = 0;
    unsigned space = 0;
};

CrystalState ScanCrystal(const unsigned char* p, std::int64_t n, std::int64_t from, std::int64_t to,
                         unsigned char following)
{
    CrystalState st;
    unsigned odd = OddAt(p, from);
    std::int64_t lastText = -1;
    std::int64_t k = from;
    ForEachStep(p, from, to, n, odd, following, [&](unsigned char, Step s) {
        if (!s.binary)
            lastText = k;
        ++k;
    });
    if (lastText >= 0) {
        st.found = true;
        st.wrote = 1;
        st.space = lastText + 1 < to ? 1 : 0;
    }
    return st;
}

} // namespace

void RenderCrystalPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                       unsigned char following)
{
    to = std::min(to, block.size());
    if (from >= to)
        return;
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    const auto f = static_cast<std::int64_t>(from);
    // The state at `from` is settled by the last text byte before it: look
    // back in growing windows until one holds text, or the block starts.
    CrystalState st;
    std::int64_t end = f;
    for (std::int64_t window = 4096; end > 0 && !st.found; window *= 2) {
        const std::int64_t start = std::max<std::int64_t>(0, end - window);
        st = ScanCrystal(p, n, start, end, following);
        if (st.found && end < f)
            st.space = 1; // binary bytes all the way from that window to `from`
        end = start;
    }
    CrystalText(sink, p, n, f, static_cast<std::int64_t>(to), OddAt(p, f), st.wrote, st.space, following);
}

CrystalJoin RenderCrystalOpenPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                                  unsigned char following, int oddFrom)
{
    to = std::min(to, block.size());
    if (from >= to)
        return {};
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    const auto f = static_cast<std::int64_t>(from);
    const unsigned odd = OddAt(p, f, oddFrom);
    const CrystalEnd end = CrystalText(sink, p, n, f, static_cast<std::int64_t>(to), odd, 0, 0, following);
    CrystalJoin join;
    join.text = end.wrote != 0;
    join.binaryFirst = mbcs::Classify(p, n, f, odd != 0, following).binary;
    join.binaryLast = !join.text || end.space != 0;
    return join;
}

void RenderCrystal(NotationSink& sink, std::string_view block, unsigned char following)
{
    const auto n = static_cast<std::int64_t>(block.size());
    CrystalText(sink, Bytes(block), n, 0, n, 0, 0, 0, following);
}

void AppendBlockToCrystal(std::string& out, std::string_view block, unsigned char following)
{
    StringNotationSink sink(out);
    out.reserve(out.size() + block.size());
    RenderCrystal(sink, block, following);
}

std::string BlockToCrystal(std::string_view block, unsigned char following)
{
    std::string out;
    AppendBlockToCrystal(out, block, following);
    return out;
}

} // namespace peruka
