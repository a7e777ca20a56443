// Byte-string search. The results are those of a plain left-to-right (or
// right-to-left) scan for the first occurrence; how the scan skips is free.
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

// Only a-z fold; every other byte, including the second byte of a
// double-byte character, stays as it is.
[[nodiscard]] inline unsigned char Fold(unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
}

[[nodiscard]] inline unsigned char At(std::string_view s, std::size_t i) noexcept
{
    return static_cast<unsigned char>(s[i]);
}

// Whether pattern[from..to) equals text[at + from .. at + to).
[[nodiscard]] inline bool EqualRange(std::string_view pattern, const char* at, std::size_t from,
                                     std::size_t to, bool fold) noexcept
{
    if (!fold)
        return std::memcmp(pattern.data() + from, at + from, to - from) == 0;
    for (std::size_t j = from; j < to; ++j)
        if (Fold(At(pattern, j)) != Fold(static_cast<unsigned char>(at[j])))
            return false;
    return true;
}

using ShiftTable = std::array<std::size_t, 256>;

// Horspool's shift for the byte under the pattern's last position: the
// distance from its rightmost occurrence in pattern[0..m-2] to the end.
void ForwardShifts(std::string_view pattern, bool fold, ShiftTable& shift) noexcept
{
    const std::size_t m = pattern.size();
    shift.fill(m);
    for (std::size_t j = 0; j + 1 < m; ++j) {
        const unsigned char c = fold ? Fold(At(pattern, j)) : At(pattern, j);
        shift[c] = m - 1 - j;
        if (fold && c >= 'A' && c <= 'Z')
            shift[c + 0x20] = m - 1 - j;
    }
}

// The mirror image: the distance from the leftmost occurrence in
// pattern[1..m-1] back to the start.
void BackwardShifts(std::string_view pattern, bool fold, ShiftTable& shift) noexcept
{
    const std::size_t m = pattern.size();
    shift.fill(m);
    for (std::size_t j = m - 1; j >= 1; --j) {
        const unsigned char c = fold ? Fold(At(pattern, j)) : At(pattern, j);
        shift[c] = j;
        if (fold && c >= 'A' && c <= 'Z')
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
    VectorFilter(std::string_view pattern, bool fold) noexcept
        : anchors_(ChooseAnchors(pattern)),
          wantA_(_mm_set1_epi8(static_cast<char>(fold ? Fold(At(pattern, anchors_.a)) : At(pattern, anchors_.a)))),
          wantB_(_mm_set1_epi8(static_cast<char>(fold ? Fold(At(pattern, anchors_.b)) : At(pattern, anchors_.b)))),
          fold_(fold)
    {
    }

    // Bit k set when a match may start at p + k: both anchor bytes agree.
    // Reads p[0 .. m + 14].
    [[nodiscard]] unsigned Candidates(const char* p) const noexcept
    {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + anchors_.a));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + anchors_.b));
        if (fold_) {
            a = FoldVector(a);
            b = FoldVector(b);
        }
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, wantA_), _mm_cmpeq_epi8(b, wantB_))));
    }

private:
    Anchors anchors_;
    __m128i wantA_;
    __m128i wantB_;
    bool fold_;
};

[[nodiscard]] std::ptrdiff_t FindFirstVector(std::string_view pattern, std::string_view text,
                                             bool fold) noexcept
{
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    const VectorFilter filter(pattern, fold);
    const char* t = text.data();
    const std::size_t starts = n - m + 1; // candidate starts 0..n-m
    std::size_t s = 0;
    for (; s + 16 <= starts; s += 16) {
        unsigned mask = filter.Candidates(t + s);
        while (mask != 0) {
            const std::size_t k = static_cast<std::size_t>(__builtin_ctz(mask));
            if (m <= 2 || EqualRange(pattern, t + s + k, 0, m, fold))
                return static_cast<std::ptrdiff_t>(s + k);
            mask &= mask - 1;
        }
    }
    for (; s < starts; ++s)
        if (EqualRange(pattern, t + s, 0, m, fold))
            return static_cast<std::ptrdiff_t>(s);
    return -1;
}

[[nodiscard]] std::ptrdiff_t FindLastVector(std::string_view pattern, std::string_view text,
                                            bool fold) noexcept
{
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    const VectorFilter filter(pattern, fold);
    const char* t = text.data();
    std::size_t end = n - m + 1; // candidate starts below `end` remain
    while (end >= 16) {
        const std::size_t s = end - 16;
        unsigned mask = filter.Candidates(t + s);
        while (mask != 0) {
            const std::size_t k = 31 - static_cast<std::size_t>(__builtin_clz(mask));
            if (m <= 2 || EqualRange(pattern, t + s + k, 0, m, fold))
                return static_cast<std::ptrdiff_t>(s + k);
            mask &= ~(1u << k);
        }
        end = s;
    }
    while (end > 0) {
        --end;
        if (EqualRange(pattern, t + end, 0, m, fold))
            return static_cast<std::ptrdiff_t>(end);
    }
    return -1;
}

#endif

// 0-based leftmost start, or -1; pattern not empty, not longer than text.
[[nodiscard]] std::ptrdiff_t FindFirst(std::string_view pattern, std::string_view text,
                                       bool fold) noexcept
{
    if (pattern.size() == 1 && !fold) {
        const void* hit = std::memchr(text.data(), pattern[0], text.size());
        return hit ? static_cast<const char*>(hit) - text.data() : -1;
    }
#if PERUKA_SEARCH_SSE2
    return FindFirstVector(pattern, text, fold);
#else
    return detail::FindFirstPortable(pattern, text, fold);
#endif
}

[[nodiscard]] std::ptrdiff_t FindLast(std::string_view pattern, std::string_view text,
                                      bool fold) noexcept
{
#if PERUKA_SEARCH_SSE2
    return FindLastVector(pattern, text, fold);
#else
    return detail::FindLastPortable(pattern, text, fold);
#endif
}

} // namespace

namespace detail {

std::ptrdiff_t FindFirstPortable(std::string_view pattern, std::string_view text, bool fold) noexcept
{
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    ShiftTable shift;
    ForwardShifts(pattern, fold, shift);
    const unsigned char last = fold ? Fold(At(pattern, m - 1)) : At(pattern, m - 1);
    for (std::size_t i = m - 1; i < n;) {
        const unsigned char c = At(text, i);
        if ((fold ? Fold(c) : c) == last && EqualRange(pattern, text.data() + i - (m - 1), 0, m - 1, fold))
            return static_cast<std::ptrdiff_t>(i - (m - 1));
        i += shift[c];
    }
    return -1;
}

std::ptrdiff_t FindLastPortable(std::string_view pattern, std::string_view text, bool fold) noexcept
{
    const std::size_t m = pattern.size();
    const std::size_t n = text.size();
    ShiftTable shift;
    BackwardShifts(pattern, fold, shift);
    const unsigned char first = fold ? Fold(At(pattern, 0)) : At(pattern, 0);
    // p counts candidate starts from n - m down to 0; it is kept one above
    // the start so that the loop needs no signed arithmetic.
    for (std::size_t p = n - m + 1; p > 0;) {
        const std::size_t s = p - 1;
        const unsigned char c = At(text, s);
        if ((fold ? Fold(c) : c) == first && EqualRange(pattern, text.data() + s, 1, m, fold))
            return static_cast<std::ptrdiff_t>(s);
        const std::size_t d = shift[c];
        p = p > d ? p - d : 0;
    }
    return -1;
}

} // namespace detail

std::ptrdiff_t FindForward(std::string_view pattern, std::string_view text, bool caseSensitive) noexcept
{
    if (pattern.empty() || text.empty() || pattern.size() > text.size())
        return 0;
    return FindFirst(pattern, text, !caseSensitive) + 1;
}

std::ptrdiff_t FindBackward(std::string_view pattern, std::string_view text, bool caseSensitive) noexcept
{
    if (pattern.empty() || text.empty() || pattern.size() > text.size())
        return 0;
    return FindLast(pattern, text, !caseSensitive) + 1;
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
    const std::size_t m = pattern.size();
    std::string out;
    std::ptrdiff_t count = 0;
    std::size_t from = 0; // 0-based resume point in the unchanged input
    while (from + m <= in.size()) {
        const std::ptrdiff_t hit = FindFirst(pattern, in.substr(from), !caseSensitive);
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
