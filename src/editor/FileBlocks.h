// SPDX-License-Identifier: GPL-3.0-or-later
// TFileBlocks: a document's blocks over a file of any size, read from the
// file held open since loading rather than from memory.
//
// The blocks cover the source file from a start offset to its end, each of
// the division size, and each boundary follows the division rule: a block
// that would end on a CR, or on a byte that starts a double-byte character,
// takes one more byte. Whether a byte starts a character is decided by the
// run of lead-set bytes right before it, counted back to the block's start,
// so a boundary needs only the bytes just before it: a small read there,
// never the whole block. Boundaries are worked out in order, when first
// needed; the index of block starts (8 bytes a block) is all that grows
// with the file. Where the file system reports a hole the bytes are zeros,
// and a boundary in a hole needs no read at all (a sparse file of a
// terabyte is counted at once).
//
// A block's bytes are read when asked for. Blocks read recently are kept
// within a memory budget; blocks the user edited are kept in memory until
// the document is saved or dropped. Offsets in the document are those of
// the source moved by the size changes of the edited blocks before them.
//
// A block is read whole or not at all: a file cut short, or one whose
// stamp says another program wrote to it since it was read, raises
// EBlockRead. Nothing is ever shown or saved in place of the bytes that
// could not be read.
#pragma once

#include "editor/DocumentFile.h"
#include "editor/FileError.h"
#include "platform/AtomicFile.h"

#include <QString>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace peruka {

// A block of the source that cannot be read whole as it was (the file was
// cut short or written to since it was opened, or the read failed).
class EBlockRead : public EFOpenError {
public:
    using EFOpenError::EFOpenError;
};

// How many bytes of clean blocks read recently are kept by default.
inline constexpr std::size_t kBlockCacheBudget = std::size_t(32) << 20;

class TFileBlocks {
public:
    // No blocks (nothing beyond the loaded ones).
    TFileBlocks() = default;
    // The blocks of `file` (named `name` in messages and given to the
    // writer) from `start` to the end it had when it was read, each of
    // `blockSize` bytes or one more; blockSize 0 or less makes the whole
    // range one block. `start` counts as the start of a character.
    TFileBlocks(std::shared_ptr<const TSourceFile> file, QString name, std::int64_t start,
                std::int64_t blockSize, std::size_t cacheBudget = kBlockCacheBudget);

    [[nodiscard]] bool IsEmpty() const noexcept { return !file_ || sourceEnd_ <= start_; }
    [[nodiscard]] const std::shared_ptr<const TSourceFile>& File() const noexcept { return file_; }
    [[nodiscard]] const QString& Name() const noexcept { return name_; }
    [[nodiscard]] std::int64_t SourceStart() const noexcept { return start_; }
    [[nodiscard]] std::int64_t SourceEnd() const noexcept { return sourceEnd_; }
    [[nodiscard]] std::int64_t BlockSize() const noexcept { return blockSize_; }

    // Every block's start worked out; works them out to the end. A
    // boundary that cannot be read raises EBlockRead.
    [[nodiscard]] std::int64_t Count() const;
    // The blocks whose starts are worked out so far, and whether that is
    // all of them.
    [[nodiscard]] std::int64_t KnownCount() const noexcept;
    [[nodiscard]] bool Complete() const noexcept { return complete_; }
    // Whether block k exists: works the boundaries out only that far.
    [[nodiscard]] bool Has(std::int64_t k) const;
    // Works out up to `blocks` more boundaries; returns Complete().
    bool CountSome(std::int64_t blocks) const;

    // Bytes of the blocks in the document (edits included). Needs no index.
    [[nodiscard]] std::int64_t Size() const noexcept;
    // Where block k starts in the document, counted from the first block
    // (k may be Count(): the end).
    [[nodiscard]] std::int64_t Offset(std::int64_t k) const;
    // Where block k starts in the source, and how many source bytes it covers.
    [[nodiscard]] std::int64_t SourceOffset(std::int64_t k) const;
    [[nodiscard]] std::int64_t SourceLength(std::int64_t k) const;
    // The block that holds byte `offset` of the document (the last block
    // for the end itself); -1 outside 0..Size().
    [[nodiscard]] std::int64_t IndexOf(std::int64_t offset) const;
    // Bytes of block k in the document.
    [[nodiscard]] std::int64_t BlockLength(std::int64_t k) const;

    // The bytes of block k: its edit, else read from the source (or from
    // the blocks kept). Raises EBlockRead, never gives a part.
    [[nodiscard]] std::shared_ptr<const std::string> Block(std::int64_t k) const;
    // The first byte of block k, 0 past the last (the byte a renderer needs
    // after the block before it).
    [[nodiscard]] unsigned char FirstByte(std::int64_t k) const;

    // Block k becomes `bytes`; later blocks move by the change in size.
    void SetBlock(std::int64_t k, std::string bytes);
    [[nodiscard]] bool Edited(std::int64_t k) const noexcept { return edits_.contains(k); }
    [[nodiscard]] bool AnyEdited() const noexcept { return !edits_.empty(); }
    [[nodiscard]] std::size_t EditedBytes() const noexcept;
    // Drops the kept clean blocks (the edits stay).
    void DropCache() const;
    [[nodiscard]] std::size_t CachedBytes() const noexcept { return cachedBytes_; }

    // The document's bytes of these blocks as pieces for the atomic
    // writer: the edited blocks from memory, every run of blocks nobody
    // changed as one range of the source copied by the kernel. Valid while
    // this object lives unchanged.
    // Blocks from..to-1 only (to -1: to the end).
    void AppendPieces(std::vector<platform::TPiece>& pieces, std::int64_t from = 0, std::int64_t to = -1) const;

    // After these blocks were written, with `before` bytes ahead of them,
    // into `file`: that file is their source from now on, the edits are
    // its bytes and the blocks keep their boundaries (those not yet worked
    // out come out the same from the same bytes).
    void Rebase(std::shared_ptr<const TSourceFile> file, QString name, std::int64_t before);

private:
    // Works the index out until it holds block k's start and end (or the end).
    void ExtendTo(std::int64_t k) const;
    // The end of the block that starts at `s`: the rule applied at its
    // nominal end.
    [[nodiscard]] std::int64_t EndOf(std::int64_t s) const;
    // Whether byte `at` (s <= at) of the source starts a character, counting
    // back over lead-set bytes no further than `s`. `last` is that byte.
    [[nodiscard]] bool StartsPair(std::int64_t s, std::int64_t at, unsigned char last) const;
    void ReadExactly(std::int64_t offset, char* into, std::size_t length) const;
    [[noreturn]] void ThrowChanged() const;
    [[nodiscard]] std::int64_t DeltaBefore(std::int64_t k) const noexcept;
    void Keep(std::int64_t k, std::shared_ptr<const std::string> bytes) const;

    std::shared_ptr<const TSourceFile> file_;
    QString name_;
    std::int64_t start_ = 0;
    std::int64_t sourceEnd_ = 0;
    std::int64_t blockSize_ = 0;
    std::size_t budget_ = kBlockCacheBudget;

    // Block k starts at starts_[k]; once complete_, one more entry holds the
    // end of the source.
    mutable std::vector<std::int64_t> starts_;
    mutable bool complete_ = false;
    // Below this offset the file holds data as far as the last look said; a
    // boundary at or past it is asked about again (SEEK_DATA).
    mutable std::int64_t holeFrom_ = -1;
    mutable std::int64_t holeTo_ = -1;

    std::map<std::int64_t, std::shared_ptr<const std::string>> edits_;
    std::int64_t editDelta_ = 0;

    mutable std::list<std::pair<std::int64_t, std::shared_ptr<const std::string>>> cache_;
    mutable std::size_t cachedBytes_ = 0;
};

// Writes `before` (bytes in memory, ranges of files), then the document's
// bytes of `blocks`, as the whole content of `target`, atomically. Refused
// before anything is written, with EFCreateError naming the file: when the
// blocks' source was written to or cut short since it was read, and when
// the target's file system has not the room for the result. A failed
// write leaves the target as it was.
// The same for pieces given whole; `source` (may be null) is the file the
// ranges among them come from, checked first as above. Returns whether the
// writer took the source itself as the target (AdoptUnnamedSource), which
// needs no room.
bool WritePieces(const QString& target, const std::vector<platform::TPiece>& pieces, const TSourceFile* source,
                 const QString& sourceName, const platform::TWriteOptions& options = {});
void WriteBlocks(const QString& target, std::vector<platform::TPiece> before, const TFileBlocks& blocks,
                 const platform::TWriteOptions& options = {});

// The same file as `file`, through a read-only descriptor of its own, with
// the stamp it has now and its digests from `digestFrom` (as for a file
// just written); null when it cannot be opened again or its size or
// modification time moved. For a file whose status only this program
// changed (its mode, or a name given to it).
[[nodiscard]] std::shared_ptr<const TSourceFile> ReopenSource(const TSourceFile& file, std::int64_t digestFrom);

// Refuses at once, with a message naming the sizes, a write of `bytes` new
// bytes into the folder of `target` when its file system has less room
// free for this user. A file system that cannot tell is not refused.
// `reclaimed` is what the write frees before it needs the room (the old
// file written over in place).
void CheckFreeSpace(const QString& target, std::int64_t bytes, std::int64_t reclaimed = 0);
// The free bytes for this user on the file system of `target`'s folder; -1
// when it cannot tell.
[[nodiscard]] std::int64_t FreeSpaceFor(const QString& target);

} // namespace peruka
