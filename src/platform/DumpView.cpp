// SPDX-License-Identifier: GPL-3.0-or-later
// DumpView: showing the bytes of a dump and the outcome of every edit.
#include "platform/DumpView.h"

#include "model/Mbcs.h"
#include "platform/RichEditDetail.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>

#include <algorithm>

namespace peruka::platform {

void DumpView::endDump()
{
    if (!d.dump)
        return;
    d.dump.reset();
    stale.clear();
    staleCount = 0;
    d.doc->setUndoRedoEnabled(true);
    d.applyFlags();
}

// Bytes [from, to) of the rendering, from the bytes.
std::string DumpView::renderSlice(std::int64_t from, std::int64_t to) const
{
    const auto length = static_cast<std::int64_t>(d.dump->TextLength());
    from = std::clamp<std::int64_t>(from, 0, length);
    to = std::clamp<std::int64_t>(to, from, length);
    if (to <= from)
        return {};
    const std::size_t first = TDumpEdit::LineOf(static_cast<std::size_t>(from));
    const std::size_t last = TDumpEdit::LineOf(static_cast<std::size_t>(to - 1));
    const std::string lines = d.dump->RenderLines(first, last + 1);
    const std::size_t base = TDumpEdit::OffsetOf(first, 0);
    return lines.substr(static_cast<std::size_t>(from) - base, static_cast<std::size_t>(to - from));
}

// Replaces the text of blocks [from, to) with the rendering of lines
// [from, to + added) (added < 0: fewer lines), as one edit. With as many
// lines as blocks, each block keeps its place and only its text changes
// (a line equal to the one shown is left alone).
void DumpView::replaceBlocks(int from, int to, int added)
{
    std::string bytes = d.dump->RenderLines(static_cast<std::size_t>(from), static_cast<std::size_t>(to + added));
    if (bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' && bytes.back() == '\n')
        bytes.resize(bytes.size() - 2);
    QTextCursor c(d.doc);
    if (added == 0) {
        bool open = false;
        QTextBlock block = d.doc->findBlockByNumber(from);
        std::size_t at = 0;
        for (int i = from; i < to && block.isValid(); ++i, block = block.next()) {
            std::size_t end = bytes.find("\r\n", at);
            if (end == std::string::npos)
                end = bytes.size();
            edittext::Breaks kinds = d.breaks;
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
    edittext::Breaks kinds = d.breaks;
    const QString display = edittext::ToDisplay(bytes, kinds);
    const QTextBlock a = d.doc->findBlockByNumber(from);
    const QTextBlock b = d.doc->findBlockByNumber(to - 1);
    c.setPosition(a.position());
    c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    c.beginEditBlock();
    d.cutter.insertDisplay(c, display);
    c.endEditBlock();
}

// The blocks in view (a line cut at the bottom included).
std::pair<int, int> DumpView::visibleBlocks() const
{
    const int top = std::max(0, d.w->topBlockNumber());
    const int height = std::max(1, QFontMetrics(d.doc->defaultFont()).lineSpacing());
    const int rows = d.w->viewport()->height() / height + 2;
    return {top, std::min(d.doc->blockCount(), top + rows)};
}

// Renders the stale blocks among [from, to); the caret and the anchor
// keep their bytes.
void DumpView::refreshRange(int from, int to)
{
    to = std::min<int>(to, static_cast<int>(stale.size()));
    if (staleCount == 0 || from >= to)
        return;
    const QTextCursor user = d.cursor();
    const std::int64_t anchor = d.toBytes(user.anchor());
    const std::int64_t position = d.toBytes(user.position());
    bool changedAny = false;
    const bool wasApplying = d.applying;
    d.applying = true;
    d.silent = true;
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
    d.silent = false;
    d.applying = wasApplying;
    if (changedAny) {
        QTextCursor fixed(d.doc);
        fixed.setPosition(d.toChars(anchor));
        fixed.setPosition(d.toChars(position), QTextCursor::KeepAnchor);
        if (fixed.anchor() != user.anchor() || fixed.position() != user.position()) {
            d.applying = true;
            d.w->setTextCursor(fixed);
            d.applying = wasApplying;
        }
    }
}

void DumpView::refreshVisible()
{
    if (staleCount == 0 || d.applying)
        return;
    const auto [top, bottom] = visibleBlocks();
    refreshRange(top, bottom);
    scheduleStale();
}

// The rest of the stale lines, a slice at a time on idle.
void DumpView::scheduleStale()
{
    if (staleCount == 0 || staleScheduled)
        return;
    staleScheduled = true;
    QTimer::singleShot(0, d.q, [this] {
        staleScheduled = false;
        if (!d.dump || staleCount == 0)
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
void DumpView::renderChange(const TDumpChange& change)
{
    const int first = static_cast<int>(change.FirstLine);
    const int end = static_cast<int>(change.EndLine);
    if (stale.size() != static_cast<std::size_t>(d.doc->blockCount())) {
        stale.assign(static_cast<std::size_t>(d.doc->blockCount()), 0);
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
    const int oldCount = d.doc->blockCount();
    const int newCount = std::max(1, end);
    const auto whole = [](std::int64_t length, int lines) { return length == 78 * std::int64_t{lines} - 2; };
    int tail = oldCount;
    if (newCount != oldCount || !whole(d.totalBytes(), oldCount)
        || !whole(static_cast<std::int64_t>(d.dump->TextLength()), newCount))
        tail = std::max(0, std::min({std::max(first, std::min(oldCount, newCount) - 1), oldCount - 1, newCount - 1}));
    for (int i = first; i < tail; ++i) {
        staleCount += stale[static_cast<std::size_t>(i)] ? 0 : 1;
        stale[static_cast<std::size_t>(i)] = 1;
    }
    if (tail < oldCount) {
        for (int i = tail; i < oldCount; ++i)
            staleCount -= stale[static_cast<std::size_t>(i)] ? 1 : 0;
        replaceBlocks(tail, oldCount, newCount - oldCount);
        stale.resize(static_cast<std::size_t>(d.doc->blockCount()), 0);
    }
    const auto [top, bottom] = visibleBlocks();
    refreshRange(std::max(top, first), bottom);
}

DumpView::ScrollBarLook DumpView::lookOf(QScrollBar* bar)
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
void DumpView::applyDump(const TDumpChange& change)
{
    if (!change.Accepted) {
        if (change.Refusal != TDumpRefusal::NothingThere)
            emit d.q->dumpRefused(change.Refusal);
        return;
    }
    // A line added or removed at the end changes the scroll bar's range
    // by one of thousands of lines, which mostly moves nothing on it:
    // the bar is drawn again (a millisecond or two) only when its
    // slider or its ends look different.
    QScrollBar* bar = d.w->verticalScrollBar();
    const ScrollBarLook before = lookOf(bar);
    const bool quiet = !bar->testAttribute(Qt::WA_UpdatesDisabled);
    if (quiet)
        bar->setAttribute(Qt::WA_UpdatesDisabled, true);
    d.applying = true;
    d.silent = true;
    if (change.TextChanged())
        renderChange(change);
    d.silent = false;
    const auto caretLine = static_cast<int>(TDumpEdit::LineOf(change.Caret));
    refreshRange(caretLine, caretLine + 1);
    QTextCursor c(d.doc);
    c.setPosition(d.toChars(static_cast<std::int64_t>(change.Caret)));
    d.w->setTextCursor(c);
    d.w->ensureCursorVisible();
    d.applying = false;
    if (quiet) {
        bar->setAttribute(Qt::WA_UpdatesDisabled, false);
        if (!(lookOf(bar) == before))
            bar->update();
    }
    refreshVisible();
    scheduleStale();
    if (change.TextChanged()) {
        d.dumpModified = true;
        emit d.q->changed();
    }
}

// Typed or committed text, one character (one or two bytes) at a time.
void DumpView::typeIntoDump(const QString& text)
{
    QString refused;
    edittext::Breaks kinds = d.breaks;
    const std::string bytes = edittext::FromDisplay(edittext::FromInput(text, kinds, &refused), kinds);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = i + 1 < bytes.size() && IsLeadByte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        d.dump->SetInsertMode(!d.w->overwriteMode());
        const TDumpChange change = d.dump->Type(static_cast<std::size_t>(d.selectionFrom()),
                                              static_cast<std::size_t>(d.selectionTo()),
                                              std::string_view(bytes).substr(i, n));
        applyDump(change);
        if (!change.Accepted)
            break;
        i += n;
    }
    if (!refused.isEmpty())
        emit d.q->inputRefused(refused);
}

// Pasted or dropped text at the selection.
void DumpView::pasteIntoDump(const QMimeData* source)
{
    std::string bytes;
    if (source->hasFormat(QLatin1String(kBytesMime))) {
        const QByteArray data = source->data(QLatin1String(kBytesMime));
        bytes.assign(data.constData(), static_cast<std::size_t>(data.size()));
    } else if (source->hasText()) {
        QString refused;
        edittext::Breaks kinds = d.breaks;
        bytes = edittext::FromDisplay(edittext::FromInput(source->text(), kinds, &refused), kinds);
        if (!refused.isEmpty())
            emit d.q->inputRefused(refused);
    } else {
        return;
    }
    d.dump->SetInsertMode(!d.w->overwriteMode());
    applyDump(d.dump->Paste(static_cast<std::size_t>(d.selectionFrom()), static_cast<std::size_t>(d.selectionTo()),
                          bytes));
}

// What a copy of the selection gives: whole lines as shown, part of a
// line as its pairs or its characters.
std::string DumpView::dumpCopy() const
{
    const std::int64_t from = d.selectionFrom();
    const std::int64_t to = d.selectionTo();
    if (TDumpEdit::ColumnOf(static_cast<std::size_t>(from)) == 0)
        return renderSlice(from, to);
    return d.dump->CopyText(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
}

// The document changed by another way than the bytes (should not
// happen): it is shown from the bytes again.
void DumpView::scheduleResync()
{
    if (resyncScheduled)
        return;
    resyncScheduled = true;
    QTimer::singleShot(0, d.q, [this] {
        resyncScheduled = false;
        if (!d.dump)
            return;
        const std::int64_t caret = d.selectionFrom();
        std::unique_ptr<TDumpEdit> edit = std::move(d.dump);
        const bool modified = d.dumpModified;
        d.q->put(edit->Text(), false);
        d.dump = std::move(edit);
        d.dumpModified = modified;
        d.doc->setUndoRedoEnabled(false);
        d.applyFlags();
        d.q->setSelStart(caret);
    });
}

} // namespace peruka::platform
