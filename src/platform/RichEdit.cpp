// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RichEdit.h"

#include "model/Mbcs.h"
#include "platform/ByteHighlighter.h"
#include "platform/EditorText.h"
#include "platform/LineMeasure.h"
#include "platform/Shell.h"

#include <QAbstractTextDocumentLayout>
#include <QAbstractUndoItem>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSemaphore>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QThread>
#include <QThreadPool>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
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

// The exact bytes of a copied selection, for pasting into this program.
constexpr char kBytesMime[] = "application/x-peruka-sjis";

// Every CR LF, CR and LF of pasted bytes becomes the control's own break.
std::string normaliseBreaks(std::string_view bytes, edittext::Break kind)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            out += kind == edittext::Break::CrLf ? "\r\n" : (kind == edittext::Break::Cr ? "\r" : "\n");
        } else {
            out += c;
        }
    }
    return out;
}

// A break of the third kind, or a join between two pieces of a long
// paragraph, ends the block before the one whose format holds this property
// (the kind, as edittext::Break). The property goes with the block separator
// through every edit, undo and redo; breaks typed or pasted are the
// paragraph kind and have none.
constexpr int kBreakProperty = QTextFormat::UserProperty + 0x2401;

// Closes an inserted step in the undo history: the document merges a typed
// character into an insertion that ends its last step, and this item, which
// does nothing, ends it instead.
class UndoBarrier final : public QAbstractUndoItem {
public:
    void undo() override {}
    void redo() override {}
};

// The mark shown at the end of a line that ends in a third-kind break.
QString breakMark(edittext::Break kind)
{
    switch (kind) {
    case edittext::Break::CrLf: return QStringLiteral("\u240D\u240A");
    case edittext::Break::Cr: return QStringLiteral("\u240D");
    default: return QStringLiteral("\u240A");
    }
}

} // namespace

// ---- the widget

class EditorWidget final : public QPlainTextEdit {
public:
    EditorWidget(RichEdit* owner, QWidget* parent) : QPlainTextEdit(parent), owner_(owner) {}
    int topBlockNumber() const { return firstVisibleBlock().blockNumber(); }

protected:
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    void insertTyped(const QString& display);
    bool dumpKey(QKeyEvent* e, Qt::KeyboardModifiers mods);
    bool deleteByKey(bool backward);
    void paintColored(QPaintEvent* e, ByteColoring& coloring);
    RichEdit* owner_;
};

// ---- state

class RichEdit::Impl {
public:
    RichEdit* q = nullptr;
    EditorWidget* w = nullptr;
    QTextDocument* doc = nullptr;
    edittext::Breaks breaks{edittext::Break::CrLf, edittext::Break::None};

    // Byte length of every block (its break included) and their running
    // sums: starts[i] is the first byte of block i, starts[count] the text's
    // length. Kept in step with every change, so a position query costs a
    // binary search and a walk over one paragraph. ends[i] is the kind of
    // the break that ends block i (None for the last), thirds the number
    // of blocks that end in a third-kind break and joins the number that end
    // in a join (a long paragraph goes on in the next block): while there
    // are neither, the whole text converts in one pass.
    std::vector<std::int64_t> lens{0};
    std::vector<std::int64_t> starts{0, 0};
    std::vector<edittext::Break> ends{edittext::Break::None};
    std::int64_t thirds = 0;
    std::int64_t joins = 0;

    // The last typing or deleting step, to join the next one to it the way
    // the widget merges its own typing: the same kind of step, at the caret
    // it left, with no change to the document since and the document still
    // modified.
    enum class Step : std::uint8_t { None, Typing, Deleting };
    Step lastStep = Step::None;
    int lastRevision = -1;
    int lastCaret = -1;
    // Set while the control changes the text on its own (no changed()).
    bool silent = false;
    // Set while the rest of a staged text goes in: its counts come on idle.
    bool filling = false;

    // The document layout's text width: QPlainTextEdit sets it when the
    // viewport's width changes and when the wrap mode does, not before.
    qreal layoutWidth = 0;
    LineMeasure measure;
    bool countsDirty = false;
    bool fixScheduled = false;
    bool settingText = false;
    bool recutting = false;
    int pendingFrom = -1;
    int pendingTo = -1;

    FontSpec font;
    int tabWidth = 8;

    // A large text set while the control is shown goes in as its first
    // screenful or so, cut after a paragraph break; the rest follows right
    // after the first paint (or at once when anything asks for it), and
    // the display lines of the rest are counted a slice at a time on idle
    // after that. Every operation and every input event puts the whole text
    // in first, so nothing but a paint ever sees the short document. A text
    // shown from its end goes in the other way round: its last screenful
    // first, the head before it after the paint. While the head is out, the
    // document's positions start at its length: the few queries that
    // answer without it (the caret, the bytes there, the text's length)
    // add it, the others put it in first.
    static constexpr std::size_t kStageBytes = 32 * 1024;
    static constexpr int kStageMinParagraphs = 16;
    std::string stagedRest; // bytes after the document's, not yet in it
    std::string stagedHead; // bytes before the document's, not yet in it
    bool fillScheduled = false;
    int uncountedFrom = -1; // first block whose display lines are not yet counted
    bool countScheduled = false;
    int generation = 0; // setText calls, so that a late slice of work knows it is stale

    // ---- layout and line counts

    LayoutConfig config() const
    {
        LayoutConfig c;
        c.font = doc->defaultFont();
        c.option = doc->defaultTextOption();
        c.width = layoutWidth;
        c.margin = doc->documentMargin();
        c.wrap = w->lineWrapMode() != QPlainTextEdit::NoWrap && c.option.wrapMode() != QTextOption::NoWrap;
        return c;
    }

    LineMeasure& measurer()
    {
        measure.configure(config());
        return measure;
    }

    void emitSizeChanged()
    {
        QAbstractTextDocumentLayout* layout = doc->documentLayout();
        emit layout->documentSizeChanged(layout->documentSize());
    }

    // The widget counts a block it has not laid out as one line; give such
    // blocks the count their layout will have.
    bool fixBlock(QTextBlock block, QStringView text, LineMeasure& m)
    {
        if (block.layout()->lineCount() > 0)
            return false;
        return setCount(block, m.paragraphLines(text));
    }

    static bool setCount(QTextBlock block, int n)
    {
        if (block.lineCount() == n)
            return false;
        block.setLineCount(n);
        return true;
    }

    void fixRange(int fromChar, int toChar)
    {
        LineMeasure& m = measurer();
        QTextBlock block = doc->findBlock(std::max(0, fromChar));
        const QTextBlock last = doc->findBlock(std::clamp(toChar, 0, doc->characterCount() - 1));
        bool changed = false;
        while (block.isValid()) {
            changed |= fixBlock(block, block.text(), m);
            if (block == last)
                break;
            block = block.next();
        }
        if (changed)
            emitSizeChanged();
    }

    void fixAll()
    {
        countsDirty = false;
        LineMeasure& m = measurer();
        bool changed = false;
        for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next())
            changed |= fixBlock(block, block.text(), m);
        if (changed)
            emitSizeChanged();
    }

    void ensureCounts()
    {
        ensureAllCounted();
        ensureRelaidOut();
    }

    void ensureRelaidOut()
    {
        if (!countsDirty)
            return;
        // Pieces cut for another width, font or wrap would now end lines
        // short of the edge; while there is no edit to undo or redo (whose
        // steps hold the widget's positions) the text is cut anew.
        if (joins > 0 && !doc->isUndoAvailable() && !doc->isRedoAvailable())
            recut();
        else
            fixAll();
    }

    // Puts the same bytes in again, cut for the present layout, keeping the
    // selection, the first line in view and the modified flag; no changed().
    void recut()
    {
        const QTextCursor c = cursor();
        const std::int64_t anchor = toBytes(c.anchor());
        const std::int64_t position = toBytes(c.position());
        const int topLine = w->verticalScrollBar()->value();
        const QTextBlock top = doc->findBlockByLineNumber(topLine);
        std::int64_t topByte = 0;
        if (top.isValid()) {
            const QTextLine line = top.layout()->lineAt(topLine - top.firstLineNumber());
            topByte = toBytes(top.position() + (line.isValid() ? line.textStart() : 0));
        }
        const bool wasModified = doc->isModified();
        const std::string bytes = q->text();
        recutting = true;
        q->setText(bytes);
        recutting = false;
        QTextCursor restored(doc);
        restored.setPosition(toChars(anchor));
        restored.setPosition(toChars(position), QTextCursor::KeepAnchor);
        w->setTextCursor(restored);
        const int topChar = toChars(topByte);
        const QTextBlock block = doc->findBlock(topChar);
        ensureLaidOut(block);
        const QTextLine line = block.layout()->lineForTextPosition(topChar - block.position());
        w->verticalScrollBar()->setValue(block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0));
        doc->setModified(wasModified);
    }

    // Every layout was dropped (width, font, wrap, tab stops): count again
    // soon, or at the next query.
    void relaidOut()
    {
        countsDirty = true;
        if (fixScheduled)
            return;
        fixScheduled = true;
        QTimer::singleShot(0, q, [this] {
            fixScheduled = false;
            ensureRelaidOut();
        });
    }

    void ensureLaidOut(const QTextBlock& block)
    {
        if (block.layout()->lineCount() > 0)
            return;
        const int before = block.lineCount();
        if (auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout()))
            layout->ensureBlockLayout(block);
        if (block.lineCount() != before)
            emitSizeChanged();
    }

    // ---- staged filling

    // Where setText cuts `sjis` for a staged fill: right after a screen's
    // paragraphs and two (kStageMinParagraphs at least) or after the first paragraph
    // break at or past kStageBytes if that comes first; the whole length when the text
    // goes in at once (small, not shown, or with a run between breaks that
    // would be cut into pieces).
    bool stageable(std::string_view sjis) const
    {
        return sjis.size() >= 2 * kStageBytes && !recutting && w->isVisible();
    }

    // Every paragraph takes a display line at least: a screen of paragraphs
    // and two more fill the screen wherever the caller puts the caret in
    // them (the view goes no further than to show the caret's line at its
    // foot). No more: the widget lays out the document's last screen to
    // find the scroll bar's range, which for more would be lines no one
    // sees before the paint.
    int stageParagraphs() const { return std::max(kStageMinParagraphs, screenLines() + 2); }

    // Display lines a screen shows, the last one cut included.
    int screenLines() const
    {
        const int lineHeight = std::max(1, QFontMetrics(w->font()).lineSpacing());
        return w->viewport()->height() / lineHeight + 1;
    }

    static bool hasLongRun(const edittext::Paragraphs& paragraphs)
    {
        return std::any_of(paragraphs.bytes.begin(), paragraphs.bytes.end(), [](std::int64_t b) {
            return b > static_cast<std::int64_t>(LineMeasure::kLongParagraphBytes);
        });
    }

    // Staged text with long runs goes in as their pieces, the way a paste
    // puts them in; the blocks' bytes follow the change as for any edit.
    // One edit: the layout hears of the change once, not at every block.
    void insertInPieces(QTextCursor& c, QStringView display)
    {
        silent = true;
        filling = true;
        c.beginEditBlock();
        insertDisplay(c, display);
        c.endEditBlock();
        filling = false;
        silent = false;
    }

    // The blocks after the third-kind breaks at `thirdEnds` (paragraph
    // indices counted from block `from`) say so in their format.
    void markThirds(std::size_t from, const std::vector<std::int64_t>& thirdEnds)
    {
        for (const std::int64_t end : thirdEnds) {
            const std::size_t i = from + static_cast<std::size_t>(end);
            const QTextBlock next = doc->findBlockByNumber(static_cast<int>(i) + 1);
            QTextBlockFormat format = next.blockFormat();
            format.setProperty(kBreakProperty, static_cast<int>(ends[i]));
            QTextCursor f(next);
            f.setBlockFormat(format);
        }
    }

    std::size_t stageCut(std::string_view sjis) const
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
    std::size_t tailCut(std::string_view sjis, edittext::Breaks& kinds) const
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

    void dropStaged()
    {
        // Work already queued for the old text sees the generation change.
        ++generation;
        fillScheduled = false;
        countScheduled = false;
        stagedRest.clear();
        stagedRest.shrink_to_fit();
        stagedHead.clear();
        stagedHead.shrink_to_fit();
        uncountedFrom = -1;
    }

    bool linesPending() const { return !stagedRest.empty() || !stagedHead.empty() || uncountedFrom >= 0; }

    // ---- a fresh document for a new text

    // Clearing a document of many blocks frees them one by one (16,000
    // blocks of a dump take longer than putting in the next block's first
    // screen): a new text in place of a large one goes into an empty
    // document of the same settings, and the old one is freed once the
    // event loop is back after the paint.
    static constexpr int kRenewBlocks = 1024;
    std::vector<QTextDocument*> retired;
    bool retireScheduled = false;

    void connectDocument()
    {
        QObject::connect(doc, &QTextDocument::contentsChange, q,
                         [this](int pos, int removed, int added) { onContentsChange(pos, removed, added); });
        QObject::connect(doc, &QTextDocument::contentsChanged, q, [this] { onContentsChanged(); });
    }

    void renewDocument()
    {
        if (doc->blockCount() < kRenewBlocks)
            return;
        QTextDocument* old = doc;
        auto* fresh = new QTextDocument(q);
        fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
        fresh->setDefaultFont(old->defaultFont());
        fresh->setDefaultTextOption(old->defaultTextOption());
        fresh->setDocumentMargin(old->documentMargin());
        fresh->setUseDesignMetrics(old->useDesignMetrics());
        fresh->setMaximumBlockCount(old->maximumBlockCount());
        fresh->setUndoRedoEnabled(old->isUndoRedoEnabled());
        QObject::disconnect(old, nullptr, q, nullptr);
        // Taken from the widget, which would delete a document of its own.
        old->setParent(q);
        w->setDocument(fresh);
        doc = fresh;
        connectDocument();
        // One waiting at most: one given up before and not freed yet saw
        // no paint since, so nobody waits for the paint it was kept back for
        // (texts set one after another in a loop hold one spare document,
        // not one each).
        freeRetired();
        if (!w->isVisible()) {
            delete old;
            return;
        }
        retired.push_back(old);
    }

    void freeRetired()
    {
        for (QTextDocument* old : retired)
            delete old;
        retired.clear();
    }

    // Called after a paint: the documents given up go on idle.
    void scheduleRetire()
    {
        if (retired.empty() || retireScheduled)
            return;
        retireScheduled = true;
        QTimer::singleShot(0, q, [this] {
            retireScheduled = false;
            freeRetired();
        });
    }

    // The bytes before the document's own (the head of a text shown from
    // its end, while it is out): a position of the text is this much more
    // than the document's.
    std::int64_t base() const { return static_cast<std::int64_t>(stagedHead.size()); }

    // Puts the head in if it is out: for queries of lines and of positions
    // before the document's.
    void ensureHead()
    {
        if (!stagedHead.empty())
            fillHead();
    }

    // Puts the rest in if it is out: for positions past the document's.
    void ensureRest()
    {
        if (!stagedRest.empty())
            fillRest();
    }

    void scheduleFill()
    {
        if ((stagedRest.empty() && stagedHead.empty()) || fillScheduled)
            return;
        fillScheduled = true;
        QTimer::singleShot(0, q, [this, g = generation] {
            fillScheduled = false;
            if (g == generation)
                ensureFull();
        });
    }

    // Puts whatever of a staged text is out in. No undo step, no
    // changed(), the caret and the view stay.
    void ensureFull()
    {
        if (!stagedHead.empty())
            fillHead();
        if (!stagedRest.empty())
            fillRest();
    }

    // The document's last block, empty after the paragraph break the cut
    // followed, takes the rest's first paragraph.
    void fillRest()
    {
        edittext::Paragraphs paragraphs;
        QString display;
        {
            // The bytes go before the widget takes their characters: the
            // two copies at once would be the peak of the whole fill.
            const std::string rest = std::move(stagedRest);
            stagedRest.clear();
            stagedRest.shrink_to_fit();
            display = edittext::ToDisplay(rest, breaks, QChar(edittext::kParagraphSeparator), &paragraphs);
        }
        const int firstNew = doc->blockCount() - 1;
        if (hasLongRun(paragraphs)) {
            const bool undoEnabled = doc->isUndoRedoEnabled();
            doc->setUndoRedoEnabled(false);
            QTextCursor c(doc);
            c.movePosition(QTextCursor::End);
            insertInPieces(c, display);
            doc->setUndoRedoEnabled(undoEnabled);
            doc->setModified(false);
            uncountedFrom = uncountedFrom < 0 ? firstNew : std::min(uncountedFrom, firstNew);
            emitSizeChanged(); // the scroll bar's range
            scheduleCounting();
            return;
        }
        settingText = true;
        const bool undoEnabled = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        QTextCursor c(doc);
        c.movePosition(QTextCursor::End);
        c.insertText(display);
        lens.pop_back();
        ends.pop_back();
        const std::size_t from = lens.size();
        lens.insert(lens.end(), paragraphs.bytes.begin(), paragraphs.bytes.end());
        ends.resize(lens.size(), breaks.paragraph);
        ends.back() = edittext::Break::None;
        for (const std::int64_t end : paragraphs.thirdEnds)
            ends[from + static_cast<std::size_t>(end)] = edittext::ThirdKind(breaks);
        thirds += static_cast<std::int64_t>(paragraphs.thirdEnds.size());
        rebuildStarts(static_cast<int>(from));
        markThirds(from, paragraphs.thirdEnds);
        doc->setUndoRedoEnabled(undoEnabled);
        doc->setModified(false);
        settingText = false;
        if (static_cast<int>(lens.size()) != doc->blockCount())
            countAll(); // out of step (should not happen)
        uncountedFrom = uncountedFrom < 0 ? firstNew : std::min(uncountedFrom, firstNew);
        emitSizeChanged(); // the scroll bar's range
        scheduleCounting();
    }

    // The head of a text shown from its end goes in before the document's
    // first block; the view stays on the lines it shows.
    void fillHead()
    {
        const int topBlock = w->topBlockNumber();
        const int topLine = w->verticalScrollBar()->value() - doc->findBlockByNumber(topBlock).firstLineNumber();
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
            edittext::Breaks kinds = breaks; // set from the head already
            display = edittext::ToDisplay(head, kinds, QChar(edittext::kParagraphSeparator), &paragraphs);
        }
        const int added = static_cast<int>(paragraphs.bytes.size()) - 1;
        const int blocksBefore = doc->blockCount();
        const bool undoEnabled = doc->isUndoRedoEnabled();
        doc->setUndoRedoEnabled(false);
        QTextCursor c(doc);
        if (hasLongRun(paragraphs)) {
            insertInPieces(c, display);
        } else {
            settingText = true;
            c.insertText(display);
            lens.insert(lens.begin(), paragraphs.bytes.begin(), paragraphs.bytes.end() - 1);
            ends.insert(ends.begin(), static_cast<std::size_t>(added), breaks.paragraph);
            for (const std::int64_t end : paragraphs.thirdEnds)
                ends[static_cast<std::size_t>(end)] = edittext::ThirdKind(breaks);
            thirds += static_cast<std::int64_t>(paragraphs.thirdEnds.size());
            rebuildStarts(0);
            markThirds(0, paragraphs.thirdEnds);
            settingText = false;
            if (static_cast<int>(lens.size()) != doc->blockCount())
                countAll(); // out of step (should not happen)
        }
        doc->setUndoRedoEnabled(undoEnabled);
        doc->setModified(false);
        uncountedFrom = 0;
        emitSizeChanged(); // the scroll bar's range
        const QTextBlock top = doc->findBlockByNumber(topBlock + doc->blockCount() - blocksBefore);
        w->verticalScrollBar()->setValue(top.firstLineNumber() + topLine);
        scheduleCounting();
    }

    void scheduleCounting()
    {
        if (uncountedFrom < 0 || countScheduled)
            return;
        countScheduled = true;
        QTimer::singleShot(0, q, [this, g = generation] {
            countScheduled = false;
            if (g != generation || uncountedFrom < 0)
                return;
            countSlice();
            if (uncountedFrom >= 0)
                scheduleCounting();
        });
    }

    // Counts the display lines of the blocks from uncountedFrom, up to and
    // including block `through` (or until `lines` display lines are
    // counted, when that is not negative); the rest stay as one line each,
    // as the widget counts a block it has not laid out.
    void countBlocks(int through, std::int64_t lines = -1)
    {
        if (uncountedFrom < 0)
            return;
        LineMeasure& m = measurer();
        bool changed = false;
        QTextBlock block = doc->findBlockByNumber(uncountedFrom);
        int n = uncountedFrom;
        for (; block.isValid() && n <= through; block = block.next(), ++n) {
            if (lines >= 0 && block.firstLineNumber() > lines)
                break;
            // A block the widget has laid out gets the count it has.
            changed |= setCount(block, m.paragraphLines(block.text()));
        }
        uncountedFrom = block.isValid() ? n : -1;
        if (changed)
            emitSizeChanged();
        if (uncountedFrom < 0)
            emit q->linesCounted();
    }

    void countSlice()
    {
        QElapsedTimer clock;
        clock.start();
        while (uncountedFrom >= 0 && clock.elapsed() < 8)
            countBlocks(uncountedFrom + 255);
    }

    void ensureAllCounted()
    {
        ensureFull();
        countBlocks(INT_MAX);
    }

    // ---- byte positions

    // The kind of the break that ends `block`.
    edittext::Break endKind(const QTextBlock& block) const
    {
        const QTextBlock next = block.next();
        if (!next.isValid())
            return edittext::Break::None;
        const QVariant kind = next.blockFormat().property(kBreakProperty);
        return kind.isValid() ? static_cast<edittext::Break>(kind.toInt()) : breaks.paragraph;
    }

    bool isThird(edittext::Break kind) const
    {
        return kind != edittext::Break::None && kind != edittext::Break::Join && kind != breaks.paragraph;
    }
    static bool isJoin(edittext::Break kind) { return kind == edittext::Break::Join; }
    // Block separators that are not all the paragraph kind: the text
    // converts block by block.
    bool blockwise() const { return thirds > 0 || joins > 0; }
    // A join just before the cursor, or just after it.
    bool joinBefore(const QTextCursor& c) const { return c.atBlockStart() && isJoin(endKind(c.block().previous())); }
    bool joinAfter(const QTextCursor& c) const { return c.atBlockEnd() && isJoin(endKind(c.block())); }

    std::int64_t blockBytes(const QTextBlock& block, edittext::Break end) const
    {
        std::int64_t n = edittext::ByteLength(block.text(), breaks);
        if (end != edittext::Break::None)
            n += edittext::BreakLength(end);
        return n;
    }

    void countAll()
    {
        lens.clear();
        ends.clear();
        thirds = 0;
        joins = 0;
        for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
            const edittext::Break end = endKind(b);
            lens.push_back(blockBytes(b, end));
            ends.push_back(end);
            thirds += isThird(end) ? 1 : 0;
            joins += isJoin(end) ? 1 : 0;
        }
        rebuildStarts(0);
    }

    // The bytes of the characters from `from` to `to` (document positions),
    // each block separator as the kind it stands for.
    std::string bytesOf(int from, int to) const
    {
        std::string out;
        if (to <= from)
            return out;
        for (QTextBlock b = doc->findBlock(from); b.isValid(); b = b.next()) {
            const int position = b.position();
            const QString text = b.text();
            const int s = std::max(from, position) - position;
            const int e = static_cast<int>(std::min<qsizetype>(to - position, text.size()));
            if (e > s)
                edittext::AppendFromDisplay(out, QStringView(text).mid(s, e - s), breaks);
            const int separator = position + static_cast<int>(text.size());
            if (separator >= to || !b.next().isValid())
                break;
            if (separator >= from)
                edittext::AppendBreak(out, endKind(b));
        }
        return out;
    }

    // Inserts display characters (see edittext::ToDisplay) at the cursor,
    // replacing its selection: every paragraph and third-kind break as a new
    // block whose format says which it is, and a long run between breaks in
    // pieces. QTextCursor::insertText would give each new block the format
    // of the block it splits.
    void insertDisplay(QTextCursor& c, QStringView display)
    {
        const auto isBreak = [](char16_t ch) {
            return ch == '\n' || ch == edittext::kParagraphSeparator || ch == edittext::kThirdBreak;
        };
        const auto* u = reinterpret_cast<const char16_t*>(display.utf16());
        const qsizetype n = display.size();
        const bool longRun = n > static_cast<qsizetype>(LineMeasure::kLongParagraphBytes) / 2;
        if (!longRun && std::none_of(u, u + n, isBreak)) {
            c.insertText(display.toString());
            return;
        }
        if (c.hasSelection())
            c.removeSelectedText();
        qsizetype start = 0;
        for (qsizetype i = 0; i <= n; ++i) {
            if (i < n && !isBreak(u[i]))
                continue;
            if (i > start)
                insertRun(c, display.mid(start, i - start));
            if (i == n)
                return;
            QTextBlockFormat format = c.blockFormat();
            const edittext::Break third = edittext::ThirdKind(breaks);
            if (u[i] == edittext::kThirdBreak && third != edittext::Break::None)
                format.setProperty(kBreakProperty, static_cast<int>(third));
            else
                format.clearProperty(kBreakProperty);
            c.insertBlock(format, c.charFormat());
            start = i + 1;
        }
    }

    // Characters without a break; a run as long as a long paragraph's goes
    // in as the pieces it would be shown in.
    void insertRun(QTextCursor& c, QStringView run)
    {
        if (edittext::ByteLength(run, breaks) <= static_cast<std::int64_t>(LineMeasure::kLongParagraphBytes)) {
            c.insertText(run.toString());
            return;
        }
        QTextBlockFormat format = c.blockFormat();
        format.setProperty(kBreakProperty, static_cast<int>(edittext::Break::Join));
        const LineMeasure::Pieces pieces = measurer().splitParagraph(run);
        qsizetype from = 0;
        for (std::size_t k = 0; k < pieces.ends.size(); ++k) {
            if (k > 0)
                c.insertBlock(format, c.charFormat());
            c.insertText(run.mid(from, pieces.ends[k] - from).toString());
            from = pieces.ends[k];
        }
    }

    // An inserted step of its own: what a command or a paste puts in.
    void insertStep(QTextCursor& c, QStringView display)
    {
        const int before = doc->revision();
        c.beginEditBlock();
        insertDisplay(c, display);
        if (doc->revision() != before)
            doc->appendUndoItem(new UndoBarrier);
        c.endEditBlock();
        lastStep = Step::None;
    }

    // Opens the edit block of a typing or deleting step at `c`, joined to
    // the last step when it continues it; closes it and remembers it.
    void beginStep(QTextCursor& c, Step kind)
    {
        if (lastStep == kind && !c.hasSelection() && c.position() == lastCaret && doc->revision() == lastRevision
            && doc->isModified() && doc->isUndoAvailable())
            c.joinPreviousEditBlock();
        else
            c.beginEditBlock();
    }

    void endStep(QTextCursor& c, Step kind)
    {
        c.endEditBlock();
        lastStep = kind;
        lastRevision = doc->revision();
        lastCaret = c.position();
    }

    void rebuildStarts(int from)
    {
        starts.resize(lens.size() + 1);
        for (std::size_t i = static_cast<std::size_t>(from); i < lens.size(); ++i)
            starts[i + 1] = starts[i] + lens[i];
    }

    void onContentsChange(int pos, int removed, int added)
    {
        if (settingText)
            return;
        if (dump && !applying)
            scheduleResync();
        const int count = doc->blockCount();
        const int oldCount = static_cast<int>(lens.size());
        const int endChar = std::clamp(pos + added, 0, doc->characterCount() - 1);
        QTextBlock firstBlock = doc->findBlock(std::clamp(pos, 0, doc->characterCount() - 1));
        // The block before ends in the separator of the first: its kind is
        // that block's format, which a change of format touches.
        if (firstBlock.previous().isValid())
            firstBlock = firstBlock.previous();
        const QTextBlock lastBlock = doc->findBlock(endChar);
        const int first = firstBlock.blockNumber();
        const int lastNew = lastBlock.blockNumber();
        const int oldLast = lastNew - (count - oldCount);
        if (first < 0 || oldLast + 1 < first || oldLast >= oldCount) {
            // Out of step (should not happen): count every block anew.
            countAll();
        } else {
            // Blocks first..lastNew of the document replace first..oldLast.
            std::vector<std::int64_t> fresh;
            std::vector<edittext::Break> freshEnds;
            fresh.reserve(static_cast<std::size_t>(lastNew - first + 1));
            freshEnds.reserve(static_cast<std::size_t>(lastNew - first + 1));
            for (QTextBlock b = firstBlock; b.isValid(); b = b.next()) {
                const edittext::Break end = endKind(b);
                fresh.push_back(blockBytes(b, end));
                freshEnds.push_back(end);
                thirds += isThird(end) ? 1 : 0;
                joins += isJoin(end) ? 1 : 0;
                if (b == lastBlock)
                    break;
            }
            for (int i = first; i <= oldLast; ++i) {
                thirds -= isThird(ends[static_cast<std::size_t>(i)]) ? 1 : 0;
                joins -= isJoin(ends[static_cast<std::size_t>(i)]) ? 1 : 0;
            }
            lens.erase(lens.begin() + first, lens.begin() + oldLast + 1);
            lens.insert(lens.begin() + first, fresh.begin(), fresh.end());
            ends.erase(ends.begin() + first, ends.begin() + oldLast + 1);
            ends.insert(ends.begin() + first, freshEnds.begin(), freshEnds.end());
            rebuildStarts(first);
        }
        pendingFrom = pendingFrom < 0 ? pos : std::min(pendingFrom, pos);
        pendingTo = std::max(pendingTo, pos + added);
        (void)removed;
    }

    void onContentsChanged()
    {
        if (settingText)
            return;
        // The document layout has run by now (it runs after contentsChange).
        if (pendingFrom >= 0) {
            const int from = pendingFrom, to = pendingTo;
            pendingFrom = pendingTo = -1;
            if (!countsDirty && !filling)
                fixRange(from, to);
        }
        if (!silent)
            emit q->changed();
    }

    // Cuts every paragraph longer than LineMeasure::kLongParagraphBytes
    // into pieces joined by breaks of no bytes: the display text with a
    // block separator at every cut, lens and ends by block, and the display
    // lines of every piece in `counts` (0 for a block counted otherwise).
    QString cutLongParagraphs(const QString& display, LineMeasure& m, std::vector<int>& counts)
    {
        const auto* u = reinterpret_cast<const char16_t*>(display.utf16());
        const qsizetype n = display.size();
        QString out;
        out.reserve(n + n / (LineMeasure::kPieceUnits / 2) + 16);
        std::vector<std::int64_t> newLens;
        std::vector<edittext::Break> newEnds;
        counts.clear();
        qsizetype pos = 0;
        for (std::size_t i = 0; i < lens.size(); ++i) {
            qsizetype sep = pos;
            while (sep < n && u[sep] != edittext::kParagraphSeparator && u[sep] != edittext::kThirdBreak)
                ++sep;
            const QStringView text(u + pos, sep - pos);
            const edittext::Break end = ends[i];
            const std::int64_t breakBytes = end == edittext::Break::None ? 0 : edittext::BreakLength(end);
            if (lens[i] - breakBytes > static_cast<std::int64_t>(LineMeasure::kLongParagraphBytes)) {
                const LineMeasure::Pieces pieces = m.splitParagraph(text);
                qsizetype from = 0;
                std::int64_t bytes = 0;
                for (std::size_t k = 0; k < pieces.ends.size(); ++k) {
                    const QStringView piece = text.mid(from, pieces.ends[k] - from);
                    out += piece;
                    const bool lastPiece = k + 1 == pieces.ends.size();
                    const std::int64_t pieceBytes
                        = lastPiece ? lens[i] - breakBytes - bytes : edittext::ByteLength(piece, breaks);
                    bytes += pieceBytes;
                    if (!lastPiece)
                        out += QChar(edittext::kParagraphSeparator);
                    newLens.push_back(pieceBytes + (lastPiece ? breakBytes : 0));
                    newEnds.push_back(lastPiece ? end : edittext::Break::Join);
                    counts.push_back(pieces.lines[k]);
                    joins += lastPiece ? 0 : 1;
                    from = pieces.ends[k];
                }
            } else {
                out += text;
                newLens.push_back(lens[i]);
                newEnds.push_back(end);
                counts.push_back(0);
            }
            if (sep < n)
                out += QChar(u[sep]);
            pos = sep + 1;
        }
        lens = std::move(newLens);
        ends = std::move(newEnds);
        return out;
    }

    std::int64_t totalBytes() const { return starts.back(); }

    std::int64_t toBytes(int charPos) const
    {
        charPos = std::clamp(charPos, 0, doc->characterCount() - 1);
        const QTextBlock block = doc->findBlock(charPos);
        const int n = block.blockNumber();
        const QString text = block.text();
        return starts[static_cast<std::size_t>(n)]
            + edittext::ByteLength(QStringView(text).left(charPos - block.position()), breaks);
    }

    // A byte position inside a character (or inside a CR LF) means the
    // character's start.
    int toChars(std::int64_t bytePos) const
    {
        bytePos = std::clamp<std::int64_t>(bytePos, 0, totalBytes());
        auto it = std::upper_bound(starts.begin(), starts.end() - 1, bytePos);
        const int n = static_cast<int>(it - starts.begin()) - 1;
        const QTextBlock block = doc->findBlockByNumber(std::max(0, n));
        std::int64_t rest = bytePos - starts[static_cast<std::size_t>(std::max(0, n))];
        const QString text = block.text();
        int i = 0;
        while (i < text.size() && rest > 0) {
            const int step = static_cast<int>(edittext::ClusterLength(text, i));
            const std::int64_t len = edittext::ByteLength(QStringView(text).mid(i, step), breaks);
            if (len > rest)
                break;
            rest -= len;
            i += step;
        }
        return block.position() + i;
    }

    QTextCursor cursor() const { return w->textCursor(); }

    // ---- byte editing

    std::unique_ptr<TDumpEdit> dump;
    bool dumpModified = false;
    bool viewOnly = false;
    // Set while a change of the bytes goes into the document.
    bool applying = false;
    // Blocks still showing a line from before an insertion or deletion
    // (the same length in bytes as the line they stand for), by number.
    std::vector<char> stale;
    std::size_t staleCount = 0;
    bool staleScheduled = false;
    bool resyncScheduled = false;

    bool dumpEditable() const { return dump && !viewOnly; }

    // The widget edits nothing itself in byte editing (the control does it
    // from the bytes) and nothing in a view; the caret and the keyboard
    // selection stay either way, and an input method still reaches a dump.
    void applyFlags()
    {
        w->setReadOnly(viewOnly);
        if (viewOnly || dump)
            w->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // A dump takes drops as pastes (see EditorWidget::dropEvent).
        w->viewport()->setAcceptDrops(!viewOnly);
    }

    void endDump()
    {
        if (!dump)
            return;
        dump.reset();
        stale.clear();
        staleCount = 0;
        doc->setUndoRedoEnabled(true);
        applyFlags();
    }

    std::int64_t selectionFrom() const { return toBytes(cursor().selectionStart()); }
    std::int64_t selectionTo() const { return toBytes(cursor().selectionEnd()); }

    // Bytes [from, to) of the rendering, from the bytes.
    std::string renderSlice(std::int64_t from, std::int64_t to) const
    {
        const auto length = static_cast<std::int64_t>(dump->TextLength());
        from = std::clamp<std::int64_t>(from, 0, length);
        to = std::clamp<std::int64_t>(to, from, length);
        if (to <= from)
            return {};
        const std::size_t first = TDumpEdit::LineOf(static_cast<std::size_t>(from));
        const std::size_t last = TDumpEdit::LineOf(static_cast<std::size_t>(to - 1));
        const std::string lines = dump->RenderLines(first, last + 1);
        const std::size_t base = TDumpEdit::OffsetOf(first, 0);
        return lines.substr(static_cast<std::size_t>(from) - base, static_cast<std::size_t>(to - from));
    }

    // Replaces the text of blocks [from, to) with the rendering of lines
    // [from, to + added) (added < 0: fewer lines), as one edit. With as many
    // lines as blocks, each block keeps its place and only its text changes
    // (a line equal to the one shown is left alone).
    void replaceBlocks(int from, int to, int added)
    {
        std::string bytes = dump->RenderLines(static_cast<std::size_t>(from), static_cast<std::size_t>(to + added));
        if (bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' && bytes.back() == '\n')
            bytes.resize(bytes.size() - 2);
        QTextCursor c(doc);
        if (added == 0) {
            bool open = false;
            QTextBlock block = doc->findBlockByNumber(from);
            std::size_t at = 0;
            for (int i = from; i < to && block.isValid(); ++i, block = block.next()) {
                std::size_t end = bytes.find("\r\n", at);
                if (end == std::string::npos)
                    end = bytes.size();
                edittext::Breaks kinds = breaks;
                const QString display = edittext::ToDisplay(std::string_view(bytes).substr(at, end - at), kinds);
                at = end + 2;
                if (block.text() == display)
                    continue;
                c.setPosition(block.position());
                c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
                if (!open) {
                    c.beginEditBlock();
                    open = true;
                }
                c.insertText(display);
            }
            if (open)
                c.endEditBlock();
            return;
        }
        edittext::Breaks kinds = breaks;
        const QString display = edittext::ToDisplay(bytes, kinds);
        const QTextBlock a = doc->findBlockByNumber(from);
        const QTextBlock b = doc->findBlockByNumber(to - 1);
        c.setPosition(a.position());
        c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
        c.beginEditBlock();
        insertDisplay(c, display);
        c.endEditBlock();
    }

    // The blocks in view (a line cut at the bottom included).
    std::pair<int, int> visibleBlocks() const
    {
        const int top = std::max(0, w->topBlockNumber());
        const int height = std::max(1, QFontMetrics(doc->defaultFont()).lineSpacing());
        const int rows = w->viewport()->height() / height + 2;
        return {top, std::min(doc->blockCount(), top + rows)};
    }

    // Renders the stale blocks among [from, to); the caret and the anchor
    // keep their bytes.
    void refreshRange(int from, int to)
    {
        to = std::min<int>(to, static_cast<int>(stale.size()));
        if (staleCount == 0 || from >= to)
            return;
        const QTextCursor user = cursor();
        const std::int64_t anchor = toBytes(user.anchor());
        const std::int64_t position = toBytes(user.position());
        bool changedAny = false;
        const bool wasApplying = applying;
        applying = true;
        silent = true;
        for (int i = std::max(0, from); i < to;) {
            if (!stale[static_cast<std::size_t>(i)]) {
                ++i;
                continue;
            }
            int j = i;
            while (j < to && stale[static_cast<std::size_t>(j)])
                stale[static_cast<std::size_t>(j++)] = 0;
            staleCount -= static_cast<std::size_t>(j - i);
            replaceBlocks(i, j, 0);
            changedAny = true;
            i = j;
        }
        silent = false;
        applying = wasApplying;
        if (changedAny) {
            QTextCursor fixed(doc);
            fixed.setPosition(toChars(anchor));
            fixed.setPosition(toChars(position), QTextCursor::KeepAnchor);
            if (fixed.anchor() != user.anchor() || fixed.position() != user.position()) {
                applying = true;
                w->setTextCursor(fixed);
                applying = wasApplying;
            }
        }
    }

    void refreshVisible()
    {
        if (staleCount == 0 || applying)
            return;
        const auto [top, bottom] = visibleBlocks();
        refreshRange(top, bottom);
        scheduleStale();
    }

    // The rest of the stale lines, a slice at a time on idle.
    void scheduleStale()
    {
        if (staleCount == 0 || staleScheduled)
            return;
        staleScheduled = true;
        QTimer::singleShot(0, q, [this] {
            staleScheduled = false;
            if (!dump || staleCount == 0)
                return;
            QElapsedTimer clock;
            clock.start();
            int from = 0;
            while (staleCount > 0 && clock.elapsed() < 6) {
                while (from < static_cast<int>(stale.size()) && !stale[static_cast<std::size_t>(from)])
                    ++from;
                refreshRange(from, from + 256);
            }
            scheduleStale();
        });
    }

    // Puts a change of the bytes into the document.
    void renderChange(const TDumpChange& change)
    {
        const int first = static_cast<int>(change.FirstLine);
        const int end = static_cast<int>(change.EndLine);
        if (stale.size() != static_cast<std::size_t>(doc->blockCount())) {
            stale.assign(static_cast<std::size_t>(doc->blockCount()), 0);
            staleCount = 0;
        }
        if (!change.ToEnd) {
            for (int i = first; i < end; ++i) {
                staleCount -= stale[static_cast<std::size_t>(i)] ? 1 : 0;
                stale[static_cast<std::size_t>(i)] = 0;
            }
            replaceBlocks(first, end, 0);
            return;
        }
        // Every line from `first` on moved. The lines in view are rendered at
        // once; the others keep their old text until the view reaches them
        // or idle comes, which leaves every position right as long as each
        // such line has the length of the line it stands for: whole lines
        // (every line of a dump but the address of an empty block is 76
        // bytes). Where the count of lines changes, the last lines are
        // rendered at once too.
        const int oldCount = doc->blockCount();
        const int newCount = std::max(1, end);
        const auto whole = [](std::int64_t length, int lines) { return length == 78 * std::int64_t{lines} - 2; };
        int tail = oldCount;
        if (newCount != oldCount || !whole(totalBytes(), oldCount)
            || !whole(static_cast<std::int64_t>(dump->TextLength()), newCount))
            tail = std::max(0, std::min({std::max(first, std::min(oldCount, newCount) - 1), oldCount - 1, newCount - 1}));
        for (int i = first; i < tail; ++i) {
            staleCount += stale[static_cast<std::size_t>(i)] ? 0 : 1;
            stale[static_cast<std::size_t>(i)] = 1;
        }
        if (tail < oldCount) {
            for (int i = tail; i < oldCount; ++i)
                staleCount -= stale[static_cast<std::size_t>(i)] ? 1 : 0;
            replaceBlocks(tail, oldCount, newCount - oldCount);
            stale.resize(static_cast<std::size_t>(doc->blockCount()), 0);
        }
        const auto [top, bottom] = visibleBlocks();
        refreshRange(std::max(top, first), bottom);
    }

    // What a scroll bar shows: where its slider is, and whether it stands
    // at an end.
    struct ScrollBarLook {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        friend bool operator==(const ScrollBarLook&, const ScrollBarLook&) = default;
    };

    static ScrollBarLook lookOf(QScrollBar* bar)
    {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        if (bar->orientation() == Qt::Horizontal)
            option.state |= QStyle::State_Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        ScrollBarLook look;
        look.slider = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        look.atMinimum = bar->value() == bar->minimum();
        look.atMaximum = bar->value() == bar->maximum();
        return look;
    }

    // Shows the outcome of an operation on the bytes: the lines it changed
    // and the caret, or why it was refused.
    void applyDump(const TDumpChange& change)
    {
        if (!change.Accepted) {
            if (change.Refusal != TDumpRefusal::NothingThere)
                emit q->dumpRefused(change.Refusal);
            return;
        }
        // A line added or removed at the end changes the scroll bar's range
        // by one of thousands of lines, which mostly moves nothing on it:
        // the bar is drawn again (a millisecond or two) only when its
        // slider or its ends look different.
        QScrollBar* bar = w->verticalScrollBar();
        const ScrollBarLook before = lookOf(bar);
        const bool quiet = !bar->testAttribute(Qt::WA_UpdatesDisabled);
        if (quiet)
            bar->setAttribute(Qt::WA_UpdatesDisabled, true);
        applying = true;
        silent = true;
        if (change.TextChanged())
            renderChange(change);
        silent = false;
        const auto caretLine = static_cast<int>(TDumpEdit::LineOf(change.Caret));
        refreshRange(caretLine, caretLine + 1);
        QTextCursor c(doc);
        c.setPosition(toChars(static_cast<std::int64_t>(change.Caret)));
        w->setTextCursor(c);
        w->ensureCursorVisible();
        applying = false;
        if (quiet) {
            bar->setAttribute(Qt::WA_UpdatesDisabled, false);
            if (!(lookOf(bar) == before))
                bar->update();
        }
        refreshVisible();
        scheduleStale();
        if (change.TextChanged()) {
            dumpModified = true;
            emit q->changed();
        }
    }

    // Typed or committed text, one character (one or two bytes) at a time.
    void typeIntoDump(const QString& text)
    {
        QString refused;
        edittext::Breaks kinds = breaks;
        const std::string bytes = edittext::FromDisplay(edittext::FromInput(text, kinds, &refused), kinds);
        for (std::size_t i = 0; i < bytes.size();) {
            const std::size_t n = i + 1 < bytes.size() && IsLeadByte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
            dump->SetInsertMode(!w->overwriteMode());
            const TDumpChange change = dump->Type(static_cast<std::size_t>(selectionFrom()),
                                                  static_cast<std::size_t>(selectionTo()),
                                                  std::string_view(bytes).substr(i, n));
            applyDump(change);
            if (!change.Accepted)
                break;
            i += n;
        }
        if (!refused.isEmpty())
            emit q->inputRefused(refused);
    }

    // Pasted or dropped text at the selection.
    void pasteIntoDump(const QMimeData* source)
    {
        std::string bytes;
        if (source->hasFormat(QLatin1String(kBytesMime))) {
            const QByteArray data = source->data(QLatin1String(kBytesMime));
            bytes.assign(data.constData(), static_cast<std::size_t>(data.size()));
        } else if (source->hasText()) {
            QString refused;
            edittext::Breaks kinds = breaks;
            bytes = edittext::FromDisplay(edittext::FromInput(source->text(), kinds, &refused), kinds);
            if (!refused.isEmpty())
                emit q->inputRefused(refused);
        } else {
            return;
        }
        dump->SetInsertMode(!w->overwriteMode());
        applyDump(dump->Paste(static_cast<std::size_t>(selectionFrom()), static_cast<std::size_t>(selectionTo()),
                              bytes));
    }

    // What a copy of the selection gives: whole lines as shown, part of a
    // line as its pairs or its characters.
    std::string dumpCopy() const
    {
        const std::int64_t from = selectionFrom();
        const std::int64_t to = selectionTo();
        if (TDumpEdit::ColumnOf(static_cast<std::size_t>(from)) == 0)
            return renderSlice(from, to);
        return dump->CopyText(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    }

    // The document changed by another way than the bytes (should not
    // happen): it is shown from the bytes again.
    void scheduleResync()
    {
        if (resyncScheduled)
            return;
        resyncScheduled = true;
        QTimer::singleShot(0, q, [this] {
            resyncScheduled = false;
            if (!dump)
                return;
            const std::int64_t caret = selectionFrom();
            std::unique_ptr<TDumpEdit> edit = std::move(dump);
            const bool modified = dumpModified;
            q->put(edit->Text(), false);
            dump = std::move(edit);
            dumpModified = modified;
            doc->setUndoRedoEnabled(false);
            applyFlags();
            q->setSelStart(caret);
        });
    }
};

// ---- widget event handling

// Events that read or change the text or the caret, or scroll by lines.
static bool NeedsWholeText(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool EditorWidget::viewportEvent(QEvent* e)
{
    if (NeedsWholeText(e->type()))
        owner_->d_->ensureFull();
    return QPlainTextEdit::viewportEvent(e);
}

bool EditorWidget::event(QEvent* e)
{
    if (NeedsWholeText(e->type()))
        owner_->d_->ensureFull();
    if (e->type() == QEvent::ShortcutOverride) {
        // The widget would claim Ctrl+Z, Ctrl+K, Ctrl+A, ... for itself and so
        // keep the window's menu shortcuts from firing. Ctrl with a letter
        // is left to the window; keys that no shortcut takes still arrive as
        // key presses.
        auto* key = static_cast<QKeyEvent*>(e);
        if ((key->modifiers() & Qt::ControlModifier) && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
            e->ignore();
            return false;
        }
    }
    return QPlainTextEdit::event(e);
}

void EditorWidget::keyPressEvent(QKeyEvent* e)
{
    emit owner_->keyDown(e->key(), e->modifiers());
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (e->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
        setOverwriteMode(!overwriteMode());
        e->accept();
        return;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && e->key() == Qt::Key_Z && owner_->d_->dump) {
        // Byte editing keeps its redo history: Ctrl+Shift+Z takes it
        // (Ctrl+Y is the window's line deletion).
        owner_->redo();
        e->accept();
        return;
    }
    if ((mods & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) {
        // The widget's own bindings of Ctrl+letter (delete to line end,
        // redo, ...) clash with the program's keys; only the plain
        // clipboard, select-all and undo keys act here.
        const bool allowed = mods == Qt::ControlModifier
            && (e->key() == Qt::Key_A || e->key() == Qt::Key_C || e->key() == Qt::Key_V || e->key() == Qt::Key_X
                || e->key() == Qt::Key_Z);
        if (!allowed) {
            e->accept();
            return;
        }
    }
    if (owner_->d_->dump && dumpKey(e, mods))
        return;
    // The edits below are the widget's own done the control's way; a
    // read-only widget takes none of them.
    const bool editable = !isReadOnly();
    if (editable
        && ((e->key() == Qt::Key_Backspace && (mods & ~Qt::ShiftModifier) == Qt::NoModifier)
            || (e->key() == Qt::Key_Delete && mods == Qt::NoModifier))) {
        if (deleteByKey(e->key() == Qt::Key_Backspace)) {
            e->accept();
            return;
        }
    }
    if (editable && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && !(mods & (Qt::ControlModifier | Qt::AltModifier)) && owner_->d_->blockwise()) {
        // The widget's new block would take the format of the block it
        // splits, and with it a third-kind break or a join: a typed break is
        // the paragraph kind.
        QTextCursor c = textCursor();
        QTextBlockFormat format = c.blockFormat();
        format.clearProperty(kBreakProperty);
        c.insertBlock(format, c.charFormat());
        owner_->d_->lastStep = RichEdit::Impl::Step::None;
        setTextCursor(c);
        ensureCursorVisible();
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) && owner_->d_->joins > 0) {
        // A join is no character: a step onto it goes on past it, so that
        // every press moves over one character.
        const RichEdit::Impl& d = *owner_->d_;
        const int before = textCursor().position();
        const std::int64_t bytes = d.toBytes(before);
        QPlainTextEdit::keyPressEvent(e);
        for (int last = before; textCursor().position() != last && d.toBytes(textCursor().position()) == bytes;) {
            last = textCursor().position();
            QPlainTextEdit::keyPressEvent(e);
        }
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (mods & Qt::ShiftModifier)) {
        // Shift+Enter would insert U+2028, which stands for another kind of
        // line break here: make it a plain Enter.
        QKeyEvent plain(QEvent::KeyPress, e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(),
                        e->isAutoRepeat(), static_cast<ushort>(e->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        e->setAccepted(plain.isAccepted());
        return;
    }
    const QString text = e->text();
    // Typed characters, not the control codes that keys like Backspace or
    // Escape carry; a tab typed with the Tab key.
    const bool typed = !text.isEmpty()
        && (text.size() > 1 || (text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F)
            || (text == QLatin1String("\t") && e->key() == Qt::Key_Tab && mods == Qt::NoModifier));
    // The widget itself would insert the text of Ctrl+Alt (AltGr on some
    // layouts) and of a format character such as ZWNJ even with Ctrl: all
    // of that goes in the control's way, so that nothing it cannot store
    // reaches the text.
    const bool inserts = !(mods & Qt::ControlModifier) || (mods & Qt::AltModifier)
        || (typed && text.at(0).category() == QChar::Other_Format);
    if (editable && typed && inserts) {
        QString refused;
        const QString display = edittext::FromInput(text, owner_->d_->breaks, &refused);
        // Nothing left to type is no edit: an overwrite or the selection
        // stays as it was.
        if (!display.isEmpty())
            insertTyped(display);
        e->accept();
        if (!refused.isEmpty())
            emit owner_->inputRefused(refused);
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// A key in byte editing: what edits goes to the bytes (true), what moves
// the caret or copies is the widget's (false).
bool EditorWidget::dumpKey(QKeyEvent* e, Qt::KeyboardModifiers mods)
{
    RichEdit::Impl& d = *owner_->d_;
    if (!d.dumpEditable() || e->matches(QKeySequence::Copy))
        return false;
    const int key = e->key();
    e->accept();
    if (e->matches(QKeySequence::Cut)) {
        owner_->cut();
    } else if (e->matches(QKeySequence::Paste)) {
        owner_->paste();
    } else if (e->matches(QKeySequence::Undo)) {
        owner_->undo();
    } else if (e->matches(QKeySequence::Redo)) {
        owner_->redo();
    } else if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        // With Ctrl (a word) there is no byte operation: nothing happens.
        if (mods & (Qt::ControlModifier | Qt::AltModifier))
            return true;
        const auto from = static_cast<std::size_t>(d.selectionFrom());
        const auto to = static_cast<std::size_t>(d.selectionTo());
        d.dump->SetInsertMode(!overwriteMode());
        d.applyDump(key == Qt::Key_Backspace ? d.dump->Backspace(from, to) : d.dump->Delete(from, to));
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab)
               && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        d.typeIntoDump(key == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r"));
    } else {
        const QString text = e->text();
        const bool typed = !text.isEmpty() && !(mods & Qt::ControlModifier)
            && (text.size() > 1 || (text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F));
        if (!typed) {
            e->ignore();
            return false;
        }
        d.typeIntoDump(text);
    }
    return true;
}

// Typing as the widget does it, in an edit block of the control's own so
// that a command can join the step (RichEdit::replaceJoined), and joined
// to the typing before it as the widget joins typed characters.
void EditorWidget::insertTyped(const QString& display)
{
    RichEdit::Impl& d = *owner_->d_;
    QTextCursor c = textCursor();
    d.beginStep(c, RichEdit::Impl::Step::Typing);
    if (overwriteMode() && !c.hasSelection() && !c.atBlockEnd())
        c.deleteChar();
    d.insertDisplay(c, display);
    d.endStep(c, RichEdit::Impl::Step::Typing);
    setTextCursor(c);
    ensureCursorVisible();
}

// Backspace and Delete without a selection, as steps the typing joins
// (see insertTyped); false leaves the key to the widget.
bool EditorWidget::deleteByKey(bool backward)
{
    RichEdit::Impl& d = *owner_->d_;
    QTextCursor c = textCursor();
    if (c.hasSelection())
        return false;
    d.beginStep(c, RichEdit::Impl::Step::Deleting);
    const int pos = c.position();
    if (backward ? d.joinBefore(c) : d.joinAfter(c)) {
        // A join is no character: the key takes the character beyond it,
        // and the two pieces become one.
        const std::int64_t at = d.toBytes(pos);
        const auto move = backward ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter;
        while (d.toBytes(c.position()) == at && c.movePosition(move, QTextCursor::KeepAnchor)) {
        }
        c.removeSelectedText();
    } else if (!backward) {
        c.deleteChar();
    } else if (pos >= 2 && document()->characterAt(pos - 1).isLowSurrogate()
               && document()->characterAt(pos - 2).unicode() == 0xDB40) {
        // Backspace removes one code point, which would take a tag off a
        // substitute (see EditorText.h) and change which bytes it stands
        // for; remove the whole character instead.
        c.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    } else {
        c.deletePreviousChar();
    }
    d.endStep(c, RichEdit::Impl::Step::Deleting);
    setTextCursor(c);
    ensureCursorVisible();
    return true;
}

void EditorWidget::keyReleaseEvent(QKeyEvent* e)
{
    // X11 repeats a held key as release and press pairs; only the real
    // release is a key-up.
    if (!e->isAutoRepeat())
        emit owner_->keyUp(e->key(), e->modifiers());
    QPlainTextEdit::keyReleaseEvent(e);
}

void EditorWidget::inputMethodEvent(QInputMethodEvent* e)
{
    // The widget would insert a commit even when read-only (it only turns
    // the input method off, which a stray event does not heed): a view
    // takes no composing.
    if (owner_->d_->dumpEditable()) {
        // The commit goes to the bytes; a composition is not shown in the
        // dump (the widget would take the selection away for it).
        if (!e->commitString().isEmpty())
            owner_->d_->typeIntoDump(e->commitString());
        e->accept();
        return;
    }
    if (isReadOnly()) {
        e->ignore();
        return;
    }
    const QString commit = e->commitString();
    if (!commit.isEmpty()) {
        RichEdit::Impl& d = *owner_->d_;
        QString refused;
        const QString display = edittext::FromInput(commit, d.breaks, &refused);
        if (d.blockwise() && display.contains(QLatin1Char('\n'))) {
            // Breaks in the commit: the widget's new blocks would take the
            // format of the block they split (see Impl::insertDisplay).
            QInputMethodEvent rest(e->preeditString(), e->attributes());
            rest.setCommitString(QString(), e->replacementStart(), e->replacementLength());
            QPlainTextEdit::inputMethodEvent(&rest);
            QTextCursor c = textCursor();
            d.insertStep(c, display);
            setTextCursor(c);
            e->accept();
            if (!refused.isEmpty())
                emit owner_->inputRefused(refused);
            return;
        }
        if (display != commit) {
            // A commit with nothing left replaces nothing either: the text
            // it was to replace stays.
            QInputMethodEvent fixed(e->preeditString(), e->attributes());
            if (display.isEmpty())
                fixed.setCommitString(QString());
            else
                fixed.setCommitString(display, e->replacementStart(), e->replacementLength());
            QPlainTextEdit::inputMethodEvent(&fixed);
            e->setAccepted(fixed.isAccepted());
            if (!refused.isEmpty())
                emit owner_->inputRefused(refused);
            return;
        }
    }
    QPlainTextEdit::inputMethodEvent(e);
}

QVariant EditorWidget::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The widget edits nothing itself in byte editing, but typing through an
    // input method reaches the bytes.
    if (query == Qt::ImEnabled && owner_->d_->dumpEditable())
        return isEnabled();
    return QPlainTextEdit::inputMethodQuery(query);
}

void EditorWidget::mousePressEvent(QMouseEvent* e)
{
    QPlainTextEdit::mousePressEvent(e);
    emit owner_->mouseDown(e->button(), e->modifiers());
}

void EditorWidget::paintEvent(QPaintEvent* e)
{
    ByteColoring* coloring = ByteColoring::Of(this);
    if (coloring && coloring->active() && !document()->isEmpty())
        paintColored(e, *coloring);
    else
        QPlainTextEdit::paintEvent(e);
    RichEdit::Impl& d = *owner_->d_;
    d.scheduleFill();
    d.scheduleStale();
    d.scheduleRetire();
    if (d.thirds == 0)
        return;
    // A line that ends in a third-kind break shows the break's Control
    // Pictures after its text, dimmed; the mark is no part of the text.
    QPainter painter(viewport());
    painter.setFont(font());
    QColor color = palette().color(QPalette::Text);
    color.setAlphaF(0.55f);
    painter.setPen(color);
    const QPointF offset = contentOffset();
    const int bottom = e->rect().bottom();
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && block.next().isValid(); block = block.next()) {
        const QRectF r = blockBoundingGeometry(block).translated(offset);
        if (r.top() > bottom)
            break;
        const edittext::Break kind = d.endKind(block);
        if (!block.isVisible() || !d.isThird(kind))
            continue;
        const QTextLayout* layout = block.layout();
        if (layout->lineCount() == 0)
            continue;
        const QTextLine line = layout->lineAt(layout->lineCount() - 1);
        const QPointF at = r.topLeft() + layout->position()
            + QPointF(line.x() + line.naturalTextWidth(), line.y() + line.ascent());
        painter.drawText(at, breakMark(kind));
    }
}

// The widget's own paint of the lines in view, with the colouring drawing
// each line's text (see ByteColoring): the same backgrounds, selections,
// caret and margins as QPlainTextEdit draws them.
void EditorWidget::paintColored(QPaintEvent* e, ByteColoring& coloring)
{
    QPainter painter(viewport());
    QPointF offset(contentOffset());
    QRect er = e->rect();
    const QRect viewportRect = viewport()->rect();
    const bool editable = !isReadOnly();
    QTextBlock block = firstVisibleBlock();
    const qreal maximumWidth = document()->documentLayout()->documentSize().width();
    painter.setBrushOrigin(offset);
    // The right margin stays clear of a full-width selection.
    const int maxX = static_cast<int>(offset.x() + std::max<qreal>(viewportRect.width(), maximumWidth)
                                      - document()->documentMargin() + cursorWidth());
    er.setRight(std::min(er.right(), maxX));
    painter.setClipRect(er);
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    painter.setPen(context.palette.text().color());
    coloring.beginPaint();
    struct Caret {
        QTextLayout* layout;
        QPointF offset;
        int pos;
    };
    std::vector<Caret> carets;
    while (block.isValid()) {
        const QRectF r = blockBoundingRect(block).translated(offset);
        QTextLayout* layout = block.layout();
        if (!block.isVisible()) {
            offset.ry() += r.height();
            block = block.next();
            continue;
        }
        if (r.bottom() >= er.top() && r.top() <= er.bottom()) {
            const QTextBlockFormat blockFormat = block.blockFormat();
            const QBrush bg = blockFormat.background();
            if (bg != Qt::NoBrush) {
                QRectF contentsRect = r;
                contentsRect.setWidth(std::max<qreal>(r.width(), maximumWidth));
                painter.fillRect(contentsRect, bg);
            }
            QList<QTextLayout::FormatRange> selections;
            const int blpos = block.position();
            const int bllen = block.length();
            for (const QAbstractTextDocumentLayout::Selection& range : context.selections) {
                const int selStart = range.cursor.selectionStart() - blpos;
                const int selEnd = range.cursor.selectionEnd() - blpos;
                if (selStart < bllen && selEnd > 0 && selEnd > selStart) {
                    QTextLayout::FormatRange o;
                    o.start = selStart;
                    o.length = selEnd - selStart;
                    o.format = range.format;
                    selections.append(o);
                } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection)
                           && block.contains(range.cursor.position())) {
                    QTextLayout::FormatRange o;
                    const QTextLine l = layout->lineForTextPosition(range.cursor.position() - blpos);
                    o.start = l.textStart();
                    o.length = l.textLength();
                    if (o.start + o.length == bllen - 1)
                        ++o.length; // the line break
                    o.format = range.format;
                    selections.append(o);
                }
            }
            const bool drawCursor = (editable || (textInteractionFlags() & Qt::TextSelectableByKeyboard))
                                 && context.cursorPosition >= blpos && context.cursorPosition < blpos + bllen;
            bool drawCursorAsBlock = drawCursor && overwriteMode();
            if (drawCursorAsBlock) {
                if (context.cursorPosition == blpos + bllen - 1) {
                    drawCursorAsBlock = false;
                } else {
                    QTextLayout::FormatRange o;
                    o.start = context.cursorPosition - blpos;
                    o.length = 1;
                    o.format.setForeground(palette().base());
                    o.format.setBackground(palette().text());
                    selections.append(o);
                }
            }
            if (!coloring.drawBlock(painter, block, offset, selections, er))
                layout->draw(&painter, offset, selections, er);
            if ((drawCursor && !drawCursorAsBlock)
                || (editable && context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty())) {
                int cpos = context.cursorPosition;
                if (cpos < -1)
                    cpos = layout->preeditAreaPosition() - (cpos + 2);
                else
                    cpos -= blpos;
                carets.push_back({layout, offset, cpos});
            }
        }
        offset.ry() += r.height();
        if (offset.y() > viewportRect.height())
            break;
        block = block.next();
    }
    coloring.endPaint(painter);
    for (const Caret& c : carets)
        c.layout->drawCursor(&painter, c.offset, c.pos, cursorWidth());
    if (backgroundVisible() && !block.isValid() && offset.y() <= er.bottom()
        && (centerOnScroll() || verticalScrollBar()->maximum() == verticalScrollBar()->minimum()))
        painter.fillRect(QRect(QPoint(er.left(), static_cast<int>(offset.y())), er.bottomRight()), palette().window());
}

void EditorWidget::resizeEvent(QResizeEvent* e)
{
    QPlainTextEdit::resizeEvent(e);
    // Both the widget's and the viewport's resizes arrive here; a change of
    // width makes QPlainTextEdit lay out anew at the viewport's width.
    if (e->oldSize().width() != e->size().width()) {
        RichEdit::Impl& d = *owner_->d_;
        d.layoutWidth = viewport()->width();
        d.relaidOut();
    }
}

void EditorWidget::contextMenuEvent(QContextMenuEvent* e)
{
    // The widget's own undo and redo would bypass the window's undo (which
    // also restores what the line-deletion keys removed): leave them out.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(e->pos()));
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-undo") || action->objectName() == QLatin1String("edit-redo"))
            menu->removeAction(action);
    }
    menu->exec(e->globalPos());
}

// Files dropped on the editor are for the window (it opens them), not text
// to insert: such drags are left to the parents.
void EditorWidget::dragEnterEvent(QDragEnterEvent* e)
{
    if (!LocalFiles(e->mimeData()).isEmpty()) {
        e->ignore();
        return;
    }
    if (owner_->d_->dumpEditable()) {
        // A drop into a dump is a paste there (never a move of the dump's
        // own text).
        if (!canInsertFromMimeData(e->mimeData())) {
            e->ignore();
            return;
        }
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return;
    }
    QPlainTextEdit::dragEnterEvent(e);
}

void EditorWidget::dragMoveEvent(QDragMoveEvent* e)
{
    if (!LocalFiles(e->mimeData()).isEmpty()) {
        e->ignore();
        return;
    }
    if (owner_->d_->dumpEditable()) {
        if (!canInsertFromMimeData(e->mimeData())) {
            e->ignore();
            return;
        }
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return;
    }
    QPlainTextEdit::dragMoveEvent(e);
}

void EditorWidget::dropEvent(QDropEvent* e)
{
    if (!LocalFiles(e->mimeData()).isEmpty()) {
        e->ignore();
        return;
    }
    if (owner_->d_->dumpEditable()) {
        RichEdit::Impl& d = *owner_->d_;
        if (!canInsertFromMimeData(e->mimeData())) {
            e->ignore();
            return;
        }
        const QTextCursor at = cursorForPosition(e->position().toPoint());
        // Onto the selection it replaces it; elsewhere it goes in there.
        const QTextCursor now = textCursor();
        if (!(now.hasSelection() && at.position() >= now.selectionStart() && at.position() <= now.selectionEnd()))
            setTextCursor(at);
        e->setDropAction(Qt::CopyAction);
        e->accept();
        d.pasteIntoDump(e->mimeData());
        return;
    }
    QPlainTextEdit::dropEvent(e);
}

bool EditorWidget::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasFormat(QLatin1String(kBytesMime)) || source->hasText();
}

void EditorWidget::insertFromMimeData(const QMimeData* source)
{
    RichEdit::Impl& d = *owner_->d_;
    if (d.dump) {
        if (d.dumpEditable())
            d.pasteIntoDump(source);
        return;
    }
    // The widget's own insertion checks this, which the override replaces:
    // a view takes no paste or drop.
    if (isReadOnly())
        return;
    QString display;
    QString refused;
    if (source->hasFormat(QLatin1String(kBytesMime))) {
        const QByteArray bytes = source->data(QLatin1String(kBytesMime));
        display = edittext::ToDisplay(
            normaliseBreaks(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                            d.breaks.paragraph),
            d.breaks);
    } else if (source->hasText()) {
        display = edittext::FromInput(source->text(), d.breaks, &refused);
        if (display.isEmpty() && !refused.isEmpty()) {
            // Nothing left to paste: the selection stays.
            emit owner_->inputRefused(refused);
            return;
        }
    } else {
        return;
    }
    QTextCursor c = textCursor();
    const qint64 room = RichEdit::kMaxLength - (d.doc->characterCount() - 1) + (c.selectionEnd() - c.selectionStart());
    if (display.size() > room) {
        // Cut at a character's end, never inside one.
        qsizetype keep = 0;
        while (keep < display.size() && keep + edittext::ClusterLength(display, keep) <= room)
            keep += edittext::ClusterLength(display, keep);
        display.truncate(keep);
    }
    d.insertStep(c, display);
    setTextCursor(c);
    ensureCursorVisible();
    if (!refused.isEmpty())
        emit owner_->inputRefused(refused);
}

QMimeData* EditorWidget::createMimeDataFromSelection() const
{
    RichEdit::Impl& d = *owner_->d_;
    if (d.dump) {
        const std::string bytes = d.dumpCopy();
        auto* mime = new QMimeData;
        edittext::Breaks kinds = d.breaks;
        mime->setText(edittext::ToForeign(edittext::ToDisplay(bytes, kinds)));
        mime->setData(QLatin1String(kBytesMime), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        return mime;
    }
    const QTextCursor c = textCursor();
    const QString selected = c.selectedText();
    auto* mime = new QMimeData;
    mime->setText(edittext::ToForeign(selected));
    const std::string bytes = !d.blockwise() ? edittext::FromDisplay(selected, d.breaks)
                                             : d.bytesOf(c.selectionStart(), c.selectionEnd());
    mime->setData(QLatin1String(kBytesMime), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return mime;
}

// ---- RichEdit

RichEdit::RichEdit(QWidget* parent) : QWidget(parent), d_(std::make_unique<Impl>())
{
    d_->q = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d_->w = new EditorWidget(this, this);
    layout->addWidget(d_->w);
    setFocusProxy(d_->w);
    d_->doc = d_->w->document();

    QPlainTextEdit* w = d_->w;
    // A bar that comes and goes changes the width and with it every count.
    w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    w->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    w->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    w->setTabChangesFocus(false);
    w->setUndoRedoEnabled(true);
    // The selection stays as visible without focus as with it.
    QPalette palette = w->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    w->setPalette(palette);

    d_->connectDocument();
    // Lines that an insertion or deletion left showing their old text are
    // shown from the bytes before the view shows them.
    connect(w->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { d_->refreshVisible(); });
    // A digit typed into a new pair waits for its second only while the
    // caret stays after it.
    connect(w, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (d_->dump && !d_->applying)
            d_->dump->ClearPending();
    });

    setFont(FontSpec{});
}

RichEdit::~RichEdit() = default;

QPlainTextEdit* RichEdit::plainTextEdit() const
{
    d_->ensureFull();
    return d_->w;
}

std::string RichEdit::text() const
{
    if (d_->dump)
        return d_->dump->Text();
    d_->ensureFull();
    if (d_->blockwise())
        return d_->bytesOf(0, d_->doc->characterCount() - 1);
    return edittext::FromDisplay(d_->doc->toRawText(), d_->breaks);
}

void RichEdit::setText(std::string_view sjis)
{
    put(sjis, false);
}

void RichEdit::setTextAtEnd(std::string_view sjis)
{
    put(sjis, true);
    Impl& d = *d_;
    if (!d.stagedHead.empty()) {
        // The widget finds where a block is from the view's top block,
        // laying out every block in between (up to two screens either way).
        // The view goes straight to a line above the last screen, which the
        // scroll bar's range has laid out already, while the viewport takes
        // no updates (so that the widget moves its top block without
        // measuring the way); the caret is at the end already (put in after
        // the text), and showing it puts the view where it would be for the
        // whole text.
        QWidget* view = d.w->viewport();
        const bool updates = view->updatesEnabled();
        view->setUpdatesEnabled(false);
        QScrollBar* bar = d.w->verticalScrollBar();
        bar->setValue(std::max(0, bar->maximum() - 1));
        view->setUpdatesEnabled(updates);
    }
    setSelStart(lastLineStart());
    scrollCaret();
}

void RichEdit::put(std::string_view sjis, bool fromEnd)
{
    Impl& d = *d_;
    d.endDump();
    d.dropStaged();
    d.breaks = {};
    if (fromEnd) {
        if (const std::size_t cut = d.tailCut(sjis, d.breaks); cut > 0) {
            d.stagedHead.assign(sjis.substr(0, cut));
            sjis = sjis.substr(cut);
        }
    } else if (const std::size_t cut = d.stageCut(sjis); cut < sjis.size()) {
        d.stagedRest.assign(sjis.substr(cut));
        sjis = sjis.substr(0, cut);
    }
    edittext::Paragraphs paragraphs;
    // U+2029 between paragraphs: a '\n' after a third-kind break (CR) would
    // make one break of the two.
    QString display = edittext::ToDisplay(sjis, d.breaks, QChar(edittext::kParagraphSeparator), &paragraphs);
    if (d.breaks.paragraph == edittext::Break::None)
        d.breaks.paragraph = edittext::Break::CrLf;
    d.lens = std::move(paragraphs.bytes);
    d.ends.assign(d.lens.size(), d.breaks.paragraph);
    d.ends.back() = edittext::Break::None;
    for (const std::int64_t end : paragraphs.thirdEnds)
        d.ends[static_cast<std::size_t>(end)] = edittext::ThirdKind(d.breaks);
    d.thirds = static_cast<std::int64_t>(paragraphs.thirdEnds.size());
    d.joins = 0;
    LineMeasure& m = d.measurer();
    // Display lines of the blocks whose count is known already (pieces).
    std::vector<int> counts;
    if (std::any_of(d.lens.begin(), d.lens.end(),
                    [](std::int64_t n) { return n > static_cast<std::int64_t>(LineMeasure::kLongParagraphBytes); }))
        display = d.cutLongParagraphs(display, m, counts);

    d.settingText = true;
    d.renewDocument();
    if (fromEnd) {
        // Into the document itself: the widget's caret moves along with
        // the text put in and so ends at its end, where the view goes.
        d.doc->setPlainText(display);
        d.doc->setModified(false);
    } else {
        d.w->setPlainText(display);
    }
    if (d.blockwise()) {
        // The blocks after third-kind breaks and joins say so in their
        // format, set in one edit.
        QTextCursor c(d.doc);
        c.beginEditBlock();
        std::size_t i = 0;
        for (QTextBlock block = d.doc->firstBlock(); block.isValid() && i < d.ends.size(); block = block.next(), ++i) {
            const edittext::Break end = d.ends[i];
            if (!d.isThird(end) && !Impl::isJoin(end))
                continue;
            const QTextBlock next = block.next();
            if (!next.isValid())
                break;
            QTextBlockFormat format = next.blockFormat();
            format.setProperty(kBreakProperty, static_cast<int>(end));
            c.setPosition(next.position());
            c.setBlockFormat(format);
        }
        c.endEditBlock();
        d.doc->clearUndoRedoStacks();
        d.doc->setModified(false);
    }
    d.settingText = false;
    d.pendingFrom = d.pendingTo = -1;
    d.lastStep = Impl::Step::None;

    if (static_cast<int>(d.lens.size()) != d.doc->blockCount()) {
        d.countAll();
        counts.clear();
    } else {
        d.rebuildStarts(0);
    }

    // Line counts for every block, from the text we already hold.
    d.countsDirty = false;
    bool countChanged = false;
    std::size_t offset = 0;
    std::size_t i = 0;
    if (!d.stagedRest.empty())
        d.uncountedFrom = 0; // counted on idle, or as far as a query needs
    for (QTextBlock block = d.doc->firstBlock(); block.isValid() && d.stagedRest.empty(); block = block.next(), ++i) {
        const auto length = static_cast<std::size_t>(d.lens[i]);
        const edittext::Break end = d.ends[i];
        const std::size_t textLength
            = end == edittext::Break::None ? length : length - static_cast<std::size_t>(edittext::BreakLength(end));
        // Blocks the widget may have laid out already get the same count;
        // asking block.layout() would make a QTextLayout for every block.
        int lines = i < counts.size() ? counts[i] : 0;
        if (lines <= 0) {
            const bool piece = Impl::isJoin(end) || (i > 0 && Impl::isJoin(d.ends[i - 1]));
            lines = piece ? m.paragraphLines(block.text()) : m.paragraphLines(sjis.substr(offset, textLength), d.breaks);
        }
        countChanged |= Impl::setCount(block, lines);
        offset += length;
    }
    if (countChanged)
        d.emitSizeChanged();
    if (!d.stagedRest.empty()) {
        // The scroll bar as it will be with the rest in, as far as its
        // paragraphs tell, so that it does not jump when the rest comes.
        const std::string& rest = d.stagedRest;
        const char kind = d.breaks.paragraph == edittext::Break::Cr ? '\r' : '\n';
        const auto more = CountByte(rest, kind);
        QScrollBar* bar = d.w->verticalScrollBar();
        bar->setRange(0, bar->maximum() + static_cast<int>(std::min<std::ptrdiff_t>(more, INT_MAX / 2)));
    }
    if (!d.recutting)
        emit changed();
}

std::int64_t RichEdit::textLength() const
{
    return d_->base() + d_->totalBytes() + static_cast<std::int64_t>(d_->stagedRest.size());
}

std::string RichEdit::bytesAt(std::int64_t pos, std::int64_t count) const
{
    if (d_->dump)
        return count > 0 && pos >= 0 ? d_->renderSlice(pos, pos + count) : std::string();
    if (d_->base() > 0 && pos < d_->base())
        d_->ensureFull();
    pos -= d_->base();
    if (pos + count > d_->totalBytes())
        d_->ensureRest();
    if (count <= 0 || pos < 0 || pos >= d_->totalBytes())
        return {};
    // The unit holding pos starts at or before it; take whole characters
    // (and the paragraph's break) until the bytes cover pos + count.
    const int c = d_->toChars(pos);
    const std::int64_t first = d_->toBytes(c);
    const QTextBlock block = d_->doc->findBlock(c);
    const QString text = block.text();
    qsizetype i = c - block.position();
    const qsizetype start = i;
    std::int64_t covered = 0;
    while (i < text.size() && first + covered < pos + count) {
        const qsizetype len = edittext::ClusterLength(text, i);
        covered += edittext::ByteLength(QStringView(text).mid(i, len), d_->breaks);
        i += len;
    }
    std::string bytes = edittext::FromDisplay(QStringView(text).mid(start, i - start), d_->breaks);
    if (first + covered < pos + count && block.next().isValid())
        edittext::AppendBreak(bytes, d_->endKind(block));
    const auto skip = static_cast<std::size_t>(pos - first);
    if (skip >= bytes.size())
        return {};
    return bytes.substr(skip, static_cast<std::size_t>(count));
}

void RichEdit::clear()
{
    setText({});
}

std::int64_t RichEdit::selStart() const
{
    return d_->base() + d_->toBytes(d_->cursor().selectionStart());
}

void RichEdit::setSelStart(std::int64_t pos)
{
    if (d_->base() > 0 && pos < d_->base())
        d_->ensureFull();
    pos -= d_->base();
    if (pos >= d_->totalBytes())
        d_->ensureRest();
    QTextCursor c = d_->cursor();
    c.setPosition(d_->toChars(pos));
    d_->w->setTextCursor(c);
}

std::int64_t RichEdit::selLength() const
{
    const QTextCursor c = d_->cursor();
    if (!c.hasSelection())
        return 0;
    return d_->toBytes(c.selectionEnd()) - d_->toBytes(c.selectionStart());
}

void RichEdit::setSelLength(std::int64_t length)
{
    select(selStart(), length);
}

void RichEdit::select(std::int64_t start, std::int64_t length)
{
    d_->ensureFull();
    start = std::clamp<std::int64_t>(start, 0, d_->totalBytes());
    const std::int64_t end = std::clamp<std::int64_t>(start + std::max<std::int64_t>(length, 0), start, d_->totalBytes());
    QTextCursor c = d_->cursor();
    const int from = d_->toChars(start);
    int to = d_->toChars(end);
    // An end inside a character takes the whole character.
    if (d_->toBytes(to) < end)
        to = d_->toChars(end + 1) > to ? d_->toChars(end + 1) : to + 1;
    c.setPosition(from);
    c.setPosition(std::min(to, d_->doc->characterCount() - 1), QTextCursor::KeepAnchor);
    d_->w->setTextCursor(c);
}

void RichEdit::selectAll()
{
    d_->ensureFull();
    d_->w->selectAll();
}

std::string RichEdit::selText() const
{
    d_->ensureFull();
    if (d_->dump)
        return d_->renderSlice(d_->selectionFrom(), d_->selectionTo());
    const QTextCursor c = d_->cursor();
    if (d_->blockwise())
        return d_->bytesOf(c.selectionStart(), c.selectionEnd());
    return edittext::FromDisplay(c.selectedText(), d_->breaks);
}

void RichEdit::setSelText(std::string_view sjis)
{
    d_->ensureFull();
    if (d_->dump) {
        // Bytes: nothing deletes the selection, text is pasted over it.
        Impl& d = *d_;
        const auto from = static_cast<std::size_t>(d.selectionFrom());
        const auto to = static_cast<std::size_t>(d.selectionTo());
        if (sjis.empty()) {
            if (from < to)
                d.applyDump(d.dump->Delete(from, to));
            return;
        }
        d.dump->SetInsertMode(!d.w->overwriteMode());
        d.applyDump(d.dump->Paste(from, to, sjis));
        return;
    }
    const QString display = edittext::ToDisplay(sjis, d_->breaks);
    QTextCursor c = d_->cursor();
    d_->insertStep(c, display);
    d_->w->setTextCursor(c);
}

void RichEdit::replaceJoined(std::int64_t from, std::int64_t length, std::string_view bytes)
{
    // A dump's lines are all rendered from its bytes.
    if (d_->dump)
        return;
    d_->ensureFull();
    Impl& d = *d_;
    from = std::clamp<std::int64_t>(from, 0, d.totalBytes());
    const std::int64_t end = std::clamp<std::int64_t>(from + std::max<std::int64_t>(length, 0), from, d.totalBytes());
    const int a = d.toChars(from);
    int b = d.toChars(end);
    // An end inside a character takes the whole character, as select does.
    if (d.toBytes(b) < end)
        b = d.toChars(end + 1) > b ? d.toChars(end + 1) : b + 1;
    b = std::min(b, d.doc->characterCount() - 1);
    // The same bytes again (a refresh after an undo, say) are no edit: the
    // redo history stays.
    if (d.bytesOf(a, b) == bytes)
        return;
    const QString display = edittext::ToDisplay(bytes, d.breaks);

    // The caret and the anchor: before the range they stay, after it they
    // move with the text, inside it they go to the replacement's end.
    const QTextCursor user = d.cursor();
    const int growth = static_cast<int>(display.size()) - (b - a);
    const auto shifted = [&](int p) { return p <= a ? p : (p >= b ? p + growth : b + growth); };
    const int anchor = shifted(user.anchor());
    const int position = shifted(user.position());
    const bool continuing = d.lastStep != Impl::Step::None && d.doc->revision() == d.lastRevision
        && user.position() == d.lastCaret;

    QTextCursor c(d.doc);
    c.setPosition(a);
    c.setPosition(b, QTextCursor::KeepAnchor);
    c.joinPreviousEditBlock();
    d.silent = true;
    d.insertDisplay(c, display);
    c.endEditBlock();
    d.silent = false;

    const QTextCursor now = d.cursor();
    if (now.anchor() != anchor || now.position() != position) {
        QTextCursor fixed(d.doc);
        fixed.setPosition(anchor);
        fixed.setPosition(position, QTextCursor::KeepAnchor);
        d.w->setTextCursor(fixed);
    }
    // Typing on at the caret still joins the step.
    if (continuing) {
        d.lastRevision = d.doc->revision();
        d.lastCaret = position;
    }
}

bool RichEdit::modified() const
{
    return d_->dump ? d_->dumpModified : d_->doc->isModified();
}

void RichEdit::setModified(bool value)
{
    d_->dumpModified = value;
    d_->doc->setModified(value);
}

void RichEdit::setDump(TDumpEdit edit, std::string_view rendering, bool atEnd)
{
    std::string own;
    if (rendering.empty()) {
        own = edit.Text();
        rendering = own;
    }
    if (atEnd)
        setTextAtEnd(rendering);
    else
        setText(rendering);
    Impl& d = *d_;
    d.dump = std::make_unique<TDumpEdit>(std::move(edit));
    d.dumpModified = false;
    d.stale.clear();
    d.staleCount = 0;
    d.doc->setUndoRedoEnabled(false);
    d.applyFlags();
}

const TDumpEdit* RichEdit::dump() const
{
    return d_->dump.get();
}

bool RichEdit::dumpFresh() const
{
    return d_->staleCount == 0;
}

void RichEdit::refreshDump()
{
    if (!d_->dump)
        return;
    d_->ensureFull();
    d_->refreshRange(0, static_cast<int>(d_->stale.size()));
}

std::int64_t RichEdit::lineCount() const
{
    d_->ensureCounts();
    return std::max(1, d_->doc->lineCount());
}

std::int64_t RichEdit::lineFromPos(std::int64_t pos) const
{
    // Only the blocks up to the one holding the position need their counts.
    d_->ensureHead();
    if (pos > d_->totalBytes())
        d_->ensureFull();
    d_->ensureRelaidOut();
    const int c = pos < 0 ? d_->cursor().position() : d_->toChars(pos);
    const QTextBlock block = d_->doc->findBlock(c);
    d_->countBlocks(block.blockNumber());
    d_->ensureLaidOut(block);
    const QTextLine line = block.layout()->lineForTextPosition(c - block.position());
    return block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0);
}

bool RichEdit::lineKnownAt(std::int64_t pos) const
{
    const Impl& d = *d_;
    if (!d.stagedHead.empty())
        return false; // every line comes after the head's
    if (pos > d.totalBytes())
        return !d.linesPending();
    if (d.uncountedFrom < 0)
        return true;
    const int c = pos < 0 ? d.cursor().position() : d.toChars(pos);
    return d.doc->findBlock(c).blockNumber() <= d.uncountedFrom;
}

std::int64_t RichEdit::lineStart(std::int64_t line) const
{
    if (line < 0)
        return -1;
    // Only the blocks up to the one holding the line need their counts.
    Impl& d = *d_;
    d.ensureHead();
    if (!d.stagedRest.empty() && line >= d.doc->lastBlock().firstLineNumber())
        d.ensureFull();
    d.ensureRelaidOut();
    d.countBlocks(INT_MAX, line);
    if (line >= std::max(1, d.doc->lineCount()))
        return -1;
    const QTextBlock block = d_->doc->findBlockByLineNumber(static_cast<int>(line));
    if (!block.isValid())
        return -1;
    d_->ensureLaidOut(block);
    const QTextLine tl = block.layout()->lineAt(static_cast<int>(line) - block.firstLineNumber());
    return d_->toBytes(block.position() + (tl.isValid() ? tl.textStart() : 0));
}

std::int64_t RichEdit::blockStart(int block) const
{
    const Impl& d = *d_;
    if (!d.stagedHead.empty() || !d.stagedRest.empty() || block < 0
        || static_cast<std::size_t>(block) + 1 >= d.starts.size())
        return -1;
    return d.starts[static_cast<std::size_t>(block)];
}

std::int64_t RichEdit::lastLineStart() const
{
    // The last paragraph is all that needs laying out; a head still out
    // comes before it.
    Impl& d = *d_;
    if (!d.stagedRest.empty())
        d.ensureFull();
    d.ensureRelaidOut();
    const QTextBlock block = d.doc->lastBlock();
    d.ensureLaidOut(block);
    const int lines = block.layout()->lineCount();
    const QTextLine tl = lines > 0 ? block.layout()->lineAt(lines - 1) : QTextLine();
    return d.base() + d.toBytes(block.position() + (tl.isValid() ? tl.textStart() : 0));
}

std::int64_t RichEdit::lineLength(std::int64_t pos) const
{
    // At the end of the first part the line goes on in the rest.
    d_->ensureHead();
    if (pos >= d_->totalBytes())
        d_->ensureFull();
    d_->ensureRelaidOut();
    const int c = pos < 0 ? d_->cursor().position() : d_->toChars(pos);
    const QTextBlock block = d_->doc->findBlock(c);
    d_->countBlocks(block.blockNumber());
    d_->ensureLaidOut(block);
    const QTextLine tl = block.layout()->lineForTextPosition(c - block.position());
    const QString text = block.text();
    QStringView segment(text);
    if (tl.isValid())
        segment = segment.mid(tl.textStart(), tl.textLength());
    if (!segment.isEmpty() && segment.back().unicode() == edittext::kLineSeparator)
        segment.chop(1);
    return edittext::ByteLength(segment, d_->breaks);
}

bool RichEdit::linesPending() const
{
    return d_->linesPending();
}

std::int64_t RichEdit::firstVisibleLine() const
{
    // The line number of the top block needs the counts of the blocks up
    // to it; the widget moves the bar's value as they come in.
    d_->ensureHead();
    d_->ensureRelaidOut();
    d_->countBlocks(d_->w->topBlockNumber());
    return d_->w->verticalScrollBar()->value();
}

void RichEdit::scrollLineToTop(std::int64_t line)
{
    Impl& d = *d_;
    line = std::clamp<std::int64_t>(line, 0, INT_MAX);
    d.ensureHead();
    if (!d.stagedRest.empty() && line + d.screenLines() >= d.doc->lastBlock().firstLineNumber())
        d.ensureFull();
    d.ensureRelaidOut();
    d.countBlocks(INT_MAX, line);
    d.w->verticalScrollBar()->setValue(static_cast<int>(line));
}

void RichEdit::scrollCaret()
{
    // The widget finds the view from the caret's block up, laying out what
    // it shows; blocks not yet counted keep the view where it is when their
    // counts come in.
    d_->ensureRelaidOut();
    d_->w->ensureCursorVisible();
}

int RichEdit::fontHeight() const
{
    return QFontInfo(d_->w->font()).pixelSize();
}

std::int64_t RichEdit::countDisplayLines(std::string_view sjis) const
{
    return d_->measurer().bytesLines(sjis);
}

namespace {

// A font equal to `font` that shares no private data with it. QFont copies
// share one private part whose engine cache is not guarded for use from two
// threads at once, so each worker measures with a font of its own.
QFont UnsharedFont(const QFont& font)
{
    QFont own(font.families().isEmpty() ? QStringList{font.family()} : font.families());
    own.setFamily(font.family());
    own.setFamilies(font.families());
    if (font.pixelSize() > 0)
        own.setPixelSize(font.pixelSize());
    else
        own.setPointSizeF(font.pointSizeF());
    own.setStyleHint(font.styleHint(), font.styleStrategy());
    own.setWeight(font.weight());
    own.setItalic(font.italic());
    own.setUnderline(font.underline());
    own.setStrikeOut(font.strikeOut());
    own.setOverline(font.overline());
    own.setFixedPitch(font.fixedPitch());
    own.setKerning(font.kerning());
    own.setHintingPreference(font.hintingPreference());
    own.setCapitalization(font.capitalization());
    own.setLetterSpacing(font.letterSpacingType(), font.letterSpacing());
    own.setWordSpacing(font.wordSpacing());
    own.setStretch(font.stretch());
    if (!font.styleName().isEmpty())
        own.setStyleName(font.styleName());
    return own;
}

// The font a worker thread measures with: its own, made once for the life
// of the thread and made anew only when the control's font changes. A font
// made for each call would look its fallback fonts up again through
// fontconfig every time, and each lookup keeps memory that is never given
// back.
QFont WorkerFont(const QFont& font)
{
    thread_local QFont own;
    thread_local bool made = false;
    if (!made || own.key() != font.key() || own.kerning() != font.kerning()
        || own.hintingPreference() != font.hintingPreference()) {
        own = UnsharedFont(font);
        made = true;
    }
    return own;
}

QThreadPool& MeasurePool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setExpiryTimeout(-1);
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return p;
    }();
    return *pool;
}

} // namespace

std::vector<std::int64_t> RichEdit::countDisplayLines(const std::vector<std::string_view>& texts) const
{
    LineMeasure& main = d_->measurer();
    std::vector<std::int64_t> lines(texts.size(), -1);
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        lines[i] = main.cachedBytesLines(texts[i]);
        if (lines[i] < 0)
            todo.push_back(i);
    }
    const LayoutConfig config = d_->config();
    const QFont probe = UnsharedFont(config.font);
    const auto cores = static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
    const std::size_t workers = std::min<std::size_t>(todo.size(), cores) - (todo.empty() ? 0 : 1);
    // One text, one core, or a font that cannot be rebuilt exactly: count
    // here, one after the other.
    if (workers == 0 || probe.key() != config.font.key() || probe.kerning() != config.font.kerning()
        || probe.hintingPreference() != config.font.hintingPreference()) {
        for (std::size_t i : todo)
            lines[i] = main.bytesLines(texts[i]);
        return lines;
    }

    // Each thread takes the next text not yet taken; the results land in
    // their own slots, so nothing else is shared. The workers are kept: a
    // thread's font engines and fallback fonts are looked up once per
    // thread, which costs more than counting a block.
    std::atomic<std::size_t> next{0};
    std::vector<std::int64_t> counted(todo.size(), -1);
    auto work = [&](LineMeasure& m) {
        for (std::size_t k = next++; k < todo.size(); k = next++)
            counted[k] = m.bytesLines(texts[todo[k]]);
    };
    QSemaphore done;
    std::size_t started = 0;
    for (std::size_t t = 0; t < workers; ++t) {
        const bool ok = MeasurePool().tryStart([&] {
            try {
                thread_local LineMeasure m;
                LayoutConfig own = config;
                own.font = WorkerFont(config.font);
                m.configure(own);
                work(m);
            } catch (...) {
                // What this thread left undone is counted below.
            }
            done.release();
        });
        if (!ok)
            break;
        ++started;
    }
    try {
        work(main);
    } catch (...) {
        // The workers hold references into this frame.
        done.acquire(static_cast<int>(started));
        throw;
    }
    done.acquire(static_cast<int>(started));
    for (std::size_t k = 0; k < todo.size(); ++k) {
        const std::string_view text = texts[todo[k]];
        if (counted[k] < 0)
            counted[k] = main.bytesLines(text);
        else
            main.rememberBytesLines(text, counted[k]);
        lines[todo[k]] = counted[k];
    }
    return lines;
}

std::int64_t CountDisplayLines(const RichEdit& edit, std::string_view sjis)
{
    return edit.countDisplayLines(sjis);
}

bool RichEdit::wordWrap() const
{
    return d_->w->lineWrapMode() != QPlainTextEdit::NoWrap;
}

bool RichEdit::viewOnly() const
{
    return d_->viewOnly;
}

void RichEdit::setViewOnly(bool on)
{
    // Read-only alone would take the caret and keyboard selection away.
    d_->viewOnly = on;
    d_->applyFlags();
}

void RichEdit::setWordWrap(bool on)
{
    if (on == wordWrap())
        return;
    d_->w->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    d_->layoutWidth = d_->w->viewport()->width();
    d_->relaidOut();
}

namespace {

// The average advance of the letters, as a dialog unit is measured.
qreal averageLetterWidth(const QFont& font)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return QFontMetricsF(font).horizontalAdvance(letters) / letters.size();
}

} // namespace

void RichEdit::setTabWidth(int characters)
{
    d_->tabWidth = characters;
    // No width given: stops every eight characters, as the platform's own.
    const qreal distance = (characters > 0 ? characters : 8) * averageLetterWidth(d_->w->font());
    d_->w->setTabStopDistance(distance);
    d_->relaidOut();
}

int RichEdit::tabWidth() const
{
    return d_->tabWidth;
}

FontSpec RichEdit::font() const
{
    return d_->font;
}

void RichEdit::setFont(const FontSpec& spec)
{
    d_->font = spec;
    QFont f = ToQFont(spec);
    // Shaping buys nothing for Shift-JIS text and costs half the layout time.
    f.setStyleStrategy(QFont::PreferNoShaping);
    d_->w->setFont(f);
    QPalette palette = d_->w->palette();
    const QColor color = ToQColor(spec.color);
    palette.setColor(QPalette::Active, QPalette::Text, color);
    palette.setColor(QPalette::Inactive, QPalette::Text, color);
    d_->w->setPalette(palette);
    setTabWidth(d_->tabWidth);
    d_->relaidOut();
}

bool RichEdit::overwriteMode() const
{
    return d_->w->overwriteMode();
}

void RichEdit::setOverwriteMode(bool on)
{
    d_->w->setOverwriteMode(on);
}

bool RichEdit::canUndo() const
{
    if (d_->dump)
        return d_->dumpEditable() && d_->dump->CanUndo();
    return d_->doc->isUndoAvailable();
}

void RichEdit::undo()
{
    d_->ensureFull();
    if (d_->dump) {
        if (d_->dumpEditable())
            d_->applyDump(d_->dump->Undo());
        return;
    }
    d_->w->undo();
}

bool RichEdit::canRedo() const
{
    if (d_->dump)
        return d_->dumpEditable() && d_->dump->CanRedo();
    return d_->doc->isRedoAvailable();
}

void RichEdit::redo()
{
    d_->ensureFull();
    if (d_->dump) {
        if (d_->dumpEditable())
            d_->applyDump(d_->dump->Redo());
        return;
    }
    d_->w->redo();
}

void RichEdit::clearUndo()
{
    // A dump's history is its bytes' own, kept while the dump is shown.
    if (d_->dump)
        return;
    d_->doc->clearUndoRedoStacks();
}

void RichEdit::cut()
{
    d_->ensureFull();
    if (d_->dump) {
        Impl& d = *d_;
        if (!d.dumpEditable() || !d.cursor().hasSelection())
            return;
        d.w->copy();
        d.applyDump(d.dump->Cut(static_cast<std::size_t>(d.selectionFrom()), static_cast<std::size_t>(d.selectionTo())));
        return;
    }
    d_->w->cut();
}

void RichEdit::copy()
{
    d_->ensureFull();
    d_->w->copy();
}

void RichEdit::paste()
{
    d_->ensureFull();
    if (d_->dump) {
        if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData(); mime && d_->dumpEditable())
            d_->pasteIntoDump(mime);
        return;
    }
    d_->w->paste();
}

void RichEdit::clearSelection()
{
    d_->ensureFull();
    QTextCursor c = d_->cursor();
    if (!c.hasSelection())
        return;
    if (d_->dump) {
        Impl& d = *d_;
        if (d.dumpEditable())
            d.applyDump(d.dump->Delete(static_cast<std::size_t>(d.selectionFrom()),
                                       static_cast<std::size_t>(d.selectionTo())));
        return;
    }
    c.removeSelectedText();
    d_->w->setTextCursor(c);
}

bool RichEdit::clipboardHasText() const
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime && (mime->hasFormat(QLatin1String(kBytesMime)) || mime->hasText());
}

} // namespace peruka::platform
