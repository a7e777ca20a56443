// SPDX-License-Identifier: GPL-3.0-or-later
// ParagraphCut: putting display text in as blocks and pieces.
#include "platform/ParagraphCut.h"

#include "platform/RichEditDetail.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace peruka::platform {

// Puts the same bytes in again, cut for the present layout, keeping the
// selection, the first line in view and the modified flag; no changed().
void ParagraphCut::recut()
{
    const QTextCursor c = d.cursor();
    const std::int64_t anchor = d.toBytes(c.anchor());
    const std::int64_t position = d.toBytes(c.position());
    const int topLine = d.w->verticalScrollBar()->value();
    const QTextBlock top = d.doc->findBlockByLineNumber(topLine);
    std::int64_t topByte = 0;
    if (top.isValid()) {
        const QTextLine line = top.layout()->lineAt(topLine - top.firstLineNumber());
        topByte = d.toBytes(top.position() + (line.isValid() ? line.textStart() : 0));
    }
    const bool wasModified = d.doc->isModified();
    const std::string bytes = d.q->text();
    d.recutting = true;
    d.q->setText(bytes);
    d.recutting = false;
    QTextCursor restored(d.doc);
    restored.setPosition(d.toChars(anchor));
    restored.setPosition(d.toChars(position), QTextCursor::KeepAnchor);
    d.w->setTextCursor(restored);
    const int topChar = d.toChars(topByte);
    const QTextBlock block = d.doc->findBlock(topChar);
    d.ensureLaidOut(block);
    const QTextLine line = block.layout()->lineForTextPosition(topChar - block.position());
    d.w->verticalScrollBar()->setValue(block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0));
    d.doc->setModified(wasModified);
}

bool ParagraphCut::hasLongRun(const edittext::Paragraphs& paragraphs)
{
    return std::any_of(paragraphs.bytes.begin(), paragraphs.bytes.end(), [](std::int64_t b) {
        return b > static_cast<std::int64_t>(LineMeasure::kLongParagraphBytes);
    });
}

// Staged text with long runs goes in as their pieces, the way a paste
// puts them in; the blocks' bytes follow the change as for any edit.
// One edit: the layout hears of the change once, not at every block.
void ParagraphCut::insertInPieces(QTextCursor& c, QStringView display)
{
    d.silent = true;
    d.filling = true;
    c.beginEditBlock();
    insertDisplay(c, display);
    c.endEditBlock();
    d.filling = false;
    d.silent = false;
}

// Inserts display characters (see edittext::ToDisplay) at the cursor,
// replacing its selection: every paragraph and third-kind break as a new
// block whose format says which it is, and a long run between breaks in
// pieces. QTextCursor::insertText would give each new block the format
// of the block it splits.
void ParagraphCut::insertDisplay(QTextCursor& c, QStringView display)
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
        const edittext::Break third = edittext::ThirdKind(d.breaks);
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
void ParagraphCut::insertRun(QTextCursor& c, QStringView run)
{
    if (edittext::ByteLength(run, d.breaks) <= static_cast<std::int64_t>(LineMeasure::kLongParagraphBytes)) {
        c.insertText(run.toString());
        return;
    }
    QTextBlockFormat format = c.blockFormat();
    format.setProperty(kBreakProperty, static_cast<int>(edittext::Break::Join));
    const LineMeasure::Pieces pieces = d.measurer().splitParagraph(run);
    qsizetype from = 0;
    for (std::size_t k = 0; k < pieces.ends.size(); ++k) {
        if (k > 0)
            c.insertBlock(format, c.charFormat());
        c.insertText(run.mid(from, pieces.ends[k] - from).toString());
        from = pieces.ends[k];
    }
}

// Cuts every paragraph longer than LineMeasure::kLongParagraphBytes
// into pieces joined by breaks of no bytes: the display text with a
// block separator at every cut, lens and ends by block, and the display
// lines of every piece in `counts` (0 for a block counted otherwise).
QString ParagraphCut::cutLongParagraphs(const QString& display, LineMeasure& m, std::vector<int>& counts)
{
    const auto* u = reinterpret_cast<const char16_t*>(display.utf16());
    const qsizetype n = display.size();
    QString out;
    out.reserve(n + n / (LineMeasure::kPieceUnits / 2) + 16);
    std::vector<std::int64_t> newLens;
    std::vector<edittext::Break> newEnds;
    counts.clear();
    qsizetype pos = 0;
    for (std::size_t i = 0; i < d.lens.size(); ++i) {
        qsizetype sep = pos;
        while (sep < n && u[sep] != edittext::kParagraphSeparator && u[sep] != edittext::kThirdBreak)
            ++sep;
        const QStringView text(u + pos, sep - pos);
        const edittext::Break end = d.ends[i];
        const std::int64_t breakBytes = end == edittext::Break::None ? 0 : edittext::BreakLength(end);
        if (d.lens[i] - breakBytes > static_cast<std::int64_t>(LineMeasure::kLongParagraphBytes)) {
            const LineMeasure::Pieces pieces = m.splitParagraph(text);
            qsizetype from = 0;
            std::int64_t bytes = 0;
            for (std::size_t k = 0; k < pieces.ends.size(); ++k) {
                const QStringView piece = text.mid(from, pieces.ends[k] - from);
                out += piece;
                const bool lastPiece = k + 1 == pieces.ends.size();
                const std::int64_t pieceBytes
                    = lastPiece ? d.lens[i] - breakBytes - bytes : edittext::ByteLength(piece, d.breaks);
                bytes += pieceBytes;
                if (!lastPiece)
                    out += QChar(edittext::kParagraphSeparator);
                newLens.push_back(pieceBytes + (lastPiece ? breakBytes : 0));
                newEnds.push_back(lastPiece ? end : edittext::Break::Join);
                counts.push_back(pieces.lines[k]);
                d.joins += lastPiece ? 0 : 1;
                from = pieces.ends[k];
            }
        } else {
            out += text;
            newLens.push_back(d.lens[i]);
            newEnds.push_back(end);
            counts.push_back(0);
        }
        if (sep < n)
            out += QChar(u[sep]);
        pos = sep + 1;
    }
    d.lens = std::move(newLens);
    d.ends = std::move(newEnds);
    return out;
}

} // namespace peruka::platform
