#include "platform/HomeFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace peruka::platform {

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

QString HomeFolder()
{
    const QString env = qEnvironmentVariable("PERUKA_HOME");
    if (!env.isEmpty()) {
        QDir().mkpath(env);
        return QDir::cleanPath(QFileInfo(env).absoluteFilePath());
    }
    const QString exe = ExecutableFolder();
    if (!exe.isEmpty() && ::access(QFile::encodeName(exe).constData(), W_OK) == 0)
        return exe;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    const QString dir = QDir::cleanPath(config + QStringLiteral("/peruka"));
    QDir().mkpath(dir);
    return dir;
}

} // namespace peruka::platform
