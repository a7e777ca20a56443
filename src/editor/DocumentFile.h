// SPDX-License-Identifier: GPL-3.0-or-later
// A document's file: reading it into the block store with the window's
// division settings, and writing the whole document back atomically.
//
// A document may be loaded only in part (a file above 1,048,576 bytes, or a
// division count that keeps only some blocks). Writing it gives back the
// whole file anyway: the loaded blocks, then the bytes the window set aside
// when a re-division dropped them, then the part of the source file that was
// never loaded.
#pragma once

#include "editor/FileError.h"
#include "platform/AtomicFile.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

struct stat;

namespace peruka {

class TInfoList;

// Files above this size are shown as at most four blocks of 256 KB.
inline constexpr std::int64_t kLargeFileSize = 1048576;
inline constexpr std::int32_t kLargeFileDivisionCount = 4;
inline constexpr std::int32_t kLargeFileDivisionSize = 262144;

// The window's division fields after a division.
struct TDivision {
    std::int32_t DivisionCount = 0; // -1..1024
    std::int32_t DivisionSize = 16384; // 1024..262144, a multiple of 1024
    std::int32_t BlockCount = 1;
    std::int32_t BlockSize = 0;
};

// Why a document could not be read. A missing file and a folder are what the
// window reports as name + " は開けません。!!"; the others carry the
// toolkit's message "ファイル %s は開けません" (Unstable: it kept changing
// while it was read).
enum class TLoadFailure { Missing, Folder, Unreadable, Unstable };

class EDocumentLoad : public EFOpenError {
public:
    EDocumentLoad(TLoadFailure failure, const QString& fileName);
    [[nodiscard]] TLoadFailure Failure() const noexcept { return failure_; }

private:
    TLoadFailure failure_;
};

// What a file was when it was read or written: enough to tell whether the
// file at a name is still the one the document knows. Size -1: no file.
// The status change time is part of it because a program can set the
// modification time back after writing (touch -r) but nobody can set that
// one back; so the stamp must be taken again after each of this program's
// own changes to the file (a save, a change of its mode), never before.
struct TFileStamp {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = -1;
    std::int64_t ModifiedSeconds = 0;
    std::int64_t ModifiedNanoseconds = 0;
    std::int64_t ChangedSeconds = 0;
    std::int64_t ChangedNanoseconds = 0;

    [[nodiscard]] bool IsFile() const noexcept { return Size >= 0; }
    // The same file with the same size and modification time: only the
    // status change time may differ.
    [[nodiscard]] bool SameButChangeTime(const TFileStamp& other) const noexcept
    {
        return Device == other.Device && Inode == other.Inode && Size == other.Size
            && ModifiedSeconds == other.ModifiedSeconds && ModifiedNanoseconds == other.ModifiedNanoseconds;
    }
    friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

// The most bytes a digest covers; a larger file, or part, gets none.
inline constexpr std::int64_t kSourceDigestLimit = std::int64_t(64) << 20;

namespace detail {
class TDigestJob;
}

// The digests of an open file's bytes as they were when its stamp was
// taken: of all of them (Whole) and of those from some offset to the end
// (Tail). A digest is missing when it was not asked for, the bytes are more
// than kSourceDigestLimit, they cannot be read, or the file moved from its
// stamp in any way while they were read (a change of mode too: nothing
// tells it from a write whose time was set back).
//
// Reading up to 64 MB would keep the user waiting at every open and save,
// so more than one piece (1 MB) is read on a worker thread, from a
// descriptor of its own, right after the stamp was taken; the answer is
// waited for where it is needed, normally long after it came in. Copies
// share the work; when the last one goes, the worker stops at the next
// piece and is joined.
class TFileDigest {
public:
    TFileDigest() = default; // no digest
    // A whole digest already known.
    [[nodiscard]] static TFileDigest Known(std::optional<std::uint64_t> whole);

    // Both wait until the digests are in.
    [[nodiscard]] std::optional<std::uint64_t> Whole() const;
    [[nodiscard]] std::optional<std::uint64_t> Tail() const;

private:
    friend TFileDigest DigestFile(int fd, const TFileStamp& stamp, bool whole, std::int64_t tailFrom);
    explicit TFileDigest(std::shared_ptr<const detail::TDigestJob> job) noexcept : job_(std::move(job)) {}
    std::shared_ptr<const detail::TDigestJob> job_;
};

// Starts taking the digests of the open file `fd` that `stamp` describes:
// of all its bytes when `whole`, of those from `tailFrom` when that is 0 or
// more. `fd` stays the caller's (a worker reads a duplicate of it).
[[nodiscard]] TFileDigest DigestFile(int fd, const TFileStamp& stamp, bool whole, std::int64_t tailFrom = -1);

// A file's stamp and the digest of all its bytes, taken right after it (and
// possibly still being taken). A file whose stamp differs from the one kept
// in nothing but the status change time (a chmod, a link, a rename) still
// holds the same bytes when its digest is the same.
struct TFileCheck {
    TFileStamp Stamp;
    TFileDigest Digest;
};
[[nodiscard]] TFileCheck CheckOf(const QString& fileName);

// The stamp of the regular file at a name (links followed); no file for
// anything else.
[[nodiscard]] TFileStamp StampOf(const QString& fileName);
// The stamp of what a status or an open file describes; no file for
// anything but a regular file (or when the status cannot be had).
[[nodiscard]] TFileStamp StampOfStat(const struct ::stat& st) noexcept;
[[nodiscard]] TFileStamp StampOfFd(int fd) noexcept;

// A file held open from the moment it was read: the bytes a document did
// not load are read from it later, whatever has become of its name since
// (renamed, replaced, deleted). Its stamp is the file as it was read.
//
// Renaming, linking, unlinking or a change of mode moves the status change
// time as a write does, and those leave the bytes alone (another instance's
// save renames a new file over the name, which unlinks this one). So the
// file also keeps a digest of its bytes from `digestFrom` to its end (and of
// all of them when `whole`, for the document's own check), taken after it
// was read: a file whose status change time alone moved is unchanged when
// those bytes still give the digest. Without a digest (the part was too
// large, or the file moved while it was read) such a file counts as
// changed.
class TSourceFile {
public:
    TSourceFile(int fd, const TFileStamp& stamp) noexcept : fd_(fd), stamp_(stamp) {}
    TSourceFile(int fd, const TFileStamp& stamp, std::int64_t digestFrom, bool whole = false);
    ~TSourceFile();
    TSourceFile(const TSourceFile&) = delete;
    TSourceFile& operator=(const TSourceFile&) = delete;

    [[nodiscard]] int Fd() const noexcept { return fd_; }
    [[nodiscard]] const TFileStamp& Stamp() const noexcept { return stamp_; }
    [[nodiscard]] const TFileDigest& Digest() const noexcept { return digest_; }
    // The file still holds the bytes it held when it was read (nobody wrote
    // to it or cut it short since). Waits for the digest when only the
    // status change time moved.
    [[nodiscard]] bool Unchanged() const;

private:
    int fd_;
    TFileStamp stamp_;
    std::int64_t digestFrom_ = 0;
    TFileDigest digest_;
    // The last status change time the digest was found right for.
    mutable std::int64_t checkedSeconds_ = 0;
    mutable std::int64_t checkedNanoseconds_ = 0;
};

// The file just written at `target`, held open; null when it cannot be
// opened or is not `size` bytes (someone else got there first). Its digest
// covers the bytes from `digestFrom`.
[[nodiscard]] std::shared_ptr<const TSourceFile> OpenWrittenFile(const QString& target, std::int64_t size,
                                                                 std::int64_t digestFrom);

// Where the part of a document that is not in the block store lies: the
// file Source from byte Offset to its end. Empty Source: nowhere (the whole
// document is loaded, or it never had a file). File, when set, is that file
// held open since it was read, and the rest is read from it rather than
// from the name.
struct TDocumentRest {
    QString Source;
    std::int64_t Offset = 0;
    std::shared_ptr<const TSourceFile> File = nullptr;

    [[nodiscard]] bool IsEmpty() const noexcept { return Source.isEmpty(); }
};

struct TDocumentLoad {
    TDivision Division;
    std::int64_t FileSize = 0; // bytes of the file as it was read
    bool WholeFile = true;     // the store holds every byte of the file
    TDocumentRest Rest;        // empty when WholeFile
    TFileStamp Stamp;          // the file as it was read
    TFileDigest Digest;        // of all its bytes, as for TFileCheck
};

// The size of a regular file (symbolic links followed); -1 when nothing of
// that name exists or it is a folder.
[[nodiscard]] std::int64_t GetFileSize(const QString& fileName);

// Out-of-range values (a hand-edited settings file) taken as 0 and 16 KB.
[[nodiscard]] std::int32_t DivisionCountOrDefault(std::int32_t divisionCount) noexcept;
[[nodiscard]] std::int32_t DivisionSizeOrDefault(std::int32_t divisionSize) noexcept;

// The window's division of `data` into `store` (the window's DivideStream):
// the block store's division rule, but empty data still gets one empty
// block. The store is cleared first; its other properties stay.
TDivision DivideData(std::string_view data, TInfoList& store, std::int32_t divisionCount,
                     std::int32_t divisionSize);

// Reads a file into `store` as the window's LoadFileData does: the division
// rule with the window's count and size, except that a file above
// kLargeFileSize gets four blocks of 256 KB (the returned division says so;
// the window keeps those values). The file is read in one pass and checked
// against its size and modification time before and after; a file that
// changes while it is read is read again, and refused when it keeps
// changing, so a store is never filled from a file in the middle of a
// write. On failure EDocumentLoad is thrown and the store is untouched.
TDocumentLoad LoadDocument(const QString& fileName, TInfoList& store, std::int32_t divisionCount,
                           std::int32_t divisionSize);

// A save refused because the new file could not keep the old file's owner
// or group (the user's own file whose group the user is not in, another
// user's file in a shared folder). Nothing was written; the window may ask
// the user and save again another way (TSaveWay).
class EOwnerNotKept : public EFCreateError {
public:
    EOwnerNotKept(const std::string& message, platform::TOwnerLoss lost)
        : EFCreateError(message), lost_(lost)
    {
    }
    [[nodiscard]] platform::TOwnerLoss Lost() const noexcept { return lost_; }

private:
    platform::TOwnerLoss lost_;
};

// A write that the atomic writer refused, raised as the file error the
// window shows: "ファイル %s を作成できません", then the writer's message on
// the lines after it; EOwnerNotKept when the owner or group stood in the way.
[[noreturn]] void ThrowWriteFailure(const QString& fileName, const platform::TWriteResult& result);

// How a save takes the file's place.
enum class TSaveWay {
    Replace,              // atomically, owner and group kept, or no save
    ReplaceWithUserGroup, // atomically, the user's group where the old one cannot be kept
    InPlace,              // over the old file itself: owner, group and mode stay; not atomic
};

// How the writer treats a symbolic link at the target name.
enum class TLinkPolicy {
    WriteThrough, // replace the file the link names; the link stays (documents)
    ReplaceLink,  // replace the link itself (backups: never write elsewhere)
};

// Writes `blocks`, then `setAside`, then `rest` (the source file from its
// offset to its end) as the whole content of `target`, atomically: into a
// temporary file in the target's folder, flushed to disk, renamed over the
// target. The target's permission bits (and owner and group where allowed)
// are kept; a new file gets 0666 less the umask. `rest.Source` may be the
// target itself: it is read before the rename.
//
// On failure (no permission, a read-only folder, a folder or a read-only
// file in the way, a full disk, an unreadable rest) EFCreateError
// "ファイル %s を作成できません" is thrown, with the writer's reason on the
// lines after it, and the old file is as it was (EOwnerNotKept when the
// owner or group was what stood in the way). An InPlace write that fails
// midway leaves the file cut short and says so. A
// rest whose open file was written to or cut short since it was read is no
// longer the document's: it is refused with its own message, so that a
// save never mixes the document with another program's bytes.
//
// Returns where the document's unloaded part lies from now on: in the file
// just written, right after the blocks (set-aside bytes included), held
// open, so that the window may forget its set-aside bytes when this file
// becomes the document; empty when neither set-aside bytes nor a rest were
// written.
TDocumentRest WriteDocument(const QString& target, std::string_view blocks,
                            std::string_view setAside = {}, const TDocumentRest& rest = {},
                            TLinkPolicy links = TLinkPolicy::WriteThrough);
// The same with the writer's options (a save way, a mode for a backup).
TDocumentRest WriteDocument(const QString& target, std::string_view blocks, std::string_view setAside,
                            const TDocumentRest& rest, const platform::TWriteOptions& options);
[[nodiscard]] platform::TReplace ReplaceOf(TSaveWay way) noexcept;

// The store's bytes (all blocks back to back), then setAside and rest.
TDocumentRest WriteDocument(const QString& target, const TInfoList& store,
                            std::string_view setAside = {}, const TDocumentRest& rest = {},
                            TLinkPolicy links = TLinkPolicy::WriteThrough);

namespace detail {
// For tests: called by LoadDocument on each attempt after the file's size
// is taken and before its bytes are read, so a test can change the file in
// that gap. Returns the previous hook; an empty one removes it.
using TLoadProbeHook = std::function<void(int attempt)>;
TLoadProbeHook SetLoadProbeHook(TLoadProbeHook hook);
// For tests: called by a digest started after it is set, before each piece
// is read (on the thread that reads it), with the piece's offset and the
// request to stop that the digest's last owner makes when it goes.
using TDigestProbeHook = std::function<void(std::int64_t at, const std::stop_token& stop)>;
TDigestProbeHook SetDigestProbeHook(TDigestProbeHook hook);
} // namespace detail

} // namespace peruka
