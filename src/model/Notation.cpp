#include "model/Notation.h"

#include "model/Mbcs.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace peruka {

namespace {

using mbcs::Classify;
using mbcs::NextOddRun;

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

// Printable ASCII other than the tilde: after an even lead run such a byte is
// a plain single byte in every notation and leaves the run even.
constexpr bool IsPlainAscii(unsigned char b) noexcept
{
    return b >= 0x20 && b < 0x7F && b != '~';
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

class StringSink final : public NotationSink {
public:
    explicit StringSink(std::string& out) noexcept : out_(out) {}
    void Write(std::string_view piece) override { out_.append(piece); }

private:
    std::string& out_;
};

} // namespace

// ---- text mode ------------------------------------------------------------

void RenderText(NotationSink& sink, std::string_view block, bool dataOption, unsigned char following)
{
    if (block.empty())
        return;
    if (!NeedsNotation(block, dataOption, following)) {
        sink.Write(block);
        return;
    }
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    // Worst case three characters a byte ("~XX" or "~~~" after hexadecimal),
    // and the closing tilde.
    constexpr std::int64_t kSegment = (ChunkWriter::kCapacity - 8) / 3;
    ChunkWriter w(sink);
    bool odd = false;
    bool inside = false;
    std::int64_t k = 0;
    while (k < n) {
        const std::int64_t end = std::min(n, k + kSegment);
        char* o = w.Room(static_cast<std::size_t>(3 * (end - k) + 4));
        while (k < end) {
            const unsigned char b = p[k];
            if (!odd && IsPlainAscii(b)) {
                if (inside) {
                    *o++ = '~';
                    inside = false;
                }
                *o++ = static_cast<char>(b);
                ++k;
                continue;
            }
            const mbcs::ByteClass c = Classify(p, n, k, odd, following);
            if (c.binary || (dataOption && b < 0x20)) {
                if (!inside) {
                    *o++ = '~';
                    inside = true;
                }
                *o++ = kHexDigits[b >> 4];
                *o++ = kHexDigits[b & 15];
                odd = NextOddRun(b, odd);
                ++k;
                continue;
            }
            if (inside) {
                *o++ = '~';
                inside = false;
            }
            if (c.kind == 1) {
                *o++ = static_cast<char>(b);
                *o++ = static_cast<char>(p[k + 1]);
                k += 2;
                odd = false; // a pair always leaves an even run behind it
                continue;
            }
            *o++ = static_cast<char>(b);
            if (b == '~')
                *o++ = '~';
            odd = NextOddRun(b, odd);
            ++k;
        }
        w.Advance(o);
    }
    if (inside) {
        char* o = w.Room(1);
        *o++ = '~';
        w.Advance(o);
    }
    w.Flush();
}

void AppendBlockToText(std::string& out, std::string_view block, bool dataOption,
                       unsigned char following)
{
    StringSink sink(out);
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

std::string TextToBlock(std::string_view text, bool binaryOperation)
{
    if (text.empty())
        return {};
    if (!binaryOperation)
        return std::string(text);
    const auto n = static_cast<std::int64_t>(text.size());
    std::string out;
    out.reserve(text.size());
    std::int64_t a = 1; // 1-based, as PosSingleByte counts
    while (a <= n) {
        const std::int64_t b = PosSingleByte('~', text, a);
        if (b == 0) {
            out.append(text.substr(static_cast<std::size_t>(a - 1)));
            break;
        }
        const std::int64_t c = PosSingleByte('~', text, b + 1);
        if (c == 0 || ((c - b - 1) & 1) != 0)
            return std::string(text);
        out.append(text.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b - a)));
        if (c == b + 1) {
            out.push_back('~');
        } else {
            for (std::int64_t q = b; q < c - 1; q += 2) { // 0-based: text[b .. c-2]
                const int hi = kHexValue[static_cast<unsigned char>(text[q])];
                const int lo = kHexValue[static_cast<unsigned char>(text[q + 1])];
                if (hi < 0 || lo < 0)
                    return std::string(text);
                out.push_back(static_cast<char>(hi << 4 | lo));
            }
        }
        a = c + 1;
    }
    return out;
}

// ---- binary mode ----------------------------------------------------------

void RenderBinary(NotationSink& sink, std::string_view block, unsigned char following)
{
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    constexpr std::int64_t kSegment = ChunkWriter::kCapacity - 8;
    ChunkWriter w(sink);
    bool odd = false;
    std::int64_t k = 0;
    while (k < n) {
        const std::int64_t end = std::min(n, k + kSegment);
        char* o = w.Room(static_cast<std::size_t>(end - k + 2));
        while (k < end) {
            const unsigned char b = p[k];
            if (!odd && b >= 0x20 && b < 0x7F) {
                *o++ = static_cast<char>(b);
                ++k;
                continue;
            }
            const mbcs::ByteClass c = Classify(p, n, k, odd, following);
            if (c.kind == 1) {
                *o++ = static_cast<char>(b);
                *o++ = static_cast<char>(p[k + 1]);
                k += 2;
                odd = false;
                continue;
            }
            *o++ = c.binary ? '.' : static_cast<char>(b);
            odd = NextOddRun(b, odd);
            ++k;
        }
        w.Advance(o);
    }
    w.Flush();
}

void AppendBlockToBinary(std::string& out, std::string_view block, unsigned char following)
{
    StringSink sink(out);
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

void RenderCrystal(NotationSink& sink, std::string_view block, unsigned char following)
{
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    constexpr std::int64_t kSegment = ChunkWriter::kCapacity - 8;
    ChunkWriter w(sink);
    bool odd = false;
    bool wrote = false;
    std::int64_t k = 0;
    while (k < n) {
        const std::int64_t end = std::min(n, k + kSegment);
        char* o = w.Room(static_cast<std::size_t>(end - k + 2));
        while (k < end) {
            const unsigned char b = p[k];
            if (!odd && b >= 0x20 && b < 0x7F) {
                *o++ = static_cast<char>(b);
                wrote = true;
                ++k;
                continue;
            }
            const mbcs::ByteClass c = Classify(p, n, k, odd, following);
            if (c.kind == 1) {
                *o++ = static_cast<char>(b);
                *o++ = static_cast<char>(p[k + 1]);
                wrote = true;
                k += 2;
                odd = false;
                continue;
            }
            odd = NextOddRun(b, odd);
            ++k;
            if (!c.binary) {
                *o++ = static_cast<char>(b);
                wrote = true;
                continue;
            }
            // A run of binary bytes: one space, and only between two pieces
            // of text. The run may reach past the segment; it writes at most
            // that one byte.
            while (k < n && Classify(p, n, k, odd, following).binary) {
                odd = NextOddRun(p[k], odd);
                ++k;
            }
            if (wrote && k < n)
                *o++ = ' ';
        }
        w.Advance(o);
    }
    w.Flush();
}

void AppendBlockToCrystal(std::string& out, std::string_view block, unsigned char following)
{
    StringSink sink(out);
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

void RenderDump(NotationSink& sink, std::string_view block, std::int64_t startOffset,
                unsigned char following)
{
    if (block.empty())
        return;
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    const std::int64_t first = ((startOffset % 16) + 16) % 16;
    std::uint32_t address = static_cast<std::uint32_t>(startOffset - first);
    constexpr std::size_t kLinesPerChunk = ChunkWriter::kCapacity / kDumpLineLength;
    ChunkWriter w(sink);
    bool odd = false;
    std::int64_t i = 0;
    int slot = static_cast<int>(first) + 1;
    while (i < n) {
        char* o = w.Room(kLinesPerChunk * kDumpLineLength);
        for (std::size_t l = 0; l < kLinesPerChunk && i < n; ++l) {
            char* line = o;
            std::memcpy(line, kBlankDumpLine.data(), kDumpLineLength);
            for (int d = 7; d >= 0; --d)
                line[7 - d] = kHexDigits[(address >> (4 * d)) & 15];
            for (; slot <= 16 && i < n; ++slot, ++i) {
                const unsigned char b = p[i];
                line[3 * slot + 7] = kHexDigits[b >> 4];
                line[3 * slot + 8] = kHexDigits[b & 15];
                if (slot == 9)
                    line[33] = '-';
                char& shown = line[58 + slot];
                if (!odd && b >= 0x20 && b < 0x7F) {
                    shown = static_cast<char>(b);
                    continue;
                }
                const mbcs::ByteClass c = Classify(p, n, i, odd, following);
                odd = NextOddRun(b, odd);
                if (b < 0x20 || c.binary) {
                    shown = '.';
                } else if (c.kind == 1) {
                    shown = static_cast<char>(b);
                    if (slot == 16)
                        line[75] = static_cast<char>(p[i + 1]);
                } else if (slot == 1 && c.kind == 2) {
                    shown = ' ';
                } else {
                    shown = static_cast<char>(b);
                }
            }
            o += kDumpLineLength;
            address += 16;
            slot = 1;
        }
        w.Advance(o);
    }
    w.Flush();
}

std::string BlockToDump(std::string_view block, std::int64_t startOffset, unsigned char following)
{
    std::string out;
    if (block.empty())
        return out;
    const std::int64_t first = ((startOffset % 16) + 16) % 16;
    const std::int64_t lines = (first + static_cast<std::int64_t>(block.size()) + 15) / 16;
    out.reserve(static_cast<std::size_t>(lines) * kDumpLineLength);
    StringSink sink(out);
    RenderDump(sink, block, startOffset, following);
    return out;
}

std::string DumpToBlock(std::string_view text)
{
    const char* t = text.data();
    const auto n = static_cast<std::int64_t>(text.size());
    std::string out;
    // A byte takes at least three characters of the text (a pair and the
    // separator after it), so this reservation is never outgrown by much.
    out.reserve(text.size() / 3 + 16);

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

    std::int64_t line = 0;
    while (line < n) {
        const std::int64_t p = doubleSpace(line); // skips the address, whatever it holds
        if (p < 0)
            break;
        std::int64_t q = p + 2;
        while (q <= n - 2 && (t[q] == ' ' || t[q] == '-'))
            ++q;
        if (q > n - 2)
            break;
        const std::int64_t r = doubleSpace(q);
        if (r < 0)
            break;
        for (; q <= r - 2; q += 3) {
            const int hi = kHexValue[static_cast<unsigned char>(t[q])];
            const int lo = kHexValue[static_cast<unsigned char>(t[q + 1])];
            if (hi < 0 || lo < 0)
                return out;
            out.push_back(static_cast<char>(hi << 4 | lo));
        }
        const std::int64_t end = crLf(r + 2);
        if (end < 0)
            break;
        line = end + 2;
    }
    return out;
}

} // namespace peruka
