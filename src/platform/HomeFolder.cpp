// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HomeFolder.h"

#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka::platform {
namespace {

// Makes the folder and every missing folder above it with mode 0700 (the
// base directory rule for a missing XDG_CONFIG_HOME); folders that exist
// keep their mode.
void MakePrivateFolders(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    // Starting at 1 skips the root slash, and running to size() takes in the last part: "/a/b"
    // makes "/a" at 2, then "/a/b" at 4.
    for (qsizetype end = 1; end <= bytes.size(); ++end) {
        if (end < bytes.size() && bytes[end] != '/')
            continue;
        const QByteArray part = bytes.left(end);
        // A failure is not reported: the callers return their path even if the folder could not be
        // made.
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

bool IsWritableFolder(const QString& folder)
{
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

} // namespace

QString ExecutableFolder()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) {
        // No application object yet: ask the kernel.
        QFileInfo self(QStringLiteral("/proc/self/exe"));
        dir = QFileInfo(self.symLinkTarget()).absolutePath();
    }
    return QDir::cleanPath(dir);
}

QString InstalledDataFolderFor(const QString& exeFolder)
{
    const QString bin = QDir::cleanPath(exeFolder);
    if (QFileInfo(bin).fileName() != QStringLiteral("bin"))
        return {};
    // cleanPath folds the ".." as text: "/usr/bin" gives "/usr/share/peruka".
    const QString data = QDir::cleanPath(bin + QStringLiteral("/../share/peruka"));
    return QFileInfo(data).isDir() ? data : QString();
}

QString InstalledDataFolder()
{
    return InstalledDataFolderFor(ExecutableFolder());
}

QString HomeFolderFor(const QString& exeFolder)
{
    const QString env = qEnvironmentVariable("PERUKA_HOME");
    if (!env.isEmpty()) {
        // A relative value is taken from the current directory.
        const QString dir = QDir::cleanPath(QFileInfo(env).absoluteFilePath());
        MakePrivateFolders(dir);
        return dir;
    }
    // An installed executable's folder belongs to the system (that root may
    // write there does not matter): nothing is ever kept beside it.
    if (IsWritableFolder(exeFolder) && InstalledDataFolderFor(exeFolder).isEmpty())
        return QDir::cleanPath(exeFolder);
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory rules call for ignoring a relative value.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    const QString dir = QDir::cleanPath(config + QStringLiteral("/peruka"));
    MakePrivateFolders(dir);
    return dir;
}

QString HomeFolder()
{
    return HomeFolderFor(ExecutableFolder());
}

QString ProgramFileFor(const QString& name, const QString& home, const QString& exeFolder)
{
    const QString data = InstalledDataFolderFor(exeFolder);
    // The order lets a copy in the home folder win over the installed one; data is empty when not
    // installed.
    for (const QString& folder : {home, exeFolder, data}) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir::cleanPath(folder) + u'/' + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return QDir::cleanPath(data.isEmpty() ? exeFolder : data) + u'/' + name;
}

QString ProgramFile(const QString& name)
{
    const QString exe = ExecutableFolder();
    return ProgramFileFor(name, HomeFolderFor(exe), exe);
}

THomeFile::~THomeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

THomeFile::THomeFile(THomeFile&& other) noexcept
    : state_(other.state_), fd_(std::exchange(other.fd_, -1)), errno_(other.errno_)
{
}

THomeFile& THomeFile::operator=(THomeFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        state_ = other.state_;
        fd_ = std::exchange(other.fd_, -1);
        errno_ = other.errno_;
    }
    return *this;
}

long THomeFile::Read(char* buffer, std::size_t size)
{
    if (fd_ < 0)
        return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno != EINTR) {
            errno_ = errno;
            return -1;
        }
    }
}

bool THomeFile::ReadAll(std::string& bytes)
{
    char buffer[1 << 16];
    for (;;) {
        const long got = Read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

THomeFile OpenHomeFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return {THomeFile::State::Missing, -1, 0};
        // A FIFO with no writer opens at once; ENXIO is a socket, and a
        // device that refuses a reader.
        if (error == ENXIO)
            return {THomeFile::State::NotRegular, -1, error};
        return {THomeFile::State::Failed, -1, error};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return {THomeFile::State::Failed, -1, error};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {THomeFile::State::NotRegular, -1, 0};
    }
    // A regular file never blocks, but reads are plain ones from here on.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return {THomeFile::State::Open, fd, 0};
}

QString HomeFileProblem(const QString& path, const THomeFile& file)
{
    switch (file.Status()) {
    case THomeFile::State::Missing:
    case THomeFile::State::Open:
        return {};
    case THomeFile::State::NotRegular:
        return QStringLiteral("ファイル %1 は通常のファイルではないため読み込めません").arg(path);
    case THomeFile::State::Failed:
        break;
    }
    return QStringLiteral("ファイル %1 は開けません（%2）").arg(path, ReasonText(file.Errno()));
}

bool WriteHomeFile(const QString& path, std::string_view bytes, QString* errorText)
{
    const QByteArray name = QFile::encodeName(path);
    // The writer gives the replacement the old file's permission bits, so
    // the file is made private before it is replaced, and a missing one is
    // made 0600 first: the new content is never readable by others, not
    // even for a moment.
    bool made = false;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kHomeFileMode);
    if (fd >= 0) {
        made = true;
        ::close(fd);
    } else {
        struct stat st {};
        if (::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & 077) != 0)
            (void)::chmod(name.constData(), st.st_mode & 07700);
    }
    if (TWriteResult written = WriteAtomically(path, bytes); !written) {
        if (errorText)
            *errorText = std::move(written.Message);
        struct stat st {};
        if (made && ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
            (void)::unlink(name.constData());
        return false;
    }
    // Where the writer could not keep the bits (a link to a file elsewhere
    // that it replaced), the result is made private after all.
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) != 0)
        (void)::chmod(name.constData(), st.st_mode & 07700);
    return true;
}

} // namespace peruka::platform
