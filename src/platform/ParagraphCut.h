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

    // The text of a new setText cut into pieces where its paragraphs are
    // long (the blocks' bytes and break kinds follow the cut).
    QString cutLongParagraphs(const QString& display, LineMeasure& m, std::vector<int>& counts);
    // Display characters in at a cursor, each break a block of the kind
    // it is and a long run in pieces; insertInPieces does so for a staged
    // text's rest, as one quiet edit.
    void insertDisplay(QTextCursor& c, QStringView display);
    void insertRun(QTextCursor& c, QStringView run);
    void insertInPieces(QTextCursor& c, QStringView display);
    static bool hasLongRun(const edittext::Paragraphs& paragraphs);
    // The same bytes in again, cut for the present layout.
    void recut();

private:
    EditorCore& d;
};

} // namespace peruka::platform
