// SPDX-License-Identifier: GPL-3.0-or-later
// EditorLineCount: counting display lines, on idle and on worker threads.
#include "platform/EditorLineCount.h"

#include "platform/RichEditDetail.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>

namespace peruka::platform {

// The widget counts a block it has not laid out as one line; give such
// blocks the count their layout will have.
bool EditorLineCount::fixBlock(QTextBlock block, QStringView text, LineMeasure& m)
{
    if (block.layout()->lineCount() > 0)
        return false;
    return setCount(block, m.paragraphLines(text));
}

bool EditorLineCount::setCount(QTextBlock block, int n)
{
    if (block.lineCount() == n)
        return false;
    block.setLineCount(n);
    return true;
}

void EditorLineCount::fixRange(int fromChar, int toChar)
{
    LineMeasure& m = d.measurer();
    QTextBlock block = d.doc->findBlock(std::max(0, fromChar));
    const QTextBlock last = d.doc->findBlock(std::clamp(toChar, 0, d.doc->characterCount() - 1));
    bool changed = false;
    while (block.isValid()) {
        changed |= fixBlock(block, block.text(), m);
        if (block == last)
            break;
        block = block.next();
    }
    if (changed)
        d.emitSizeChanged();
}

void EditorLineCount::fixAll()
{
    countsDirty = false;
    LineMeasure& m = d.measurer();
    bool changed = false;
    for (QTextBlock block = d.doc->firstBlock(); block.isValid(); block = block.next())
        changed |= fixBlock(block, block.text(), m);
    if (changed)
        d.emitSizeChanged();
}

void EditorLineCount::ensureRelaidOut()
{
    if (!countsDirty)
        return;
    // Pieces cut for another width, font or wrap would now end lines
    // short of the edge; while there is no edit to undo or redo (whose
    // steps hold the widget's positions) the text is cut anew.
    if (d.joins > 0 && !d.doc->isUndoAvailable() && !d.doc->isRedoAvailable())
        d.cutter.recut();
    else
        fixAll();
}

// Every layout was dropped (width, font, wrap, tab stops): count again
// soon, or at the next query.
void EditorLineCount::relaidOut()
{
    countsDirty = true;
    if (fixScheduled)
        return;
    fixScheduled = true;
    QTimer::singleShot(0, d.q, [this] {
        fixScheduled = false;
        ensureRelaidOut();
    });
}

void EditorLineCount::scheduleCounting()
{
    if (uncountedFrom < 0 || countScheduled)
        return;
    countScheduled = true;
    QTimer::singleShot(0, d.q, [this, g = generation_] {
        countScheduled = false;
        if (!current(g) || uncountedFrom < 0)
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
void EditorLineCount::countBlocks(int through, std::int64_t lines)
{
    if (uncountedFrom < 0)
        return;
    LineMeasure& m = d.measurer();
    bool changed = false;
    QTextBlock block = d.doc->findBlockByNumber(uncountedFrom);
    int n = uncountedFrom;
    for (; block.isValid() && n <= through; block = block.next(), ++n) {
        if (lines >= 0 && block.firstLineNumber() > lines)
            break;
        // A block the widget has laid out gets the count it has.
        changed |= setCount(block, m.paragraphLines(block.text()));
    }
    uncountedFrom = block.isValid() ? n : -1;
    if (changed)
        d.emitSizeChanged();
    if (uncountedFrom < 0)
        emit d.q->linesCounted();
}

void EditorLineCount::countSlice()
{
    QElapsedTimer clock;
    clock.start();
    while (uncountedFrom >= 0 && clock.elapsed() < 8)
        countBlocks(uncountedFrom + 255);
}

void EditorLineCount::ensureAllCounted()
{
    d.fill.ensureFull();
    countBlocks(INT_MAX);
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

std::vector<std::int64_t> EditorLineCount::countTexts(const std::vector<std::string_view>& texts) const
{
    LineMeasure& main = d.measurer();
    std::vector<std::int64_t> lines(texts.size(), -1);
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        lines[i] = main.cachedBytesLines(texts[i]);
        if (lines[i] < 0)
            todo.push_back(i);
    }
    const LayoutConfig config = d.config();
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

// Line counts for every block of a text just put in (`sjis`, the bytes the
// document holds), from the text we already hold; `counts` has those of
// pieces already. Blocks of a staged text are counted later (on idle, or as
// far as a query needs).
void EditorLineCount::countNewText(std::string_view sjis, const std::vector<int>& counts)
{
    countsDirty = false;
    if (!d.fill.stagedRest.empty()) {
        uncountedFrom = 0;
        return;
    }
    LineMeasure& m = d.measurer();
    bool countChanged = false;
    std::size_t offset = 0;
    std::size_t i = 0;
    for (QTextBlock block = d.doc->firstBlock(); block.isValid(); block = block.next(), ++i) {
        const auto length = static_cast<std::size_t>(d.lens[i]);
        const edittext::Break end = d.ends[i];
        const std::size_t textLength
            = end == edittext::Break::None ? length : length - static_cast<std::size_t>(edittext::BreakLength(end));
        // Blocks the widget may have laid out already get the same count;
        // asking block.layout() would make a QTextLayout for every block.
        int lines = i < counts.size() ? counts[i] : 0;
        if (lines <= 0) {
            const bool piece = EditorCore::isJoin(end) || (i > 0 && EditorCore::isJoin(d.ends[i - 1]));
            lines = piece ? m.paragraphLines(block.text()) : m.paragraphLines(sjis.substr(offset, textLength), d.breaks);
        }
        countChanged |= setCount(block, lines);
        offset += length;
    }
    if (countChanged)
        d.emitSizeChanged();
}

} // namespace peruka::platform
