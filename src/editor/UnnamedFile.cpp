// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/UnnamedFile.h"

#include "editor/Document.h"
#include "editor/FileBlocks.h"
#include "editor/FileError.h"
#include "platform/Path.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace peruka {

int OpenUnnamed(const QString& folder)
{
    const std::string bytes = platform::PathBytes(folder);
    int fd = ::open(bytes.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // mkostemp writes the chosen name over the X's, so this must be a writable string, and unlink
    // then takes the name from it.
    std::string name = bytes + "/.peruka-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    ::unlink(name.c_str());
    return fd;
}

QString Grouped(std::int64_t n)
{
    QString digits = QString::number(n);
    // Goes from the right so that the positions still to come stay valid: 1048576 gets commas at 4
    // and then 1, while 576 gets none.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

TUnnamedTemporary MakeUnnamedTemporary(const TDocument& document, std::int64_t bytes, QStringView bytesOf,
                                       QStringView tag)
{
    QStringList folders;
    if (!document.IsUntitled())
        folders << QFileInfo(document.FileName()).absolutePath();
    folders << QDir::tempPath();
    QString roomless;
    std::int64_t roomlessFree = 0;
    for (const QString& folder : folders) {
        const std::int64_t free = FreeSpaceFor(folder + QStringLiteral("/.peruka"));
        // A negative answer does not rule the folder out; the attempt to open a file there
        // decides.
        if (free >= 0 && free < bytes) {
            if (roomless.isEmpty()) {
                roomless = folder;
                roomlessFree = free;
            }
            continue;
        }
        const int fd = OpenUnnamed(folder);
        // The folder is joined on after arg has run, so a % in its path is left alone.
        if (fd >= 0)
            return {fd, folder + QStringLiteral("/.peruka-%1-%2").arg(tag, QString::number(::getpid()))};
    }
    // Lack of room is reported ahead of a failed open: with 500 bytes free beside the document for
    // 1000 and a temporary folder that cannot be written, the message gives the sizes.
    if (!roomless.isEmpty())
        throw EFCreateError(QStringLiteral("一時ファイルを作成できません\n%1の %2 バイトに対して、%3 の空きは %4 バイトしかありません。"
                                           "文書は変更されていません。")
                                .arg(bytesOf, Grouped(bytes), platform::DisplayPath(roomless), Grouped(roomlessFree))
                                .toStdString());
    // Here no folder was found short of room and none could be opened; the last in the list is the
    // temporary folder.
    throw EFCreateError(QStringLiteral("一時ファイルを作成できません\n%1 に書き込めません。文書は変更されていません。")
                            .arg(platform::DisplayPath(folders.back()))
                            .toStdString());
}

} // namespace peruka
