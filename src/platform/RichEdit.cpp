// SPDX-License-Identifier: GPL-3.0-or-later
// RichEdit: the face of the editor control; every operation turned from
// bytes into the widget's positions and back (see RichEditDetail.h for the parts).
#include "platform/RichEdit.h"

#include "platform/RichEditDetail.h"
#include "platform/Shell.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace peruka::platform {

// ---- RichEdit

RichEdit::RichEdit(QWidget* parent) : QWidget(parent), d_(std::make_unique<EditorCore>())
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
    connect(w->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { d_->dumpView.refreshVisible(); });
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
    d_->fill.ensureFull();
    return d_->w;
}

std::string RichEdit::text() const
{
    if (d_->dump)
        return d_->dump->Text();
    d_->fill.ensureFull();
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
    EditorCore& d = *d_;
    if (!d.fill.stagedHead.empty()) {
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
    EditorCore& d = *d_;
    d.dumpView.endDump();
    d.fill.dropStaged();
    d.breaks = {};
    if (fromEnd) {
        if (const std::size_t cut = d.fill.tailCut(sjis, d.breaks); cut > 0) {
            d.fill.stagedHead.assign(sjis.substr(0, cut));
            sjis = sjis.substr(cut);
        }
    } else if (const std::size_t cut = d.fill.stageCut(sjis); cut < sjis.size()) {
        d.fill.stagedRest.assign(sjis.substr(cut));
        sjis = sjis.substr(0, cut);
    }
    // Display lines of the blocks whose count is known already (pieces).
    std::vector<int> counts;
    const QString display = d.displayOf(sjis, counts);

    d.settingText = true;
    d.retirer.renewDocument();
    if (fromEnd) {
        // Into the document itself: the widget's caret moves along with
        // the text put in and so ends at its end, where the view goes.
        d.doc->setPlainText(display);
        d.doc->setModified(false);
    } else {
        d.w->setPlainText(display);
    }
    if (d.blockwise())
        d.markBreakFormats();
    d.settingText = false;
    d.pendingFrom = d.pendingTo = -1;
    d.lastStep = EditorCore::Step::None;

    if (static_cast<int>(d.lens.size()) != d.doc->blockCount()) {
        d.countAll();
        counts.clear();
    } else {
        d.rebuildStarts(0);
    }
    d.counter.countNewText(sjis, counts);
    if (!d.fill.stagedRest.empty())
        d.fill.reserveScrollRange();
    if (!d.recutting)
        emit changed();
}

std::int64_t RichEdit::textLength() const
{
    return d_->fill.base() + d_->totalBytes() + static_cast<std::int64_t>(d_->fill.stagedRest.size());
}

std::string RichEdit::bytesAt(std::int64_t pos, std::int64_t count) const
{
    if (d_->dump)
        return count > 0 && pos >= 0 ? d_->dumpView.renderSlice(pos, pos + count) : std::string();
    if (d_->fill.base() > 0 && pos < d_->fill.base())
        d_->fill.ensureFull();
    pos -= d_->fill.base();
    if (pos + count > d_->totalBytes())
        d_->fill.ensureRest();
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
    return d_->fill.base() + d_->toBytes(d_->cursor().selectionStart());
}

void RichEdit::setSelStart(std::int64_t pos)
{
    if (d_->fill.base() > 0 && pos < d_->fill.base())
        d_->fill.ensureFull();
    pos -= d_->fill.base();
    if (pos >= d_->totalBytes())
        d_->fill.ensureRest();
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
    d_->fill.ensureFull();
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
    d_->fill.ensureFull();
    d_->w->selectAll();
}

std::string RichEdit::selText() const
{
    d_->fill.ensureFull();
    if (d_->dump)
        return d_->dumpView.renderSlice(d_->selectionFrom(), d_->selectionTo());
    const QTextCursor c = d_->cursor();
    if (d_->blockwise())
        return d_->bytesOf(c.selectionStart(), c.selectionEnd());
    return edittext::FromDisplay(c.selectedText(), d_->breaks);
}

void RichEdit::setSelText(std::string_view sjis)
{
    d_->fill.ensureFull();
    if (d_->dump) {
        // Bytes: nothing deletes the selection, text is pasted over it.
        EditorCore& d = *d_;
        const auto from = static_cast<std::size_t>(d.selectionFrom());
        const auto to = static_cast<std::size_t>(d.selectionTo());
        if (sjis.empty()) {
            if (from < to)
                d.dumpView.applyDump(d.dump->Delete(from, to));
            return;
        }
        d.dump->SetInsertMode(!d.w->overwriteMode());
        d.dumpView.applyDump(d.dump->Paste(from, to, sjis));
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
    d_->fill.ensureFull();
    EditorCore& d = *d_;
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
    const bool continuing = d.lastStep != EditorCore::Step::None && d.doc->revision() == d.lastRevision
        && user.position() == d.lastCaret;

    QTextCursor c(d.doc);
    c.setPosition(a);
    c.setPosition(b, QTextCursor::KeepAnchor);
    c.joinPreviousEditBlock();
    d.silent = true;
    d.cutter.insertDisplay(c, display);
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
    EditorCore& d = *d_;
    d.dump = std::make_unique<TDumpEdit>(std::move(edit));
    d.dumpModified = false;
    d.dumpView.stale.clear();
    d.dumpView.staleCount = 0;
    d.doc->setUndoRedoEnabled(false);
    d.applyFlags();
}

const TDumpEdit* RichEdit::dump() const
{
    return d_->dump.get();
}

bool RichEdit::dumpFresh() const
{
    return d_->dumpView.staleCount == 0;
}

void RichEdit::refreshDump()
{
    if (!d_->dump)
        return;
    d_->fill.ensureFull();
    d_->dumpView.refreshRange(0, static_cast<int>(d_->dumpView.stale.size()));
}

std::int64_t RichEdit::lineCount() const
{
    d_->ensureCounts();
    return std::max(1, d_->doc->lineCount());
}

std::int64_t RichEdit::lineFromPos(std::int64_t pos) const
{
    // Only the blocks up to the one holding the position need their counts.
    d_->fill.ensureHead();
    if (pos > d_->totalBytes())
        d_->fill.ensureFull();
    d_->counter.ensureRelaidOut();
    const int c = pos < 0 ? d_->cursor().position() : d_->toChars(pos);
    const QTextBlock block = d_->doc->findBlock(c);
    d_->counter.countBlocks(block.blockNumber());
    d_->ensureLaidOut(block);
    const QTextLine line = block.layout()->lineForTextPosition(c - block.position());
    return block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0);
}

bool RichEdit::lineKnownAt(std::int64_t pos) const
{
    const EditorCore& d = *d_;
    if (!d.fill.stagedHead.empty())
        return false; // every line comes after the head's
    if (pos > d.totalBytes())
        return !d.linesPending();
    if (d.counter.uncountedFrom < 0)
        return true;
    const int c = pos < 0 ? d.cursor().position() : d.toChars(pos);
    return d.doc->findBlock(c).blockNumber() <= d.counter.uncountedFrom;
}

std::int64_t RichEdit::lineStart(std::int64_t line) const
{
    if (line < 0)
        return -1;
    // Only the blocks up to the one holding the line need their counts.
    EditorCore& d = *d_;
    d.fill.ensureHead();
    if (!d.fill.stagedRest.empty() && line >= d.doc->lastBlock().firstLineNumber())
        d.fill.ensureFull();
    d.counter.ensureRelaidOut();
    d.counter.countBlocks(INT_MAX, line);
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
    const EditorCore& d = *d_;
    if (!d.fill.stagedHead.empty() || !d.fill.stagedRest.empty() || block < 0
        || static_cast<std::size_t>(block) + 1 >= d.starts.size())
        return -1;
    return d.starts[static_cast<std::size_t>(block)];
}

std::int64_t RichEdit::lastLineStart() const
{
    // The last paragraph is all that needs laying out; a head still out
    // comes before it.
    EditorCore& d = *d_;
    if (!d.fill.stagedRest.empty())
        d.fill.ensureFull();
    d.counter.ensureRelaidOut();
    const QTextBlock block = d.doc->lastBlock();
    d.ensureLaidOut(block);
    const int lines = block.layout()->lineCount();
    const QTextLine tl = lines > 0 ? block.layout()->lineAt(lines - 1) : QTextLine();
    return d.fill.base() + d.toBytes(block.position() + (tl.isValid() ? tl.textStart() : 0));
}

std::int64_t RichEdit::lineLength(std::int64_t pos) const
{
    // At the end of the first part the line goes on in the rest.
    d_->fill.ensureHead();
    if (pos >= d_->totalBytes())
        d_->fill.ensureFull();
    d_->counter.ensureRelaidOut();
    const int c = pos < 0 ? d_->cursor().position() : d_->toChars(pos);
    const QTextBlock block = d_->doc->findBlock(c);
    d_->counter.countBlocks(block.blockNumber());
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
    d_->fill.ensureHead();
    d_->counter.ensureRelaidOut();
    d_->counter.countBlocks(d_->w->topBlockNumber());
    return d_->w->verticalScrollBar()->value();
}

void RichEdit::scrollLineToTop(std::int64_t line)
{
    EditorCore& d = *d_;
    line = std::clamp<std::int64_t>(line, 0, INT_MAX);
    d.fill.ensureHead();
    if (!d.fill.stagedRest.empty() && line + d.fill.screenLines() >= d.doc->lastBlock().firstLineNumber())
        d.fill.ensureFull();
    d.counter.ensureRelaidOut();
    d.counter.countBlocks(INT_MAX, line);
    d.w->verticalScrollBar()->setValue(static_cast<int>(line));
}

void RichEdit::scrollCaret()
{
    // The widget finds the view from the caret's block up, laying out what
    // it shows; blocks not yet counted keep the view where it is when their
    // counts come in.
    d_->counter.ensureRelaidOut();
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

std::vector<std::int64_t> RichEdit::countDisplayLines(const std::vector<std::string_view>& texts) const
{
    return d_->counter.countTexts(texts);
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
    d_->counter.relaidOut();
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
    d_->counter.relaidOut();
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
    d_->counter.relaidOut();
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
    d_->fill.ensureFull();
    if (d_->dump) {
        if (d_->dumpEditable())
            d_->dumpView.applyDump(d_->dump->Undo());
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
    d_->fill.ensureFull();
    if (d_->dump) {
        if (d_->dumpEditable())
            d_->dumpView.applyDump(d_->dump->Redo());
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
    d_->fill.ensureFull();
    if (d_->dump) {
        EditorCore& d = *d_;
        if (!d.dumpEditable() || !d.cursor().hasSelection())
            return;
        d.w->copy();
        d.dumpView.applyDump(d.dump->Cut(static_cast<std::size_t>(d.selectionFrom()), static_cast<std::size_t>(d.selectionTo())));
        return;
    }
    d_->w->cut();
}

void RichEdit::copy()
{
    d_->fill.ensureFull();
    d_->w->copy();
}

void RichEdit::paste()
{
    d_->fill.ensureFull();
    if (d_->dump) {
        if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData(); mime && d_->dumpEditable())
            d_->dumpView.pasteIntoDump(mime);
        return;
    }
    d_->w->paste();
}

void RichEdit::clearSelection()
{
    d_->fill.ensureFull();
    QTextCursor c = d_->cursor();
    if (!c.hasSelection())
        return;
    if (d_->dump) {
        EditorCore& d = *d_;
        if (d.dumpEditable())
            d.dumpView.applyDump(d.dump->Delete(static_cast<std::size_t>(d.selectionFrom()),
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
