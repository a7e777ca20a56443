// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConvFind.h"

#include "model/Notation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace peruka::conv {

namespace {

#if defined(__SSE2__) && defined(__GNUC__)
bool HasAvx512Lines() noexcept
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") != 0
                                                       && __builtin_cpu_supports("avx512bw") != 0
                                                       && __builtin_cpu_supports("avx512vbmi2") != 0
                                                       && __builtin_cpu_supports("avx512dq") != 0
                                                       && __builtin_cpu_supports("avx512cd") != 0);
    return has && VectorSearchAllowed();
}

// The lines of offsets[0..n) (n a multiple of 8) from `base`, each below
// 100,000,000, written from o on (with room for 64 bytes more than the
// lines); gives their end. Eight numbers at once, in 64-bit lanes: the
// four pairs of digits by multiplications, both digits of each pair and
// the place of the first that is not a leading zero, then four numbers of
// sixteen bytes (eight digits, a LF) to each of two vectors whose leading
// zeros and room after the LF are left out in one compress.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512cd,avx512vbmi2,popcnt"))) char*
LinesAvx512(char* o, std::uint32_t base, const std::uint32_t* offsets, std::size_t n) noexcept
{
    // Every lane (the masked forms keep GCC 12 from warning of the
    // undefined vector the plain ones merge into).
    constexpr __mmask8 kAll = 0xFF;
    // The numbers 0 to 3 go to the first 64 bits of each 128, 4 to 7 to the
    // second, so that unpacking low and high gives them in order.
    const __m512i order = _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7);
    // x / 10,000 for x below 2^32 as (x * 3,518,437,209) >> 45, w / 100 for
    // w below 10,000 as (w * 5,243) >> 19, t / 10 for t below 100 as
    // (t * 6,554) >> 16.
    const __m512i byTenThousand = _mm512_set1_epi64(3'518'437'209);
    const __m512i tenThousand = _mm512_set1_epi64(10'000);
    const __m512i byHundred = _mm512_set1_epi16(5'243), hundred = _mm512_set1_epi16(100);
    const __m512i byTen = _mm512_set1_epi16(6'554), ten = _mm512_set1_epi16(10);
    const __m512i zeros = _mm512_set1_epi8('0');
    const __m512i lf = _mm512_set1_epi64('\n');
    const __m512i everyByte = _mm512_set1_epi64(0x0101010101010101);
    const __m512i place =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    constexpr __mmask64 kLine = 0x01FF01FF01FF01FFULL; // the digits and the LF of each number
    const __m256i from = _mm256_set1_epi32(static_cast<int>(base));
    for (std::size_t k = 0; k + 8 <= n; k += 8) {
        const __m256i v = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + k)), from);
        const __m512i x = _mm512_maskz_permutexvar_epi64(kAll, order, _mm512_maskz_cvtepu32_epi64(kAll, v));
        // The first four digits and the last four in the 16-bit words 0
        // and 2, and again in 1 and 3: the hundreds of each from the first
        // copy, what is left under a hundred from the second.
        const __m512i high = _mm512_maskz_srli_epi64(kAll, _mm512_maskz_mul_epu32(kAll, x, byTenThousand), 45);
        const __m512i low = _mm512_sub_epi64(x, _mm512_maskz_mul_epu32(kAll, high, tenThousand));
        __m512i w = _mm512_or_si512(high, _mm512_maskz_slli_epi64(kAll, low, 32));
        w = _mm512_or_si512(w, _mm512_maskz_slli_epi64(kAll, w, 16));
        const __m512i hundreds = _mm512_srli_epi16(_mm512_mulhi_epu16(w, byHundred), 3);
        const __m512i rest = _mm512_sub_epi16(w, _mm512_mullo_epi16(hundreds, hundred));
        const __m512i pairs = _mm512_mask_blend_epi16(0xAAAAAAAAu, hundreds, rest);
        // Each pair's tens in its first byte, its units in the second: the
        // digits in the order they are written, the first in the lowest
        // byte.
        const __m512i tens = _mm512_mulhi_epu16(pairs, byTen);
        const __m512i units = _mm512_sub_epi16(pairs, _mm512_mullo_epi16(tens, ten));
        const __m512i digits = _mm512_or_si512(tens, _mm512_slli_epi16(units, 8));
        // Leading zeros: the zero bytes below the lowest bit set, at most
        // seven (0 is written "0").
        const __m512i lowest = _mm512_and_si512(digits, _mm512_sub_epi64(_mm512_setzero_si512(), digits));
        const __m512i below = _mm512_sub_epi64(_mm512_set1_epi64(63), _mm512_lzcnt_epi64(lowest));
        const __m512i leading =
            _mm512_maskz_min_epu64(kAll, _mm512_maskz_srli_epi64(kAll, below, 3), _mm512_set1_epi64(7));
        const __m512i starts = _mm512_mullo_epi64(leading, everyByte);
        const __m512i text = _mm512_or_si512(digits, zeros);
        // Each number's bytes from its first digit to its LF.
        const __mmask64 first =
            _mm512_cmpge_epu8_mask(place, _mm512_maskz_unpacklo_epi64(kAll, starts, starts)) & kLine;
        const __mmask64 second =
            _mm512_cmpge_epu8_mask(place, _mm512_maskz_unpackhi_epi64(kAll, starts, starts)) & kLine;
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(first, _mm512_maskz_unpacklo_epi64(kAll, text, lf)));
        o += _mm_popcnt_u64(first);
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(second, _mm512_maskz_unpackhi_epi64(kAll, text, lf)));
        o += _mm_popcnt_u64(second);
    }
    return o;
}
#endif


template <class Offsets>
void AppendLines(std::string& out, std::int64_t base, Offsets offsets)
{
    // Up to eight digits from a table of pairs, written as one word and
    // shifted so that the number starts at the first byte; longer numbers
    // (past 99,999,999) by the library.
    static constexpr auto kPairs = [] {
        std::array<char, 200> t{};
        for (int i = 0; i < 100; ++i) {
            t[2 * i] = static_cast<char>('0' + i / 10);
            t[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
        return t;
    }();
    if (offsets.empty())
        return;
    // The offsets increase: the last is the longest. Room for a word or a
    // vector written past the last line.
    const std::size_t at = out.size();
    if (base + static_cast<std::int64_t>(offsets.back()) <= 9'999'999'999)
        out.resize(at + OffsetLinesRoom(offsets.size()));
    else
        out.resize(at + 21 * offsets.size() + 64);
    char* o = out.data() + at;
    std::size_t done = 0;
#if defined(__SSE2__) && defined(__GNUC__)
    // Eight at a time those below 100,000,000 (the first, as they increase).
    if constexpr (std::is_same_v<typename Offsets::value_type, std::uint32_t>) {
        if (base >= 0 && base < 100'000'000 && HasAvx512Lines()) {
            const auto below = static_cast<std::uint32_t>(100'000'000 - base);
            const auto split = std::partition_point(offsets.begin(), offsets.end(),
                                                    [&](std::uint32_t v) { return v < below; });
            done = static_cast<std::size_t>(split - offsets.begin()) / 8 * 8;
            o = LinesAvx512(o, static_cast<std::uint32_t>(base), offsets.data(), done);
        }
    }
#endif
    // Offsets close together share their first four digits: those are
    // worked out again only when they change.
    std::uint32_t lastHigh = ~std::uint32_t{0};
    char digits[8];
    int highLength = 0;
    for (const auto at : offsets.subspan(done)) {
        const std::int64_t v = base + static_cast<std::int64_t>(at);
        if (v < 0 || v > 99'999'999) {
            o = std::to_chars(o, o + 20, v).ptr;
            *o++ = '\n';
            continue;
        }
        const auto u = static_cast<std::uint32_t>(v);
        const std::uint32_t high = u / 10000, low = u % 10000;
        if (high != lastHigh) {
            lastHigh = high;
            std::memcpy(digits + 0, &kPairs[2 * (high / 100)], 2);
            std::memcpy(digits + 2, &kPairs[2 * (high % 100)], 2);
            highLength = high >= 1000 ? 4 : high >= 100 ? 3 : high >= 10 ? 2 : high >= 1 ? 1 : 0;
        }
        std::memcpy(digits + 4, &kPairs[2 * (low / 100)], 2);
        std::memcpy(digits + 6, &kPairs[2 * (low % 100)], 2);
        const int length = highLength > 0 ? highLength + 4
                         : low >= 1000    ? 4
                         : low >= 100     ? 3
                         : low >= 10      ? 2
                                          : 1;
        std::uint64_t word;
        std::memcpy(&word, digits, 8);
        word >>= 8 * (8 - length); // the first bytes are the lowest
        std::memcpy(o, &word, 8);
        o += length;
        *o++ = '\n';
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}

} // namespace

void AppendOffsetLines(std::string& out, const std::vector<std::int64_t>& offsets)
{
    AppendLines(out, 0, std::span<const std::int64_t>(offsets));
}

void AppendOffsetLines(std::string& out, std::int64_t base, std::span<const std::uint32_t> offsets)
{
    AppendLines(out, base, offsets);
}

bool ParseHexBytes(std::string_view hex, std::string& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < hex.size()) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= hex.size())
            return false;
        const int hi = HexDigitValue(hex[i]);
        const int lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
    }
    return true;
}

} // namespace peruka::conv
