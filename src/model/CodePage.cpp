#include "model/CodePage.h"

#include "model/Mbcs.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace peruka::codepage {
namespace {

// Decoding and encoding tables, made once from iconv's CP932 one unit at a
// time, so that later conversions are table look-ups.
struct Tables {
    std::array<char16_t, 256> single{};
    // pair[(lead << 8) | trail]; 0 where the pair does not decode.
    std::vector<char16_t> pair;
    // encode[u]: 0 = not encodable, else bytes (one byte: 0x00bb | 0x10000 marker kept separately).
    std::vector<std::uint16_t> encode;
    std::vector<std::uint8_t> encodeLen;

    Tables() : pair(65536, 0), encode(65536, 0), encodeLen(65536, 0)
    {
        iconv_t dec = iconv_open("UTF-16LE", "CP932");
        iconv_t enc = iconv_open("CP932", "UTF-16LE");
        auto decodeUnit = [&](const char* in, size_t inLen) -> char16_t {
            char outBuf[8];
            char* src = const_cast<char*>(in);
            char* dst = outBuf;
            size_t srcLeft = inLen, dstLeft = sizeof outBuf;
            iconv(dec, nullptr, nullptr, nullptr, nullptr);
            if (iconv(dec, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0)
                return 0;
            if (sizeof outBuf - dstLeft != 2)
                return 0;
            return static_cast<char16_t>(static_cast<unsigned char>(outBuf[0])
                                         | (static_cast<unsigned char>(outBuf[1]) << 8));
        };
        for (int b = 0; b < 256; ++b) {
            char c = static_cast<char>(b);
            char16_t u = b == 0 ? 0 : decodeUnit(&c, 1);
            single[b] = (b != 0 && u == 0) ? 0 : u;
        }
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsLeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (int trail = 0x20; trail <= 0xFC; ++trail) {
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                pair[(lead << 8) | trail] = decodeUnit(in, 2);
            }
        }
        for (int u = 1; u < 0x10000; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
            char outBuf[8];
            char* src = in;
            char* dst = outBuf;
            size_t srcLeft = 2, dstLeft = sizeof outBuf;
            iconv(enc, nullptr, nullptr, nullptr, nullptr);
            if (iconv(enc, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
                continue;
            size_t n = sizeof outBuf - dstLeft;
            if (n == 1) {
                encode[u] = static_cast<unsigned char>(outBuf[0]);
                encodeLen[u] = 1;
            } else if (n == 2) {
                encode[u] = static_cast<std::uint16_t>((static_cast<unsigned char>(outBuf[0]) << 8)
                                                       | static_cast<unsigned char>(outBuf[1]));
                encodeLen[u] = 2;
            }
        }
        iconv_close(dec);
        iconv_close(enc);
    }
};

const Tables& tables()
{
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

std::u16string DecodeToUtf16(std::string_view sjis)
{
    const Tables& t = tables();
    std::u16string out;
    out.reserve(sjis.size());
    const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
    const std::size_t n = sjis.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char b = p[i];
        if (IsLeadByte(b) && i + 1 < n && IsTrailByte(p[i + 1])) {
            char16_t u = t.pair[(b << 8) | p[i + 1]];
            out += u ? u : u'\uFFFD';
            ++i;
            continue;
        }
        if (b == 0) {
            out += u'\0';
            continue;
        }
        char16_t u = t.single[b];
        out += u ? u : u'\uFFFD';
    }
    return out;
}

std::string EncodeFromUtf16(std::u16string_view text)
{
    const Tables& t = tables();
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (u == 0) {
            out += '\0';
            continue;
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                ++i;
            out += '?';
            continue;
        }
        switch (t.encodeLen[u]) {
        case 1: out += static_cast<char>(t.encode[u]); break;
        case 2:
            out += static_cast<char>(t.encode[u] >> 8);
            out += static_cast<char>(t.encode[u] & 0xFF);
            break;
        default: out += '?'; break;
        }
    }
    return out;
}

std::string SjisToUtf8(std::string_view sjis)
{
    std::u16string u = DecodeToUtf16(sjis);
    std::string out;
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
    std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char b = p[i];
        char32_t c;
        int len;
        if (b < 0x80) { c = b; len = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; }
        else { u += u'?'; ++i; continue; }
        if (i + len > n) { u += u'?'; break; }
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (!ok) { u += u'?'; ++i; continue; }
        i += len;
        if (c >= 0x10000) u += u'\xD800'; // any surrogate encodes as '?'
        else u += static_cast<char16_t>(c);
    }
    return EncodeFromUtf16(u);
}

} // namespace peruka::codepage
