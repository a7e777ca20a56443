// SPDX-License-Identifier: GPL-3.0-or-later
// TDocument: the open file's bytes and everything about them, apart from
// how they are shown.
//
// A document is the loaded blocks (the block store InfoList1), then the
// bytes a re-division set aside, then the part of the source file that was
// never loaded: what the window shows may be a part, what the document
// writes is always the whole.
//
// A file loaded in part is also divided to its end (TFileBlocks), so that
// every block of it can be shown: the store then holds a run of the file's
// blocks (the window, BlockCount of them from FirstBlock()), and blocks the
// user edited outside the window are kept by the file's blocks until the
// save. A save writes the edited blocks and copies the rest from the file. The division fields say how the blocks were
// cut and how the next load or re-division cuts them.
//
// The document knows nothing of the editor control, the mode or the view;
// the window renders its blocks, commits edits into them and tells it when
// they changed.
#pragma once

#include "editor/DocumentFile.h"
#include "editor/FileBlocks.h"
#include "model/InfoList.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace peruka {

struct TTransformControl;

// Runs a long job over the whole document (a copy of it into a temporary
// file) with its control: on another thread, with progress and cancel, when
// the window offers that. Returns false when the user cancelled it. Without
// one the job runs at once on the calling thread.
using TLongRun = std::function<bool(TTransformControl& control, const std::function<void(TTransformControl&)>& job)>;

// The most bytes a division that holds the whole document takes into memory.
inline constexpr std::int64_t kWholeInMemory = std::int64_t(1) << 30;

class TDocument {
public:
    // An untitled document: one empty block, nothing changed.
    TDocument();
    ~TDocument();
    TDocument(const TDocument&) = delete;
    TDocument& operator=(const TDocument&) = delete;

    // The blocks. The store's TagStr is the file name as the file system
    // has it (bytes).
    TInfoList InfoList1;

    // The division: the count and size asked for before a load or a
    // re-division and the values in effect after it (a large file takes
    // four blocks of 256 KB whatever was asked).
    std::int32_t DivisionCount = 0; // -1 all in blocks, 0 one block, n at most n blocks
    std::int32_t DivisionSize = 16384;
    std::int32_t BlockCount = 1;
    std::int32_t BlockSize = 0;

    // The blocks were changed since the document was loaded or saved.
    bool DataChanged = false;
    // The store holds every byte of the file it was loaded from.
    bool WholeFile = true;

    // Back to an untitled document with the first-run division; the store's
    // other properties (BinaryOperation) stay.
    void Reset();

    // The file name (empty when untitled): TagStr's bytes as a lossless
    // QString (platform/Path.h), whatever their encoding; PathBytes of it is
    // TagStr again. Shown to a person through DisplayPath.
    [[nodiscard]] QString FileName() const;
    void SetFileName(const QString& fileName);
    [[nodiscard]] bool IsUntitled() const noexcept { return InfoList1.TagStr().empty(); }

    // Reads a file into the store, divided by the division fields. The file
    // name is not taken (the caller decides when this file becomes the
    // document's name). On any failure EDocumentLoad is thrown, carrying
    // the message for the user, and nothing changes.
    void Load(const QString& fileName);

    // Divides `data` into the store as a new content: the division keeps a
    // prefix of the data, the rest is set aside (never lost).
    void Divide(std::string_view data);

    // Divides the document's loaded bytes again (after a change of the
    // division fields). The changed flag stays as it was.
    //
    // A document over a file with edited blocks is first copied, as it is,
    // into an unnamed temporary file that its new blocks are then read from,
    // so that memory stays bounded at any size; `longRun` runs that copy.
    // Cancelled, it raises ETransformCancelled and nothing changes (the
    // division fields say again what the document holds). A division that
    // holds the whole document in the store (everything in one block, or
    // all of it in blocks) is refused with EFOpenError for a document over
    // kWholeInMemory: the editor control holds what the store holds.
    void Redivide(const TLongRun& longRun = {});

    // Divides again like Redivide, but a division that can take more bytes
    // than are loaded (a larger size or count after a partial load) first
    // reads what it can take from the never-loaded rest. The rest is read
    // from the file held open since loading; when that file was changed
    // since, nothing is read and the division is that of the loaded bytes
    // (the rest stays where it was). Returns false in that case only.
    bool RedivideTakingRest(const TLongRun& longRun = {});

    // Bytes beyond the blocks that a re-division with a small division
    // count set aside; written after the blocks.
    [[nodiscard]] const std::string& HeldBytes() const noexcept { return heldBytes_; }
    // The never-loaded rest of the source; empty when it was read whole.
    [[nodiscard]] const TDocumentRest& Rest() const noexcept { return rest_; }

    // The document's file as it was read or last written.
    [[nodiscard]] const TFileStamp& Stamp() const noexcept { return stamp_; }
    // The digest of that file's bytes, possibly still being taken.
    [[nodiscard]] const TFileDigest& Digest() const noexcept { return digest_; }
    // The file at the document's name is no longer the one it read or last
    // wrote: another program changed, replaced, truncated or deleted it.
    // False for an untitled document.
    [[nodiscard]] bool ChangedOnDisk() const;

    // The loaded bytes: every block back to back, then the set-aside bytes.
    [[nodiscard]] std::string LoadedBytes() const;
    // The whole document: the loaded bytes, then the never-loaded rest read
    // from its file. Raises EFOpenError when the rest cannot be read whole.
    [[nodiscard]] std::string WholeBytes() const;
    // The same bytes handed to `take` in order, at most `pieceBytes` at a
    // time, without a copy of the whole: views of the blocks and the
    // set-aside bytes, then the rest read from its file a piece at a time
    // into one reused buffer. A piece is valid only during its call, and
    // the document must not change until the last. Raises EFOpenError as
    // WholeBytes does, also when the rest's file changes during the read.
    // From byte `from` on, when given: the bytes before it are not read.
    void ReadWhole(std::size_t pieceBytes, const std::function<void(std::string_view)>& take,
                   std::int64_t from = 0) const;
    // How many bytes WholeBytes gives (the rest as its file is now).
    [[nodiscard]] std::int64_t WholeSize() const;

    // The file's blocks beyond the store are reachable (a file loaded in
    // part). The store's block i is then the document's block
    // FirstBlock() + i.
    [[nodiscard]] bool Windowed() const noexcept { return windowed_; }
    [[nodiscard]] std::int64_t FirstBlock() const noexcept { return windowed_ ? window_ : 0; }
    // The file's blocks of a windowed document (the edits outside the
    // window included); none otherwise.
    [[nodiscard]] const TFileBlocks& FileBlocks() const noexcept { return blocks_; }
    // Every block of the document; works the file's boundaries out to its
    // end (fast: a small read at each).
    [[nodiscard]] std::int64_t TotalBlocks() const;
    // Without counting to the end: whether block k exists, how many blocks
    // are known so far and whether that is all of them. CountSomeBlocks
    // works out up to `blocks` more and says whether all are known now.
    [[nodiscard]] bool HasBlock(std::int64_t k) const;
    [[nodiscard]] std::int64_t KnownBlocks() const noexcept;
    [[nodiscard]] bool BlocksCounted() const noexcept;
    bool CountSomeBlocks(std::int64_t blocks);
    // The document's block k (0..TotalBlocks()-1) into the store; returns
    // its index there. The store's blocks are kept first (an edited block
    // stays edited). Raises EBlockRead, and changes nothing, when a block
    // can no longer be read as it was.
    int BringBlock(std::int64_t k);

    // Write the whole document atomically: Save to its own file, SaveAs to
    // another, which then becomes the document's file. Both clear the
    // changed flag and update where the never-loaded rest lies (after the
    // blocks in the file just written, when that file is now the
    // document's). On failure EFCreateError is thrown and nothing changes,
    // on disk or here (EOwnerNotKept when the file's owner or group could
    // not be kept; the caller may ask and try another way).
    //
    // TSaveWay::InPlace writes over the file itself. It is not atomic, so
    // the caller keeps a copy of the old file first; and since the file may
    // hold the never-loaded rest, that rest is read into the document's
    // set-aside bytes before the file is touched, so that a write that
    // fails midway loses nothing of the document. A document whose blocks
    // are read from that file is copied into an unnamed temporary file
    // first instead (no more memory at any size), and reads from the copy
    // until the write is whole.
    void Save(TSaveWay way = TSaveWay::Replace);
    void SaveAs(const QString& fileName, TSaveWay way = TSaveWay::Replace);
    // The edited, unsaved document into a backup file (a link there is
    // replaced, never followed); nothing is written without a name, for an
    // empty document or when nothing changed. Returns whether it wrote.
    bool SaveToBackup(const QString& backupName) const;

    // Whole-document transforms (DocumentTransform.h). The bytes as pieces
    // that another thread may read while this document stays unchanged:
    // views of its memory and ranges of the files it holds open, which
    // `sources` gets (to be checked after the read). The edits of a window
    // are kept first; a rest that is not held open is read in.
    // `blockStarts` gets where each block begins, in increasing order.
    [[nodiscard]] std::vector<platform::TPiece> PiecesForTransform(
        std::vector<std::shared_ptr<const TSourceFile>>& sources, std::vector<std::int64_t>& blockStarts);
    // The new content of a transform: in memory, divided by the division
    // fields, or the whole of `file` (held open, named `name` in messages),
    // in blocks of the division's size with the window on the blocks
    // around `nearBlock` (the store index of that block is returned). Sets
    // DataChanged. The old content is kept until the document changes
    // otherwise, is saved or loaded: `shownBlock` is the block the window
    // showed, given back by UndoTransform.
    int AdoptTransformed(std::string bytes, std::int64_t shownBlock);
    int AdoptTransformed(std::shared_ptr<const TSourceFile> file, const QString& name, std::int64_t shownBlock);
    // The document is as the last transform left it (nothing edited since,
    // in any block): UndoTransform can give back what it was before.
    [[nodiscard]] bool CanUndoTransform() const;
    // The content, division and changed flag as they were before the last
    // transform; the block shown then (the document's block number), or -1
    // when there is nothing to undo.
    std::int64_t UndoTransform();
    void DropTransformUndo() noexcept;

private:
    void AdoptDivision(const TDivision& division);
    TDocumentRest Write(const QString& fileName, TSaveWay way);
    // Reads the never-loaded rest into the set-aside bytes, so that the
    // document no longer needs its file; false when it cannot be read whole.
    bool TakeRestIn();
    // The stamp and digest of the file as it is now, after this program's
    // own last change to it (`written`: where a write left the document's
    // rest, which holds that file open when it is this one).
    void TakeStamp(const QString& fileName, const TDocumentRest& written = {});

    // Builds the file's blocks over the source of a part load and the store
    // as their first window.
    void OpenWindow(const QString& fileName);
    void CloseWindow();
    // Redivide and RedivideTakingRest for a windowed document.
    bool RedivideWindowed(const TLongRun& longRun);
    // The whole document copied into an unnamed temporary file (named
    // `name` in messages), run by `longRun`; ETransformCancelled when
    // cancelled, and nothing of the document changed either way.
    [[nodiscard]] std::shared_ptr<const TSourceFile> CopyToTemporary(const TLongRun& longRun, QString& name);
    // Before a save in place over the file the blocks are read from: the
    // document goes on reading its blocks, as they are, from a temporary
    // copy, so that a write that fails midway loses nothing of it.
    void MoveOntoCopy();
    // Blocks first..first+n-1 of the file into the store.
    void FillWindow(std::int64_t first);
    // The store's blocks that differ from what the window was filled with
    // go to the file's blocks as edits.
    void KeepWindow();
    // The whole document as pieces for the writer (windowed only).
    [[nodiscard]] std::vector<platform::TPiece> WholePieces() const;
    void WriteWindowed(const QString& fileName, TSaveWay way);
    // The document is a transform's result as it left it: the whole of its
    // unnamed file, nothing edited or set aside since.
    [[nodiscard]] bool IsUneditedTransformResult() const;
    // After this program changed the status of the blocks' source itself
    // (a save that set its mode or named it, then failed): the source
    // again as it is now, so that its moved status time is not taken for
    // another program's write. A source whose bytes may have changed stays.
    void RetakeSource();

    std::string heldBytes_;
    TDocumentRest rest_;
    bool windowed_ = false;
    TFileBlocks blocks_;
    std::int64_t window_ = 0;
    std::vector<std::shared_ptr<const std::string>> windowBytes_;
    TFileStamp stamp_;
    TFileDigest digest_; // of the file's bytes when stamp_ was taken

    // What the last transform changed, and how to tell that nothing else
    // changed since.
    struct TUndoState;
    std::unique_ptr<TUndoState> TakeUndoState(std::int64_t shownBlock) const;
    void RestoreUndoState(TUndoState& state);
    std::unique_ptr<TUndoState> undo_;
    // The unnamed file the last transform wrote its result into, while the
    // blocks read from it.
    std::weak_ptr<const TSourceFile> transformFile_;
};

} // namespace peruka
