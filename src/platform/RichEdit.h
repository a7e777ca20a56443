// SPDX-License-Identifier: GPL-3.0-or-later
// The editor control (RichEdit1): a plain-text editor that holds Shift-JIS
// bytes. Every position is a 0-based byte offset into the control's text and
// every line is a display line (a wrapped paragraph is several lines; the
// line break belongs to the last display line of its paragraph).
//
// Lossless: text() gives back exactly the bytes given to setText() until
// the user edits, and after an edit the unchanged bytes plus what was
// typed. CR LF, lone CR and lone LF each come back as themselves; pairs the
// code page cannot decode, or whose character encodes back to other bytes,
// keep their own bytes. Characters outside the code page, and NUL, do not
// enter by typing, an input method, a paste or a drop: they are taken out,
// the rest of the text enters, and inputRefused() names the first one (when
// nothing is left, nothing changes, the selection included). A line break typed or pasted takes the
// kind of the text's first line break (CR LF when it has none); setSelText
// keeps the kinds of the bytes it is given. See EditorText.h for how the
// bytes are shown: the first break kind of the text and a third kind end a
// paragraph (a third-kind break shows its Control Pictures, dimmed, after
// the line's text), a second kind breaks the line inside one.
//
// A paragraph longer than LineMeasure::kLongParagraphBytes is shown in
// pieces of a few display lines, each a widget block of its own, so that
// filling, showing and typing cost what they cost for ordinary lines (Qt
// lays a block out whole, again at every key). A join between two pieces is
// no byte: text(), positions, the selection, copies and undo see the bytes
// alone; a join starts a display line, counted as such; Backspace or Delete
// at one takes the character beyond it; an arrow key steps over it. With
// word wrap the pieces are whole wrapped lines where the wrap can be worked
// out exactly (see LineMeasure::splitParagraph), so the paragraph looks as
// it would whole; a change of width, font or wrap cuts the text anew while
// there is no edit to undo or redo.
//
// Undo is per user action. Typing, and Backspace or Delete, join the step
// before them as the widget joins typed characters (a run at one caret);
// a paste, a drop and setSelText are steps of their own that nothing
// typed before or after joins; Enter is a step of its own.
//
// Byte editing (setDump): the control shows a dump of bytes that a
// TDumpEdit holds, and everything the user does to the text (typing,
// Backspace, Delete, Enter, an input method's commit, a paste, a drop, cut,
// undo and redo, and setSelText) is an operation on those bytes; the lines
// it changes are shown again from the bytes at once, so that the text
// always is the exact rendering of dump()->Bytes(). Where an insertion or a
// deletion moves every line after it, the lines in view are shown again at
// once and the others when the view reaches them or on idle (dumpFresh);
// every line keeps its length in bytes meanwhile, and text(), bytesAt(),
// selText() and copies answer from the bytes. A refused operation changes
// nothing and raises dumpRefused. The widget itself takes no edit in this
// mode.
#pragma once

#include "model/DumpEdit.h"
#include "platform/Font.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QPlainTextEdit;

namespace peruka::platform {

class EditorCore;
class EditorWidget;

class RichEdit : public QWidget {
    Q_OBJECT

public:
    static constexpr std::int64_t kMaxLength = 268'435'456; // characters

    explicit RichEdit(QWidget* parent = nullptr);
    ~RichEdit() override;
    RichEdit(const RichEdit&) = delete;
    RichEdit& operator=(const RichEdit&) = delete;

    // Text. Setting it replaces the content, clears the selection, the undo
    // history and the modified flag, and puts the caret at 0.
    [[nodiscard]] std::string text() const;
    void setText(std::string_view sjis);
    // setText with the caret at the start of the last display line and
    // that line scrolled into view, the way a block paged up into shows. A
    // large text shows its end at once and the rest before it right after
    // the first paint (see linesPending).
    void setTextAtEnd(std::string_view sjis);
    [[nodiscard]] std::int64_t textLength() const; // bytes
    // Up to `count` bytes of the text from `pos` (fewer at the end).
    [[nodiscard]] std::string bytesAt(std::int64_t pos, std::int64_t count) const;
    void clear();

    // Selection. The start is the caret; positions are clamped to the text
    // and a position inside a double-byte character means its first byte.
    // Setting the start collapses the selection; setting the length extends
    // it forward from the start.
    [[nodiscard]] std::int64_t selStart() const;
    void setSelStart(std::int64_t pos);
    [[nodiscard]] std::int64_t selLength() const;
    void setSelLength(std::int64_t length);
    // An end inside a character (or inside CR LF) takes the whole of it.
    void select(std::int64_t start, std::int64_t length);
    void selectAll();
    [[nodiscard]] std::string selText() const;
    // Replaces the selection (inserts at the caret when it is empty); the
    // caret ends after the inserted text. An edit the user can undo, a step
    // of its own. Raises changed() (once).
    void setSelText(std::string_view sjis);
    // Replaces `length` bytes from `from` with `bytes` as part of the last
    // undo step, so that one undo takes back both (for text that follows
    // from the user's edit, such as the character column of a dump line).
    // Bytes equal to those in the range are no edit (nothing is raised and
    // the redo history stays, as for a refresh after an undo). Joins a
    // typing, deleting, paste, drop or setSelText step; after Enter, an
    // input method's commit, or with no step to undo, it is a step of its
    // own. Range ends inside a character take the whole character, as
    // select does. The caret and the anchor stay where they are when at or
    // before `from`, move with the text after the range, and go to the
    // replacement's end when inside it; typing on at the caret still joins
    // the step. Raises no changed(); the modified flag becomes true as for
    // any edit; the widget's own signals (QTextDocument::contentsChange and
    // contentsChanged, QPlainTextEdit::textChanged, and
    // cursorPositionChanged when the caret moves) come as for any edit.
    void replaceJoined(std::int64_t from, std::int64_t length, std::string_view bytes);

    // Byte editing (see above). `rendering` is edit.Text() when the caller
    // has it already (empty: rendered here); `atEnd` shows it as
    // setTextAtEnd does. The undo history becomes the dump's own, the
    // modified flag false. setText, setTextAtEnd and clear end byte editing.
    void setDump(TDumpEdit edit, std::string_view rendering = {}, bool atEnd = false);
    // The bytes being edited; null outside byte editing.
    [[nodiscard]] const TDumpEdit* dump() const;
    // Whether every line shown is rendered from the current bytes.
    [[nodiscard]] bool dumpFresh() const;
    // Renders every line still shown from before an insertion or deletion.
    void refreshDump();

    [[nodiscard]] bool modified() const;
    void setModified(bool value);

    // Lines (display lines).
    [[nodiscard]] std::int64_t lineCount() const; // at least 1
    // Line holding `pos`; -1 asks for the caret's line.
    [[nodiscard]] std::int64_t lineFromPos(std::int64_t pos = -1) const;
    // Whether lineFromPos(pos) answers without counting the lines before
    // pos first (false only while linesPending()).
    [[nodiscard]] bool lineKnownAt(std::int64_t pos) const;
    // First position of `line`; -1 when there is no such line.
    [[nodiscard]] std::int64_t lineStart(std::int64_t line) const;
    // First position of the last line: lineStart(lineCount() - 1) without
    // counting the lines before it.
    [[nodiscard]] std::int64_t lastLineStart() const;
    // First position of the widget block (paragraph or piece of one) that
    // the widget numbers `block`, for what draws over the widget's own
    // blocks; -1 when there is no such block or while a large text is still
    // going in (the widget's blocks are not all the text's yet).
    [[nodiscard]] std::int64_t blockStart(int block) const;
    // Length in bytes, without the line break, of the line holding `pos`
    // (-1: the caret's line).
    [[nodiscard]] std::int64_t lineLength(std::int64_t pos) const;

    // View.
    [[nodiscard]] std::int64_t firstVisibleLine() const;
    void scrollLineToTop(std::int64_t line);
    void scrollCaret();
    [[nodiscard]] int fontHeight() const; // pixels, positive

    // Counts known, counts pending. After setText (or setTextAtEnd, or
    // setDump) of a large text while the control is shown, the control puts
    // in and counts what the first screen shows at once, and the rest right
    // after the first paint and on idle. Meanwhile:
    // - linesPending() is true; every operation here still answers as for
    //   the whole text, waiting for (counting first) what it needs;
    // - lineKnownAt(pos) says whether lineFromPos(pos) answers without that
    //   wait, so that a caller can show what it knows and ask again later;
    // - linesCounted() comes once, when the last line is counted and
    //   linesPending() has turned false; a new text before that drops the
    //   old text's counting, and the signal comes for the new one only.
    // A small text, or one set while the control is hidden, is counted at
    // once: linesPending() is false when setText returns and no signal comes.
    // The caller keeps no counter of its own for any of this.
    [[nodiscard]] bool linesPending() const;

    // Counts the display lines that `sjis` would take in this control at its
    // current width, font, wrap and tab stops, without putting it in. Gives
    // exactly lineCount() after setText(sjis).
    [[nodiscard]] std::int64_t countDisplayLines(std::string_view sjis) const;
    // The same for several texts at once, counted side by side on worker
    // threads where the machine has cores to spare (a document's blocks are
    // independent). Gives exactly what countDisplayLines gives for each.
    [[nodiscard]] std::vector<std::int64_t> countDisplayLines(const std::vector<std::string_view>& texts) const;

    // Settings.
    [[nodiscard]] bool wordWrap() const;
    void setWordWrap(bool on);
    // A view takes no typing, pasting or dropping; the caret, keyboard and
    // mouse selection and copy still work. The operations above still
    // change the text.
    [[nodiscard]] bool viewOnly() const;
    void setViewOnly(bool on);
    // A tab advances to the next multiple of `characters` average character
    // widths; 0 gives the default stops, every eight characters.
    void setTabWidth(int characters);
    [[nodiscard]] int tabWidth() const;
    [[nodiscard]] FontSpec font() const;
    void setFont(const FontSpec& spec);
    [[nodiscard]] bool overwriteMode() const;
    void setOverwriteMode(bool on);
    // The control's own integer tag (0 normally).
    [[nodiscard]] int tag() const { return tag_; }
    void setTag(int value) { tag_ = value; }

    // Undo: the widget's own history, one step per user action (see above).
    // Each raises changed() once.
    [[nodiscard]] bool canUndo() const;
    void undo();
    [[nodiscard]] bool canRedo() const;
    void redo();
    void clearUndo();

    // Clipboard. Copying puts the text on the clipboard for other programs
    // and the exact bytes for this program, so that undecodable pairs survive
    // a cut and paste between instances.
    void cut();
    void copy();
    void paste();
    void clearSelection(); // deletes the selected text
    [[nodiscard]] bool clipboardHasText() const;

    // The widget itself, for focus, geometry and tests. Code above the layer
    // uses the byte operations instead of its UTF-16 positions.
    [[nodiscard]] QPlainTextEdit* plainTextEdit() const;

signals:
    // Every change of the text, by the user or by the operations above.
    void changed();
    // Before the key takes effect. Auto-repeat sends key-downs only.
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    void keyUp(int key, Qt::KeyboardModifiers modifiers);
    // After the widget has moved the caret.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // The display lines of the whole text are counted (see linesPending).
    void linesCounted();
    // Typed, composed, pasted or dropped text held characters the code page
    // cannot store, which were left out; `message` names the first, as the
    // window's status bar shows it: "😀" は Shift-JIS で表せません. Comes
    // after whatever of the text did enter.
    void inputRefused(const QString& message);
    // Byte editing refused an operation (nothing changed).
    void dumpRefused(peruka::TDumpRefusal why);

private:
    void put(std::string_view sjis, bool fromEnd);
    friend class EditorCore;
    friend class EditorWidget;
    friend class DumpView;
    std::unique_ptr<EditorCore> d_;
    int tag_ = 0;
};

// The display-line counter of the control (see RichEdit::countDisplayLines).
[[nodiscard]] std::int64_t CountDisplayLines(const RichEdit& edit, std::string_view sjis);

} // namespace peruka::platform
