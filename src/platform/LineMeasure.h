// SPDX-License-Identifier: GPL-3.0-or-later
// Counts display lines the way QPlainTextEdit's document layout breaks
// them, without laying the text out in the widget: the same font, text
// option and width, with QTextLayout where it must, by arithmetic where
// that is exact.
//
// It also decides where the control cuts a long paragraph into pieces
// (see splitParagraph): Qt lays a paragraph out whole, in time that grows
// faster than its length when a run has no break opportunity, and again
// at every key typed into it; pieces of a few display lines keep both as
// cheap as for ordinary lines.
#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QTextOption>

#include "platform/EditorText.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace peruka::platform {

struct LayoutConfig {
    QFont font;
    QTextOption option;
    qreal width = 0; // the document layout's text width; 0 or less: unbounded
    qreal margin = 4; // the document margin
    bool wrap = true;
};

class LineMeasure {
public:
    // A paragraph of more bytes than this (its break not counted) is cut
    // into pieces.
    static constexpr std::size_t kLongParagraphBytes = 8192;
    // The most UTF-16 units a piece takes with word wrap, unless one
    // display line alone has more: a few lines, which Qt lays out again at
    // every key in about the time it takes for an ordinary line.
    static constexpr qsizetype kPieceUnits = 256;
    // Without wrap every piece is a display line: no longer than an
    // ordinary line, so that it stays within the view (measured: lines
    // wider than the view cost Qt about twice as much to draw and to type
    // into).
    static constexpr qsizetype kNoWrapPieceUnits = 80;

    // Drops every cached result when the configuration differs.
    void configure(const LayoutConfig& config);

    // The pieces of one long paragraph (display characters, no break in
    // it): where each ends and how many display lines it takes. A piece
    // ends at a character boundary, never inside a pair, a substitute with
    // its tags or a surrogate pair. With word wrap, where the wrap can be
    // worked out exactly (a fixed-pitch font, see emulatedWrap), a piece is
    // a run of whole display lines, so that the cuts fall where the line
    // wraps anyway and the paragraph looks as it would whole; elsewhere a
    // piece ends after the last space of its second half when there is
    // one, else at kPieceUnits (kNoWrapPieceUnits without wrap).
    struct Pieces {
        std::vector<qsizetype> ends;
        std::vector<int> lines;
    };
    [[nodiscard]] Pieces splitParagraph(QStringView text);

    // Lines of one paragraph (the text of one widget block, no break in it).
    [[nodiscard]] int paragraphLines(QStringView text);
    // Lines of a display text whose paragraphs are separated by `separator`.
    [[nodiscard]] std::int64_t textLines(QStringView text, QChar separator = QLatin1Char('\n'));
    // Lines of one paragraph given as Shift-JIS bytes, with the break kinds
    // the control uses; a break other than the line kind in it is counted
    // as the paragraph break it is in the control.
    [[nodiscard]] int paragraphLines(std::string_view bytes, const edittext::Breaks& breaks);
    // Lines of Shift-JIS bytes as the control would show them; cached by
    // content.
    [[nodiscard]] std::int64_t bytesLines(std::string_view sjis);
    // The cached result of bytesLines, or -1; and a result counted by
    // another measurer of the same configuration, kept as if counted here.
    [[nodiscard]] std::int64_t cachedBytesLines(std::string_view sjis) const;
    void rememberBytesLines(std::string_view sjis, std::int64_t lines);

    // Paragraphs counted by QTextLayout since the last configure (for tests
    // and benchmarks).
    [[nodiscard]] std::int64_t layoutsRun() const { return layoutsRun_; }

private:
    static std::uint64_t textKey(std::string_view sjis);
    int layoutLines(QStringView text);
    // Lines of a paragraph in a fixed-pitch font worked out without a
    // layout, and where each starts when `starts` is given; -1 where the
    // text is not that simple.
    int emulatedWrap(QStringView text, std::vector<qsizetype>* starts);
    qreal advance(char16_t c);
    bool inPrimaryFont(char16_t c);
    qreal clusterAdvance(QStringView cluster);
    qreal unitAdvance(unsigned code);
    int layoutBytes(std::string_view bytes, const edittext::Breaks& breaks);
    int longParagraphLines(std::string_view bytes, const edittext::Breaks& breaks);

    LayoutConfig config_;
    bool configured_ = false;
    qreal available_ = 0;   // line width for the text
    qreal safeWidth_ = 0;   // below this the sum of advances surely fits
    qreal tabAdvance_ = 0;
    // Every printable ASCII character's advance in 1/64 pixel when they
    // are all the same (a fixed-pitch font), else 0.
    std::int64_t monoAdvance64_ = 0;
    std::int64_t available64_ = 0;
    std::vector<float> advances_; // per UTF-16 unit, < 0 unknown
    std::vector<std::uint8_t> inFont_; // per UTF-16 unit: 0 unknown, 1 in the font, 2 not
    QHash<QString, qreal> clusterAdvances_; // characters with tags, characters beyond the BMP
    std::vector<float> unitAdvances_; // per unit code (see codepage::Units), < 0 unknown
    // Working storage of emulatedWrap, kept between calls.
    std::vector<std::int64_t> emulatedAdvances_;
    std::vector<std::uint8_t> emulatedFlags_;
    QHash<QString, int> paragraphCache_;
    qsizetype paragraphCacheChars_ = 0;
    std::unordered_map<std::uint64_t, std::int64_t> textCache_;
    std::int64_t layoutsRun_ = 0;
};

} // namespace peruka::platform
