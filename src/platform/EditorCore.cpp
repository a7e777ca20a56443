// SPDX-License-Identifier: GPL-3.0-or-later
// EditorCore: byte positions of the widget's text, the bytes of every block
// kept in step with each change, and the joining of typing into undo steps.
#include "platform/RichEditDetail.h"

#include <QAbstractTextDocumentLayout>
#include <QAbstractUndoItem>
#include <QPlainTextDocumentLayout>

#include <algorithm>

namespace peruka::platform {
namespace {

// Closes an inserted step in the undo history: the document merges a typed
// character into an insertion that ends its last step, and this item, which
// does nothing, ends it instead.
class UndoBarrier final : public QAbstractUndoItem {
public:
    void undo() override {}
    void redo() override {}
};

} // namespace

LayoutConfig EditorCore::config() const
{
    LayoutConfig c;
    c.font = doc->defaultFont();
    c.option = doc->defaultTextOption();
    c.width = layoutWidth;
    c.margin = doc->documentMargin();
    c.wrap = w->lineWrapMode() != QPlainTextEdit::NoWrap && c.option.wrapMode() != QTextOption::NoWrap;
    return c;
}

LineMeasure& EditorCore::measurer()
{
    measure.configure(config());
    return measure;
}

void EditorCore::emitSizeChanged()
{
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
}

void EditorCore::ensureCounts()
{
    counter.ensureAllCounted();
    counter.ensureRelaidOut();
}

void EditorCore::ensureLaidOut(const QTextBlock& block)
{
    if (block.layout()->lineCount() > 0)
        return;
    const int before = block.lineCount();
    if (auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout()))
        layout->ensureBlockLayout(block);
    if (block.lineCount() != before)
        emitSizeChanged();
}

// The blocks after the third-kind breaks at `thirdEnds` (paragraph
// indices counted from block `from`) say so in their format.
void EditorCore::markThirds(std::size_t from, const std::vector<std::int64_t>& thirdEnds)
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

void EditorCore::connectDocument()
{
    QObject::connect(doc, &QTextDocument::contentsChange, q,
                     [this](int pos, int removed, int added) { onContentsChange(pos, removed, added); });
    QObject::connect(doc, &QTextDocument::contentsChanged, q, [this] { onContentsChanged(); });
}

// The kind of the break that ends `block`.
edittext::Break EditorCore::endKind(const QTextBlock& block) const
{
    const QTextBlock next = block.next();
    if (!next.isValid())
        return edittext::Break::None;
    const QVariant kind = next.blockFormat().property(kBreakProperty);
    return kind.isValid() ? static_cast<edittext::Break>(kind.toInt()) : breaks.paragraph;
}

bool EditorCore::isThird(edittext::Break kind) const
{
    return kind != edittext::Break::None && kind != edittext::Break::Join && kind != breaks.paragraph;
}

std::int64_t EditorCore::blockBytes(const QTextBlock& block, edittext::Break end) const
{
    std::int64_t n = edittext::ByteLength(block.text(), breaks);
    if (end != edittext::Break::None)
        n += edittext::BreakLength(end);
    return n;
}

void EditorCore::countAll()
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
std::string EditorCore::bytesOf(int from, int to) const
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

// An inserted step of its own: what a command or a paste puts in.
void EditorCore::insertStep(QTextCursor& c, QStringView display)
{
    const int before = doc->revision();
    c.beginEditBlock();
    cutter.insertDisplay(c, display);
    if (doc->revision() != before)
        doc->appendUndoItem(new UndoBarrier);
    c.endEditBlock();
    lastStep = Step::None;
}

// Opens the edit block of a typing or deleting step at `c`, joined to
// the last step when it continues it; closes it and remembers it.
void EditorCore::beginStep(QTextCursor& c, Step kind)
{
    if (lastStep == kind && !c.hasSelection() && c.position() == lastCaret && doc->revision() == lastRevision
        && doc->isModified() && doc->isUndoAvailable())
        c.joinPreviousEditBlock();
    else
        c.beginEditBlock();
}

void EditorCore::endStep(QTextCursor& c, Step kind)
{
    c.endEditBlock();
    lastStep = kind;
    lastRevision = doc->revision();
    lastCaret = c.position();
}

void EditorCore::rebuildStarts(int from)
{
    starts.resize(lens.size() + 1);
    for (std::size_t i = static_cast<std::size_t>(from); i < lens.size(); ++i)
        starts[i + 1] = starts[i] + lens[i];
}

void EditorCore::onContentsChange(int pos, int removed, int added)
{
    if (settingText)
        return;
    if (dump && !applying)
        dumpView.scheduleResync();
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

void EditorCore::onContentsChanged()
{
    if (settingText)
        return;
    // The document layout has run by now (it runs after contentsChange).
    if (pendingFrom >= 0) {
        const int from = pendingFrom, to = pendingTo;
        pendingFrom = pendingTo = -1;
        if (!counter.countsDirty && !filling)
            counter.fixRange(from, to);
    }
    if (!silent)
        emit q->changed();
}

std::int64_t EditorCore::toBytes(int charPos) const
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
int EditorCore::toChars(std::int64_t bytePos) const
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

// The widget edits nothing itself in byte editing (the control does it
// from the bytes) and nothing in a view; the caret and the keyboard
// selection stay either way, and an input method still reaches a dump.
void EditorCore::applyFlags()
{
    w->setReadOnly(viewOnly);
    if (viewOnly || dump)
        w->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A dump takes drops as pastes (see EditorWidget::dropEvent).
    w->viewport()->setAcceptDrops(!viewOnly);
}

// The display characters of a new text, the bytes and break kinds of its
// blocks taken in step; paragraphs longer than a long paragraph come cut
// into pieces, whose display lines go to `counts`.
QString EditorCore::displayOf(std::string_view sjis, std::vector<int>& counts)
{
    edittext::Paragraphs paragraphs;
    // U+2029 between paragraphs: a '\n' after a third-kind break (CR) would
    // make one break of the two.
    QString display = edittext::ToDisplay(sjis, breaks, QChar(edittext::kParagraphSeparator), &paragraphs);
    if (breaks.paragraph == edittext::Break::None)
        breaks.paragraph = edittext::Break::CrLf;
    lens = std::move(paragraphs.bytes);
    ends.assign(lens.size(), breaks.paragraph);
    ends.back() = edittext::Break::None;
    for (const std::int64_t end : paragraphs.thirdEnds)
        ends[static_cast<std::size_t>(end)] = edittext::ThirdKind(breaks);
    thirds = static_cast<std::int64_t>(paragraphs.thirdEnds.size());
    joins = 0;
    counts.clear();
    if (std::any_of(lens.begin(), lens.end(),
                    [](std::int64_t n) { return n > static_cast<std::int64_t>(LineMeasure::kLongParagraphBytes); }))
        display = cutter.cutLongParagraphs(display, measurer(), counts);
    return display;
}

// The blocks after third-kind breaks and joins of a text just put in say
// so in their format, set in one edit.
void EditorCore::markBreakFormats()
{
    QTextCursor c(doc);
    c.beginEditBlock();
    std::size_t i = 0;
    for (QTextBlock block = doc->firstBlock(); block.isValid() && i < ends.size(); block = block.next(), ++i) {
        const edittext::Break end = ends[i];
        if (!isThird(end) && !isJoin(end))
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
    doc->clearUndoRedoStacks();
    doc->setModified(false);
}

} // namespace peruka::platform
