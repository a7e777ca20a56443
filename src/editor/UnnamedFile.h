// SPDX-License-Identifier: GPL-3.0-or-later
// The unnamed temporary file that a whole-document copy or transform writes
// its result to: it has no name on disk, so nothing is left behind whatever
// becomes of the run.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

namespace peruka {

class TDocument;

// An unnamed file in `folder` for reading and writing, -1 when none can be
// made there. Where the file system has no O_TMPFILE a named one is made
// and its name removed at once: nothing is left behind either way.
[[nodiscard]] int OpenUnnamed(const QString& folder);

// A count of bytes with its digits in threes ("1,048,576").
[[nodiscard]] QString Grouped(std::int64_t n);

struct TUnnamedTemporary {
    int Fd = -1;   // the caller's to close
    QString Name;  // where it lies, for messages (no file has it)
};

// Makes the temporary for `bytes` bytes to come. Beside the document it is
// on the file system a save writes to, so that a save takes the very file
// (or copies it within that file system); else in the temporary folder.
// A folder whose file system has less room free than `bytes` is passed
// over. Refused with EFCreateError when neither will do: naming the sizes
// (`bytesOf` says whose bytes they are) when one lacked room, else naming
// the temporary folder. `tag` goes in the name given for messages.
[[nodiscard]] TUnnamedTemporary MakeUnnamedTemporary(const TDocument& document, std::int64_t bytes,
                                                     QStringView bytesOf, QStringView tag);

} // namespace peruka
