// SPDX-License-Identifier: GPL-3.0-or-later
// Text mode: a block as it is, or with its binary runs as ~HEX~ and its
// tildes doubled when it needs the notation; the parse back, and the commit
// of an edited text that changes nothing but what the edit changed.
#include "model/Notation.h"

#include "model/Mbcs.h"
#include "model/NotationKernels.h"
#include "model/NotationRun.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace peruka {

using namespace notation;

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
#if defined(PERUKA_NOTATION_SSSE3)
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
#if defined(PERUKA_NOTATION_SSSE3)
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
#if defined(PERUKA_NOTATION_SSSE3)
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
//
// Its count back runs a byte an iteration over a run of lead bytes that
// may be the whole block; its speed there depended on where the linker
// put it (twice the time at one place on the processor it was measured
// on), so it starts on a 64-byte boundary wherever that is.
__attribute__((aligned(64))) std::size_t SingleTilde(const unsigned char* t, std::size_t n, std::size_t from,
                                                  unsigned oddFrom) noexcept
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

} // namespace peruka
