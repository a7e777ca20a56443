// SPDX-License-Identifier: GPL-3.0-or-later
// The inside of the editor control, shared by its parts: EditorCore holds
// the widget, its document and the bytes of every block (so that a position
// query costs a binary search), joins typing into undo steps, and owns the
// parts that do one job each (EditorLineCount, EditorFill, ParagraphCut,
// DocumentRetirer, DumpView). Nothing outside src/platform includes it.
//
// Reading order: RichEdit.h (what the control promises), this file (the
// state every part shares), RichEdit.cpp (each operation: bytes to the
// widget's positions and back), then the part a question is about: a large
// text going in (EditorFill), display lines (EditorLineCount), long
// paragraphs (ParagraphCut), dumps (DumpView), keys, paint and drops
// (EditorWidget).
#pragma once

#include "platform/DocumentRetirer.h"
#include "platform/DumpView.h"
#include "platform/EditorFill.h"
#include "platform/EditorLineCount.h"
#include "platform/EditorText.h"
#include "platform/EditorWidget.h"
#include "platform/Font.h"
#include "platform/LineMeasure.h"
#include "platform/ParagraphCut.h"
#include "platform/RichEdit.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peruka::platform {

// The exact bytes of a copied selection, for pasting into this program.
constexpr char kBytesMime[] = "application/x-peruka-sjis";

// A break of the third kind, or a join between two pieces of a long
// paragraph, ends the block before the one whose format holds this property
// (the kind, as edittext::Break). The property goes with the block separator
// through every edit, undo and redo; breaks typed or pasted are the
// paragraph kind and have none.
inline constexpr int kBreakProperty = QTextFormat::UserProperty + 0x2401;

class EditorCore {
public:
    EditorCore() : counter(*this), fill(*this), cutter(*this), retirer(*this), dumpView(*this) {}
    EditorCore(const EditorCore&) = delete;
    EditorCore& operator=(const EditorCore&) = delete;

    // ---- the control, its widget and the widget's document
    RichEdit* q = nullptr;
    EditorWidget* w = nullptr;
    QTextDocument* doc = nullptr;
    // Signals of a document (its own, or a fresh one: see DocumentRetirer).
    void connectDocument();
    edittext::Breaks breaks{edittext::Break::CrLf, edittext::Break::None};
    FontSpec font;
    int tabWidth = 8;
    bool viewOnly = false;

    // ---- the bytes of every block

    // Byte length of every block (its break included) and their running
    // sums: starts[i] is the first byte of block i, starts[count] the text's
    // length. Kept in step with every change, so a position query costs a
    // binary search and a walk over one paragraph. ends[i] is the kind of
    // the break that ends block i (None for the last), thirds the number
    // of blocks that end in a third-kind break and joins the number that end
    // in a join (a long paragraph goes on in the next block): while there
    // are neither, the whole text converts in one pass.
    std::vector<std::int64_t> lens{0};
    std::vector<std::int64_t> starts{0, 0};
    std::vector<edittext::Break> ends{edittext::Break::None};
    std::int64_t thirds = 0;
    std::int64_t joins = 0;
    edittext::Break endKind(const QTextBlock& block) const;
    bool isThird(edittext::Break kind) const;
    static bool isJoin(edittext::Break kind) { return kind == edittext::Break::Join; }
    // Block separators that are not all the paragraph kind: the text
    // converts block by block.
    bool blockwise() const { return thirds > 0 || joins > 0; }
    // A join just before the cursor, or just after it.
    bool joinBefore(const QTextCursor& c) const { return c.atBlockStart() && isJoin(endKind(c.block().previous())); }
    bool joinAfter(const QTextCursor& c) const { return c.atBlockEnd() && isJoin(endKind(c.block())); }
    std::int64_t blockBytes(const QTextBlock& block, edittext::Break end) const;
    void countAll();
    void rebuildStarts(int from);
    QString displayOf(std::string_view sjis, std::vector<int>& counts);
    void markBreakFormats();
    void markThirds(std::size_t from, const std::vector<std::int64_t>& thirdEnds);
    std::string bytesOf(int from, int to) const;
    std::int64_t totalBytes() const { return starts.back(); }
    std::int64_t toBytes(int charPos) const;
    int toChars(std::int64_t bytePos) const;
    QTextCursor cursor() const { return w->textCursor(); }
    std::int64_t selectionFrom() const { return toBytes(cursor().selectionStart()); }
    std::int64_t selectionTo() const { return toBytes(cursor().selectionEnd()); }

    // ---- changes of the document

    // Set while the control changes the text on its own (no changed()).
    bool silent = false;
    // Set while the rest of a staged text goes in: its counts come on idle.
    bool filling = false;
    // Set while a new text goes in whole (its blocks' bytes are set by the
    // caller, not followed change by change).
    bool settingText = false;
    // Set while the text is cut anew for another layout (no changed()).
    bool recutting = false;
    // The characters changed since the layout last ran, whose display lines
    // are to be worked out once it has.
    int pendingFrom = -1;
    int pendingTo = -1;
    void onContentsChange(int pos, int removed, int added);
    void onContentsChanged();

    // The last typing or deleting step, to join the next one to it the way
    // the widget merges its own typing: the same kind of step, at the caret
    // it left, with no change to the document since and the document still
    // modified.
    enum class Step : std::uint8_t { None, Typing, Deleting };
    Step lastStep = Step::None;
    int lastRevision = -1;
    int lastCaret = -1;
    void insertStep(QTextCursor& c, QStringView display);
    void beginStep(QTextCursor& c, Step kind);
    void endStep(QTextCursor& c, Step kind);

    // ---- layout

    // The document layout's text width: QPlainTextEdit sets it when the
    // viewport's width changes and when the wrap mode does, not before.
    qreal layoutWidth = 0;
    LineMeasure measure;
    LayoutConfig config() const;
    LineMeasure& measurer();
    void emitSizeChanged();
    void ensureLaidOut(const QTextBlock& block);
    // Every block in and counted, and counted for the present layout.
    void ensureCounts();
    // See RichEdit::linesPending.
    bool linesPending() const
    {
        return !fill.stagedRest.empty() || !fill.stagedHead.empty() || counter.uncountedFrom >= 0;
    }

    // ---- byte editing (the rest is DumpView's)

    std::unique_ptr<TDumpEdit> dump;
    bool dumpModified = false;
    // Set while a change of the bytes goes into the document.
    bool applying = false;
    bool dumpEditable() const { return dump && !viewOnly; }
    void applyFlags();

    // ---- the parts
    EditorLineCount counter;
    EditorFill fill;
    ParagraphCut cutter;
    DocumentRetirer retirer;
    DumpView dumpView;
};

} // namespace peruka::platform
