// SPDX-License-Identifier: GPL-3.0-or-later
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
//   (another user's file in a shared folder, or the user's own file whose
//   group the user is not in), the write fails with a message saying so and
//   the result says which of the two was lost; who owns a file never
//   changes behind the user's back. The caller may then ask the user and
//   write again with one of the other ways (TReplace).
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
// (copy_file_range; sendfile between file systems that refuse it; reads and
// writes where neither is offered), each in calls of several megabytes, the
// source read ahead as it is copied, and the result flushed once at the
// end. A range may come from the target itself, as when a partly loaded
// document is saved over its own file: every piece is read before the
// rename.
//
// A content that is already whole in an unnamed file of the target's file
// system (a whole-document transform's result) need not be copied at all:
// asked to (AdoptUnnamedSource), the writer takes that file itself as the
// replacement. It gets the owner, group and mode a copy would get, is
// flushed, named beside the target and renamed over it, the same last
// steps as for a copy; where it cannot be named the content is copied.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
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

// How the new content takes the old file's place.
enum class TReplace {
    // A replacement with the old file's owner and group, or no write.
    KeepOwner,
    // A replacement with the old file's owner; where its group cannot be
    // kept the replacement has the user's group (and no set-id bits).
    UserGroup,
    // The old file itself is written over (O_TRUNC), so that its owner,
    // group, mode and hard links stay. Not atomic: a write that fails
    // midway leaves the file cut short, so the caller keeps a copy of the
    // old content first. Ranges of the target itself are read into memory
    // before the file is cut. A missing target is created as by KeepOwner.
    InPlace,
    // A replacement that belongs to the user whoever had the old file
    // (backups, which are the user's own copies).
    UserOwned,
};

// What a replacement could not keep of the old file.
enum class TOwnerLoss { None, Group, Owner };

struct TWriteOptions {
    TLinkMode Links = TLinkMode::WriteThrough;
    TReplace Replace = TReplace::KeepOwner;
    // Permission bits for the result instead of the old file's (or, for a
    // new file, 0666 less the umask). Not used by InPlace on an existing file.
    std::optional<unsigned> Mode;
    // When the pieces are one range holding the whole of an unnamed file
    // (no name anywhere, opened as O_TMPFILE) on the target's file system,
    // that file becomes the target instead of a copy of it: the caller
    // promises that nothing writes to it again. Its owner, group and mode
    // are set as the copy's would be (even when the write fails later
    // on). Where it cannot be named (another mount, a kernel that refuses)
    // the content is copied as without this. Not used by InPlace on an
    // existing file.
    bool AdoptUnnamedSource = false;
};

struct TWriteResult {
    bool Ok = false;
    int Errno = 0;   // the system's reason, 0 when there is none
    QString Message; // why it failed, in the user's words; empty on success
    // Set when the write failed because the replacement could not have the
    // old file's owner or group; another TReplace may then succeed.
    TOwnerLoss Lost = TOwnerLoss::None;
    // The unnamed source itself is the target now (AdoptUnnamedSource).
    bool Adopted = false;

    explicit operator bool() const noexcept { return Ok; }
};

// Writes `pieces` back to back as the whole content of `path`. Every way
// of writing answers with a TWriteResult and nothing else: no exception, no
// other return code.
[[nodiscard]] TWriteResult WriteAtomically(const QString& path, std::span<const TPiece> pieces,
                                           TLinkMode links = TLinkMode::WriteThrough);
[[nodiscard]] TWriteResult WriteAtomically(const QString& path, std::span<const TPiece> pieces,
                                           const TWriteOptions& options);
// The same for bytes in memory, links written through.
[[nodiscard]] TWriteResult WriteAtomically(const QString& path, std::string_view bytes);
[[nodiscard]] TWriteResult WriteAtomically(const QString& path, std::initializer_list<std::string_view> pieces);

// The permission bits a new file gets: 0666 less the umask.
[[nodiscard]] unsigned NewFileMode();

// The system's reason for an errno in the user's words: a Japanese
// sentence for the reasons a save usually meets (a full disk, a read-only
// file system, no permission, ...), else the system's own text.
[[nodiscard]] QString ReasonText(int error);

namespace detail {
// For tests: ways into the writer's paths that a test cannot reach through
// the file system alone.
struct TWriteHooks {
    // Skip O_TMPFILE, as on a file system that does not offer it.
    bool NamedTemporaryOnly = false;
    // Called after each chunk put into the temporary with the bytes written
    // so far (a test can look at the folder, or kill the process, midway).
    std::function<void(std::int64_t written)> AfterChunk;
    // Called before each write into the new content with the bytes written
    // so far; an errno returned fails that write as the system would (a
    // full disk midway), 0 lets it go on.
    std::function<int(std::int64_t written)> FailWrite;
    // Called where the replacement takes the old file's owner and group,
    // with the old file's; TOwnerLoss::None lets the system decide, any
    // other value fails that step as a refused fchown would (so that a test
    // run as root meets what an ordinary user meets).
    std::function<TOwnerLoss(unsigned uid, unsigned gid)> OwnerCheck;
    // Called before an adopted unnamed source is given its name; an errno
    // returned fails that link as the system would (0 lets it go on).
    std::function<int()> FailSourceLink;
};
// Installs `hooks` and returns the ones they replace.
TWriteHooks SetWriteHooks(TWriteHooks hooks);
} // namespace detail

} // namespace peruka::platform
