// SPDX-License-Identifier: GPL-3.0-or-later
// The windowed document: a file too large to load whole, shown a window of
// blocks at a time, the blocks read from the file as they are asked for and
// the edits kept in memory, and its re-division.
#include "editor/Document.h"

#include "editor/DocumentUndoState.h"
#include "editor/DocumentCopy.h"
#include "platform/Path.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace peruka {

void TDocument::CloseWindow()
{
    InfoList1.SetBaseOffset(0);
    windowed_ = false;
    blocks_ = TFileBlocks();
    window_ = 0;
    windowBytes_.clear();
}

void TDocument::OpenWindow(const QString& fileName)
{
    blocks_ = TFileBlocks(rest_.File, fileName, 0, BlockSize);
    windowed_ = true;
    window_ = 0;
    FillWindow(0);
    // The loaded blocks are the file's first blocks, the last of them cut
    // by the same rule as every other (it may take one more byte).
    rest_.Offset = blocks_.SourceOffset(BlockCount);
}

void TDocument::FillWindow(std::int64_t first)
{
    const std::int64_t n = std::max<std::int64_t>(1, BlockCount);
    std::vector<std::shared_ptr<const std::string>> bytes;
    for (std::int64_t k = first; k < first + n && blocks_.Has(k); ++k)
        bytes.push_back(blocks_.Block(k));
    // Read whole before the store changes: a block that cannot be read
    // leaves the window as it was.
    InfoList1.Clear();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        InfoList1.Add(TInfoBlock(std::string_view(*bytes[i]), std::to_string(first + static_cast<std::int64_t>(i))));
    if (bytes.empty())
        InfoList1.AddText({}, {});
    window_ = first;
    windowBytes_ = std::move(bytes);
    InfoList1.SetBaseOffset(blocks_.Offset(first));
}

void TDocument::KeepWindow()
{
    if (!windowed_)
        return;
    const auto n = static_cast<std::int32_t>(windowBytes_.size());
    if (InfoList1.Count() != n) {
        // The store's blocks are no longer the window's: its bytes stand
        // for the window's blocks as a whole.
        std::string all(InfoList1.Memory());
        for (std::int32_t i = 0; i < n; ++i)
            blocks_.SetBlock(window_ + i, i == 0 ? std::move(all) : std::string());
        FillWindow(window_);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        auto& kept = windowBytes_[static_cast<std::size_t>(i)];
        if (InfoList1.View(i) != *kept) {
            blocks_.SetBlock(window_ + i, std::string(InfoList1.View(i)));
            kept = blocks_.Block(window_ + i); // the edit, from memory
        }
    }
}

std::shared_ptr<const TSourceFile> TDocument::CopyToTemporary(const TLongRun& longRun, QString& name)
{
    TDocumentCopy copy(*this);
    TTransformControl control;
    control.Total = copy.Total();
    const auto job = [&copy](TTransformControl& c) { copy.Run(c); };
    if (longRun) {
        if (!longRun(control, job) || control.Cancel)
            throw ETransformCancelled();
    } else {
        job(control);
    }
    name = copy.Name();
    return copy.TakeFile();
}

void TDocument::MoveOntoCopy()
{
    KeepWindow();
    QString name;
    std::shared_ptr<const TSourceFile> file;
    try {
        file = CopyToTemporary({}, name);
    } catch (const std::runtime_error& error) {
        throw EFCreateError(QStringLiteral("ファイル %1 を作成できません\n%2")
                                .arg(platform::DisplayPath(FileName()), QString::fromStdString(error.what()))
                                .toStdString());
    }
    // The same blocks, boundaries and all, their bytes (the edits too) now
    // in the copy; the store's bytes are those bytes as well.
    const std::int64_t n = static_cast<std::int64_t>(windowBytes_.size());
    TFileBlocks blocks = blocks_;
    blocks.Rebase(file, name, 0);
    blocks_ = std::move(blocks);
    rest_ = TDocumentRest{name, blocks_.SourceOffset(window_ + n), std::move(file)};
    // What the last transform had read from is about to be written over.
    undo_.reset();
}

std::int64_t TDocument::TotalBlocks() const
{
    if (!windowed_)
        return BlockCount;
    try {
        return blocks_.Count();
    } catch (const EBlockRead&) {
        // A file cut short: the blocks known so far; the block that cannot
        // be read says so when it is asked for.
        return std::max<std::int64_t>(blocks_.KnownCount(), window_ + static_cast<std::int64_t>(windowBytes_.size()));
    }
}

bool TDocument::HasBlock(std::int64_t k) const
{
    if (!windowed_)
        return k >= 0 && k < BlockCount;
    try {
        return blocks_.Has(k);
    } catch (const EBlockRead&) {
        return k < window_ + static_cast<std::int64_t>(windowBytes_.size());
    }
}

std::int64_t TDocument::KnownBlocks() const noexcept
{
    return windowed_ ? std::max(blocks_.KnownCount(), window_ + static_cast<std::int64_t>(windowBytes_.size()))
                     : BlockCount;
}

bool TDocument::BlocksCounted() const noexcept
{
    return !windowed_ || blocks_.Complete();
}

bool TDocument::CountSomeBlocks(std::int64_t blocks)
{
    if (!windowed_)
        return true;
    try {
        return blocks_.CountSome(blocks);
    } catch (const EBlockRead&) {
        return true; // the count stops where the file does; nothing to wait for
    }
}

int TDocument::BringBlock(std::int64_t k)
{
    if (!windowed_)
        return static_cast<int>(std::clamp<std::int64_t>(k, 0, std::max(0, BlockCount - 1)));
    // The boundaries are worked out only as far as the block asked for
    // (all of them for one past the end).
    const std::int64_t n = static_cast<std::int64_t>(windowBytes_.size());
    k = std::max<std::int64_t>(k, 0);
    if (!blocks_.Has(k))
        k = std::max<std::int64_t>(0, blocks_.Count() - 1);
    if (k >= window_ && k < window_ + n)
        return static_cast<int>(k - window_);
    KeepWindow();
    // Forward the block opens the window, backward it closes it, so that a
    // move to the next or previous block shows the blocks after it next.
    const std::int64_t size = std::max<std::int64_t>(1, BlockCount);
    std::int64_t first = std::max<std::int64_t>(0, k > window_ ? k : k - size + 1);
    if (!blocks_.Has(first + size - 1))
        first = std::max<std::int64_t>(0, blocks_.Count() - size);
    FillWindow(first);
    return static_cast<int>(k - first);
}

std::vector<platform::TPiece> TDocument::WholePieces() const
{
    std::vector<platform::TPiece> pieces;
    const std::int64_t n = static_cast<std::int64_t>(windowBytes_.size());
    blocks_.AppendPieces(pieces, 0, window_);
    pieces.emplace_back(InfoList1.Memory());
    pieces.emplace_back(std::string_view(heldBytes_));
    blocks_.AppendPieces(pieces, window_ + n, -1);
    return pieces;
}

bool TDocument::RedivideWindowed(const TLongRun& longRun)
{
    KeepWindow();
    const std::shared_ptr<const TSourceFile> source = blocks_.File();
    if (!source->Unchanged()) {
        // Nothing more is read from a file another program changed: the
        // store's bytes are divided again, the rest stays where it was.
        if (window_ == 0 && !blocks_.AnyEdited()) {
            undo_.reset();
            std::string bytes = LoadedBytes();
            const std::int64_t n = static_cast<std::int64_t>(windowBytes_.size());
            rest_ = TDocumentRest{blocks_.Name(), blocks_.SourceOffset(n), source};
            CloseWindow();
            Divide(bytes);
        }
        return false;
    }
    const std::int64_t size = WholeSize();
    const std::int32_t count = DivisionCountOrDefault(DivisionCount);
    const std::int32_t blockSize = DivisionSizeOrDefault(DivisionSize);
    const bool all = count <= 0 || std::int64_t(count) * blockSize >= size;
    // The division asked for is not taken: the fields say again what the
    // store holds.
    const auto keepDivision = [this] {
        DivisionCount = BlockCount;
        DivisionSize = BlockSize;
    };
    if (all) {
        // A division that holds everything: the whole document into the
        // store, as for a file read whole. The editor control shows what
        // the store holds, so this has a limit whatever the memory.
        if (size > kWholeInMemory) {
            keepDivision();
            throw EFOpenError(QStringLiteral("ファイル %1 は %2 バイトあり、この分割にはできません。"
                                             "この分割は文書全体をメモリに読み込むため、%3 バイトまでの文書に限られます。"
                                             "1ブロックの大きさか個数を小さくしてください。")
                                  .arg(platform::DisplayPath(FileName()), QString::number(size),
                                       QString::number(kWholeInMemory))
                                  .toStdString());
        }
        std::string bytes;
        try {
            bytes = WholeBytes();
        } catch (...) {
            keepDivision();
            throw;
        }
        undo_.reset();
        CloseWindow();
        rest_ = {};
        WholeFile = true;
        Divide(bytes);
        return true;
    }
    // Blocks of the new size over the document's bytes: the source itself
    // when nobody changed it, else a copy of the document as it is (the
    // edits in it), which the blocks are read from from now on.
    std::shared_ptr<const TSourceFile> file = source;
    QString name = blocks_.Name();
    if (blocks_.AnyEdited() || !heldBytes_.empty()) {
        try {
            file = CopyToTemporary(longRun, name);
        } catch (...) {
            keepDivision();
            throw;
        }
        // Whole and unnamed like a transform's result: a save before the
        // next edit may take the copy itself as the saved file.
        transformFile_ = file;
    }
    undo_.reset();
    DivisionCount = count;
    DivisionSize = blockSize;
    BlockCount = count;
    BlockSize = blockSize;
    heldBytes_.clear();
    rest_ = TDocumentRest{name, 0, std::move(file)};
    OpenWindow(name);
    return true;
}

} // namespace peruka
