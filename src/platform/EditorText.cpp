#include "platform/EditorText.h"

#include "model/CodePage.h"
#include "model/Mbcs.h"

#include <array>

namespace peruka::platform::edittext {
namespace {

constexpr char16_t kPictureBase = 0x2400;
constexpr char16_t kPictureDel = 0x2421;

bool isControlByte(unsigned char b)
{
    return (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) || b == 0x7F;
}

char16_t picture(unsigned char b)
{
    return b == 0x7F ? kPictureDel : static_cast<char16_t>(kPictureBase + b);
}

// Byte length of every BMP character as FromDisplay writes it, U+2028 and
// the surrogates aside (0 marks them).
struct LengthTable {
    std::array<std::uint8_t, 65536> len{};
    LengthTable()
    {
        for (int c = 0; c < 65536; ++c)
            len[c] = static_cast<std::uint8_t>(codepage::EncodedLength(static_cast<char16_t>(c)));
        for (int c = kPictureBase; c < kPictureBase + 0x20; ++c)
            len[c] = 1;
        len[kPictureDel] = 1;
        for (int c = 0xD800; c < 0xE000; ++c)
            len[c] = 0;
        len[kLineSeparator] = 0;
        len[kParagraphSeparator] = 0;
        len['\n'] = 0;
    }
};

const LengthTable& lengths()
{
    static const LengthTable t;
    return t;
}

void appendBreak(std::string& out, Break b)
{
    switch (b) {
    case Break::CrLf: out += "\r\n"; break;
    case Break::Cr: out += '\r'; break;
    case Break::Lf:
    case Break::None: out += '\n'; break;
    }
}

} // namespace

int BreakLength(Break b)
{
    return b == Break::CrLf ? 2 : 1;
}

QString ToDisplay(std::string_view sjis, Breaks& breaks, QChar paragraphChar, std::vector<std::int64_t>* paragraphBytes)
{
    const codepage::UnitTable& units = codepage::Units();
    // At most two UTF-16 units per byte (a substitute beyond the BMP for a
    // single byte); written through a pointer, then cut to size.
    QString out(static_cast<qsizetype>(sjis.size()) * 2, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
    const std::size_t n = sjis.size();
    std::size_t paragraphStart = 0;
    auto special = [&o](char32_t code) {
        const char32_t cp = kSpecialBase + code;
        *o++ = QChar::highSurrogate(cp);
        *o++ = QChar::lowSurrogate(cp);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (IsLeadByte(b) && i + 1 < n && IsTrailByte(p[i + 1])) {
            const unsigned code = (static_cast<unsigned>(b) << 8) | p[i + 1];
            if (units.roundTrips[code])
                *o++ = static_cast<char16_t>(units.character[code]);
            else
                special(code);
            ++i;
            continue;
        }
        if (b == '\r' || b == '\n') {
            Break kind = Break::Lf;
            if (b == '\r')
                kind = (i + 1 < n && p[i + 1] == '\n') ? Break::CrLf : Break::Cr;
            if (breaks.paragraph == Break::None)
                breaks.paragraph = kind;
            else if (breaks.line == Break::None && kind != breaks.paragraph)
                breaks.line = kind;
            if (kind == Break::CrLf)
                ++i;
            if (kind == breaks.paragraph) {
                *o++ = paragraphChar.unicode();
                if (paragraphBytes) {
                    paragraphBytes->push_back(static_cast<std::int64_t>(i + 1 - paragraphStart));
                    paragraphStart = i + 1;
                }
            } else if (kind == breaks.line) {
                *o++ = kLineSeparator;
            } else {
                if (kind == Break::CrLf)
                    *o++ = picture('\r');
                *o++ = picture(kind == Break::Cr ? '\r' : '\n');
            }
            continue;
        }
        if (isControlByte(b))
            *o++ = picture(b);
        else if (units.roundTrips[b])
            *o++ = static_cast<char16_t>(units.character[b]);
        else
            special(b);
    }
    if (paragraphBytes)
        paragraphBytes->push_back(static_cast<std::int64_t>(n - paragraphStart));
    out.truncate(o - reinterpret_cast<char16_t*>(out.data()));
    return out;
}

void AppendFromDisplay(std::string& out, QStringView text, const Breaks& breaks)
{
    const auto* u = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    out.reserve(out.size() + static_cast<std::size_t>(n) * 2);
    unsigned char bytes[2];
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x80 && c != '\n') {
            out += static_cast<char>(c);
            continue;
        }
        if (c == '\n' || c == kParagraphSeparator) {
            appendBreak(out, breaks.paragraph);
        } else if (c == kLineSeparator) {
            appendBreak(out, breaks.line == Break::None ? breaks.paragraph : breaks.line);
        } else if (c >= kPictureBase && c < kPictureBase + 0x20) {
            out += static_cast<char>(c - kPictureBase);
        } else if (c == kPictureDel) {
            out += '\x7F';
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            const char32_t code = QChar::surrogateToUcs4(c, u[i + 1]) - kSpecialBase;
            ++i;
            if (code <= 0xFF) {
                out += static_cast<char>(code);
            } else if (code >= 0x8100 && code <= 0xFCFC && IsLeadByte(static_cast<unsigned char>(code >> 8))
                       && IsTrailByte(static_cast<unsigned char>(code & 0xFF))) {
                out += static_cast<char>(code >> 8);
                out += static_cast<char>(code & 0xFF);
            } else {
                out += '?';
            }
        } else {
            const int len = codepage::EncodeChar(c, bytes);
            if (len == 0)
                out += '?';
            else
                out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(len));
        }
    }
}

std::string FromDisplay(QStringView text, const Breaks& breaks)
{
    std::string out;
    AppendFromDisplay(out, text, breaks);
    return out;
}

std::int64_t ByteLength(QStringView text, const Breaks& breaks)
{
    const LengthTable& t = lengths();
    const auto* u = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    std::int64_t total = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        const std::uint8_t len = t.len[c];
        if (len) {
            total += len;
        } else if (c == '\n' || c == kParagraphSeparator) {
            total += BreakLength(breaks.paragraph);
        } else if (c == kLineSeparator) {
            total += BreakLength(breaks.line == Break::None ? breaks.paragraph : breaks.line);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            const char32_t code = QChar::surrogateToUcs4(c, u[i + 1]) - kSpecialBase;
            ++i;
            total += (code >= 0x8100 && code <= 0xFCFC && IsLeadByte(static_cast<unsigned char>(code >> 8))
                      && IsTrailByte(static_cast<unsigned char>(code & 0xFF)))
                ? 2
                : 1;
        } else {
            total += 1; // a lone surrogate is written as '?'
        }
    }
    return total;
}

QString FromInput(QStringView typed, Breaks& breaks)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(typed.size()) * 2);
    unsigned char enc[2];
    const qsizetype n = typed.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = typed[i].unicode();
        if (c == '\r' || c == '\n' || c == kLineSeparator || c == kParagraphSeparator) {
            if (c == '\r' && i + 1 < n && typed[i + 1] == QLatin1Char('\n'))
                ++i;
            if (breaks.paragraph == Break::None)
                breaks.paragraph = Break::CrLf;
            appendBreak(bytes, breaks.paragraph);
            continue;
        }
        if (c == 0) {
            bytes += '?';
            continue;
        }
        if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && i + 1 < n && typed[i + 1].isLowSurrogate())
                ++i;
            bytes += '?';
            continue;
        }
        const int len = codepage::EncodeChar(c, enc);
        if (len == 0)
            bytes += '?';
        else
            bytes.append(reinterpret_cast<const char*>(enc), static_cast<std::size_t>(len));
    }
    Breaks local = breaks;
    QString out = ToDisplay(bytes, local);
    return out;
}

QString ToForeign(QStringView display)
{
    QString out;
    out.reserve(display.size());
    const qsizetype n = display.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = display[i];
        if (c.unicode() == kParagraphSeparator || c.unicode() == kLineSeparator) {
            out += QLatin1Char('\n');
        } else if (c.isHighSurrogate() && i + 1 < n && display[i + 1].isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, display[i + 1]);
            ++i;
            if (cp >= kSpecialBase && cp < kSpecialBase + 0x10000)
                out += QChar(0xFFFD);
            else
                out += QChar(QChar::highSurrogate(cp)), out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace peruka::platform::edittext
