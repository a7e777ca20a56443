// SPDX-License-Identifier: GPL-3.0-or-later
// Commands that change the whole document at once (replace all, the tab
// conversions): the document's bytes streamed a piece at a time through a
// transform into a new content, on any thread, with progress and cancel.
//
// The new content goes to memory for a document held in memory, else to an
// unnamed temporary file (beside the document, where the writer puts its
// temporaries, or in the temporary folder), which the document then reads
// its blocks from; saved before anything else changes, that file itself
// becomes the saved one where it can be named there (the writer's
// AdoptUnnamedSource), else it is copied. Nothing of the document changes
// until the result is whole: a cancel, a read that fails or a full disk
// leave it as it was, and the temporary goes with its descriptor. The
// document keeps its old content (the source file and the old edits, which
// cost nothing to keep) so that one undo gives it back.
#pragma once

#include "editor/Document.h"
#include "editor/FileError.h"
#include "model/SearchRule.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace peruka {

// A change of a byte stream that arrives in pieces: Feed appends to `out`
// what the bytes so far decide, Finish the rest. `blockStart`: the piece
// begins one of the document's blocks (the first piece always does).
class TByteTransform {
public:
    virtual ~TByteTransform() = default;
    virtual void Feed(std::string_view piece, bool blockStart, std::string& out) = 0;
    virtual void Finish(std::string& out) = 0;
};

// Replace all, left to right and without overlap, by the text-mode match
// rule of model/SearchRule.h: `findText` read as units (`~00~` a zero
// byte, `~~` a tilde), a match starting on a character's first byte and
// not ending on the first byte of a pair, across block boundaries. The
// replacement is read the same way, so `~00~` in it writes a zero byte
// and an unfinished escape is its characters. A replacement is never
// searched again. Holds about as many bytes as the find text has units
// between pieces.
class TReplaceStream : public TByteTransform {
public:
    TReplaceStream(std::string_view findText, std::string_view replacementText, bool matchCase);
    void Feed(std::string_view piece, bool blockStart, std::string& out) override;
    void Finish(std::string& out) override;
    [[nodiscard]] std::int64_t Count() const noexcept { return count_; }
    // The find text has units: something can match.
    [[nodiscard]] bool CanMatch() const noexcept { return matcher_.CanMatch(); }

    // The same over segments of whole blocks worked out apart, on several
    // threads, and put together in order. MatchSegment (any thread, at
    // once with others): the matches that start in bytes[0, size), given
    // the bytes after it, at most Reach() of them (fewer only at the
    // document's end), in `bytes` too; `starts` are where blocks begin in
    // `bytes`. ApplySegment (in document order, instead of
    // Feed): the segment's bytes and its matches to `out`.
    [[nodiscard]] std::size_t Reach() const noexcept { return matcher_.Units().Size() + 1; }
    // The matches are given by where they start in the segment.
    void MatchSegment(std::string_view bytes, std::size_t size, const std::vector<std::size_t>& starts,
                      std::vector<std::uint32_t>& found) const;
    void ApplySegment(std::string_view segment, const std::vector<std::uint32_t>& found, std::string& out);

private:
    // Appends the document's bytes [emitted_, to) from the held bytes and
    // then `piece` (which starts at pieceBase).
    void EmitTo(std::int64_t to, std::string_view piece, std::int64_t pieceBase, std::string& out);
    void Take(const std::vector<TTextMatch>& matches, std::string_view piece, std::int64_t pieceBase,
              std::string& out);

    TTextMatcher matcher_;
    std::string findText_;
    bool matchCase_;
    std::string replacement_;
    std::string held_;          // bytes from emitted_ not yet given out
    std::int64_t emitted_ = 0;  // bytes before this are in the output
    std::int64_t fed_ = 0;
    std::int64_t count_ = 0;
};

// The tab conversions over the bytes, line by line (a line ends at CR or
// LF, the runs of those copied as they are), columns counted in bytes (a
// double-byte character is two): ExpandTabs or CompressSpaces of the
// window (FrameTabs.cpp), whatever the pieces.
class TTabStream : public TByteTransform {
public:
    TTabStream(bool expand, int width);
    void Feed(std::string_view piece, bool blockStart, std::string& out) override;
    void Finish(std::string& out) override;

private:
    void FlushCell(std::string& out, bool complete);

    bool expand_;
    std::size_t width_;
    std::size_t column_ = 0; // bytes of the line so far, modulo the width
    bool odd_ = false;       // an odd lead run stands before the next byte
    std::string cell_;       // CompressSpaces: the cell being filled
    std::string second_;     // its bytes that are a second byte ('1')
};

// A transform's progress (bytes read of Total) and the request to stop,
// shared by the thread that runs it and the one that waits for it.
struct TTransformControl {
    std::int64_t Total = 0;
    std::atomic<std::int64_t> Done{0};
    std::atomic<bool> Cancel{false};
};

// The run stopped because Cancel was asked for.
class ETransformCancelled : public std::runtime_error {
public:
    ETransformCancelled() : std::runtime_error("cancelled") {}
};

class TChunkWriter;

// One run of a transform over a document. Made on the thread that owns the
// document, which must not change it until Adopt or the end of this object;
// Run may go on another thread.
class TDocumentTransform {
public:
    // Takes what the run reads and where its result goes; a document that
    // is not held in memory needs a temporary file with room for at least
    // the document's size: refused with EFCreateError, naming the sizes,
    // before anything is written.
    TDocumentTransform(TDocument& document, TByteTransform& transform);
    ~TDocumentTransform();
    TDocumentTransform(const TDocumentTransform&) = delete;
    TDocumentTransform& operator=(const TDocumentTransform&) = delete;

    [[nodiscard]] std::int64_t Total() const noexcept { return total_; }
    // The whole document through the transform. Raises ETransformCancelled,
    // EFOpenError (the source could not be read whole) or EFCreateError (the
    // result could not be written, or is too large for memory).
    void Run(TTransformControl& control);
    // After Run: the document takes the result as its content, the old one
    // kept for its UndoTransform; for a document over a file, the window
    // goes to the blocks around its block `nearBlock`. Returns the store
    // index of that block. Raises EFOpenError, and changes nothing, when
    // the source was changed by another program during the run.
    int Adopt(std::int64_t nearBlock);

private:
    void Write(std::string& out, bool force);
    // Document bytes [from, to) into `into`, from memory or the files.
    void ReadRange(std::int64_t from, std::int64_t to, std::string& into) const;
    // Replace all over segments of whole blocks on several threads; false
    // when the blocks are too large for that (the plain run does it).
    bool RunSegments(TReplaceStream& stream, TTransformControl& control);

    TDocument& document_;
    TByteTransform& transform_;
    std::vector<platform::TPiece> pieces_;
    std::vector<std::int64_t> blockStarts_; // where the document's blocks begin
    std::vector<std::int64_t> pieceStarts_; // where each piece begins, then the end
    std::vector<std::shared_ptr<const TSourceFile>> sources_;
    std::int64_t total_ = 0;
    bool toFile_ = false;
    int fd_ = -1;
    QString tempName_;
    std::int64_t written_ = 0;
    std::string result_; // in memory
    TChunkWriter* writer_ = nullptr; // while Run writes to the file
    bool ran_ = false;
};

namespace detail {
// For tests: called on the running thread before each piece a transform
// reads (with the bytes read so far) and before each write to its
// temporary file (with the bytes written so far); a write hook that
// returns false makes that write fail as on a full disk.
using TTransformReadHook = std::function<void(std::int64_t done)>;
using TTransformWriteHook = std::function<bool(std::int64_t written)>;
TTransformReadHook SetTransformReadHook(TTransformReadHook hook);
TTransformWriteHook SetTransformWriteHook(TTransformWriteHook hook);
} // namespace detail

} // namespace peruka
