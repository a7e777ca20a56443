// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ByteHighlighter.h"

#include "model/Mbcs.h"
#include "platform/EditorText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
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
    // Both letter cases are accepted and -1 means no hex digit, so callers test for >= 0 before
    // they combine two results.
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
    // Only the first bytes.size() entries of slot mean anything: a DumpLine that is used again
    // keeps the old ones beyond them.
    std::string bytes;
    std::array<int, 16> slot{}; // slot of bytes[i]
};

// True says only that the line has the shape of a dump line; bytes may still be empty, which
// callers test for themselves. Blank slots are passed over, so the index of a byte is not its
// slot: with slots 1 and 2 blank and a pair at column 16, slot[0] is 3.
bool ReadDumpLine(QStringView t, DumpLine& line)
{
    line.bytes.clear();
    // Twelve characters reach just past the first pair, at columns 10 and 11, so the two separator
    // columns can be read without a further check.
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
            // One digit beside a space, or any other character, ends the reading here; the bytes
            // found before it are kept.
            break;
        }
    }
    return true;
}

// An empty string passes this test as well, so the caller rules out lines without bytes first.
bool AllLeadBytes(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return IsLeadByte(static_cast<unsigned char>(c)); });
}

// Whether an odd run of lead-set bytes ends the dump lines before `block`:
// back over the lines that are lead bytes through, which few are.
bool OddRunBeforeLine(const QTextBlock& block)
{
    // The lines are gathered walking upwards but must be replayed downwards, because OddRunAfter
    // takes the state left by the line above. The line that stops the walk for holding some other
    // byte is still gathered, since a run may begin after its last such byte; what stands above it
    // cannot matter.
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

void ByteHighlighter::set(int start, int count, std::uint8_t bits, std::uint8_t mask) const
{
    // Works only while styleOf has lent out_. The bits under mask are replaced and the others
    // kept, so marking a character as changed leaves its colour and pair tint alone. The range is
    // clipped at both ends, so callers need not check it against the text.
    std::vector<std::uint8_t>& out = *out_;
    const int end = std::min(static_cast<int>(out.size()), start + count);
    for (int i = std::max(0, start); i < end; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((out[static_cast<std::size_t>(i)] & ~mask) | bits);
}

// Fills out with one style byte for each UTF-16 unit of text, 0 meaning drawn as the widget would.
// The vector is lent to the line methods through out_ and taken back at the end. Dump lines mark
// their changed bytes themselves, by slot; the text and binary modes get theirs from
// markShownBytes, by byte offset.
void ByteHighlighter::styleOf(const QTextBlock& block, const QString& text, bool oddBefore, unsigned char following,
                              std::uint16_t changedSlots, std::vector<std::uint8_t>& out) const
{
    out.assign(static_cast<std::size_t>(text.size()), 0);
    out_ = &out;
    switch (owner_.mode_) {
    case ByteColoring::Mode::Dump: dumpLine(text, oddBefore, following, changedSlots); break;
    case ByteColoring::Mode::Binary: binaryLine(block, text); break;
    case ByteColoring::Mode::Text: textLine(text); break;
    case ByteColoring::Mode::Off: break;
    }
    if (owner_.mode_ == ByteColoring::Mode::Text || owner_.mode_ == ByteColoring::Mode::Binary)
        markShownBytes(block, text);
    out_ = nullptr;
}

namespace {

// Shifted by one so that 0 in the foreground bits can mean no colour of its own: the class with
// value 2 is stored as 3. setColors fills foregrounds_ with the same shift, and the two must stay
// in step.
std::uint8_t FgOf(ByteClass c)
{
    return static_cast<std::uint8_t>(1 + static_cast<int>(c));
}

} // namespace

// Styles the hex pairs first and then the character column, both from one classification of the
// line's bytes. The context matters at the edges: oddBefore tells whether the first byte may
// complete a character begun on the line above, and following lets a last lead byte be judged by
// what comes after it.
void ByteHighlighter::dumpLine(const QString& text, bool oddBefore, unsigned char following,
                               std::uint16_t changedSlots) const
{
    DumpLine line;
    if (!ReadDumpLine(text, line) || line.bytes.empty())
        return;
    std::vector<ByteClass> classes;
    ClassifyByteClasses(line.bytes, {oddBefore, following}, classes);
    const int n = static_cast<int>(classes.size());
    using namespace style;
    // Slot 1 is bit 0 of the mask, so slot 3 is tested with a shift of 2.
    auto isChanged = [&](int j) { return (changedSlots >> (line.slot[j] - 1)) & 1; };

    // The pairs; the two of one character with the space between them.
    for (int j = 0; j < n; ++j) {
        const ByteClass c = classes[j];
        const int col = 3 * line.slot[j] + 7;
        // The length comes from the slots: for neighbours it is 3 * 1 + 2 = 5 characters, as in
        // "82 A0", which tints the space between them too. The trail byte is then skipped, as it
        // has been styled with its lead.
        if (c == ByteClass::Lead && j + 1 < n && classes[j + 1] == ByteClass::Trail) {
            set(col, 3 * (line.slot[j + 1] - line.slot[j]) + 2, FgOf(ByteClass::Lead) | kPair, kFg | kPair);
            // Half of a character whose other half is not beside it on this line gets the same
            // colour and tint as a whole pair, over its own two digits.
            ++j;
        } else if (c == ByteClass::Lead || c == ByteClass::Trail) {
            set(col, 2, FgOf(ByteClass::Lead) | kPair, kFg | kPair);
        } else if (c != ByteClass::Printable) {
            set(col, 2, FgOf(c), kFg);
        }
    }
    // Changes are marked in a pass of their own because they go by byte, not by character: a pair
    // with one changed byte has only that byte's digits underlined.
    if (changedSlots != 0)
        for (int j = 0; j < n; ++j)
            if (isChanged(j))
                set(3 * line.slot[j] + 7, 2, kChanged, kChanged);

    // The character column from column 59: each slot one character of the
    // widget text, a double-byte character one for its two slots.
    for (qsizetype i = 0; i < 59; ++i)
        if (text[i].unicode() >= 0x80)
            return;
    // Maps a slot back to its index in the line's bytes, -1 where the slot is blank. Entry 0 is
    // unused, so that slots 1 to 16 index it directly.
    std::array<int, 17> bySlot;
    bySlot.fill(-1);
    for (int j = 0; j < n; ++j)
        bySlot[static_cast<std::size_t>(line.slot[j])] = j;
    qsizetype at = 59;
    for (int s = 1; s <= 16 && at < text.size(); ++s) {
        const int j = bySlot[static_cast<std::size_t>(s)];
        // A trail byte met here has no lead just before it on this line, since the trail of a
        // whole pair is stepped over at the end of the loop.
        if (j < 0 || classes[j] == ByteClass::Trail) {
            ++at; // a space: no byte, or the end of a character begun on the line before
            continue;
        }
        // One shown character can take several UTF-16 units, so the text position advances by its
        // length while the slot advances by bytes.
        const qsizetype len = edittext::ClusterLength(text, at);
        if (len <= 0)
            break;
        const ByteClass c = classes[j];
        if (c != ByteClass::Printable)
            set(static_cast<int>(at), static_cast<int>(len), FgOf(c), kFg);
        // Both bytes share one character here, so a change to either underlines the whole of it,
        // and the slot counter takes an extra step for the second byte.
        const bool pair = c == ByteClass::Lead && j + 1 < n && classes[j + 1] == ByteClass::Trail;
        if (isChanged(j) || (pair && isChanged(j + 1)))
            set(static_cast<int>(at), static_cast<int>(len), kChanged, kChanged);
        at += len;
        if (pair)
            ++s;
    }
}

// Walks the shown text and the document's bytes side by side, starting at the offset that
// blockBytePos_ gives for the block. With no such function, or a negative offset, the line stays
// unstyled. The walk is right only as long as each character moves pos by exactly the bytes it
// stands for.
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
        // A dot on screen whose byte is not a dot stands in for a byte that is not shown as
        // itself; it takes the colour of that byte's class. A real dot is left plain.
        if (len == 1 && text[i] == u'.' && b != '.')
            set(static_cast<int>(i), 1, FgOf(SingleByteClass(b)), style::kFg);
        // A line separator in the text stands for a line break in the bytes: CR LF advances two
        // bytes, anything else one. Counting CR LF as one would shift the colours of the rest of
        // the block.
        if (len == 1 && text[i] == QChar(edittext::kLineSeparator))
            pos += b == '\r' && pos + 1 < size && bytes[static_cast<std::size_t>(pos + 1)] == '\n' ? 2 : 1;
        else
            pos += edittext::ByteLength(QStringView(text).mid(i, len), {});
        i += len;
    }
}

// Marks the characters that stand for at least one changed byte. The ranges are in ascending order
// with the end excluded, so a block that starts at or beyond the last range's end has nothing to
// mark; the test for an empty list must come before back() is used.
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
        // A character that counts for no bytes is still tested at its own position, hence the
        // minimum of 1; pos does not move for it.
        for (std::int64_t k = 0; k < std::max<std::int64_t>(bytes, 1) && !hit; ++k)
            hit = InByteRanges(changed, pos + k);
        if (hit)
            set(static_cast<int>(i), static_cast<int>(len), style::kChanged, style::kChanged);
        pos += bytes;
        i += len;
        // Nothing after the last range can be changed, so the rest of a long line is not measured.
        if (pos >= changed.back().second)
            break;
    }
}

// Colours escapes, tildes included: "~82A0~" has four digits and gets six characters coloured,
// while "~abc~" has an odd number and stays plain. When the text between two tildes is not hex,
// the search goes on with the next character, so the closing tilde may open an escape: in "~x~41~"
// the last four characters are coloured.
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
        // Without another tilde in the line no later escape can be closed either, so the scan
        // ends.
        if (close < 0)
            return;
        const qsizetype digits = close - i - 1;
        bool hex = digits > 0 && digits % 2 == 0;
        for (qsizetype k = i + 1; hex && k < close; ++k)
            hex = HexValue(text[k]) >= 0;
        if (hex) {
            set(static_cast<int>(i), static_cast<int>(close - i + 1), style::kEscapeFg, style::kFg);
            i = close;
        }
    }
}

// ---- ByteColoring

namespace {

// The limit is the end of the layout line, not of the text, so a surrogate pair is never counted
// across it.
bool IsPairAt(const QString& text, int i, int end)
{
    return text[i].isHighSurrogate() && i + 1 < end && text[i + 1].isLowSurrogate();
}

// U+E0000 to U+E007F.
bool IsTagAt(const QString& text, int i)
{
    return i + 1 < text.size() && text[i].unicode() == 0xDB40 && text[i + 1].unicode() >= 0xDC00
        && text[i + 1].unicode() <= 0xDC7F;
}

// The dynamic property that ties the widget to its colouring; the constructor sets it, Of reads it
// and the destructor clears it.
constexpr const char* kColoringProperty = "peruka_byteColoring";

} // namespace

// The widget must exist, as its palette is read at once. The position function may be empty:
// binary colouring and the change marks outside dump mode are then left out.
ByteColoring::ByteColoring(QPlainTextEdit* edit, std::function<std::int64_t(int)> blockBytePos, QObject* parent)
    : QObject(parent), edit_(edit), blockBytePos_(std::move(blockBytePos))
{
    setColors(ByteColors::FromPalette(edit_->palette()));
    edit_->setProperty(kColoringProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    // The colours follow the widget's palette: a theme changed while the
    // window is open, or a style sheet applied when it is first shown.
    edit_->installEventFilter(this);
    attach();
}

bool ByteColoring::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) {
        const ByteColors colors = ByteColors::FromPalette(edit_->palette());
        // The base and the printable colour are enough to compare, because FromPalette derives all
        // its other colours from these two. Without the test, each style event would throw away
        // the styles of all lines.
        if (colors.base != colors_.base || colors.of(ByteClass::Printable) != colors_.of(ByteClass::Printable))
            setColors(colors);
    }
    return QObject::eventFilter(watched, event);
}

ByteColoring::~ByteColoring()
{
    // Cleared only while the property still names this object: a second colouring set on the same
    // widget has overwritten it and must stay reachable.
    if (edit_ && Of(edit_) == this)
        edit_->setProperty(kColoringProperty, QVariant());
}

// Null when the widget has no colouring, since an unset property yields a null QObject pointer and
// the cast passes that on.
ByteColoring* ByteColoring::Of(const QPlainTextEdit* edit)
{
    return qobject_cast<ByteColoring*>(edit->property(kColoringProperty).value<QObject*>());
}

// Follows the widget to its current document. Besides the constructor, restyleVisible and
// beginPaint call it when they find that the document has been exchanged. The styles are dropped
// because they are kept by block number, which means nothing in another document.
void ByteColoring::attach()
{
    QTextDocument* doc = edit_->document();
    if (doc == doc_)
        return;
    // Otherwise edits to the earlier document would go on making the styles of this one stale.
    if (doc_)
        disconnect(doc_, nullptr, this, nullptr);
    doc_ = doc;
    styled_.clear();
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
    // A dump line knows its changed slots and is styled again when they
    // differ; in the other modes every line may have moved.
    if (mode_ == Mode::Dump) {
        // A repaint is enough here: styleBlock works out the changed slots of every line it meets
        // and compares them with the stored ones, so lines that did not change keep their styles.
        if (edit_->isVisible())
            edit_->viewport()->update();
    } else {
        invalidate();
    }
}

// Style bytes hold an index into foregrounds_, not a colour. Entry 0 is the invalid colour for
// characters without one, the classes follow from 1 as FgOf numbers them, and the escape colour
// has an entry of its own.
void ByteColoring::setColors(const ByteColors& colors)
{
    colors_ = colors;
    foregrounds_[0] = QColor();
    for (int c = 0; c < kByteClassCount; ++c)
        foregrounds_[static_cast<std::size_t>(1 + c)] = colors_.foreground[static_cast<std::size_t>(c)];
    foregrounds_[style::kEscapeFg] = colors_.escape;
    invalidate();
}

// Drops every stored style and glyph position, so formatAt answers with an empty format until the
// lines are styled again. onContentsChange raises only the generation, which lets lines whose text
// stayed the same keep their glyphs.
void ByteColoring::invalidate()
{
    ++generation_;
    styled_.clear();
    if (edit_->isVisible())
        edit_->viewport()->update();
}

void ByteColoring::onContentsChange(int pos, int removed, int added)
{
    (void)pos;
    (void)removed;
    (void)added;
    // A dump line is styled from its own text and the lines beside it,
    // which a paint compares; in binary and text modes the byte offsets of
    // the lines after an edit moved.
    if (mode_ == Mode::Text || mode_ == Mode::Binary)
        ++generation_;
}

std::uint16_t ByteColoring::changedSlotsOf(int line) const
{
    if (changed_.empty())
        return 0;
    // Multiplied in 64 bits, so that the offset of a line far down a large file does not overflow
    // an int.
    const std::int64_t first = std::int64_t{16} * line;
    const std::int64_t end = first + 16;
    // The first range that ends after the line's first byte.
    auto it = std::upper_bound(changed_.begin(), changed_.end(), first,
                               [](std::int64_t pos, const auto& r) { return pos < r.second; });
    std::uint16_t mask = 0;
    for (; it != changed_.end() && it->first < end; ++it)
        for (std::int64_t b = std::max(first, it->first); b < std::min(end, it->second); ++b)
            mask = static_cast<std::uint16_t>(mask | (1u << (b - first)));
    return mask;
}

// Returns the block's style, computed again only when something it depends on has changed. When
// blocks come in order from the top, carry_ hands each one the text already read as its
// predecessor's next line and the parity of the lead bytes above it; out of order, both are worked
// out from the document.
ByteColoring::Styled& ByteColoring::styleBlock(const QTextBlock& block)
{
    const int n = block.blockNumber();
    const QString text = carry_.nextBlock == n ? carry_.nextText : block.text();
    bool oddBefore = false;
    unsigned char following = 0;
    std::uint16_t changedSlots = 0;
    if (mode_ == Mode::Dump) {
        oddBefore = carry_.block == n - 1 ? carry_.oddAfter : OddRunBeforeLine(block);
        const QTextBlock after = block.next();
        if (!after.isValid()) {
            following = following_;
            // No block has the number -2, not even an invalid one, which reports -1, so no later
            // call takes the old text for its own.
            carry_.nextBlock = -2;
        } else {
            carry_.nextText = after.text();
            carry_.nextBlock = n + 1;
            DumpLine nextLine;
            // The first byte of the next line is part of this line's input, because a lead byte in
            // the last slot may have its trail there.
            if (ReadDumpLine(carry_.nextText, nextLine) && !nextLine.bytes.empty())
                following = static_cast<unsigned char>(nextLine.bytes[0]);
        }
        changedSlots = changedSlotsOf(n);
    }
    Styled& s = styled_[n];
    // The line's own text is not enough to compare: an edit to the line above can turn its first
    // byte from a lead into a trail, and one to the line below can do the same to its last
    // character.
    if (s.generation != generation_ || s.text != text || s.oddBefore != oddBefore || s.following != following
        || s.changedSlots != changedSlots) {
        const bool sameText = s.text == text;
        s.generation = generation_;
        s.oddBefore = oddBefore;
        s.following = following;
        s.changedSlots = changedSlots;
        highlighter_.styleOf(block, text, oddBefore, following, changedSlots, s.style);
        s.any = std::any_of(s.style.begin(), s.style.end(), [](std::uint8_t b) { return b != 0; });
        if (mode_ == Mode::Dump) {
            DumpLine line;
            // Kept so that the parity for the next line can be worked out below even when this
            // line's style comes from the store.
            s.bytes = ReadDumpLine(text, line) ? line.bytes : std::string();
        }
        // Glyph positions depend on the text and its layout, not on the colours, so a line that
        // was only recoloured keeps them.
        if (!sameText) {
            s.text = text;
            s.glyphsTaken = false;
        }
    }
    carry_.block = n;
    carry_.oddAfter = mode_ == Mode::Dump && OddRunAfter(s.bytes, oddBefore);
    return s;
}

// Brings the styles of the blocks in view up to date without painting, so that formatAt can answer
// for them.
void ByteColoring::restyleVisible()
{
    if (edit_->document() != doc_)
        attach();
    if (mode_ == Mode::Off)
        return;
    const QTextBlock first = edit_->cursorForPosition(QPoint(0, 0)).block();
    const QTextBlock last = edit_->cursorForPosition(QPoint(0, std::max(0, edit_->viewport()->height() - 1))).block();
    if (!first.isValid())
        return;
    // What an earlier pass carried may describe lines edited since then, so each pass starts with
    // nothing carried.
    carry_ = {};
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        styleBlock(b);
        if (b == last || (last.isValid() && b.blockNumber() >= last.blockNumber()))
            break;
    }
}

// Reads the stored style and computes nothing. A block not styled yet, styled for an older
// generation or edited since gets an empty format, as does a position outside the text.
QTextCharFormat ByteColoring::formatAt(const QTextBlock& block, int pos) const
{
    QTextCharFormat out;
    const auto it = styled_.find(block.blockNumber());
    if (it == styled_.end() || it->second.generation != generation_ || it->second.text != block.text()
        || pos < 0 || pos >= static_cast<int>(it->second.style.size()))
        return out;
    const std::uint8_t bits = it->second.style[static_cast<std::size_t>(pos)];
    if (bits & style::kFg)
        out.setForeground(foregroundOf(bits));
    if (bits & style::kPair)
        out.setBackground(colors_.pairBackground);
    if (bits & style::kChanged) {
        out.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        out.setUnderlineColor(colors_.changed);
    }
    return out;
}

QColor ByteColoring::foregroundOf(std::uint8_t bits) const
{
    return foregrounds_[bits & style::kFg];
}

// Glyphs refer to their font by its index here, so fonts_ may be cleared only together with the
// glyphs taken so far, as beginPaint does.
int ByteColoring::fontIndex(const QRawFont& font)
{
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        if (fonts_[i] == font)
            return static_cast<int>(i);
    fonts_.push_back(font);
    return static_cast<int>(fonts_.size() - 1);
}

// Takes glyphs and character edges from the block's finished layout and keeps them for later
// paints. The start, length, width and height position of each layout line are compared, because a
// change of window width can wrap the same text differently.
void ByteColoring::takeGlyphs(const QTextBlock& block, Styled& s)
{
    const QTextLayout* layout = block.layout();
    std::vector<std::array<qreal, 4>> lines;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        lines.push_back({qreal(line.textStart()), qreal(line.textLength()), line.naturalTextWidth(), line.y()});
    }
    if (s.glyphsTaken && lines == s.lines)
        return;
    s.glyphsTaken = true;
    s.lines = std::move(lines);
    // Each character of the line one glyph, in order: what a dump, a
    // binary view and nearly every text is, tag characters and trailing
    // spaces aside. A user-defined character (the private use area) that no
    // font draws has none; which ones do is not known, so that is tried
    // second. Anything else (ligatures, combining marks, right-to-left
    // runs) is drawn with formats instead.
    std::vector<QList<QGlyphRun>> runs;
    for (int i = 0; i < layout->lineCount(); ++i)
        runs.push_back(layout->lineAt(i).glyphRuns());
    // The second attempt starts from nothing, as matchGlyphs resets its results on entry. When
    // both fail, drawBlock leaves the block to drawWithFormats and the positions are not used.
    s.glyphsMatched = matchGlyphs(*layout, runs, s, false) || matchGlyphs(*layout, runs, s, true);
}

// Pairs glyphs with characters and succeeds only if they come out even on every layout line. It
// fills glyphs for drawing, and for each UTF-16 unit the left and right edge and the layout line,
// from which the backgrounds and underlines are built. After false these may be half filled.
bool ByteColoring::matchGlyphs(const QTextLayout& layout, const std::vector<QList<QGlyphRun>>& runs, Styled& s,
                               bool userDefinedBlank)
{
    s.glyphs.clear();
    const auto n = static_cast<std::size_t>(s.text.size());
    s.glyphs.reserve(n);
    s.left.assign(n, 0);
    s.right.assign(n, 0);
    s.lineOf.assign(n, -1);
    const QString& text = s.text;
    // Both units of a surrogate pair get the same edges, so a run that starts or ends on either of
    // them still covers the whole character.
    auto place = [&](int from, int to, qreal x0, qreal x1, int line) {
        for (int k = from; k < to; ++k) {
            s.left[static_cast<std::size_t>(k)] = x0;
            s.right[static_cast<std::size_t>(k)] = x1;
            s.lineOf[static_cast<std::size_t>(k)] = line;
        }
    };
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        int ch = line.textStart();
        const int end = ch + line.textLength();
        // What follows a character without a glyph of its own.
        auto skipBlank = [&](qreal x) {
            for (;;) {
                if (ch < end && IsTagAt(text, ch)) {
                    // Such characters get a place of no width at x, so they belong to a line
                    // without widening any background.
                    place(ch, ch + 2, x, x, i);
                    ch += 2;
                } else if (userDefinedBlank && ch < end && text[ch].unicode() >= 0xE000 && text[ch].unicode() <= 0xF8FF) {
                    place(ch, ch + 1, x, x, i);
                    ++ch;
                } else {
                    return;
                }
            }
        };
        skipBlank(line.x());
        for (const QGlyphRun& run : runs[static_cast<std::size_t>(i)]) {
            // In a right-to-left run the glyphs do not follow the order of the text, so counting
            // along would pair them wrongly.
            if (run.flags() & QGlyphRun::RightToLeft)
                return false;
            const QList<quint32> indexes = run.glyphIndexes();
            if (indexes.isEmpty())
                continue;
            const QRawFont font = run.rawFont();
            const int f = fontIndex(font);
            const QList<QPointF> positions = run.positions();
            // A glyph ends where the next one begins; the run's last one
            // by its advance.
            const QList<QPointF> lastAdvance = font.advancesForGlyphIndexes(QList<quint32>{indexes.back()});
            for (qsizetype g = 0; g < indexes.size(); ++g) {
                // More glyphs than characters, as when a letter and its accent are drawn
                // separately.
                if (ch >= end)
                    return false;
                const int width = IsPairAt(text, ch, end) ? 2 : 1;
                const qreal x0 = positions[g].x();
                const qreal x1 = g + 1 < indexes.size() ? positions[g + 1].x() : x0 + lastAdvance[0].x();
                s.glyphs.push_back({indexes[g], positions[g], f, ch});
                place(ch, ch + width, x0, x1, i);
                ch += width;
                skipBlank(x1);
            }
        }
        // Spaces at the end of a line have no glyph.
        for (; ch < end && text[ch] == u' '; ++ch)
            place(ch, ch + 1, line.cursorToX(ch), line.cursorToX(ch + 1), i);
        // Characters are left over when one glyph stands for several: "ffi" drawn as a single
        // ligature moves ch from 0 to 1 while end is 3.
        if (ch != end)
            return false;
    }
    return true;
}

// Opens a paint: it must run before the first drawBlock, and endPaint after the last. Between them
// the glyphs and underlines of all blocks gather in batches_ and underlines_.
void ByteColoring::beginPaint()
{
    if (edit_->document() != doc_)
        attach();
    carry_ = {};
    batches_.clear();
    underlines_.clear();
    paintFirst_ = paintLast_ = -1;
    const QFont font = edit_->document()->defaultFont();
    if (!(font == paintFont_) || underlineWidth_ <= 0) {
        paintFont_ = font;
        // The stored glyphs belong to the old font and point into fonts_, so they are marked for
        // taking again before that list is cleared.
        for (auto& [n, s] : styled_)
            s.glyphsTaken = false;
        fonts_.clear();
        const QFontMetricsF metrics(font);
        underlinePos_ = metrics.underlinePos();
        // At least one unit thick, so that a font with a very fine line still shows its underline.
        underlineWidth_ = std::max<qreal>(1, metrics.lineWidth());
    }
}

void ByteColoring::drawWithFormats(QPainter& painter, const QTextBlock& block, const Styled& s, const QPointF& offset,
                                   const QList<QTextLayout::FormatRange>& selections, const QRectF& clip) const
{
    // The widget's drawing with the styles as selections under its own: a
    // line Qt draws once a range, kept for what the glyphs cannot show.
    QList<QTextLayout::FormatRange> ranges;
    // Neighbouring characters with the same style byte become one range, and unstyled stretches
    // none, to keep the number of separate draws low.
    for (std::size_t i = 0; i < s.style.size();) {
        std::size_t j = i + 1;
        while (j < s.style.size() && s.style[j] == s.style[i])
            ++j;
        if (s.style[i] != 0) {
            QTextLayout::FormatRange r;
            r.start = static_cast<int>(i);
            r.length = static_cast<int>(j - i);
            if (s.style[i] & style::kFg)
                r.format.setForeground(foregroundOf(s.style[i]));
            if (s.style[i] & style::kPair)
                r.format.setBackground(colors_.pairBackground);
            if (s.style[i] & style::kChanged) {
                r.format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
                r.format.setUnderlineColor(colors_.changed);
            }
            ranges.append(r);
        }
        i = j;
    }
    // Appended last so that a selection's own colours win where it overlaps a style.
    ranges += selections;
    block.layout()->draw(&painter, offset, ranges, clip);
}

// True means the block is taken care of; false leaves it to the caller to draw as usual.
// Backgrounds are painted at once, while glyphs and underlines wait for endPaint, so no later
// background can cover them. Blocks are expected from the top down, both for carry_ and for the
// first and last line recorded for pruning.
bool ByteColoring::drawBlock(QPainter& painter, const QTextBlock& block, const QPointF& offset,
                             const QList<QTextLayout::FormatRange>& selections, const QRectF& clip)
{
    if (mode_ == Mode::Off)
        return false;
    Styled& s = styleBlock(block);
    const int n = block.blockNumber();
    // Recorded before the early returns below, so that lines without any colour also count as part
    // of the view.
    if (paintFirst_ < 0)
        paintFirst_ = n;
    paintLast_ = n;
    if (!s.any)
        return false;
    const QTextLayout* layout = block.layout();
    // Text being composed with an input method is in the layout but not in the block's text, so
    // the stored positions would not fit it.
    if (!layout->preeditAreaText().isEmpty()) {
        drawWithFormats(painter, block, s, offset, selections, clip);
        return true;
    }
    takeGlyphs(block, s);
    if (!s.glyphsMatched) {
        drawWithFormats(painter, block, s, offset, selections, clip);
        return true;
    }
    const QPointF origin = offset + layout->position();
    const auto count = static_cast<int>(s.style.size());

    // What each character is drawn with: the widget's selections over the
    // styles, the last one winning as in the widget's own drawing.
    std::vector<int> chosen(static_cast<std::size_t>(count), -1);
    for (int k = 0; k < selections.size(); ++k) {
        const QTextLayout::FormatRange& r = selections[k];
        // Later selections overwrite earlier ones: with the first over characters 2 to 5 and the
        // second over 4 to 8, characters 4 and 5 go to the second. -1 stays where there is none.
        for (int i = std::max(0, r.start); i < std::min(count, r.start + r.length); ++i)
            chosen[static_cast<std::size_t>(i)] = k;
    }

    // Backgrounds: the pair tint, then the selections' (a run of
    // characters on one line at a time).
    auto fillRuns = [&](auto&& brushOf) {
        for (int i = 0; i < count;) {
            const QBrush* brush = brushOf(i);
            const int line = s.lineOf[static_cast<std::size_t>(i)];
            int j = i + 1;
            // Brushes are compared by address, a null one meaning no fill, and a run also ends
            // where the text wraps, as one rectangle cannot cover two layout lines.
            while (j < count && brushOf(j) == brush && s.lineOf[static_cast<std::size_t>(j)] == line)
                ++j;
            if (brush && line >= 0) {
                const QTextLine l = layout->lineAt(line);
                const qreal x0 = s.left[static_cast<std::size_t>(i)];
                const qreal x1 = s.right[static_cast<std::size_t>(j - 1)];
                painter.fillRect(QRectF(origin.x() + x0, origin.y() + l.y(), x1 - x0, l.height()), *brush);
            }
            i = j;
        }
    };
    const QBrush pair(colors_.pairBackground);
    fillRuns([&](int i) -> const QBrush* {
        // The tint gives way wherever a selection covers the character.
        return (s.style[static_cast<std::size_t>(i)] & style::kPair) && chosen[static_cast<std::size_t>(i)] < 0
                 ? &pair
                 : nullptr;
    });
    // Each selection's background over its characters, one rectangle a
    // line, and a narrow box for the line break when it goes on past the
    // line's end: the region the widget fills, in its order.
    for (const QTextLayout::FormatRange& r : selections) {
        const QBrush brush = r.format.background();
        if (brush.style() == Qt::NoBrush)
            continue;
        QPainterPath region;
        // With this rule, rectangles that overlap are filled as one area; the default rule would
        // leave a hole where two of them meet.
        region.setFillRule(Qt::WindingFill);
        const int from = std::max(0, r.start);
        const int to = std::min(count, r.start + r.length);
        for (int i = from; i < to;) {
            const int line = s.lineOf[static_cast<std::size_t>(i)];
            int j = i + 1;
            while (j < to && s.lineOf[static_cast<std::size_t>(j)] == line)
                ++j;
            if (line >= 0) {
                const QTextLine l = layout->lineAt(line);
                const qreal x0 = s.left[static_cast<std::size_t>(i)];
                region.addRect(QRectF(origin.x() + x0, origin.y() + l.y(), s.right[static_cast<std::size_t>(j - 1)] - x0,
                                      l.height()));
            }
            i = j;
        }
        // A selection that takes in the line break reaches past the last character: with 10
        // characters, a start of 8 and a length of 3 it ends at 11 and gets the box, a quarter of
        // the text's height wide.
        if (r.start + r.length > count && r.start <= count && layout->lineCount() > 0) {
            const QRectF text = layout->lineAt(layout->lineCount() - 1).naturalTextRect().translated(origin);
            region.addRect(QRectF(text.right(), text.top(), text.height() / 4, text.height()));
        }
        const QPen pen = painter.pen();
        painter.setPen(r.format.penProperty(QTextFormat::OutlinePen));
        painter.setBrush(brush);
        painter.drawPath(region);
        // The pen has to be put back because its colour is read below as the colour of plain text.
        painter.setPen(pen);
        painter.setBrush(QBrush());
    }

    // The glyphs, gathered by font and colour for the whole view.
    const QRgb text = painter.pen().color().rgba();
    std::vector<QRgb> selectionText;
    selectionText.reserve(static_cast<std::size_t>(selections.size()));
    // 0 stands for a selection that sets no text colour; its characters keep the colour of their
    // class.
    for (const QTextLayout::FormatRange& r : selections)
        selectionText.push_back(r.format.hasProperty(QTextFormat::ForegroundBrush) ? r.format.foreground().color().rgba()
                                                                                     : 0);
    Batch* last = nullptr;
    for (const Glyph& g : s.glyphs) {
        const std::uint8_t bits = s.style[static_cast<std::size_t>(g.ch)];
        const int k = chosen[static_cast<std::size_t>(g.ch)];
        QRgb color = (bits & style::kFg) ? foregroundOf(bits).rgba() : text;
        // A selection's text colour comes first, then the colour of the class, then the pen's.
        if (k >= 0 && selectionText[static_cast<std::size_t>(k)] != 0)
            color = selectionText[static_cast<std::size_t>(k)];
        // Neighbouring glyphs mostly share font and colour, so the batch used last is tried before
        // the search. The pointer is taken anew after push_back, which may move the batches.
        if (!last || last->font != g.font || last->color != color) {
            last = nullptr;
            for (Batch& b : batches_)
                if (b.font == g.font && b.color == color)
                    last = &b;
            if (!last) {
                batches_.push_back({g.font, color, {}, {}});
                last = &batches_.back();
            }
        }
        last->indexes.append(g.index);
        // The block's origin is added here because one batch holds glyphs of many blocks and is
        // drawn from (0, 0).
        last->positions.append(origin + g.pos);
        (void)clip;
    }

    // The changed characters' underline, drawn over the glyphs.
    for (int i = 0; i < count;) {
        // Runs are split by the changed bit alone, so one line passes under neighbouring
        // characters of different colours, and again wherever the text wraps.
        const bool on = s.style[static_cast<std::size_t>(i)] & style::kChanged;
        const int line = s.lineOf[static_cast<std::size_t>(i)];
        int j = i + 1;
        while (j < count && ((s.style[static_cast<std::size_t>(j)] & style::kChanged) != 0) == on
               && s.lineOf[static_cast<std::size_t>(j)] == line)
            ++j;
        if (on && line >= 0) {
            const QTextLine l = layout->lineAt(line);
            const qreal x0 = s.left[static_cast<std::size_t>(i)];
            const qreal x1 = s.right[static_cast<std::size_t>(j - 1)];
            underlines_.push_back(
                QRectF(origin.x() + x0, origin.y() + l.y() + l.ascent() + underlinePos_, x1 - x0, underlineWidth_));
        }
        i = j;
    }
    return true;
}

// Closes a paint with one glyph run for each pair of font and colour, however many lines they came
// from, then the underlines on top. The painter's pen is restored, and the batches are emptied for
// the next paint.
void ByteColoring::endPaint(QPainter& painter)
{
    const QPen pen = painter.pen();
    for (Batch& b : batches_) {
        QGlyphRun run;
        run.setRawFont(fonts_[static_cast<std::size_t>(b.font)]);
        run.setGlyphIndexes(b.indexes);
        run.setPositions(b.positions);
        painter.setPen(QColor::fromRgba(b.color));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    for (const QRectF& r : underlines_)
        painter.fillRect(r, colors_.changed);
    painter.setPen(pen);
    batches_.clear();
    underlines_.clear();
    // With no block met in this paint there is no view to prune around.
    if (paintFirst_ >= 0)
        pruneAround(paintFirst_, paintLast_);
}

void ByteColoring::pruneAround(int first, int last)
{
    // The styles of the lines a few screens around the view stay for the
    // way back; the rest go.
    const int keep = 4 * (last - first + 1) + 64;
    if (static_cast<int>(styled_.size()) <= 2 * keep)
        return;
    for (auto it = styled_.begin(); it != styled_.end();) {
        if (it->first < first - keep || it->first > last + keep)
            it = styled_.erase(it);
        else
            ++it;
    }
}

} // namespace peruka::platform
