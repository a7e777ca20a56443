// The one way this program replaces a file's content: documents, backups,
// settings, the find history and PDF print jobs all go through it.
//
// What it guarantees: after a call the target is either the old file, whole
// and untouched, or a file holding exactly the requested bytes, flushed to
// disk. Never a mixture, never a stub, never the old file cut short. When it
// cannot keep that promise it refuses and says why.
//
// How: the content goes to a temporary file in the target's folder (same
// file system, so the last step is a rename), is flushed with fsync, and is
// renamed over the target; then the folder is flushed so that the new name
// survives a crash. The temporary is an unnamed O_TMPFILE file where the
// file system offers one; it gets a hidden name beside the target
// (linkat) only once its content is on disk, so a writer killed in the
// middle of a large save leaves nothing behind. Where O_TMPFILE is not
// offered a named temporary (O_EXCL) is written instead and removed on
// every failure.
//
// The policy, the same for every caller:
// - No temporary, no write. A file that the user may write in a folder that
//   takes no new files is refused, not written over in place.
// - The old file's owner and group go to the replacement. When they cannot
//   (another user's file in a shared folder), the write fails with a message
//   saying so; who owns a file never changes behind the user's back.
// - The old file's permission bits are kept. Set-user-id and set-group-id
//   bits are kept only where the old file had them and its owner and group
//   were kept with them; a new file gets 0666 less the umask (read without
//   changing it).
// - A target that is a folder, a device, a FIFO or a socket, or a file the
//   user may not write, is refused.
// - Symbolic links at the target name follow the caller's choice: written
//   through (the file the link names is replaced, the link stays) or
//   replaced (the link itself gives way to a file; nothing is written where
//   it pointed). A loop of links is refused.
// - Temporary names stay within NAME_MAX (255 bytes): a long leaf is cut on
//   a UTF-8 character boundary.
// - Hard links to the old file keep the old content: the name gets a new
//   file.
//
// The content is given as pieces back to back: bytes in memory, and ranges
// of other files that are copied without passing through memory
// (copy_file_range, or reads and writes where the file systems do not offer
// it). A range may come from the target itself, as when a partly loaded
// document is saved over its own file: every piece is read before the
// rename.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace peruka::platform {

// How a symbolic link at the target name is treated.
enum class TLinkMode {
    WriteThrough, // replace the file the link names; the link stays
    ReplaceLink,  // replace the link itself; nothing is written where it points
};

// A range's length that runs to the end of the file.
inline constexpr std::int64_t kToTheEnd = -1;

// Bytes Offset..Offset+Length of a regular file (to its end with kToTheEnd),
// named by Path or given as an open descriptor Fd (read with offsets of its
// own; the descriptor's position is left alone). With Fd, Path only names
// the file in messages. A range with a length fails the write when the file
// ends before it does; a range to the end copies what there is.
struct TFileRange {
    QString Path;
    int Fd = -1;
    std::int64_t Offset = 0;
    std::int64_t Length = kToTheEnd;
};

// One piece of the new content.
using TPiece = std::variant<std::string_view, TFileRange>;

struct TWriteResult {
    bool Ok = false;
    int Errno = 0;   // the system's reason, 0 when there is none
    QString Message; // why it failed, in the user's words; empty on success

    explicit operator bool() const noexcept { return Ok; }
};

// Writes `pieces` back to back as the whole content of `path`.
[[nodiscard]] TWriteResult WriteAtomically(const QString& path, std::span<const TPiece> pieces,
                                           TLinkMode links = TLinkMode::WriteThrough);

// The same with the answer as true or false and the message in *errorText
// (when given), links written through.
[[nodiscard]] bool WriteFileAtomically(const QString& path, std::string_view bytes,
                                       QString* errorText = nullptr);
[[nodiscard]] bool WriteFileAtomically(const QString& path,
                                       std::initializer_list<std::string_view> pieces,
                                       QString* errorText = nullptr);
[[nodiscard]] bool WriteFileAtomically(const QString& path, const std::string_view* pieces,
                                       std::size_t pieceCount, QString* errorText = nullptr);

namespace detail {
// For tests: ways into the writer's paths that a test cannot reach through
// the file system alone.
struct TWriteHooks {
    // Skip O_TMPFILE, as on a file system that does not offer it.
    bool NamedTemporaryOnly = false;
    // Called after each chunk put into the temporary with the bytes written
    // so far (a test can look at the folder, or kill the process, midway).
    std::function<void(std::int64_t written)> AfterChunk;
};
// Installs `hooks` and returns the ones they replace.
TWriteHooks SetWriteHooks(TWriteHooks hooks);
} // namespace detail

} // namespace peruka::platform
