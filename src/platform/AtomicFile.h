// Replacing a file's content so that a crash, a full disk or a failing write
// never leaves it half-written: the bytes go to a temporary file in the same
// folder, are flushed to disk, and the temporary is renamed over the target.
#pragma once

#include <QString>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace peruka::platform {

// Writes `bytes` as the whole content of `path`.
//
// - A symbolic link is written through: the file it names is replaced, the
//   link stays.
// - An existing target keeps its permission bits (and owner and group where
//   the user may set them); a new file gets 0666 less the umask.
// - An existing target that the user may not write is refused, as is a
//   folder.
// - On failure the old file is untouched, the temporary is removed, false is
//   returned and *errorText (when given) says why, in the user's words.
// - A writable file in a folder where no temporary may be made is written
//   over in place instead: the save the user asked for works, without the
//   protection against a failure midway.
// Hard links to the old file keep the old content (the name gets a new file).
[[nodiscard]] bool WriteFileAtomically(const QString& path, std::string_view bytes,
                                       QString* errorText = nullptr);

// The same for content given in pieces (a document's blocks back to back),
// so that it need not be joined in memory first.
[[nodiscard]] bool WriteFileAtomically(const QString& path,
                                       std::initializer_list<std::string_view> pieces,
                                       QString* errorText = nullptr);
[[nodiscard]] bool WriteFileAtomically(const QString& path, const std::string_view* pieces,
                                       std::size_t pieceCount, QString* errorText = nullptr);

} // namespace peruka::platform
