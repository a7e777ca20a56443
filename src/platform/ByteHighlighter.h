// SPDX-License-Identifier: GPL-3.0-or-later
// Colouring of the shown bytes by class (model/ByteClass.h), drawn from the
// bytes on the visible lines only and never stored in the text, so the
// text, its copies, searches and line counts stay as they are.
//
// - dump mode: the pairs and the character column, the bytes read back from
//   the line's own pairs (the lines around it give the context: a character
//   begun in slot 16 ends in slot 1 of the next line);
// - binary mode: each period by the byte it stands for;
// - text mode: the ~hex~ escapes in a colour of their own;
// - in every mode, the bytes changed since the load or the last save on a
//   underline (setChanged).
//
// Nothing is stored in the document: no layout formats, no edit, no change
// signal, no relayout. The control's paint asks drawBlock() for each line
// it shows; the line's style (a few bits a character) is worked out from
// its text and the lines around it the first time it is painted and kept
// while they stay the same, and its glyphs, taken once from the widget's
// own layout, are drawn a colour at a time for the whole view (a line
// whose glyphs do not match its characters one for one is drawn by the
// widget with the styles as formats, at its paint only). Lines not
// painted cost nothing, whatever an edit, a fill or a page turn does to
// them. Qt's QSyntaxHighlighter is not used: it runs over every block of a
// document at every fill, and layouts given formats are cut into a run per
// colour, which costs at every layout and every paint.
#pragma once

#include "model/ChangedBytes.h"
#include "model/Notation.h"
#include "platform/ByteColors.h"

#include <QFont>
#include <QGlyphRun>
#include <QObject>
#include <QPointer>
#include <QRawFont>
#include <QTextCharFormat>
#include <QTextLayout>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;
class QPlainTextEdit;
class QTextDocument;

namespace peruka::platform {

class ByteColoring;

// The style of each UTF-16 character of a line: its foreground (Style::Fg
// bits: 0 the text's own colour, 1 + a ByteClass, kEscapeFg), whether it
// stands on the pair tint, whether it is underlined as changed.
namespace style {
inline constexpr std::uint8_t kFg = 0x0F;
inline constexpr std::uint8_t kEscapeFg = 1 + kByteClassCount;
inline constexpr std::uint8_t kPair = 0x10;
inline constexpr std::uint8_t kChanged = 0x20;
} // namespace style

// The style of one line, from its text and the lines around it.
class ByteHighlighter {
public:
    explicit ByteHighlighter(const ByteColoring& owner) : owner_(owner) {}
    // `oddBefore` and `following`: the dump context (see ByteContext);
    // `changedSlots`: bit s - 1 for a changed byte in slot s (dump mode).
    void styleOf(const QTextBlock& block, const QString& text, bool oddBefore, unsigned char following,
                 std::uint16_t changedSlots, std::vector<std::uint8_t>& out) const;

private:
    void set(int start, int count, std::uint8_t bits, std::uint8_t mask) const;
    void dumpLine(const QString& text, bool oddBefore, unsigned char following, std::uint16_t changedSlots) const;
    void binaryLine(const QTextBlock& block, const QString& text) const;
    void textLine(const QString& text) const;
    void markShownBytes(const QTextBlock& block, const QString& text) const;
    const ByteColoring& owner_;
    mutable std::vector<std::uint8_t>* out_ = nullptr;
};

class ByteColoring final : public QObject {
    Q_OBJECT

public:
    enum class Mode : std::uint8_t { Off, Text, Dump, Binary };

    // `blockBytePos` gives the byte offset in the shown text of a widget
    // block (by number); binary mode needs it to find what a period
    // stands for.
    ByteColoring(QPlainTextEdit* edit, std::function<std::int64_t(int)> blockBytePos, QObject* parent = nullptr);
    ~ByteColoring() override;
    ByteColoring(const ByteColoring&) = delete;
    ByteColoring& operator=(const ByteColoring&) = delete;

    // Follows the widget's document; restyleVisible() does it too when the
    // widget has been given another.
    void attach();

    // The colouring of a notation (crystal mode has none), or Off.
    [[nodiscard]] static Mode ForNotation(TMode notation, bool on)
    {
        if (!on)
            return Mode::Off;
        switch (notation) {
        case TMode::Text: return Mode::Text;
        case TMode::Dump: return Mode::Dump;
        case TMode::Binary: return Mode::Binary;
        case TMode::Crystal: break;
        }
        return Mode::Off;
    }
    void setMode(Mode mode);
    [[nodiscard]] Mode mode() const { return mode_; }
    // The bytes of the shown block (binary mode) and the byte after it
    // (the next block's first, 0 after the last): what a period stands
    // for, and whether a dump's last byte begins a character.
    void setBytes(std::string bytes, unsigned char following);
    // The bytes changed since the document was loaded or last saved, shown
    // underlined: offsets into the dump's bytes in dump mode
    // (line n holds bytes 16n to 16n + 15), into the shown text's bytes in
    // the other modes (found through `blockBytePos`).
    void setChanged(ByteRanges ranges);
    [[nodiscard]] const ByteRanges& changed() const { return changed_; }
    void setColors(const ByteColors& colors);
    [[nodiscard]] const ByteColors& colors() const { return colors_; }

    // Styles the lines in view now, as the next paint would.
    void restyleVisible();

    // The control's paint of the lines in view, one call a line between
    // beginPaint and endPaint. drawBlock draws `block` (its layout at
    // `offset`) with the widget's `selections` (the block's own character
    // ranges, the overwrite caret's among them), coloured; false when the
    // line has no colour at all and is left to the widget's own drawing.
    [[nodiscard]] bool active() const { return mode_ != Mode::Off; }
    void beginPaint();
    bool drawBlock(QPainter& painter, const QTextBlock& block, const QPointF& offset,
                   const QList<QTextLayout::FormatRange>& selections, const QRectF& clip);
    void endPaint(QPainter& painter);

    // The colouring of a widget that has one (set up by the constructor).
    [[nodiscard]] static ByteColoring* Of(const QPlainTextEdit* edit);

    // For tests: the format at `pos` of `block` as last styled for a paint
    // (the pair tint, the foreground and the underline merged, as drawn);
    // an empty format for a line not styled since its text changed.
    [[nodiscard]] QTextCharFormat formatAt(const QTextBlock& block, int pos) const;
    // For tests: the lines styled since the last change of the mode, the
    // bytes or the colours.
    [[nodiscard]] std::size_t styledLines() const { return styled_.size(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ByteHighlighter;
    // One character's glyph in the widget's layout of its line.
    struct Glyph {
        quint32 index = 0;
        QPointF pos; // in the layout's coordinates
        int font = 0; // into fonts_
        int ch = 0;   // the character it draws
    };
    struct Styled {
        QString text;
        int generation = 0;
        bool oddBefore = false;
        unsigned char following = 0;
        std::uint16_t changedSlots = 0;
        std::string bytes; // dump mode: the line's bytes, for the line after it
        std::vector<std::uint8_t> style;
        bool any = false; // some character has a style
        // The glyphs, for the layout they were taken from (its lines'
        // starts, lengths and widths); none when they could not be matched
        // to the characters one for one.
        bool glyphsTaken = false;
        bool glyphsMatched = false;
        std::vector<std::array<qreal, 4>> lines;
        std::vector<Glyph> glyphs;
        std::vector<qreal> left, right; // each character's extent, by character
        std::vector<int> lineOf;
    };
    // What a paint carries from one line to the next.
    struct Carry {
        int block = -2;
        bool oddAfter = false;
        int nextBlock = -2;
        QString nextText;
    };
    struct Batch {
        int font = 0;
        QRgb color = 0;
        QList<quint32> indexes;
        QList<QPointF> positions;
    };

    void onContentsChange(int pos, int removed, int added);
    void invalidate();
    Styled& styleBlock(const QTextBlock& block);
    void takeGlyphs(const QTextBlock& block, Styled& s);
    bool matchGlyphs(const QTextLayout& layout, const std::vector<QList<QGlyphRun>>& runs, Styled& s,
                     bool userDefinedBlank);
    [[nodiscard]] int fontIndex(const QRawFont& font);
    [[nodiscard]] std::uint16_t changedSlotsOf(int line) const;
    [[nodiscard]] QColor foregroundOf(std::uint8_t bits) const;
    void drawWithFormats(QPainter& painter, const QTextBlock& block, const Styled& s, const QPointF& offset,
                         const QList<QTextLayout::FormatRange>& selections, const QRectF& clip) const;
    void pruneAround(int first, int last);

    QPointer<QPlainTextEdit> edit_;
    std::function<std::int64_t(int)> blockBytePos_;
    ByteHighlighter highlighter_{*this};
    QPointer<QTextDocument> doc_;
    Mode mode_ = Mode::Off;
    std::string bytes_;
    unsigned char following_ = 0;
    ByteColors colors_;
    std::array<QColor, 2 + kByteClassCount> foregrounds_; // by style::kFg
    ByteRanges changed_;
    int generation_ = 1;
    std::unordered_map<int, Styled> styled_; // by block number
    Carry carry_;
    QFont paintFont_;
    qreal underlinePos_ = 1;
    qreal underlineWidth_ = 0; // 0: not worked out yet
    std::vector<QRawFont> fonts_;
    std::vector<Batch> batches_;
    std::vector<QRectF> underlines_;
    int paintFirst_ = -1;
    int paintLast_ = -1;
};

} // namespace peruka::platform
