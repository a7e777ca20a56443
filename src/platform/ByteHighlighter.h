// SPDX-License-Identifier: GPL-3.0-or-later
// Colouring of the shown bytes by class (model/ByteClass.h), drawn from the
// bytes on the visible lines only and never stored in the text: the
// highlighter sets the layouts' extra formats, so the text, its copies,
// searches and line counts stay as they are.
//
// - dump mode: the pairs and the character column, the bytes read back from
//   the line's own pairs (the lines around it give the context: a character
//   begun in slot 16 ends in slot 1 of the next line);
// - binary mode: each period by the byte it stands for;
// - text mode: the ~hex~ escapes in a colour of their own;
// - in every mode, the bytes changed since the load or the last save on a
//   underline (setChanged).
//
// Qt's QSyntaxHighlighter is not used: it runs over every block of a
// document at every fill (16,000 lines of a 256 KB dump nobody looks at),
// and its edit block around each pass moves the document's revision, which
// the control reads to join typed characters into one undo step. Here the
// document's changes only mark the blocks they touch as stale, and
// ByteColoring styles the stale blocks of the viewport just before they are
// shown (on the widget's update request, and at the paint for what that
// missed), setting the block's layout formats and having it laid out
// again: no edit, no change signal, no modified flag, no undo step.
#pragma once

#include "model/ChangedBytes.h"
#include "model/Notation.h"
#include "platform/ByteColors.h"

#include <QObject>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextLayout>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QPlainTextEdit;
class QTextDocument;

namespace peruka::platform {

class ByteColoring;

// The formats of one block, from its text and the blocks around it.
class ByteHighlighter {
public:
    explicit ByteHighlighter(const ByteColoring& owner) : owner_(owner) {}
    [[nodiscard]] QList<QTextLayout::FormatRange> formatsOf(const QTextBlock& block) const;

private:
    void setFormat(int start, int count, const QTextCharFormat& format) const;
    void dumpLine(const QTextBlock& block, const QString& text) const;
    void binaryLine(const QTextBlock& block, const QString& text) const;
    void textLine(const QString& text) const;
    void markShownBytes(const QTextBlock& block, const QString& text) const;
    const ByteColoring& owner_;
    mutable QList<QTextLayout::FormatRange> out_;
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

    // Styles the stale blocks of the viewport now.
    void restyleVisible();

    // For tests: the format at `pos` of `block` as styled (the ranges
    // there merged, as drawn).
    [[nodiscard]] QTextCharFormat formatAt(const QTextBlock& block, int pos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ByteHighlighter;
    void onContentsChange(int pos, int removed, int added);
    void invalidate();
    [[nodiscard]] bool stale(const QTextBlock& block) const;

    QPlainTextEdit* edit_;
    std::function<std::int64_t(int)> blockBytePos_;
    ByteHighlighter highlighter_{*this};
    QPointer<QTextDocument> doc_;
    Mode mode_ = Mode::Off;
    std::string bytes_;
    unsigned char following_ = 0;
    ByteColors colors_;
    std::array<QTextCharFormat, kByteClassCount> formats_;
    QTextCharFormat pairFormat_;
    QTextCharFormat escapeFormat_;
    QTextCharFormat changedFormat_;
    ByteRanges changed_;
    int generation_ = 1;
    bool styled_ = false; // some block of the document carries formats
    bool restyling_ = false;
};

} // namespace peruka::platform
