// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/Notation.h"

#include "model/Mbcs.h"
#include "model/MbcsMasks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <vector>

#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define PERUKA_NOTATION_AVX512 1
#endif

namespace peruka {

const char* ModeName(TMode mode) noexcept
{
    switch (mode) {
    case TMode::Crystal: return "crystal";
    case TMode::Dump: return "dump";
    case TMode::Binary: return "binary";
    case TMode::Text: break;
    }
    return "text";
}

std::ostream& operator<<(std::ostream& out, TMode mode)
{
    return out << ModeName(mode);
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::array<std::int8_t, 256> kHexValue = [] {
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

const unsigned char* Bytes(std::string_view s) noexcept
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


} // namespace

int HexDigitValue(char c) noexcept
{
    return kHexValue[static_cast<unsigned char>(c)];
}

// ---- the classification step of the renderings -----------------------------
//
// The renderings classify every byte in order with the same one-bit state as
// the scanning core in Mbcs.h, sixteen bytes at a time where they can
// (MbcsMasks.h) and one by one at the ends, and without branches: on binary
// data the outcome of each test is random, and mispredicted branches would
// cost more than the work. The only value carried from byte to byte is the
// run parity, updated by one AND so that the loop is not bound by a chain of
// table loads.

namespace {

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

constexpr std::array<std::uint16_t, 256> kHexPair = [] {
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

} // namespace

// ---- text mode ------------------------------------------------------------

namespace {

// For a byte b, whether it goes in hex (bit 8), whether it is the second
// byte of a pair (bit 9) and whether a hexadecimal run is open (bit 10):
// the up to three characters it writes in the low 24 bits, their number in
// the high 8. Entering or leaving a run writes a tilde first; a literal
// tilde is doubled unless it is a second byte.
constexpr std::array<std::uint32_t, 2048> kTextEmit = [] {
    std::array<std::uint32_t, 2048> t{};
    for (unsigned i = 0; i < 2048; ++i) {
        const unsigned b = i & 0xFF;
        const unsigned hex = (i >> 8) & 1;
        const unsigned second = (i >> 9) & 1;
        const unsigned inside = (i >> 10) & 1;
        std::uint32_t body;
        unsigned length;
        if (hex) {
            body = static_cast<std::uint32_t>(kHexDigits[b >> 4]) | (static_cast<std::uint32_t>(kHexDigits[b & 15]) << 8);
            length = 2;
        } else if (b == '~' && !second) {
            body = '~' | ('~' << 8);
            length = 2;
        } else {
            body = b;
            length = 1;
        }
        if (hex != inside) {
            body = '~' | (body << 8);
            ++length;
        }
        t[i] = body | (length << 24);
    }
    return t;
}();

#if defined(PERUKA_MASKS_SSSE3)
bool HasSsse3() noexcept;
// CrystalText's work on whole groups of bytes from p[k] on (see below).
char* CrystalGroupsSsse3(char* o, const unsigned char* p, std::int64_t& k, std::int64_t end, std::int64_t n,
                         unsigned& odd, unsigned& wrote, unsigned& space) noexcept;
// Whether one of the whole groups of bytes from p[k] on, up to `stop` and
// while the byte after a group is in the block, holds a binary byte (or a
// control byte, with dataOption); moves k past the groups it cleared.
bool NeedsNotationGroupsSsse3(const unsigned char* p, std::int64_t& k, std::int64_t stop, std::int64_t n,
                              unsigned& odd, bool dataOption) noexcept;
// The text notation of the whole groups of sixteen bytes from p[k] on, up
// to `end` and while the byte after a group is in the block, into o; moves
// k past them and returns the output's end (see below).
char* TextGroupsSsse3(char* o, const unsigned char* p, std::int64_t& k, std::int64_t end, std::int64_t n,
                      unsigned& odd, unsigned& inside, bool controls);
#endif
#if defined(PERUKA_NOTATION_AVX512)
// Whether the processor has the 512-bit byte instructions that the groups
// of sixty-four below use (byte compares into masks, byte permutes and
// byte compression) and the bit deposit.
bool HasAvx512Bytes() noexcept;
// As TextGroupsSsse3, sixty-four bytes at a time.
char* TextGroupsAvx512(char* o, const unsigned char* p, std::int64_t& k, std::int64_t end, std::int64_t n,
                       unsigned& odd, unsigned& inside, bool controls);
#endif

// Text notation of bytes [from, to) of p[0..n), entering with the given run
// parity and hexadecimal-run state; closes a run left open only at the end
// of the block.
void TextNotation(NotationSink& sink, const unsigned char* p, std::int64_t n, std::int64_t from,
                  std::int64_t to, unsigned odd, unsigned inside, bool dataOption, unsigned char following)
{
    // At most three characters a byte ("~XX" or "~~~" after hexadecimal),
    // and each step stores four bytes whatever it keeps.
    constexpr std::int64_t kSegment = (ChunkWriter::kCapacity - 16) / 3;
    const unsigned controls = dataOption ? 1 : 0;
#if defined(PERUKA_MASKS_SSSE3)
    const bool ssse3 = HasSsse3();
#endif
#if defined(PERUKA_NOTATION_AVX512)
    const bool avx512 = HasAvx512Bytes();
#endif
    ChunkWriter w(sink);
    std::int64_t k = from;
    while (k < to) {
        const std::int64_t end = std::min(to, k + kSegment);
        // Group stores write sixteen bytes and keep as few as four.
        char* o = w.Room(static_cast<std::size_t>(3 * (end - k) + 16));
        // What a byte writes depends on it, on whether it goes in hex, on
        // whether it is a second byte (a tilde then stays single) and on
        // whether a hexadecimal run is open: one table look-up.
        const auto emit = [&](unsigned char b, unsigned hex, unsigned second) {
            const unsigned e = kTextEmit[b | (hex << 8) | (second << 9) | (inside << 10)];
            Store32(o, e & 0xFFFFFF);
            o += e >> 24;
            inside = hex;
        };
        const auto put = [&](unsigned char b, Step s) {
            emit(b, s.binary | (controls & (b < 0x20 ? 1u : 0u)), s.trail);
        };
#if defined(PERUKA_NOTATION_AVX512)
        if (avx512)
            o = TextGroupsAvx512(o, p, k, end, n, odd, inside, controls != 0);
#endif
#if defined(PERUKA_MASKS_SSSE3)
        if (ssse3)
            o = TextGroupsSsse3(o, p, k, end, n, odd, inside, controls != 0);
#endif
        ForEachGroup(
            p, k, end, n, odd, following,
            [&](const unsigned char* q, const mbcs::Masks16& m) {
                const std::uint32_t hex = m.binary | (controls ? m.control : 0);
                // Sixteen bytes of plain text: copied as they are.
                if (!inside && hex == 0 && (EqualMask16(q, '~') & ~m.trail) == 0) {
                    std::memcpy(o, q, 16);
                    o += 16;
                    return;
                }
                for (unsigned j = 0; j < 16; ++j)
                    emit(q[j], (hex >> j) & 1, (m.trail >> j) & 1);
            },
            put);
        k = end;
        w.Advance(o);
    }
    if (inside && to == n) {
        char* o = w.Room(1);
        *o++ = '~';
        w.Advance(o);
    }
    w.Flush();
}

unsigned OddAt(const unsigned char* p, std::int64_t k) noexcept
{
    return k > 0 && mbcs::OddRunBefore(p, k) ? 1u : 0u;
}

// The parity at k: the caller's when it knows it, else counted back.
unsigned OddAt(const unsigned char* p, std::int64_t k, int known) noexcept
{
    return known >= 0 ? static_cast<unsigned>(known != 0) : OddAt(p, k);
}

} // namespace

void RenderText(NotationSink& sink, std::string_view block, bool dataOption, unsigned char following)
{
    if (block.empty())
        return;
    if (!NeedsNotation(block, dataOption, following)) {
        sink.Write(block);
        return;
    }
    const auto n = static_cast<std::int64_t>(block.size());
    TextNotation(sink, Bytes(block), n, 0, n, 0, 0, dataOption, following);
}

void RenderTextPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                    bool dataOption, bool notation, unsigned char following, int oddFrom)
{
    to = std::min(to, block.size());
    if (from >= to)
        return;
    if (!notation) {
        sink.Write(block.substr(from, to - from));
        return;
    }
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    const auto f = static_cast<std::int64_t>(from);
    unsigned inside = 0;
    const unsigned odd = OddAt(p, f, oddFrom);
    if (f > 0) {
        // Before a lead byte the parity is the other one; before any other
        // byte the run ends there and is counted back (once: it is not the
        // run before the next part).
        const unsigned oddBefore = IsLeadByte(p[f - 1]) ? odd ^ 1 : OddAt(p, f - 1);
        const mbcs::ByteClass c = mbcs::Classify(p, n, f - 1, oddBefore != 0, following);
        inside = c.binary || (dataOption && p[f - 1] < 0x20) ? 1 : 0;
    }
    TextNotation(sink, p, n, f, static_cast<std::int64_t>(to), odd, inside, dataOption, following);
}

bool NeedsNotationPart(std::string_view block, std::size_t from, std::size_t to, bool dataOption,
                       unsigned char following) noexcept
{
    to = std::min(to, block.size());
    if (from >= to)
        return false;
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    auto k = static_cast<std::int64_t>(from);
    const auto stop = static_cast<std::int64_t>(to);
    unsigned odd = OddAt(p, k);
#if defined(PERUKA_MASKS_SSSE3)
    if (HasSsse3() && NeedsNotationGroupsSsse3(p, k, stop, n, odd, dataOption))
        return true;
#endif
    for (; k + 16 <= stop; k += 16) {
        const bool inside = k + 16 < n;
        const mbcs::Masks16 m = mbcs::Classify16(p + k, inside ? p[k + 16] : following, inside, odd);
        if ((m.binary | (dataOption ? m.control : 0)) != 0)
            return true;
    }
    bool needs = false;
    ForEachStep(p, k, stop, n, odd, following,
                [&](unsigned char b, Step s) { needs = needs || s.binary || (dataOption && b < 0x20); });
    return needs;
}

void AppendBlockToText(std::string& out, std::string_view block, bool dataOption,
                       unsigned char following)
{
    StringNotationSink sink(out);
    // Reserving the worst case costs only address space: untouched pages of
    // a large allocation are never faulted in.
    out.reserve(out.size() + 3 * block.size() + 1);
    RenderText(sink, block, dataOption, following);
}

std::string BlockToText(std::string_view block, bool dataOption, unsigned char following)
{
    std::string out;
    AppendBlockToText(out, block, dataOption, following);
    return out;
}

namespace {

// The first tilde at or after `from` that is not the second byte of a pair,
// given whether an odd lead run stands before `from`. A tilde is a
// trail-set byte, so it is a second byte exactly when an odd run of lead
// bytes stands right before it; the run is counted back no further than
// `from`, whose state is known.
std::size_t SingleTilde(const unsigned char* t, std::size_t n, std::size_t from, unsigned oddFrom) noexcept
{
    while (from < n) {
        const void* hit = std::memchr(t + from, '~', n - from);
        if (!hit)
            return std::string_view::npos;
        const auto k = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - t);
        std::size_t i = k;
        while (i > from && IsLeadByte(t[i - 1]))
            --i;
        const unsigned odd = i == from ? (((k - from) & 1) ^ oddFrom) : ((k - i) & 1);
        if (!odd)
            return k;
        from = k + 1; // a tilde ends every lead run
        oddFrom = 0;
    }
    return std::string_view::npos;
}

// Where the next piece of notation ends: the tilde after the hexadecimal
// digits that follow the tilde at b, or npos when what follows it is not
// notation (no closing tilde, an odd number of digits, another character).
std::size_t NotationEnd(const unsigned char* t, std::size_t n, std::size_t b) noexcept
{
    // A digit is no lead byte, so the tilde after the last digit is a
    // single one.
    std::size_t e = b + 1;
    while (e < n && kHexValue[t[e]] >= 0)
        ++e;
    if (e >= n || t[e] != '~' || ((e - b - 1) & 1) != 0)
        return std::string_view::npos;
    return e;
}

// Decodes the notation of `text` into `out`. Returns npos, or the place of
// the tilde whose notation cannot be read (`out` then holds a part).
std::size_t DecodeNotation(std::string_view text, std::string& out)
{
    const auto* t = Bytes(text);
    const std::size_t n = text.size();
    out.reserve(out.size() + n);
    std::size_t a = 0;
    while (a < n) {
        const std::size_t b = SingleTilde(t, n, a, 0);
        if (b == std::string_view::npos) {
            out.append(text.substr(a));
            break;
        }
        const std::size_t e = NotationEnd(t, n, b);
        if (e == std::string_view::npos)
            return b;
        out.append(text.substr(a, b - a));
        if (e == b + 1) {
            out.push_back('~');
        } else {
            const std::size_t at = out.size();
            out.resize(at + (e - b - 1) / 2);
            char* w = out.data() + at;
            for (std::size_t q = b + 1; q < e; q += 2)
                *w++ = static_cast<char>(kHexValue[t[q]] << 4 | kHexValue[t[q + 1]]);
        }
        a = e + 1;
    }
    return std::string_view::npos;
}

} // namespace

std::string TextToBlock(std::string_view text, bool binaryOperation)
{
    if (text.empty())
        return {};
    if (!binaryOperation)
        return std::string(text);
    std::string out;
    if (DecodeNotation(text, out) != std::string_view::npos)
        return std::string(text);
    return out;
}

// ---- text-mode commits ------------------------------------------------------

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Where the edited text differs from the shown one: the shown text's
// [From, ShownEnd) became the edited text's [From, EditedEnd).
struct TextDiff {
    std::size_t From = 0;
    std::size_t ShownEnd = 0;
    std::size_t EditedEnd = 0;
};

// The longest common start first, then the longest common end that is
// left; or the other way round. An insertion beside an equal character
// (a tilde typed beside a tilde) may be read at either place.
TextDiff DiffOf(std::string_view shown, std::string_view edited, bool endFirst)
{
    const std::size_t most = std::min(shown.size(), edited.size());
    const auto commonStart = [&](std::size_t limit) {
        std::size_t p = 0;
        while (p < limit && shown[p] == edited[p])
            ++p;
        return p;
    };
    const auto commonEnd = [&](std::size_t limit) {
        std::size_t q = 0;
        while (q < limit && shown[shown.size() - 1 - q] == edited[edited.size() - 1 - q])
            ++q;
        return q;
    };
    std::size_t p = 0;
    std::size_t q = 0;
    if (endFirst) {
        q = commonEnd(most);
        p = commonStart(most - q);
    } else {
        p = commonStart(most);
        q = commonEnd(most - p);
    }
    return {p, shown.size() - q, edited.size() - q};
}

// The bytes of a block rendered with the notation and the places of their
// characters in the rendering: a literal byte one character, a tilde byte
// its two tildes, a byte of a ~HEX~ run its two digits. The tildes around a
// run belong to no byte. Each question walks the rendering up to the place
// asked about, keeping nothing per byte (a block may be a whole file).
class NotationMap {
public:
    NotationMap(std::string_view shown, std::size_t byteCount) : shown_(shown), byteCount_(byteCount) {}

    // Bytes shown wholly before `x`.
    [[nodiscard]] std::size_t BytesBefore(std::size_t x) const { return Locate(x).ended; }
    // Bytes shown wholly at or after `x`.
    [[nodiscard]] std::size_t BytesFrom(std::size_t x) const { return byteCount_ - Locate(x).started; }
    // Whether a character put at `x` stands inside a ~HEX~ run.
    [[nodiscard]] bool InRun(std::size_t x) const { return Locate(x).runOpen != kNone; }
    // `x` moved out of the characters of a byte: to their start or end.
    [[nodiscard]] std::size_t ByteStartAt(std::size_t x) const
    {
        const Place at = Locate(x);
        return at.spanStart != kNone ? at.spanStart : x;
    }
    [[nodiscard]] std::size_t ByteEndAt(std::size_t x) const
    {
        const Place at = Locate(x);
        return at.spanEnd != kNone ? at.spanEnd : x;
    }
    // [from, to) widened to whole bytes and whole runs.
    [[nodiscard]] std::pair<std::size_t, std::size_t> Around(std::size_t from, std::size_t to) const
    {
        from = ByteStartAt(from);
        if (const Place at = Locate(from); at.runOpen != kNone)
            from = at.runOpen;
        to = ByteEndAt(to);
        if (const Place at = Locate(to); at.runOpen != kNone)
            to = at.runClose + 1;
        return {from, to};
    }

private:
    struct Place {
        std::size_t ended = 0;   // bytes whose characters end at or before x
        std::size_t started = 0; // bytes whose characters start before x
        std::size_t spanStart = kNone, spanEnd = kNone; // the byte whose characters x divides
        std::size_t runOpen = kNone, runClose = kNone;  // the run x stands in
    };

    [[nodiscard]] Place Locate(std::size_t x) const
    {
        Place at;
        const auto* t = Bytes(shown_);
        const std::size_t n = shown_.size();
        std::size_t a = 0;
        // Only what starts before x counts.
        while (a < n && a < x) {
            const std::size_t b = SingleTilde(t, n, a, 0);
            const std::size_t literalEnd = b == kNone ? n : b;
            const std::size_t literal = std::min(x, literalEnd) - a;
            at.ended += literal;
            at.started += literal;
            if (b == kNone || b >= x)
                break;
            // The shown text is a rendering: its notation always reads.
            const std::size_t e = NotationEnd(t, n, b);
            if (e == b + 1) {
                ++at.started;
                if (b + 2 <= x) {
                    ++at.ended;
                } else {
                    at.spanStart = b;
                    at.spanEnd = b + 2;
                }
            } else {
                const std::size_t pairs = (e - b - 1) / 2;
                const std::size_t into = std::min(x, e) - (b + 1); // digits of the run before x
                at.started += std::min(pairs, (into + 1) / 2);
                at.ended += into / 2;
                if (x <= e) {
                    at.runOpen = b;
                    at.runClose = e;
                    if ((into & 1) != 0) {
                        at.spanStart = x - 1;
                        at.spanEnd = x + 1;
                    }
                }
            }
            a = e + 1;
        }
        return at;
    }

    std::string_view shown_;
    std::size_t byteCount_;
};

// A block shown as it is: its text is its bytes, and notation counts only
// where the user typed it, so that tildes the block holds stay literal.
std::string PlainCommit(std::string_view block, std::string_view edited, bool binaryOperation)
{
    const TextDiff d = DiffOf(block, edited, false);
    const std::string_view typed = edited.substr(d.From, d.EditedEnd - d.From);
    const std::string_view replaced = block.substr(d.From, d.ShownEnd - d.From);
    // A tilde right after an odd lead run of the bytes before is the second
    // byte of a character, which the typed text alone would not know.
    std::size_t leads = 0;
    while (leads < d.From && IsLeadByte(static_cast<unsigned char>(block[d.From - 1 - leads])))
        ++leads;
    const bool secondByte = (leads & 1) != 0 && !typed.empty() && typed.front() == '~';
    std::string bytes(block.substr(0, d.From));
    if (binaryOperation && !secondByte && replaced.find('~') == std::string_view::npos)
        bytes += TextToBlock(typed, true);
    else
        bytes += typed;
    bytes += block.substr(d.ShownEnd);
    return bytes;
}

} // namespace

TTextCommit CommitTextEdit(std::string_view block, std::string_view edited, bool dataOption, bool binaryOperation,
                           unsigned char following)
{
    TTextCommit commit;
    if (!NeedsNotation(block, dataOption, following)) {
        commit.Bytes = edited == block ? std::string(block) : PlainCommit(block, edited, binaryOperation);
        return commit;
    }
    const std::string shown = BlockToText(block, dataOption, following);
    if (edited == shown) {
        commit.Bytes = block;
        return commit;
    }
    const NotationMap map(shown, block.size());
    // The whole text read as notation, which it is, as long as that reads
    // the edited part alone as it reads in the whole: the bytes around it
    // come back as they were, and no tilde changed its meaning across its
    // ends (a lead byte typed before a tilde that was the second byte of a
    // character).
    const TextDiff d = DiffOf(shown, edited, false);
    std::size_t problem = d.From;
    if (binaryOperation) {
        std::string decoded;
        const std::size_t failed = DecodeNotation(edited, decoded);
        const auto [from, to] = map.Around(d.From, d.ShownEnd);
        const std::size_t editedTo = edited.size() - (shown.size() - to);
        std::string parts(block.substr(0, map.BytesBefore(from)));
        if (failed == kNone && DecodeNotation(edited.substr(from, editedTo - from), parts) == kNone) {
            parts += block.substr(block.size() - map.BytesFrom(to));
            if (parts == decoded) {
                commit.Bytes = std::move(decoded);
                return commit;
            }
        }
        if (failed != kNone)
            problem = failed;
    }
    // Text typed among the literal characters, where no tilde of the
    // notation was touched, is taken as typed: a single tilde is a tilde.
    for (const bool endFirst : {false, true}) {
        const TextDiff e = endFirst ? DiffOf(shown, edited, true) : d;
        const std::size_t from = map.ByteStartAt(e.From);
        const std::size_t to = map.ByteEndAt(e.ShownEnd);
        if (map.InRun(from) || map.InRun(to) || shown.substr(from, to - from).find('~') != std::string::npos)
            continue;
        const std::size_t before = map.BytesBefore(from);
        const std::size_t after = map.BytesFrom(to);
        commit.Bytes.assign(block.substr(0, before));
        commit.Bytes += edited.substr(from, edited.size() - (shown.size() - to) - from);
        commit.Bytes += block.substr(block.size() - after);
        return commit;
    }
    commit.Problem = problem;
    return commit;
}

// ---- binary mode ----------------------------------------------------------

void RenderBinaryPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                      unsigned char following, int oddFrom)
{
    to = std::min(to, block.size());
    const unsigned char* p = Bytes(block);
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
    out.reserve(out.size() + block.size());
    RenderBinary(sink, block, following);
}

std::string BlockToBinary(std::string_view block, unsigned char following)
{
    std::string out;
    AppendBlockToBinary(out, block, following);
    return out;
}

// ---- crystal mode ---------------------------------------------------------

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
#if defined(PERUKA_MASKS_SSSE3)
    const bool ssse3 = HasSsse3();
#endif
    ChunkWriter w(sink);
    std::int64_t k = from;
    while (k < to) {
        const std::int64_t end = std::min(to, k + kSegment);
        char* o = w.Room(static_cast<std::size_t>(2 * (end - k) + 2));
#if defined(PERUKA_MASKS_SSSE3)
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

// ---- dump mode ------------------------------------------------------------

namespace {

constexpr std::array<char, kDumpLineLength> kBlankDumpLine = [] {
    std::array<char, kDumpLineLength> line{};
    for (auto& c : line)
        c = ' ';
    line[76] = '\r';
    line[77] = '\n';
    return line;
}();

} // namespace

namespace {

#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
// Columns 10 to 57 of a full line (sixteen "HL" pairs, each followed by a
// separator, "-" after slot 8 and the gap's first space after slot 16) as
// three byte shuffles of the pairs. Shuffles need SSSE3, which the baseline
// x86-64 target does not promise: this one function is built for it and
// called only when the processor has it.
__attribute__((target("ssse3"))) void HexColumnsSsse3(char* line, __m128i first, __m128i second)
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
bool HasSsse3() noexcept
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);
    return has;
}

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

struct alignas(16) Vector16 {
    std::array<char, 16> b;
};

constexpr Vector16 kPick0{kColumnPick(8, false)}, kPick1a{kColumnPick(24, false)}, kPick1b{kColumnPick(24, true)},
    kPick2{kColumnPick(40, true)}, kPick3{kColumnPick(56, true)};
constexpr Vector16 kSeparators0{kColumnSeparators(8)}, kSeparators1{kColumnSeparators(24)},
    kSeparators2{kColumnSeparators(40)}, kSeparators3{kColumnSeparators(56)};
constexpr Vector16 kHexDigitsVector{{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'}};
constexpr Vector16 kLineEnd{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\r', '\n'}};

inline __m128i Load(const Vector16& v) noexcept
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v.b.data()));
}

// `lines` whole lines from p, each with the byte after it inside the block,
// into o (78 bytes a line, every column written); returns the output's end.
// One function for the whole run so that the shuffle tables stay in
// registers and the processor test is made once.
__attribute__((target("ssse3"))) char* DumpFullLinesSsse3(char* o, const unsigned char* p, std::size_t lines,
                                                          std::uint32_t address, unsigned& odd)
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

// For dump lines of exactly the shape the rendering gives them, the
// parser's work sixteen bytes at a time. Such a line has eight address
// characters without a space, two spaces, sixteen pairs of hexadecimal
// digits three columns apart, two spaces after the last pair, no CR in its
// character column (columns 59 to 75) and CR LF in columns 76 and 77: the
// parser takes exactly its sixteen pairs (whatever separates them, as it
// does) and goes on after its CR LF. Parses such lines from `line` on while
// they start before `stop` and end by `n`, appending their bytes to out;
// returns the start of the first line it did not take, for the parser.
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

__attribute__((target("ssse3"))) std::int64_t ParseShapedDumpLinesSsse3(std::string& out, const char* t,
                                                                        std::int64_t line, std::int64_t stop,
                                                                        std::int64_t n)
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

// The classes of sixty-four bytes at once, p[64] inside the block: the
// byte masks from the nibble shuffles, and the odd-run mask by arithmetic
// instead of a chain of table look-ups. A carry added at the start of each
// lead run that starts on an even place clears exactly those runs; in a
// run, the leads at an even distance from its start stand after an even
// run and make the byte after them stand after an odd one.
struct Masks64 {
    std::uint64_t binary, control;
};

__attribute__((target("ssse3"))) inline Masks64 Classify64Ssse3(const unsigned char* p, unsigned& odd) noexcept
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

__attribute__((target("ssse3"))) bool NeedsNotationGroupsSsse3(const unsigned char* p, std::int64_t& k,
                                                               std::int64_t stop, std::int64_t n, unsigned& odd,
                                                               bool dataOption) noexcept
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

// Crystal text of the groups of sixty-four bytes from p[k] on, up to `end`
// and while the byte after a group is in the block: a group of text only
// after no binary run is copied, the others go byte by byte as in
// CrystalText.
__attribute__((target("ssse3"))) char* CrystalGroupsSsse3(char* o, const unsigned char* p, std::int64_t& k,
                                                          std::int64_t end, std::int64_t n, unsigned& odd,
                                                          unsigned& wrote, unsigned& space) noexcept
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

// The characters of four bytes from their pairs, at o; returns their end.
__attribute__((target("ssse3"))) inline char* ExpandFour(char* o, __m128i pairs, std::uint32_t opens,
                                                         std::uint32_t wide)
{
    const TextExpansion& e = kTextExpansions[(opens & 15) | ((wide & 15) << 4)];
    const __m128i chars = _mm_or_si128(_mm_shuffle_epi8(pairs, Load(e.shuffle)), Load(e.tildes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), chars);
    return o + e.length;
}

__attribute__((target("ssse3"))) char* TextGroupsSsse3(char* o, const unsigned char* p, std::int64_t& k,
                                                       std::int64_t end, std::int64_t n, unsigned& odd,
                                                       unsigned& inside, bool controls)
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

#if defined(PERUKA_NOTATION_AVX512)
bool HasAvx512Bytes() noexcept
{
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw") != 0
                                                       && __builtin_cpu_supports("avx512vbmi") != 0
                                                       && __builtin_cpu_supports("avx512vbmi2") != 0
                                                       && __builtin_cpu_supports("bmi2") != 0);
    return has;
}

#define PERUKA_AVX512_BYTES __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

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
#endif
#elif defined(__SSE2__) && !defined(PERUKA_NO_SIMD)
constexpr bool HasSsse3() noexcept
{
    return false;
}
inline void HexColumnsSsse3(char*, __m128i, __m128i) {}
#endif

// The hexadecimal and character columns of a line whose sixteen slots all
// hold bytes (all but the second byte of a pair begun in slot 16).
inline void DumpFullLine(char* line, const unsigned char* q, const mbcs::Masks16& m) noexcept
{
    line[33] = '-';
#if defined(__SSE2__) && !defined(PERUKA_NO_SIMD)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const auto digits = [](__m128i x) {
        // '0' + x, and 7 more for A to F.
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(9)), _mm_set1_epi8(7));
        return _mm_add_epi8(_mm_add_epi8(x, _mm_set1_epi8('0')), letter);
    };
    const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i low = digits(_mm_and_si128(v, nibble));
    const __m128i first = _mm_unpacklo_epi8(high, low);  // slots 1-8, two digits each
    const __m128i second = _mm_unpackhi_epi8(high, low); // slots 9-16
    if (HasSsse3()) {
        HexColumnsSsse3(line, first, second);
    } else {
        alignas(16) char pairs[32];
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 16), second);
        for (int s = 0; s < 16; ++s)
            std::memcpy(line + 10 + 3 * s, pairs + 2 * s, 2);
    }
    // Characters: the byte, or '.' where the mask says so.
    const std::uint32_t dots = m.binary | m.control;
    __m128i spread = _mm_cvtsi32_si128(static_cast<int>(dots));
    spread = _mm_unpacklo_epi8(spread, spread);
    spread = _mm_unpacklo_epi16(spread, spread);
    spread = _mm_unpacklo_epi32(spread, spread);
    const __m128i bits = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    const __m128i dot = _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
    const __m128i shown = _mm_or_si128(_mm_and_si128(dot, _mm_set1_epi8('.')), _mm_andnot_si128(dot, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 59), shown);
#else
    const std::uint32_t dots = m.binary | m.control;
    for (int s = 0; s < 16; ++s) {
        Store16(line + 10 + 3 * s, kHexPair[q[s]]);
        line[59 + s] = (dots >> s) & 1 ? '.' : static_cast<char>(q[s]);
    }
#endif
    // The second byte of a pair begun on the line before: a space.
    if (m.trail & 1)
        line[59] = ' ';
}

} // namespace

bool OddRunAt(std::string_view block, std::size_t from, bool oddBefore, std::size_t at) noexcept
{
    const unsigned char* p = Bytes(block);
    std::size_t k = at;
    while (k > from && IsLeadByte(p[k - 1]))
        --k;
    const bool oddRun = ((at - k) & 1) != 0;
    // A run that reaches `from` goes on the run before it.
    return k == from ? oddBefore != oddRun : oddRun;
}

void RenderDumpPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                    std::int64_t startOffset, unsigned char following, int oddFrom)
{
    to = std::min(to, block.size());
    if (from >= to)
        return;
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    const std::int64_t lineStart = startOffset + static_cast<std::int64_t>(from);
    const std::int64_t first = ((lineStart % 16) + 16) % 16;
    // Addresses are eight digits: the store's offsets are 32-bit.
    auto address = static_cast<std::uint32_t>(lineStart - first);
    constexpr std::size_t kLinesPerChunk = ChunkWriter::kCapacity / kDumpLineLength;
    ChunkWriter w(sink);
    auto i = static_cast<std::int64_t>(from);
    const auto stop = static_cast<std::int64_t>(to);
    unsigned odd = OddAt(p, i, oddFrom);
    int slot = static_cast<int>(first) + 1;
#if defined(PERUKA_MASKS_SSSE3)
    const bool ssse3 = HasSsse3();
#endif
#if defined(PERUKA_NOTATION_AVX512)
    const bool avx512 = HasAvx512Bytes();
#endif
    while (i < stop) {
        char* o = w.Room(kLinesPerChunk * kDumpLineLength);
        std::size_t l = 0;
#if defined(PERUKA_MASKS_SSSE3)
        // The lines whose slots are all filled and whose pair may reach the
        // next byte; the block's last line, if whole, goes the general way.
        if (ssse3 && slot == 1 && i + 16 < n) {
            const auto whole = static_cast<std::size_t>(std::min((stop - i) / 16, (n - 1 - i) / 16));
            l = std::min(kLinesPerChunk, whole);
            std::size_t fours = 0;
#if defined(PERUKA_NOTATION_AVX512)
            if (avx512) {
                fours = l / 4 * 4;
                o = DumpFullLinesAvx512(o, p + i, fours, address, odd);
            }
#endif
            o = DumpFullLinesSsse3(o, p + i + 16 * fours, l - fours,
                                   address + static_cast<std::uint32_t>(16 * fours), odd);
            i += static_cast<std::int64_t>(16 * l);
            address += static_cast<std::uint32_t>(16 * l);
        }
#endif
        for (; l < kLinesPerChunk && i < stop; ++l) {
            char* line = o;
            std::memcpy(line, kBlankDumpLine.data(), kDumpLineLength);
            Store16(line + 0, kHexPair[(address >> 24) & 0xFF]);
            Store16(line + 2, kHexPair[(address >> 16) & 0xFF]);
            Store16(line + 4, kHexPair[(address >> 8) & 0xFF]);
            Store16(line + 6, kHexPair[address & 0xFF]);
            if (slot == 1 && i + 16 <= stop) {
                const bool inside = i + 16 < n;
                const mbcs::Masks16 m = mbcs::Classify16(p + i, inside ? p[i + 16] : following, inside, odd);
                DumpFullLine(line, p + i, m);
                if (m.lead & 0x8000)
                    line[75] = static_cast<char>(p[i + 16]);
                i += 16;
                o += kDumpLineLength;
                address += 16;
                continue;
            }
            const int firstSlot = slot;
            const int lastSlot = static_cast<int>(std::min<std::int64_t>(16, slot + (stop - i) - 1));
            unsigned firstTrail = 0;
            unsigned lastLead = 0;
            const auto put = [&](unsigned char b, Step s) {
                Store16(line + 3 * slot + 7, kHexPair[b]);
                line[58 + slot] = Select(s.binary | (b < 0x20 ? 1u : 0u), b, '.');
                firstTrail |= s.trail & (slot == 1 ? 1u : 0u);
                lastLead = s.lead;
                ++slot;
            };
            ForEachStep(p, i, i + (lastSlot - firstSlot + 1), n, odd, following, put);
            i += lastSlot - firstSlot + 1;
            // A pair split between lines shows whole on the first: the second
            // byte in column 75, a space in its own slot on the next line.
            if (firstTrail)
                line[59] = ' ';
            if (lastSlot == 16 && lastLead)
                line[75] = static_cast<char>(p[i]); // a pair's second byte is always inside the block
            if (firstSlot <= 9 && lastSlot >= 9)
                line[33] = '-';
            o += kDumpLineLength;
            address += 16;
            slot = 1;
        }
        w.Advance(o);
    }
    w.Flush();
}

void RenderDump(NotationSink& sink, std::string_view block, std::int64_t startOffset,
                unsigned char following)
{
    RenderDumpPart(sink, block, 0, block.size(), startOffset, following);
}

std::string BlockToDump(std::string_view block, std::int64_t startOffset, unsigned char following)
{
    std::string out;
    if (block.empty())
        return out;
    const std::int64_t first = ((startOffset % 16) + 16) % 16;
    const std::int64_t lines = (first + static_cast<std::int64_t>(block.size()) + 15) / 16;
    out.reserve(static_cast<std::size_t>(lines) * kDumpLineLength);
    StringNotationSink sink(out);
    RenderDump(sink, block, startOffset, following);
    return out;
}

std::size_t AppendDumpLines(std::string& out, std::string_view text, std::size_t from, std::size_t to)
{
    constexpr std::size_t kFinished = std::string_view::npos;
    const char* t = text.data();
    const auto n = static_cast<std::int64_t>(text.size());
    const auto stop = static_cast<std::int64_t>(std::min(to, text.size()));
    // A byte takes at least three characters of the text (a pair and the
    // separator after it), so this reservation is never outgrown by much.
    if (static_cast<std::int64_t>(from) < stop)
        out.reserve(out.size() + (static_cast<std::size_t>(stop) - from) / 3 + 16);

    // First index i >= from with t[i] == t[i + 1] == ' ', or -1.
    const auto doubleSpace = [t, n](std::int64_t from) -> std::int64_t {
        while (from + 1 < n) {
            const void* hit = std::memchr(t + from, ' ', static_cast<std::size_t>(n - 1 - from));
            if (!hit)
                return -1;
            const std::int64_t i = static_cast<const char*>(hit) - t;
            if (t[i + 1] == ' ')
                return i;
            from = i + 2; // t[i + 1] is no space, so no pair starts there
        }
        return -1;
    };
    const auto crLf = [t, n](std::int64_t from) -> std::int64_t {
        while (from + 1 < n) {
            const void* hit = std::memchr(t + from, '\r', static_cast<std::size_t>(n - 1 - from));
            if (!hit)
                return -1;
            const std::int64_t i = static_cast<const char*>(hit) - t;
            if (t[i + 1] == '\n')
                return i;
            from = i + 1;
        }
        return -1;
    };

    const auto pair = [t](std::int64_t q) -> int {
        const int hi = kHexValue[static_cast<unsigned char>(t[q])];
        const int lo = kHexValue[static_cast<unsigned char>(t[q + 1])];
        return (hi | lo) < 0 ? -1 : (hi << 4 | lo);
    };
    // Whether none of the eight bytes at t[i] is a space (a word-wide test).
    const auto noSpaceIn8 = [t](std::int64_t i) {
        std::uint64_t v;
        std::memcpy(&v, t + i, 8);
        v ^= 0x2020202020202020ULL;
        return ((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) == 0;
    };
    auto line = static_cast<std::int64_t>(from);
#if defined(PERUKA_MASKS_SSSE3)
    const bool ssse3 = HasSsse3();
#endif
#if defined(PERUKA_NOTATION_AVX512)
    const bool avx512 = HasAvx512Bytes();
#endif
    while (line < stop) {
#if defined(PERUKA_NOTATION_AVX512)
        if (avx512) {
            line = ParseShapedDumpLinesAvx512(out, t, line, stop, n);
            if (line >= stop)
                break;
        }
#endif
#if defined(PERUKA_MASKS_SSSE3)
        if (ssse3) {
            line = ParseShapedDumpLinesSsse3(out, t, line, stop, n);
            if (line >= stop)
                break;
        }
#endif
        // A line as written: eight address digits and two spaces.
        std::int64_t p;
        if (line + 10 <= n && t[line + 8] == ' ' && t[line + 9] == ' ' && noSpaceIn8(line))
            p = line + 8;
        else
            p = doubleSpace(line); // skips the address, whatever it holds
        if (p < 0)
            return kFinished;
        std::int64_t q = p + 2;
        while (q <= n - 2 && (t[q] == ' ' || t[q] == '-'))
            ++q;
        if (q > n - 2)
            return kFinished;
        // The pairs run up to the first two spaces in a row at or after q;
        // if there are none the line counts for nothing. Rather than find
        // them first and then read the pairs, read each pair while checking
        // the three places where those spaces could start before the next.
        const std::size_t mark = out.size();
        // Bytes of the line are staged and appended in one go.
        char staged[64];
        std::size_t count = 0;
        const auto flush = [&] {
            out.append(staged, count);
            count = 0;
        };
        std::int64_t r = -1;
        for (; q + 3 < n; q += 3) {
            if (t[q] == ' ' && t[q + 1] == ' ') {
                r = q;
                break;
            }
            if (t[q + 1] == ' ' && t[q + 2] == ' ') {
                r = q + 1;
                break;
            }
            const bool endsHere = t[q + 2] == ' ' && t[q + 3] == ' ';
            const int byte = pair(q);
            if (byte < 0) {
                flush();
                if (!endsHere && doubleSpace(q + 3) < 0)
                    out.resize(mark);
                return kFinished;
            }
            staged[count++] = static_cast<char>(byte);
            if (count == sizeof staged)
                flush();
            if (endsHere) {
                r = q + 2;
                break;
            }
        }
        flush();
        if (r < 0) {
            // Near the end of the text: no two spaces before q, so r >= q.
            r = doubleSpace(q);
            if (r < 0) {
                out.resize(mark);
                return kFinished;
            }
            for (; q <= r - 2; q += 3) {
                const int byte = pair(q);
                if (byte < 0)
                    return kFinished;
                out.push_back(static_cast<char>(byte));
            }
        }
        const std::int64_t end = crLf(r + 2);
        if (end < 0)
            return kFinished;
        line = end + 2;
    }
    // "When P > n: finish"; otherwise the next line starts at or after `to`.
    return line >= n ? kFinished : static_cast<std::size_t>(line);
}

std::string DumpToBlock(std::string_view text)
{
    std::string out;
    AppendDumpLines(out, text, 0, text.size());
    return out;
}

std::string DumpCharacterColumn(std::string_view before, std::string_view line, unsigned char following,
                                bool lastLine)
{
    std::string context;
    context.reserve(before.size() + line.size() + 1);
    context.append(before).append(line).push_back(static_cast<char>(following));
    const auto* buf = reinterpret_cast<const unsigned char*>(context.data());
    const auto end = static_cast<std::int64_t>(before.size() + line.size());
    std::string column;
    column.reserve(line.size() + 1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto j = static_cast<std::int64_t>(before.size() + i);
        const unsigned char b = buf[j];
        if (b < 0x20 || IsBinaryByte(buf, end, j, following)) {
            column.push_back('.');
            continue;
        }
        const int kind = MbcsByteKind(buf, end + 1, j);
        if (kind == 1) {
            column.push_back(static_cast<char>(b));
            if (i + 1 == line.size() && !lastLine)
                column.push_back(static_cast<char>(buf[j + 1]));
        } else if (kind == 2 && i == 0) {
            column.push_back(' ');
        } else {
            column.push_back(static_cast<char>(b));
        }
    }
    return column;
}

std::size_t DumpPairsEnd(std::string_view line)
{
    const std::size_t p = line.find("  ");
    if (p == std::string_view::npos)
        return std::string_view::npos;
    const std::size_t q = line.find_first_not_of(" -", p + 2);
    return q == std::string_view::npos ? std::string_view::npos : line.find("  ", q);
}

bool InDumpPairColumns(std::string_view line, std::size_t column)
{
    const std::size_t p = line.find("  ");
    if (p == std::string_view::npos || column <= p)
        return false;
    const std::size_t q = line.find_first_not_of(" -", p + 2);
    if (q == std::string_view::npos)
        return true;
    const std::size_t r = line.find("  ", q);
    return r == std::string_view::npos || column <= r + 1;
}

TDumpProblem FindDumpProblem(std::string_view text)
{
    // A character column shows one character a byte: 16 for a full line,
    // and the second byte of a character whose first byte is in slot 16.
    constexpr std::size_t kLongestColumn = 17;
    const auto isHex = [](char c) { return kHexValue[static_cast<unsigned char>(c)] >= 0; };
    const auto isBlank = [](std::string_view s) { return s.find_first_not_of(" -") == std::string_view::npos; };

    // A line with nothing to parse that would still stop the parser if
    // anything followed it.
    TDumpProblem stopper;
    std::size_t number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t lf = text.find("\r\n", start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        const std::string_view line = text.substr(start, end - start);
        const TDumpProblem here{++number, start};
        start = lf == std::string_view::npos ? text.size() : lf + 2;

        if (isBlank(line)) {
            if (!stopper && line.find("  ") != std::string_view::npos)
                stopper = here;
            continue;
        }
        if (stopper)
            return stopper;
        const std::size_t p = line.find("  ");
        if (p == std::string_view::npos)
            return here;
        std::size_t q = line.find_first_not_of(" -", p + 2);
        if (q == std::string_view::npos) {
            stopper = here; // an address with no pairs
            continue;
        }
        const std::size_t r = line.find("  ", q);
        if (r == std::string_view::npos)
            return here;
        std::size_t pairs = 0;
        for (; q + 2 <= r; q += 3, ++pairs)
            if (!isHex(line[q]) || !isHex(line[q + 1]))
                return here;
        // A half pair before the gap ("43 4  ") is passed over by the parser.
        if (q < r && line.substr(q, r - q).find_first_not_of(" -") != std::string_view::npos)
            return here;
        std::string_view rest = line.substr(r);
        const std::size_t first = rest.find_first_not_of(' ');
        rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
        rest = rest.substr(0, rest.find_last_not_of(' ') + 1);
        const bool looksLikePair = rest.size() >= 2 && isHex(rest[0]) && isHex(rest[1])
            && (rest.size() == 2 || rest[2] == ' ' || rest[2] == '-');
        if (looksLikePair && rest.size() > std::max(kLongestColumn, pairs + 1))
            return here;
        // A line break deleted joins the next line onto this one: its
        // address, gap and pairs stand past the widest character column,
        // where the parser passes over them.
        const std::size_t column = std::max(kLongestColumn, pairs + 1);
        for (std::size_t a = rest.find("  ", column); a != std::string_view::npos; a = rest.find("  ", a + 1)) {
            if (a >= column + 8 && a + 4 <= rest.size() && isHex(rest[a + 2]) && isHex(rest[a + 3])
                && std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(a - 8),
                               rest.begin() + static_cast<std::ptrdiff_t>(a), isHex))
                return here;
        }
    }
    return {};
}

} // namespace peruka
