// SPDX-License-Identifier: GPL-3.0-or-later
// Backups of a document's previous or unsaved contents, made when an
// instance ends, in the folder "Backup" of the program's home folder.
//
// Backup names: "$~" + the document's base name without its extension + a
// number 1..100 + the extension ("memo.txt" gets "$~memo1.txt",
// "$~memo2.txt", ...). An untitled document counts as "無題.txt"; a document
// that is itself a backup ("$~..." ) gets none. Backups are never deleted
// here; after 100 of one base name there are no more. A backup is the
// user's own file and never more open than its document: its permission
// bits are those of a new file (0666 less the umask) and, where the
// document exists, no more than the document's; the folder, when this
// program makes it, is 0700. Names are bytes
// (platform/Path.h): a base name that is not UTF-8 gives a backup name
// holding the same bytes.
#pragma once

#include "editor/DocumentFile.h"

#include <QString>

#include <string_view>

namespace peruka {

class TInfoList;

inline constexpr int kMaxBackupNumber = 100;

// HomeFolder() + "/Backup".
[[nodiscard]] QString BackupFolder();

// Creates the backup folder when it is missing (mode 0700, and so each
// missing folder on the way; a folder that exists keeps its mode); false
// when it is not there afterwards. Nothing is reported to the user.
bool CreateBackupFolder(const QString& folder = BackupFolder());

// The full path of the first free backup name for the document `tagStr`
// (empty: untitled), or empty when none may be made. A name counts as taken
// when anything at all has it, a folder or a dangling link included.
[[nodiscard]] QString MakeBackupName(const QString& tagStr, const QString& folder = BackupFolder());

// The answer Yes at exit: copies the file `document` as it is on disk to
// `backupName`, replacing whatever has that name (a link there is replaced,
// never followed). The document is only read. False when no backup was
// made (no name, no folder, no such document, a write error); the caller
// goes on saving either way.
bool CopyToBackup(const QString& document, const QString& backupName) noexcept;

// Why the copy of `document` to `backupName` is not to be made: a message
// naming the file, its size and the room free in the backup folder's file
// system when that room cannot hold it (a backup never fills the disk).
// Empty when it fits, when there is nothing to copy, or when the file
// system cannot tell.
[[nodiscard]] QString BackupRoomShortfall(const QString& document, const QString& backupName);

// The answer No at exit: writes the edited, unsaved document (the store's
// blocks, the bytes set aside, the never-loaded rest of the source) to
// `backupName`, if there is a name, the document is not empty and it holds
// changes. The file on disk is left as it was. Returns whether it wrote;
// a failed write raises EFCreateError "ファイル %s を作成できません".
// `document` is the document's file, whose permission bits bound the
// backup's (none: untitled).
// How a backup of `document` is written (a link at its name replaced, the
// user's own file, the document's permission bits at most).
[[nodiscard]] platform::TWriteOptions BackupWriteOptions(const QString& document);

bool SaveToBackup(const QString& backupName, const TInfoList& store, bool dataChanged,
                  std::string_view setAside = {}, const TDocumentRest& rest = {},
                  const QString& document = {});

// The permission bits of a backup of `document` (a new file's, bounded by
// the document's where it exists).
[[nodiscard]] unsigned BackupMode(const QString& document);

} // namespace peruka
