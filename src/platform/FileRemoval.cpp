#include "platform/FileRemoval.h"

#include "platform/Questions.h"

#include <QFile>

#include <cerrno>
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

// The user's trash, $XDG_DATA_HOME/Trash with its two folders, made when
// missing (a fresh account has none yet): without it the trash of Qt 6.4
// puts the items in a folder of its own choosing next to the data folder.
void EnsureHomeTrash()
{
    const QByteArray data = qEnvironmentVariableIsEmpty("XDG_DATA_HOME")
        ? qgetenv("HOME") + "/.local/share"
        : qgetenv("XDG_DATA_HOME");
    if (data.isEmpty() || data[0] != '/')
        return;
    // Every missing folder on the way, private to the user as the folders
    // of an account's data are.
    const std::string trash = std::string(data.constData()) + "/Trash/files";
    for (std::size_t slash = trash.find('/', 1); slash != std::string::npos; slash = trash.find('/', slash + 1))
        ::mkdir(trash.substr(0, slash).c_str(), 0700);
    ::mkdir(trash.c_str(), 0700);
    ::mkdir((std::string(data.constData()) + "/Trash/info").c_str(), 0700);
}

[[nodiscard]] bool MoveToTrash(std::string path)
{
    // "link/" would name the folder behind the link.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // moveToTrash renames the entry itself into the trash, so a link goes
    // as a link.
    EnsureHomeTrash();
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
