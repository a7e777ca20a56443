// SPDX-License-Identifier: GPL-3.0-or-later
// The editor control's text: how Shift-JIS bytes become the characters of
// the widget and back, losslessly.
//
// Every unit (see model/CodePage.h) becomes characters of its own:
// - a unit whose character encodes back to the same bytes: that character;
// - a control byte other than tab, CR and LF: its Control Pictures symbol
//   (U+2400 + byte, U+2421 for 0x7F), so that it is visible and survives
//   the widget, which drops or reinterprets controls;
// - every other unit (undecodable bytes and pairs, a lone lead byte, the
//   code page's duplicate characters): the decoded character, or U+FFFD
//   when there is none, followed by the unit's code in hexadecimal written
//   with tag characters (U+E0030.., 2 digits for a byte, 4 for a pair).
//   Tags are invisible and extend the character before them into one
//   grapheme, so the caret and the selection take the unit as a whole.
// None of these substitutes is a character of the code page, so the
// mapping is one to one and needs no side table that an edit or an undo
// could get out of step with.
//
// Line breaks: the first kind in the text (CR LF, CR, LF) is the widget's
// paragraph break, a second kind the widget's line separator U+2028 (it
// breaks the line as well), and a third kind a paragraph break too, written
// in display strings as CR (kThirdBreak). A widget block never holds a CR:
// the control keeps the third kind in the format of the block after the
// break and shows a mark of it at the end of the line (see RichEdit.cpp).
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peruka::platform::edittext {

// Join is no byte at all: the control's cut between two pieces of one long
// paragraph (see LineMeasure::splitParagraph), a block break in the widget
// that stands for nothing in the text.
enum class Break : std::uint8_t { None, CrLf, Cr, Lf, Join };

struct Breaks {
    Break paragraph = Break::None; // what the widget's paragraph break stands for
    Break line = Break::None;      // what U+2028 stands for
    friend bool operator==(const Breaks&, const Breaks&) = default;
};

inline constexpr char16_t kLineSeparator = 0x2028;
inline constexpr char16_t kParagraphSeparator = 0x2029;
// A break of the third kind in display strings.
inline constexpr char16_t kThirdBreak = u'\r';

// The kind that is neither the paragraph nor the line kind once both are
// set; None before.
[[nodiscard]] Break ThirdKind(const Breaks& breaks);

// Paragraphs of a display text as the widget's blocks: the byte length of
// every one, its break included, and the indices of those that end in a
// break of the third kind.
struct Paragraphs {
    std::vector<std::int64_t> bytes;
    std::vector<std::int64_t> thirdEnds;
};

// UTF-16 units of the character that starts at `i`, its tags included.
[[nodiscard]] qsizetype ClusterLength(QStringView text, qsizetype i);

// Display characters of `sjis`. Paragraph breaks are written as
// `paragraphChar`, third-kind breaks as kThirdBreak (so a paragraph break
// after a third-kind break is not taken for the LF of a CR LF, give
// U+2029 for setPlainText). Kinds not yet set in `breaks` are set in order
// of appearance. When `paragraphs` is given, it receives the paragraphs as
// the widget's blocks (a third-kind break ends one).
[[nodiscard]] QString ToDisplay(std::string_view sjis, Breaks& breaks, QChar paragraphChar = QLatin1Char('\n'),
                                Paragraphs* paragraphs = nullptr);

// The bytes of display characters; '\n' and U+2029 are paragraph breaks,
// kThirdBreak a third-kind break. A character that has no bytes (not made
// by ToDisplay or FromInput) is '?'.
[[nodiscard]] std::string FromDisplay(QStringView text, const Breaks& breaks);
void AppendFromDisplay(std::string& out, QStringView text, const Breaks& breaks);
// Same length as FromDisplay(text).size(), without building it.
[[nodiscard]] std::int64_t ByteLength(QStringView text, const Breaks& breaks);
// Byte length of the break kind, and its bytes (None as LF, Join none).
[[nodiscard]] int BreakLength(Break b);
// The kind of the line break that starts at p[i], a CR or an LF of p[0..n).
[[nodiscard]] inline Break BreakAt(const unsigned char* p, std::size_t n, std::size_t i) noexcept
{
    if (p[i] == '\n')
        return Break::Lf;
    return i + 1 < n && p[i + 1] == '\n' ? Break::CrLf : Break::Cr;
}
void AppendBreak(std::string& out, Break b);

// Characters typed, composed, pasted or dropped, as they enter the control:
// what the code page cannot hold is taken out (never turned into '?', which
// would store a byte nobody typed), and so is NUL, a lone surrogate and a
// character beyond the BMP; every line break (CR LF, CR, LF, U+2028,
// U+2029) becomes one paragraph break '\n'; the rest is shown as the bytes
// it will be stored as. `refused` (when given) receives the status message
// that names the first character taken out ("😀" は Shift-JIS で表せません),
// or is cleared when every character entered. Sets breaks.paragraph to
// CR LF when it is still unset and a break enters.
[[nodiscard]] QString FromInput(QStringView typed, Breaks& breaks, QString* refused = nullptr);

// Display text for another program (the clipboard's plain text): breaks of
// every kind as '\n', substitutes of undecodable units as U+FFFD.
[[nodiscard]] QString ToForeign(QStringView display);

} // namespace peruka::platform::edittext
