// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/Backup.h"

#include "editor/FileBlocks.h"
#include "model/InfoList.h"
#include "platform/AtomicFile.h"
#include "platform/HomeFolder.h"
#include "platform/Path.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace peruka {

namespace {

// Anything at all under that name, without following a link.
bool NameTaken(const QString& path)
{
    struct stat st {};
    return ::lstat(platform::PathBytes(path).c_str(), &st) == 0;
}

// Follows links, unlike NameTaken, so a link that leads to a folder passes as a folder.
bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p on the bytes of the name: each missing folder on the way is made
// 0700 (backups hold the contents of the user's files, which may be
// private); one that another process makes meanwhile counts.
bool MakeFolders(const std::string& path)
{
    if (path.empty())
        return false;
    // Each pass takes the path up to the next slash, so "/a/b" is tried as "/a", then as "/a/b"
    // when find returns npos and substr takes the whole. The search starts at 1 to skip the root,
    // and a part that ends in '/' (from "a//b" or a trailing slash) is passed over as its folder
    // was already handled.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && part.back() != '/' && !IsFolder(part) && ::mkdir(part.c_str(), 0700) != 0
            && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is also what mkdir reports when a plain file has the name, so only this last look
    // decides.
    return IsFolder(path);
}

platform::TWriteOptions BackupOptions(const QString& document)
{
    platform::TWriteOptions options;
    options.Links = platform::TLinkMode::ReplaceLink;
    options.Replace = platform::TReplace::UserOwned;
    options.Mode = BackupMode(document);
    return options;
}

} // namespace

QString BackupFolder()
{
    return platform::HomeFolder() + QStringLiteral("/Backup");
}

bool CreateBackupFolder(const QString& folder)
{
    return MakeFolders(platform::PathBytes(folder));
}

QString MakeBackupName(const QString& tagStr, const QString& folder)
{
    // Without a slash lastIndexOf gives -1, and mid(0) keeps the whole name.
    QString base = tagStr.mid(tagStr.lastIndexOf(u'/') + 1);
    if (tagStr.isEmpty())
        base = QStringLiteral("無題.txt");
    if (base.startsWith(QStringLiteral("$~")))
        return {};
    // The extension runs from the last dot of the name, dot included, as
    // the naming rule has always done (".bashrc" is all extension).
    const qsizetype dot = base.lastIndexOf(u'.');
    // "a.tar.gz" splits into "a.tar" and ".gz" and gets "$~a.tar1.gz"; "memo" has no extension and
    // gets "$~memo1".
    const QString stem = dot < 0 ? base : base.left(dot);
    const QString extension = dot < 0 ? QString() : base.mid(dot);
    for (int n = 1; n <= kMaxBackupNumber; ++n) {
        const QString candidate =
            folder + QStringLiteral("/$~") + stem + QString::number(n) + extension;
        if (!NameTaken(candidate))
            return candidate;
    }
    // CopyToBackup, BackupRoomShortfall and SaveToBackup all take the empty name to mean that
    // there is no backup to make.
    return {};
}


// The AND can only take bits away: with 0644 for new files, a 0600 document gives 0600 and a 0755
// one gives 0644. An untitled or vanished document leaves the new file's bits as they are.
unsigned BackupMode(const QString& document)
{
    unsigned mode = platform::NewFileMode() & 0777;
    struct stat st {};
    if (!document.isEmpty() && ::stat(platform::PathBytes(document).c_str(), &st) == 0)
        mode &= static_cast<unsigned>(st.st_mode) & 0777;
    return mode;
}

// The loaded parts are passed empty and the rest starts at 0, so the bytes come from the file on
// disk and not from the editor. A document of size 0 is still copied; only a negative size counts
// as no document. Whatever the write throws must be caught here, since an exception leaving a
// noexcept function ends the program.
bool CopyToBackup(const QString& document, const QString& backupName) noexcept
{
    if (document.isEmpty() || backupName.isEmpty() || GetFileSize(document) < 0)
        return false;
    try {
        WriteDocument(backupName, std::string_view(), std::string_view(), TDocumentRest{document, 0},
                      BackupOptions(document));
        return true;
    } catch (...) {
        return false;
    }
}

QString BackupRoomShortfall(const QString& document, const QString& backupName)
{
    if (document.isEmpty() || backupName.isEmpty())
        return {};
    const std::int64_t size = GetFileSize(document);
    const std::int64_t free = FreeSpaceFor(backupName);
    // A file exactly as large as the free room still fits.
    if (size <= 0 || free < 0 || size <= free)
        return {};
    const auto grouped = [](std::int64_t value) {
        QString digits = QString::number(value);
        // Commas go in from the right, so positions still to come do not shift: 1234567 becomes
        // 1234,567 and then 1,234,567. The test at > 0 keeps 123 from becoming ",123".
        for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
            digits.insert(at, u',');
        return digits;
    };
    // One arg call with all four strings fills the places in a single pass, so a "%2" inside a
    // file name stays as it is. At least one character of the backup's path is kept, which leaves
    // "/" for a name directly under the root.
    return QStringLiteral("ﾌｧｲﾙ %1 のバックアップを作りません。\r\n"
                          "%2 バイトに対して、バックアップ フォルダ %3 の空きは %4 バイトしかありません。")
        .arg(platform::DisplayPath(document), grouped(size), platform::DisplayPath(backupName.left(std::max<qsizetype>(backupName.lastIndexOf(u'/'), 1))),
             grouped(free));
}

platform::TWriteOptions BackupWriteOptions(const QString& document)
{
    return BackupOptions(document);
}

bool SaveToBackup(const QString& backupName, const TInfoList& store, bool dataChanged,
                  std::string_view setAside, const TDocumentRest& rest, const QString& document)
{
    // The store alone may be empty while bytes set aside or an unloaded rest remain; the document
    // is empty only when all three are.
    const bool empty = store.Size() == 0 && setAside.empty() && rest.IsEmpty();
    if (backupName.isEmpty() || empty || !dataChanged)
        return false;
    // The order of the arguments is the order of the contents: loaded blocks, bytes set aside,
    // unloaded rest. A failure is thrown on to the caller, unlike in CopyToBackup.
    WriteDocument(backupName, store.Memory(), setAside, rest, BackupOptions(document));
    return true;
}

} // namespace peruka
