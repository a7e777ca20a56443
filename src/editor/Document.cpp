// SPDX-License-Identifier: GPL-3.0-or-later
// The document: loading a file divided into blocks, re-division of what is
// in memory, the whole bytes, and a transform's result and its undo, with
// the never-loaded rest kept track of in one place. The windowed document
// is in DocumentWindow.cpp, the writing in DocumentSave.cpp.
#include "editor/Document.h"

#include "editor/DocumentUndoState.h"
#include "platform/Path.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

namespace peruka {

namespace {

// Appends a file from `offset` to its end, or at most `limit` bytes of it
// (-1: no limit); false on any error.
bool AppendFileFrom(std::string& out, int fd, std::int64_t offset, std::int64_t limit = -1)
{
    // Reads go through this 64 KB buffer, and what was read before an error stays in `out`. A
    // caller that goes on using the string after a false return must cut it back itself, as
    // RedivideTakingRest does.
    char buffer[1 << 16];
    off_t at = static_cast<off_t>(std::max<std::int64_t>(offset, 0));
    for (;;) {
        std::size_t ask = sizeof buffer;
        if (limit >= 0) {
            // A limit that has run down to 0 ends the read as a success. With a limit of 70000 the
            // first request is for 65536 bytes, the next for 4464, and the third pass returns
            // here, provided both reads were filled.
            if (limit == 0)
                return true;
            ask = static_cast<std::size_t>(std::min<std::int64_t>(limit, static_cast<std::int64_t>(ask)));
        }
        const ssize_t r = ::pread(fd, buffer, ask, at);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The end of the file is a success even when fewer than `limit` bytes came, so a caller
        // that cares compares the size of `out` before and after.
        if (r == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(r));
        at += r;
        // Only a real limit is counted down; -1 must stay -1, since the test above takes a
        // negative value as no limit.
        if (limit > 0)
            limit -= r;
    }
}

bool AppendFileFrom(std::string& out, const QString& name, std::int64_t offset, std::int64_t limit = -1)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, O_NOCTTY keeps
    // a terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
    // started programs.
    const int fd = ::open(platform::PathBytes(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = AppendFileFrom(out, fd, offset, limit);
    ::close(fd);
    return ok;
}

} // namespace

TDocument::TDocument()
{
    InfoList1.SetBlockOption(true);
    Reset();
}

TDocument::~TDocument() = default;

void TDocument::Reset()
{
    // A count of 0 asks for one block, which agrees with the BlockCount of 1 and the single empty
    // text added to the store below.
    DivisionCount = 0;
    DivisionSize = 16384;
    BlockCount = 1;
    BlockSize = 0;
    InfoList1.Clear();
    InfoList1.AddText({}, {});
    InfoList1.SetTagStr({});
    heldBytes_.clear();
    rest_ = {};
    CloseWindow();
    stamp_ = {};
    digest_ = {};
    DataChanged = false;
    WholeFile = true;
    undo_.reset();
}

bool TDocument::ChangedOnDisk() const
{
    if (IsUntitled())
        return false;
    // Three steps of rising cost: equal stamps mean unchanged, stamps that differ in more than the
    // change time mean changed, and only a difference in the change time alone leads to reading
    // the bytes.
    const TFileStamp now = StampOf(FileName());
    if (now == stamp_)
        return false;
    // A change of mode, a link or a rename moves the status change time
    // alone; the bytes tell whether anything else happened. The digest
    // taken after the load or save is waited for here (it is normally long
    // in).
    if (!now.SameButChangeTime(stamp_))
        return true;
    // Without a digest of the bytes as they were, nothing can show that they are still the same,
    // so the file counts as changed.
    const std::optional<std::uint64_t> digest = digest_.Whole();
    if (!digest)
        return true;
    // The file is looked at afresh together with its digest, and that stamp is compared too,
    // because the file may have changed since the first look above.
    const TFileCheck check = CheckOf(FileName());
    return !check.Stamp.SameButChangeTime(stamp_) || check.Digest.Whole() != digest;
}

void TDocument::TakeStamp(const QString& fileName, const TDocumentRest& written)
{
    // The file just written is held open already, with its digests under
    // way: the same stamp as a look at the name now would take.
    if (written.File && written.Source == fileName) {
        stamp_ = written.File->Stamp();
        digest_ = written.File->Digest();
        return;
    }
    // Any other case looks the file up by its name. Stamp and digest come from the same check, so
    // that they describe the same state of the file.
    TFileCheck check = CheckOf(fileName);
    stamp_ = check.Stamp;
    digest_ = std::move(check.Digest);
}

QString TDocument::FileName() const
{
    return platform::PathFromBytes(InfoList1.TagStr());
}

void TDocument::SetFileName(const QString& fileName)
{
    InfoList1.SetTagStr(platform::PathBytes(fileName));
}

void TDocument::AdoptDivision(const TDivision& division)
{
    DivisionCount = division.DivisionCount;
    DivisionSize = division.DivisionSize;
    BlockCount = division.BlockCount;
    BlockSize = division.BlockSize;
}

void TDocument::Load(const QString& fileName)
{
    // LoadDocument fills the store only when the whole read succeeded.
    const TDocumentLoad load = LoadDocument(fileName, InfoList1, DivisionCount, DivisionSize);
    // The fields that held the division asked for now hold the one in effect. LoadDocument throws
    // before this point on failure, so the members below still belong to the old document then.
    AdoptDivision(load.Division);
    WholeFile = load.WholeFile;
    heldBytes_.clear();
    rest_ = load.Rest;
    stamp_ = load.Stamp;
    digest_ = load.Digest;
    CloseWindow();
    undo_.reset();
    // Only a part load whose source is held open can show the blocks beyond the store. This must
    // follow CloseWindow and the setting of `rest_`, which belong to the old and the new file
    // respectively.
    if (!WholeFile && rest_.File && BlockSize > 0)
        OpenWindow(fileName);
}

void TDocument::Divide(std::string_view data)
{
    // `data` must not be a view of the store, which the division clears while it reads `data`;
    // callers pass a copy. Afterwards the store's size tells how many bytes the blocks took, and
    // what follows that prefix goes to the set-aside bytes.
    AdoptDivision(DivideData(data, InfoList1, DivisionCount, DivisionSize));
    // The division keeps a prefix of the data; a division count smaller
    // than the data leaves the rest here rather than losing it.
    heldBytes_.assign(data.substr(std::min<std::size_t>(data.size(), static_cast<std::size_t>(InfoList1.Size()))));
}

void TDocument::Redivide(const TLongRun& longRun)
{
    // A windowed document holds only some of its blocks in the store, so dividing the loaded bytes
    // alone would not cover it. Below, `rest_` is left alone: the same bytes are cut anew, and the
    // rest still follows them.
    if (windowed_) {
        (void)RedivideWindowed(longRun);
        return;
    }
    undo_.reset();
    // The store is cleared by the division, so its bytes are copied first.
    const std::string bytes = LoadedBytes();
    Divide(bytes);
}

bool TDocument::RedivideTakingRest(const TLongRun& longRun)
{
    if (windowed_)
        return RedivideWindowed(longRun);
    undo_.reset();
    std::string bytes = LoadedBytes();
    // With nothing left unread, the loaded bytes are the whole document and dividing them is
    // enough.
    if (rest_.IsEmpty()) {
        Divide(bytes);
        return true;
    }
    // The most the new division takes, as a load measures it: its blocks
    // with one extension byte after each, and one byte more to tell
    // whether the data goes on.
    const std::int32_t count = DivisionCountOrDefault(DivisionCount);
    const std::int32_t size = DivisionSizeOrDefault(DivisionSize);
    std::int64_t want = -1; // everything
    // For 4 blocks of 16384 bytes this is 65536 + 4 = 65540. The product is taken in 64 bits, so a
    // large count and size do not overflow.
    if (count > 0)
        want = std::int64_t(count) * size + count;
    const auto loaded = static_cast<std::int64_t>(bytes.size());
    // The loaded bytes already fill the new division, so the file is not touched and `rest_` keeps
    // its offset.
    if (want >= 0 && want <= loaded) {
        Divide(bytes);
        return true;
    }
    // With 40000 bytes loaded and 65540 wanted, 25540 more are asked for; -1 is passed on as no
    // limit.
    const std::int64_t more = want < 0 ? -1 : want - loaded;
    const std::size_t before = bytes.size();
    const bool read = rest_.File ? rest_.File->Unchanged() && AppendFileFrom(bytes, rest_.File->Fd(), rest_.Offset, more)
                                 : AppendFileFrom(bytes, rest_.Source, rest_.Offset, more);
    if (!read) {
        // A failed read may have appended some bytes. They are dropped because `rest_` still
        // starts before them, and keeping them would put them in the document twice.
        bytes.resize(before);
        Divide(bytes);
        return false;
    }
    // Reading fewer bytes than asked for means the file ended. A read that got exactly what it
    // asked for may also have stopped at the end, which the held file's size shows: from offset
    // 40000, 25540 bytes reach the end of a 65540-byte file.
    const auto taken = static_cast<std::int64_t>(bytes.size() - before);
    // Read to the end: the document holds the whole file now.
    const bool atEnd = more < 0 || taken < more
        || (rest_.File && rest_.Offset + taken >= rest_.File->Stamp().Size);
    Divide(bytes);
    if (atEnd) {
        rest_ = {};
        WholeFile = true;
    } else {
        // The bytes taken now belong to the blocks or the set-aside bytes, so the rest begins
        // after them: 40000 + 25540 = 65540 in a file of 100000 bytes.
        rest_.Offset += taken;
    }
    return true;
}

std::string TDocument::LoadedBytes() const
{
    const std::string_view memory = InfoList1.Memory();
    std::string bytes;
    bytes.reserve(memory.size() + heldBytes_.size());
    bytes.append(memory);
    bytes.append(heldBytes_);
    return bytes;
}

std::string TDocument::WholeBytes() const
{
    if (windowed_) {
        // A command over the whole document takes it into memory: refused,
        // with its size, rather than failing midway in an allocation.
        if (WholeSize() > kWholeInMemory)
            throw EFOpenError(QStringLiteral("ファイル %1 は %2 バイトあり、この操作はできません。"
                                             "この操作は文書全体をメモリに読み込むため、%3 バイトまでの文書に限られます。")
                                  .arg(platform::DisplayPath(FileName()), QString::number(WholeSize()),
                                       QString::number(kWholeInMemory))
                                  .toStdString());
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(WholeSize()));
        // The pieces are views that ReadWhole reuses, so each is appended at once, 1 MiB at most
        // at a time.
        ReadWhole(std::size_t(1) << 20, [&](std::string_view piece) { bytes.append(piece); });
        return bytes;
    }
    std::string bytes = LoadedBytes();
    if (rest_.IsEmpty())
        return bytes;
    const bool read = rest_.File ? rest_.File->Unchanged() && AppendFileFrom(bytes, rest_.File->Fd(), rest_.Offset)
                                 : AppendFileFrom(bytes, rest_.Source, rest_.Offset);
    if (!read)
        throw EFOpenError(QStringLiteral("ファイル %1 は開けません").arg(platform::DisplayPath(rest_.Source)).toStdString());
    return bytes;
}

void TDocument::ReadWhole(std::size_t pieceBytes, const std::function<void(std::string_view)>& take,
                          std::int64_t from) const
{
    // A piece size of 0 would keep the loops below from ever advancing.
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    from = std::max<std::int64_t>(from, 0);
    // Where the next bytes stand in the document; those before `from` are
    // passed over.
    std::int64_t position = 0;
    // Returns how much of the next `length` bytes lies before `from`, and moves the position past
    // all of them. With `from` 100 and parts of 60 and 80 bytes, the first is skipped whole and
    // the second by 40; after that the difference is negative and the clamp gives 0.
    const auto skip = [&](std::int64_t length) {
        const std::int64_t skipped = std::clamp<std::int64_t>(from - position, 0, length);
        position += length;
        return skipped;
    };
    const auto pieces = [&](std::string_view bytes) {
        bytes.remove_prefix(static_cast<std::size_t>(skip(static_cast<std::int64_t>(bytes.size()))));
        for (std::size_t at = 0; at < bytes.size(); at += pieceBytes)
            take(bytes.substr(at, pieceBytes));
    };
    if (windowed_) {
        const auto refuse = [&] {
            return EFOpenError(QStringLiteral("ファイル %1 は読み込んだ後に他のプログラムによって変更されたため読めません")
                                   .arg(platform::DisplayPath(blocks_.Name()))
                                   .toStdString());
        };
        std::string buffer;
        bool fromSource = false;
        for (const platform::TPiece& piece : WholePieces()) {
            if (const auto* bytes = std::get_if<std::string_view>(&piece)) {
                pieces(*bytes);
                continue;
            }
            const auto& range = std::get<platform::TFileRange>(piece);
            fromSource = true;
            buffer.resize(pieceBytes);
            // Skipped bytes of a range are not read at all; `done` simply starts behind them. A
            // short read is handed on as it is and the next one continues from there.
            for (std::int64_t done = skip(range.Length); done < range.Length;) {
                if (!blocks_.File()->Unchanged())
                    throw refuse();
                const auto want = static_cast<std::size_t>(
                    std::min<std::int64_t>(range.Length - done, static_cast<std::int64_t>(pieceBytes)));
                const ssize_t r = ::pread(range.Fd, buffer.data(), want, static_cast<off_t>(range.Offset + done));
                if (r < 0 && errno == EINTR)
                    continue;
                // Reading 0 bytes inside a range means the file is shorter than when its blocks
                // were worked out, so it is refused like an error.
                if (r <= 0)
                    throw refuse();
                take(std::string_view(buffer.data(), static_cast<std::size_t>(r)));
                done += r;
            }
        }
        // The checks in the loop come before each read, so a change during the last read is caught
        // only here. By then `take` has had the pieces, and the caller must discard them when this
        // throws.
        if (fromSource && !blocks_.File()->Unchanged())
            throw refuse();
        return;
    }
    pieces(InfoList1.Memory());
    pieces(heldBytes_);
    if (rest_.IsEmpty())
        return;
    const auto refuse = [&] {
        return EFOpenError(QStringLiteral("ファイル %1 は開けません").arg(platform::DisplayPath(rest_.Source)).toStdString());
    };
    int fd = rest_.File ? rest_.File->Fd() : ::open(platform::PathBytes(rest_.Source).c_str(),
                                                     O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw refuse();
    // Closes only a descriptor opened here, also when `take` or a refusal throws. One borrowed
    // from `rest_.File` is given as -1, since closing it would break the document's later reads.
    struct TClose {
        int fd;
        ~TClose()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{rest_.File ? -1 : fd};
    std::string buffer(pieceBytes, '\0');
    // `position` now equals the number of loaded bytes, so what remains of `from` is skipped
    // inside the file. With 1000 bytes loaded, a rest at offset 1000 and `from` 1500, reading
    // starts at 1500.
    off_t at = static_cast<off_t>(std::max<std::int64_t>(rest_.Offset, 0) + std::max<std::int64_t>(from - position, 0));
    for (;;) {
        // A file held open is checked at every piece: the bytes are those
        // that were read, or none.
        if (rest_.File && !rest_.File->Unchanged())
            throw refuse();
        std::size_t filled = 0;
        // Short reads are joined until the buffer is full, so that only the last piece can be
        // smaller and a partly filled buffer reliably means the end of the file.
        while (filled < buffer.size()) {
            const ssize_t r = ::pread(fd, buffer.data() + filled, buffer.size() - filled, at);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                throw refuse();
            if (r == 0)
                break;
            filled += static_cast<std::size_t>(r);
            at += r;
        }
        if (filled > 0)
            take(std::string_view(buffer.data(), filled));
        if (filled < buffer.size())
            break;
    }
    // For a held file the read must also end exactly at the size recorded for it; otherwise bytes
    // are missing or were added.
    if (rest_.File && (!rest_.File->Unchanged() || at != rest_.File->Stamp().Size))
        throw refuse();
}

std::int64_t TDocument::WholeSize() const
{
    if (windowed_) {
        const std::int64_t n = static_cast<std::int64_t>(windowBytes_.size());
        // The window's blocks are taken out at their length in the file's blocks and put back at
        // the store's present length, which counts edits not yet kept. If they span 65536 bytes
        // there and the store now holds 65600, the total grows by 64.
        return blocks_.Size() - (blocks_.Offset(window_ + n) - blocks_.Offset(window_))
            + std::int64_t(InfoList1.Size()) + std::int64_t(heldBytes_.size());
    }
    std::int64_t size = std::int64_t(InfoList1.Size()) + std::int64_t(heldBytes_.size());
    if (!rest_.IsEmpty()) {
        // A rest known only by name is measured as the file is now; a file that ends before the
        // offset adds 0, not a negative amount.
        const std::int64_t file = rest_.File ? rest_.File->Stamp().Size : GetFileSize(rest_.Source);
        size += std::max<std::int64_t>(0, file - std::max<std::int64_t>(rest_.Offset, 0));
    }
    return size;
}

bool TDocument::TakeRestIn()
{
    if (rest_.IsEmpty())
        return true;
    // The rest is read into a string of its own, so a failure leaves the set-aside bytes as they
    // were. Appending keeps the document's order, since the rest follows them.
    std::string rest;
    const bool read = rest_.File ? rest_.File->Unchanged() && AppendFileFrom(rest, rest_.File->Fd(), rest_.Offset)
                                     && rest_.File->Unchanged()
                                 : AppendFileFrom(rest, rest_.Source, rest_.Offset);
    if (!read)
        return false;
    heldBytes_ += rest;
    rest_ = {};
    return true;
}

std::vector<platform::TPiece> TDocument::PiecesForTransform(std::vector<std::shared_ptr<const TSourceFile>>& sources,
                                                            std::vector<std::int64_t>& blockStarts)
{
    blockStarts.clear();
    if (windowed_) {
        // Edits still only in the store must reach `blocks_` first; both the offsets and the
        // pieces below are taken from there.
        KeepWindow();
        sources.push_back(blocks_.File());
        // The store's blocks are the file's blocks now (edits kept), and
        // the set-aside bytes, when there are any, follow the window.
        const std::int64_t windowEnd = window_ + static_cast<std::int64_t>(windowBytes_.size());
        const std::int64_t count = blocks_.Count();
        blockStarts.reserve(static_cast<std::size_t>(count));
        // Offsets from `blocks_` do not count the set-aside bytes. With a window ending before
        // block 8 and 10 such bytes, blocks up to 7 keep their offsets and those from 8 on start
        // 10 later.
        for (std::int64_t k = 0; k < count; ++k)
            blockStarts.push_back(blocks_.Offset(k)
                                  + (k >= windowEnd ? static_cast<std::int64_t>(heldBytes_.size()) : 0));
        return WholePieces();
    }
    for (std::int32_t i = 0; i < InfoList1.Count(); ++i)
        blockStarts.push_back(InfoList1.GetOffset(i));
    // A file range needs an open descriptor, so a rest known only by name is read into memory.
    // This has to come before the views are made: appending to `heldBytes_` may move its storage
    // and leave an earlier view dangling.
    if (!rest_.IsEmpty() && !rest_.File && !TakeRestIn())
        throw EFOpenError(QStringLiteral("ファイル %1 は開けません").arg(platform::DisplayPath(rest_.Source)).toStdString());
    std::vector<platform::TPiece> pieces;
    pieces.emplace_back(InfoList1.Memory());
    pieces.emplace_back(std::string_view(heldBytes_));
    if (!rest_.IsEmpty()) {
        const std::int64_t from = std::max<std::int64_t>(rest_.Offset, 0);
        const std::int64_t length = std::max<std::int64_t>(0, rest_.File->Stamp().Size - from);
        if (length > 0)
            pieces.emplace_back(platform::TFileRange{rest_.Source, rest_.File->Fd(), from, length});
        // The shared pointer keeps the descriptor in the range open while another thread reads the
        // pieces.
        sources.push_back(rest_.File);
    }
    return pieces;
}

// Copies everything a transform replaces. The file's name, stamp and digest are not part of it,
// because a transform does not change the file on disk, and neither is an earlier undo state, so
// there is one step of undo.
std::unique_ptr<TDocument::TUndoState> TDocument::TakeUndoState(std::int64_t shownBlock) const
{
    auto state = std::make_unique<TUndoState>();
    state->store.Assign(InfoList1);
    state->baseOffset = InfoList1.BaseOffset();
    state->division = TDivision{DivisionCount, DivisionSize, BlockCount, BlockSize};
    state->dataChanged = DataChanged;
    state->wholeFile = WholeFile;
    state->held = heldBytes_;
    state->rest = rest_;
    state->windowed = windowed_;
    state->blocks = blocks_;
    state->blocks.DropCache();
    state->window = window_;
    // Only the shared pointers are copied; the strings are constant and stay shared between the
    // document and its undo state.
    state->windowBytes = windowBytes_;
    state->shownBlock = shownBlock;
    return state;
}

// Moves the larger members out of `state`, so a state can be restored only once.
void TDocument::RestoreUndoState(TUndoState& state)
{
    // Whether the data holds binary bytes was learnt; it is not forgotten.
    const bool binary = InfoList1.BinaryOperation();
    InfoList1.Assign(state.store);
    InfoList1.SetBinaryOperation(binary || state.store.BinaryOperation());
    InfoList1.SetBaseOffset(state.baseOffset);
    AdoptDivision(state.division);
    DataChanged = state.dataChanged;
    WholeFile = state.wholeFile;
    heldBytes_ = std::move(state.held);
    rest_ = std::move(state.rest);
    windowed_ = state.windowed;
    blocks_ = std::move(state.blocks);
    window_ = state.window;
    windowBytes_ = std::move(state.windowBytes);
}

int TDocument::AdoptTransformed(std::string bytes, std::int64_t shownBlock)
{
    // Must be taken before the window, the set-aside bytes and the rest are cleared, as the old
    // content is lost with them. The result replaces all three, not just the blocks.
    std::unique_ptr<TUndoState> undo = TakeUndoState(shownBlock);
    CloseWindow();
    heldBytes_.clear();
    rest_ = {};
    Divide(bytes);
    // Size and hash cover the blocks and the set-aside bytes together, which is what LoadedBytes
    // gives when CanUndoTransform compares. This avoids keeping a second copy of the result.
    undo->afterSize = static_cast<std::int64_t>(bytes.size());
    undo->afterHash = std::hash<std::string_view>{}(bytes);
    undo_ = std::move(undo);
    DataChanged = true;
    // The result may have fewer blocks than before: with block 9 shown and 4 blocks now, index 3
    // is returned. The inner maximum keeps the clamp's upper bound from falling below its lower
    // one.
    return static_cast<int>(std::clamp<std::int64_t>(shownBlock, 0, std::max(0, BlockCount - 1)));
}

int TDocument::AdoptTransformed(std::shared_ptr<const TSourceFile> file, const QString& name, std::int64_t shownBlock)
{
    std::unique_ptr<TUndoState> undo = TakeUndoState(shownBlock);
    const std::int64_t n = std::max<std::int64_t>(1, BlockCount);
    const std::int64_t oldFirst = window_;
    try {
        // Built apart from the members, so the old blocks stay in place until the window's
        // position is known.
        TFileBlocks blocks(file, name, 0, BlockSize);
        std::int64_t k = std::max<std::int64_t>(shownBlock, 0);
        if (!blocks.Has(k))
            k = std::max<std::int64_t>(0, blocks.Count() - 1);
        // The same window where it still holds the block, so that the
        // block is shown at the same place in it.
        std::int64_t first = k >= oldFirst && k < oldFirst + n ? oldFirst : k;
        // A window reaching past the last block is moved back to stay full. With a window of 4
        // from block 8 and block 10 shown, a result of 10 blocks gives k = 9, the window moves to
        // 6, and the index returned is 3.
        if (!blocks.Has(first + n - 1))
            first = std::max<std::int64_t>(0, blocks.Count() - n);
        first = std::min(first, k);
        blocks_ = std::move(blocks);
        windowed_ = true;
        heldBytes_.clear();
        FillWindow(first);
        // The rest starts where the window's last block ends in the result's file, the same layout
        // a part load has.
        rest_ = TDocumentRest{name, blocks_.SourceOffset(window_ + static_cast<std::int64_t>(windowBytes_.size())),
                              file};
        // The address alone identifies the result later; `blocks_` is what keeps the file alive.
        undo->afterFile = file.get();
        undo_ = std::move(undo);
        transformFile_ = file;
        DataChanged = true;
        return static_cast<int>(k - first);
    } catch (...) {
        // Members may be half replaced when filling the window fails, so all of them go back to
        // the state taken at the start. `undo_` is assigned only after the last step that can
        // throw, so an earlier undo survives.
        RestoreUndoState(*undo);
        throw;
    }
}

bool TDocument::CanUndoTransform() const
{
    if (!undo_)
        return false;
    if (undo_->afterFile) {
        // A result in a file counts as untouched only while the blocks still read from that same
        // file, with no kept edit, nothing set aside and the same number of blocks in the store.
        if (!windowed_ || blocks_.File().get() != undo_->afterFile || blocks_.AnyEdited() || !heldBytes_.empty()
            || InfoList1.Count() != static_cast<std::int32_t>(windowBytes_.size()))
            return false;
        // AnyEdited knows only the edits already handed to the file's blocks, so those still in
        // the store are found by comparing each block with what the window was filled with.
        for (std::int32_t i = 0; i < InfoList1.Count(); ++i)
            if (InfoList1.View(i) != *windowBytes_[static_cast<std::size_t>(i)])
                return false;
        return true;
    }
    // A result adopted in memory has neither a window nor a rest; having one means that the
    // document was replaced since.
    if (windowed_ || !rest_.IsEmpty())
        return false;
    const std::string bytes = LoadedBytes();
    return static_cast<std::int64_t>(bytes.size()) == undo_->afterSize
        && std::hash<std::string_view>{}(bytes) == undo_->afterHash;
}

std::int64_t TDocument::UndoTransform()
{
    if (!CanUndoTransform())
        return -1;
    // Taking the state out of `undo_` first means a second call finds nothing to undo and returns
    // -1.
    std::unique_ptr<TUndoState> state = std::move(undo_);
    RestoreUndoState(*state);
    return state->shownBlock;
}

void TDocument::DropTransformUndo() noexcept
{
    undo_.reset();
}

} // namespace peruka
