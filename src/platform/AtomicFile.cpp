// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AtomicFile.h"

#include "platform/Path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka::platform {
namespace {

// Linux gives up on symbolic link chains after 40 hops; so do we.
constexpr int kMaxLinkHops = 40;
// Bytes handed to one write or copy call: small enough for the test hook
// to see a large save midway, large enough to cost nothing.
constexpr std::size_t kChunk = std::size_t(8) << 20;
// ".", the leaf, ".peruka-" and six random letters within NAME_MAX.
constexpr std::string_view kTemporaryTag = ".peruka-";
constexpr std::size_t kRandomLetters = 6;
constexpr std::size_t kMaxTemporaryLeaf = NAME_MAX - 1 - kTemporaryTag.size() - kRandomLetters;

detail::TWriteHooks& Hooks()
{
    static detail::TWriteHooks hooks;
    return hooks;
}

// Closes a descriptor when it goes out of scope.
class TFd {
public:
    explicit TFd(int fd = -1) noexcept : fd_(fd) {}
    ~TFd() { Close(); }
    TFd(TFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    TFd& operator=(TFd&& other) noexcept
    {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    [[nodiscard]] int Get() const noexcept { return fd_; }
    [[nodiscard]] bool IsOpen() const noexcept { return fd_ >= 0; }
    // Closes now; the errno of a failed close (a write-back that failed on
    // a network file system), else 0.
    int Close() noexcept
    {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every step of a write answers with a TWriteResult, as the writer does:
// a successful one lets the next step go on, a failed one is handed back
// to the caller as it stands. Only the wrappers of single system calls
// answer with an errno, as the calls themselves do; the step that called
// them puts it into words.

TWriteResult Success()
{
    return TWriteResult{true, 0, {}, TOwnerLoss::None};
}

// A failure with the system's reason on a line of its own.
TWriteResult Failure(int error, QString message)
{
    message += u'\n' + ReasonText(error);
    return TWriteResult{false, error, std::move(message), TOwnerLoss::None};
}

// A refusal the message says all about.
TWriteResult Refusal(int error, QString message)
{
    return TWriteResult{false, error, std::move(message), TOwnerLoss::None};
}

// An error the test hook puts in place of a write's own (0: none).
int InjectedError(std::int64_t written)
{
    return Hooks().FailWrite ? Hooks().FailWrite(written) : 0;
}

// The umask, read from /proc so that the process's own is never changed
// (umask() would change it for every thread for a moment).
mode_t CurrentUmask()
{
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        std::fclose(f);
        if (found)
            return static_cast<mode_t>(value & 0777);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The file a chain of symbolic links ends at, existing or not; 0 or the
// reason it cannot be followed (ELOOP for a loop).
int FollowLinks(std::string& path)
{
    for (int hop = 0;; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (hop == kMaxLinkHops)
            return ELOOP;
        std::string next(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), next.data(), next.size());
        if (n < 0)
            return errno;
        if (static_cast<std::size_t>(n) >= next.size())
            return ENAMETOOLONG;
        next.resize(static_cast<std::size_t>(n));
        path = (!next.empty() && next[0] == '/') ? next : FolderOf(path) + "/" + next;
    }
}

// The leaf cut to `limit` bytes without splitting a UTF-8 character (a
// name in another encoding is cut at the limit).
std::string CutLeaf(const std::string& leaf, std::size_t limit)
{
    if (leaf.size() <= limit)
        return leaf;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(leaf[cut]) & 0xC0) == 0x80)
        --cut;
    return leaf.substr(0, cut > 0 ? cut : limit);
}

// A fresh hidden name for a temporary of `leaf`, within NAME_MAX.
std::string TemporaryName(const std::string& leaf)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::string name = "." + CutLeaf(leaf, kMaxTemporaryLeaf) + std::string(kTemporaryTag);
    for (std::size_t i = 0; i < kRandomLetters; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

void ReportProgress(std::int64_t written)
{
    if (Hooks().AfterChunk)
        Hooks().AfterChunk(written);
}

// Writes all of `bytes`; 0 or errno.
int WriteAll(int fd, std::string_view bytes, std::int64_t& written)
{
    while (!bytes.empty()) {
        if (const int injected = InjectedError(written))
            return injected;
        const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kChunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        written += n;
        ReportProgress(written);
    }
    return 0;
}

// An open source for each file piece (-1 for byte pieces), the descriptors
// this writer opened itself owned by `opened`.
struct TSources {
    std::vector<int> Fds;
    std::vector<TFd> Opened;
};

QString SourceName(const TFileRange& range)
{
    return range.Path.isEmpty() ? QStringLiteral("(読み込み元)") : DisplayPath(range.Path);
}

TWriteResult SourceFailure(const TFileRange& range, int error)
{
    return Failure(error, QStringLiteral("%1 を読み込めません。").arg(SourceName(range)));
}

TWriteResult SourceCutShort(const TFileRange& range)
{
    return Refusal(EIO, QStringLiteral("%1 が読み込む範囲の途中で終わっています。").arg(SourceName(range)));
}

TWriteResult OpenSources(std::span<const TPiece> pieces, TSources& sources)
{
    sources.Fds.assign(pieces.size(), -1);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto* range = std::get_if<TFileRange>(&pieces[i]);
        if (!range)
            continue;
        if (range->Offset < 0 || range->Length < kToTheEnd)
            return Refusal(EINVAL, QStringLiteral("%1 の読み込む範囲が正しくありません。").arg(SourceName(*range)));
        int fd = range->Fd;
        if (fd < 0) {
            // O_NONBLOCK: a FIFO put in the file's place must not hang the save.
            fd = ::open(PathBytes(range->Path).c_str(),
                        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd < 0)
                return SourceFailure(*range, errno);
            sources.Opened.emplace_back(fd);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return SourceFailure(*range, errno);
        if (!S_ISREG(st.st_mode))
            return Refusal(EINVAL, QStringLiteral("%1 は普通のファイルではありません。").arg(SourceName(*range)));
        sources.Fds[i] = fd;
    }
    return Success();
}

// The state shared by the steps of one write.
struct TJob {
    QString Name;               // the target as the caller named it, as shown
    int Folder = -1;            // the target's folder, open
    std::string Leaf;           // the target's name in it
    std::optional<struct stat> Old; // the file being replaced, if any
    std::span<const TPiece> Pieces;
    const TSources* Sources = nullptr;
    TWriteOptions Options;
};

TWriteResult WriteFailure(const TJob& job, int error)
{
    return Failure(error, QStringLiteral("%1 に書き込めません。").arg(job.Name));
}

// Whether a copy call refused the pair of files (rather than failing to
// read or write them): the next way of copying is tried instead.
bool Refused(int error) noexcept
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP || error == EBADF
        || error == EPERM || error == ETXTBSY;
}

// Tells the kernel that `fd` is read straight through for a while (its
// read-ahead grows and runs ahead of the copy), then back to normal for
// the document that keeps reading single blocks from the same descriptor.
class TSequentialRead {
public:
    explicit TSequentialRead(int fd) noexcept : fd_(fd) { (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }
    ~TSequentialRead() { (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_NORMAL); }
    TSequentialRead(const TSequentialRead&) = delete;
    TSequentialRead& operator=(const TSequentialRead&) = delete;

private:
    int fd_;
};

// Appends the bytes of `range` (read from `in`) to `out`, the new content
// of the job's target.
TWriteResult CopyRange(const TJob& job, const TFileRange& range, int in, int out, std::int64_t& written)
{
    off_t offset = static_cast<off_t>(range.Offset);
    const bool toTheEnd = range.Length == kToTheEnd;
    std::int64_t left = range.Length;
    auto want = [&] {
        return toTheEnd ? kChunk : static_cast<std::size_t>(std::min<std::int64_t>(left, kChunk));
    };
    // Without the hint a source that is not in the page cache is read a
    // little at a time behind each call, and a save of gigabytes waits on
    // the disk several times as long as a copy by cp does.
    const TSequentialRead sequential(in);
    // The ways of copying, best first: copy_file_range keeps the bytes in
    // the kernel (and lets a file system share extents); sendfile keeps them
    // in the kernel between file systems, which copy_file_range may refuse;
    // reads and writes go where neither is offered.
    enum class TWay { CopyFileRange, SendFile, ReadWrite };
    TWay way = TWay::CopyFileRange;
    while (way != TWay::ReadWrite && (toTheEnd || left > 0)) {
        if (const int injected = InjectedError(written))
            return WriteFailure(job, injected);
        const ssize_t n = way == TWay::CopyFileRange ? ::copy_file_range(in, &offset, out, nullptr, want(), 0)
                                                     : ::sendfile(out, in, &offset, want());
        if (n > 0) {
            left -= n;
            written += n;
            ReportProgress(written);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (Refused(errno)) {
            way = way == TWay::CopyFileRange ? TWay::SendFile : TWay::ReadWrite;
            continue;
        }
        // Neither call says which end failed; a full disk, a quota or a
        // size limit (the usual reasons) are the target's.
        return WriteFailure(job, errno);
    }
    if (way == TWay::ReadWrite) {
        std::vector<char> buffer(std::size_t(1) << 20);
        while (toTheEnd || left > 0) {
            const std::size_t ask = std::min(buffer.size(), want());
            const ssize_t r = ::pread(in, buffer.data(), ask, offset);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                return SourceFailure(range, errno);
            }
            if (r == 0)
                break;
            if (const int error = WriteAll(out, std::string_view(buffer.data(), std::size_t(r)), written))
                return WriteFailure(job, error);
            offset += r;
            left -= r;
        }
    }
    if (!toTheEnd && left > 0)
        return SourceCutShort(range);
    return Success();
}

QString GroupName(gid_t gid)
{
    if (const struct group* g = ::getgrgid(gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(gid);
}

QString UserName(uid_t uid)
{
    if (const struct passwd* p = ::getpwuid(uid))
        return QString::fromLocal8Bit(p->pw_name);
    return QString::number(uid);
}

TWriteResult OwnerFailure(const TJob& job, int error, TOwnerLoss lost)
{
    QString message;
    if (lost == TOwnerLoss::Group)
        message = QStringLiteral("%1 のグループ (%2) を新しい内容のファイルに引き継げないため、保存しませんでした。"
                                 "あなたはこのグループに属していません。")
                      .arg(job.Name, GroupName(job.Old->st_gid));
    else
        message = QStringLiteral("%1 の所有者 (%2) とグループを新しい内容のファイルに引き継げないため、"
                                 "保存しませんでした。")
                      .arg(job.Name, UserName(job.Old->st_uid));
    TWriteResult result = Failure(error, std::move(message));
    result.Lost = lost;
    return result;
}

// Gives the temporary the old file's owner and group before any byte is
// written: a save that cannot keep them fails at once (or, with UserGroup,
// keeps the user's group where only the group is out of reach).
TWriteResult TakeOwner(const TJob& job, int fd)
{
    if (!job.Old || job.Options.Replace == TReplace::UserOwned)
        return Success();
    struct stat mine {};
    if (::fstat(fd, &mine) != 0)
        return WriteFailure(job, errno);
    TOwnerLoss lost = TOwnerLoss::None;
    int error = EPERM;
    // The test's check comes first, so that it holds whoever runs the test.
    if (Hooks().OwnerCheck)
        lost = Hooks().OwnerCheck(job.Old->st_uid, job.Old->st_gid);
    if (lost == TOwnerLoss::None && mine.st_uid == job.Old->st_uid && mine.st_gid == job.Old->st_gid)
        return Success();
    if (lost == TOwnerLoss::None && ::fchown(fd, job.Old->st_uid, job.Old->st_gid) != 0) {
        error = errno;
        // Only a privileged process gives a file away; an owner that is
        // ours already leaves the group as the one thing refused.
        lost = mine.st_uid == job.Old->st_uid ? TOwnerLoss::Group : TOwnerLoss::Owner;
    }
    if (lost == TOwnerLoss::None)
        return Success();
    if (lost == TOwnerLoss::Group && job.Options.Replace == TReplace::UserGroup) {
        // The owner stays (it is ours); the group is the user's own.
        if (mine.st_uid == job.Old->st_uid || ::fchown(fd, job.Old->st_uid, static_cast<gid_t>(-1)) == 0)
            return Success();
        return OwnerFailure(job, errno, TOwnerLoss::Owner);
    }
    return OwnerFailure(job, error, lost);
}

// The final permission bits, set after the content: the kernel drops
// set-id bits when an unprivileged process writes to a file.
TWriteResult TakeMode(const TJob& job, int fd)
{
    mode_t mode = 0666 & ~CurrentUmask();
    if (job.Options.Mode) {
        mode = static_cast<mode_t>(*job.Options.Mode & 07777);
        if (job.Old) {
            struct stat mine {};
            if (::fstat(fd, &mine) != 0)
                return WriteFailure(job, errno);
            if (mine.st_uid != job.Old->st_uid || mine.st_gid != job.Old->st_gid)
                mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        }
    } else if (job.Old) {
        mode = job.Old->st_mode & 07777;
        struct stat mine {};
        if (::fstat(fd, &mine) != 0)
            return WriteFailure(job, errno);
        // Set-id bits belong to an owner and a group; not to others.
        if (mine.st_uid != job.Old->st_uid || mine.st_gid != job.Old->st_gid)
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    }
    if (::fchmod(fd, mode) != 0)
        return Failure(errno, QStringLiteral("%1 の属性を新しい内容のファイルに付けられません。").arg(job.Name));
    return Success();
}

TWriteResult WriteContent(const TJob& job, int fd)
{
    std::int64_t written = 0;
    for (std::size_t i = 0; i < job.Pieces.size(); ++i) {
        if (const auto* bytes = std::get_if<std::string_view>(&job.Pieces[i])) {
            if (const int error = WriteAll(fd, *bytes, written))
                return WriteFailure(job, error);
            continue;
        }
        const auto& range = std::get<TFileRange>(job.Pieces[i]);
        if (TWriteResult copied = CopyRange(job, range, job.Sources->Fds[i], fd, written); !copied)
            return copied;
    }
    return Success();
}

// Everything between a fresh temporary and its flushed content.
TWriteResult Fill(const TJob& job, int fd)
{
    if (TWriteResult owner = TakeOwner(job, fd); !owner)
        return owner;
    if (TWriteResult content = WriteContent(job, fd); !content)
        return content;
    if (TWriteResult mode = TakeMode(job, fd); !mode)
        return mode;
    if (::fsync(fd) != 0)
        return WriteFailure(job, errno);
    return Success();
}

TWriteResult ReplaceFailure(const TJob& job, int error)
{
    return Failure(error, QStringLiteral("%1 を新しい内容に置き換えられません。").arg(job.Name));
}

TWriteResult TemporaryFailure(const TJob& job, int error)
{
    return Failure(error, QStringLiteral("%1 を保存する一時ファイルをそのフォルダに作れません。").arg(job.Name));
}

// Renames the named temporary over the target and flushes the folder;
// removes the temporary when that fails.
TWriteResult Commit(const TJob& job, const std::string& temporary)
{
    if (::renameat(job.Folder, temporary.c_str(), job.Folder, job.Leaf.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(job.Folder, temporary.c_str(), 0);
        return ReplaceFailure(job, error);
    }
    // Without this a crash soon after could bring the old name back. A
    // folder that cannot be flushed (some file systems refuse) still holds
    // the new file.
    (void)::fsync(job.Folder);
    return Success();
}

// A named temporary beside the target, removed on every failure.
TWriteResult WriteNamed(const TJob& job)
{
    std::string name;
    TFd fd;
    for (int attempt = 0; attempt < 100 && !fd.IsOpen(); ++attempt) {
        name = TemporaryName(job.Leaf);
        fd = TFd(::openat(job.Folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.IsOpen() && errno != EEXIST)
            return TemporaryFailure(job, errno);
    }
    if (!fd.IsOpen())
        return TemporaryFailure(job, EEXIST);
    TWriteResult filled = Fill(job, fd.Get());
    if (filled) {
        if (const int error = fd.Close())
            filled = WriteFailure(job, error);
    }
    if (!filled) {
        fd.Close();
        ::unlinkat(job.Folder, name.c_str(), 0);
        return filled;
    }
    return Commit(job, name);
}

// Gives an unnamed temporary a fresh hidden name in the folder; the name or
// the reason it cannot have one.
int LinkUnnamed(const TJob& job, int fd, std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(job.Leaf);
        if (::linkat(AT_FDCWD, self.c_str(), job.Folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        error = errno;
        // Without /proc: the descriptor itself, where the kernel allows it.
        if (error == ENOENT
            && ::linkat(fd, "", job.Folder, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (error != EEXIST)
            return error;
    }
    return error;
}

// The result of an attempt with O_TMPFILE, or nothing when the file system
// does not offer it (or the unnamed file cannot be named) and a named
// temporary should be written instead.
std::optional<TWriteResult> WriteUnnamed(const TJob& job)
{
    if (Hooks().NamedTemporaryOnly)
        return std::nullopt;
    TFd fd(::openat(job.Folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) {
        // EISDIR: a kernel that knows no O_TMPFILE took it for O_DIRECTORY.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS)
            return std::nullopt;
        return TemporaryFailure(job, errno);
    }
    // A failure here leaves nothing to remove: the file has no name.
    if (TWriteResult filled = Fill(job, fd.Get()); !filled)
        return filled;
    std::string name;
    if (const int error = LinkUnnamed(job, fd.Get(), name)) {
        if (error == ENOSPC || error == EDQUOT || error == EROFS || error == EMLINK)
            return TemporaryFailure(job, error);
        return std::nullopt;
    }
    if (const int error = fd.Close()) {
        ::unlinkat(job.Folder, name.c_str(), 0);
        return WriteFailure(job, error);
    }
    return Commit(job, name);
}

// The result of taking the one unnamed source as the replacement, or
// nothing when the pieces are not that or the file cannot be named here,
// and the content is copied instead.
std::optional<TWriteResult> WriteAdopted(const TJob& job)
{
    if (!job.Options.AdoptUnnamedSource || job.Pieces.size() != 1)
        return std::nullopt;
    const auto* range = std::get_if<TFileRange>(&job.Pieces[0]);
    const int fd = job.Sources->Fds[0];
    struct stat source {};
    struct stat folder {};
    if (range == nullptr || range->Offset != 0 || fd < 0 || ::fstat(fd, &source) != 0
        || ::fstat(job.Folder, &folder) != 0)
        return std::nullopt;
    // A file with a name is somebody's: only a nameless one is taken, and
    // only whole, and only where a link can reach it.
    if (!S_ISREG(source.st_mode) || source.st_nlink != 0 || source.st_dev != folder.st_dev
        || (range->Length != kToTheEnd && range->Length != static_cast<std::int64_t>(source.st_size)))
        return std::nullopt;
    // Where no old file gives the group, a copy's temporary takes the one a
    // new file in the target's folder gets (a set-group-id folder's own);
    // the source was made in another folder, maybe with another group.
    if (!job.Old || job.Options.Replace == TReplace::UserOwned) {
        const gid_t group = (folder.st_mode & S_ISGID) != 0 ? folder.st_gid : ::getegid();
        if (source.st_gid != group && ::fchown(fd, static_cast<uid_t>(-1), group) != 0)
            return std::nullopt;
    }
    // The steps of a copy's temporary, less its content: a refusal of the
    // owner or the mode would refuse the copy too.
    if (TWriteResult owner = TakeOwner(job, fd); !owner)
        return owner;
    if (TWriteResult mode = TakeMode(job, fd); !mode)
        return mode;
    if (::fsync(fd) != 0)
        return WriteFailure(job, errno);
    std::string name;
    int error = Hooks().FailSourceLink ? Hooks().FailSourceLink() : 0;
    if (error == 0)
        error = LinkUnnamed(job, fd, name);
    if (error != 0)
        return std::nullopt;
    TWriteResult committed = Commit(job, name);
    committed.Adopted = committed.Ok;
    return committed;
}

// Reads all of a range into memory; a failure when it cannot be read whole.
TWriteResult ReadRange(int fd, const TFileRange& range, std::string& out)
{
    off_t at = static_cast<off_t>(range.Offset);
    std::vector<char> buffer(std::size_t(1) << 20);
    std::int64_t left = range.Length;
    while (range.Length == kToTheEnd || left > 0) {
        std::size_t ask = buffer.size();
        if (range.Length != kToTheEnd)
            ask = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(ask)));
        const ssize_t r = ::pread(fd, buffer.data(), ask, at);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return SourceFailure(range, errno);
        }
        if (r == 0)
            break;
        out.append(buffer.data(), static_cast<std::size_t>(r));
        at += r;
        left -= r;
    }
    if (range.Length != kToTheEnd && left > 0)
        return SourceCutShort(range);
    return Success();
}

QString InPlaceCutShort(const TJob& job)
{
    return QStringLiteral("%1 への書き込みが途中で失敗しました。ファイルは途中までしか書かれていません。").arg(job.Name);
}

TWriteResult InPlaceFailure(const TJob& job, int error)
{
    return Failure(error, InPlaceCutShort(job));
}

// Writes the content over the old file itself: the same inode, so owner,
// group, mode and hard links stay.
TWriteResult WriteInPlace(const TJob& job)
{
    TFd fd(::openat(job.Folder, job.Leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsOpen())
        return Failure(errno, QStringLiteral("%1 を書き込み用に開けません。").arg(job.Name));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return WriteFailure(job, errno);
    if (!S_ISREG(st.st_mode) || st.st_dev != job.Old->st_dev || st.st_ino != job.Old->st_ino)
        return Refusal(EAGAIN, QStringLiteral("%1 は保存の途中で他のファイルに置き換えられました。").arg(job.Name));

    // Ranges of this very file would be gone once it is cut: they are read
    // first, and a range that cannot be read stops the write before any
    // byte of the file has changed.
    std::vector<std::string> held;
    held.reserve(job.Pieces.size());
    std::vector<TPiece> pieces(job.Pieces.begin(), job.Pieces.end());
    TSources sources;
    sources.Fds = job.Sources->Fds;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto* range = std::get_if<TFileRange>(&pieces[i]);
        if (!range)
            continue;
        struct stat source {};
        if (::fstat(sources.Fds[i], &source) != 0)
            return SourceFailure(*range, errno);
        if (source.st_dev != st.st_dev || source.st_ino != st.st_ino)
            continue;
        held.emplace_back();
        if (TWriteResult read = ReadRange(sources.Fds[i], *range, held.back()); !read)
            return read;
        pieces[i] = std::string_view(held.back());
        sources.Fds[i] = -1;
    }
    TJob inPlace = job;
    inPlace.Pieces = pieces;
    inPlace.Sources = &sources;

    if (::ftruncate(fd.Get(), 0) != 0)
        return WriteFailure(job, errno);
    if (TWriteResult content = WriteContent(inPlace, fd.Get()); !content) {
        content.Message = InPlaceCutShort(job) + u'\n' + content.Message;
        return content;
    }
    // The kernel drops set-id bits when a file is written; they are put
    // back where the owner may (the content is what was asked either way).
    struct stat after {};
    if (::fstat(fd.Get(), &after) == 0 && (after.st_mode & 07777) != (job.Old->st_mode & 07777))
        (void)::fchmod(fd.Get(), job.Old->st_mode & 07777);
    if (::fsync(fd.Get()) != 0)
        return InPlaceFailure(job, errno);
    if (const int error = fd.Close())
        return InPlaceFailure(job, error);
    return Success();
}

} // namespace

unsigned NewFileMode()
{
    return 0666 & ~CurrentUmask();
}

QString ReasonText(int error)
{
    switch (error) {
    case 0:
        return QString();
    case ENOSPC:
        return QStringLiteral("ディスクに空き領域がありません。");
    case EDQUOT:
        return QStringLiteral("ディスクの使用量の制限を超えました。");
    case EROFS:
        return QStringLiteral("読み取り専用のファイルシステムです。");
    case EACCES:
        return QStringLiteral("アクセスが拒否されました。");
    case EPERM:
        return QStringLiteral("この操作は許可されていません。");
    case ENOENT:
        return QStringLiteral("ファイルまたはフォルダがありません。");
    case ENOTDIR:
        return QStringLiteral("パスの途中にフォルダでないものがあります。");
    case EISDIR:
        return QStringLiteral("フォルダです。");
    case EEXIST:
        return QStringLiteral("同じ名前のファイルが既にあります。");
    case ENAMETOOLONG:
        return QStringLiteral("ファイル名が長すぎます。");
    case EFBIG:
        return QStringLiteral("ファイルが大きすぎます。");
    case EIO:
        return QStringLiteral("入出力エラーが発生しました。");
    case EMLINK:
        return QStringLiteral("リンクが多すぎます。");
    case ELOOP:
        return QStringLiteral("シンボリックリンクが循環しています。");
    case ETXTBSY:
        return QStringLiteral("ファイルは使用中です。");
    case EBUSY:
        return QStringLiteral("デバイスまたはリソースが使用中です。");
    default:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

TWriteResult WriteAtomically(const QString& name, std::span<const TPiece> pieces, TLinkMode links)
{
    TWriteOptions options;
    options.Links = links;
    return WriteAtomically(name, pieces, options);
}

TWriteResult WriteAtomically(const QString& name, std::span<const TPiece> pieces, const TWriteOptions& options)
{
    const TLinkMode links = options.Links;
    if (name.isEmpty())
        return Refusal(ENOENT, QStringLiteral("保存するファイルの名前がありません。"));
    std::string target = PathBytes(name);
    // Messages name the file as a person reads it.
    const QString path = DisplayPath(name);
    if (links == TLinkMode::WriteThrough) {
        if (const int error = FollowLinks(target)) {
            if (error == ELOOP)
                return Refusal(ELOOP, QStringLiteral("%1 はシンボリックリンクが循環しています。").arg(path));
            return Failure(error, QStringLiteral("%1 を調べられません。").arg(path));
        }
    }

    TJob job;
    job.Name = path;
    job.Leaf = LeafOf(target);
    job.Pieces = pieces;
    job.Options = options;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // Only with ReplaceLink: the link gives way, nothing is read
            // or kept from where it points.
        } else if (S_ISDIR(st.st_mode)) {
            return Refusal(EISDIR, QStringLiteral("%1 はフォルダです。").arg(path));
        } else if (!S_ISREG(st.st_mode)) {
            return Refusal(EINVAL, QStringLiteral("%1 は普通のファイルではありません。").arg(path));
        } else if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            // The rename would replace a file the user may not write; the
            // write-protection holds for a save too.
            return Refusal(EACCES, QStringLiteral("%1 は書き込みが禁止されています。").arg(path));
        } else {
            job.Old = st;
        }
    } else if (errno != ENOENT) {
        return Failure(errno, QStringLiteral("%1 を調べられません。").arg(path));
    }
    if (job.Leaf.empty() || job.Leaf == "." || job.Leaf == "..")
        return Refusal(EISDIR, QStringLiteral("%1 はフォルダです。").arg(path));

    TSources sources;
    if (TWriteResult opened = OpenSources(pieces, sources); !opened)
        return opened;
    job.Sources = &sources;

    const TFd folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return Refusal(errno, QStringLiteral("%1 を置くフォルダがありません。").arg(path));
        return TemporaryFailure(job, errno);
    }
    job.Folder = folder.Get();

    if (options.Replace == TReplace::InPlace && job.Old)
        return WriteInPlace(job);
    if (auto result = WriteAdopted(job))
        return *result;
    if (auto result = WriteUnnamed(job))
        return *result;
    return WriteNamed(job);
}

TWriteResult WriteAtomically(const QString& path, std::string_view bytes)
{
    const TPiece piece = bytes;
    return WriteAtomically(path, std::span(&piece, 1));
}

TWriteResult WriteAtomically(const QString& path, std::initializer_list<std::string_view> pieces)
{
    const std::vector<TPiece> all(pieces.begin(), pieces.end());
    return WriteAtomically(path, all);
}

detail::TWriteHooks detail::SetWriteHooks(TWriteHooks hooks)
{
    return std::exchange(Hooks(), std::move(hooks));
}

} // namespace peruka::platform
