// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-string search. The results are those of a plain left-to-right (or
// right-to-left) scan for the first occurrence; how the scan skips is free.
// Without case, a letter of the pattern folds only where it is a character
// of its own: the second byte of a double-byte character (0x53 in 百, 0x73
// in 不) is compared exactly, or 百 would find 不.
// On x86-64 the scan tests 16 candidate starts at once by two bytes of the
// pattern (SSE2 is part of the base instruction set there) and compares the
// whole pattern only where both agree; elsewhere a Horspool scan with a shift
// table does the work.
#include "toolbox/ToolBox.h"
#include "toolbox/ToolBoxSearchDetail.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define PERUKA_SEARCH_SSE2 1
#endif

namespace peruka::toolbox {
namespace {

// Only a-z fold; every other byte stays as it is.
[[nodiscard]] inline unsigned char Fold(unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
}

[[nodiscard]] inline unsigned char At(std::string_view s, std::size_t i) noexcept
{
    return static_cast<unsigned char>(s[i]);
}

// The code page's first bytes of a double-byte character, and the bytes that
// may follow one as its second.
[[nodiscard]] constexpr bool IsLeadByte(unsigned char b) noexcept
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

[[nodiscard]] constexpr bool IsTrailByte(unsigned char b) noexcept
{
    return b >= 0x20 && b <= 0xFC;
}

[[nodiscard]] constexpr bool IsLetter(unsigned char b) noexcept
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// The pattern as the scans compare it: with case folding, which of its bytes
// fold. The pattern is read from its start as characters: a letter folds
// when it is a character of its own, never as the second byte of a
// double-byte character. A match that starts on a character of the text
// meets the same characters there (letters are no lead bytes, so folding
// keeps the pairing), and one that starts inside a character is the
// caller's to reject.
class Pattern {
public:
    Pattern(std::string_view bytes, bool fold) : bytes_(bytes)
    {
        if (!fold)
            return;
        bool afterLead = false;
        for (std::size_t j = 0; j < bytes.size(); ++j) {
            const unsigned char b = At(bytes, j);
            const bool second = afterLead && IsTrailByte(b);
            if (!second && IsLetter(b)) {
                if (folds_.empty())
                    folds_.assign(bytes.size(), '\0');
                folds_[j] = 1;
            }
            afterLead = !second && IsLeadByte(b);
        }
    }

    [[nodiscard]] std::string_view Bytes() const noexcept { return bytes_; }
    [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
    // Whether any byte folds; without one the scans compare plain bytes.
    [[nodiscard]] bool Folds() const noexcept { return !folds_.empty(); }
    [[nodiscard]] bool FoldsAt(std::size_t j) const noexcept { return !folds_.empty() && folds_[j] != 0; }
    // Byte j as compared, and whether text byte c matches it.
    [[nodiscard]] unsigned char Key(std::size_t j) const noexcept
    {
        return FoldsAt(j) ? Fold(At(bytes_, j)) : At(bytes_, j);
    }
    [[nodiscard]] bool Matches(std::size_t j, unsigned char c) const noexcept
    {
        return FoldsAt(j) ? Fold(c) == Fold(At(bytes_, j)) : c == At(bytes_, j);
    }

private:
    std::string_view bytes_;
    std::string folds_; // 1 where the byte folds; empty when none does
};

// Whether pattern[from..to) equals text[at + from .. at + to).
[[nodiscard]] inline bool EqualRange(const Pattern& pattern, const char* at, std::size_t from,
                                     std::size_t to) noexcept
{
    if (!pattern.Folds())
        return std::memcmp(pattern.Bytes().data() + from, at + from, to - from) == 0;
    for (std::size_t j = from; j < to; ++j)
        if (!pattern.Matches(j, static_cast<unsigned char>(at[j])))
            return false;
    return true;
}

using ShiftTable = std::array<std::size_t, 256>;

// Horspool's shift for the byte under the pattern's last position: the
// distance from its rightmost occurrence in pattern[0..m-2] to the end. A
// byte that folds occurs in both cases.
void ForwardShifts(const Pattern& pattern, ShiftTable& shift) noexcept
{
    const std::size_t m = pattern.size();
    shift.fill(m);
    for (std::size_t j = 0; j + 1 < m; ++j) {
        const unsigned char c = pattern.Key(j);
        shift[c] = m - 1 - j;
        if (pattern.FoldsAt(j))
            shift[c + 0x20] = m - 1 - j;
    }
}

// The mirror image: the distance from the leftmost occurrence in
// pattern[1..m-1] back to the start.
void BackwardShifts(const Pattern& pattern, ShiftTable& shift) noexcept
{
    const std::size_t m = pattern.size();
    shift.fill(m);
    for (std::size_t j = m - 1; j >= 1; --j) {
        const unsigned char c = pattern.Key(j);
        shift[c] = j;
        if (pattern.FoldsAt(j))
            shift[c + 0x20] = j;
    }
}

#if PERUKA_SEARCH_SSE2

[[nodiscard]] inline __m128i FoldVector(__m128i v) noexcept
{
    // Bytes 0x80-0xFF are negative as signed bytes, so the two signed
    // comparisons pick exactly 0x61-0x7A.
    const __m128i above = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x60));
    const __m128i below = _mm_cmplt_epi8(v, _mm_set1_epi8(0x7B));
    return _mm_sub_epi8(v, _mm_and_si128(_mm_and_si128(above, below), _mm_set1_epi8(0x20)));
}

// A guess at how common a byte is in Shift-JIS text: the lead bytes of
// punctuation, hiragana and katakana (0x81-0x83) are about every other
// byte of Japanese prose, other lead bytes and the space are common, the
// rest (trail bytes, letters) rare. The vector filter tests the two
// rarest bytes of the pattern, so that few candidates need a full compare.
[[nodiscard]] inline int Commonness(unsigned char c) noexcept
{
    if (c >= 0x81 && c <= 0x83)
        return 3;
    if ((c >= 0x84 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) || c == ' ')
        return 2;
    return 1;
}

// The two pattern offsets the filter tests: the rarest byte (the last of
// equals, so a pattern of equals anchors at both ends) and the rarest of the
// others (the first of equals).
struct Anchors {
    std::size_t a = 0;
    std::size_t b = 0;
};

[[nodiscard]] Anchors ChooseAnchors(std::string_view pattern) noexcept
{
    const std::size_t m = pattern.size();
    Anchors r{0, m - 1};
    if (m == 1)
        return r;
    for (std::size_t j = 0; j < m; ++j)
        if (Commonness(At(pattern, j)) <= Commonness(At(pattern, r.b)))
            r.b = j;
    r.a = r.b == 0 ? 1 : 0;
    for (std::size_t j = 0; j < m; ++j)
        if (j != r.b && Commonness(At(pattern, j)) < Commonness(At(pattern, r.a)))
            r.a = j;
    return r;
}

// Tests 16 candidate starts at once by the pattern's two anchor bytes.
class VectorFilter {
public:
    explicit VectorFilter(const Pattern& pattern) noexcept
        : anchors_(ChooseAnchors(pattern.Bytes())),
          wantA_(_mm_set1_epi8(static_cast<char>(pattern.Key(anchors_.a)))),
          wantB_(_mm_set1_epi8(static_cast<char>(pattern.Key(anchors_.b)))),
          foldA_(pattern.FoldsAt(anchors_.a)),
          foldB_(pattern.FoldsAt(anchors_.b))
    {
    }

    // Bit k set when a match may start at p + k: both anchor bytes agree.
    // Reads p[0 .. m + 14].
    [[nodiscard]] unsigned Candidates(const char* p) const noexcept
    {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + anchors_.a));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + anchors_.b));
        if (foldA_)
            a = FoldVector(a);
        if (foldB_)
            b = FoldVector(b);
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, wantA_), _mm_cmpeq_epi8(b, wantB_))));
    }

private:
    Anchors anchors_;
    __m128i wantA_;
    __m128i wantB_;
    bool foldA_;
    bool foldB_;
};

[[nodiscard]] std::ptrdiff_t FindFirstVector(const Pattern& pattern, std::string_view text) noexcept
{
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    const VectorFilter filter(pattern);
    const char* t = text.data();
    const std::size_t starts = n - m + 1; // candidate starts 0..n-m
    std::size_t s = 0;
    for (; s + 16 <= starts; s += 16) {
        unsigned mask = filter.Candidates(t + s);
        while (mask != 0) {
            const std::size_t k = static_cast<std::size_t>(__builtin_ctz(mask));
            if (m <= 2 || EqualRange(pattern, t + s + k, 0, m))
                return static_cast<std::ptrdiff_t>(s + k);
            mask &= mask - 1;
        }
    }
    for (; s < starts; ++s)
        if (EqualRange(pattern, t + s, 0, m))
            return static_cast<std::ptrdiff_t>(s);
    return -1;
}

[[nodiscard]] std::ptrdiff_t FindLastVector(const Pattern& pattern, std::string_view text) noexcept
{
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    const VectorFilter filter(pattern);
    const char* t = text.data();
    std::size_t end = n - m + 1; // candidate starts below `end` remain
    while (end >= 16) {
        const std::size_t s = end - 16;
        unsigned mask = filter.Candidates(t + s);
        while (mask != 0) {
            const std::size_t k = 31 - static_cast<std::size_t>(__builtin_clz(mask));
            if (m <= 2 || EqualRange(pattern, t + s + k, 0, m))
                return static_cast<std::ptrdiff_t>(s + k);
            mask &= ~(1u << k);
        }
        end = s;
    }
    while (end > 0) {
        --end;
        if (EqualRange(pattern, t + end, 0, m))
            return static_cast<std::ptrdiff_t>(end);
    }
    return -1;
}

#endif

std::ptrdiff_t FindFirstPortable(const Pattern& pattern, std::string_view text) noexcept
{
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    ShiftTable shift;
    ForwardShifts(pattern, shift);
    for (std::size_t i = m - 1; i < n;) {
        const unsigned char c = At(text, i);
        if (pattern.Matches(m - 1, c) && EqualRange(pattern, text.data() + i - (m - 1), 0, m - 1))
            return static_cast<std::ptrdiff_t>(i - (m - 1));
        i += shift[c];
    }
    return -1;
}

std::ptrdiff_t FindLastPortable(const Pattern& pattern, std::string_view text) noexcept
{
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    ShiftTable shift;
    BackwardShifts(pattern, shift);
    // p counts candidate starts from n - m down to 0; it is kept one above
    // the start so that the loop needs no signed arithmetic.
    for (std::size_t p = n - m + 1; p > 0;) {
        const std::size_t s = p - 1;
        const unsigned char c = At(text, s);
        if (pattern.Matches(0, c) && EqualRange(pattern, text.data() + s, 1, m))
            return static_cast<std::ptrdiff_t>(s);
        const std::size_t d = shift[c];
        p = p > d ? p - d : 0;
    }
    return -1;
}

// 0-based leftmost start, or -1; pattern not empty, not longer than text.
[[nodiscard]] std::ptrdiff_t FindFirst(const Pattern& pattern, std::string_view text) noexcept
{
    if (pattern.size() == 1 && !pattern.Folds()) {
        const void* hit = std::memchr(text.data(), pattern.Bytes()[0], text.size());
        return hit ? static_cast<const char*>(hit) - text.data() : -1;
    }
#if PERUKA_SEARCH_SSE2
    return FindFirstVector(pattern, text);
#else
    return FindFirstPortable(pattern, text);
#endif
}

[[nodiscard]] std::ptrdiff_t FindLast(const Pattern& pattern, std::string_view text) noexcept
{
#if PERUKA_SEARCH_SSE2
    return FindLastVector(pattern, text);
#else
    return FindLastPortable(pattern, text);
#endif
}

} // namespace

namespace detail {

std::ptrdiff_t FindFirstPortable(std::string_view pattern, std::string_view text, bool fold) noexcept
{
    return peruka::toolbox::FindFirstPortable(Pattern(pattern, fold), text);
}

std::ptrdiff_t FindLastPortable(std::string_view pattern, std::string_view text, bool fold) noexcept
{
    return peruka::toolbox::FindLastPortable(Pattern(pattern, fold), text);
}

} // namespace detail

std::ptrdiff_t FindForward(std::string_view pattern, std::string_view text, bool caseSensitive) noexcept
{
    if (pattern.empty() || text.empty() || pattern.size() > text.size())
        return 0;
    return FindFirst(Pattern(pattern, !caseSensitive), text) + 1;
}

std::ptrdiff_t FindBackward(std::string_view pattern, std::string_view text, bool caseSensitive) noexcept
{
    if (pattern.empty() || text.empty() || pattern.size() > text.size())
        return 0;
    return FindLast(Pattern(pattern, !caseSensitive), text) + 1;
}

std::ptrdiff_t SearchForward(std::string_view pattern, std::string_view text, std::ptrdiff_t from,
                             bool caseSensitive) noexcept
{
    const auto n = static_cast<std::ptrdiff_t>(text.size());
    const auto m = static_cast<std::ptrdiff_t>(pattern.size());
    // from > n - m + 1 is n < from + m - 1 without the overflow for a huge from.
    if (m == 0 || n == 0 || from <= 0 || from > n - m + 1)
        return 0;
    const std::ptrdiff_t r = FindForward(pattern, text.substr(static_cast<std::size_t>(from - 1)), caseSensitive);
    return r > 0 ? r + from - 1 : 0;
}

std::ptrdiff_t SearchBackward(std::string_view pattern, std::string_view text, std::ptrdiff_t at,
                              bool caseSensitive) noexcept
{
    const auto n = static_cast<std::ptrdiff_t>(text.size());
    const auto m = static_cast<std::ptrdiff_t>(pattern.size());
    if (m == 0 || n == 0 || at <= 0 || at > n + 1)
        return 0;
    const std::ptrdiff_t keep = std::min(n, at + m - 1);
    return FindBackward(pattern, text.substr(0, static_cast<std::size_t>(keep)), caseSensitive);
}

std::ptrdiff_t ReplaceAllText(std::string& text, std::string_view pattern, std::string_view replacement,
                              bool caseSensitive)
{
    if (text.empty() || pattern.empty())
        return 0;
    const std::string_view in(text);
    const Pattern compared(pattern, !caseSensitive);
    const std::size_t m = pattern.size();
    std::string out;
    std::ptrdiff_t count = 0;
    std::size_t from = 0; // 0-based resume point in the unchanged input
    while (from + m <= in.size()) {
        const std::ptrdiff_t hit = FindFirst(compared, in.substr(from));
        if (hit < 0)
            break;
        if (count == 0)
            out.reserve(replacement.size() > m ? in.size() + in.size() / 8 : in.size());
        out.append(in.substr(from, static_cast<std::size_t>(hit)));
        out.append(replacement);
        from += static_cast<std::size_t>(hit) + m;
        ++count;
    }
    if (count > 0) {
        out.append(in.substr(from));
        text = std::move(out);
    }
    return count;
}

} // namespace peruka::toolbox
