// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of a whole document into a temporary file, holes kept.
#include "editor/DocumentCopy.h"

#include "editor/UnnamedFile.h"
#include "platform/Path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka {

namespace {

// The bytes copied between two looks at Cancel.
constexpr std::int64_t kStepBytes = std::int64_t(8) << 20;
// The buffer of a copy by reads and writes.
constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

// A function-local static is made on first use, and the language makes that first use safe across
// threads. This mutex guards the hook below, since a copy may run on another thread than the one
// that sets it.
std::mutex& HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The reference leads to shared state, so it is read or replaced only with HookMutex held.
detail::TCopyWriteHook& WriteHook()
{
    static detail::TCopyWriteHook hook;
    return hook;
}

// The hook is copied under the lock and called after the lock is let go, so a slow hook holds
// nobody up and one that calls SetCopyWriteHook does not deadlock. With no hook set the answer is
// 0, and the write goes on.
int InjectedError(std::int64_t written)
{
    detail::TCopyWriteHook hook;
    {
        const std::lock_guard lock(HookMutex());
        hook = WriteHook();
    }
    return hook ? hook(written) : 0;
}

// Calls take(from, to) for each run of data of `fd` within [begin, end),
// passing over its holes; a file system that cannot tell gives the whole
// range. Returns false when the file ends before `end` (cut short).
template <class Take>
bool ForEachData(int fd, std::int64_t begin, std::int64_t end, Take take)
{
    for (std::int64_t at = begin; at < end;) {
        // The seek moves the descriptor's own offset, which the copy does not depend on: its reads
        // and writes all pass explicit offsets.
        const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) {
            // ENXIO means no data from `at` on. After any other error the remainder is taken as
            // data, from `at` and not from `begin`, so runs already handed over are not given
            // twice.
            if (errno != ENXIO) {
                take(at, end);
                return true;
            }
            // Nothing but a hole to the end of the file, which must still
            // reach `end`.
            struct stat st {};
            return ::fstat(fd, &st) == 0 && static_cast<std::int64_t>(st.st_size) >= end;
        }
        // The next data lies beyond the range, so the rest of it is a hole and the file surely
        // reaches `end`.
        if (data >= end)
            return true;
        // The end of a file counts as a hole. Data that stops there before `end` brings the next
        // SEEK_DATA to ENXIO, where the size check returns false.
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || hole > end)
            hole = static_cast<off_t>(end);
        take(static_cast<std::int64_t>(data), static_cast<std::int64_t>(hole));
        at = static_cast<std::int64_t>(hole);
    }
    return true;
}

} // namespace

TDocumentCopy::TDocumentCopy(TDocument& document) : document_(document)
{
    std::vector<std::int64_t> blockStarts;
    // sources_ shares ownership of the source files for the life of this object, and TakeFile asks
    // them again whether they changed.
    pieces_ = document.PiecesForTransform(sources_, blockStarts);
    for (const platform::TPiece& piece : pieces_) {
        if (const auto* bytes = std::get_if<std::string_view>(&piece)) {
            total_ += static_cast<std::int64_t>(bytes->size());
            data_ += static_cast<std::int64_t>(bytes->size());
            continue;
        }
        const auto& range = std::get<platform::TFileRange>(piece);
        // A range of 10 MiB with 2 MiB of data adds 10 to total_ and 2 to data_. A file cut short
        // is passed over here, as CopyRange meets it again and throws.
        total_ += range.Length;
        (void)ForEachData(range.Fd, range.Offset, range.Offset + range.Length,
                          [&](std::int64_t from, std::int64_t to) { data_ += to - from; });
    }
    TUnnamedTemporary temporary = MakeUnnamedTemporary(document, data_, u"文書", u"copy");
    fd_ = temporary.Fd;
    name_ = std::move(temporary.Name);
}

TDocumentCopy::~TDocumentCopy()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Loops because pwrite may take fewer bytes than asked; `done` moves both the source pointer and
// the target offset.
void TDocumentCopy::WriteAt(const char* bytes, std::size_t size, std::int64_t at)
{
    for (std::size_t done = 0; done < size;) {
        int error = InjectedError(written_);
        ssize_t w = -1;
        if (error == 0) {
            w = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(at + static_cast<std::int64_t>(done)));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of 0 bytes sets no errno and would repeat forever, so it is reported as a
            // full disk.
            error = w < 0 ? errno : w == 0 ? ENOSPC : 0;
        }
        if (error != 0)
            throw EFCreateError(QStringLiteral("一時ファイル %1 に書き込めません。\n%2\n文書は変更されていません。")
                                    .arg(platform::DisplayPath(name_), platform::ReasonText(error))
                                    .toStdString());
        done += static_cast<std::size_t>(w);
        written_ += w;
    }
}

void TDocumentCopy::CopyRange(const platform::TFileRange& range, std::int64_t at, TTransformControl& control)
{
    // Builds the exception for the caller to throw. A document with no name yet is reported by the
    // range's own path.
    const auto cutShort = [&] {
        return EFOpenError(QStringLiteral("ファイル %1 は読み込めません（読み込んだ後に短くなったか、読み込みに失敗しました）。"
                                          "文書は変更されていません。")
                               .arg(platform::DisplayPath(document_.FileName().isEmpty() ? range.Path
                                                                                         : document_.FileName()))
                               .toStdString());
    };
    bool kernel = true; // copy_file_range until the system refuses it
    std::string buffer;
    const auto copy = [&](std::int64_t from, std::int64_t to) {
        while (from < to) {
            if (control.Cancel.load(std::memory_order_relaxed))
                throw ETransformCancelled();
            const std::int64_t step = std::min(to - from, kStepBytes);
            // With range.Offset 1000 and `at` 5000, source byte 1200 goes to 5200. Each run lands
            // at its own distance from the range's start, so skipped holes keep their width.
            const std::int64_t target = at + (from - range.Offset);
            if (kernel) {
                if (const int error = InjectedError(written_))
                    throw EFCreateError(QStringLiteral("一時ファイル %1 に書き込めません。\n%2\n文書は変更されていません。")
                                            .arg(platform::DisplayPath(name_), platform::ReasonText(error))
                                            .toStdString());
                // The call advances the offsets it is given, so it gets copies; `from` moves only
                // by the count returned.
                off_t in = static_cast<off_t>(from);
                off_t out = static_cast<off_t>(target);
                const ssize_t n = ::copy_file_range(range.Fd, &in, fd_, &out, static_cast<std::size_t>(step), 0);
                if (n > 0) {
                    from += n;
                    written_ += n;
                    control.Done.fetch_add(n, std::memory_order_relaxed);
                    continue;
                }
                if (n == 0)
                    throw cutShort();
                if (errno == EINTR)
                    continue;
                // Nothing was copied and `from` has not moved, so the reads and writes take over
                // at the same byte. A lasting fault shows up again there and is reported then.
                if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF
                    || errno == EPERM) {
                    kernel = false;
                    continue;
                }
                throw EFCreateError(QStringLiteral("一時ファイル %1 に書き込めません。\n%2\n文書は変更されていません。")
                                        .arg(platform::DisplayPath(name_), platform::ReasonText(errno))
                                        .toStdString());
            }
            // Allocated only once the kernel copy is refused; later rounds find the size already
            // right.
            buffer.resize(kBufferBytes);
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(step, std::int64_t(kBufferBytes)));
            const ssize_t r = ::pread(range.Fd, buffer.data(), want, static_cast<off_t>(from));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                throw cutShort();
            WriteAt(buffer.data(), static_cast<std::size_t>(r), target);
            from += r;
            control.Done.fetch_add(r, std::memory_order_relaxed);
        }
    };
    std::int64_t passed = range.Offset; // the holes count as done
    const bool whole = ForEachData(range.Fd, range.Offset, range.Offset + range.Length,
                                   [&](std::int64_t from, std::int64_t to) {
                                       // For a range of 100 bytes with data at 40 to 60, this adds
                                       // 40, the copy adds 20 and the last line of the method adds
                                       // 40, so Done gains the full 100.
                                       control.Done.fetch_add(from - passed, std::memory_order_relaxed);
                                       copy(from, to);
                                       passed = to;
                                   });
    if (!whole)
        throw cutShort();
    control.Done.fetch_add(range.Offset + range.Length - passed, std::memory_order_relaxed);
}

// Pieces are laid end to end, `at` being where the next one starts. Holes are never written, so
// only the final ftruncate gives the file its full length when it ends in one.
void TDocumentCopy::Run(TTransformControl& control)
{
    control.Done.store(0, std::memory_order_relaxed);
    std::int64_t at = 0;
    for (const platform::TPiece& piece : pieces_) {
        if (control.Cancel.load(std::memory_order_relaxed))
            throw ETransformCancelled();
        if (const auto* bytes = std::get_if<std::string_view>(&piece)) {
            for (std::size_t done = 0; done < bytes->size();) {
                if (control.Cancel.load(std::memory_order_relaxed))
                    throw ETransformCancelled();
                // Edited text of 20 MiB goes out as 8, 8 and 4, with a look at Cancel before each.
                const auto n = std::min(bytes->size() - done, static_cast<std::size_t>(kStepBytes));
                WriteAt(bytes->data() + done, n, at + static_cast<std::int64_t>(done));
                done += n;
                control.Done.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
            }
            at += static_cast<std::int64_t>(bytes->size());
            continue;
        }
        const auto& range = std::get<platform::TFileRange>(piece);
        CopyRange(range, at, control);
        at += range.Length;
    }
    // The holes at the end are the file's size.
    if (::ftruncate(fd_, static_cast<off_t>(total_)) != 0)
        throw EFCreateError(QStringLiteral("一時ファイル %1 に書き込めません。\n%2\n文書は変更されていません。")
                                .arg(platform::DisplayPath(name_), platform::ReasonText(errno))
                                .toStdString());
    // Set last, so a cancelled or failed run leaves TakeFile refusing.
    ran_ = true;
}

std::shared_ptr<const TSourceFile> TDocumentCopy::TakeFile()
{
    if (!ran_)
        throw EFCreateError("the copy has not run");
    // Asked after all reading is over, so a change made during the copy is caught too.
    for (const auto& source : sources_) {
        if (source && !source->Unchanged())
            throw EFOpenError(QStringLiteral("ファイル %1 は読み込んだ後に他のプログラムによって変更されたため読めません。"
                                             "文書は変更されていません。")
                                  .arg(platform::DisplayPath(document_.FileName()))
                                  .toStdString());
    }
    // Taken after the last write and the ftruncate, which would both have changed the times in it.
    const TFileStamp stamp = StampOfFd(fd_);
    if (stamp.Size != total_)
        throw EFCreateError(QStringLiteral("一時ファイル %1 に書き込めません。文書は変更されていません。")
                                .arg(platform::DisplayPath(name_))
                                .toStdString());
    // fd_ is given up only once the new owner exists; if this throws, the destructor still closes
    // the descriptor.
    auto file = std::make_shared<const TSourceFile>(fd_, stamp);
    fd_ = -1; // the file's now
    return file;
}

// Hands back the hook that was set before, so a test can restore it afterwards.
detail::TCopyWriteHook detail::SetCopyWriteHook(TCopyWriteHook hook)
{
    const std::lock_guard lock(HookMutex());
    return std::exchange(WriteHook(), std::move(hook));
}

} // namespace peruka
