// SPDX-License-Identifier: GPL-3.0-or-later
// What the four notations share inside the model: the one-pass
// classification step of the renderings (the byte run rule with its run
// parity), the hexadecimal tables, and the buffer through which a rendering
// reaches its sink. Not part of the model's face (Notation.h).
#pragma once

#include "model/Mbcs.h"
#include "model/MbcsMasks.h"
#include "model/Notation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace peruka::notation {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

inline constexpr std::array<std::int8_t, 256> kHexValue = [] {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] = static_cast<std::int8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] = static_cast<std::int8_t>(c - 'a' + 10);
    return t;
}();

inline const unsigned char* Bytes(std::string_view s) noexcept
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Collects output in a fixed buffer that stays in cache and hands it to the
// sink in pieces. Callers ask for room for a whole segment of work at once
// and then write through a raw pointer.
class ChunkWriter {
public:
    static constexpr std::size_t kCapacity = 1 << 16;

    explicit ChunkWriter(NotationSink& sink) noexcept : sink_(sink) {}
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // At least n (<= kCapacity) writable bytes at the returned pointer.
    [[nodiscard]] char* Room(std::size_t n)
    {
        if (kCapacity - used_ < n)
            Flush();
        return buf_ + used_;
    }
    void Advance(char* end) noexcept { used_ = static_cast<std::size_t>(end - buf_); }
    void Flush()
    {
        if (used_ == 0)
            return;
        const std::size_t n = used_;
        used_ = 0;
        sink_.Write(std::string_view(buf_, n));
    }

private:
    NotationSink& sink_;
    std::size_t used_ = 0;
    char buf_[kCapacity];
};

// ---- the classification step of the renderings -----------------------------
//
// The renderings classify every byte in order with the same one-bit state as
// the scanning core in Mbcs.h, sixteen bytes at a time where they can
// (MbcsMasks.h) and one by one at the ends, and without branches: on binary
// data the outcome of each test is random, and mispredicted branches would
// cost more than the work. The only value carried from byte to byte is the
// run parity, updated by one AND so that the loop is not bound by a chain of
// table loads.

struct Step {
    unsigned binary; // 0 or 1
    unsigned lead;   // kind 1
    unsigned trail;  // kind 2
};

// `next` is the following byte and `inside` whether it belongs to the block
// (a pair never reaches past the block; the binary test may look at it).
inline Step Classify(unsigned& odd, unsigned char b, unsigned char next, unsigned inside) noexcept
{
    const unsigned f = mbcs::kByteFlags[b];
    const unsigned lead = f & mbcs::kLead;
    const unsigned trail = (f >> 1) & 1;
    const unsigned single = (f >> 2) & 1;
    const unsigned nextTrail = (mbcs::kByteFlags[next] >> 1) & 1;
    const unsigned o = odd;
    const unsigned e = o ^ 1;
    Step s;
    // Odd run: a trail-set byte completes the pair, anything else is taken
    // as a trail by the byte run rule and is binary. Even run: a lead byte
    // pairs when a trail-set byte follows inside the block and is binary
    // unless one follows at all; other bytes are binary when they are
    // binary single bytes.
    s.binary = (o & (trail ^ 1)) | (e & lead & (nextTrail ^ 1)) | (e & (lead ^ 1) & single);
    s.lead = e & lead & nextTrail & inside;
    s.trail = o & trail;
    odd = e & lead;
    return s;
}

inline constexpr std::array<std::uint16_t, 256> kHexPair = [] {
    std::array<std::uint16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<std::uint16_t>(kHexDigits[b >> 4] | (kHexDigits[b & 15] << 8));
    return t;
}();

inline void Store16(char* o, std::uint32_t v) noexcept
{
    const std::uint16_t w = static_cast<std::uint16_t>(v);
    std::memcpy(o, &w, 2);
}

inline void Store32(char* o, std::uint32_t v) noexcept
{
    std::memcpy(o, &v, 4);
}

// b, or c where `pick` is 1, without a branch.
inline char Select(unsigned pick, unsigned char b, unsigned char c) noexcept
{
    const unsigned mask = 0u - pick;
    return static_cast<char>((b & ~mask) | (c & mask));
}

// Calls f(p[k], step) for k in from..to-1 of p[0..n); only the block's last
// byte looks at `following`, so the loop over the others has no test for it.
template <class F>
inline void ForEachStep(const unsigned char* p, std::int64_t from, std::int64_t to, std::int64_t n,
                        unsigned& odd, unsigned char following, F&& f)
{
    const std::int64_t body = std::min(to, n - 1);
    std::int64_t k = from;
    for (; k < body; ++k)
        f(p[k], Classify(odd, p[k], p[k + 1], 1));
    if (k < to)
        f(p[k], Classify(odd, p[k], following, 0));
}

inline Step StepOf(const mbcs::Masks16& m, unsigned k) noexcept
{
    return {(m.binary >> k) & 1, (m.lead >> k) & 1, (m.trail >> k) & 1};
}

// As ForEachStep, but sixteen bytes at a time where it can: group(q, masks)
// for each whole group of sixteen, then single(b, step) for the rest.
template <class Group, class Single>
inline void ForEachGroup(const unsigned char* p, std::int64_t from, std::int64_t to, std::int64_t n,
                         unsigned& odd, unsigned char following, Group&& group, Single&& single)
{
    std::int64_t k = from;
    for (; k + 16 <= to; k += 16) {
        const bool inside = k + 16 < n;
        group(p + k, mbcs::Classify16(p + k, inside ? p[k + 16] : following, inside, odd));
    }
    ForEachStep(p, k, to, n, odd, following, single);
}

// Bit j set where q[j] == c, for sixteen bytes.
inline std::uint32_t EqualMask16(const unsigned char* q, unsigned char c) noexcept
{
#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)))));
#else
    std::uint32_t m = 0;
    for (unsigned j = 0; j < 16; ++j)
        m |= (q[j] == c ? 1u : 0u) << j;
    return m;
#endif
}

// Whether an odd run of lead bytes stands right before k, counted back.
inline unsigned OddAt(const unsigned char* p, std::int64_t k) noexcept
{
    return k > 0 && mbcs::OddRunBefore(p, k) ? 1u : 0u;
}

// The parity at k: the caller's when it knows it, else counted back.
inline unsigned OddAt(const unsigned char* p, std::int64_t k, int known) noexcept
{
    return known >= 0 ? static_cast<unsigned>(known != 0) : OddAt(p, k);
}

} // namespace peruka::notation
