// SPDX-License-Identifier: GPL-3.0-or-later
// ParagraphCut: display text into the widget's blocks, a paragraph longer
// than LineMeasure::kLongParagraphBytes cut into pieces joined by breaks of
// no bytes, and the text cut anew for another width, font or wrap.
#pragma once

#include "platform/EditorText.h"
#include "platform/LineMeasure.h"

#include <QString>
#include <QStringView>
#include <QTextCursor>

#include <vector>

namespace peruka::platform {

class EditorCore;

class ParagraphCut {
public:
    explicit ParagraphCut(EditorCore& core) : d(core) {}
    ParagraphCut(const ParagraphCut&) = delete;
    ParagraphCut& operator=(const ParagraphCut&) = delete;

    void recut();
    static bool hasLongRun(const edittext::Paragraphs& paragraphs);
    void insertInPieces(QTextCursor& c, QStringView display);
    void insertDisplay(QTextCursor& c, QStringView display);
    void insertRun(QTextCursor& c, QStringView run);
    QString cutLongParagraphs(const QString& display, LineMeasure& m, std::vector<int>& counts);

private:
    EditorCore& d;
};

} // namespace peruka::platform
