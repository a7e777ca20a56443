// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/DocumentFile.h"
#include "editor/FileBlocks.h"

#include "model/MemoryStream.h"

#include "model/InfoList.h"
#include "platform/AtomicFile.h"
#include "platform/Path.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cerrno>
#include <future>
#include <istream>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka {

TFileStamp StampOfStat(const struct stat& st) noexcept
{
    TFileStamp stamp;
    if (!S_ISREG(st.st_mode))
        return stamp;
    stamp.Device = static_cast<std::uint64_t>(st.st_dev);
    stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.Size = static_cast<std::int64_t>(st.st_size);
    stamp.ModifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    stamp.ModifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    stamp.ChangedSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    stamp.ChangedNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return stamp;
}

TFileStamp StampOfFd(int fd) noexcept
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    return StampOfStat(st);
}

namespace {

// One hook shared by LoadDocument and SetLoadProbeHook, built on first use; it starts empty, so it
// is tested before being called.
detail::TLoadProbeHook& LoadProbeHook()
{
    static detail::TLoadProbeHook hook;
    return hook;
}

std::string NativeName(const QString& name)
{
    return platform::PathBytes(name);
}

QString LoadMessage(TLoadFailure failure, const QString& name)
{
    const QString fileName = platform::DisplayPath(name);
    switch (failure) {
    case TLoadFailure::Missing:
    case TLoadFailure::Folder:
        return fileName + QStringLiteral(" は開けません。!!");
    case TLoadFailure::Unstable:
        return QStringLiteral("ファイル %1 は読み込み中に変更されたため開けません").arg(fileName);
    case TLoadFailure::Unreadable:
        // Leaves the switch for the general message at the end, which also serves a value outside
        // the enumeration.
        break;
    }
    return QStringLiteral("ファイル %1 は開けません").arg(fileName);
}

QString CreateMessage(const QString& fileName)
{
    return QStringLiteral("ファイル %1 を作成できません").arg(platform::DisplayPath(fileName));
}

[[noreturn]] void ThrowCreateError(const QString& fileName)
{
    throw EFCreateError(CreateMessage(fileName).toStdString());
}

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    [[nodiscard]] int Get() const noexcept { return fd_; }
    [[nodiscard]] bool IsOpen() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(fd_, -1); }
    // Closes now; false when close reports a failed write-back.
    bool Reset() noexcept
    {
        // The member is cleared before the close, so a second Reset or the destructor cannot close
        // a number the system has meanwhile given to another file.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

bool SameState(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec
        && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Reads up to `want` bytes from offset 0; -1 on a read error.
std::int64_t ReadPrefix(int fd, std::string& buffer, std::int64_t want)
{
    buffer.resize(static_cast<std::size_t>(want));
    std::int64_t got = 0;
    while (got < want) {
        // pread leaves the descriptor's position alone, so a repeated attempt starts at offset 0
        // again without seeking.
        const ssize_t r = ::pread(fd, buffer.data() + got, static_cast<std::size_t>(want - got), got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // An early end of file is no error here: the buffer is cut to what arrived and the caller
        // judges the count.
        if (r == 0)
            break;
        got += r;
    }
    buffer.resize(static_cast<std::size_t>(got));
    return got;
}

// The file just written, held open for the rest that now lies in it; none
// when it cannot be opened or is not the size just written (someone else
// got there first), and the save then reports that.
std::shared_ptr<const TSourceFile> OpenWritten(const QString& target, std::int64_t size, std::int64_t restFrom)
{
    Fd fd(::open(NativeName(target).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0)
        return nullptr;
    const TFileStamp stamp = StampOfStat(st);
    if (stamp.Size != size)
        return nullptr;
    const int raw = fd.Get();
    auto file = std::make_shared<const TSourceFile>(raw, stamp, restFrom, true);
    (void)fd.Release();
    return file;
}

} // namespace

namespace {

// The digest reads and hashes a piece of this size at a time; a digest of no
// more than one piece is taken at once, on the caller's thread.
constexpr std::size_t kDigestPiece = std::size_t(1) << 20;

detail::TDigestProbeHook& DigestProbeHook()
{
    static detail::TDigestProbeHook hook;
    return hook;
}

// A 64-bit hash of a run of bytes given in pieces of any size (not a
// cryptographic one: it tells a changed file from its own old bytes). The
// pieces' boundaries do not matter, only the bytes and their count.
class TDigestSum {
public:
    explicit TDigestSum(std::int64_t length) noexcept
        : h_(0x243F6A8885A308D3ull ^ static_cast<std::uint64_t>(length))
    {
    }

    void Add(const unsigned char* p, std::size_t n) noexcept
    {
        while (pending_ > 0 && pending_ < 8 && n > 0) {
            word_[pending_++] = *p++;
            --n;
        }
        if (pending_ == 8) {
            Mix(word_);
            pending_ = 0;
        }
        for (; n >= 8; p += 8, n -= 8)
            Mix(p);
        for (; n > 0; --n)
            word_[pending_++] = *p++;
    }

    [[nodiscard]] std::uint64_t Value() const noexcept
    {
        std::uint64_t h = h_;
        for (std::size_t i = 0; i < pending_; ++i)
            h = std::rotl((h ^ word_[i]) * 0xC2B2AE3D27D4EB4Full, 23);
        return h;
    }

private:
    void Mix(const unsigned char* p) noexcept
    {
        std::uint64_t w = 0;
        std::memcpy(&w, p, 8);
        h_ = std::rotl((h_ ^ w) * 0x9E3779B97F4A7C15ull, 29);
    }

    std::uint64_t h_;
    unsigned char word_[8] = {};
    std::size_t pending_ = 0;
};

struct TDigests {
    std::optional<std::uint64_t> Whole;
    std::optional<std::uint64_t> Tail;
};

bool Wanted(const TFileStamp& stamp, bool whole, std::int64_t tailFrom, bool& wantWhole, bool& wantTail) noexcept
{
    wantWhole = whole && stamp.IsFile() && stamp.Size <= kSourceDigestLimit;
    wantTail = tailFrom >= 0 && stamp.IsFile() && stamp.Size - std::min(tailFrom, stamp.Size) <= kSourceDigestLimit;
    return wantWhole || wantTail;
}

// The digests of the open file `fd` as `stamp` describes it, read a piece at
// a time; none when it cannot be read whole, when it is not as its stamp
// says before the first piece or after the last (a write during the read
// moves the status change time), or when a stop is asked for between
// pieces.
TDigests ReadDigests(int fd, const TFileStamp& stamp, bool whole, std::int64_t tailFrom,
                     const std::stop_token& stop = {}, const detail::TDigestProbeHook& probe = {}) noexcept
{
    bool wantWhole = false;
    bool wantTail = false;
    if (!Wanted(stamp, whole, tailFrom, wantWhole, wantTail))
        return {};
    try {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || StampOfStat(st) != stamp)
            return {};
        const std::int64_t size = stamp.Size;
        tailFrom = std::clamp<std::int64_t>(tailFrom, 0, size);
        TDigestSum all(size);
        TDigestSum tail(size - tailFrom);
        std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(
            std::max<std::int64_t>(size, 1), std::int64_t(kDigestPiece))));
        std::int64_t at = wantWhole ? 0 : tailFrom;
        while (at < size) {
            if (stop.stop_requested())
                return {};
            if (probe)
                probe(at, stop);
            const auto ask = static_cast<std::size_t>(std::min<std::int64_t>(size - at, std::int64_t(buffer.size())));
            const ssize_t r = ::pread(fd, buffer.data(), ask, static_cast<off_t>(at));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return {};
            const auto n = static_cast<std::size_t>(r);
            if (wantWhole)
                all.Add(buffer.data(), n);
            if (wantTail && at + r > tailFrom) {
                const auto skip = static_cast<std::size_t>(std::max<std::int64_t>(tailFrom - at, 0));
                tail.Add(buffer.data() + skip, n - skip);
            }
            at += r;
        }
        if (::fstat(fd, &st) != 0 || StampOfStat(st) != stamp)
            return {};
        TDigests digests;
        if (wantWhole)
            digests.Whole = all.Value();
        if (wantTail)
            digests.Tail = tail.Value();
        return digests;
    } catch (...) {
        return {};
    }
}

} // namespace

void ThrowWriteFailure(const QString& fileName, const platform::TWriteResult& result)
{
    QString message = CreateMessage(fileName);
    if (!result.Message.isEmpty())
        message += u'\n' + result.Message;
    if (result.Lost != platform::TOwnerLoss::None)
        throw EOwnerNotKept(message.toStdString(), result.Lost);
    throw EFCreateError(message.toStdString());
}

namespace detail {

// One file's digests: already known, or being taken on a worker thread
// that reads a descriptor of its own. Going away asks the worker to stop
// and joins it (it stops before its next piece).
class TDigestJob {
public:
    explicit TDigestJob(const TDigests& known) : known_(known) {}
    TDigestJob(int fd, const TFileStamp& stamp, bool whole, std::int64_t tailFrom, detail::TDigestProbeHook probe)
        : fd_(fd)
    {
        std::promise<TDigests> promise;
        result_ = promise.get_future().share();
        worker_ = std::jthread([this, stamp, whole, tailFrom, probe = std::move(probe),
                                promise = std::move(promise)](std::stop_token stop) mutable {
            promise.set_value(ReadDigests(fd_.Get(), stamp, whole, tailFrom, stop, probe));
        });
    }
    TDigestJob(const TDigestJob&) = delete;
    TDigestJob& operator=(const TDigestJob&) = delete;

    [[nodiscard]] const TDigests& Result() const
    {
        return result_.valid() ? result_.get() : known_;
    }

private:
    // Declared in this order so that the worker is joined before its
    // descriptor is closed.
    Fd fd_;
    TDigests known_;
    std::shared_future<TDigests> result_;
    std::jthread worker_;
};

} // namespace detail

TFileDigest TFileDigest::Known(std::optional<std::uint64_t> whole)
{
    return TFileDigest(std::make_shared<const detail::TDigestJob>(TDigests{whole, std::nullopt}));
}

std::optional<std::uint64_t> TFileDigest::Whole() const
{
    return job_ ? job_->Result().Whole : std::nullopt;
}

std::optional<std::uint64_t> TFileDigest::Tail() const
{
    return job_ ? job_->Result().Tail : std::nullopt;
}

TFileDigest DigestFile(int fd, const TFileStamp& stamp, bool whole, std::int64_t tailFrom)
{
    bool wantWhole = false;
    bool wantTail = false;
    if (fd < 0 || !Wanted(stamp, whole, tailFrom, wantWhole, wantTail))
        return {};
    const std::int64_t from = wantWhole ? 0 : std::clamp<std::int64_t>(tailFrom, 0, stamp.Size);
    const detail::TDigestProbeHook probe = DigestProbeHook();
    if (stamp.Size - from > std::int64_t(kDigestPiece)) {
        // A worker of its own reads a descriptor of its own, which stays
        // open however long the caller's does.
        Fd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (copy.IsOpen()) {
            try {
                auto job = std::make_shared<const detail::TDigestJob>(copy.Get(), stamp, whole, tailFrom, probe);
                (void)copy.Release();
                return TFileDigest(std::move(job));
            } catch (const std::system_error&) {
                // No thread to be had: taken here, as a small one is.
            }
        }
    }
    return TFileDigest(std::make_shared<const detail::TDigestJob>(ReadDigests(fd, stamp, whole, tailFrom, {}, probe)));
}

TSourceFile::TSourceFile(int fd, const TFileStamp& stamp, std::int64_t digestFrom, bool whole)
    : fd_(fd), stamp_(stamp), digestFrom_(std::max<std::int64_t>(digestFrom, 0)),
      digest_(DigestFile(fd, stamp, whole, digestFrom_)), checkedSeconds_(stamp.ChangedSeconds),
      checkedNanoseconds_(stamp.ChangedNanoseconds)
{
}

TSourceFile::~TSourceFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TSourceFile::Unchanged() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return false;
    const TFileStamp now = StampOfStat(st);
    if (now == stamp_)
        return true;
    if (!now.SameButChangeTime(stamp_))
        return false;
    const std::optional<std::uint64_t> digest = digest_.Tail();
    if (!digest)
        return false;
    if (now.ChangedSeconds == checkedSeconds_ && now.ChangedNanoseconds == checkedNanoseconds_)
        return true;
    // Read again as the file is now, checked against its stamp now before
    // and after: a write during the read moves the time on.
    if (ReadDigests(fd_, now, false, digestFrom_).Tail != digest)
        return false;
    checkedSeconds_ = now.ChangedSeconds;
    checkedNanoseconds_ = now.ChangedNanoseconds;
    return true;
}

TFileStamp StampOf(const QString& fileName)
{
    struct stat st {};
    if (fileName.isEmpty() || ::stat(NativeName(fileName).c_str(), &st) != 0)
        return {};
    return StampOfStat(st);
}

TFileCheck CheckOf(const QString& fileName)
{
    TFileCheck check;
    if (fileName.isEmpty())
        return check;
    Fd fd(::open(NativeName(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0) {
        check.Stamp = StampOf(fileName);
        return check;
    }
    check.Stamp = StampOfStat(st);
    check.Digest = DigestFile(fd.Get(), check.Stamp, true);
    return check;
}

EDocumentLoad::EDocumentLoad(TLoadFailure failure, const QString& fileName)
    : EFOpenError(LoadMessage(failure, fileName).toStdString()), failure_(failure)
{
}

// Gives -1 for an empty name, a failed stat or a folder; WriteDocument clamps the difference it
// computes from this to 0.
std::int64_t GetFileSize(const QString& fileName)
{
    struct stat st {};
    if (fileName.isEmpty() || ::stat(NativeName(fileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// Out-of-range counts fall back to 0 rather than to the nearest limit: 2000 becomes 0, not 1024.
std::int32_t DivisionCountOrDefault(std::int32_t divisionCount) noexcept
{
    return divisionCount >= -1 && divisionCount <= 1024 ? divisionCount : 0;
}

// Only multiples of 1024 from 1024 to 262144 pass; 5000 becomes 16384. Applying it twice changes
// nothing, so DivideData can repeat it on values LoadDocument already checked.
std::int32_t DivisionSizeOrDefault(std::int32_t divisionSize) noexcept
{
    return divisionSize >= 1024 && divisionSize <= 262144 && divisionSize % 1024 == 0 ? divisionSize
                                                                                        : 16384;
}

// The data must not be a view of the store's own memory, because the division clears the store
// while the data is still being read.
TDivision DivideData(std::string_view data, TInfoList& store, std::int32_t divisionCount,
                     std::int32_t divisionSize)
{
    TDivision division;
    division.DivisionCount = DivisionCountOrDefault(divisionCount);
    division.DivisionSize = DivisionSizeOrDefault(divisionSize);
    MemoryStreamBuf buffer(data);
    std::istream in(&buffer);
    store.LoadDividedFromStream(in, division.DivisionCount, division.DivisionSize);
    // Empty data still leaves one empty block, so the store agrees with a BlockCount of 1.
    if (data.empty()) {
        store.Clear();
        store.AddText({}, {});
        division.BlockCount = 1;
        division.BlockSize = 0;
    } else {
        division.BlockCount = store.Count();
        // A count of 0 puts everything in one block, whose size is then the data's: 5000 bytes
        // give 5000. Otherwise the division size is reported, even if the last block is shorter.
        division.BlockSize = division.DivisionCount == 0 ? static_cast<std::int32_t>(data.size())
                                                         : division.DivisionSize;
    }
    return division;
}

TDocumentLoad LoadDocument(const QString& fileName, TInfoList& store, std::int32_t divisionCount,
                           std::int32_t divisionSize)
{
    const std::string native = NativeName(fileName);
    struct stat st {};
    if (fileName.isEmpty() || ::stat(native.c_str(), &st) != 0) {
        const bool missing = fileName.isEmpty() || errno == ENOENT || errno == ENOTDIR;
        throw EDocumentLoad(missing ? TLoadFailure::Missing : TLoadFailure::Unreadable, fileName);
    }
    if (S_ISDIR(st.st_mode))
        throw EDocumentLoad(TLoadFailure::Folder, fileName);
    // Opening a device can do things (rewind a tape, take a terminal), and
    // none of them has bytes to divide: refused before the open.
    if (!S_ISREG(st.st_mode))
        throw EDocumentLoad(TLoadFailure::Unreadable, fileName);

    // O_NONBLOCK: a FIFO must not hang the window in open().
    Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.IsOpen())
        throw EDocumentLoad(errno == ENOENT ? TLoadFailure::Missing : TLoadFailure::Unreadable,
                            fileName);

    std::int32_t count = DivisionCountOrDefault(divisionCount);
    std::int32_t size = DivisionSizeOrDefault(divisionSize);
    std::string buffer;
    std::int64_t fileSize = 0;
    TFileStamp stamp;
    bool stable = false;
    for (int attempt = 0; attempt < 4 && !stable; ++attempt) {
        struct stat before {};
        if (::fstat(fd.Get(), &before) != 0)
            throw EDocumentLoad(TLoadFailure::Unreadable, fileName);
        if (S_ISDIR(before.st_mode))
            throw EDocumentLoad(TLoadFailure::Folder, fileName);
        // Devices, sockets and FIFOs have no size to divide.
        if (!S_ISREG(before.st_mode))
            throw EDocumentLoad(TLoadFailure::Unreadable, fileName);
        fileSize = before.st_size;
        count = DivisionCountOrDefault(divisionCount);
        size = DivisionSizeOrDefault(divisionSize);
        if (fileSize > kLargeFileSize) {
            count = kLargeFileDivisionCount;
            size = kLargeFileDivisionSize;
        }
        // The most the division can take: whole blocks plus one extension
        // byte after each block but the last. One byte more shows whether
        // the file goes on.
        std::int64_t limit = fileSize;
        if (count > 0)
            limit = std::min<std::int64_t>(fileSize, std::int64_t(count) * size + (count - 1));
        const std::int64_t expected = fileSize > limit ? limit + 1 : fileSize;
        if (LoadProbeHook())
            LoadProbeHook()(attempt);
        const std::int64_t got = ReadPrefix(fd.Get(), buffer, limit + 1);
        if (got < 0)
            throw EDocumentLoad(TLoadFailure::Unreadable, fileName);
        struct stat after {};
        if (::fstat(fd.Get(), &after) != 0)
            throw EDocumentLoad(TLoadFailure::Unreadable, fileName);
        stable = got == expected && SameState(before, after);
        stamp = StampOfStat(after);
    }
    if (!stable)
        throw EDocumentLoad(TLoadFailure::Unstable, fileName);

    TDocumentLoad result;
    result.FileSize = fileSize;
    result.Division = DivideData(buffer, store, count, size);
    result.WholeFile = store.Size() >= fileSize;
    result.Stamp = stamp;
    if (!result.WholeFile) {
        // The file stays open for the rest, and its digests are taken from
        // it after this returns: the rest's for the save, the whole file's
        // for the document's own check.
        const int raw = fd.Get();
        auto file = std::make_shared<const TSourceFile>(raw, stamp, store.Size(), true);
        (void)fd.Release();
        result.Digest = file->Digest();
        result.Rest = TDocumentRest{fileName, store.Size(), std::move(file)};
    } else if (buffer.size() <= kDigestPiece) {
        // The whole file is in the buffer, read between two equal stamps.
        TDigestSum sum(fileSize);
        sum.Add(reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size());
        result.Digest = TFileDigest::Known(sum.Value());
    } else {
        result.Digest = DigestFile(fd.Get(), stamp, true);
    }
    return result;
}

platform::TReplace ReplaceOf(TSaveWay way) noexcept
{
    switch (way) {
    case TSaveWay::ReplaceWithUserGroup:
        return platform::TReplace::UserGroup;
    case TSaveWay::InPlace:
        return platform::TReplace::InPlace;
    case TSaveWay::Replace:
        break;
    }
    return platform::TReplace::KeepOwner;
}

TDocumentRest WriteDocument(const QString& target, std::string_view blocks, std::string_view setAside,
                            const TDocumentRest& rest, TLinkPolicy links)
{
    platform::TWriteOptions options;
    options.Links = links == TLinkPolicy::ReplaceLink ? platform::TLinkMode::ReplaceLink
                                                      : platform::TLinkMode::WriteThrough;
    return WriteDocument(target, blocks, setAside, rest, options);
}

TDocumentRest WriteDocument(const QString& target, std::string_view blocks, std::string_view setAside,
                            const TDocumentRest& rest, const platform::TWriteOptions& options)
{
    if (target.isEmpty())
        ThrowCreateError(target);
    if (rest.File && !rest.File->Unchanged())
        throw EFCreateError(QStringLiteral("ファイル %2 を作成できません\n%1 は読み込んだ後に他のプログラムによって"
                                           "書き換えられたため、読み込んでいない部分を保存できません。"
                                           "%2 は変更されていません。")
                                .arg(platform::DisplayPath(rest.Source), platform::DisplayPath(target))
                                .toStdString());
    std::vector<platform::TPiece> pieces{blocks, setAside};
    std::int64_t restSize = 0;
    if (!rest.IsEmpty()) {
        const std::int64_t offset = std::max<std::int64_t>(rest.Offset, 0);
        pieces.emplace_back(platform::TFileRange{rest.Source, rest.File ? rest.File->Fd() : -1, offset,
                                                 platform::kToTheEnd});
        restSize = rest.File ? std::max<std::int64_t>(0, rest.File->Stamp().Size - offset)
                             : std::max<std::int64_t>(0, GetFileSize(rest.Source) - offset);
    }
    // A save that cannot fit is refused before a byte is written, rather
    // than after gigabytes.
    std::int64_t reclaimed = 0;
    if (options.Replace == platform::TReplace::InPlace) {
        struct stat st {};
        if (::stat(NativeName(target).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            reclaimed = static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    CheckFreeSpace(target, static_cast<std::int64_t>(blocks.size() + setAside.size()) + restSize, reclaimed);
    const platform::TWriteResult result = platform::WriteAtomically(target, pieces, options);
    if (!result)
        ThrowWriteFailure(target, result);

    if (setAside.empty() && rest.IsEmpty())
        return {};
    const auto offset = static_cast<std::int64_t>(blocks.size());
    const auto size = offset + static_cast<std::int64_t>(setAside.size()) + restSize;
    return TDocumentRest{target, offset, OpenWritten(target, size, offset)};
}

std::shared_ptr<const TSourceFile> OpenWrittenFile(const QString& target, std::int64_t size,
                                                   std::int64_t digestFrom)
{
    return OpenWritten(target, size, digestFrom);
}

// Hands back the previous hook, so a caller can put it back afterwards.
detail::TLoadProbeHook detail::SetLoadProbeHook(TLoadProbeHook hook)
{
    return std::exchange(LoadProbeHook(), std::move(hook));
}

detail::TDigestProbeHook detail::SetDigestProbeHook(TDigestProbeHook hook)
{
    return std::exchange(DigestProbeHook(), std::move(hook));
}

TDocumentRest WriteDocument(const QString& target, const TInfoList& store, std::string_view setAside,
                            const TDocumentRest& rest, TLinkPolicy links)
{
    // Passes the store's blocks as one continuous view, without copying them here.
    return WriteDocument(target, store.Memory(), setAside, rest, links);
}

} // namespace peruka
