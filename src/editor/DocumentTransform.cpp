// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-document transforms: the streams (replace all, tab conversions) and
// the run that feeds a document through one into a new content.
#include "editor/DocumentTransform.h"

#include "model/Mbcs.h"
#include "platform/Path.h"
#include "toolbox/ToolBox.h"

#include <QDir>
#include <QFileInfo>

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

// The bytes read, transformed and written at a time.
constexpr std::size_t kPieceBytes = std::size_t(1) << 20;
constexpr std::size_t kWriteBytes = std::size_t(4) << 20;

std::mutex& HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

detail::TTransformReadHook& ReadHook()
{
    static detail::TTransformReadHook hook;
    return hook;
}

detail::TTransformWriteHook& WriteHook()
{
    static detail::TTransformWriteHook hook;
    return hook;
}

template <class Hook>
Hook CurrentHook(const Hook& hook)
{
    const std::lock_guard lock(HookMutex());
    return hook;
}

// The stamp of an open file as TSourceFile compares it.
TFileStamp StampOfFd(int fd)
{
    struct stat st {};
    TFileStamp stamp;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.Device = static_cast<std::uint64_t>(st.st_dev);
    stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.Size = static_cast<std::int64_t>(st.st_size);
    stamp.ModifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    stamp.ModifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    stamp.ChangedSeconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    stamp.ChangedNanoseconds = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
    return stamp;
}

// An unnamed file in `folder` for reading and writing, -1 when none can be
// made there. Where the file system has no O_TMPFILE a named one is made
// and its name removed at once: nothing is left behind either way.
int OpenUnnamed(const QString& folder)
{
    const std::string bytes = platform::PathBytes(folder);
    int fd = ::open(bytes.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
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
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return digits;
}

} // namespace

// ---- replace all -------------------------------------------------------------------

TReplaceStream::TReplaceStream(std::string find, std::string replacement, bool caseSensitive)
    : find_(std::move(find)), replacement_(std::move(replacement)), caseSensitive_(caseSensitive)
{
    // A match starts a character, so the run state after it is the
    // pattern's own, whatever stands before it.
    bool odd = false;
    for (const char c : find_)
        odd = mbcs::NextOddRun(static_cast<unsigned char>(c), odd);
    endsOdd_ = odd;
}

bool TReplaceStream::OddBefore(std::size_t at)
{
    if (at < known_) {
        known_ = 0;
        knownOdd_ = bufOdd_;
    }
    // The run of lead-set bytes right before `at`, counted back no further
    // than the last place whose state is known: each byte is counted back
    // over at most once between two such places.
    std::size_t i = at;
    while (i > known_ && IsLeadByte(static_cast<unsigned char>(buf_[i - 1])))
        --i;
    const bool oddRun = ((at - i) & 1) != 0;
    knownOdd_ = i == known_ ? knownOdd_ != oddRun : oddRun;
    known_ = at;
    return knownOdd_;
}

void TReplaceStream::Scan(bool last, std::string& out)
{
    const std::size_t n = buf_.size();
    const std::size_t m = find_.size();
    std::size_t copied = 0; // buf_[0, copied) is in `out`
    std::size_t at = 0;     // where the next match may start
    std::size_t keep = n;   // buf_[keep, n) waits for more bytes
    if (m == 0) {
        out.append(buf_);
        buf_.clear();
        known_ = 0;
        return;
    }
    for (;;) {
        const std::ptrdiff_t d = n >= m && at <= n - m
            ? toolbox::SearchForward(find_, buf_, static_cast<std::ptrdiff_t>(at) + 1, caseSensitive_)
            : 0;
        if (d == 0) {
            // A match may still start in the last m - 1 bytes.
            keep = last ? n : std::max(at, n + 1 >= m ? n + 1 - m : 0);
            break;
        }
        const auto p = static_cast<std::size_t>(d - 1);
        if (!last && p + m >= n) {
            keep = p; // the byte after it decides
            break;
        }
        if (OddBefore(p) && IsTrailByte(static_cast<unsigned char>(buf_[p]))) {
            at = p + 1; // the second byte of a character
            continue;
        }
        if (p + m < n && endsOdd_ && IsTrailByte(static_cast<unsigned char>(buf_[p + m]))) {
            at = p + 1; // its last byte leads the character after it
            continue;
        }
        out.append(buf_, copied, p - copied);
        out.append(replacement_);
        copied = p + m;
        at = copied;
        ++count_;
    }
    keep = std::max(keep, copied);
    out.append(buf_, copied, keep - copied);
    bufOdd_ = OddBefore(keep);
    buf_.erase(0, keep);
    known_ = 0;
    knownOdd_ = bufOdd_;
}

void TReplaceStream::Feed(std::string_view piece, std::string& out)
{
    buf_.append(piece);
    Scan(false, out);
}

void TReplaceStream::Finish(std::string& out)
{
    Scan(true, out);
}

// ---- tabs and spaces -----------------------------------------------------------------

TTabStream::TTabStream(bool expand, int width)
    : expand_(expand), width_(static_cast<std::size_t>(std::clamp(width, 1, 256)))
{
}

void TTabStream::FlushCell(std::string& out, bool complete)
{
    if (complete) {
        std::size_t keep = cell_.size();
        // A space that is the second byte of a character belongs to it.
        while (keep > 0 && cell_[keep - 1] == ' ' && second_[keep - 1] == 0)
            --keep;
        out.append(cell_, 0, keep);
        if (keep < cell_.size())
            out.push_back('\t');
    } else {
        out.append(cell_);
    }
    cell_.clear();
    second_.clear();
}

void TTabStream::Feed(std::string_view piece, std::string& out)
{
    for (const char c : piece) {
        if (c == '\r' || c == '\n') {
            if (!expand_)
                FlushCell(out, false);
            out.push_back(c);
            column_ = 0;
            odd_ = false;
            continue;
        }
        if (expand_) {
            // A tab byte is never the second byte of a character (those
            // are 0x20 and above), so bytes are columns here.
            if (c == '\t') {
                out.append(width_ - column_, ' ');
                column_ = 0;
            } else {
                out.push_back(c);
                column_ = (column_ + 1) % width_;
            }
            continue;
        }
        const auto b = static_cast<unsigned char>(c);
        second_.push_back(odd_ && IsTrailByte(b) ? 1 : 0);
        odd_ = mbcs::NextOddRun(b, odd_);
        cell_.push_back(c);
        if (cell_.size() == width_)
            FlushCell(out, true);
    }
}

void TTabStream::Finish(std::string& out)
{
    if (!expand_)
        FlushCell(out, false);
}

// ---- the run ---------------------------------------------------------------------------

TDocumentTransform::TDocumentTransform(TDocument& document, TByteTransform& transform)
    : document_(document), transform_(transform)
{
    pieces_ = document.PiecesForTransform(sources_);
    for (const platform::TPiece& piece : pieces_) {
        if (const auto* bytes = std::get_if<std::string_view>(&piece))
            total_ += static_cast<std::int64_t>(bytes->size());
        else
            total_ += std::get<platform::TFileRange>(piece).Length;
    }
    toFile_ = document.Windowed();
    if (!toFile_)
        return;
    // Beside the document the result is on the file system a save writes
    // to, so the save copies it within the file system; else the temporary
    // folder. Either must have room for at least the document as it is.
    QStringList folders;
    if (!document.IsUntitled())
        folders << QFileInfo(document.FileName()).absolutePath();
    folders << QDir::tempPath();
    QString roomless;
    std::int64_t roomlessFree = 0;
    for (const QString& folder : folders) {
        const std::int64_t free = FreeSpaceFor(folder + QStringLiteral("/.peruka"));
        if (free >= 0 && free < total_) {
            if (roomless.isEmpty()) {
                roomless = folder;
                roomlessFree = free;
            }
            continue;
        }
        fd_ = OpenUnnamed(folder);
        if (fd_ >= 0) {
            tempName_ = folder + QStringLiteral("/.peruka-transform-%1").arg(::getpid());
            return;
        }
    }
    if (!roomless.isEmpty())
        throw EFCreateError(QStringLiteral("一時ファイルを作成できません\n結果の %1 バイトに対して、%2 の空きは %3 バイトしかありません。"
                                           "文書は変更されていません。")
                                .arg(Grouped(total_), platform::DisplayPath(roomless), Grouped(roomlessFree))
                                .toStdString());
    throw EFCreateError(QStringLiteral("一時ファイルを作成できません\n%1 に書き込めません。文書は変更されていません。")
                            .arg(platform::DisplayPath(folders.back()))
                            .toStdString());
}

TDocumentTransform::~TDocumentTransform()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TDocumentTransform::Write(std::string& out, bool force)
{
    if (!toFile_) {
        if (static_cast<std::int64_t>(result_.size() + out.size()) > kWholeInMemory)
            throw EFCreateError(QStringLiteral("結果が %1 バイトを超えるため、この操作はできません。文書は変更されていません。")
                                    .arg(Grouped(kWholeInMemory))
                                    .toStdString());
        result_.append(out);
        out.clear();
        return;
    }
    if (out.empty() || (!force && out.size() < kWriteBytes))
        return;
    const detail::TTransformWriteHook hook = CurrentHook(WriteHook());
    int error = 0;
    if (hook && !hook(written_))
        error = ENOSPC;
    for (std::size_t done = 0; error == 0 && done < out.size();) {
        const ssize_t w = ::write(fd_, out.data() + done, out.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            error = w < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    if (error != 0)
        throw EFCreateError(QStringLiteral("一時ファイル %1 に書き込めません。\n%2\n文書は変更されていません。")
                                .arg(platform::DisplayPath(tempName_), QString::fromLocal8Bit(std::strerror(error)))
                                .toStdString());
    written_ += static_cast<std::int64_t>(out.size());
    out.clear();
}

void TDocumentTransform::Run(TTransformControl& control)
{
    const detail::TTransformReadHook hook = CurrentHook(ReadHook());
    std::string out;
    out.reserve(kWriteBytes + kPieceBytes * 2);
    std::int64_t done = 0;
    const auto feed = [&](std::string_view bytes) {
        transform_.Feed(bytes, out);
        done += static_cast<std::int64_t>(bytes.size());
        control.Done.store(done, std::memory_order_relaxed);
        Write(out, false);
    };
    const auto next = [&] {
        if (control.Cancel.load(std::memory_order_relaxed))
            throw ETransformCancelled();
        if (hook)
            hook(done);
    };
    std::string buffer;
    for (const platform::TPiece& piece : pieces_) {
        if (const auto* bytes = std::get_if<std::string_view>(&piece)) {
            for (std::size_t at = 0; at < bytes->size(); at += kPieceBytes) {
                next();
                feed(bytes->substr(at, kPieceBytes));
            }
            continue;
        }
        const auto& range = std::get<platform::TFileRange>(piece);
        buffer.resize(kPieceBytes);
        for (std::int64_t got = 0; got < range.Length;) {
            next();
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(range.Length - got, static_cast<std::int64_t>(kPieceBytes)));
            const ssize_t r = ::pread(range.Fd, buffer.data(), want, static_cast<off_t>(range.Offset + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                throw EFOpenError(QStringLiteral("ファイル %1 は読み込めません（読み込んだ後に短くなったか、読み込みに失敗しました）。"
                                                 "文書は変更されていません。")
                                      .arg(platform::DisplayPath(document_.FileName().isEmpty() ? range.Path
                                                                                                : document_.FileName()))
                                      .toStdString());
            feed(std::string_view(buffer.data(), static_cast<std::size_t>(r)));
            got += r;
        }
    }
    transform_.Finish(out);
    Write(out, true);
    ran_ = true;
}

int TDocumentTransform::Adopt(std::int64_t nearBlock)
{
    if (!ran_)
        throw EFCreateError("the transform has not run");
    for (const auto& source : sources_) {
        if (source && !source->Unchanged())
            throw EFOpenError(QStringLiteral("ファイル %1 は読み込んだ後に他のプログラムによって変更されたため読めません。"
                                             "文書は変更されていません。")
                                  .arg(platform::DisplayPath(document_.FileName()))
                                  .toStdString());
    }
    if (!toFile_)
        return document_.AdoptTransformed(std::move(result_), nearBlock);
    const TFileStamp stamp = StampOfFd(fd_);
    if (stamp.Size != written_)
        throw EFCreateError(QStringLiteral("一時ファイル %1 に書き込めません。文書は変更されていません。")
                                .arg(platform::DisplayPath(tempName_))
                                .toStdString());
    auto file = std::make_shared<const TSourceFile>(fd_, stamp);
    fd_ = -1; // the file's now
    return document_.AdoptTransformed(std::move(file), tempName_, nearBlock);
}

detail::TTransformReadHook detail::SetTransformReadHook(TTransformReadHook hook)
{
    const std::lock_guard lock(HookMutex());
    return std::exchange(ReadHook(), std::move(hook));
}

detail::TTransformWriteHook detail::SetTransformWriteHook(TTransformWriteHook hook)
{
    const std::lock_guard lock(HookMutex());
    return std::exchange(WriteHook(), std::move(hook));
}

} // namespace peruka
