// SPDX-License-Identifier: GPL-3.0-or-later
// The notations' kernels for the 512-bit byte instructions (byte compares
// into masks, byte permutes and byte compression), sixty-four bytes or four
// dump lines a step: the text notation, the dump's full lines and the
// parser's lines of the dump's own shape. Declared in NotationKernels.h.
#include "model/NotationKernels.h"

#if defined(PERUKA_NOTATION_AVX512)

#include "model/NotationRun.h"

namespace peruka::notation {

bool HasAvx512Bytes() noexcept
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw") != 0
                                                       && __builtin_cpu_supports("avx512vbmi") != 0
                                                       && __builtin_cpu_supports("avx512vbmi2") != 0
                                                       && __builtin_cpu_supports("bmi2") != 0);
    return has && KernelLimit() == TKernelLimit::All;
}

namespace {

// The classes of sixty-four bytes at once, p[64] inside the block, as
// Classify64Ssse3 finds them: the binary bytes, the controls and the second
// bytes of pairs.
struct Classes64 {
    std::uint64_t binary, control, trail;
    std::uint64_t pairFirst; // the first bytes of pairs
};

// Bytes a <= v <= b, and v == a.
PERUKA_AVX512_BYTES inline std::uint64_t Within(__m512i v, int a, int b) noexcept
{
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(static_cast<char>(a))),
                                  _mm512_set1_epi8(static_cast<char>(b - a)));
}

PERUKA_AVX512_BYTES inline std::uint64_t Equal(__m512i v, int a) noexcept
{
    return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(a)));
}

PERUKA_AVX512_BYTES inline Classes64 Classify64Avx512(__m512i v, unsigned char next, unsigned& odd) noexcept
{
    const std::uint64_t control = Within(v, 0x00, 0x1F);
    const std::uint64_t lineBytes = Equal(v, 0x09) | Equal(v, 0x0A) | Equal(v, 0x0D);
    const std::uint64_t single =
        (control & ~lineBytes) | Equal(v, 0x7F) | Equal(v, 0x80) | Equal(v, 0xA0) | Within(v, 0xFD, 0xFF);
    const std::uint64_t lead = Within(v, 0x81, 0x9F) | Within(v, 0xE0, 0xFC);
    const std::uint64_t trail = Within(v, 0x20, 0xFC);
    const std::uint64_t atEven = mbcs::PairLeads64(lead, odd);
    const std::uint64_t o = (atEven << 1) | odd;
    const std::uint64_t e = ~o;
    const std::uint64_t nextTrail = (trail >> 1) | (std::uint64_t{IsTrailByte(next)} << 63);
    odd = static_cast<unsigned>(atEven >> 63);
    return {(o & ~trail) | (e & lead & ~nextTrail) | (e & ~lead & single), control, o & trail, e & lead & nextTrail};
}

// For the bytes 16q..16q+15 of a step of sixty-four: place 3j takes
// (a tilde, written over it), 3j + 1 the first body character of byte
// 16q + j, 3j + 2 its second (from the second vector, at 64 on).
struct alignas(64) Places64 {
    std::array<char, 64> b;
};

constexpr Places64 TextPlaces(int q)
{
    Places64 v{};
    for (int c = 0; c < 48; ++c)
        v.b[static_cast<std::size_t>(c)] = static_cast<char>(c % 3 == 2 ? 64 + 16 * q + c / 3 : 16 * q + c / 3);
    return v;
}

constexpr std::array<Places64, 4> kTextPlaces = {TextPlaces(0), TextPlaces(1), TextPlaces(2), TextPlaces(3)};
// The hexadecimal digits in each sixteen bytes, for byte shuffles.
constexpr Places64 kHexDigits64 = [] {
    Places64 v{};
    for (std::size_t c = 0; c < 64; ++c)
        v.b[c] = "0123456789ABCDEF"[c % 16];
    return v;
}();
constexpr std::uint64_t kTildePlaces = 0x249249249249ULL;

// The characters of bytes 16q..16q+15 of a step at o; returns their end.
PERUKA_AVX512_BYTES inline char* TextQuarter(char* o, int q, __m512i first, __m512i second, std::uint64_t opens,
                                             std::uint64_t wide) noexcept
{
    const auto shift = static_cast<unsigned>(16 * q);
    const std::uint64_t keep = _pdep_u64((opens >> shift) & 0xFFFF, kTildePlaces) | (kTildePlaces << 1)
                             | _pdep_u64((wide >> shift) & 0xFFFF, kTildePlaces << 2);
    const __m512i where = _mm512_load_si512(kTextPlaces[static_cast<std::size_t>(q)].b.data());
    const __m512i spread =
        _mm512_mask_mov_epi8(_mm512_permutex2var_epi8(first, where, second), kTildePlaces, _mm512_set1_epi8('~'));
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, spread));
    return o + _mm_popcnt_u64(keep);
}

} // namespace

// Sixty-four bytes a step: the masks of the step at once; plain text is
// copied, anything else goes out sixteen bytes at a time as three places a
// byte (a tilde, the first character of its body, the second), permuted
// from the bodies and compressed to the places that are kept.
PERUKA_AVX512_BYTES char* TextGroupsAvx512(char* o, const unsigned char* p, std::int64_t& k, std::int64_t end,
                                           std::int64_t n, unsigned& odd, unsigned& inside, bool controls)
{
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i digits = _mm512_load_si512(kHexDigits64.b.data());
    const __m512i tilde = _mm512_set1_epi8('~');
    for (; k + 64 <= end && k + 64 < n; k += 64) {
        const unsigned char* q = p + k;
        const __m512i v = _mm512_loadu_si512(q);
        const Classes64 m = Classify64Avx512(v, q[64], odd);
        const std::uint64_t hex = m.binary | (controls ? m.control : 0);
        const std::uint64_t tildes = _mm512_cmpeq_epi8_mask(v, tilde) & ~m.trail;
        if (!inside && hex == 0 && tildes == 0) {
            _mm512_storeu_si512(o, v);
            o += 64;
            continue;
        }
        const std::uint64_t wide = hex | tildes;
        const std::uint64_t opens = hex ^ ((hex << 1) | inside);
        inside = static_cast<unsigned>(hex >> 63);
        const __m512i high = _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble);
        const __m512i low = _mm512_and_si512(v, nibble);
        const __m512i first = _mm512_mask_shuffle_epi8(v, hex, digits, high);
        const __m512i second = _mm512_mask_shuffle_epi8(tilde, hex, digits, low);
        o = TextQuarter(o, 0, first, second, opens, wide);
        o = TextQuarter(o, 1, first, second, opens, wide);
        o = TextQuarter(o, 2, first, second, opens, wide);
        o = TextQuarter(o, 3, first, second, opens, wide);
    }
    return o;
}

namespace {

// For DumpFullLinesAvx512: where the columns of line h of a pair of lines
// (the pair's first digits at 0 and 16, second digits at 32 and 48) and of
// line `line` of the four (the characters from 64 on) come from, columns 0
// to 63 and 62 to 77; the columns that the line's constant parts fill pick
// anything.
constexpr Places64 DumpFirstPlaces(int line)
{
    const int h = line % 2;
    Places64 v{};
    for (int c = 0; c < 64; ++c) {
        const int r = c - 10;
        char pick = 0;
        if (r >= 0 && r < 48 && r % 3 != 2)
            pick = static_cast<char>((r % 3 == 0 ? 0 : 32) + 16 * h + r / 3);
        else if (c >= 59)
            pick = static_cast<char>(64 + 16 * line + c - 59);
        v.b[static_cast<std::size_t>(c)] = pick;
    }
    return v;
}

constexpr Places64 DumpSecondPlaces(int line)
{
    Places64 v{};
    for (int c = 62; c < 75; ++c)
        v.b[static_cast<std::size_t>(c - 62)] = static_cast<char>(64 + 16 * line + c - 59);
    return v;
}

constexpr std::array<Places64, 4> kDumpFirstPlaces = {DumpFirstPlaces(0), DumpFirstPlaces(1), DumpFirstPlaces(2),
                                                      DumpFirstPlaces(3)};
constexpr std::array<Places64, 4> kDumpSecondPlaces = {DumpSecondPlaces(0), DumpSecondPlaces(1),
                                                       DumpSecondPlaces(2), DumpSecondPlaces(3)};
// Columns 0 to 63 of a line where they are the same on every line (the
// separators and spaces; the address goes in apart), and which those are.
constexpr Places64 kDumpConstants = [] {
    Places64 v{};
    for (std::size_t c = 0; c < 64; ++c)
        v.b[c] = kBlankDumpLine[c];
    v.b[33] = '-';
    return v;
}();
constexpr std::uint64_t kDumpConstantColumns = [] {
    std::uint64_t m = 0;
    for (int c = 8; c < 59; ++c)
        if (c < 10 || c > 57 || (c - 10) % 3 == 2)
            m |= std::uint64_t{1} << c;
    return m;
}();

} // namespace

// DumpFullLinesSsse3 four lines a step, the masks of the four at once and
// each line two permutes of the digits and characters of its pair.
PERUKA_AVX512_BYTES char* DumpFullLinesAvx512(char* o, const unsigned char* p, std::size_t lines,
                                              std::uint32_t address, unsigned& odd)
{
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i digits = _mm512_load_si512(kHexDigits64.b.data());
    const __m512i constants = _mm512_load_si512(kDumpConstants.b.data());
    const __m512i periods = _mm512_set1_epi8('.'), spaces = _mm512_set1_epi8(' ');
    const __m128i lineEnd = Load(kLineEnd);
    constexpr std::uint64_t kLineStarts = 0x0001000100010001ULL;
    for (std::size_t k = 0; k + 4 <= lines; k += 4, p += 64) {
        const __m512i v = _mm512_loadu_si512(p);
        const Classes64 m = Classify64Avx512(v, p[64], odd);
        const __m512i hexHigh = _mm512_shuffle_epi8(digits, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble));
        const __m512i hexLow = _mm512_shuffle_epi8(digits, _mm512_and_si512(v, nibble));
        const __m512i shown = _mm512_mask_mov_epi8(_mm512_mask_mov_epi8(v, m.binary | m.control, periods),
                                                   m.trail & kLineStarts, spaces);
        // The digits of lines 0 and 1, and of lines 2 and 3.
        const __m512i pairs[2] = {_mm512_maskz_shuffle_i64x2(0xFF, hexHigh, hexLow, 0x44),
                                  _mm512_maskz_shuffle_i64x2(0xFF, hexHigh, hexLow, 0xEE)};
        for (int line = 0; line < 4; ++line, o += kDumpLineLength, address += 16) {
            const std::uint64_t addressColumns = kHexPair[address >> 24]
                                               | (std::uint64_t{kHexPair[(address >> 16) & 0xFF]} << 16)
                                               | (std::uint64_t{kHexPair[(address >> 8) & 0xFF]} << 32)
                                               | (std::uint64_t{kHexPair[address & 0xFF]} << 48);
            const __m512i from = pairs[line / 2];
            __m512i head = _mm512_permutex2var_epi8(
                from, _mm512_load_si512(kDumpFirstPlaces[static_cast<std::size_t>(line)].b.data()), shown);
            head = _mm512_mask_mov_epi8(head, kDumpConstantColumns, constants);
            head = _mm512_mask_mov_epi64(head, 1, _mm512_set1_epi64(static_cast<long long>(addressColumns)));
            _mm512_storeu_si512(o, head);
            // Column 75: the second byte of a pair begun in slot 16.
            const unsigned slot16 = 16 * static_cast<unsigned>(line) + 15;
            const int last = (m.pairFirst >> slot16) & 1 ? p[slot16 + 1] : ' ';
            __m128i tail = _mm512_maskz_extracti32x4_epi32(
                0xF,
                _mm512_maskz_permutex2var_epi8(
                    0x1FFF, from, _mm512_load_si512(kDumpSecondPlaces[static_cast<std::size_t>(line)].b.data()),
                    shown),
                0);
            tail = _mm_or_si128(_mm_insert_epi8(tail, last, 13), lineEnd);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 62), tail);
        }
    }
    return o;
}

namespace {

// Where the digits of a dump line's pairs stand: the first digits in bytes
// 0 to 15, the second in 16 to 31.
constexpr Places64 kPairDigits = [] {
    Places64 v{};
    for (int i = 0; i < 16; ++i) {
        v.b[static_cast<std::size_t>(i)] = static_cast<char>(10 + 3 * i);
        v.b[static_cast<std::size_t>(16 + i)] = static_cast<char>(11 + 3 * i);
    }
    return v;
}();

} // namespace

// ParseShapedDumpLinesSsse3 with one 64-byte load a line, its shape tested
// by compares into masks and its digits gathered by one permute.
PERUKA_AVX512_BYTES std::int64_t ParseShapedDumpLinesAvx512(std::string& out, const char* t, std::int64_t line,
                                                            std::int64_t stop, std::int64_t n)
{
    const __m512i where = _mm512_load_si512(kPairDigits.b.data());
    const __m512i spaces = _mm512_set1_epi8(' '), crs = _mm512_set1_epi8('\r');
    const __m512i zero = _mm512_set1_epi8('0'), a = _mm512_set1_epi8('a'), nine = _mm512_set1_epi8(9),
                  five = _mm512_set1_epi8(5), ten = _mm512_set1_epi8(10), lower = _mm512_set1_epi8(0x20);
    const __m128i crs16 = _mm_set1_epi8('\r'), lfs16 = _mm_set1_epi8('\n');
    constexpr std::uint64_t kDigits = 0xFFFFFFFFULL;
    constexpr std::size_t kStaged = 64; // lines
    alignas(16) char staged[kStaged * 16];
    for (;;) {
        std::size_t k = 0;
        bool shaped = true;
        for (; k < kStaged && line < stop && line + static_cast<std::int64_t>(kDumpLineLength) <= n; ++k) {
            const char* l = t + line;
            const __m512i v = _mm512_loadu_si512(l);
            const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 62));
            // Columns 0 to 9: spaces in 8 and 9 only; 57 and 58 spaces; no CR
            // in 59 to 75; CR LF in 76 and 77.
            const std::uint64_t space = _mm512_cmpeq_epi8_mask(v, spaces);
            const std::uint64_t cr = _mm512_cmpeq_epi8_mask(v, crs);
            const auto crEnd = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(end, crs16)));
            const auto lfEnd = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(end, lfs16)));
            std::uint64_t bad = ((space & 0x3FF) ^ 0x300) | (~space & (std::uint64_t{3} << 57))
                              | (cr & (std::uint64_t{0x1F} << 59)) | ((crEnd & 0x7FFF) ^ 0x4000)
                              | ((lfEnd & 0x8000) ^ 0x8000);
            const __m512i c = _mm512_maskz_permutexvar_epi8(kDigits, where, v);
            const __m512i d = _mm512_sub_epi8(c, zero);
            const __m512i letter = _mm512_sub_epi8(_mm512_or_si512(c, lower), a);
            const std::uint64_t isDigit = _mm512_cmple_epu8_mask(d, nine);
            const std::uint64_t isLetter = _mm512_cmple_epu8_mask(letter, five);
            bad |= ~(isDigit | isLetter) & kDigits;
            if (bad != 0) {
                shaped = false;
                break;
            }
            const __m512i values = _mm512_mask_mov_epi8(_mm512_add_epi8(letter, ten), isDigit, d);
            const __m128i high = _mm512_maskz_extracti32x4_epi32(0xF, values, 0);
            const __m128i low = _mm512_maskz_extracti32x4_epi32(0xF, values, 1);
            _mm_store_si128(reinterpret_cast<__m128i*>(staged + 16 * k), _mm_or_si128(_mm_slli_epi16(high, 4), low));
            line += static_cast<std::int64_t>(kDumpLineLength);
        }
        out.append(staged, 16 * k);
        if (!shaped || k < kStaged)
            return line;
    }
}

} // namespace peruka::notation

#endif
