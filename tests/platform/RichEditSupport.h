// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor control's tests share: the widget's own layout as the
// truth for display-line counts, and keys sent as the user presses them.
#pragma once

#include "platform/RichEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <string>
#include <string_view>

namespace peruka::platform::edit_support {

// Lays out every block of the widget the way it will when they are shown,
// and counts the lines: the ground truth for the control's own counts.
inline int widgetLaidOutLines(RichEdit& edit)
{
    QTextDocument* doc = edit.plainTextEdit()->document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout());
    int total = 0;
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        layout->ensureBlockLayout(b);
        total += b.layout()->lineCount();
    }
    return total;
}

// Text typed at the caret (a key press that carries it).
inline void typeText(RichEdit& edit, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(edit.plainTextEdit(), &press);
}

// A key pressed and released.
inline void pressKey(RichEdit& edit, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(edit.plainTextEdit(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(edit.plainTextEdit(), &release);
}

// Bytes as "41 42 ", for messages that compare them.
inline std::string hex(std::string_view s)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

} // namespace peruka::platform::edit_support
