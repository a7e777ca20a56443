// SPDX-License-Identifier: GPL-3.0-or-later
// The byte classification of Mbcs.h for sixteen bytes at a time, as bit
// masks (bit k for byte k of the group), for the renderings' inner loops.
// With SSE2 (every x86-64) the byte tests are vector compares; elsewhere,
// or with PERUKA_NO_SIMD defined (to test that path), the same masks are
// built byte by byte.
#pragma once

#include "model/Mbcs.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

// Called once for every sixteen bytes of a rendering: a call costs more
// than the work.
#if defined(__GNUC__)
#define PERUKA_MASKS_INLINE inline __attribute__((always_inline))
#else
#define PERUKA_MASKS_INLINE inline
#endif

namespace peruka::mbcs {

struct Masks16 {
    std::uint32_t binary;  // IsBinaryByte
    std::uint32_t lead;    // kind 1
    std::uint32_t trail;   // kind 2
    std::uint32_t control; // below 0x20
};

// For a carry (whether an odd lead run stands before the first of eight
// bytes) and their lead-byte mask: the odd-run mask of the eight bytes in
// the low bits, and the carry for the byte after them in bit 8.
inline constexpr std::array<std::uint16_t, 512> kOddRuns = [] {
    std::array<std::uint16_t, 512> t{};
    for (unsigned carry = 0; carry < 2; ++carry) {
        for (unsigned leads = 0; leads < 256; ++leads) {
            unsigned odd = carry;
            unsigned mask = 0;
            for (unsigned k = 0; k < 8; ++k) {
                mask |= odd << k;
                odd = ((leads >> k) & 1) & (odd ^ 1);
            }
            t[carry * 256 + leads] = static_cast<std::uint16_t>(mask | (odd << 8));
        }
    }
    return t;
}();

struct ByteMasks16 {
    std::uint32_t lead, trail, single, control;
};

PERUKA_MASKS_INLINE ByteMasks16 ByteMasks(const unsigned char* p) noexcept
{
#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unsigned a <= v <= b as min(v - a, b - a) == v - a.
    const auto in = [v](int a, int b) {
        const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(a)));
        return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(b - a))), d);
    };
    const auto is = [v](int a) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(a))); };
    const __m128i control = in(0x00, 0x1F);
    const __m128i lineBytes = _mm_or_si128(_mm_or_si128(is(0x09), is(0x0A)), is(0x0D));
    const __m128i single = _mm_or_si128(
        _mm_or_si128(_mm_andnot_si128(lineBytes, control), _mm_or_si128(is(0x7F), is(0x80))),
        _mm_or_si128(is(0xA0), in(0xFD, 0xFF)));
    ByteMasks16 m;
    m.lead = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(in(0x81, 0x9F), in(0xE0, 0xFC))));
    m.trail = static_cast<std::uint32_t>(_mm_movemask_epi8(in(0x20, 0xFC)));
    m.single = static_cast<std::uint32_t>(_mm_movemask_epi8(single));
    m.control = static_cast<std::uint32_t>(_mm_movemask_epi8(control));
    return m;
#else
    ByteMasks16 m{0, 0, 0, 0};
    for (unsigned k = 0; k < 16; ++k) {
        const unsigned f = kByteFlags[p[k]];
        m.lead |= (f & kLead ? 1u : 0u) << k;
        m.trail |= (f & kTrail ? 1u : 0u) << k;
        m.single |= (f & kBinarySingle ? 1u : 0u) << k;
        m.control |= (p[k] < 0x20 ? 1u : 0u) << k;
    }
    return m;
#endif
}

#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PERUKA_MASKS_SSSE3 1

// The masks of ByteMasks from the two nibbles of each byte (high in `high`,
// low in `low`, both 0 to 15), as two table shuffles: the bit sets that the
// classes need are unions of high-nibble by low-nibble rectangles. Shuffles
// need SSSE3, which the baseline x86-64 target does not promise: only
// functions built for it may call this, and only when the processor has it.
//   bit 0: high 9 or E                 (lead)
//   bit 1: high 8, low 1 to F          (lead)
//   bit 2: high F, low 0 to C          (lead and trail)
//   bit 3: high 2 to E                 (trail)
//   bit 4: high 0, low not 9, A or D   (binary single: controls but TAB, LF, CR)
//   bit 5: high 7, low F               (binary single: 7F)
//   bit 6: high 8 or A, low 0          (binary single: 80, A0)
//   bit 7: high F, low D to F          (binary single: FD to FF)
// and high 1 (controls, all binary singles) by a compare.
__attribute__((target("ssse3"))) PERUKA_MASKS_INLINE ByteMasks16 ByteMasksOfNibbles(__m128i high,
                                                                                    __m128i low) noexcept
{
    const __m128i byHigh = _mm_setr_epi8(0x10, 0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x28, 0x4A, 0x09, 0x48, 0x08, 0x08,
                                         0x08, 0x09, static_cast<char>(0x84));
    const __m128i byLow = _mm_setr_epi8(0x5D, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x0F, 0x0F, 0x1F, 0x1F,
                                        static_cast<char>(0x8B), static_cast<char>(0x9B), static_cast<char>(0xBB));
    const __m128i t = _mm_and_si128(_mm_shuffle_epi8(byHigh, high), _mm_shuffle_epi8(byLow, low));
    const __m128i zero = _mm_setzero_si128();
    const auto none = [&](int bits) {
        const __m128i picked = _mm_and_si128(t, _mm_set1_epi8(static_cast<char>(bits)));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(picked, zero)));
    };
    ByteMasks16 m;
    m.lead = ~none(0x07) & 0xFFFF;
    m.trail = ~none(0x0C) & 0xFFFF;
    m.control = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(high, _mm_set1_epi8(2))));
    const std::uint32_t highOne = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_set1_epi8(1))));
    m.single = (~none(0xF0) & 0xFFFF) | highOne;
    return m;
}
#endif

// The classification of p[0..16) from its byte masks. `odd` is the run
// parity before p[0] and becomes the parity before p[16]; `next` is the byte
// after the group, inside the block when `nextInside` (a pair may reach it),
// else the byte that follows it.
PERUKA_MASKS_INLINE Masks16 Classify16(const ByteMasks16& b, unsigned char next, bool nextInside,
                                       unsigned& odd) noexcept
{
    const unsigned low = kOddRuns[odd * 256 + (b.lead & 0xFF)];
    const unsigned high = kOddRuns[((low >> 8) & 1) * 256 + (b.lead >> 8)];
    odd = (high >> 8) & 1;
    const std::uint32_t o = (low & 0xFF) | ((high & 0xFF) << 8);
    const std::uint32_t e = ~o & 0xFFFF;
    const std::uint32_t nextTrail = (b.trail >> 1) | (IsTrailByte(next) ? 0x8000u : 0u);
    Masks16 m;
    // As in mbcs::Classify: an odd run makes a trail-set byte the second of
    // a pair and anything else binary; after an even run a lead byte pairs
    // with a trail-set byte inside the block and is binary without one.
    m.binary = ((o & ~b.trail) | (e & b.lead & ~nextTrail) | (e & ~b.lead & b.single)) & 0xFFFF;
    m.lead = e & b.lead & nextTrail & (nextInside ? 0xFFFFu : 0x7FFFu);
    m.trail = o & b.trail;
    m.control = b.control;
    return m;
}

// Classifies p[0..16), as above.
PERUKA_MASKS_INLINE Masks16 Classify16(const unsigned char* p, unsigned char next, bool nextInside,
                                       unsigned& odd) noexcept
{
    return Classify16(ByteMasks(p), next, nextInside, odd);
}

} // namespace peruka::mbcs
