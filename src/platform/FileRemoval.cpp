// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileRemoval.h"

#include "platform/Questions.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka::platform {
namespace {

[[nodiscard]] std::string_view BaseName(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What may be handed over: a path that names one entry below the root,
// spelled absolutely, so that no working folder and no "." or ".." can make
// it mean a wider folder than it shows.
[[nodiscard]] bool Acceptable(const std::string& path)
{
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return false;
    const std::string_view base = BaseName(path);
    return !(base.empty() || base == "/" || base == "." || base == "..");
}

// Removes `name` in the folder `parentFd`: a folder with all it holds, any
// other entry (a symbolic link too) by itself. Folders are opened with
// O_NOFOLLOW relative to their parent, so a link swapped in meanwhile is not
// walked into.
[[nodiscard]] bool RemoveEntry(int parentFd, const char* name)
{
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view n(entry->d_name);
        if (n != "." && n != "..")
            names.emplace_back(n);
    }
    bool ok = true;
    for (const std::string& n : names)
        ok = RemoveEntry(::dirfd(dir), n.c_str()) && ok;
    ::closedir(dir);
    return ok && ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

[[nodiscard]] bool DeletePermanently(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    const std::string parent = slash == 0 ? "/" : trimmed.substr(0, slash);
    const std::string base = trimmed.substr(slash + 1);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    const bool ok = RemoveEntry(parentFd, base.c_str());
    ::close(parentFd);
    return ok;
}

// The user's data folder: $XDG_DATA_HOME, else ~/.local/share. Empty when
// neither names an absolute folder, or when the data folder would lie in a
// home folder that does not exist (package builders set HOME=/nonexistent):
// a home folder is never made here.
std::string DataHome()
{
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (!xdg.isEmpty())
        return xdg[0] == '/' ? xdg.toStdString() : std::string();
    const QByteArray home = qgetenv("HOME");
    struct stat st {};
    if (home.isEmpty() || home[0] != '/' || ::stat(home.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return home.toStdString() + "/.local/share";
}

// The user's trash, <data>/Trash with its two folders, made when missing (a
// fresh account has none yet). Empty when there is no data folder.
std::string HomeTrash()
{
    const std::string data = DataHome();
    if (data.empty())
        return {};
    // Every missing folder on the way, private to the user as the folders
    // of an account's data are.
    const std::string trash = data + "/Trash";
    const std::string files = trash + "/files";
    for (std::size_t slash = files.find('/', 1); slash != std::string::npos; slash = files.find('/', slash + 1))
        ::mkdir(files.substr(0, slash).c_str(), 0700);
    ::mkdir(files.c_str(), 0700);
    ::mkdir((trash + "/info").c_str(), 0700);
    struct stat st {};
    if (::stat(files.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::stat((trash + "/info").c_str(), &st) != 0
        || !S_ISDIR(st.st_mode))
        return {};
    return trash;
}

// A path as the trash's info file spells it: bytes outside the unreserved
// set and '/' percent-escaped.
std::string EscapedPath(std::string_view path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_'
            || b == '.' || b == '~' || b == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

bool WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

enum class TrashResult { Moved, OtherFileSystem, Failed };

// Moves `path` into the home trash by the freedesktop rules: an info file
// reserved first under a free name (O_EXCL), then the entry renamed beside
// it without replacing anything. An entry on another file system than the
// trash cannot be renamed there and is left where it is.
TrashResult MoveToHomeTrash(const std::string& trash, const std::string& path)
{
    const std::string base(BaseName(path));
    const std::string info = "Path=" + EscapedPath(path) + "\n";
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string text = "[Trash Info]\n" + info + "DeletionDate=" + stamp + "\n";
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const std::string infoPath = trash + "/info/" + name + ".trashinfo";
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return TrashResult::Failed;
        }
        const bool written = WriteAll(fd, text);
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(infoPath.c_str());
            return TrashResult::Failed;
        }
        const std::string target = trash + "/files/" + name;
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return TrashResult::Moved;
        const int error = errno;
        ::unlink(infoPath.c_str());
        if (error == EEXIST)
            continue; // a stray entry without its info file holds the name
        return error == EXDEV ? TrashResult::OtherFileSystem : TrashResult::Failed;
    }
    return TrashResult::Failed;
}

[[nodiscard]] bool MoveToTrash(std::string path)
{
    // "link/" would name the folder behind the link.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // The entry itself is renamed into the trash, so a link goes as a link.
    // The home trash takes what lies on its file system; Qt's trash, which
    // knows the trash folders of other file systems, the rest. Qt's alone
    // cannot be used: it tells the home file system by the home folder, and
    // with a home folder that does not exist it takes every file for one on
    // another file system and makes a trash folder at the file system's top.
    const std::string trash = HomeTrash();
    if (trash.empty())
        return false;
    switch (MoveToHomeTrash(trash, path)) {
    case TrashResult::Moved: return true;
    case TrashResult::Failed: return false;
    case TrashResult::OtherFileSystem: break;
    }
    return QFile::moveToTrash(QFile::decodeName(QByteArray::fromStdString(path)));
}

} // namespace

QString FileRemoval::questionCaption(const std::vector<std::string>& paths)
{
    return paths.size() == 1 ? QStringLiteral("ファイルの削除") : QStringLiteral("複数ファイルの削除");
}

QString FileRemoval::questionText(const std::vector<std::string>& paths, bool toTrash)
{
    if (paths.size() == 1) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(std::string(BaseName(paths[0]))));
        return toTrash ? QStringLiteral("'%1' をごみ箱に移動しますか?").arg(name)
                       : QStringLiteral("'%1' を完全に削除しますか?").arg(name);
    }
    const QString count = QString::number(paths.size());
    return toTrash ? QStringLiteral("これらの %1 個の項目をごみ箱に移動しますか?").arg(count)
                   : QStringLiteral("これらの %1 個の項目を完全に削除しますか?").arg(count);
}

QString FileRemoval::failureText(const std::vector<std::string>& failed, bool toTrash)
{
    const QString what = failed.size() == 1
        ? QStringLiteral("'%1'").arg(QFile::decodeName(QByteArray::fromStdString(std::string(BaseName(failed[0])))))
        : QStringLiteral("%1 個の項目").arg(failed.size());
    return toTrash ? QStringLiteral("%1 をごみ箱に移動できませんでした。").arg(what)
                   : QStringLiteral("%1 を削除できませんでした。").arg(what);
}

bool FileRemoval::RemovePaths(const std::vector<std::string>& paths, bool toTrash)
{
    if (paths.empty())
        return false;
    for (const std::string& path : paths)
        if (!Acceptable(path))
            return false;
    const Button answer = Questions::current().message(owner_.data(), questionCaption(paths),
                                                       questionText(paths, toTrash), ButtonSet::YesNo,
                                                       toTrash ? Icon::Question : Icon::Warning, Button::Yes);
    if (answer != Button::Yes)
        return false;
    std::vector<std::string> failed;
    for (const std::string& path : paths)
        if (!(toTrash ? MoveToTrash(path) : DeletePermanently(path)))
            failed.push_back(path);
    if (failed.empty())
        return true;
    // The shell reports what it could not remove; so do we, once.
    Questions::current().message(owner_.data(), questionCaption(paths), failureText(failed, toTrash),
                                 ButtonSet::Ok, Icon::Warning);
    return false;
}

FileRemoval& InstallFileRemoval(QWidget* owner)
{
    static FileRemoval service;
    service.setOwner(owner);
    toolbox::SetFileRemovalService(&service);
    return service;
}

} // namespace peruka::platform
