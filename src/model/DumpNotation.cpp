// SPDX-License-Identifier: GPL-3.0-or-later
// Dump mode: 78-character lines of an address, sixteen hexadecimal pairs
// and the characters; its parts for renderings cut across threads; the
// parser that reads the pairs back, the finder of what it would not take,
// and the questions an editor asks of a dump line's columns.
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

// The slots from `slot` on of a line that does not take sixteen bytes at
// once (the first or last of a part, the block's last), from bytes i on and
// up to `stop`, into `line` (blank but for its address); returns how many
// bytes it took.
inline std::int64_t DumpPartLine(char* line, const unsigned char* p, std::int64_t n, std::int64_t i,
                                 std::int64_t stop, int slot, unsigned& odd, unsigned char following)
{
    const int firstSlot = slot;
    const int lastSlot = static_cast<int>(std::min<std::int64_t>(16, slot + (stop - i) - 1));
    const std::int64_t count = lastSlot - firstSlot + 1;
    unsigned firstTrail = 0;
    unsigned lastLead = 0;
    const auto put = [&](unsigned char b, Step s) {
        Store16(line + 3 * slot + 7, kHexPair[b]);
        line[58 + slot] = Select(s.binary | (b < 0x20 ? 1u : 0u), b, '.');
        firstTrail |= s.trail & (slot == 1 ? 1u : 0u);
        lastLead = s.lead;
        ++slot;
    };
    ForEachStep(p, i, i + count, n, odd, following, put);
    // A pair split between lines shows whole on the first: the second
    // byte in column 75, a space in its own slot on the next line.
    if (firstTrail)
        line[59] = ' ';
    if (lastSlot == 16 && lastLead)
        line[75] = static_cast<char>(p[i + count]); // a pair's second byte is always inside the block
    if (firstSlot <= 9 && lastSlot >= 9)
        line[33] = '-';
    return count;
}

} // namespace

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
#if defined(PERUKA_NOTATION_SSSE3)
    const bool ssse3 = HasSsse3();
#endif
#if defined(PERUKA_NOTATION_AVX512)
    const bool avx512 = HasAvx512Bytes();
#endif
    while (i < stop) {
        char* o = w.Room(kLinesPerChunk * kDumpLineLength);
        std::size_t l = 0;
#if defined(PERUKA_NOTATION_SSSE3)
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
            i += DumpPartLine(line, p, n, i, stop, slot, odd, following);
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

namespace {

// What the line helpers below return when the parse finishes on the line.
constexpr std::int64_t kParseEnds = -1;

// First index i >= from with t[i] == t[i + 1] == ' ', or -1.
std::int64_t DoubleSpace(const char* t, std::int64_t n, std::int64_t from) noexcept
{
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
}

// First index i >= from with t[i] == '\r' and t[i + 1] == '\n', or -1.
std::int64_t CrLf(const char* t, std::int64_t n, std::int64_t from) noexcept
{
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
}

// The byte of the two hexadecimal digits at t[q], or -1.
inline int PairAt(const char* t, std::int64_t q) noexcept
{
    const int hi = kHexValue[static_cast<unsigned char>(t[q])];
    const int lo = kHexValue[static_cast<unsigned char>(t[q + 1])];
    return (hi | lo) < 0 ? -1 : (hi << 4 | lo);
}

// Whether none of the eight bytes at t[i] is a space (a word-wide test).
inline bool NoSpaceIn8(const char* t, std::int64_t i) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, t + i, 8);
    v ^= 0x2020202020202020ULL;
    return ((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) == 0;
}

// The pairs of a line from its first, at q, appended to out: returns where
// the two spaces that end them start, or kParseEnds.
std::int64_t LinePairs(std::string& out, const char* t, std::int64_t n, std::int64_t q)
{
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
        const int byte = PairAt(t, q);
        if (byte < 0) {
            flush();
            if (!endsHere && DoubleSpace(t, n, q + 3) < 0)
                out.resize(mark);
            return kParseEnds;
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
        r = DoubleSpace(t, n, q);
        if (r < 0) {
            out.resize(mark);
            return kParseEnds;
        }
        for (; q <= r - 2; q += 3) {
            const int byte = PairAt(t, q);
            if (byte < 0)
                return kParseEnds;
            out.push_back(static_cast<char>(byte));
        }
    }
    return r;
}

// One line, whatever its shape, from its start: appends its bytes and
// returns where the next line starts, or kParseEnds.
std::int64_t ParseLine(std::string& out, const char* t, std::int64_t n, std::int64_t line)
{
    // A line as written: eight address digits and two spaces.
    std::int64_t p;
    if (line + 10 <= n && t[line + 8] == ' ' && t[line + 9] == ' ' && NoSpaceIn8(t, line))
        p = line + 8;
    else
        p = DoubleSpace(t, n, line); // skips the address, whatever it holds
    if (p < 0)
        return kParseEnds;
    std::int64_t q = p + 2;
    while (q <= n - 2 && (t[q] == ' ' || t[q] == '-'))
        ++q;
    if (q > n - 2)
        return kParseEnds;
    const std::int64_t r = LinePairs(out, t, n, q);
    if (r < 0)
        return kParseEnds;
    const std::int64_t end = CrLf(t, n, r + 2);
    return end < 0 ? kParseEnds : end + 2;
}

} // namespace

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

    auto line = static_cast<std::int64_t>(from);
#if defined(PERUKA_NOTATION_SSSE3)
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
#if defined(PERUKA_NOTATION_SSSE3)
        if (ssse3) {
            line = ParseShapedDumpLinesSsse3(out, t, line, stop, n);
            if (line >= stop)
                break;
        }
#endif
        line = ParseLine(out, t, n, line);
        if (line == kParseEnds)
            return kFinished;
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
