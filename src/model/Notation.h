// SPDX-License-Identifier: GPL-3.0-or-later
// The four notations in which a block is shown in the editor, as plain
// functions over byte strings. Text and dump notations parse back; crystal
// and binary are views.
//
// `following` is the byte after the block (see Mbcs.h); 0 for a buffer that
// is not part of a store.
//
// Every rendering exists twice: into a string, and into a NotationSink that
// receives it in pieces of bounded size, so that a rendering several times
// larger than its block need not be held whole (the command-line tool writes
// a whole file's dump this way). Both forms give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peruka {

// The four notations, numbered as the editor's modes are (and as its
// command line names them: -T, -C, -D, -B).
enum class TMode : int { Text = 0, Crystal = 1, Dump = 2, Binary = 3 };

// Text and dump notations parse back into bytes; crystal and binary are
// views of them.
[[nodiscard]] constexpr bool IsEditableMode(TMode mode) noexcept
{
    return mode == TMode::Text || mode == TMode::Dump;
}

// The mode numbered 0..3; nothing for any other number.
[[nodiscard]] constexpr std::optional<TMode> ModeOfNumber(int number) noexcept
{
    if (number < 0 || number > 3)
        return std::nullopt;
    return static_cast<TMode>(number);
}

[[nodiscard]] constexpr int ModeNumber(TMode mode) noexcept { return static_cast<int>(mode); }

// "text", "crystal", "dump" or "binary".
[[nodiscard]] const char* ModeName(TMode mode) noexcept;
std::ostream& operator<<(std::ostream& out, TMode mode);

class NotationSink {
public:
    virtual void Write(std::string_view piece) = 0;

protected:
    ~NotationSink() = default;
};

// A sink that appends every piece to a string.
class StringNotationSink final : public NotationSink {
public:
    explicit StringNotationSink(std::string& out) noexcept : out_(out) {}
    void Write(std::string_view piece) override { out_.append(piece); }

private:
    std::string& out_;
};

// The value of a hexadecimal digit (either case), -1 for any other character.
[[nodiscard]] int HexDigitValue(char c) noexcept;

// Text mode: the bytes as they are, or with binary runs as ~HEX~ and tildes
// doubled when the block needs the notation.
[[nodiscard]] std::string BlockToText(std::string_view block, bool dataOption,
                                      unsigned char following = 0);
void AppendBlockToText(std::string& out, std::string_view block, bool dataOption,
                       unsigned char following = 0);
void RenderText(NotationSink& sink, std::string_view block, bool dataOption,
                unsigned char following = 0);
// Text mode parsing: decodes the notation when binaryOperation is set; any
// malformed notation keeps the whole text literally.
[[nodiscard]] std::string TextToBlock(std::string_view text, bool binaryOperation);

// An edited text-mode block taken back into bytes, with nothing changed but
// what the edit changed. `block` is the block as stored (`following` the
// byte after it), `edited` the editor's text of its rendering.
// - A block shown as it is keeps its own tildes literally; notation the
//   user typed into it is decoded.
// - A block shown with the notation is read as notation. Text typed among
//   its literal characters that the notation cannot read (a single tilde)
//   is taken as typed. An edit that leaves the notation itself unreadable
//   (a tilde of a ~HEX~ run removed, an odd digit) is refused: Problem is
//   where in the edited text, and Bytes is empty.
struct TTextCommit {
    std::string Bytes;
    std::size_t Problem = std::string_view::npos;
    [[nodiscard]] bool Accepted() const noexcept { return Problem == std::string_view::npos; }
};
[[nodiscard]] TTextCommit CommitTextEdit(std::string_view block, std::string_view edited, bool dataOption,
                                         bool binaryOperation, unsigned char following = 0);

// Binary mode: same length, every binary byte shown as '.'.
[[nodiscard]] std::string BlockToBinary(std::string_view block, unsigned char following = 0);
void AppendBlockToBinary(std::string& out, std::string_view block, unsigned char following = 0);
void RenderBinary(NotationSink& sink, std::string_view block, unsigned char following = 0);

// Dump mode: 78-character lines (76 visible, CR LF), addresses from startOffset.
[[nodiscard]] std::string BlockToDump(std::string_view block, std::int64_t startOffset,
                                      unsigned char following = 0);
void RenderDump(NotationSink& sink, std::string_view block, std::int64_t startOffset,
                unsigned char following = 0);
// The bytes of the hexadecimal columns; stops at the first malformed line.
[[nodiscard]] std::string DumpToBlock(std::string_view text);
// The parser's work on the lines that start in [from, to), `from` being a
// line start: appends their bytes and returns where the next line starts
// (at or after `to`), or npos when the parse finished there. Between lines
// the parser keeps nothing but the position, so lines can be parsed in
// pieces: DumpToBlock is AppendDumpLines(out, text, 0, text.size()).
std::size_t AppendDumpLines(std::string& out, std::string_view text, std::size_t from, std::size_t to);

// Where a dump text holds pairs that DumpToBlock would not take: it stops at
// the first line that does not fit the dump's shape and drops the rest of
// the text, and on a line it stops at the first double space after the
// pairs, taking what follows for the character column. A commit of edited
// dump text that would lose pairs so is a mistake to report, not to store.
// A line is malformed when
// - it holds something but not the two spaces that end its address;
// - a pair in its hexadecimal columns is not two hexadecimal digits, or a
//   half pair stands before the two spaces that end them;
// - its pairs are not followed by two spaces on the same line (the parser
//   would run on into the next line);
// - the pairs seem to go on after a double space: the rest of the line
//   starts with a pair and is longer than a character column can be (one
//   character a pair, at least 16, and one more for a character that ends
//   in the next line's first slot);
// - it has nothing to parse after its address, or is blank but for a double
//   space, and a later line holds something (the parser would stop there).
struct TDumpProblem {
    std::size_t Line = 0;  // 1-based, lines ending in CR LF; 0: none
    std::size_t Start = 0; // where that line starts in the text
    [[nodiscard]] explicit operator bool() const noexcept { return Line != 0; }
};
[[nodiscard]] TDumpProblem FindDumpProblem(std::string_view text);
// The character column for the bytes of one dump line, whatever their
// number, by the rules of BlockToDump: `before` holds the bytes of the lines
// above (its last bytes decide whether the line's first byte ends a
// character begun there), `following` is the byte after the line. A
// character whose second byte is `following` is shown whole, except on the
// block's last line (the byte then belongs to the next block, whose dump
// shows it).
[[nodiscard]] std::string DumpCharacterColumn(std::string_view before, std::string_view line,
                                              unsigned char following = 0, bool lastLine = false);

// Whether `column` (0-based, a position between characters) of a dump line
// lies where a typed character joins the line's pairs: from between the
// two spaces after the address to between the two spaces that end the
// pairs. False for a line without the address's two spaces.
[[nodiscard]] bool InDumpPairColumns(std::string_view line, std::size_t column);
// Where the pairs of a dump line end: the first of the two spaces before
// its character column; npos for a line without pairs or without that gap.
[[nodiscard]] std::size_t DumpPairsEnd(std::string_view line);

// Crystal mode: readable text only, a run of binary bytes between text as one space.
[[nodiscard]] std::string BlockToCrystal(std::string_view block, unsigned char following = 0);
void AppendBlockToCrystal(std::string& out, std::string_view block, unsigned char following = 0);
void RenderCrystal(NotationSink& sink, std::string_view block, unsigned char following = 0);

// ---- parts of one rendering ------------------------------------------------
//
// The share of the whole block's rendering that bytes [from, to) give: the
// parts of consecutive ranges joined are the whole rendering, so that a large
// block can be rendered by several threads at once. A part looks back before
// `from` only as far as the state there needs (the lead-byte run before it;
// for crystal mode the binary run). `notation` is NeedsNotation of the whole
// block, found once. A dump part starts at the block's start or a line's.
//
// `oddFrom` is whether an odd run of lead bytes stands just before `from`,
// when the caller knows it (1 odd, 0 even), or -1 to count the run back.
// Counting back over a run that takes up many parts costs each of them the
// whole run before it; a caller that renders the parts of a block in order
// carries the parity from each part's end to the next (OddRunAt).
void RenderTextPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                    bool dataOption, bool notation, unsigned char following = 0, int oddFrom = -1);
// Whether one of the bytes [from, to) makes the block need the notation:
// NeedsNotation of the block is whether one part of it does.
[[nodiscard]] bool NeedsNotationPart(std::string_view block, std::size_t from, std::size_t to, bool dataOption,
                                     unsigned char following = 0) noexcept;
void RenderBinaryPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                      unsigned char following = 0, int oddFrom = -1);
void RenderCrystalPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                       unsigned char following = 0);
void RenderDumpPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                    std::int64_t startOffset, unsigned char following = 0, int oddFrom = -1);
// Whether an odd run of lead bytes stands just before `at`, given that
// `oddBefore` is the same for an earlier place `from`: counts back from `at`
// no further than `from`, so that the parities at the cuts of a block found
// in order cost one pass over it.
[[nodiscard]] bool OddRunAt(std::string_view block, std::size_t from, bool oddBefore, std::size_t at) noexcept;

// A crystal part that does not look back for the text before it: rendered
// as though none stood there (no space before its first text byte), with
// what the join needs. Joined in order, a part with text gets a space
// before it when the parts before it wrote text and this part starts with
// a binary byte, or when binary bytes stand after the last text they wrote
// (the last part with text ended binaryLast, or a part without text
// followed it).
struct CrystalJoin {
    bool text = false;        // the part writes text
    bool binaryFirst = false; // it starts with a binary byte
    bool binaryLast = false;  // it ends with a binary byte after its text, or holds no text
};
CrystalJoin RenderCrystalOpenPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                                  unsigned char following = 0, int oddFrom = -1);

// Length of a dump line, CR LF included.
inline constexpr std::size_t kDumpLineLength = 78;

} // namespace peruka
