#include "editor/Backup.h"

#include "model/InfoList.h"
#include "platform/HomeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace peruka {

namespace {

// Anything at all under that name, without following a link.
bool NameTaken(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString BackupFolder()
{
    return platform::HomeFolder() + QStringLiteral("/Backup");
}

bool CreateBackupFolder(const QString& folder)
{
    return QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

QString MakeBackupName(const QString& tagStr, const QString& folder)
{
    QString base = tagStr.mid(tagStr.lastIndexOf(u'/') + 1);
    if (tagStr.isEmpty())
        base = QStringLiteral("無題.txt");
    if (base.startsWith(QStringLiteral("$~")))
        return {};
    // The extension runs from the last dot of the name, dot included, as
    // the naming rule has always done (".bashrc" is all extension).
    const qsizetype dot = base.lastIndexOf(u'.');
    const QString stem = dot < 0 ? base : base.left(dot);
    const QString extension = dot < 0 ? QString() : base.mid(dot);
    for (int n = 1; n <= kMaxBackupNumber; ++n) {
        const QString candidate =
            folder + QStringLiteral("/$~") + stem + QString::number(n) + extension;
        if (!NameTaken(candidate))
            return candidate;
    }
    return {};
}

bool CopyToBackup(const QString& document, const QString& backupName) noexcept
{
    if (document.isEmpty() || backupName.isEmpty() || GetFileSize(document) < 0)
        return false;
    try {
        WriteDocument(backupName, std::string_view(), std::string_view(), TDocumentRest{document, 0},
                      TLinkPolicy::ReplaceLink);
        return true;
    } catch (...) {
        return false;
    }
}

bool SaveToBackup(const QString& backupName, const TInfoList& store, bool dataChanged,
                  std::string_view setAside, const TDocumentRest& rest)
{
    const bool empty = store.Size() == 0 && setAside.empty() && rest.IsEmpty();
    if (backupName.isEmpty() || empty || !dataChanged)
        return false;
    WriteDocument(backupName, store, setAside, rest, TLinkPolicy::ReplaceLink);
    return true;
}

} // namespace peruka
