// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the document: save, save as and the backup, in memory or
// windowed, without losing the rest or the blocks that the file written
// over holds.
#include "editor/Document.h"

#include "editor/DocumentUndoState.h"
#include "editor/Backup.h"
#include "platform/Path.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <variant>

namespace peruka {

namespace {

// The name with every link and relative step resolved, as bytes; empty when
// nothing of that name exists.
std::string RealPath(const QString& name)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(platform::PathBytes(name).c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string();
}

// The two names are one file (links and relative spellings resolved).
bool SameFile(const QString& a, const QString& b)
{
    const std::string real = RealPath(a);
    return !real.empty() && real == RealPath(b);
}

} // namespace

TDocumentRest TDocument::Write(const QString& fileName, TSaveWay way)
{
    // Written over in place, the file that holds the rest would lose it
    // midway: the rest comes into memory first (it is the same document).
    if (way == TSaveWay::InPlace && !rest_.IsEmpty() && SameFile(fileName, rest_.Source) && !TakeRestIn())
        throw EFCreateError(QStringLiteral("ファイル %1 を作成できません\n%2 の読み込んでいない部分を読み込めません。")
                                .arg(platform::DisplayPath(fileName), platform::DisplayPath(rest_.Source))
                                .toStdString());
    platform::TWriteOptions options;
    options.Replace = ReplaceOf(way);
    return WriteDocument(fileName, InfoList1.Memory(), heldBytes_, rest_, options);
}

void TDocument::WriteWindowed(const QString& fileName, TSaveWay way)
{
    KeepWindow();
    // Written over in place, the file that holds the blocks would lose
    // them midway: the document reads them from a copy first (by any name,
    // a hard link too, it is the same file when it is the same inode).
    if (way == TSaveWay::InPlace) {
        const TFileStamp target = StampOf(fileName);
        const TFileStamp& source = blocks_.File()->Stamp();
        if (SameFile(fileName, blocks_.Name())
            || (target.IsFile() && target.Device == source.Device && target.Inode == source.Inode))
            MoveOntoCopy();
    }
    platform::TWriteOptions options;
    options.Replace = ReplaceOf(way);
    const std::int64_t n = static_cast<std::int64_t>(windowBytes_.size());
    std::vector<platform::TPiece> pieces;
    // A transform's result nobody changed since is the whole of its unnamed
    // file, which may become the saved file itself instead of being copied
    // (a gigabyte through the page cache once instead of twice). The store's
    // blocks are that file's bytes then.
    const bool adopt = way != TSaveWay::InPlace && IsUneditedTransformResult();
    if (adopt) {
        pieces.emplace_back(platform::TFileRange{blocks_.Name(), blocks_.File()->Fd(), 0, blocks_.SourceEnd()});
        options.AdoptUnnamedSource = true;
    } else {
        // The store's blocks from memory, as they were shown, edited or not.
        pieces = WholePieces();
    }
    const bool fromSource = std::any_of(pieces.begin(), pieces.end(), [](const platform::TPiece& piece) {
        return std::holds_alternative<platform::TFileRange>(piece);
    });
    bool adopted = false;
    try {
        adopted = WritePieces(fileName, pieces, fromSource ? blocks_.File().get() : nullptr, blocks_.Name(), options);
    } catch (...) {
        if (adopt)
            RetakeSource();
        throw;
    }
    // The file just written is the blocks' source from now on; when it
    // cannot be held the old one still holds what the edits left. An
    // adopted file is that very file under its new name, held open already.
    std::shared_ptr<const TSourceFile> file;
    if (adopted)
        file = ReopenSource(*blocks_.File(), blocks_.Offset(window_ + n));
    if (!file)
        file = OpenWrittenFile(fileName, blocks_.Size(), blocks_.Offset(window_ + n));
    if (file) {
        blocks_.Rebase(file, fileName, 0);
        rest_ = TDocumentRest{fileName, blocks_.SourceOffset(window_ + n), std::move(file)};
    }
    transformFile_.reset();
    SetFileName(fileName);
    TakeStamp(fileName, rest_);
    DataChanged = false;
    undo_.reset();
}

bool TDocument::IsUneditedTransformResult() const
{
    const std::shared_ptr<const TSourceFile> file = transformFile_.lock();
    return windowed_ && file && blocks_.File() == file && !blocks_.AnyEdited() && heldBytes_.empty()
        && blocks_.SourceStart() == 0 && InfoList1.Count() == static_cast<std::int32_t>(windowBytes_.size());
}

void TDocument::RetakeSource()
{
    const std::shared_ptr<const TSourceFile> old = blocks_.File();
    if (!windowed_ || !old || old->Unchanged())
        return;
    const std::int64_t n = static_cast<std::int64_t>(windowBytes_.size());
    std::shared_ptr<const TSourceFile> file = ReopenSource(*old, blocks_.Offset(window_ + n));
    if (!file)
        return;
    const QString name = blocks_.Name();
    blocks_.Rebase(file, name, 0);
    rest_ = TDocumentRest{name, blocks_.SourceOffset(window_ + n), file};
    if (undo_ && undo_->afterFile == old.get())
        undo_->afterFile = file.get();
    if (transformFile_.lock() == old)
        transformFile_ = file;
}

void TDocument::Save(TSaveWay way)
{
    const QString name = FileName();
    const bool restInTarget = !rest_.IsEmpty() && SameFile(name, rest_.Source);
    TDocumentRest written;
    try {
        if (windowed_) {
            WriteWindowed(name, way);
            return;
        }
        written = Write(name, way);
    } catch (const EFCreateError&) {
        // A write in place that failed midway changed the file itself: it
        // is this program's doing, not another's, and the next save
        // should not say otherwise.
        const TFileStamp now = StampOf(name);
        if (way == TSaveWay::InPlace && now.IsFile() && now.Device == stamp_.Device && now.Inode == stamp_.Inode)
            TakeStamp(name);
        throw;
    }
    // Writing over the file that holds the unread rest moved that rest: it
    // now follows the blocks and the set-aside bytes in the new file.
    if (restInTarget) {
        rest_ = written;
        heldBytes_.clear();
    }
    TakeStamp(name, written);
    DataChanged = false;
    undo_.reset();
}

void TDocument::SaveAs(const QString& fileName, TSaveWay way)
{
    if (fileName == FileName()) {
        Save(way);
        return;
    }
    if (windowed_) {
        WriteWindowed(fileName, way);
        return;
    }
    // The file just written is the document's from now on: whatever is not
    // in the blocks lies in it, right after them.
    rest_ = Write(fileName, way);
    heldBytes_.clear();
    SetFileName(fileName);
    TakeStamp(fileName, rest_);
    DataChanged = false;
    undo_.reset();
}

bool TDocument::SaveToBackup(const QString& backupName) const
{
    if (windowed_) {
        if (backupName.isEmpty() || !DataChanged || WholeSize() == 0)
            return false;
        WritePieces(backupName, WholePieces(), blocks_.File().get(), blocks_.Name(), BackupWriteOptions(FileName()));
        return true;
    }
    return ::peruka::SaveToBackup(backupName, InfoList1, DataChanged, heldBytes_, rest_, FileName());
}

} // namespace peruka
