// SPDX-License-Identifier: GPL-3.0-or-later
// Dump-mode editing as operations on bytes.
//
// The editor shows a block in dump mode as the rendering GetDumpText gives
// (78-character lines, the last without its CR LF, the address form of an
// empty block). TDumpEdit holds the block's bytes and turns every keystroke
// at a place of that text into a change of the bytes; the lines the change
// touches are rendered again from the bytes, so that the text on screen is
// always an exact rendering and a commit never parses free text.
//
// Places are character offsets into the rendered text. A line holds, by
// column: the address (0-7) and its gap (8-9), the pairs (slot s at 3s+7 and
// 3s+8, its separator at 3s+9), the gap before the character column (57-58),
// the characters (slot s at 58+s, the second byte of a character begun in
// slot 16 at 75), and CR LF (76-77).
//
// Every operation takes the selection [start, end) (start <= end; start ==
// end: a caret) and returns a TDumpChange: whether it was accepted, where
// the caret goes, and which lines of the text changed. A refused operation
// changes nothing. A selection that covers no byte (a separator, the gap
// before the characters) acts as a caret at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peruka {

// Why an operation changed nothing; the window words it for the status bar.
enum class TDumpRefusal {
    None,
    AddressColumn, // typing into the address column
    NotHexDigit,   // a character other than a digit or a separator in the pairs
    Separator,     // a separator anywhere but after a pair ('-' only after slot 8)
    ControlKey,    // Enter or Tab
    NotHexPaste,   // pasted text that is not hexadecimal pairs or dump lines
    NothingThere,  // nothing to delete, cut, undo or redo
};

struct TDumpChange {
    bool Accepted = false;
    TDumpRefusal Refusal = TDumpRefusal::None;
    std::size_t Caret = 0; // the caret's new offset in the text (refused: the start given; 0 for undo, redo)
    // The lines [FirstLine, EndLine) of the new text differ from the old
    // text's lines of the same numbers, and the number of lines is the same.
    // With ToEnd the bytes moved: every line from FirstLine to the end of the
    // new text is new (EndLine is the new line count), and the old text's
    // lines from FirstLine on are to be replaced by them.
    std::size_t FirstLine = 0;
    std::size_t EndLine = 0;
    bool ToEnd = false;

    [[nodiscard]] bool TextChanged() const noexcept { return ToEnd || FirstLine < EndLine; }
};

// What a place of the text stands for.
enum class TDumpColumn {
    Address,   // columns 0-9
    High,      // the high digit of a pair (the place before it)
    Low,       // its low digit
    After,     // right after a pair, before its separator
    Character, // the gap before the characters, the characters, the line end
};

struct TDumpPlace {
    TDumpColumn Column = TDumpColumn::Address;
    std::size_t Line = 0;
    // The byte the place belongs to, clamped to 0..Bytes().size(): for High
    // and Low the pair's byte, for After the byte before the place, for
    // Character the byte whose character stands after the place, for
    // Address the line's first byte. Bytes().size() stands for the end.
    std::size_t Byte = 0;
};

class TDumpEdit {
public:
    // `startOffset` is the address of the first byte (GetDumpText's start
    // offset), `following` the byte after the block (it decides how a lead
    // byte at the end shows in the character column).
    explicit TDumpEdit(std::string bytes, std::int64_t startOffset = 0, unsigned char following = 0);

    TDumpEdit(const TDumpEdit&) = delete;
    TDumpEdit& operator=(const TDumpEdit&) = delete;
    TDumpEdit(TDumpEdit&&) = default;
    TDumpEdit& operator=(TDumpEdit&&) = default;

    // ---- the bytes and their rendering --------------------------------------
    [[nodiscard]] const std::string& Bytes() const noexcept { return bytes_; }
    // Changes with every change of Bytes() (every accepted operation, undo
    // and redo included), and no two dumps of the process share a value, so
    // that a reader can tell the bytes changed without comparing them.
    [[nodiscard]] std::uint64_t Revision() const noexcept { return revision_; }
    [[nodiscard]] std::int64_t StartOffset() const noexcept { return startOffset_; }
    // Lines of the text; an empty block shows one (its address).
    [[nodiscard]] std::size_t LineCount() const noexcept;
    [[nodiscard]] std::size_t TextLength() const noexcept;
    // The whole text, as GetDumpText gives it.
    [[nodiscard]] std::string Text() const;
    // Lines [first, end) of Text(), CR LF included but after the last line;
    // costs the lines rendered, not the block.
    [[nodiscard]] std::string RenderLines(std::size_t first, std::size_t end) const;

    // ---- places ---------------------------------------------------------------
    [[nodiscard]] static std::size_t OffsetOf(std::size_t line, std::size_t column) noexcept;
    [[nodiscard]] static std::size_t LineOf(std::size_t offset) noexcept;
    [[nodiscard]] static std::size_t ColumnOf(std::size_t offset) noexcept;
    // The place before byte `index`'s high digit, and before its character;
    // index < Bytes().size().
    [[nodiscard]] std::size_t HighDigitOffset(std::size_t index) const noexcept;
    [[nodiscard]] std::size_t CharacterOffset(std::size_t index) const noexcept;
    // Where the caret stands before byte `index` (0..size): its high digit,
    // or after the last pair for the end.
    [[nodiscard]] std::size_t CaretBefore(std::size_t index) const noexcept;
    // Same in the character column.
    [[nodiscard]] std::size_t CharacterCaretBefore(std::size_t index) const noexcept;
    [[nodiscard]] TDumpPlace Locate(std::size_t offset) const noexcept;
    // The bytes a selection covers, from the first byte touched at its start
    // to the last touched at its end: where an end lies in the pairs (or the
    // address column), the pairs it touches; where it lies in the character
    // column, the characters (both bytes of a double-byte one). So a
    // selection over several lines covers what lies between its ends, not
    // every character column it crosses. Empty when it covers none.
    struct TRange {
        std::size_t First = 0;
        std::size_t End = 0;
        [[nodiscard]] bool Empty() const noexcept { return First >= End; }
    };
    [[nodiscard]] TRange Covered(std::size_t start, std::size_t end) const noexcept;

    // ---- editing --------------------------------------------------------------
    // Insert mode (true) or overtype mode; the window's InsertMode.
    void SetInsertMode(bool insert) noexcept { insert_ = insert; }
    [[nodiscard]] bool InsertMode() const noexcept { return insert_; }

    // A typed character, its Shift-JIS bytes (one or two). In the pairs: a
    // hexadecimal digit or a separator; in the character column: any
    // character but CR, LF and Tab, whose bytes replace (insert mode: are
    // inserted before) the bytes from the caret's byte.
    TDumpChange Type(std::size_t start, std::size_t end, std::string_view character);
    TDumpChange Backspace(std::size_t start, std::size_t end);
    TDumpChange Delete(std::size_t start, std::size_t end);
    // Deletes the covered bytes; CopyText gives what goes to the clipboard.
    TDumpChange Cut(std::size_t start, std::size_t end);
    // Hexadecimal pairs (separated by spaces, '-' or line breaks, or run
    // together) or whole dump lines (address, pairs, character column, as
    // CopyText or the dump itself gives them) into the pairs; in the
    // character column the text's bytes as characters, except whole dump
    // lines, which are their bytes there too (a caret that Ctrl+End put at
    // the end of the last line is in the character column). Anything else
    // is refused.
    TDumpChange Paste(std::size_t start, std::size_t end, std::string_view text);
    // The covered bytes as pairs ("41 42 43"), or as the characters
    // themselves when the selection starts in the character column.
    [[nodiscard]] std::string CopyText(std::size_t start, std::size_t end) const;

    TDumpChange Undo();
    TDumpChange Redo();
    [[nodiscard]] bool CanUndo() const noexcept { return !undo_.empty(); }
    [[nodiscard]] bool CanRedo() const noexcept { return !redo_.empty(); }

    // A byte whose first digit was typed into a new pair and whose second
    // is awaited at its low digit; the window drops it when the caret moves.
    [[nodiscard]] std::optional<std::size_t> Pending() const noexcept { return pending_; }
    void ClearPending() noexcept { pending_.reset(); }

    // Pairs or dump lines as bytes (the rules of Paste); nothing when the
    // text is neither, or holds no pair.
    [[nodiscard]] static std::optional<std::string> ParsePastedPairs(std::string_view text);

private:
    // One step of the undo list: bytes [Index, Index + Before.size()) became
    // After.
    struct TStep {
        std::size_t Index = 0;
        std::string Before;
        std::string After;
        std::size_t CaretBefore = 0;
        std::size_t CaretAfter = 0;
        std::optional<std::size_t> PendingBefore;
        std::optional<std::size_t> PendingAfter;
    };

    [[nodiscard]] std::size_t LineOfByte(std::size_t index) const noexcept;
    [[nodiscard]] std::size_t SlotOfByte(std::size_t index) const noexcept;
    // The byte of `slot` (1-based; 17 is the next line's first) on `line`,
    // clamped to 0..size.
    [[nodiscard]] std::size_t ByteOfSlot(std::size_t line, std::size_t slot) const noexcept;
    [[nodiscard]] int KindAt(std::size_t index) const noexcept;

    TDumpChange TypeDigit(std::size_t start, std::size_t end, int digit);
    TDumpChange TypeSeparator(std::size_t start, std::size_t end, char separator);
    TDumpChange TypeCharacter(std::size_t start, std::size_t end, std::string_view character);
    TDumpChange DeleteRange(std::size_t start, TRange range, bool characters);
    // The caret before byte `index` of `size` bytes (the size after a change).
    [[nodiscard]] std::size_t CaretWith(std::size_t index, std::size_t size, bool characters) const noexcept;
    // Replaces bytes [index, index + count) by `with`, records the step and
    // reports the lines it changed.
    TDumpChange Replace(std::size_t index, std::size_t count, std::string_view with, std::size_t caretBefore,
                        std::size_t caretAfter, std::optional<std::size_t> pendingAfter);
    TDumpChange Apply(std::size_t index, std::size_t count, std::string_view with, std::size_t lineCountBefore);
    static TDumpChange Refused(TDumpRefusal why, std::size_t caret) noexcept;

    std::string bytes_;
    std::uint64_t revision_ = 0;
    std::int64_t startOffset_ = 0;
    std::size_t first_ = 0; // slot of the first byte on its line, less one
    unsigned char following_ = 0;
    bool insert_ = true;
    std::optional<std::size_t> pending_;
    std::vector<TStep> undo_;
    std::vector<TStep> redo_;
};

} // namespace peruka
