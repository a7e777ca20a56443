#include "platform/AtomicFile.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka::platform {
namespace {

// Linux gives up on symbolic link chains after 40 hops; so do we.
constexpr int kMaxLinkHops = 40;

[[nodiscard]] std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at, existing or not: saving
// through a link must replace the file it names, not the link.
[[nodiscard]] bool ResolveLinks(std::string& path, int& error)
{
    for (int hop = 0;; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return true;
            error = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        if (hop == kMaxLinkHops) {
            error = ELOOP;
            return false;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t len = ::readlink(path.c_str(), target.data(), target.size());
        if (len < 0) {
            error = errno;
            return false;
        }
        target.resize(static_cast<std::size_t>(len));
        if (target.empty() || target[0] != '/')
            target = FolderOf(path) + "/" + target;
        path = std::move(target);
    }
}

[[nodiscard]] bool WriteAll(int fd, const std::string_view* pieces, std::size_t count, int& error)
{
    for (std::size_t i = 0; i < count; ++i) {
        const char* p = pieces[i].data();
        std::size_t left = pieces[i].size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                return false;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    return true;
}

// Opens a fresh file beside `target` (same folder, so the rename cannot
// cross file systems) with O_EXCL, so that no existing file is ever reused.
[[nodiscard]] int CreateTemporary(const std::string& target, mode_t mode, std::string& tempPath, int& error)
{
    const std::string folder = FolderOf(target);
    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::mt19937 rng(device());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, '\0');
        for (char& c : suffix)
            c = kLetters[rng() % (sizeof kLetters - 1)];
        tempPath = folder + "/." + base + "." + suffix + ".tmp";
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

// Flushes fd to disk and closes it; the first failure wins `error`.
[[nodiscard]] bool SyncAndClose(int fd, bool ok, int& error)
{
    if (ok && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    return ok;
}

// For a file the user may write in a folder they may not: the content is
// written over the old one in place (no temporary can be made). A failure
// midway leaves the file cut short, which is why this is the fallback only.
[[nodiscard]] bool WriteInPlace(const std::string& target, const std::string_view* pieces, std::size_t count,
                                int& error)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    off_t size = 0;
    for (std::size_t i = 0; i < count; ++i)
        size += static_cast<off_t>(pieces[i].size());
    bool ok = WriteAll(fd, pieces, count, error);
    if (ok && ::ftruncate(fd, size) != 0) {
        error = errno;
        ok = false;
    }
    return SyncAndClose(fd, ok, error);
}

[[nodiscard]] bool Fail(QString* errorText, int error)
{
    if (errorText)
        *errorText = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

} // namespace

bool WriteFileAtomically(const QString& path, const std::string_view* pieces, std::size_t pieceCount,
                         QString* errorText)
{
    if (path.isEmpty())
        return Fail(errorText, ENOENT);
    std::string target = QFile::encodeName(path).toStdString();
    int error = 0;
    if (!ResolveLinks(target, error))
        return Fail(errorText, error);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            return Fail(errorText, EISDIR);
        // A device or a fifo would be replaced by a plain file.
        if (!S_ISREG(old.st_mode))
            return Fail(errorText, EINVAL);
        // The rename would replace a file that may not be written; the
        // user asked for a write, so the write-protection holds.
        if (::access(target.c_str(), W_OK) != 0)
            return Fail(errorText, errno);
    }

    std::string temp;
    const int fd = CreateTemporary(target, exists ? (old.st_mode & 07777) : 0666, temp, error);
    if (fd < 0) {
        if (exists && (error == EACCES || error == EPERM)) {
            int inPlaceError = 0;
            if (WriteInPlace(target, pieces, pieceCount, inPlaceError))
                return true;
            return Fail(errorText, inPlaceError);
        }
        return Fail(errorText, error);
    }

    bool ok = true;
    if (exists) {
        // Owner first: changing it clears the set-id bits that fchmod puts back.
        // Only a privileged user may give a file away; others keep their own.
        (void)::fchown(fd, old.st_uid, old.st_gid);
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            error = errno;
            ok = false;
        }
    }
    ok = ok && WriteAll(fd, pieces, pieceCount, error);
    ok = SyncAndClose(fd, ok, error);
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return Fail(errorText, error);
    }
    // The rename itself lives in the folder; without this a crash right
    // after could bring back the old name.
    const int dirFd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool WriteFileAtomically(const QString& path, std::string_view bytes, QString* errorText)
{
    return WriteFileAtomically(path, &bytes, 1, errorText);
}

bool WriteFileAtomically(const QString& path, std::initializer_list<std::string_view> pieces,
                         QString* errorText)
{
    return WriteFileAtomically(path, pieces.begin(), pieces.size(), errorText);
}

} // namespace peruka::platform
