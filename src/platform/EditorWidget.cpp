// SPDX-License-Identifier: GPL-3.0-or-later
// EditorWidget: keys, input method, paint, and drag and drop of the editor
// control's widget.
#include "platform/EditorWidget.h"

#include "platform/ByteHighlighter.h"
#include "platform/RichEditDetail.h"
#include "platform/Shell.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace peruka::platform {
namespace {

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

// The mark shown at the end of a line that ends in a third-kind break.
QString breakMark(edittext::Break kind)
{
    switch (kind) {
    case edittext::Break::CrLf: return QStringLiteral("\u240D\u240A");
    case edittext::Break::Cr: return QStringLiteral("\u240D");
    default: return QStringLiteral("\u240A");
    }
}

// The selections of `context` that fall in `block`, as its layout draws
// them (a full-width selection as the caret's whole line).
QList<QTextLayout::FormatRange> SelectionsOf(const QTextBlock& block,
                                             const QAbstractTextDocumentLayout::PaintContext& context)
{
    QTextLayout* layout = block.layout();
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
    return selections;
}

} // namespace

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
        owner_->d_->fill.ensureFull();
    return QPlainTextEdit::viewportEvent(e);
}

bool EditorWidget::event(QEvent* e)
{
    if (NeedsWholeText(e->type()))
        owner_->d_->fill.ensureFull();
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
    if (controlKey(e, mods))
        return;
    if (owner_->d_->dump && dumpKey(e, mods))
        return;
    if (lineKey(e, mods) || typedKey(e, mods))
        return;
    QPlainTextEdit::keyPressEvent(e);
}

// Insert, and the Ctrl keys the widget would take for itself (true: the
// key is done with).
bool EditorWidget::controlKey(QKeyEvent* e, Qt::KeyboardModifiers mods)
{
    if (e->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
        setOverwriteMode(!overwriteMode());
        e->accept();
        return true;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && e->key() == Qt::Key_Z && owner_->d_->dump) {
        // Byte editing keeps its redo history: Ctrl+Shift+Z takes it
        // (Ctrl+Y is the window's line deletion).
        owner_->redo();
        e->accept();
        return true;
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
            return true;
        }
    }
    return false;
}

// Backspace, Delete, Enter and the arrow keys where the control's blocks
// (third-kind breaks, joins) need them done its way (true: done).
bool EditorWidget::lineKey(QKeyEvent* e, Qt::KeyboardModifiers mods)
{
    // The edits below are the widget's own done the control's way; a
    // read-only widget takes none of them.
    const bool editable = !isReadOnly();
    if (editable
        && ((e->key() == Qt::Key_Backspace && (mods & ~Qt::ShiftModifier) == Qt::NoModifier)
            || (e->key() == Qt::Key_Delete && mods == Qt::NoModifier))) {
        if (deleteByKey(e->key() == Qt::Key_Backspace)) {
            e->accept();
            return true;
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
        owner_->d_->lastStep = EditorCore::Step::None;
        setTextCursor(c);
        ensureCursorVisible();
        e->accept();
        return true;
    }
    if ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) && owner_->d_->joins > 0) {
        // A join is no character: a step onto it goes on past it, so that
        // every press moves over one character.
        const EditorCore& d = *owner_->d_;
        const int before = textCursor().position();
        const std::int64_t bytes = d.toBytes(before);
        QPlainTextEdit::keyPressEvent(e);
        for (int last = before; textCursor().position() != last && d.toBytes(textCursor().position()) == bytes;) {
            last = textCursor().position();
            QPlainTextEdit::keyPressEvent(e);
        }
        return true;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (mods & Qt::ShiftModifier)) {
        // Shift+Enter would insert U+2028, which stands for another kind of
        // line break here: make it a plain Enter.
        QKeyEvent plain(QEvent::KeyPress, e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(),
                        e->isAutoRepeat(), static_cast<ushort>(e->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        e->setAccepted(plain.isAccepted());
        return true;
    }
    return false;
}

// A typed character goes in the control's way (true: done).
bool EditorWidget::typedKey(QKeyEvent* e, Qt::KeyboardModifiers mods)
{
    const bool editable = !isReadOnly();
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
        return true;
    }
    return false;
}

// A key in byte editing: what edits goes to the bytes (true), what moves
// the caret or copies is the widget's (false).
bool EditorWidget::dumpKey(QKeyEvent* e, Qt::KeyboardModifiers mods)
{
    EditorCore& d = *owner_->d_;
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
        d.dumpView.applyDump(key == Qt::Key_Backspace ? d.dump->Backspace(from, to) : d.dump->Delete(from, to));
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab)
               && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        d.dumpView.typeIntoDump(key == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r"));
    } else {
        const QString text = e->text();
        const bool typed = !text.isEmpty() && !(mods & Qt::ControlModifier)
            && (text.size() > 1 || (text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7F));
        if (!typed) {
            e->ignore();
            return false;
        }
        d.dumpView.typeIntoDump(text);
    }
    return true;
}

// Typing as the widget does it, in an edit block of the control's own so
// that a command can join the step (RichEdit::replaceJoined), and joined
// to the typing before it as the widget joins typed characters.
void EditorWidget::insertTyped(const QString& display)
{
    EditorCore& d = *owner_->d_;
    QTextCursor c = textCursor();
    d.beginStep(c, EditorCore::Step::Typing);
    if (overwriteMode() && !c.hasSelection() && !c.atBlockEnd())
        c.deleteChar();
    d.cutter.insertDisplay(c, display);
    d.endStep(c, EditorCore::Step::Typing);
    setTextCursor(c);
    ensureCursorVisible();
}

// Backspace and Delete without a selection, as steps the typing joins
// (see insertTyped); false leaves the key to the widget.
bool EditorWidget::deleteByKey(bool backward)
{
    EditorCore& d = *owner_->d_;
    QTextCursor c = textCursor();
    if (c.hasSelection())
        return false;
    d.beginStep(c, EditorCore::Step::Deleting);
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
    d.endStep(c, EditorCore::Step::Deleting);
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
            owner_->d_->dumpView.typeIntoDump(e->commitString());
        e->accept();
        return;
    }
    if (isReadOnly()) {
        e->ignore();
        return;
    }
    const QString commit = e->commitString();
    if (!commit.isEmpty()) {
        EditorCore& d = *owner_->d_;
        QString refused;
        const QString display = edittext::FromInput(commit, d.breaks, &refused);
        if (d.blockwise() && display.contains(QLatin1Char('\n'))) {
            // Breaks in the commit: the widget's new blocks would take the
            // format of the block they split (see ParagraphCut::insertDisplay).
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
    EditorCore& d = *owner_->d_;
    d.fill.scheduleFill();
    d.dumpView.scheduleStale();
    d.retirer.scheduleRetire();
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
            QList<QTextLayout::FormatRange> selections = SelectionsOf(block, context);
            const int blpos = block.position();
            const int bllen = block.length();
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
        EditorCore& d = *owner_->d_;
        d.layoutWidth = viewport()->width();
        d.counter.relaidOut();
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
bool EditorWidget::answerDrag(QDragMoveEvent* e)
{
    if (!LocalFiles(e->mimeData()).isEmpty()) {
        e->ignore();
        return true;
    }
    if (!owner_->d_->dumpEditable())
        return false;
    // A drop into a dump is a paste there (never a move of the dump's own
    // text).
    if (!canInsertFromMimeData(e->mimeData())) {
        e->ignore();
        return true;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    return true;
}

void EditorWidget::dragEnterEvent(QDragEnterEvent* e)
{
    if (!answerDrag(e))
        QPlainTextEdit::dragEnterEvent(e);
}

void EditorWidget::dragMoveEvent(QDragMoveEvent* e)
{
    if (!answerDrag(e))
        QPlainTextEdit::dragMoveEvent(e);
}

void EditorWidget::dropEvent(QDropEvent* e)
{
    if (!LocalFiles(e->mimeData()).isEmpty()) {
        e->ignore();
        return;
    }
    if (owner_->d_->dumpEditable()) {
        EditorCore& d = *owner_->d_;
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
        d.dumpView.pasteIntoDump(e->mimeData());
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
    EditorCore& d = *owner_->d_;
    if (d.dump) {
        if (d.dumpEditable())
            d.dumpView.pasteIntoDump(source);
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
    EditorCore& d = *owner_->d_;
    if (d.dump) {
        const std::string bytes = d.dumpView.dumpCopy();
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

} // namespace peruka::platform
