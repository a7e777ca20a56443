// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/FileBlocks.h"

#include "model/Mbcs.h"
#include "platform/Path.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace peruka {

namespace {

// Bytes read before a nominal boundary to see the run of lead bytes there;
// a longer run reads further back, a piece at a time.
constexpr std::int64_t kBoundaryPiece = 512;

// Commas go in from the right, so an insertion never shifts a place still to be visited: for
// 1234567 the first lands at 4 ("1234,567"), the next at 1 ("1,234,567"). Three digits or fewer
// give no place above 0 and stay as they are.
QString Grouped(std::int64_t value)
{
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return digits;
}

} // namespace

TFileBlocks::TFileBlocks(std::shared_ptr<const TSourceFile> file, QString name, std::int64_t start,
                         std::int64_t blockSize, std::size_t cacheBudget)
    : file_(std::move(file)), name_(std::move(name)), start_(std::max<std::int64_t>(start, 0)),
      blockSize_(blockSize), budget_(cacheBudget)
{
    // The end is the size in the stamp, not the size the file has now, so bytes appended later are
    // never taken in. A start beyond that size gives an empty range rather than a negative one.
    sourceEnd_ = file_ ? std::max(file_->Stamp().Size, start_) : start_;
    starts_.push_back(start_);
    complete_ = sourceEnd_ <= start_;
}

std::int64_t TFileBlocks::KnownCount() const noexcept
{
    // The last entry is the end of the last known block, not the start of a counted one: starts 0,
    // 100, 201 mean two blocks.
    return static_cast<std::int64_t>(starts_.size()) - 1;
}

std::int64_t TFileBlocks::Count() const
{
    // No index gets near this bound; the loop in ExtendTo ends through complete_.
    ExtendTo(std::numeric_limits<std::int64_t>::max() - 1);
    return KnownCount();
}

bool TFileBlocks::Has(std::int64_t k) const
{
    if (k < 0)
        return false;
    ExtendTo(k);
    return k < KnownCount();
}

bool TFileBlocks::CountSome(std::int64_t blocks) const
{
    // ExtendTo takes an index, hence the minus one: with 10 blocks known, a request for 4 more
    // extends to index 13 and leaves 14 known. Zero or less counts as 1, so a caller that repeats
    // this until it returns true always moves on.
    ExtendTo(KnownCount() + std::max<std::int64_t>(blocks, 1) - 1);
    return complete_;
}

std::int64_t TFileBlocks::Size() const noexcept
{
    // Kept as a running sum, so it needs neither the boundaries nor a walk over the edits.
    return sourceEnd_ - start_ + editDelta_;
}

void TFileBlocks::ExtendTo(std::int64_t k) const
{
    // On return either block k has both its start and its end in starts_, or the index is complete
    // and k is past the last block. EndOf may throw, but it does so before anything is pushed, so
    // the index stays valid and a later call tries the same boundary again.
    while (!complete_ && KnownCount() <= k) {
        const std::int64_t end = EndOf(starts_.back());
        starts_.push_back(end);
        complete_ = end >= sourceEnd_;
    }
}

std::int64_t TFileBlocks::EndOf(std::int64_t s) const
{
    // Past this test at least one byte follows the nominal end, so the e + 1 below never runs
    // beyond the source. A remainder of exactly blockSize_ ends here too and leaves no empty block
    // after it.
    if (blockSize_ <= 0 || sourceEnd_ - s <= blockSize_)
        return sourceEnd_;
    const std::int64_t e = s + blockSize_;
    const std::int64_t last = e - 1;
    // A byte in a hole is a zero: no CR, no lead byte.
    if (last >= holeFrom_ && last < holeTo_)
        return e;
    // The seek moves the descriptor's file position, which does no harm as the reads here use
    // pread with offsets of their own. Any error but ENXIO, such as a file system without
    // SEEK_DATA, falls through to the plain read.
    const off_t data = ::lseek(file_->Fd(), static_cast<off_t>(last), SEEK_DATA);
    // ENXIO says there is no data from here on, so the rest of the source is remembered as one
    // hole and later boundaries in it return above without a system call.
    if (data < 0 && errno == ENXIO) {
        holeFrom_ = last;
        holeTo_ = sourceEnd_;
        return e;
    }
    if (data > last) {
        holeFrom_ = last;
        holeTo_ = data;
        return e;
    }
    unsigned char byte = 0;
    ReadExactly(last, reinterpret_cast<char*>(&byte), 1);
    // With a block size of 100 from 0 and a CR at 99, the block ends at 101, so a CR LF pair is
    // not split. The next nominal end is then 201, not 200: each block is measured from its real
    // start.
    if (byte == 0x0D)
        return e + 1;
    if (!IsLeadByte(byte))
        return e;
    return StartsPair(s, last, byte) ? e + 1 : e;
}

bool TFileBlocks::StartsPair(std::int64_t s, std::int64_t at, unsigned char /*last*/) const
{
    // The lead-set bytes right before `at`, back to the block's start: an
    // odd run makes the byte at `at` a trail byte.
    std::int64_t run = 0;
    std::int64_t to = at;
    std::array<unsigned char, kBoundaryPiece> piece{};
    // `to` is exclusive, so the byte at `at` is not in the run. A piece made up of lead-set bytes
    // alone adds its whole length and the search goes on further back; the first other byte, or
    // the block's start, ends it.
    while (to > s) {
        const std::int64_t from = std::max(s, to - kBoundaryPiece);
        const auto length = static_cast<std::size_t>(to - from);
        ReadExactly(from, reinterpret_cast<char*>(piece.data()), length);
        std::int64_t i = static_cast<std::int64_t>(length) - 1;
        while (i >= 0 && IsLeadByte(piece[static_cast<std::size_t>(i)]))
            --i;
        // In a full piece of 512 whose last other byte is at 508, the run grows by 3.
        run += static_cast<std::int64_t>(length) - 1 - i;
        if (i >= 0)
            break;
        to = from;
    }
    // Lead-set bytes pair up from the start of the run. Two before `at` form a whole character and
    // `at` starts a new one; with three, the third takes `at` as its trail byte and the boundary
    // may stay.
    return (run & 1) == 0;
}

void TFileBlocks::ReadExactly(std::int64_t offset, char* into, std::size_t length) const
{
    std::size_t done = 0;
    // pread may give fewer bytes than asked for, so the loop goes on from what has arrived; a
    // signal only repeats the call.
    while (done < length) {
        const ssize_t got = ::pread(file_->Fd(), into + done, length - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EBlockRead(QStringLiteral("ファイル %1 は読めません\n%2")
                                 .arg(platform::DisplayPath(name_), platform::ReasonText(errno))
                                 .toStdString());
        // The ranges asked for lie within the size in the stamp, so an end of file here means the
        // file has become shorter.
        if (got == 0)
            ThrowChanged();
        done += static_cast<std::size_t>(got);
    }
}

void TFileBlocks::ThrowChanged() const
{
    throw EBlockRead(QStringLiteral("ファイル %1 は読み込んだ後に他のプログラムによって変更されました。"
                                    "変更された部分は表示も保存もしません。")
                         .arg(platform::DisplayPath(name_))
                         .toStdString());
}

std::int64_t TFileBlocks::DeltaBefore(std::int64_t k) const noexcept
{
    std::int64_t delta = 0;
    // The map is in index order, so the walk stops at the first edit at or after k. If block 2
    // grew from 100 to 130 bytes and block 5 shrank from 100 to 90, the result is 30 for k = 5 and
    // 20 for k = 6. The entry after each edited block exists because SetBlock works it out first.
    for (auto it = edits_.begin(); it != edits_.end() && it->first < k; ++it)
        delta += static_cast<std::int64_t>(it->second->size())
            - (starts_[static_cast<std::size_t>(it->first) + 1] - starts_[static_cast<std::size_t>(it->first)]);
    return delta;
}

std::int64_t TFileBlocks::SourceOffset(std::int64_t k) const
{
    ExtendTo(k);
    // An index past the last block gives the end of the source, which is what makes
    // Offset(Count()) the end of the document.
    k = std::clamp<std::int64_t>(k, 0, KnownCount());
    return starts_[static_cast<std::size_t>(k)];
}

std::int64_t TFileBlocks::SourceLength(std::int64_t k) const
{
    ExtendTo(k);
    if (k < 0 || k >= KnownCount())
        return 0;
    return starts_[static_cast<std::size_t>(k) + 1] - starts_[static_cast<std::size_t>(k)];
}

std::int64_t TFileBlocks::Offset(std::int64_t k) const
{
    return SourceOffset(k) - start_ + DeltaBefore(k);
}

std::int64_t TFileBlocks::BlockLength(std::int64_t k) const
{
    // An edit is looked up first and needs no index; only a clean block falls back to its source
    // length.
    if (const auto it = edits_.find(k); it != edits_.end())
        return static_cast<std::int64_t>(it->second->size());
    return SourceLength(k);
}

std::int64_t TFileBlocks::IndexOf(std::int64_t offset) const
{
    if (offset < 0 || offset > Size() || IsEmpty())
        return -1;
    // Every edit lies in the known blocks, so the known end is moved by all.
    while (!complete_ && starts_.back() - start_ + editDelta_ <= offset)
        ExtendTo(KnownCount());
    std::int64_t low = 0;
    std::int64_t high = KnownCount() - 1;
    while (low < high) {
        // The midpoint is rounded up because low may be set to mid: with low 0 and high 1,
        // rounding down would test 0 for ever. The search finds the last block that starts at or
        // before the offset, so a block edited down to nothing is passed over for the one after it
        // that holds the byte.
        const std::int64_t mid = low + (high - low + 1) / 2;
        if (Offset(mid) <= offset)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

std::shared_ptr<const std::string> TFileBlocks::Block(std::int64_t k) const
{
    // Edits come before the cache and the source, and need no file access. The caller shares
    // ownership of the bytes, so they outlive an eviction or a later SetBlock.
    if (const auto it = edits_.find(k); it != edits_.end())
        return it->second;
    ExtendTo(k);
    if (k < 0 || k >= KnownCount())
        throw EBlockRead(QStringLiteral("ファイル %1 にブロック %2 はありません")
                             .arg(platform::DisplayPath(name_))
                             .arg(k + 1)
                             .toStdString());
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == k) {
            // The list is kept with the latest use at the front; splice moves the node without
            // copying bytes, and Keep drops from the back.
            cache_.splice(cache_.begin(), cache_, it);
            return cache_.front().second;
        }
    }
    auto bytes = std::make_shared<std::string>(static_cast<std::size_t>(SourceLength(k)), '\0');
    ReadExactly(SourceOffset(k), bytes->data(), bytes->size());
    // The bytes are the file's as it was read only while its stamp holds.
    if (!file_->Unchanged())
        ThrowChanged();
    Keep(k, bytes);
    return bytes;
}

void TFileBlocks::Keep(std::int64_t k, std::shared_ptr<const std::string> bytes) const
{
    // Block calls this only after a miss; a second entry for the same k would be counted twice.
    // The size is taken before the pointer is moved away.
    cachedBytes_ += bytes->size();
    cache_.emplace_front(k, std::move(bytes));
    // The block just read stays even when it alone is over the budget.
    while (cache_.size() > 1 && cachedBytes_ > budget_) {
        cachedBytes_ -= cache_.back().second->size();
        cache_.pop_back();
    }
}

void TFileBlocks::DropCache() const
{
    cache_.clear();
    cachedBytes_ = 0;
}

unsigned char TFileBlocks::FirstByte(std::int64_t k) const
{
    if (const auto it = edits_.find(k); it != edits_.end())
        return it->second->empty() ? 0 : static_cast<unsigned char>(it->second->front());
    ExtendTo(k);
    // Zero-length source blocks can exist after Rebase, where a block had been edited to nothing.
    // Ruling them out here means a cached block has a front byte.
    if (k < 0 || k >= KnownCount() || SourceLength(k) == 0)
        return 0;
    // A cached copy is used without moving it to the front, and a miss reads one byte without
    // filling the cache, so a look at the next block pushes nothing out.
    for (const auto& [index, bytes] : cache_)
        if (index == k)
            return static_cast<unsigned char>(bytes->front());
    unsigned char byte = 0;
    ReadExactly(SourceOffset(k), reinterpret_cast<char*>(&byte), 1);
    return byte;
}

void TFileBlocks::SetBlock(std::int64_t k, std::string bytes)
{
    ExtendTo(k);
    if (k < 0 || k >= KnownCount())
        return;
    // Measured before the edit is stored, so it is the length of the previous edit if there was
    // one. A block of 100 bytes set to 130 and then to 90 adds 30 and then -40: -10 in all, the
    // same as 90 - 100.
    const std::int64_t before = BlockLength(k);
    editDelta_ += static_cast<std::int64_t>(bytes.size()) - before;
    edits_[k] = std::make_shared<const std::string>(std::move(bytes));
    // From now on Block finds the edit first, so a clean copy would only take up budget.
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == k) {
            cachedBytes_ -= it->second->size();
            cache_.erase(it);
            break;
        }
    }
}

std::size_t TFileBlocks::EditedBytes() const noexcept
{
    std::size_t bytes = 0;
    for (const auto& [k, edit] : edits_)
        bytes += edit->size();
    return bytes;
}

void TFileBlocks::AppendPieces(std::vector<platform::TPiece>& pieces, std::int64_t first, std::int64_t last) const
{
    if (IsEmpty())
        return;
    const int fd = file_->Fd();
    // The blocks after `last` run to the end of the source.
    const bool toEnd = last < 0;
    if (!toEnd)
        ExtendTo(last);
    // With blocks of 100 bytes from 0 to 400 and block 1 edited to 30 bytes, the pieces are the
    // range 0 to 100, 30 bytes from memory and the range 200 to 400. `from` is the first source
    // byte not yet covered.
    std::int64_t from = SourceOffset(first);
    const std::int64_t end = toEnd ? sourceEnd_ : SourceOffset(last);
    for (auto it = edits_.lower_bound(first); it != edits_.end() && (toEnd || it->first < last); ++it) {
        const std::int64_t k = it->first;
        const std::int64_t at = starts_[static_cast<std::size_t>(k)];
        if (at > from)
            pieces.emplace_back(platform::TFileRange{name_, fd, from, at - from});
        // An emptied block adds no piece, but its source bytes are still skipped below. The view
        // points into the edit's string, so that edit must stay in place until the pieces are
        // written.
        if (!it->second->empty())
            pieces.emplace_back(std::string_view(*it->second));
        from = starts_[static_cast<std::size_t>(k) + 1];
    }
    // With a length: a file that ends sooner fails the write.
    if (end > from)
        pieces.emplace_back(platform::TFileRange{name_, fd, from, end - from});
}

void TFileBlocks::Rebase(std::shared_ptr<const TSourceFile> file, QString name, std::int64_t before)
{
    std::vector<std::int64_t> starts;
    starts.reserve(starts_.size());
    // Offset depends on the old starts, start and edits, so this runs before any of them is
    // replaced. With 10 bytes ahead and blocks of 100 and 130 bytes, the new starts are 10, 110
    // and 240.
    for (std::int64_t k = 0; k <= KnownCount(); ++k)
        starts.push_back(before + Offset(k));
    starts_ = std::move(starts);
    start_ = before;
    file_ = std::move(file);
    name_ = std::move(name);
    sourceEnd_ = file_ ? std::max(file_->Stamp().Size, start_) : start_;
    complete_ = complete_ || starts_.back() >= sourceEnd_;
    // The edits are now part of the file's own size; a delta left over would count them twice in
    // Size().
    edits_.clear();
    editDelta_ = 0;
    // The hole was found at offsets of the old file; kept, it could make EndOf take a data byte
    // for a zero and split a character.
    holeFrom_ = holeTo_ = -1;
    DropCache();
}

namespace {

// Whether the pieces are the whole of one nameless file on the file system
// of `target`'s folder: a write that may take that file as it is and needs
// no room for a copy (where the link fails after all, the copy meets a
// full disk as any copy does, and the target stays as it was).
bool MayAdopt(const QString& target, const std::vector<platform::TPiece>& pieces,
              const platform::TWriteOptions& options)
{
    // An in-place write goes into the target's existing file, and more than one piece has to be
    // put together, so neither can take the source as it is.
    if (!options.AdoptUnnamedSource || options.Replace == platform::TReplace::InPlace || pieces.size() != 1)
        return false;
    const auto* range = std::get_if<platform::TFileRange>(&pieces.front());
    struct stat source {};
    struct stat folder {};
    // fstat has to succeed before the tests after it, which read what it filled in. The devices
    // must match because a hard link cannot cross file systems.
    return range != nullptr && range->Fd >= 0 && range->Offset == 0 && ::fstat(range->Fd, &source) == 0
        && S_ISREG(source.st_mode) && source.st_nlink == 0
        && (range->Length == platform::kToTheEnd || range->Length == static_cast<std::int64_t>(source.st_size))
        && ::stat(platform::PathBytes(QFileInfo(target).absolutePath()).c_str(), &folder) == 0
        && folder.st_dev == source.st_dev;
}

} // namespace

bool WritePieces(const QString& target, const std::vector<platform::TPiece>& pieces, const TSourceFile* source,
                 const QString& sourceName, const platform::TWriteOptions& options)
{
    const QString name = platform::DisplayPath(target);
    if (source != nullptr && !source->Unchanged())
        throw EFCreateError(QStringLiteral("ファイル %2 を作成できません\n%1 は読み込んだ後に他のプログラムによって"
                                           "書き換えられたため、その内容を保存できません。%2 は変更されていません。")
                                .arg(platform::DisplayPath(sourceName), name)
                                .toStdString());
    // A range with a negative length adds nothing, so the total is then a lower bound of what will
    // be written.
    std::int64_t total = 0;
    for (const platform::TPiece& piece : pieces) {
        if (const auto* bytes = std::get_if<std::string_view>(&piece))
            total += static_cast<std::int64_t>(bytes->size());
        else if (const auto& range = std::get<platform::TFileRange>(piece); range.Length >= 0)
            total += range.Length;
    }
    // Written over in place, the old file's room is free again before the
    // new bytes go in; a replacement needs room for both.
    std::int64_t reclaimed = 0;
    if (options.Replace == platform::TReplace::InPlace) {
        struct stat st {};
        // st_blocks counts units of 512 bytes really allocated, so a sparse target gives back only
        // what it occupies. A target that does not exist gives back nothing.
        if (::stat(platform::PathBytes(target).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            reclaimed = static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    if (!MayAdopt(target, pieces, options))
        CheckFreeSpace(target, total, reclaimed);
    const platform::TWriteResult result = platform::WriteAtomically(target, pieces, options);
    if (!result)
        ThrowWriteFailure(target, result);
    return result.Adopted;
}

std::shared_ptr<const TSourceFile> ReopenSource(const TSourceFile& file, std::int64_t digestFrom)
{
    // Through /proc the new descriptor is read-only whatever the old one
    // was; without /proc a duplicate does.
    const std::string self = "/proc/self/fd/" + std::to_string(file.Fd());
    // The type is not known until the fstat below, so O_NONBLOCK keeps the open from waiting on
    // something like a FIFO and O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        fd = ::fcntl(file.Fd(), F_DUPFD_CLOEXEC, 0);
    struct stat st {};
    if (fd < 0)
        return nullptr;
    // The descriptor belongs to this function until a TSourceFile receives it, so each refusal
    // from here on closes it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    const TFileStamp stamp = StampOfStat(st);
    // Only the status may have moved: a write or a cut would move these.
    if (!stamp.SameButChangeTime(file.Stamp())) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<const TSourceFile>(fd, stamp, digestFrom, true);
}

void WriteBlocks(const QString& target, std::vector<platform::TPiece> before, const TFileBlocks& blocks,
                 const platform::TWriteOptions& options)
{
    // `before` is a copy of its own and can be extended. The pieces added point into `blocks`,
    // which must not change until the write returns.
    blocks.AppendPieces(before);
    WritePieces(target, before, blocks.IsEmpty() ? nullptr : blocks.File().get(), blocks.Name(), options);
}

std::int64_t FreeSpaceFor(const QString& target)
{
    // The folder is asked, not the target, which need not exist yet.
    const QString folder = QFileInfo(target).absolutePath();
    struct statvfs fs {};
    if (::statvfs(platform::PathBytes(folder).c_str(), &fs) != 0)
        return -1;
    // f_bavail leaves out blocks reserved for privileged users and is counted in units of
    // f_frsize. The product is unsigned and capped below, so a huge file system cannot turn into a
    // negative number and look like the -1 for unknown.
    const auto free = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return free > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())
        ? std::numeric_limits<std::int64_t>::max()
        : static_cast<std::int64_t>(free);
}

void CheckFreeSpace(const QString& target, std::int64_t bytes, std::int64_t reclaimed)
{
    const std::int64_t free = FreeSpaceFor(target);
    // A write of 1,500,000 bytes with 1,000,000 free passes if 600,000 are reclaimed and is
    // refused if none are. The room can still run out afterwards, so WritePieces checks the
    // writer's result as well.
    if (free < 0 || bytes <= free + std::max<std::int64_t>(reclaimed, 0))
        return;
    const QString name = platform::DisplayPath(target);
    throw EFCreateError(QStringLiteral("ファイル %1 を作成できません\n書き込む %2 バイトに対して、"
                                       "保存先の空きは %3 バイトしかありません。%1 は変更されていません。")
                            .arg(name, Grouped(bytes), Grouped(free + std::max<std::int64_t>(reclaimed, 0)))
                            .toStdString());
}

} // namespace peruka
