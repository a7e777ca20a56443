// SPDX-License-Identifier: GPL-3.0-or-later
// EditorWidget: the QPlainTextEdit inside the editor control, with the
// control's key handling, byte editing keys, input method, paint (third-kind
// break marks and byte colouring) and drag and drop.
#pragma once

#include <QPlainTextEdit>
#include <QTextBlock>

namespace peruka::platform {

class ByteColoring;
class RichEdit;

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
    bool controlKey(QKeyEvent* e, Qt::KeyboardModifiers mods);
    bool dumpKey(QKeyEvent* e, Qt::KeyboardModifiers mods);
    bool lineKey(QKeyEvent* e, Qt::KeyboardModifiers mods);
    bool typedKey(QKeyEvent* e, Qt::KeyboardModifiers mods);
    bool deleteByKey(bool backward);
    // Answers a drag over the editor where the widget's own answer is not
    // the one (files, which the window opens; a dump, which takes a paste):
    // false leaves it to the widget.
    bool answerDrag(QDragMoveEvent* e);
    void paintColored(QPaintEvent* e, ByteColoring& coloring);
    RichEdit* owner_;
};

} // namespace peruka::platform
