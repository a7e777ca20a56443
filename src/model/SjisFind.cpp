// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SjisFind.h"

#include "model/Mbcs.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace peruka {

namespace {
std::atomic<bool> vectorsAllowed{true};
} // namespace

void AllowVectorSearch(bool allow) noexcept
{
    vectorsAllowed.store(allow, std::memory_order_relaxed);
}

bool VectorSearchAllowed() noexcept
{
    return vectorsAllowed.load(std::memory_order_relaxed);
}


std::string FoldCase(std::string_view bytes)
{
    std::string out(bytes);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

namespace {

// The number of bits set, without the library call that the baseline
// x86-64 target makes of __builtin_popcountll.
inline unsigned Population(std::uint64_t x) noexcept
{
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
}


#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD) && defined(__GNUC__)
bool HasAvx2() noexcept
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return has && VectorSearchAllowed();
}

// The groups of Candidates below with 32-byte compares, for the whole
// groups of 64 places among `starts`; returns how many it wrote to o.
__attribute__((target("avx2,popcnt,bmi"))) std::size_t CandidatesAvx2(const char* s, std::size_t starts,
                                                                      std::size_t m, const std::string& pattern,
                                                                      std::uint32_t* o)
{
    const __m256i first = _mm256_set1_epi8(pattern.front());
    const __m256i last = _mm256_set1_epi8(pattern.back());
    std::size_t count = 0;
    for (std::size_t i = 0; i + 64 <= starts; i += 64) {
        const char* q = s + i;
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + m - 1));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 + m - 1));
        const auto low = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a0, first), _mm256_cmpeq_epi8(b0, last))));
        const auto high = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a1, first), _mm256_cmpeq_epi8(b1, last))));
        std::uint64_t mask = std::uint64_t{low} | std::uint64_t{high} << 32;
        // Most groups of a rare pattern hold none: no places to write.
        if (mask == 0)
            continue;
        const auto found = static_cast<std::size_t>(_mm_popcnt_u64(mask));
        for (std::size_t k = 0; k < 8; ++k) {
            o[count + k] = static_cast<std::uint32_t>(i + _tzcnt_u64(mask));
            mask &= mask - 1;
        }
        for (std::size_t k = 8; k < found; ++k) {
            o[count + k] = static_cast<std::uint32_t>(i + _tzcnt_u64(mask));
            mask &= mask - 1;
        }
        count += found;
    }
    return count;
}

// The 512-bit search: compares and masks of 64 bytes (AVX-512BW), and the
// compress of bytes (VBMI2) that writes a step's places.
bool ProcessorHasAvx512() noexcept
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") != 0
                                                       && __builtin_cpu_supports("avx512bw") != 0
                                                       && __builtin_cpu_supports("avx512vbmi2") != 0);
    return has;
}

bool HasAvx512() noexcept
{
    return ProcessorHasAvx512() && VectorSearchAllowed();
}

#define PERUKA_FIND_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,popcnt")))

// The lead bytes of v: 81-9F and E0-FC, with bit 5 turned A1-BF and C0-DC,
// one range.
PERUKA_FIND_AVX512 inline std::uint64_t Leads(__m512i v) noexcept
{
    const __m512i turned = _mm512_xor_si512(v, _mm512_set1_epi8(0x20));
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(turned, _mm512_set1_epi8(static_cast<char>(0xA1))),
                                  _mm512_set1_epi8(0xDC - 0xA1));
}

// The first of bytes [0, n) that is no lead byte; n when there is none.
PERUKA_FIND_AVX512 std::size_t FirstOutsideALeadRun(const char* s, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; i += 64) {
        const std::size_t r = std::min<std::size_t>(64, n - i);
        const std::uint64_t valid = r == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << r) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(valid, s + i);
        const std::uint64_t others = ~Leads(v) & valid;
        if (others != 0)
            return i + _tzcnt_u64(others);
    }
    return n;
}

// One step of SettledMatchesAvx512 below: from the step's lead and
// candidate masks and `odd`, the state before it, writes the places of its
// matches to o from `count` on (and whatever up to 16 places from there),
// makes `odd` the state after it and gives the new count. `numbers` holds
// the bytes 0 to 63.
PERUKA_FIND_AVX512 __attribute__((always_inline)) inline std::size_t
StepMatches(std::size_t i, std::uint64_t lead, std::uint64_t candidates, std::uint64_t turnable, __m512i numbers,
            std::uint64_t& odd, std::uint32_t* o, std::size_t count) noexcept
{
    const std::uint64_t even = mbcs::PairLeads64(lead, 0);
    const std::uint64_t firstRun = lead & ~(lead + 1);
    const std::uint64_t pairing = even ^ (firstRun & (0 - odd));
    std::uint64_t found = candidates & ~(((pairing << 1) | odd) & turnable);
    odd = pairing >> 63;
    const auto n = static_cast<std::size_t>(_mm_popcnt_u64(found));
    // The first sixteen places by one compress of the numbers 0 to 63,
    // widened and moved to the step, whether or not there are as many (the
    // room allows), so that how many a step holds decides a branch only
    // past sixteen.
    const __m512i firstSixteen = _mm512_maskz_cvtepu8_epi32(
        0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, _mm512_maskz_compress_epi8(found, numbers), 0));
    _mm512_storeu_si512(o + count, _mm512_add_epi32(firstSixteen, _mm512_set1_epi32(static_cast<int>(i))));
    if (n > 16) [[unlikely]] {
        for (std::size_t k = 0; k < 16; ++k)
            found = _blsr_u64(found);
        for (std::size_t k = count + 16; found != 0; ++k) {
            o[k] = static_cast<std::uint32_t>(i + _tzcnt_u64(found));
            found = _blsr_u64(found);
        }
    }
    return count + n;
}

// The places from `from` to `starts` where the pattern stands and does not
// start on a second byte, written to o (room for `starts - from` and 64
// more); the byte before `from` is no lead byte, so the lead-run state
// there is even. Sixty-four places a step: the lead bytes and the
// candidates by compares, the leads that pair with the byte after them by
// the run rule as though no odd run stood before the step (which turns
// only the step's first run, if it starts at its first byte), the
// candidates after such a lead dropped when the pattern's first byte can
// be a second byte, the rest's places written sixteen at once. The state
// carried from step to step is one bit, and the work of a step waits on
// it for a few operations only. Gives their number; `oddAtEnd` becomes the
// state before `starts`.
PERUKA_FIND_AVX512 std::size_t SettledMatchesAvx512(const char* s, std::size_t size, std::size_t from,
                                                    std::size_t starts, const std::string& pattern,
                                                    std::uint32_t* o, bool& oddAtEnd)
{
    const std::size_t m = pattern.size();
    const __m512i first = _mm512_set1_epi8(pattern.front());
    const __m512i last = _mm512_set1_epi8(pattern.back());
    // The pattern's first byte is the byte a candidate starts on: whether it
    // can be a second byte is the same for all.
    const std::uint64_t turnable = IsTrailByte(static_cast<unsigned char>(pattern.front())) ? ~std::uint64_t{0} : 0;
    const __m512i numbers = _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                                            44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26,
                                            25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                            5, 4, 3, 2, 1, 0);
    std::uint64_t odd = 0;
    std::size_t count = 0;
    std::size_t i = from;
    // Whole steps whose last bytes are all within the bytes given.
    const std::size_t whole = std::min(starts, size - std::min(size, m - 1));
    for (; i + 64 <= whole; i += 64) {
        const __m512i v = _mm512_loadu_si512(s + i);
        const __m512i b = _mm512_loadu_si512(s + i + m - 1);
        count = StepMatches(i, Leads(v), _mm512_cmpeq_epi8_mask(v, first) & _mm512_cmpeq_epi8_mask(b, last),
                            turnable, numbers, odd, o, count);
    }
    for (; i < starts; i += 64) {
        const std::size_t r = std::min<std::size_t>(64, starts - i);
        const std::uint64_t valid = r == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << r) - 1;
        // Where the pattern's last byte would stand: within the bytes given.
        const std::size_t lastAt = i + m - 1;
        const std::size_t reach = size > lastAt ? std::min<std::size_t>(64, size - lastAt) : 0;
        const std::uint64_t reachable = reach == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << reach) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(valid, s + i);
        const __m512i b = _mm512_maskz_loadu_epi8(reachable, s + lastAt);
        const std::uint64_t lead = Leads(v) & valid;
        const bool oddBefore = odd != 0;
        count = StepMatches(i, lead,
                            _mm512_cmpeq_epi8_mask(v, first) & _mm512_cmpeq_epi8_mask(b, last) & valid & reachable,
                            turnable, numbers, odd, o, count);
        // A step cut short: the state before `starts`, within it.
        if (r < 64) {
            const std::uint64_t pairing = mbcs::PairLeads64(lead, oddBefore ? 1 : 0);
            odd = ((pairing << 1 | (oddBefore ? 1 : 0)) >> r) & 1;
        }
    }
    oddAtEnd = odd != 0;
    return count;
}

#endif


// Appends to `out` every i from 0 on at which the pattern's first and last
// bytes stand (the pattern m >= 1 bytes long) in s[0..n), in increasing
// order: sixteen places at a time, and the places of a group of four times
// sixteen taken from its bit mask eight at once, so that neither where the
// candidates are nor how many a group holds decides a branch (dense
// matches would otherwise cost a mispredicted branch each).
void Candidates(const char* s, std::size_t n, const std::string& pattern, PieceMatches& out)
{
    out.candidateCount = 0;
    const std::size_t m = pattern.size();
    if (n < m)
        return;
    const std::size_t starts = n - m + 1;
    // Room for eight places past the last found, written whether or not
    // they are candidates, and the rest of a group's at most 64.
    if (out.candidateRoom < starts + 64) {
        out.candidateRoom = starts + 64;
        out.candidates.reset(new std::uint32_t[out.candidateRoom]);
    }
    std::uint32_t* o = out.candidates.get();
    std::size_t i = 0;
    std::size_t count = 0;
#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD) && defined(__GNUC__)
    if (HasAvx2()) {
        count = CandidatesAvx2(s, starts, m, pattern, o);
        i = starts - starts % 64;
    }
#endif
#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD)
    const __m128i first = _mm_set1_epi8(pattern.front());
    const __m128i last = _mm_set1_epi8(pattern.back());
    const auto group = [&](std::size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + m - 1));
        return static_cast<std::uint64_t>(static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last)))));
    };
    for (; i + 64 <= starts; i += 64) {
        std::uint64_t mask = group(i) | group(i + 16) << 16 | group(i + 32) << 32 | group(i + 48) << 48;
        const auto found = static_cast<std::size_t>(Population(mask));
        for (std::size_t k = 0; k < 8; ++k) {
            const auto at = static_cast<std::size_t>(__builtin_ctzll(mask | (1ULL << 63)));
            o[count + k] = static_cast<std::uint32_t>(i + at);
            mask &= mask - 1;
        }
        for (std::size_t k = 8; k < found; ++k) {
            o[count + k] = static_cast<std::uint32_t>(i + static_cast<std::size_t>(__builtin_ctzll(mask)));
            mask &= mask - 1;
        }
        count += found;
    }
#endif
    for (; i < starts; ++i)
        if (s[i] == pattern.front() && s[i + m - 1] == pattern.back())
            o[count++] = static_cast<std::uint32_t>(i);
    out.candidateCount = count;
}

// The number of lead bytes that stand right before p[to], counted back no
// further than p[floor]: sixteen bytes at a time (reading before `floor`
// where p has bytes there), so that the count costs no branch that the
// run's length decides.
inline std::size_t LeadRunBefore(const unsigned char* p, std::size_t to, std::size_t floor)
{
    [[maybe_unused]] const std::size_t reach = to - floor;
    std::size_t k = to;
#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD)
    for (; k >= 16 && to - k < reach; k -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 16));
        const auto within = [&](unsigned char low, unsigned char high) {
            const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
            return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(high - low))), d);
        };
        const __m128i leads = _mm_or_si128(within(0x81, 0x9F), within(0xE0, 0xFC));
        const auto others = static_cast<unsigned>(_mm_movemask_epi8(leads)) ^ 0xFFFFu;
        if (others != 0)
            return std::min(reach, to - k + static_cast<std::size_t>(__builtin_clz(others) - 16));
    }
    if (to - k >= reach)
        return reach;
#endif
    while (k > floor && IsLeadByte(p[k - 1]))
        --k;
    return to - k;
}

} // namespace

// Fewer candidates than one in this many of the first kProbePlaces places
// of a piece: searched candidate by candidate.
constexpr std::size_t kSparseCandidates = 256;
constexpr std::size_t kProbePlaces = 65536;

void PieceMatches::Reserve(std::size_t starts)
{
    open.reserve(starts);
    if (candidateRoom < starts + 64) {
        candidateRoom = starts + 64;
        candidates.reset(new std::uint32_t[candidateRoom]);
    }
}

bool PieceMatches::Resolve(bool oddStart, std::vector<std::uint32_t>& found) const
{
    const std::uint32_t turned = oddStart ? kOdd : 0;
    for (const std::uint32_t o : open)
        if (((o ^ turned) & (kOdd | kTrail)) != (kOdd | kTrail))
            found.push_back(o & (kOdd - 1));
    return settledEnd ? oddEnd : oddStart != oddEnd;
}

PieceSearch::PieceSearch(std::string_view pattern, bool matchCase)
    : pattern_(matchCase ? std::string(pattern) : FoldCase(pattern)), matchCase_(matchCase)
{
    if (matchCase)
        return;
    // A byte after an odd run of lead bytes is a second byte (letters are
    // all bytes a second byte may be).
    bool odd = false;
    for (std::size_t j = 0; j < pattern.size(); ++j) {
        const auto b = static_cast<unsigned char>(pattern[j]);
        const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        if (odd && letter)
            exact_.emplace_back(static_cast<std::uint32_t>(j), pattern[j]);
        odd = IsLeadByte(b) && !odd;
    }
}

bool PieceSearch::Exact(const char* at) const noexcept
{
    for (const auto& [j, b] : exact_)
        if (at[j] != b)
            return false;
    return true;
}

void PieceSearch::KeepExact(std::string_view original, PieceMatches& out) const
{
    if (exact_.empty())
        return;
    // Every match has the pattern's length within `original`.
    std::size_t kept = 0;
    for (std::size_t c = 0; c < out.settledCount; ++c)
        if (Exact(original.data() + out.candidates[c]))
            out.candidates[kept++] = out.candidates[c];
    out.settledCount = kept;
    std::erase_if(out.open, [&](std::uint32_t o) {
        return !Exact(original.data() + (o & (PieceMatches::kOdd - 1)));
    });
}

void PieceSearch::Fold(char* bytes, std::size_t n) const noexcept
{
    // Folding turns a to z into A to Z, neither of them lead bytes and all
    // of them second bytes: the lead runs and the second-byte test read the
    // folded text as they would the original.
    if (!matchCase_)
        for (std::size_t k = 0; k < n; ++k)
            if (bytes[k] >= 'a' && bytes[k] <= 'z')
                bytes[k] = static_cast<char>(bytes[k] - 'a' + 'A');
}

void PieceSearch::Search(std::string_view bytes, std::size_t starts, std::int64_t base, PieceMatches& out) const
{
#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD) && defined(__GNUC__)
    // Past the piece's first byte outside a lead run the state is known:
    // the matches there come sixty-four places at a time, those before it
    // and at it the way below.
    if (HasAvx512() && !pattern_.empty() && starts > 0) {
        // Where the pattern's first and last bytes seldom stand together (a
        // rare word), counting the lead-run state back from each of them
        // costs less than classifying every byte: the piece's first places
        // tell which.
        const std::size_t probe = std::min(starts, kProbePlaces);
        Candidates(bytes.data(), std::min(bytes.size(), probe + pattern_.size() - 1), pattern_, out);
        if (out.candidateCount < probe / kSparseCandidates) {
            SearchEach(bytes, starts, base, out);
            return;
        }
        const std::size_t settles = FirstOutsideALeadRun(bytes.data(), starts);
        if (settles + 1 < starts) {
            // The room for all of them, so that the matches up to the
            // first byte outside a lead run stay where they are.
            out.Reserve(starts);
            SearchEach(bytes, settles + 1, base, out);
            const std::size_t m = pattern_.size();
            std::uint32_t* found = out.candidates.get() + out.settledCount;
            bool odd = false;
            std::size_t count = SettledMatchesAvx512(bytes.data(), bytes.size(), settles + 1, starts, pattern_,
                                                     found, odd);
            if (m > 2) {
                std::size_t kept = 0;
                for (std::size_t c = 0; c < count; ++c)
                    if (std::memcmp(bytes.data() + found[c] + 1, pattern_.data() + 1, m - 2) == 0)
                        found[kept++] = found[c];
                count = kept;
            }
            out.settledCount += count;
            out.settledEnd = true;
            out.oddEnd = odd;
            return;
        }
    }
#endif
    SearchEach(bytes, starts, base, out);
}

void PieceSearch::SearchEach(std::string_view bytes, std::size_t starts, std::int64_t base, PieceMatches& out) const
{
    out.base = base;
    out.settledCount = 0;
    out.open.clear();
    const std::size_t m = pattern_.size();
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    // The lead-run state before a byte is that of the run of lead bytes
    // just before it: after any other byte the run starts afresh. So it is
    // found by counting back over that run only, as far as the last place
    // whose state is known (or, before the first byte outside a run, the
    // piece's start); a match in a long run of lead bytes costs no more
    // than the run since the previous match.
    std::size_t scanned = 0; // `odd` is the state before raw[scanned]
    bool settled = false;    // and it is known, not relative to the start's
    bool odd = false;
    const auto advance = [&](std::size_t to) {
        const std::size_t run = LeadRunBefore(raw, to, scanned);
        if (run == to - scanned) {
            odd = odd != ((run & 1) != 0);
        } else {
            odd = (run & 1) != 0;
            settled = true;
        }
        scanned = to;
    };
    // Each search going down starts one byte after the last match, whether
    // that was taken or passed over: so every place where the pattern
    // stands is a match, unless it starts on a second byte. The settled
    // ones take the candidates' places in turn.
    if (m > 0 && starts > 0) {
        Candidates(bytes.data(), std::min(bytes.size(), starts + m - 1), pattern_, out);
        const char* middle = pattern_.data() + 1;
        const std::size_t between = m > 2 ? m - 2 : 0;
        for (std::size_t c = 0; c < out.candidateCount; ++c) {
            const std::uint32_t at = out.candidates[c];
            if (between > 0 && std::memcmp(bytes.data() + at + 1, middle, between) != 0)
                continue;
            advance(at);
            const bool trail = IsTrailByte(raw[at]);
            if (!settled)
                out.open.push_back(at | (odd ? PieceMatches::kOdd : 0) | (trail ? PieceMatches::kTrail : 0));
            else if (!(odd && trail))
                out.candidates[out.settledCount++] = at;
        }
    }
    advance(starts);
    out.settledEnd = settled;
    out.oddEnd = odd;
}

FindStream::FindStream(std::string_view pattern, bool matchCase) : search_(pattern, matchCase) {}

const std::vector<std::int64_t>& FindStream::Feed(std::string_view bytes)
{
    found_.clear();
    const std::size_t m = search_.Pattern().size();
    if (m == 0 || bytes.empty())
        return found_;
    const std::size_t old = held_.size();
    held_.append(bytes);
    search_.Fold(held_.data() + old, bytes.size());
    if (search_.NeedsOriginal())
        heldOriginal_.append(bytes);
    // Only the last m - 1 bytes are kept, where a match may start yet.
    const std::size_t keep = held_.size() + 1 > m ? held_.size() + 1 - m : 0;
    search_.Search(held_, keep, base_, piece_);
    if (search_.NeedsOriginal()) {
        search_.KeepExact(heldOriginal_, piece_);
        heldOriginal_.erase(0, keep);
    }
    open_.clear();
    odd_ = piece_.Resolve(odd_, open_);
    for (const std::uint32_t at : open_)
        found_.push_back(base_ + at);
    for (const std::uint32_t at : piece_.Settled())
        found_.push_back(base_ + at);
    count_ += static_cast<std::int64_t>(found_.size());
    held_.erase(0, keep);
    base_ += static_cast<std::int64_t>(keep);
    return found_;
}

std::int64_t FindAll(std::string_view text, std::string_view pattern, bool matchCase,
                     const std::function<void(std::int64_t)>& found, std::size_t piece)
{
    FindStream finder(pattern, matchCase);
    piece = std::max<std::size_t>(piece, 1);
    for (std::size_t at = 0; at < text.size(); at += piece)
        for (const std::int64_t offset : finder.Feed(text.substr(at, piece)))
            found(offset);
    return finder.Count();
}

std::int64_t FindAllInPieces(std::string_view text, std::string_view pattern, bool matchCase,
                             const std::function<void(std::int64_t)>& found, std::size_t piece)
{
    const PieceSearch search(pattern, matchCase);
    const std::size_t m = search.Pattern().size();
    piece = std::max<std::size_t>(piece, 1);
    std::int64_t count = 0;
    bool odd = false;
    PieceMatches matches;
    std::vector<std::uint32_t> open;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::size_t starts = std::min(piece, text.size() - at);
        const std::string_view original = text.substr(at, starts + (m > 0 ? m - 1 : 0));
        std::string bytes(original);
        search.Fold(bytes.data(), bytes.size());
        search.Search(bytes, starts, static_cast<std::int64_t>(at), matches);
        search.KeepExact(original, matches);
        open.clear();
        odd = matches.Resolve(odd, open);
        for (const std::uint32_t offset : open)
            found(matches.base + offset);
        for (const std::uint32_t offset : matches.Settled())
            found(matches.base + offset);
        count += static_cast<std::int64_t>(open.size() + matches.settledCount);
    }
    return count;
}

} // namespace peruka
