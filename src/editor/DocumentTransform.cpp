// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-document transforms: the streams (replace all, tab conversions) and
// the run that feeds a document through one into a new content.
#include "editor/DocumentTransform.h"

#include "editor/UnnamedFile.h"
#include "model/Mbcs.h"
#include "platform/Path.h"
#include "toolbox/ToolBox.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka {

namespace {

// The bytes read, transformed and written at a time.
constexpr std::size_t kPieceBytes = std::size_t(1) << 20;
// The bytes of a segment worked out on a thread of its own.
constexpr std::int64_t kSegmentBytes = std::int64_t(4) << 20;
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

} // namespace

// ---- replace all -------------------------------------------------------------------

TReplaceStream::TReplaceStream(std::string_view findText, std::string_view replacementText, bool matchCase)
    : matcher_(findText, matchCase, TMatchOverlap::Apart),
      findText_(findText),
      matchCase_(matchCase),
      replacement_(ReadFindText(replacementText).Bytes)
{
}

void TReplaceStream::MatchSegment(std::string_view bytes, std::size_t size, const std::vector<std::size_t>& starts,
                                  std::vector<std::uint32_t>& found) const
{
    // Every match by the rule, overlapping ones too: taken left to right
    // and apart, they are the matches of one run over the whole document.
    // Each is as long as the find text has units, so its start says all.
    found.clear();
    TTextMatcher matcher(findText_, matchCase_, TMatchOverlap::Each);
    const auto take = [&](const std::vector<TTextMatch>& matches) {
        for (const TTextMatch& match : matches)
            if (match.Offset < static_cast<std::int64_t>(size))
                found.push_back(static_cast<std::uint32_t>(match.Offset));
    };
    std::size_t at = 0;
    for (std::size_t k = 0; k <= starts.size(); ++k) {
        const std::size_t end = k < starts.size() ? std::min(starts[k], bytes.size()) : bytes.size();
        if (end > at)
            take(matcher.Feed(bytes.substr(at, end - at), true));
        at = std::max(at, end);
    }
    // Past the bytes given, a match is decided as if the document ended
    // there: only those that start in the segment are kept, and Reach()
    // bytes after it settle every one of them.
    take(matcher.Finish());
}

void TReplaceStream::ApplySegment(std::string_view segment, const std::vector<std::uint32_t>& found, std::string& out)
{
    const std::int64_t base = fed_;
    const auto length = static_cast<std::int64_t>(matcher_.Units().Size());
    fed_ += static_cast<std::int64_t>(segment.size());
    for (const std::uint32_t offset : found) {
        const std::int64_t at = base + offset;
        if (at < emitted_)
            continue; // inside the last match taken
        out.append(segment.substr(static_cast<std::size_t>(std::max<std::int64_t>(emitted_ - base, 0)),
                                  static_cast<std::size_t>(at - std::max(emitted_, base))));
        out.append(replacement_);
        emitted_ = at + length;
        ++count_;
    }
    if (emitted_ < fed_) {
        out.append(segment.substr(static_cast<std::size_t>(std::max<std::int64_t>(emitted_ - base, 0))));
        emitted_ = fed_;
    }
}

void TReplaceStream::EmitTo(std::int64_t to, std::string_view piece, std::int64_t pieceBase, std::string& out)
{
    if (to <= emitted_)
        return;
    // The held bytes stand right before the piece.
    const std::int64_t heldEnd = pieceBase;
    if (emitted_ < heldEnd) {
        const std::int64_t heldFrom = heldEnd - static_cast<std::int64_t>(held_.size());
        const std::int64_t end = std::min(to, heldEnd);
        out.append(held_, static_cast<std::size_t>(emitted_ - heldFrom), static_cast<std::size_t>(end - emitted_));
        emitted_ = end;
    }
    if (to > emitted_) {
        out.append(piece.substr(static_cast<std::size_t>(emitted_ - pieceBase), static_cast<std::size_t>(to - emitted_)));
        emitted_ = to;
    }
}

void TReplaceStream::Take(const std::vector<TTextMatch>& matches, std::string_view piece, std::int64_t pieceBase,
                          std::string& out)
{
    for (const TTextMatch& match : matches) {
        EmitTo(match.Offset, piece, pieceBase, out);
        out.append(replacement_);
        emitted_ = match.Offset + match.Length;
        ++count_;
    }
}

void TReplaceStream::Feed(std::string_view piece, bool blockStart, std::string& out)
{
    const std::int64_t pieceBase = fed_;
    Take(matcher_.Feed(piece, blockStart), piece, pieceBase, out);
    fed_ += static_cast<std::int64_t>(piece.size());
    // A match not yet given may start only in the last bytes, as many as
    // the find text has units: everything before them is decided.
    const auto units = static_cast<std::int64_t>(matcher_.CanMatch() ? matcher_.Units().Size() : 0);
    EmitTo(std::max(emitted_, fed_ - units), piece, pieceBase, out);
    // What is left waits, at most the units' worth from the piece's end.
    std::string rest;
    const std::int64_t heldFrom = pieceBase - static_cast<std::int64_t>(held_.size());
    for (std::int64_t at = emitted_; at < fed_; ++at)
        rest.push_back(at < pieceBase ? held_[static_cast<std::size_t>(at - heldFrom)]
                                      : piece[static_cast<std::size_t>(at - pieceBase)]);
    held_ = std::move(rest);
}

void TReplaceStream::Finish(std::string& out)
{
    const std::int64_t end = fed_;
    Take(matcher_.Finish(), {}, end, out);
    EmitTo(end, {}, end, out);
    held_.clear();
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

void TTabStream::Feed(std::string_view piece, bool /*blockStart*/, std::string& out)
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
    pieces_ = document.PiecesForTransform(sources_, blockStarts_);
    for (const platform::TPiece& piece : pieces_) {
        pieceStarts_.push_back(total_);
        if (const auto* bytes = std::get_if<std::string_view>(&piece))
            total_ += static_cast<std::int64_t>(bytes->size());
        else
            total_ += std::get<platform::TFileRange>(piece).Length;
    }
    pieceStarts_.push_back(total_);
    toFile_ = document.Windowed();
    if (!toFile_)
        return;
    // The temporary must have room for at least the document as it is.
    TUnnamedTemporary temporary = MakeUnnamedTemporary(document, total_, u"結果", u"transform");
    fd_ = temporary.Fd;
    tempName_ = std::move(temporary.Name);
}

TDocumentTransform::~TDocumentTransform()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Writes the result to the temporary file a chunk at a time on a thread of
// its own, so that the transform goes on while the kernel copies the last
// chunk. At most two chunks wait; a failed write stops it, and the next
// Push or Finish raises that failure.
class TChunkWriter {
public:
    TChunkWriter(int fd, const QString& name, std::int64_t& written)
        : fd_(fd), name_(name), written_(written), thread_([this] { Work(); })
    {
    }
    ~TChunkWriter()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        ready_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    TChunkWriter(const TChunkWriter&) = delete;
    TChunkWriter& operator=(const TChunkWriter&) = delete;

    // Takes the chunk's bytes; `chunk` is an empty buffer again after.
    void Push(std::string& chunk)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < 2 || error_; });
        if (error_)
            std::rethrow_exception(error_);
        queue_.push_back(std::move(chunk));
        if (!free_.empty()) {
            chunk = std::move(free_.back());
            free_.pop_back();
        } else {
            chunk = std::string();
            chunk.reserve(kWriteBytes + kPieceBytes * 2);
        }
        chunk.clear();
        ready_.notify_one();
    }

    // Waits for every chunk to be written.
    void Finish()
    {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        ready_.notify_all();
        thread_.join();
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    void Work()
    {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return stop_ || finished_ || !queue_.empty(); });
                if (stop_ || queue_.empty())
                    return;
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                WriteAll(chunk);
            } catch (...) {
                const std::lock_guard lock(mutex_);
                error_ = std::current_exception();
                room_.notify_all();
                return;
            }
            const std::lock_guard lock(mutex_);
            chunk.clear();
            free_.push_back(std::move(chunk));
            room_.notify_all();
        }
    }

    void WriteAll(const std::string& chunk)
    {
        const detail::TTransformWriteHook hook = CurrentHook(WriteHook());
        int error = 0;
        if (hook && !hook(written_))
            error = ENOSPC;
        for (std::size_t done = 0; error == 0 && done < chunk.size();) {
            const ssize_t w = ::write(fd_, chunk.data() + done, chunk.size() - done);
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
                                    .arg(platform::DisplayPath(name_), QString::fromLocal8Bit(std::strerror(error)))
                                    .toStdString());
        written_ += static_cast<std::int64_t>(chunk.size());
    }

    int fd_;
    QString name_;
    std::int64_t& written_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<std::string> queue_;
    std::vector<std::string> free_;
    bool stop_ = false;
    bool finished_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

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
    writer_->Push(out);
}

void TDocumentTransform::ReadRange(std::int64_t from, std::int64_t to, std::string& into) const
{
    into.resize(static_cast<std::size_t>(to - from));
    auto k = static_cast<std::size_t>(std::upper_bound(pieceStarts_.begin(), pieceStarts_.end(), from)
                                      - pieceStarts_.begin());
    k = k == 0 ? 0 : k - 1;
    for (std::int64_t at = from; at < to; ++k) {
        const std::int64_t begin = pieceStarts_[k];
        const std::int64_t end = std::min(to, pieceStarts_[k + 1]);
        if (end <= at)
            continue;
        char* target = into.data() + (at - from);
        const auto n = static_cast<std::size_t>(end - at);
        if (const auto* bytes = std::get_if<std::string_view>(&pieces_[k])) {
            std::memcpy(target, bytes->data() + (at - begin), n);
        } else {
            const auto& range = std::get<platform::TFileRange>(pieces_[k]);
            for (std::size_t got = 0; got < n;) {
                const ssize_t r = ::pread(range.Fd, target + got, n - got,
                                          static_cast<off_t>(range.Offset + (at - begin) + static_cast<std::int64_t>(got)));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    throw EFOpenError(QStringLiteral("ファイル %1 は読み込めません（読み込んだ後に短くなったか、読み込みに失敗しました）。"
                                                     "文書は変更されていません。")
                                          .arg(platform::DisplayPath(document_.FileName().isEmpty()
                                                                         ? range.Path
                                                                         : document_.FileName()))
                                          .toStdString());
                got += static_cast<std::size_t>(r);
            }
        }
        at = end;
    }
}

namespace {

// The threads a segmented run uses: the processors this process may run
// on, at most eight.
int SegmentThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(n, 1, 8);
}

// Segments of whole blocks, about kSegmentBytes each, as the offsets that
// start them and the total at the end; false when a block much larger than
// that leaves the work to the plain run.
bool CutSegments(const std::vector<std::int64_t>& blockStarts, std::int64_t total, std::vector<std::int64_t>& cuts)
{
    cuts.assign(1, 0);
    for (std::size_t k = 1; k <= blockStarts.size(); ++k) {
        const std::int64_t at = k < blockStarts.size() ? blockStarts[k] : total;
        if (at - (k > 0 ? blockStarts[k - 1] : 0) > 4 * kSegmentBytes)
            return false;
        if (at - cuts.back() >= kSegmentBytes || (k == blockStarts.size() && at > cuts.back()))
            cuts.push_back(at);
    }
    return true;
}

// Where the blocks start in the bytes read from `from` up to `after`,
// counted from `from`.
std::vector<std::size_t> BlockStartsIn(const std::vector<std::int64_t>& blockStarts, std::int64_t from,
                                       std::int64_t after)
{
    std::vector<std::size_t> starts;
    for (auto it = std::lower_bound(blockStarts.begin(), blockStarts.end(), from);
         it != blockStarts.end() && *it < after; ++it)
        starts.push_back(static_cast<std::size_t>(*it - from));
    return starts;
}

// One segment of a segmented run, read and matched by a worker and put
// together in order by the run.
struct TSegment {
    std::string bytes; // the segment, then the bytes after it that a match may reach
    std::vector<std::uint32_t> found; // where the matches start in the segment
    std::exception_ptr error;
    bool done = false;
};

// Stops the workers and waits for them, however the run ends.
struct TStopWorkers {
    std::vector<std::thread>& pool;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~TStopWorkers()
    {
        {
            const std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& thread : pool)
            thread.join();
    }
};

} // namespace

bool TDocumentTransform::RunSegments(TReplaceStream& stream, TTransformControl& control)
{
    std::vector<std::int64_t> cuts;
    if (!CutSegments(blockStarts_, total_, cuts))
        return false;
    const int threads = SegmentThreads();
    if (threads < 2 || blockStarts_.empty() || blockStarts_.front() != 0 || cuts.size() < 3)
        return false;
    const std::size_t segments = cuts.size() - 1;
    const auto reach = static_cast<std::int64_t>(stream.Reach());

    // Segments read ahead: a few more than the threads, so that none waits
    // for the one put together (their matches may take a few bytes each).
    const std::size_t window = static_cast<std::size_t>(threads) + 2;
    std::vector<TSegment> ring(window);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;     // the next segment to work out
    std::size_t consumed = 0; // segments put together so far
    bool stop = false;
    const auto work = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || next >= segments || next < consumed + window; });
                if (stop || next >= segments)
                    return;
                i = next++;
            }
            TSegment& slot = ring[i % window];
            try {
                const std::int64_t from = cuts[i];
                const std::int64_t to = cuts[i + 1];
                const std::int64_t after = std::min(total_, to + reach);
                ReadRange(from, after, slot.bytes);
                const std::vector<std::size_t> starts = BlockStartsIn(blockStarts_, from, after);
                stream.MatchSegment(slot.bytes, static_cast<std::size_t>(to - from), starts, slot.found);
            } catch (...) {
                slot.error = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            slot.done = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    const TStopWorkers stopper{pool, mutex, changed, stop};
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);

    const detail::TTransformReadHook hook = CurrentHook(ReadHook());
    std::string out;
    out.reserve(kWriteBytes + kPieceBytes * 2);
    for (std::size_t i = 0; i < segments; ++i) {
        if (control.Cancel.load(std::memory_order_relaxed))
            throw ETransformCancelled();
        if (hook)
            hook(cuts[i]);
        TSegment& slot = ring[i % window];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return slot.done; });
        }
        if (slot.error)
            std::rethrow_exception(slot.error);
        stream.ApplySegment(std::string_view(slot.bytes).substr(0, static_cast<std::size_t>(cuts[i + 1] - cuts[i])),
                            slot.found, out);
        control.Done.store(cuts[i + 1], std::memory_order_relaxed);
        Write(out, false);
        {
            const std::lock_guard lock(mutex);
            slot.done = false;
            slot.error = nullptr;
            ++consumed;
        }
        changed.notify_all();
    }
    Write(out, true);
    return true;
}

void TDocumentTransform::Run(TTransformControl& control)
{
    const detail::TTransformReadHook hook = CurrentHook(ReadHook());
    std::unique_ptr<TChunkWriter> writer;
    if (toFile_)
        writer = std::make_unique<TChunkWriter>(fd_, tempName_, written_);
    writer_ = writer.get();
    if (auto* replace = dynamic_cast<TReplaceStream*>(&transform_); replace != nullptr && RunSegments(*replace, control)) {
        if (writer)
            writer->Finish();
        writer_ = nullptr;
        ran_ = true;
        return;
    }
    std::string out;
    out.reserve(kWriteBytes + kPieceBytes * 2);
    std::int64_t done = 0;
    auto start = blockStarts_.begin();
    const auto feed = [&](std::string_view bytes) {
        // Cut where a block begins, so that each part says whether it
        // begins one.
        while (!bytes.empty()) {
            while (start != blockStarts_.end() && *start < done)
                ++start;
            const bool begins = start != blockStarts_.end() && *start == done;
            std::size_t n = bytes.size();
            const auto next = begins ? std::next(start) : start;
            if (next != blockStarts_.end() && *next - done < static_cast<std::int64_t>(n))
                n = static_cast<std::size_t>(*next - done);
            transform_.Feed(bytes.substr(0, n), begins || done == 0, out);
            bytes.remove_prefix(n);
            done += static_cast<std::int64_t>(n);
        }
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
    if (writer)
        writer->Finish();
    writer_ = nullptr;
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
    // Nothing left: an empty document in memory, whose one empty block
    // takes the next edit (a document over an empty file has no block to
    // keep it in).
    if (!toFile_ || written_ == 0)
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
