#include "editor/DocumentFile.h"

#include "model/MemoryStream.h"

#include "model/InfoList.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
    return QFile::encodeName(name).toStdString();
}

QString LoadMessage(TLoadFailure failure, const QString& fileName)
{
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

[[noreturn]] void ThrowCreateError(const QString& fileName)
{
    throw EFCreateError(QStringLiteral("ファイル %1 を作成できません").arg(fileName).toStdString());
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
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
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

// --- writing ---------------------------------------------------------------

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string LeafOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at (which need not exist yet);
// empty for a loop.
std::string FollowLinks(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 2);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return path;
        std::string next(target.data(), static_cast<std::size_t>(n));
        path = (!next.empty() && next[0] == '/') ? next : FolderOf(path) + "/" + next;
    }
    return {};
}

mode_t CurrentUmask()
{
    // Reading it from /proc leaves the process's umask alone, which calling
    // umask() twice would not for other threads.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(f);
        if (found)
            return static_cast<mode_t>(value);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool WriteAll(int fd, std::string_view bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    return true;
}

// Copies `in` from `offset` to its end onto the end of `out`.
bool CopyRest(int in, std::int64_t offset, int out)
{
    off_t from = static_cast<off_t>(offset);
    // copy_file_range lets the file system share extents instead of moving
    // the bytes through user space; fall back where it is not offered.
    for (;;) {
        const ssize_t n = ::copy_file_range(in, &from, out, nullptr, 1 << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP
            && errno != EBADF && errno != EPERM)
            return false;
        break;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t r = ::pread(in, buffer.data(), buffer.size(), from);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0)
            return true;
        if (!WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(r))))
            return false;
        from += r;
    }
}

// A temporary file beside `final`, removed unless Commit renamed it.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& final)
    {
        std::string leaf = LeafOf(final);
        // Leave room for the dot and the suffix within NAME_MAX, cutting on
        // a UTF-8 character boundary.
        if (leaf.size() > 200) {
            std::size_t cut = 200;
            while (cut > 0 && (static_cast<unsigned char>(leaf[cut]) & 0xC0) == 0x80)
                --cut;
            leaf.resize(cut);
        }
        std::string pattern = FolderOf(final) + "/." + leaf + ".peruka-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            fd_ = fd;
            path_ = name.data();
        }
    }
    ~TemporaryFile() { Discard(); }

    // Closes and removes the file unless it was committed.
    void Discard() noexcept
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (!path_.empty() && !committed_)
            ::unlink(path_.c_str());
        path_.clear();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] int Get() const noexcept { return fd_; }
    [[nodiscard]] bool IsOpen() const noexcept { return fd_ >= 0; }

    // Flushes to disk and renames over `final`.
    bool Commit(const std::string& final)
    {
        if (::fsync(fd_) != 0)
            return false;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            return false;
        if (::rename(path_.c_str(), final.c_str()) != 0)
            return false;
        committed_ = true;
        // The rename itself reaches the disk with the folder's entry.
        Fd folder(::open(FolderOf(final).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.IsOpen())
            ::fsync(folder.Get());
        return true;
    }

private:
    int fd_ = -1;
    std::string path_;
    bool committed_ = false;
};

// Gives the temporary the old file's permission bits, owner and group, or
// the bits a new file would get.
void TakeAttributes(int fd, const struct stat* old)
{
    if (!old) {
        ::fchmod(fd, 0666 & ~CurrentUmask());
        return;
    }
    mode_t mode = old->st_mode & 07777;
    if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
            // Another owner cannot be given; a group of ours can.
            if (::fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0)
                mode &= ~static_cast<mode_t>(S_ISGID);
            mode &= ~static_cast<mode_t>(S_ISUID);
        }
    }
    ::fchmod(fd, mode);
}

} // namespace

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
    }
    if (!stable)
        throw EDocumentLoad(TLoadFailure::Unstable, fileName);

    TDocumentLoad result;
    result.FileSize = fileSize;
    result.Division = DivideData(buffer, store, count, size);
    result.WholeFile = store.Size() >= fileSize;
    if (!result.WholeFile)
        result.Rest = TDocumentRest{fileName, store.Size()};
    return result;
}

TDocumentRest WriteDocument(const QString& target, std::string_view blocks, std::string_view setAside,
                            const TDocumentRest& rest, TLinkPolicy links)
{
    if (target.isEmpty())
        ThrowCreateError(target);
    std::string final = NativeName(target);
    if (links == TLinkPolicy::WriteThrough) {
        final = FollowLinks(final);
        if (final.empty())
            ThrowCreateError(target);
    }

    struct stat old {};
    bool exists = ::lstat(final.c_str(), &old) == 0;
    if (exists && S_ISLNK(old.st_mode)) {
        // Only with ReplaceLink: the link goes, a new file takes its name.
        exists = false;
    } else if (exists) {
        // A rename would replace a read-only file or a device without
        // asking; refuse as writing it in place would.
        if (!S_ISREG(old.st_mode) || ::access(final.c_str(), W_OK) != 0)
            ThrowCreateError(target);
    }

    Fd source(rest.IsEmpty() ? -1
                             : ::open(NativeName(rest.Source).c_str(),
                                      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!rest.IsEmpty()) {
        struct stat st {};
        if (!source.IsOpen() || ::fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            ThrowCreateError(target);
    }

    TemporaryFile temporary(final);
    if (!temporary.IsOpen())
        ThrowCreateError(target);
    // Removed before the throw, not only by the destructor: an exception
    // that nobody catches may end the program without unwinding.
    const auto fail = [&] {
        temporary.Discard();
        ThrowCreateError(target);
    };
    TakeAttributes(temporary.Get(), exists ? &old : nullptr);
    if (!WriteAll(temporary.Get(), blocks) || !WriteAll(temporary.Get(), setAside))
        fail();
    if (source.IsOpen()
        && !CopyRest(source.Get(), std::max<std::int64_t>(rest.Offset, 0), temporary.Get()))
        fail();
    if (!temporary.Commit(final))
        fail();

    if (setAside.empty() && rest.IsEmpty())
        return {};
    return TDocumentRest{target, static_cast<std::int64_t>(blocks.size())};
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
