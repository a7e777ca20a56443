// SPDX-License-Identifier: GPL-3.0-or-later
// The notations' kernels for SSSE3 (byte shuffles), sixteen and sixty-four
// bytes at a time: the text notation and its test for notation, the crystal
// text, the dump's full lines and the parser's lines of the dump's own
// shape. Declared, with what each leaves to the plain loops, in
// NotationKernels.h.
#include "model/NotationKernels.h"

#if defined(PERUKA_NOTATION_SSSE3)

#include "model/NotationRun.h"

namespace peruka::notation {

bool HasSsse3() noexcept
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);
    return has && KernelLimit() != TKernelLimit::None;
}

// ---- the classes of sixty-four bytes

namespace {

// The classes of sixty-four bytes at once, p[64] inside the block: the
// byte masks from the nibble shuffles, and the odd-run mask by arithmetic
// instead of a chain of table look-ups. A carry added at the start of each
// lead run that starts on an even place clears exactly those runs; in a
// run, the leads at an even distance from its start stand after an even
// run and make the byte after them stand after an odd one.
struct Masks64 {
    std::uint64_t binary, control;
};

PERUKA_SSSE3 inline Masks64 Classify64Ssse3(const unsigned char* p, unsigned& odd) noexcept
{
    const __m128i nibble = _mm_set1_epi8(0x0F);
    std::uint64_t lead = 0, trail = 0, single = 0, control = 0;
    for (int g = 0; g < 4; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g));
        const mbcs::ByteMasks16 b =
            mbcs::ByteMasksOfNibbles(_mm_and_si128(_mm_srli_epi16(v, 4), nibble), _mm_and_si128(v, nibble));
        lead |= std::uint64_t{b.lead} << (16 * g);
        trail |= std::uint64_t{b.trail} << (16 * g);
        single |= std::uint64_t{b.single} << (16 * g);
        control |= std::uint64_t{b.control} << (16 * g);
    }
    const std::uint64_t atEven = mbcs::PairLeads64(lead, odd);
    const std::uint64_t o = (atEven << 1) | odd;
    const std::uint64_t e = ~o;
    const std::uint64_t nextTrail = (trail >> 1) | (std::uint64_t{IsTrailByte(p[64])} << 63);
    odd = static_cast<unsigned>(atEven >> 63);
    // As in mbcs::Classify16.
    return {(o & ~trail) | (e & lead & ~nextTrail) | (e & ~lead & single), control};
}

} // namespace

// ---- text mode

namespace {

// For text notation sixteen bytes at a time: a byte writes a tilde first
// when it opens or closes a hexadecimal run, then its body: its two digits
// in hex, a doubled tilde for a literal one, else itself. Laid out as the
// pairs (first body character, second body character) of four bytes, the
// characters of those four bytes are one shuffle of the pairs, the tildes
// or'ed in where runs open or close: the shuffle, the tildes and the length
// come from a table indexed by which of the four open or close a run (low
// four bits) and which have a body of two (high four bits).
struct TextExpansion {
    Vector16 shuffle;
    Vector16 tildes;
    unsigned length;
};

constexpr std::array<TextExpansion, 256> kTextExpansions = [] {
    std::array<TextExpansion, 256> t{};
    for (unsigned index = 0; index < 256; ++index) {
        TextExpansion& e = t[index];
        for (auto& c : e.shuffle.b)
            c = static_cast<char>(-128);
        unsigned at = 0;
        for (unsigned k = 0; k < 4; ++k) {
            if ((index >> k) & 1)
                e.tildes.b[at++] = '~';
            e.shuffle.b[at++] = static_cast<char>(2 * k);
            if ((index >> (4 + k)) & 1)
                e.shuffle.b[at++] = static_cast<char>(2 * k + 1);
        }
        e.length = at;
    }
    return t;
}();

// The characters of four bytes from their pairs, at o; returns their end.
PERUKA_SSSE3 inline char* ExpandFour(char* o, __m128i pairs, std::uint32_t opens, std::uint32_t wide)
{
    const TextExpansion& e = kTextExpansions[(opens & 15) | ((wide & 15) << 4)];
    const __m128i chars = _mm_or_si128(_mm_shuffle_epi8(pairs, Load(e.shuffle)), Load(e.tildes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), chars);
    return o + e.length;
}

} // namespace

PERUKA_SSSE3 char* TextGroupsSsse3(char* o, const unsigned char* p, std::int64_t& k, std::int64_t end, std::int64_t n,
                                   unsigned& odd, unsigned& inside, bool controls)
{
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i digits = Load(kHexDigitsVector);
    const __m128i tilde = _mm_set1_epi8('~');
    const __m128i spreadBytes = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i bits = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    for (; k + 16 <= end && k + 16 < n; k += 16) {
        const unsigned char* q = p + k;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
        const __m128i low = _mm_and_si128(v, nibble);
        const mbcs::Masks16 m = mbcs::Classify16(mbcs::ByteMasksOfNibbles(high, low), q[16], true, odd);
        const std::uint32_t hex = m.binary | (controls ? m.control : 0);
        const auto tildes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tilde))) & ~m.trail;
        // Sixteen bytes of plain text: copied as they are.
        if (!inside && hex == 0 && tildes == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            o += 16;
            continue;
        }
        const std::uint32_t wide = hex | tildes;
        const std::uint32_t opens = (hex ^ ((hex << 1) | inside)) & 0xFFFF;
        inside = (hex >> 15) & 1;
        const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(hex)), spreadBytes);
        const __m128i inHex = _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
        const __m128i first =
            _mm_or_si128(_mm_and_si128(inHex, _mm_shuffle_epi8(digits, high)), _mm_andnot_si128(inHex, v));
        const __m128i second =
            _mm_or_si128(_mm_and_si128(inHex, _mm_shuffle_epi8(digits, low)), _mm_andnot_si128(inHex, tilde));
        const __m128i pairs0 = _mm_unpacklo_epi8(first, second);
        const __m128i pairs1 = _mm_unpackhi_epi8(first, second);
        o = ExpandFour(o, pairs0, opens, wide);
        o = ExpandFour(o, _mm_srli_si128(pairs0, 8), opens >> 4, wide >> 4);
        o = ExpandFour(o, pairs1, opens >> 8, wide >> 8);
        o = ExpandFour(o, _mm_srli_si128(pairs1, 8), opens >> 12, wide >> 12);
    }
    return o;
}

PERUKA_SSSE3 bool NeedsNotationGroupsSsse3(const unsigned char* p, std::int64_t& k, std::int64_t stop, std::int64_t n,
                                           unsigned& odd, bool dataOption) noexcept
{
    const std::uint64_t controls = dataOption ? ~std::uint64_t{0} : 0;
    for (; k + 64 <= stop && k + 64 < n; k += 64) {
        const Masks64 m = Classify64Ssse3(p + k, odd);
        if ((m.binary | (m.control & controls)) != 0)
            return true;
    }
    const __m128i nibble = _mm_set1_epi8(0x0F);
    for (; k + 16 <= stop && k + 16 < n; k += 16) {
        const unsigned char* q = p + k;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const mbcs::Masks16 m = mbcs::Classify16(
            mbcs::ByteMasksOfNibbles(_mm_and_si128(_mm_srli_epi16(v, 4), nibble), _mm_and_si128(v, nibble)), q[16],
            true, odd);
        if ((m.binary | (m.control & static_cast<std::uint32_t>(controls))) != 0)
            return true;
    }
    return false;
}


// ---- crystal mode

// Crystal text of the groups of sixty-four bytes from p[k] on, up to `end`
// and while the byte after a group is in the block: a group of text only
// after no binary run is copied, the others go byte by byte as in
// CrystalText.
PERUKA_SSSE3 char* CrystalGroupsSsse3(char* o, const unsigned char* p, std::int64_t& k, std::int64_t end,
                                      std::int64_t n, unsigned& odd, unsigned& wrote, unsigned& space) noexcept
{
    for (; k + 64 <= end && k + 64 < n; k += 64) {
        const unsigned char* q = p + k;
        const std::uint64_t binary = Classify64Ssse3(q, odd).binary;
        if (binary == 0 && !space) {
            std::memcpy(o, q, 64);
            o += 64;
            wrote = 1;
            continue;
        }
        for (unsigned j = 0; j < 64; ++j) {
            const auto b = static_cast<unsigned>((binary >> j) & 1);
            const unsigned text = b ^ 1;
            Store16(o, space ? (' ' | (std::uint32_t(q[j]) << 8)) : q[j]);
            o += text * (1 + space);
            space = b & (space | wrote);
            wrote |= text;
        }
    }
    return o;
}

// ---- dump mode

// Columns 10 to 57 of a full line (sixteen "HL" pairs, each followed by a
// separator, "-" after slot 8 and the gap's first space after slot 16) as
// three byte shuffles of the pairs. Shuffles need SSSE3, which the baseline
// x86-64 target does not promise: this one function is built for it and
// called only when the processor has it.
PERUKA_SSSE3 void HexColumnsSsse3(char* line, __m128i first, __m128i second)
{
    // Output byte c (column 10 + c) is digit d of slot s, c = 3s + d, or a
    // separator for d = 2; -1 picks a zero, which the separators fill.
    const auto pick = [](int c, bool fromSecond) -> char {
        const int slot = c / 3;
        const int digit = c % 3;
        if (digit == 2 || (slot >= 8) != fromSecond)
            return -1;
        return static_cast<char>(2 * (slot % 8) + digit);
    };
    const auto indexes = [&](int from, bool fromSecond) {
        alignas(16) char v[16];
        for (int i = 0; i < 16; ++i)
            v[i] = pick(from + i, fromSecond);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
    };
    const auto separators = [](int from) {
        alignas(16) char v[16];
        for (int i = 0; i < 16; ++i)
            v[i] = (from + i) % 3 == 2 ? (from + i == 23 ? '-' : ' ') : 0;
        return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
    };
    static const __m128i i0 = indexes(0, false), s0 = separators(0);
    static const __m128i i1a = indexes(16, false), i1b = indexes(16, true), s1 = separators(16);
    static const __m128i i2 = indexes(32, true), s2 = separators(32);
    const __m128i v0 = _mm_or_si128(_mm_shuffle_epi8(first, i0), s0);
    const __m128i v1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, i1a), _mm_shuffle_epi8(second, i1b)), s1);
    const __m128i v2 = _mm_or_si128(_mm_shuffle_epi8(second, i2), s2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 10), v0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 26), v1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 42), v2);
}

namespace {

// The line layout in sixteen-byte pieces for DumpFullLinesSsse3: for columns
// from..from+15, which digit of the pairs (from the second eight slots when
// `fromSecond`) goes where, -1 elsewhere; and the separators around them.
constexpr std::array<char, 16> kColumnPick(int from, bool fromSecond)
{
    std::array<char, 16> v{};
    for (int i = 0; i < 16; ++i) {
        const int r = from + i - 10;
        v[i] = -1;
        if (r >= 0 && r < 48 && r % 3 != 2 && (r / 3 >= 8) == fromSecond)
            v[i] = static_cast<char>(2 * ((r / 3) % 8) + r % 3);
    }
    return v;
}

constexpr std::array<char, 16> kColumnSeparators(int from)
{
    std::array<char, 16> v{};
    for (int i = 0; i < 16; ++i) {
        const int c = from + i;
        const int r = c - 10;
        if (c == 33)
            v[i] = '-';
        else if (c == 8 || c == 9 || c == 58 || (r >= 0 && r < 48 && r % 3 == 2))
            v[i] = ' ';
    }
    return v;
}

constexpr Vector16 kPick0{kColumnPick(8, false)}, kPick1a{kColumnPick(24, false)}, kPick1b{kColumnPick(24, true)},
    kPick2{kColumnPick(40, true)}, kPick3{kColumnPick(56, true)};
constexpr Vector16 kSeparators0{kColumnSeparators(8)}, kSeparators1{kColumnSeparators(24)},
    kSeparators2{kColumnSeparators(40)}, kSeparators3{kColumnSeparators(56)};

} // namespace

// `lines` whole lines from p, each with the byte after it inside the block,
// into o (78 bytes a line, every column written); returns the output's end.
// One function for the whole run so that the shuffle tables stay in
// registers and the processor test is made once.
PERUKA_SSSE3 char* DumpFullLinesSsse3(char* o, const unsigned char* p, std::size_t lines, std::uint32_t address,
                                      unsigned& odd)
{
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i digits = Load(kHexDigitsVector);
    const __m128i pick0 = Load(kPick0), pick1a = Load(kPick1a), pick1b = Load(kPick1b), pick2 = Load(kPick2),
                  pick3 = Load(kPick3);
    const __m128i sep0 = Load(kSeparators0), sep1 = Load(kSeparators1), sep2 = Load(kSeparators2),
                  sep3 = Load(kSeparators3);
    const __m128i lineEnd = Load(kLineEnd);
    const __m128i spreadBytes = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i bits = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i periods = _mm_set1_epi8('.');
    // Columns 0 to 5 change every sixteenth line only.
    std::uint32_t topOf = ~address >> 8;
    std::uint64_t top = 0;
    for (std::size_t k = 0; k < lines; ++k, p += 16, o += kDumpLineLength, address += 16) {
        if (address >> 8 != topOf) {
            topOf = address >> 8;
            top = kHexPair[address >> 24] | (std::uint64_t{kHexPair[(address >> 16) & 0xFF]} << 16)
                  | (std::uint64_t{kHexPair[(address >> 8) & 0xFF]} << 32);
        }
        const std::uint64_t addressColumns = top | (std::uint64_t{kHexPair[address & 0xFF]} << 48);
        std::memcpy(o, &addressColumns, 8);

        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
        const __m128i low = _mm_and_si128(v, nibble);
        const mbcs::Masks16 m = mbcs::Classify16(mbcs::ByteMasksOfNibbles(high, low), p[16], true, odd);

        const __m128i hexHigh = _mm_shuffle_epi8(digits, high);
        const __m128i hexLow = _mm_shuffle_epi8(digits, low);
        const __m128i first = _mm_unpacklo_epi8(hexHigh, hexLow);  // slots 1-8, two digits each
        const __m128i second = _mm_unpackhi_epi8(hexHigh, hexLow); // slots 9-16
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_or_si128(_mm_shuffle_epi8(first, pick0), sep0));
        const __m128i middle = _mm_or_si128(_mm_shuffle_epi8(first, pick1a), _mm_shuffle_epi8(second, pick1b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm_or_si128(middle, sep1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 40), _mm_or_si128(_mm_shuffle_epi8(second, pick2), sep2));

        // Characters: the byte, '.' where the masks say so, and a space in
        // slot 1 for the second byte of a pair begun on the line before
        // ('.' ^ 0x0E is ' ').
        const std::uint32_t firstTrail = m.trail & 1;
        const std::uint32_t dots = m.binary | m.control | firstTrail;
        const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(dots)), spreadBytes);
        const __m128i dot = _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
        const __m128i shownAs = _mm_xor_si128(periods, _mm_cvtsi32_si128(static_cast<int>(firstTrail * 0x0E)));
        const __m128i shown = _mm_xor_si128(v, _mm_and_si128(dot, _mm_xor_si128(v, shownAs)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 56),
                         _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(second, pick3), sep3), _mm_slli_si128(shown, 3)));
        // Column 75: the second byte of a pair begun in slot 16, else a space.
        const int last = (m.lead & 0x8000) ? p[16] : ' ';
        const __m128i tail = _mm_insert_epi16(lineEnd, last << 8, 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 62), _mm_or_si128(_mm_srli_si128(shown, 3), tail));
    }
    return o;
}

namespace {

// For the line's sixteen-byte load at column `from`, where digit `digit`
// (0 the high, 1 the low) of each of the sixteen pairs stands in it; -128
// (a zero) for a pair whose digit is in another load.
constexpr Vector16 DigitPicks(int from, int digit)
{
    Vector16 v{};
    for (int i = 0; i < 16; ++i) {
        const int column = 10 + 3 * i + digit;
        v.b[i] = column >= from && column < from + 16 ? static_cast<char>(column - from) : static_cast<char>(-128);
    }
    return v;
}

constexpr Vector16 kHigh0 = DigitPicks(0, 0), kHigh1 = DigitPicks(16, 0), kHigh2 = DigitPicks(32, 0),
                   kHigh3 = DigitPicks(48, 0);
constexpr Vector16 kLow0 = DigitPicks(0, 1), kLow1 = DigitPicks(16, 1), kLow2 = DigitPicks(32, 1),
                   kLow3 = DigitPicks(48, 1);

} // namespace

// For dump lines of exactly the shape the rendering gives them, the
// parser's work sixteen bytes at a time. Such a line has eight address
// characters without a space, two spaces, sixteen pairs of hexadecimal
// digits three columns apart, two spaces after the last pair, no CR in its
// character column (columns 59 to 75) and CR LF in columns 76 and 77: the
// parser takes exactly its sixteen pairs (whatever separates them, as it
// does) and goes on after its CR LF. Parses such lines from `line` on while
// they start before `stop` and end by `n`, appending their bytes to out;
// returns the start of the first line it did not take, for the parser.
PERUKA_SSSE3 std::int64_t ParseShapedDumpLinesSsse3(std::string& out, const char* t, std::int64_t line,
                                                    std::int64_t stop, std::int64_t n)
{
    const __m128i high0 = Load(kHigh0), high1 = Load(kHigh1), high2 = Load(kHigh2), high3 = Load(kHigh3);
    const __m128i low0 = Load(kLow0), low1 = Load(kLow1), low2 = Load(kLow2), low3 = Load(kLow3);
    const __m128i spaces = _mm_set1_epi8(' '), crs = _mm_set1_epi8('\r'), lfs = _mm_set1_epi8('\n');
    const __m128i zero = _mm_set1_epi8('0'), a = _mm_set1_epi8('a'), nine = _mm_set1_epi8(9),
                  five = _mm_set1_epi8(5), ten = _mm_set1_epi8(10), lower = _mm_set1_epi8(0x20);
    // The values of sixteen hexadecimal digits; `bad` gets a bit for each
    // character that is none.
    const auto values = [&](__m128i c, int& bad) {
        const __m128i d = _mm_sub_epi8(c, zero);
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
        const __m128i l = _mm_sub_epi8(_mm_or_si128(c, lower), a);
        const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, five), l);
        bad |= _mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) ^ 0xFFFF;
        return _mm_or_si128(_mm_and_si128(isDigit, d), _mm_and_si128(isLetter, _mm_add_epi8(l, ten)));
    };
    constexpr std::size_t kStaged = 64; // lines
    alignas(16) char staged[kStaged * 16];
    for (;;) {
        std::size_t k = 0;
        bool shaped = true;
        for (; k < kStaged && line < stop && line + static_cast<std::int64_t>(kDumpLineLength) <= n; ++k) {
            const char* l = t + line;
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 16));
            const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 32));
            const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 48));
            const __m128i v4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 62));
            // Columns 0 to 9: spaces in 8 and 9 only; 57 and 58 spaces; no CR
            // in 59 to 75; CR LF in 76 and 77.
            const int space0 = _mm_movemask_epi8(_mm_cmpeq_epi8(v0, spaces)) & 0x3FF;
            const int space3 = _mm_movemask_epi8(_mm_cmpeq_epi8(v3, spaces)) & 0x600;
            const int cr3 = _mm_movemask_epi8(_mm_cmpeq_epi8(v3, crs)) & 0xF800;
            const int cr4 = _mm_movemask_epi8(_mm_cmpeq_epi8(v4, crs)) & 0x7FFF;
            const int lf4 = _mm_movemask_epi8(_mm_cmpeq_epi8(v4, lfs)) & 0x8000;
            int bad = (space0 ^ 0x300) | (space3 ^ 0x600) | cr3 | (cr4 ^ 0x4000) | (lf4 ^ 0x8000);
            const __m128i highs = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, high0), _mm_shuffle_epi8(v1, high1)),
                                               _mm_or_si128(_mm_shuffle_epi8(v2, high2), _mm_shuffle_epi8(v3, high3)));
            const __m128i lows = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, low0), _mm_shuffle_epi8(v1, low1)),
                                              _mm_or_si128(_mm_shuffle_epi8(v2, low2), _mm_shuffle_epi8(v3, low3)));
            const __m128i bytes = _mm_or_si128(_mm_slli_epi16(values(highs, bad), 4), values(lows, bad));
            if (bad != 0) {
                shaped = false;
                break;
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(staged + 16 * k), bytes);
            line += static_cast<std::int64_t>(kDumpLineLength);
        }
        out.append(staged, 16 * k);
        if (!shaped || k < kStaged)
            return line;
    }
}

} // namespace peruka::notation

#endif
