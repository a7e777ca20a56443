// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/EditorText.h"

#include "model/CodePage.h"
#include "model/Mbcs.h"
#include "platform/Sjis.h"

#include <array>

namespace peruka::platform::edittext {
namespace {

// Turns Shift-JIS bytes into the characters the widget shows, and back. ToDisplay walks the bytes
// once and adds tag characters spelling a unit's code where its character alone would not lead
// back to the same bytes. On the way back, AppendFromDisplay and ByteLength take most characters
// from a table built once and leave breaks, surrogates and tagged characters to clusterAt. The
// caller's Breaks ties both directions together: ToDisplay fills in the kinds it meets, and the
// way back needs the same ones. FromInput goes through bytes and then ToDisplay, so typed text
// gets the same form as loaded text.
constexpr char16_t kPictureBase = 0x2400;
constexpr char16_t kPictureDel = 0x2421;

bool isControlByte(unsigned char b)
{
    return (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D) || b == 0x7F;
}

char16_t picture(unsigned char b)
{
    // 0x1B gives U+241B. 0x7F needs its own case because base plus byte would be U+247F, outside
    // the range that is mapped back.
    return b == 0x7F ? kPictureDel : static_cast<char16_t>(kPictureBase + b);
}

// Byte length of every BMP character as FromDisplay writes it, U+2028 and
// the surrogates aside (0 marks them), and its bytes (a pair as lead << 8
// | trail).
struct LengthTable {
    // A 0 means "ask clusterAt", not "no bytes": the loops below leave the fast path on it.
    std::array<std::uint8_t, 65536> len{};
    std::array<std::uint16_t, 65536> code{};
    LengthTable()
    {
        for (int c = 0; c < 65536; ++c) {
            // Cleared for each character, so that no byte of the one before can be left in the
            // entry.
            unsigned char bytes[2] = {0, 0};
            // A character the code page lacks is written as '?'.
            const int n = codepage::EncodeChar(static_cast<char16_t>(c), bytes);
            len[c] = static_cast<std::uint8_t>(n == 0 ? 1 : n);
            code[c] = static_cast<std::uint16_t>(n == 2 ? (bytes[0] << 8) | bytes[1] : (n == 0 ? '?' : bytes[0]));
        }
        // Has to follow the loop above, whose entries for the picture symbols it replaces with the
        // control bytes they stand for.
        for (int c = kPictureBase; c < kPictureBase + 0x20; ++c) {
            len[c] = 1;
            code[c] = static_cast<std::uint16_t>(c - kPictureBase);
        }
        len[kPictureDel] = 1;
        code[kPictureDel] = 0x7F;
        for (int c = 0xD800; c < 0xE000; ++c)
            len[c] = 0;
        // What a break is worth depends on the caller's Breaks, so a table shared by all texts
        // cannot hold it.
        len[kLineSeparator] = 0;
        len[kParagraphSeparator] = 0;
        len['\n'] = 0;
        len[kThirdBreak] = 0;
    }
};

const LengthTable& lengths()
{
    // Built on the first call, which C++ makes safe between threads, and only read after that.
    // Static storage also keeps its 192 KB off the stack.
    static const LengthTable t;
    return t;
}

// Tag characters U+E0030..U+E0039 and U+E0041..U+E0046 are the hexadecimal
// digits; as UTF-16 each is U+DB40 followed by U+DC30.. .
constexpr char16_t kTagHigh = 0xDB40;

int tagDigit(char16_t low)
{
    if (low >= 0xDC30 && low <= 0xDC39)
        return low - 0xDC30;
    if (low >= 0xDC41 && low <= 0xDC46)
        return low - 0xDC41 + 10;
    return -1;
}

bool isTagAt(const char16_t* u, qsizetype n, qsizetype i)
{
    // Takes in more than the hexadecimal digits, so that a run with a wrong tag in it is still
    // consumed whole; tagDigit then tells the digits apart.
    return i + 1 < n && u[i] == kTagHigh && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDC7F;
}

char16_t tagLow(unsigned digit)
{
    return static_cast<char16_t>(digit < 10 ? 0xDC30 + digit : 0xDC41 + digit - 10);
}

// The character at i: its length in UTF-16 units (tags included) and its
// bytes; count 0 for a character that stands for no byte (a stray tag).
struct Cluster {
    qsizetype units = 1;
    unsigned char bytes[2] = {0, 0};
    // Negative for a break: minus its byte length, with `bytes` left unset. A loop up to count
    // then writes nothing, and ByteLength takes the absolute value.
    int count = 0;
};

// Reads one character for both the writing and the measuring loop. `breakOut` may be null when
// only the length is wanted; otherwise the break's bytes are appended to it. The caller must
// ensure i < n and go on by `units`, which is at least 1.
Cluster clusterAt(const char16_t* u, qsizetype n, qsizetype i, const Breaks& breaks, std::string* breakOut)
{
    Cluster c;
    const char16_t ch = u[i];
    if (ch == '\n' || ch == kParagraphSeparator || ch == kLineSeparator || ch == kThirdBreak) {
        // Breaks take no tags: a tag after one is a stray of its own.
        Break b = breaks.paragraph;
        // Without a line or third kind set, these characters fall back to the paragraph kind.
        if (ch == kLineSeparator && breaks.line != Break::None)
            b = breaks.line;
        else if (ch == kThirdBreak && ThirdKind(breaks) != Break::None)
            b = ThirdKind(breaks);
        if (breakOut)
            AppendBreak(*breakOut, b);
        c.count = -BreakLength(b); // written by the caller's breakOut
        return c;
    }
    qsizetype j = i + 1;
    if (QChar::isHighSurrogate(ch) && j < n && QChar::isLowSurrogate(u[j])) {
        ++j;
        if (ch == kTagHigh) {
            // A tag with nothing before it to extend: no byte.
            c.units = 2;
            return c;
        }
    }
    // Tags after the character give the unit's code.
    unsigned code = 0;
    int digits = 0;
    bool valid = true;
    while (isTagAt(u, n, j)) {
        const int d = tagDigit(u[j + 1]);
        if (d < 0)
            valid = false;
        // Each tag adds four bits: the digits 8 and 5 give 0x85. A longer run pushes the high bits
        // out, which does no harm as only runs of 2 or 4 digits are used.
        code = (code << 4) | static_cast<unsigned>(d < 0 ? 0 : d);
        ++digits;
        j += 2;
    }
    c.units = j - i;
    // With a wrong tag or another number of digits the tags are passed over, and the character
    // before them gives the bytes.
    if (digits > 0 && valid && (digits == 2 || digits == 4)) {
        if (digits == 2) {
            c.bytes[0] = static_cast<unsigned char>(code);
            c.count = 1;
        } else {
            c.bytes[0] = static_cast<unsigned char>(code >> 8);
            c.bytes[1] = static_cast<unsigned char>(code & 0xFF);
            c.count = 2;
        }
        return c;
    }
    if (ch >= kPictureBase && ch < kPictureBase + 0x20) {
        c.bytes[0] = static_cast<unsigned char>(ch - kPictureBase);
        c.count = 1;
    } else if (ch == kPictureDel) {
        c.bytes[0] = 0x7F;
        c.count = 1;
    } else if (QChar::isSurrogate(ch)) {
        // One '?' for a whole pair as for a lone half; `units` already covers both halves.
        c.bytes[0] = '?';
        c.count = 1;
    } else {
        c.count = codepage::EncodeChar(ch, c.bytes);
        if (c.count == 0) {
            c.bytes[0] = '?';
            c.count = 1;
        }
    }
    return c;
}

} // namespace

int BreakLength(Break b)
{
    // Has to agree with AppendBreak for every kind, as ByteLength counts with this what
    // AppendFromDisplay writes with that.
    return b == Break::CrLf ? 2 : (b == Break::Join ? 0 : 1);
}

void AppendBreak(std::string& out, Break b)
{
    switch (b) {
    case Break::CrLf: out += "\r\n"; break;
    case Break::Cr: out += '\r'; break;
    case Break::Lf:
    case Break::None: out += '\n'; break;
    case Break::Join: break;
    }
}

Break ThirdKind(const Breaks& breaks)
{
    if (breaks.paragraph == Break::None || breaks.line == Break::None)
        return Break::None;
    // With CR LF and LF taken, this gives CR.
    for (Break b : {Break::CrLf, Break::Cr, Break::Lf})
        if (b != breaks.paragraph && b != breaks.line)
            return b;
    return Break::None;
}

// Steps the way clusterAt does, so that a cut at these lengths never parts a character from its
// tags. Returns 0 at or past the end; a loop that advances by it needs its own end test.
qsizetype ClusterLength(QStringView text, qsizetype i)
{
    const auto* u = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    if (i >= n)
        return 0;
    if (u[i] == '\n' || u[i] == kParagraphSeparator || u[i] == kLineSeparator || u[i] == kThirdBreak)
        return 1;
    qsizetype j = i + 1;
    if (QChar::isHighSurrogate(u[i]) && j < n && QChar::isLowSurrogate(u[j])) {
        ++j;
        // A stray tag is a character by itself and does not gather the tags after it.
        if (u[i] == kTagHigh)
            return j - i;
    }
    while (isTagAt(u, n, j))
        j += 2;
    return j - i;
}

// With no kinds set, "a", CR LF, "b", LF, "c", CR, "d" makes CR LF the paragraph kind, LF the line
// kind and CR the third. `paragraphs` then receives the byte lengths 3, 4 and 1, and thirdEnds
// holds 1.
QString ToDisplay(std::string_view sjis, Breaks& breaks, QChar paragraphChar, Paragraphs* paragraphs)
{
    const codepage::UnitTable& units = codepage::Units();
    // At most five UTF-16 units per byte (a substitute for a single byte is
    // U+FFFD and two tags of two units each); written through a pointer,
    // then cut to size.
    QString out(static_cast<qsizetype>(sjis.size()) * 5, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
    const std::size_t n = sjis.size();
    std::size_t paragraphStart = 0;
    // Writes the character and then its code, highest digit first: a byte 0x85 that does not
    // round-trip is followed by the tags for 8 and 5. A pair takes 1 + 4 * 2 = 9 units, within the
    // 10 reserved for its two bytes.
    auto special = [&o, &units](unsigned code, int digits) {
        const std::uint16_t c = units.character[code];
        *o++ = c == 0xFFFF ? char16_t(0xFFFD) : static_cast<char16_t>(c);
        for (int k = digits - 1; k >= 0; --k) {
            *o++ = kTagHigh;
            *o++ = tagLow((code >> (4 * k)) & 0xF);
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        // Printable ASCII, most of a dump or a program, first.
        if (b >= 0x20 && b < 0x7F) {
            *o++ = b;
            continue;
        }
        // A lead byte at the end, or before a byte that is no trail, falls through and is handled
        // as a single byte below.
        if (IsLeadByte(b) && i + 1 < n && IsTrailByte(p[i + 1])) {
            const unsigned code = (static_cast<unsigned>(b) << 8) | p[i + 1];
            if (units.roundTrips[code])
                *o++ = static_cast<char16_t>(units.character[code]);
            else
                special(code, 4);
            ++i;
            continue;
        }
        if (b == '\r' || b == '\n') {
            const Break kind = BreakAt(p, n, i);
            if (breaks.paragraph == Break::None)
                breaks.paragraph = kind;
            else if (breaks.line == Break::None && kind != breaks.paragraph)
                breaks.line = kind;
            // Past the LF, so that i + 1 is the start of the next paragraph in the lengths below.
            if (kind == Break::CrLf)
                ++i;
            // A line separator stays inside its block, so no paragraph ends here and its bytes
            // count towards the current one.
            if (kind == breaks.line) {
                *o++ = kLineSeparator;
                continue;
            }
            if (kind == breaks.paragraph) {
                *o++ = paragraphChar.unicode();
            } else {
                *o++ = kThirdBreak;
                // Before the push to `bytes`, while its size is still the index of the paragraph
                // being ended.
                if (paragraphs)
                    paragraphs->thirdEnds.push_back(static_cast<std::int64_t>(paragraphs->bytes.size()));
            }
            if (paragraphs) {
                paragraphs->bytes.push_back(static_cast<std::int64_t>(i + 1 - paragraphStart));
                paragraphStart = i + 1;
            }
            continue;
        }
        if (isControlByte(b))
            *o++ = picture(b);
        else if (units.roundTrips[b])
            *o++ = static_cast<char16_t>(units.character[b]);
        else
            special(b, 2);
    }
    // The rest after the last break is a paragraph even when empty: empty input gives one of
    // length 0, as a widget document has at least one block.
    if (paragraphs)
        paragraphs->bytes.push_back(static_cast<std::int64_t>(n - paragraphStart));
    out.truncate(o - reinterpret_cast<char16_t*>(out.data()));
    return out;
}

void AppendFromDisplay(std::string& out, QStringView text, const Breaks& breaks)
{
    const LengthTable& t = lengths();
    const auto* u = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    // No unit gives more than two bytes (a CR LF break is one unit; a
    // character with tags is one to two bytes for three units or more).
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(n) * 2);
    char* o = out.data() + start;
    // Apart from `out`, because appending there would land behind the oversized buffer and could
    // move it from under `o`.
    std::string breakBytes;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = u[i];
        const std::uint8_t len = t.len[c];
        // Only the first half of a possible tag is tested here; clusterAt decides whether it
        // really is one.
        if (len != 0 && !(i + 1 < n && u[i + 1] == kTagHigh)) {
            const std::uint16_t code = t.code[c];
            if (len == 2)
                *o++ = static_cast<char>(code >> 8);
            *o++ = static_cast<char>(code & 0xFF);
            ++i;
            continue;
        }
        breakBytes.clear();
        const Cluster cl = clusterAt(u, n, i, breaks, &breakBytes);
        for (int k = 0; k < cl.count; ++k)
            *o++ = static_cast<char>(cl.bytes[k]);
        for (const char b : breakBytes)
            *o++ = b;
        i += cl.units;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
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
    for (qsizetype i = 0; i < n;) {
        const char16_t c = u[i];
        const std::uint8_t len = t.len[c];
        if (len && !(i + 1 < n && u[i + 1] == kTagHigh)) {
            total += len;
            ++i;
            continue;
        }
        const Cluster cl = clusterAt(u, n, i, breaks, nullptr);
        total += cl.count < 0 ? -cl.count : cl.count;
        i += cl.units;
    }
    return total;
}

QString FromInput(QStringView typed, Breaks& breaks, QString* refused)
{
    if (refused)
        refused->clear();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(typed.size()) * 2);
    unsigned char enc[2];
    const qsizetype n = typed.size();
    // Names the first character taken out; the rest go without a word.
    auto refuse = [&](qsizetype at, qsizetype units) {
        if (refused && refused->isEmpty())
            *refused = UnencodableMessage(typed.mid(at, units));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = typed[i].unicode();
        if (c == '\r' || c == '\n' || c == kLineSeparator || c == kParagraphSeparator) {
            // CR LF is one break, not two.
            if (c == '\r' && i + 1 < n && typed[i + 1] == QLatin1Char('\n'))
                ++i;
            if (breaks.paragraph == Break::None)
                breaks.paragraph = Break::CrLf;
            AppendBreak(bytes, breaks.paragraph);
            continue;
        }
        if (QChar::isSurrogate(c)) {
            // No character beyond the BMP is in the code page; a pair goes
            // as one character, a lone half as one of its own.
            const bool pair = QChar::isHighSurrogate(c) && i + 1 < n && typed[i + 1].isLowSurrogate();
            refuse(i, pair ? 2 : 1);
            if (pair)
                ++i;
            continue;
        }
        // NUL is refused here without asking the code page.
        const int len = c == 0 ? 0 : codepage::EncodeChar(c, enc);
        if (len == 0)
            refuse(i, 1);
        else
            bytes.append(reinterpret_cast<const char*>(enc), static_cast<std::size_t>(len));
    }
    // A copy, so that ToDisplay cannot set kinds in the caller's Breaks.
    Breaks local = breaks;
    return ToDisplay(bytes, local);
}

// Only breaks and tags change; the picture symbols of control bytes go out as they are.
QString ToForeign(QStringView display)
{
    QString out;
    out.reserve(display.size());
    const auto* u = reinterpret_cast<const char16_t*>(display.utf16());
    const qsizetype n = display.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c == kParagraphSeparator || c == kLineSeparator || c == kThirdBreak)
            out += QLatin1Char('\n');
        else if (isTagAt(u, n, i))
            ++i; // the base character before the tags is what others see
        else
            out += QChar(c);
    }
    return out;
}

} // namespace peruka::platform::edittext
