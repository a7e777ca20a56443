// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ByteHighlighter.h"

#include "model/Mbcs.h"
#include "platform/EditorText.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace peruka::platform {

namespace {

// A block's user state holds the generation it was styled for; -1 (Qt's
// default) or 0 is stale.

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The bytes a dump line's pairs stand for, slot by slot (columns 3s+7 and
// 3s+8 for slot s = 1..16). Reading stops at the first place that holds
// neither a pair nor two spaces: an edited line is coloured as far as it
// keeps the shape.
struct DumpLine {
    std::string bytes;
    std::array<int, 16> slot{}; // slot of bytes[i]
};

bool ReadDumpLine(QStringView t, DumpLine& line)
{
    line.bytes.clear();
    if (t.size() < 12 || t[8] != u' ' || t[9] != u' ')
        return false;
    for (int s = 1; s <= 16; ++s) {
        const qsizetype a = 3 * s + 7;
        if (a + 1 >= t.size())
            break;
        const int hi = HexValue(t[a]), lo = HexValue(t[a + 1]);
        if (hi >= 0 && lo >= 0) {
            line.slot[line.bytes.size()] = s;
            line.bytes.push_back(static_cast<char>(hi * 16 + lo));
        } else if (t[a] != u' ' || t[a + 1] != u' ') {
            break;
        }
    }
    return true;
}

bool AllLeadBytes(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return IsLeadByte(static_cast<unsigned char>(c)); });
}

// Whether an odd run of lead-set bytes ends the dump lines before `block`:
// back over the lines that are lead bytes through, which few are.
bool OddRunBeforeLine(const QTextBlock& block)
{
    std::vector<std::string> back;
    DumpLine line;
    for (QTextBlock b = block.previous(); b.isValid(); b = b.previous()) {
        if (!ReadDumpLine(b.text(), line) || line.bytes.empty())
            break;
        back.push_back(line.bytes);
        if (!AllLeadBytes(line.bytes))
            break;
    }
    bool odd = false;
    for (auto it = back.rbegin(); it != back.rend(); ++it)
        odd = OddRunAfter(*it, odd);
    return odd;
}

} // namespace

// ---- ByteHighlighter

void ByteHighlighter::setFormat(int start, int count, const QTextCharFormat& format) const
{
    if (count > 0)
        out_.append({start, count, format});
}

QList<QTextLayout::FormatRange> ByteHighlighter::formatsOf(const QTextBlock& block) const
{
    out_.clear();
    const QString text = block.text();
    switch (owner_.mode_) {
    case ByteColoring::Mode::Dump: dumpLine(block, text); break;
    case ByteColoring::Mode::Binary: binaryLine(block, text); break;
    case ByteColoring::Mode::Text: textLine(text); break;
    case ByteColoring::Mode::Off: break;
    }
    if (owner_.mode_ == ByteColoring::Mode::Text || owner_.mode_ == ByteColoring::Mode::Binary)
        markShownBytes(block, text);
    QList<QTextLayout::FormatRange> out;
    out.swap(out_);
    return out;
}

void ByteHighlighter::dumpLine(const QTextBlock& block, const QString& text) const
{
    DumpLine line;
    if (!ReadDumpLine(text, line) || line.bytes.empty())
        return;
    unsigned char next = 0;
    const QTextBlock after = block.next();
    if (!after.isValid()) {
        next = owner_.following_;
    } else {
        DumpLine nextLine;
        if (ReadDumpLine(after.text(), nextLine) && !nextLine.bytes.empty())
            next = static_cast<unsigned char>(nextLine.bytes[0]);
    }
    const std::vector<ByteClass> classes = ByteClassesOf(line.bytes, {OddRunBeforeLine(block), next});
    const auto& formats = owner_.formats_;
    const int n = static_cast<int>(classes.size());
    // The changed bytes of the line: their pairs now, their characters
    // below (a format given later wins where they overlap).
    const std::int64_t lineStart = std::int64_t{16} * block.blockNumber();
    const ByteRanges& changed = owner_.changed_;
    const bool anyChanged = !changed.empty() && changed.back().second > lineStart
                         && changed.front().first < lineStart + 16;
    auto isChanged = [&](int j) { return anyChanged && InByteRanges(changed, lineStart + line.slot[j] - 1); };
    const auto markPairs = [&] {
        for (int j = 0; j < n; ++j)
            if (isChanged(j))
                setFormat(3 * line.slot[j] + 7, 2, owner_.changedFormat_);
    };

    // The pairs; the two of one character with the space between them.
    for (int j = 0; j < n; ++j) {
        const ByteClass c = classes[j];
        const int col = 3 * line.slot[j] + 7;
        if (c == ByteClass::Lead && j + 1 < n && classes[j + 1] == ByteClass::Trail) {
            setFormat(col, 3 * (line.slot[j + 1] - line.slot[j]) + 2, owner_.pairFormat_);
            ++j;
        } else if (c == ByteClass::Lead || c == ByteClass::Trail) {
            setFormat(col, 2, owner_.pairFormat_);
        } else if (c != ByteClass::Printable) {
            setFormat(col, 2, formats[static_cast<std::size_t>(c)]);
        }
    }

    // The character column from column 59: each slot one character of the
    // widget text, a double-byte character one for its two slots.
    for (qsizetype i = 0; i < 59; ++i)
        if (text[i].unicode() >= 0x80) {
            markPairs();
            return;
        }
    std::array<int, 17> bySlot;
    bySlot.fill(-1);
    for (int j = 0; j < n; ++j)
        bySlot[static_cast<std::size_t>(line.slot[j])] = j;
    qsizetype at = 59;
    std::vector<std::pair<int, int>> changedAt;
    for (int s = 1; s <= 16 && at < text.size(); ++s) {
        const int j = bySlot[static_cast<std::size_t>(s)];
        if (j < 0 || classes[j] == ByteClass::Trail) {
            ++at; // a space: no byte, or the end of a character begun on the line before
            continue;
        }
        const qsizetype len = edittext::ClusterLength(text, at);
        if (len <= 0)
            break;
        const ByteClass c = classes[j];
        if (c != ByteClass::Printable)
            setFormat(static_cast<int>(at), static_cast<int>(len), formats[static_cast<std::size_t>(c)]);
        const bool pair = c == ByteClass::Lead && j + 1 < n && classes[j + 1] == ByteClass::Trail;
        if (isChanged(j) || (pair && isChanged(j + 1)))
            changedAt.emplace_back(static_cast<int>(at), static_cast<int>(len));
        at += len;
        if (pair)
            ++s;
    }
    markPairs();
    for (const auto& [start, count] : changedAt)
        setFormat(start, count, owner_.changedFormat_);
}

void ByteHighlighter::binaryLine(const QTextBlock& block, const QString& text) const
{
    const std::string& bytes = owner_.bytes_;
    std::int64_t pos = owner_.blockBytePos_ ? owner_.blockBytePos_(block.blockNumber()) : -1;
    if (pos < 0)
        return;
    const auto size = static_cast<std::int64_t>(bytes.size());
    for (qsizetype i = 0; i < text.size() && pos < size;) {
        const qsizetype len = edittext::ClusterLength(text, i);
        if (len <= 0)
            break;
        const auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(pos)]);
        if (len == 1 && text[i] == u'.' && b != '.')
            setFormat(static_cast<int>(i), 1, owner_.formats_[static_cast<std::size_t>(SingleByteClass(b))]);
        if (len == 1 && text[i] == QChar(edittext::kLineSeparator))
            pos += b == '\r' && pos + 1 < size && bytes[static_cast<std::size_t>(pos + 1)] == '\n' ? 2 : 1;
        else
            pos += edittext::ByteLength(QStringView(text).mid(i, len), {});
        i += len;
    }
}

void ByteHighlighter::markShownBytes(const QTextBlock& block, const QString& text) const
{
    const ByteRanges& changed = owner_.changed_;
    if (changed.empty() || !owner_.blockBytePos_)
        return;
    std::int64_t pos = owner_.blockBytePos_(block.blockNumber());
    if (pos < 0 || pos >= changed.back().second)
        return;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = edittext::ClusterLength(text, i);
        if (len <= 0)
            break;
        std::int64_t bytes = 0;
        if (len == 1 && text[i] == QChar(edittext::kLineSeparator)) {
            const std::string& shown = owner_.bytes_;
            const auto at = static_cast<std::size_t>(pos);
            bytes = at + 1 < shown.size() && shown[at] == '\r' && shown[at + 1] == '\n' ? 2 : 1;
        } else {
            bytes = edittext::ByteLength(QStringView(text).mid(i, len), {});
        }
        bool hit = false;
        for (std::int64_t k = 0; k < std::max<std::int64_t>(bytes, 1) && !hit; ++k)
            hit = InByteRanges(changed, pos + k);
        if (hit)
            setFormat(static_cast<int>(i), static_cast<int>(len), owner_.changedFormat_);
        pos += bytes;
        i += len;
        if (pos >= changed.back().second)
            break;
    }
}

void ByteHighlighter::textLine(const QString& text) const
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] != u'~')
            continue;
        if (i + 1 < n && text[i + 1] == u'~') {
            ++i; // a tilde written twice
            continue;
        }
        const qsizetype close = text.indexOf(u'~', i + 1);
        if (close < 0)
            return;
        const qsizetype digits = close - i - 1;
        bool hex = digits > 0 && digits % 2 == 0;
        for (qsizetype k = i + 1; hex && k < close; ++k)
            hex = HexValue(text[k]) >= 0;
        if (hex) {
            setFormat(static_cast<int>(i), static_cast<int>(close - i + 1), owner_.escapeFormat_);
            i = close;
        }
    }
}

// ---- ByteColoring

ByteColoring::ByteColoring(QPlainTextEdit* edit, std::function<std::int64_t(int)> blockBytePos, QObject* parent)
    : QObject(parent), edit_(edit), blockBytePos_(std::move(blockBytePos))
{
    setColors(ByteColors::FromPalette(edit_->palette()));
    connect(edit_, &QPlainTextEdit::updateRequest, this, [this] { restyleVisible(); });
    edit_->viewport()->installEventFilter(this);
    attach();
}

ByteColoring::~ByteColoring() = default;

void ByteColoring::attach()
{
    QTextDocument* doc = edit_->document();
    if (doc == doc_)
        return;
    if (doc_)
        disconnect(doc_, nullptr, this, nullptr);
    doc_ = doc;
    styled_ = false;
    connect(doc, &QTextDocument::contentsChange, this, &ByteColoring::onContentsChange);
}

void ByteColoring::setMode(Mode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    invalidate();
}

void ByteColoring::setBytes(std::string bytes, unsigned char following)
{
    bytes_ = std::move(bytes);
    following_ = following;
    invalidate();
}

void ByteColoring::setChanged(ByteRanges ranges)
{
    if (ranges == changed_)
        return;
    changed_ = std::move(ranges);
    invalidate();
}

void ByteColoring::setColors(const ByteColors& colors)
{
    colors_ = colors;
    for (int c = 0; c < kByteClassCount; ++c) {
        QTextCharFormat f;
        f.setForeground(colors_.foreground[static_cast<std::size_t>(c)]);
        formats_[static_cast<std::size_t>(c)] = f;
    }
    pairFormat_ = QTextCharFormat();
    pairFormat_.setForeground(colors_.of(ByteClass::Lead));
    pairFormat_.setBackground(colors_.pairBackground);
    escapeFormat_ = QTextCharFormat();
    escapeFormat_.setForeground(colors_.escape);
    changedFormat_ = QTextCharFormat();
    changedFormat_.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    changedFormat_.setUnderlineColor(colors_.changed);
    invalidate();
}

void ByteColoring::invalidate()
{
    ++generation_;
    if (edit_->isVisible())
        edit_->viewport()->update();
}

bool ByteColoring::stale(const QTextBlock& block) const
{
    return block.userState() != generation_;
}

void ByteColoring::onContentsChange(int pos, int removed, int added)
{
    if (restyling_ || !doc_)
        return;
    // Every line's colours may follow from the edit: a changed run of lead
    // bytes pairs the lines after it anew, and in binary and text modes the
    // byte offsets after the edit moved. Only the lines in view are styled
    // again, and only those whose formats come out different are laid out.
    ++generation_;
    (void)pos;
    (void)removed;
    (void)added;
}

void ByteColoring::restyleVisible()
{
    if (restyling_)
        return;
    // The control gives a large new text a fresh document (see RichEdit):
    // its blocks carry no formats and no stamps yet.
    if (edit_->document() != doc_)
        attach();
    if (mode_ == Mode::Off && !styled_)
        return;
    const QTextBlock first = edit_->cursorForPosition(QPoint(0, 0)).block();
    const QTextBlock last = edit_->cursorForPosition(QPoint(0, std::max(0, edit_->viewport()->height() - 1))).block();
    if (!first.isValid())
        return;
    restyling_ = true;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        QTextLayout* layout = b.layout();
        // A composition in progress keeps the input method's own formats.
        if (stale(b) && layout && layout->preeditAreaText().isEmpty()) {
            QList<QTextLayout::FormatRange> formats = highlighter_.formatsOf(b);
            b.setUserState(generation_);
            if (formats != layout->formats()) {
                layout->setFormats(formats);
                // Laid out again, with no edit and no change signal.
                doc_->markContentsDirty(b.position(), b.length());
            }
        }
        if (b == last || (last.isValid() && b.blockNumber() >= last.blockNumber()))
            break;
    }
    restyling_ = false;
    if (mode_ != Mode::Off)
        styled_ = true;
}

QTextCharFormat ByteColoring::formatAt(const QTextBlock& block, int pos) const
{
    // Overlapping ranges merge in order, as the layout draws them.
    QTextCharFormat out;
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (pos >= r.start && pos < r.start + r.length)
            out.merge(r.format);
    return out;
}

bool ByteColoring::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == edit_->viewport())
        restyleVisible();
    return QObject::eventFilter(watched, event);
}

} // namespace peruka::platform
