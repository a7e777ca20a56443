// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CodePage.h"

#include "model/Mbcs.h"

#include <array>
#include <cstdint>
#include <iconv.h>
#include <memory>
#include <vector>

namespace peruka::codepage {
namespace {

// Converts between CP932 bytes and Unicode through tables that are filled from iconv on first use
// and only read afterwards. Decoding takes a lead byte and a following trail byte as one unit, and
// encoding looks up one UTF-16 unit at a time. What has no counterpart becomes U+FFFD when
// decoding and '?' when encoding. The UTF-8 functions go through UTF-16, so they share these
// rules.
constexpr std::uint16_t kNone = 0xFFFF; // never a character of CP932

// Decoding and encoding tables, made once from iconv's CP932, so that
// conversions are one look-up per unit.
struct Tables {
    std::array<std::uint16_t, 256> single{};
    // pair[(lead << 8) | trail]
    std::vector<std::uint16_t> pair = std::vector<std::uint16_t>(65536, kNone);
    // encode[c]: the bytes of c, big-endian for pairs; length in encodeLen.
    std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(65536, 0);
    // 0 means that the character has no encoding. The value in `encode` can't tell, since 0 there
    // is also the byte of U+0000.
    std::vector<std::uint8_t> encodeLen = std::vector<std::uint8_t>(65536, 0);
    std::array<bool, 256> singleTrips{};
    std::vector<bool> pairTrips = std::vector<bool>(65536, false);
    // Both kinds of unit in one table, for UnitTable.
    std::vector<std::uint16_t> unitChar = std::vector<std::uint16_t>(65536, kNone);
    // Single bytes use the indices below 0x100 and pairs those from 0x8100 up, so the two kinds
    // can't collide; the indices in between keep kNone.
    std::vector<std::uint8_t> unitTrips = std::vector<std::uint8_t>(65536, 0);
    UnitTable units{};

    Tables()
    {
        single.fill(kNone);
        // Points into the two vectors, so they must not be resized later, and a copy of Tables
        // would still point at the original. Set before the early return so that the ASCII tables
        // are reachable too.
        units = UnitTable{unitChar.data(), unitTrips.data()};
        iconv_t dec = iconv_open("UTF-16LE", "CP932");
        iconv_t enc = iconv_open("CP932", "UTF-16LE");
        if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) {
            // Without iconv's CP932 only ASCII is known.
            for (int b = 0; b < 0x80; ++b) {
                single[b] = static_cast<std::uint16_t>(b);
                encode[b] = static_cast<std::uint16_t>(b);
                encodeLen[b] = 1;
                singleTrips[b] = true;
                unitChar[b] = static_cast<std::uint16_t>(b);
                unitTrips[b] = 1;
            }
            return;
        }
        auto decodeUnit = [&](const unsigned char* in, std::size_t inLen) -> std::uint16_t {
            char outBuf[8];
            char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
            char* dst = outBuf;
            std::size_t srcLeft = inLen, dstLeft = sizeof outBuf;
            // Puts the converter back in its initial state, so that a failed unit can't affect the
            // next one.
            iconv(dec, nullptr, nullptr, nullptr, nullptr);
            // Accepts just one whole UTF-16 unit for the whole input. A lone lead byte is an
            // incomplete sequence to iconv and becomes kNone here.
            if (iconv(dec, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) || srcLeft != 0
                || sizeof outBuf - dstLeft != 2)
                return kNone;
            return static_cast<std::uint16_t>(static_cast<unsigned char>(outBuf[0])
                                              | (static_cast<unsigned char>(outBuf[1]) << 8));
        };
        for (int b = 0; b < 256; ++b) {
            const auto c = static_cast<unsigned char>(b);
            single[b] = decodeUnit(&c, 1);
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsLeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (int trail = 0x20; trail <= 0xFC; ++trail) {
                const unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                pair[(lead << 8) | trail] = decodeUnit(in, 2);
            }
        }
        // Every UTF-16 unit once: iconv may also encode characters that no
        // unit decodes to (best-fit mappings), and those must match what
        // iconv does for a whole string.
        for (int u = 0; u < 0x10000; ++u) {
            // A surrogate alone is not a character; its length stays 0.
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
            unsigned char outBuf[8];
            char* src = in;
            char* dst = reinterpret_cast<char*>(outBuf);
            std::size_t srcLeft = 2, dstLeft = sizeof outBuf;
            iconv(enc, nullptr, nullptr, nullptr, nullptr);
            // Only an outright failure is refused. A positive result, by which iconv reports
            // inexact conversions, still goes into the table.
            if (iconv(enc, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
                continue;
            const std::size_t n = sizeof outBuf - dstLeft;
            if (n == 1) {
                encode[u] = outBuf[0];
                encodeLen[u] = 1;
            } else if (n == 2) {
                encode[u] = static_cast<std::uint16_t>((outBuf[0] << 8) | outBuf[1]);
                encodeLen[u] = 2;
            }
        }
        iconv_close(dec);
        iconv_close(enc);
        for (int b = 0; b < 256; ++b) {
            const std::uint16_t c = single[b];
            // Holds if decoding and encoding again gives the same byte. Where several codes decode
            // to one character, at most one of them passes, as `encode` keeps a single value for
            // each character.
            singleTrips[b] = c != kNone && encodeLen[c] == 1 && encode[c] == b;
        }
        // Starts at the first possible lead byte, 0x81. Codes under bytes that are no lead bytes
        // were never filled in and stay kNone.
        for (int code = 0x8100; code < 0x10000; ++code) {
            const std::uint16_t c = pair[code];
            pairTrips[code] = c != kNone && encodeLen[c] == 2 && encode[c] == code;
            unitChar[code] = c;
            unitTrips[code] = pairTrips[code] ? 1 : 0;
        }
        for (int b = 0; b < 256; ++b) {
            unitChar[b] = single[b];
            unitTrips[b] = singleTrips[b] ? 1 : 0;
        }
    }
};

const Tables& tables()
{
    // Built on the first call; C++ makes other threads wait until the construction is done.
    static const Tables t;
    return t;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+3042 takes this branch: 3 gives E3, the middle six bits 1 give 81, the low six bits 2
        // give 82.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

const UnitTable& Units() noexcept
{
    return tables().units;
}

int DecodeByte(unsigned char b) noexcept
{
    const std::uint16_t c = tables().single[b];
    return c == kNone ? -1 : c;
}

int DecodePair(unsigned char lead, unsigned char trail) noexcept
{
    const std::uint16_t c = tables().pair[(lead << 8) | trail];
    // -1 can't be mistaken for a character, as the table values are unsigned 16-bit numbers. A
    // first byte that is no lead byte also ends here with -1.
    return c == kNone ? -1 : c;
}

int EncodeChar(char16_t c, unsigned char out[2]) noexcept
{
    const Tables& t = tables();
    // Writes only as many bytes as it returns: U+3042, stored as 0x82A0, gives 82 and A0, while a
    // result of 0 leaves `out` untouched.
    switch (t.encodeLen[c]) {
    case 1: out[0] = static_cast<unsigned char>(t.encode[c]); return 1;
    case 2:
        out[0] = static_cast<unsigned char>(t.encode[c] >> 8);
        out[1] = static_cast<unsigned char>(t.encode[c] & 0xFF);
        return 2;
    default: return 0;
    }
}

int EncodedLength(char16_t c) noexcept
{
    const std::uint8_t n = tables().encodeLen[c];
    // A character without an encoding counts as 1, the length of the '?' that EncodeFromUtf16
    // writes for it.
    return n == 0 ? 1 : n;
}

bool ByteRoundTrips(unsigned char b) noexcept
{
    return tables().singleTrips[b];
}

bool PairRoundTrips(unsigned char lead, unsigned char trail) noexcept
{
    return tables().pairTrips[(lead << 8) | trail];
}

std::u16string DecodeToUtf16(std::string_view sjis)
{
    const Tables& t = tables();
    // Room for the worst case of one unit a byte, trimmed at the end.
    std::u16string out(sjis.size(), u'\0');
    char16_t* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
    const std::size_t n = sjis.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        std::uint16_t c;
        // A lead and a trail byte are taken together even if the pair has no character, so they
        // make one U+FFFD and not two. A lead byte at the very end, or before a byte that is no
        // trail, is looked up alone. 82 A0 41 gives two units, U+3042 and 'A'.
        if (IsLeadByte(b) && i + 1 < n && IsTrailByte(p[i + 1])) {
            c = t.pair[(b << 8) | p[i + 1]];
            ++i;
        } else {
            c = t.single[b];
        }
        *o++ = c == kNone ? u'\uFFFD' : static_cast<char16_t>(c);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

Unencodable FirstUnencodable(std::u16string_view text) noexcept
{
    const Tables& t = tables();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDFFF) {
            // Both halves of a well-formed surrogate pair are reported as one stretch of 2, a
            // stray half as 1.
            const bool pair = u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            return {i, pair ? 2u : 1u};
        }
        // U+0000 is reported as well, although EncodeFromUtf16 can write it as a zero byte;
        // callers of the two functions get different answers for it.
        if (u == 0 || t.encodeLen[u] == 0)
            return {i, 1};
    }
    return {std::u16string_view::npos, 0};
}

std::string EncodeFromUtf16(std::u16string_view text)
{
    const Tables& t = tables();
    // No unit takes more than two bytes, so writing through `o` needs no check.
    std::string out(text.size() * 2, '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDFFF) {
            // Steps over the low half as well, so that a character beyond the BMP makes one '?'
            // and not two.
            if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                ++i;
            *o++ = '?';
            continue;
        }
        switch (t.encodeLen[u]) {
        case 1: *o++ = static_cast<char>(t.encode[u]); break;
        case 2:
            *o++ = static_cast<char>(t.encode[u] >> 8);
            *o++ = static_cast<char>(t.encode[u] & 0xFF);
            break;
        default: *o++ = '?'; break;
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string SjisToUtf8(std::string_view sjis)
{
    const std::u16string u = DecodeToUtf16(sjis);
    std::string out;
    // A UTF-16 unit takes at most three bytes in UTF-8.
    out.reserve(u.size() * 3);
    for (char16_t c : u)
        appendUtf8(out, c);
    return out;
}

std::string Utf8ToSjis(std::string_view utf8)
{
    std::u16string u;
    u.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        char32_t c;
        std::size_t len;
        if (b < 0x80) { c = b; len = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; }
        else { u += u'?'; ++i; continue; }
        // A sequence cut off by the end makes a single '?' for all its remaining bytes, and the
        // loop ends.
        if (i + len > n) { u += u'?'; break; }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Only the first byte is given up and reading goes on right after it: C3 41 becomes '?'
        // and then 'A', so a bad byte doesn't swallow the good one behind it.
        if (!ok) { u += u'?'; ++i; continue; }
        i += len;
        // Characters beyond the BMP are outside the code page; an encoded
        // surrogate would not be a character at all.
        if (c >= 0x10000 || (c >= 0xD800 && c <= 0xDFFF))
            u += u'\xD800';
        else
            u += static_cast<char16_t>(c);
    }
    // Characters outside the BMP were put in as a lone high surrogate. No low half is ever added
    // to `u`, so each of them turns into its own '?' here.
    return EncodeFromUtf16(u);
}

} // namespace peruka::codepage
