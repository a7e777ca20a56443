// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Path.h"

#include "model/CodePage.h"

#include <algorithm>
#include <cstdint>

namespace peruka::platform {
namespace {

// Converts file names between raw bytes and QString, and builds a readable form of them.
// PathFromBytes feeds its input through DecodeOne and turns each byte that starts no valid
// sequence into one unit, kEscapeBase plus the byte, so 0x83 becomes U+DC83. PathBytes subtracts
// the same base to get the byte back and encodes the rest with AppendUtf8. DisplayPath works on
// one part between slashes at a time and goes back through PathBytes when a part has to be read as
// Shift-JIS.
constexpr char16_t kEscapeBase = 0xDC00; // U+DC80..U+DCFF stand for bytes 0x80..0xFF
constexpr char16_t kReplacement = 0xFFFD;

bool IsEscape(char16_t c) noexcept
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

bool IsContinuation(unsigned char b) noexcept
{
    return (b & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of `s` and its code
// point; 0 when none starts there. Overlong forms, encoded surrogates and
// values above U+10FFFF are not valid.
std::size_t DecodeOne(std::string_view s, char32_t& code) noexcept
{
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards only values above U+10FFFF,
    // so neither counts as a lead byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (!IsContinuation(b))
            return 0;
        code = (code << 6) | (b & 0x3F);
    }
    // Refusing encoded surrogates keeps the mapping reversible: ED B2 83 would otherwise decode to
    // U+DC83, which PathBytes writes as the single byte 83.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Does not check `code`: callers pass no surrogate and nothing above U+10FFFF. U+3042, for
// example, takes the three-byte branch and gives E3 81 82.
void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

QString PathFromBytes(std::string_view bytes)
{
    QString path;
    // Enough for the whole result, since no sequence yields more UTF-16 units than it has bytes.
    path.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        char32_t code = 0;
        const std::size_t length = DecodeOne(bytes, code);
        if (length == 0) {
            // Only one byte is consumed, so decoding tries again at the very next one: 83 5C gives
            // U+DC83 and then a plain backslash.
            path += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[0])));
            bytes.remove_prefix(1);
            continue;
        }
        if (code < 0x10000) {
            path += QChar(static_cast<char16_t>(code));
        } else {
            path += QChar(QChar::highSurrogate(code));
            path += QChar(QChar::lowSurrogate(code));
        }
        bytes.remove_prefix(length);
    }
    return path;
}

std::string PathBytes(const QString& path)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(path.size()));
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = path[i].unicode();
        // Pairs must be tested before escapes, because a low surrogate can lie in the escape
        // range: U+10080 is D800 DC80, and its second half must not be written as byte 80.
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(path[i + 1].unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
            ++i;
        } else if (IsEscape(c)) {
            bytes += static_cast<char>(c - kEscapeBase);
        } else if (QChar::isSurrogate(c)) {
            AppendUtf8(bytes, kReplacement);
        } else {
            AppendUtf8(bytes, c);
        }
    }
    return bytes;
}

QString DisplayPath(const QString& path)
{
    // Each part between slashes on its own: a folder named in UTF-8 may
    // hold a file whose name came in Shift-JIS from a Windows archive.
    QString shown;
    shown.reserve(path.size());
    qsizetype from = 0;
    // With `<=` a path ending in a slash gets a last, empty part, and an empty path passes through
    // once; `from` then becomes size + 1 and the loop ends.
    while (from <= path.size()) {
        // Cutting here splits no double-byte character, since 0x2F is never the second byte of one
        // in Shift-JIS.
        qsizetype to = path.indexOf(u'/', from);
        if (to < 0)
            to = path.size();
        const QStringView part = QStringView(path).mid(from, to - from);
        const bool escaped = std::any_of(part.begin(), part.end(), [](QChar c) { return IsEscape(c.unicode()); });
        if (escaped) {
            // Not UTF-8: read as Shift-JIS, what does not decode as U+FFFD.
            const std::u16string decoded = codepage::DecodeToUtf16(PathBytes(part.toString()));
            shown += QString::fromUtf16(decoded.data(), static_cast<qsizetype>(decoded.size()));
        } else {
            const qsizetype size = part.size();
            for (qsizetype i = 0; i < size; ++i) {
                const char16_t c = part[i].unicode();
                if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(part[i + 1].unicode())) {
                    shown += part[i];
                    shown += part[++i];
                } else {
                    shown += QChar::isSurrogate(c) ? QChar(kReplacement) : part[i];
                }
            }
        }
        // `to` equals the size only for the last part, so exactly the slashes present in the path
        // are put back.
        if (to < path.size())
            shown += u'/';
        from = to + 1;
    }
    return shown;
}

} // namespace peruka::platform
