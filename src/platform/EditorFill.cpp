// SPDX-License-Identifier: GPL-3.0-or-later
// EditorFill: where a large text is cut for its first screen, and how the
// rest follows.
#include "platform/EditorFill.h"

#include "platform/RichEditDetail.h"

#include <QScrollBar>
#include <QTimer>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace peruka::platform {

namespace {

// How often `byte` occurs in `bytes`: the rest of a staged text is counted
// for its paragraphs while the user waits for the next block.
std::ptrdiff_t CountByte(std::string_view bytes, char byte)
{
    std::ptrdiff_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each byte lane counts its matches (a match is -1) for up to 255
    // groups of 16, then the lanes are summed: no population count, which
    // the baseline instruction set lacks.
    const __m128i wanted = _mm_set1_epi8(byte);
    while (i + 16 <= bytes.size()) {
        const std::size_t groups = std::min<std::size_t>(255, (bytes.size() - i) / 16);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t g = 0; g < groups; ++g, i += 16) {
            const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(group, wanted));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; i < bytes.size(); ++i)
        count += bytes[i] == byte ? 1 : 0;
    return count;
}

// Where the first line break of another kind than `paragraph` starts in
// p[from, to) of a text of `n` bytes, or `to`; from is where a break of the
// paragraph kind starts, or 0.
std::size_t FirstOtherBreak(const unsigned char* p, std::size_t from, std::size_t to, std::size_t n,
                            edittext::Break paragraph)
{
    const auto find = [&](unsigned char byte) {
        const void* at = std::memchr(p + from, byte, to - from);
        return at ? static_cast<std::size_t>(static_cast<const unsigned char*>(at) - p) : to;
    };
    if (paragraph == edittext::Break::Lf)
        return find('\r'); // a CR, alone or before an LF
    if (paragraph == edittext::Break::Cr) {
        const std::size_t lf = find('\n'); // an LF, alone or after a CR
        return lf < to && lf > from && p[lf - 1] == '\r' ? lf - 1 : lf;
    }
    // CR LF paragraphs: a CR without an LF after it, or an LF without a CR
    // before it.
    const auto lone = [&](std::size_t i) {
        return (p[i] == '\n' && !(i > 0 && p[i - 1] == '\r')) || (p[i] == '\r' && !(i + 1 < n && p[i + 1] == '\n'));
    };
    std::size_t i = from;
#if defined(__SSE2__)
    if (i == 0 && i < to) {
        if (lone(0))
            return 0;
        i = 1;
    }
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= to && i + 17 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i loneLf = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf));
        const __m128i loneCr = _mm_andnot_si128(_mm_cmpeq_epi8(after, lf), _mm_cmpeq_epi8(here, cr));
        if (const int mask = _mm_movemask_epi8(_mm_or_si128(loneLf, loneCr)))
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < to; ++i) {
        if (lone(i))
            return i;
    }
    return to;
}

} // namespace

// Where setText cuts `sjis` for a staged fill: right after a screen's
// paragraphs and two (kStageMinParagraphs at least) or after the first paragraph
// break at or past kStageBytes if that comes first; the whole length when the text
// goes in at once (small, not shown, or with a run between breaks that
// would be cut into pieces).
bool EditorFill::stageable(std::string_view sjis) const
{
    return sjis.size() >= 2 * kStageBytes && !d.recutting && d.w->isVisible();
}

// Display lines a screen shows, the last one cut included.
int EditorFill::screenLines() const
{
    const int lineHeight = std::max(1, QFontMetrics(d.w->font()).lineSpacing());
    return d.w->viewport()->height() / lineHeight + 1;
}

std::size_t EditorFill::stageCut(std::string_view sjis) const
{
    const std::size_t n = sjis.size();
    if (!stageable(sjis))
        return n;
    const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
    edittext::Break paragraph = edittext::Break::None;
    const int wanted = stageParagraphs();
    int paragraphs = 0;
    // A first screen of long runs (shown in pieces) may need more.
    const std::size_t limit = std::min(n / 2, 8 * kStageBytes);
    for (std::size_t i = 0; i < limit; ++i) {
        if (p[i] != '\r' && p[i] != '\n')
            continue;
        const edittext::Break kind = edittext::BreakAt(p, n, i);
        const std::size_t end = i + static_cast<std::size_t>(edittext::BreakLength(kind));
        if (paragraph == edittext::Break::None)
            paragraph = kind;
        if (kind == paragraph && (++paragraphs >= wanted || end >= kStageBytes))
            return end < n ? end : n;
        i = end - 1;
    }
    return n;
}

// Where setTextAtEnd cuts `sjis`: right after the paragraph break before
// the last screen's paragraphs and two, or before the last kStageBytes if
// those come first; 0 when the text goes in at once. `kinds` gets the
// break kinds of the head, which the text's end must be read with.
std::size_t EditorFill::tailCut(std::string_view sjis, edittext::Breaks& kinds) const
{
    const std::size_t n = sjis.size();
    if (!stageable(sjis))
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
    const auto isBreak = [](unsigned char c) { return c == '\r' || c == '\n'; };
    const auto* first = std::find_if(p, p + n, isBreak);
    if (first == p + n)
        return 0;
    const edittext::Break paragraph = edittext::BreakAt(p, n, static_cast<std::size_t>(first - p));
    const int wanted = stageParagraphs();
    int paragraphs = 0;
    std::size_t cut = 0;
    const std::size_t stop = n - std::min(n / 2, 8 * kStageBytes);
    for (std::size_t i = n; i-- > stop;) {
        if (!isBreak(p[i]))
            continue;
        // A break found from its end: an LF may close a CR LF.
        const std::size_t start = p[i] == '\n' && i > 0 && p[i - 1] == '\r' ? i - 1 : i;
        const edittext::Break kind = edittext::BreakAt(p, n, start);
        const std::size_t end = start + static_cast<std::size_t>(edittext::BreakLength(kind));
        if (kind == paragraph && (++paragraphs > wanted || n - end >= kStageBytes)) {
            cut = end < n ? end : 0;
            break;
        }
        i = start;
    }
    if (cut == 0)
        return 0;
    // The kinds in order of appearance, as the whole text would set them.
    kinds = {paragraph, edittext::Break::None};
    if (const std::size_t other = FirstOtherBreak(p, static_cast<std::size_t>(first - p), cut, n, paragraph);
        other < cut)
        kinds.line = edittext::BreakAt(p, n, other);
    return cut;
}

void EditorFill::dropStaged()
{
    // Work already queued for the old text sees the generation change.
    d.counter.restart();
    fillScheduled = false;
    stagedRest.clear();
    stagedRest.shrink_to_fit();
    stagedHead.clear();
    stagedHead.shrink_to_fit();
}

// Puts the head in if it is out: for queries of lines and of positions
// before the document's.
void EditorFill::ensureHead()
{
    if (!stagedHead.empty())
        fillHead();
}

// Puts the rest in if it is out: for positions past the document's.
void EditorFill::ensureRest()
{
    if (!stagedRest.empty())
        fillRest();
}

void EditorFill::scheduleFill()
{
    if ((stagedRest.empty() && stagedHead.empty()) || fillScheduled)
        return;
    fillScheduled = true;
    QTimer::singleShot(0, d.q, [this, g = d.counter.generation()] {
        fillScheduled = false;
        if (d.counter.current(g))
            ensureFull();
    });
}

// Puts whatever of a staged text is out in. No undo step, no
// changed(), the caret and the view stay.
void EditorFill::ensureFull()
{
    if (!stagedHead.empty())
        fillHead();
    if (!stagedRest.empty())
        fillRest();
}

// The document's last block, empty after the paragraph break the cut
// followed, takes the rest's first paragraph.
void EditorFill::fillRest()
{
    edittext::Paragraphs paragraphs;
    QString display;
    {
        // The bytes go before the widget takes their characters: the
        // two copies at once would be the peak of the whole fill.
        const std::string rest = std::move(stagedRest);
        stagedRest.clear();
        stagedRest.shrink_to_fit();
        display = edittext::ToDisplay(rest, d.breaks, QChar(edittext::kParagraphSeparator), &paragraphs);
    }
    const int firstNew = d.doc->blockCount() - 1;
    if (d.cutter.hasLongRun(paragraphs)) {
        const bool undoEnabled = d.doc->isUndoRedoEnabled();
        d.doc->setUndoRedoEnabled(false);
        QTextCursor c(d.doc);
        c.movePosition(QTextCursor::End);
        d.cutter.insertInPieces(c, display);
        d.doc->setUndoRedoEnabled(undoEnabled);
        d.doc->setModified(false);
        d.counter.uncountedFrom = d.counter.uncountedFrom < 0 ? firstNew : std::min(d.counter.uncountedFrom, firstNew);
        d.emitSizeChanged(); // the scroll bar's range
        d.counter.scheduleCounting();
        return;
    }
    d.settingText = true;
    const bool undoEnabled = d.doc->isUndoRedoEnabled();
    d.doc->setUndoRedoEnabled(false);
    QTextCursor c(d.doc);
    c.movePosition(QTextCursor::End);
    c.insertText(display);
    d.lens.pop_back();
    d.ends.pop_back();
    const std::size_t from = d.lens.size();
    d.lens.insert(d.lens.end(), paragraphs.bytes.begin(), paragraphs.bytes.end());
    d.ends.resize(d.lens.size(), d.breaks.paragraph);
    d.ends.back() = edittext::Break::None;
    for (const std::int64_t end : paragraphs.thirdEnds)
        d.ends[from + static_cast<std::size_t>(end)] = edittext::ThirdKind(d.breaks);
    d.thirds += static_cast<std::int64_t>(paragraphs.thirdEnds.size());
    d.rebuildStarts(static_cast<int>(from));
    d.markThirds(from, paragraphs.thirdEnds);
    d.doc->setUndoRedoEnabled(undoEnabled);
    d.doc->setModified(false);
    d.settingText = false;
    if (static_cast<int>(d.lens.size()) != d.doc->blockCount())
        d.countAll(); // out of step (should not happen)
    d.counter.uncountedFrom = d.counter.uncountedFrom < 0 ? firstNew : std::min(d.counter.uncountedFrom, firstNew);
    d.emitSizeChanged(); // the scroll bar's range
    d.counter.scheduleCounting();
}

// The head of a text shown from its end goes in before the document's
// first block; the view stays on the lines it shows.
void EditorFill::fillHead()
{
    const int topBlock = d.w->topBlockNumber();
    const int topLine = d.w->verticalScrollBar()->value() - d.doc->findBlockByNumber(topBlock).firstLineNumber();
    edittext::Paragraphs paragraphs;
    QString display;
    {
        // The bytes go before the widget takes their characters (see
        // fillRest). The head ends in a paragraph break: its last
        // paragraph is the empty one that the document's first block
        // goes on.
        const std::string head = std::move(stagedHead);
        stagedHead.clear();
        stagedHead.shrink_to_fit();
        edittext::Breaks kinds = d.breaks; // set from the head already
        display = edittext::ToDisplay(head, kinds, QChar(edittext::kParagraphSeparator), &paragraphs);
    }
    const int added = static_cast<int>(paragraphs.bytes.size()) - 1;
    const int blocksBefore = d.doc->blockCount();
    const bool undoEnabled = d.doc->isUndoRedoEnabled();
    d.doc->setUndoRedoEnabled(false);
    QTextCursor c(d.doc);
    if (d.cutter.hasLongRun(paragraphs)) {
        d.cutter.insertInPieces(c, display);
    } else {
        d.settingText = true;
        c.insertText(display);
        d.lens.insert(d.lens.begin(), paragraphs.bytes.begin(), paragraphs.bytes.end() - 1);
        d.ends.insert(d.ends.begin(), static_cast<std::size_t>(added), d.breaks.paragraph);
        for (const std::int64_t end : paragraphs.thirdEnds)
            d.ends[static_cast<std::size_t>(end)] = edittext::ThirdKind(d.breaks);
        d.thirds += static_cast<std::int64_t>(paragraphs.thirdEnds.size());
        d.rebuildStarts(0);
        d.markThirds(0, paragraphs.thirdEnds);
        d.settingText = false;
        if (static_cast<int>(d.lens.size()) != d.doc->blockCount())
            d.countAll(); // out of step (should not happen)
    }
    d.doc->setUndoRedoEnabled(undoEnabled);
    d.doc->setModified(false);
    d.counter.uncountedFrom = 0;
    d.emitSizeChanged(); // the scroll bar's range
    const QTextBlock top = d.doc->findBlockByNumber(topBlock + d.doc->blockCount() - blocksBefore);
    d.w->verticalScrollBar()->setValue(top.firstLineNumber() + topLine);
    d.counter.scheduleCounting();
}

// The scroll bar as it will be with the rest in, as far as its paragraphs
// tell, so that it does not jump when the rest comes.
void EditorFill::reserveScrollRange()
{
    const char kind = d.breaks.paragraph == edittext::Break::Cr ? '\r' : '\n';
    const auto more = CountByte(stagedRest, kind);
    QScrollBar* bar = d.w->verticalScrollBar();
    bar->setRange(0, bar->maximum() + static_cast<int>(std::min<std::ptrdiff_t>(more, INT_MAX / 2)));
}

} // namespace peruka::platform
