#include "editor/DocumentFile.h"

#include "model/MemoryStream.h"

#include "model/InfoList.h"
#include "platform/AtomicFile.h"
#include "platform/Path.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cerrno>
#include <istream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka {

namespace {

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

// The toolkit's message, then what the writer found on the lines after it.
[[noreturn]] void ThrowCreateError(const QString& fileName, const platform::TWriteResult& result)
{
    QString message = CreateMessage(fileName);
    if (!result.Message.isEmpty())
        message += u'\n' + result.Message;
    if (result.Lost != platform::TOwnerLoss::None)
        throw EOwnerNotKept(message.toStdString(), result.Lost);
    throw EFCreateError(message.toStdString());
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
        const ssize_t r = ::pread(fd, buffer.data() + got, static_cast<std::size_t>(want - got), got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        got += r;
    }
    buffer.resize(static_cast<std::size_t>(got));
    return got;
}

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
    auto file = std::make_shared<const TSourceFile>(raw, stamp, restFrom);
    (void)fd.Release();
    return file;
}

} // namespace

namespace {

// A 64-bit digest of the file's bytes from `from` to `size` (not a
// cryptographic one: it tells a changed file from its own old bytes);
// nothing when they cannot be read whole.
std::optional<std::uint64_t> DigestOf(int fd, std::int64_t from, std::int64_t size)
{
    std::uint64_t h = 0x243F6A8885A308D3ull ^ static_cast<std::uint64_t>(size - from);
    std::vector<unsigned char> buffer(std::size_t(1) << 20);
    std::int64_t at = from;
    while (at < size) {
        const auto ask = static_cast<std::size_t>(std::min<std::int64_t>(size - at, std::int64_t(buffer.size())));
        const ssize_t r = ::pread(fd, buffer.data(), ask, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return std::nullopt;
        std::size_t i = 0;
        const auto n = static_cast<std::size_t>(r);
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, buffer.data() + i, 8);
            h = std::rotl((h ^ w) * 0x9E3779B97F4A7C15ull, 29);
        }
        for (; i < n; ++i)
            h = std::rotl((h ^ buffer[i]) * 0xC2B2AE3D27D4EB4Full, 23);
        at += r;
    }
    return h;
}

// The digest of all of an open file that `stamp` describes; nothing when
// too large, unreadable, or written to meanwhile.
std::optional<std::uint64_t> WholeDigest(int fd, const TFileStamp& stamp)
{
    if (!stamp.IsFile() || stamp.Size > kSourceDigestLimit)
        return std::nullopt;
    auto digest = DigestOf(fd, 0, stamp.Size);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || StampOfStat(st) != stamp)
        return std::nullopt;
    return digest;
}

} // namespace

TSourceFile::TSourceFile(int fd, const TFileStamp& stamp, std::int64_t digestFrom)
    : fd_(fd), stamp_(stamp), digestFrom_(std::max<std::int64_t>(digestFrom, 0)),
      checkedSeconds_(stamp.ChangedSeconds), checkedNanoseconds_(stamp.ChangedNanoseconds)
{
    if (stamp.Size - digestFrom_ > kSourceDigestLimit)
        return;
    digest_ = DigestOf(fd, digestFrom_, stamp.Size);
    // A file written to while its digest was taken has no digest to trust.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || StampOfStat(st) != stamp)
        digest_.reset();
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
    if (!now.SameButChangeTime(stamp_) || !digest_)
        return false;
    if (now.ChangedSeconds == checkedSeconds_ && now.ChangedNanoseconds == checkedNanoseconds_)
        return true;
    if (DigestOf(fd_, digestFrom_, stamp_.Size) != digest_)
        return false;
    // Read again after the digest: a write during it moves the time on.
    struct stat after {};
    if (::fstat(fd_, &after) != 0 || StampOfStat(after) != now)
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
    check.Digest = WholeDigest(fd.Get(), check.Stamp);
    return check;
}

EDocumentLoad::EDocumentLoad(TLoadFailure failure, const QString& fileName)
    : EFOpenError(LoadMessage(failure, fileName).toStdString()), failure_(failure)
{
}

std::int64_t GetFileSize(const QString& fileName)
{
    struct stat st {};
    if (fileName.isEmpty() || ::stat(NativeName(fileName).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int32_t DivisionCountOrDefault(std::int32_t divisionCount) noexcept
{
    return divisionCount >= -1 && divisionCount <= 1024 ? divisionCount : 0;
}

std::int32_t DivisionSizeOrDefault(std::int32_t divisionSize) noexcept
{
    return divisionSize >= 1024 && divisionSize <= 262144 && divisionSize % 1024 == 0 ? divisionSize
                                                                                        : 16384;
}

TDivision DivideData(std::string_view data, TInfoList& store, std::int32_t divisionCount,
                     std::int32_t divisionSize)
{
    TDivision division;
    division.DivisionCount = DivisionCountOrDefault(divisionCount);
    division.DivisionSize = DivisionSizeOrDefault(divisionSize);
    MemoryStreamBuf buffer(data);
    std::istream in(&buffer);
    store.LoadDividedFromStream(in, division.DivisionCount, division.DivisionSize);
    if (data.empty()) {
        store.Clear();
        store.AddText({}, {});
        division.BlockCount = 1;
        division.BlockSize = 0;
    } else {
        division.BlockCount = store.Count();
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
    result.Digest = WholeDigest(fd.Get(), stamp);
    if (!result.WholeFile) {
        const int raw = fd.Get();
        result.Rest = TDocumentRest{fileName, store.Size(), std::make_shared<const TSourceFile>(raw, stamp, store.Size())};
        (void)fd.Release();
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
    const platform::TWriteResult result = platform::WriteAtomically(target, pieces, options);
    if (!result)
        ThrowCreateError(target, result);

    if (setAside.empty() && rest.IsEmpty())
        return {};
    const auto offset = static_cast<std::int64_t>(blocks.size());
    const auto size = offset + static_cast<std::int64_t>(setAside.size()) + restSize;
    return TDocumentRest{target, offset, OpenWritten(target, size, offset)};
}

detail::TLoadProbeHook detail::SetLoadProbeHook(TLoadProbeHook hook)
{
    return std::exchange(LoadProbeHook(), std::move(hook));
}

TDocumentRest WriteDocument(const QString& target, const TInfoList& store, std::string_view setAside,
                            const TDocumentRest& rest, TLinkPolicy links)
{
    return WriteDocument(target, store.Memory(), setAside, rest, links);
}

} // namespace peruka
