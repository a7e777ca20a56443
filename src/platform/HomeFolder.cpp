/*
 * Picks the folder the program keeps its files in and finds its read-only files, judging by the
 * environment, the executable's place and what is on disk. The functions ending in "For" decide
 * for a given executable folder, and their shorter namesakes pass in ExecutableFolder(). Nothing
 * is cached, so a later call can answer differently, and asking for the home folder may create it.
 */
#include "platform/HomeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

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

} // namespace peruka::platform
