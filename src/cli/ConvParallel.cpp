// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConvParallel.h"

#include "model/Mbcs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace peruka::conv {

PieceSizes CommandPieceSizes()
{
    PieceSizes sizes;
#if defined(PERUKA_CONV_TEST_HOOKS)
    const char* given = std::getenv(kPieceSizesVariable);
    std::size_t* const fields[] = {&sizes.render, &sizes.renderToFile, &sizes.reach,  &sizes.notation,
                                   &sizes.parse,  &sizes.search,       &sizes.stream, &sizes.threads};
    for (std::size_t k = 0; given != nullptr && k < std::size(fields); ++k) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(given, &end, 10);
        if (value > 0)
            *fields[k] = static_cast<std::size_t>(value);
        given = *end == ',' ? end + 1 : nullptr;
    }
#endif
    return sizes;
}

namespace {

// The default piece sizes (PieceSizes): a rendering's 64 KB of input are
// small enough that the ring of output buffers stays a few megabytes (each
// fresh page costs a fault), large enough that handing out pieces costs
// nothing. A rendering that each thread writes to the file itself takes
// 128 KB: larger pieces take the file system's lock fewer times, and a dump
// of one (some 620 KB) still stays in the cache of the thread that writes it.
constexpr std::size_t kMostThreads = 8;

// The processors this process may run on: fewer than the machine has when
// it is pinned, and then threads beyond them only take turns.
std::size_t UsableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// The threads a job of `pieces` pieces runs on: as many as help (`useful`)
// and the processors allow, or as many as the sizes say; never more than
// there are pieces.
std::size_t ThreadsFor(std::size_t useful, std::size_t pieces, const PieceSizes& sizes)
{
    const std::size_t wanted = sizes.threads > 0 ? sizes.threads : std::min(useful, UsableProcessors());
    return std::min(wanted, pieces);
}

// The threads of a search of `size` bytes: two, one that searches while the
// other writes, and one more for each 32 MB: on smaller inputs more threads
// cost more in starting, feeding and waking them than they save.
std::size_t SearchThreads(std::size_t size, const PieceSizes& sizes)
{
    if (sizes.threads > 0)
        return sizes.threads;
    return std::min<std::size_t>({kMostThreads, UsableProcessors(), size / (32 << 20) + 2});
}

// Where the workers start. A thread is started on the processor of the
// thread that starts it and waits there until the scheduler moves it, which
// on virtual machines took up to five milliseconds, a large part of a job:
// each worker may start on any processor but that one, and lets itself be
// moved anywhere again once it runs.
class Placement {
public:
    Placement() noexcept
    {
#if defined(__linux__)
        CPU_ZERO(&allowed_);
        CPU_ZERO(&others_);
        const int current = ::sched_getcpu();
        if (current >= 0 && ::sched_getaffinity(0, sizeof allowed_, &allowed_) == 0 && CPU_ISSET(current, &allowed_)
            && CPU_COUNT(&allowed_) >= 2) {
            others_ = allowed_;
            CPU_CLR(current, &others_);
            known_ = true;
        }
#endif
    }

    // Keeps a worker that has not run yet off the current processor.
    void Send(std::jthread& worker) const noexcept
    {
#if defined(__linux__)
        if (known_)
            ::pthread_setaffinity_np(worker.native_handle(), sizeof others_, &others_);
#else
        static_cast<void>(worker);
#endif
    }

    // Called by a worker once it runs, after it was sent.
    void Free() const noexcept
    {
#if defined(__linux__)
        if (known_)
            ::sched_setaffinity(0, sizeof allowed_, &allowed_);
#endif
    }

private:
#if defined(__linux__)
    cpu_set_t allowed_{};
    cpu_set_t others_{};
    bool known_ = false;
#endif
};

// Waits while waiting() holds, for up to a third of a millisecond, without
// going to sleep: a sleeping thread is woken by an interrupt from the
// processor of the thread that wakes it, which on virtual machines arrived
// up to milliseconds later, while a piece takes some tens of microseconds,
// and the threads took turns instead of working at once (find on two cores
// 12.8 ms, spinning first 9.7). Returns whether it still holds.
template <class Waiting>
bool SpinWhile(Waiting&& waiting)
{
    constexpr auto kMost = std::chrono::microseconds(300);
    const auto until = std::chrono::steady_clock::now() + kMost;
    while (waiting()) {
        for (int k = 0; k < 32; ++k) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until)
            return waiting();
    }
    return false;
}

// Starts up to `count` workers running work() besides the calling thread
// (fewer when the system will not start more) and runs work() on it too;
// returns once all have ended.
template <class Work>
void RunOnThreads(std::size_t count, Work&& work)
{
    const Placement placement;
    // The workers sent so far: one that runs before it was sent waits, so
    // that it is never held on its processor after it freed itself.
    std::atomic<std::size_t> sent{0};
    std::vector<std::jthread> workers;
    for (std::size_t t = 1; t < count; ++t) {
        try {
            workers.emplace_back([&, t] {
                for (std::size_t s = sent.load(); s < t; s = sent.load())
                    sent.wait(s);
                placement.Free();
                work();
            });
        } catch (const std::system_error&) {
            break; // the threads there are take every piece between them
        }
        placement.Send(workers.back());
        sent.store(t);
        sent.notify_all();
    }
    work();
}

// A cut at or after `at`, on a dump line start when `align` says so, and
// where possible after a byte outside the lead set, so that a part finds
// its run state without counting back.
std::size_t CutNear(std::string_view block, std::size_t at, const PartRendering& how, std::size_t reach)
{
    const bool dump = how.mode == TMode::Dump;
    const auto step = dump ? std::size_t{16} : std::size_t{1};
    if (dump) {
        const auto lineStart = static_cast<std::int64_t>(at) + how.startOffset;
        at += static_cast<std::size_t>((16 - lineStart % 16) % 16);
    }
    const std::size_t limit = std::min(block.size(), at + reach);
    for (std::size_t c = at; c < limit; c += step)
        if (c > 0 && !IsLeadByte(static_cast<unsigned char>(block[c - 1])))
            return c;
    return std::min(at, block.size());
}

// `odd`: the lead-run parity at `from`, or -1 to count it back.
void RenderPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                const PartRendering& how, bool notation, int odd = -1)
{
    switch (how.mode) {
    case TMode::Text: RenderTextPart(sink, block, from, to, how.dataOption, notation, how.following, odd); break;
    case TMode::Binary: RenderBinaryPart(sink, block, from, to, how.following, odd); break;
    case TMode::Dump: RenderDumpPart(sink, block, from, to, how.startOffset, how.following, odd); break;
    case TMode::Crystal: RenderCrystalPart(sink, block, from, to, how.following); break;
    }
}

// Where the block's `pieces` parts of about `piece` bytes start (CutNear),
// and the lead-run parity at each: found in order, each counted back no
// further than the cut before it, so that a run of lead bytes through many
// parts is counted once instead of by every part after its start.
struct Cuts {
    std::vector<std::size_t> at;   // pieces + 1 places, the last the block's end
    std::vector<unsigned char> odd; // the parity at each
};

Cuts CutsOf(std::string_view block, std::size_t pieces, std::size_t piece, const PartRendering& how,
           std::size_t reach)
{
    Cuts cuts;
    cuts.at.resize(pieces + 1);
    cuts.odd.resize(pieces + 1);
    for (std::size_t j = 1; j <= pieces; ++j) {
        const std::size_t at = j == pieces ? block.size() : std::min(block.size(), CutNear(block, j * piece, how, reach));
        cuts.at[j] = std::max(at, cuts.at[j - 1]);
        cuts.odd[j] = OddRunAt(block, cuts.at[j - 1], cuts.odd[j - 1] != 0, cuts.at[j]) ? 1 : 0;
    }
    return cuts;
}

// The spaces between crystal parts rendered apart (RenderCrystalOpenPart),
// put in as the parts are joined in order.
class CrystalSpacer {
public:
    // Whether the part that `join` tells of gets a space before it, given
    // the parts joined before it.
    bool SpaceBefore(const CrystalJoin& join) noexcept
    {
        bool before = false;
        if (join.text) {
            before = space_ || (wrote_ && join.binaryFirst);
            wrote_ = true;
            space_ = join.binaryLast;
        } else if (join.binaryFirst) {
            space_ = space_ || wrote_;
        }
        return before;
    }

private:
    bool wrote_ = false; // a part before wrote text
    bool space_ = false; // binary bytes stand after the last text written
};

// The first failure of several threads, kept to be thrown once they end.
struct FirstFailure {
    void Keep(std::exception_ptr e)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!error)
            error = e;
    }
    void ThrowIfAny() const
    {
        if (error)
            std::rethrow_exception(error);
    }

    std::mutex mutex;
    std::exception_ptr error;
};

// Where the pieces of WriteInOrder stand: the ring of buffers, each with
// its Value, and the counters the threads share. All accesses are
// sequentially consistent: a thread that marks a piece ready and then finds
// another writing is sure that one sees the mark when it looks again after
// letting go.
template <class Value>
struct PieceRing {
    struct Slot {
        std::string buffer;
        Value value{};
        std::atomic<std::int64_t> ready{-1}; // the piece it holds, once made
    };

    PieceRing(std::size_t count, std::size_t threads)
        : total(static_cast<std::int64_t>(count)), depth(static_cast<std::int64_t>(2 * threads)), slots(2 * threads)
    {
    }

    Slot& SlotOf(std::int64_t k) { return slots[static_cast<std::size_t>(k % depth)]; }
    bool IsReady(std::int64_t k) { return SlotOf(k).ready.load() == k; }

    void Stop()
    {
        stopped.store(true);
        written.store(total + depth);
        written.notify_all();
    }

    void Fail(std::exception_ptr e)
    {
        failure.Keep(e);
        Stop();
    }

    // Waits until the piece that piece j's buffer held before it has been
    // written, spinning first; false once the work has stopped.
    bool WaitForBuffer(std::int64_t j)
    {
        if (written.load() <= j - depth && SpinWhile([&] { return written.load() <= j - depth && !stopped.load(); })) {
            waiting.fetch_add(1);
            for (std::int64_t w = written.load(); w <= j - depth && !stopped.load(); w = written.load())
                written.wait(w);
            waiting.fetch_sub(1);
        }
        return !stopped.load();
    }

    // Writes the pieces next in order that are made, unless another thread
    // is writing them.
    template <class Accept>
    void WriteReady(NotationSink& out, Accept& accept)
    {
        while (!stopped.load() && !writing.exchange(true)) {
            std::int64_t w = written.load();
            try {
                for (; !stopped.load() && w < total && IsReady(w); ++w) {
                    Slot& slot = SlotOf(w);
                    if (!accept(static_cast<std::size_t>(w), std::as_const(slot.value))) {
                        refused.store(w);
                        Stop();
                        break;
                    }
                    out.Write(slot.buffer);
                    written.store(w + 1);
                    if (waiting.load() > 0)
                        written.notify_all();
                }
            } catch (...) {
                writing.store(false);
                Fail(std::current_exception());
                return;
            }
            writing.store(false);
            if (w >= total || !IsReady(w))
                return;
        }
    }

    const std::int64_t total;
    const std::int64_t depth;
    std::vector<Slot> slots;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> written{0}; // pieces written; set past the end to stop
    std::atomic<int> waiting{0};          // threads waiting for a buffer to be written
    std::atomic<bool> writing{false};
    std::atomic<bool> stopped{false};
    std::atomic<std::int64_t> refused{-1};
    FirstFailure failure;
};

// Pieces 0..count-1 made by render(j, buffer, value) on up to `threads`
// threads, the calling one among them, and written to `out` in order, each
// as soon as it and every piece before it are made. Each buffer of the ring
// has a Value beside it, for what render finds out besides the bytes and
// for its own working room, and prepare(buffer, value) readies both once,
// before any thread starts. accept(j, value), called in order just before
// piece j is written, may write before it or refuse it: then nothing from
// piece j on is written. Returns the number of pieces written.
//
// Pieces go to whichever thread is free, into a ring of buffers twice as
// long as the threads are many. A thread that has made a piece writes it
// and every piece after it that is ready, unless another thread is writing,
// which then takes it too; so no thread waits to hand a piece over (on
// virtual machines each wake-up costs tens of microseconds, and a writer
// thread woken for every piece set the pace), and while one thread writes
// the others go on making pieces. A thread that the system holds back
// delays only its own piece, and a buffer is made again only once it has
// been written: the buffers are reused, so their pages are faulted in once.
template <class Value, class Prepare, class Render, class Accept>
std::size_t WriteInOrder(NotationSink& out, std::size_t count, std::size_t threads, Prepare&& prepare,
                         Render&& render, Accept&& accept)
{
    threads = std::max<std::size_t>(1, std::min(threads, count));
    PieceRing<Value> ring(count, threads);
    for (auto& slot : ring.slots)
        prepare(slot.buffer, slot.value);
    const auto work = [&] {
        while (!ring.stopped.load()) {
            const std::int64_t j = ring.next.fetch_add(1);
            if (j >= ring.total || !ring.WaitForBuffer(j))
                return;
            auto& slot = ring.SlotOf(j);
            try {
                slot.buffer.clear();
                render(static_cast<std::size_t>(j), slot.buffer, slot.value);
            } catch (...) {
                ring.Fail(std::current_exception());
                return;
            }
            slot.ready.store(j);
            ring.WriteReady(out, accept);
        }
    };
    RunOnThreads(threads, work);
    ring.WriteReady(out, accept);
    ring.failure.ThrowIfAny();
    const std::int64_t r = ring.refused.load();
    return static_cast<std::size_t>(r >= 0 ? r : ring.total);
}

// NeedsNotation of the block, its parts looked at on up to `threads`
// threads, which stop once one part needs it. Parts start after a byte
// outside the lead set, so that none counts back over a lead run; a stretch
// without such a byte stays in one part.
bool NeedsNotationInParallel(std::string_view block, const PartRendering& how, std::size_t threads,
                             const PieceSizes& sizes)
{
    const std::size_t part = sizes.notation;
    std::vector<std::size_t> cuts = {0};
    for (std::size_t at = part; at < block.size(); at += part) {
        const std::size_t limit = std::min(block.size(), at + sizes.reach);
        for (std::size_t c = std::max(at, cuts.back() + 1); c < limit; ++c) {
            if (!IsLeadByte(static_cast<unsigned char>(block[c - 1]))) {
                cuts.push_back(c);
                break;
            }
        }
    }
    cuts.push_back(block.size());
    const std::size_t parts = cuts.size() - 1;
    std::atomic<bool> needs{false};
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        while (!needs.load()) {
            const std::size_t j = next.fetch_add(1);
            if (j >= parts)
                return;
            if (NeedsNotationPart(block, cuts[j], cuts[j + 1], how.dataOption, how.following))
                needs.store(true);
        }
    };
    RunOnThreads(std::min(threads, parts), work);
    return needs.load();
}

} // namespace

void RenderInParallel(NotationSink& out, std::string_view block, const PartRendering& how, const PieceSizes& sizes)
{
    const std::size_t pieceSize = sizes.render;
    const bool notation = how.mode == TMode::Text
                       && NeedsNotationInParallel(block, how, ThreadsFor(4, block.size(), sizes), sizes);
    if (how.mode == TMode::Text && !notation) {
        out.Write(block);
        return;
    }
    const std::size_t pieces = (block.size() + pieceSize - 1) / pieceSize;
    // Only one thread writes at a time, and writing a dump, a binary view
    // or a crystal view costs more than rendering it: threads beyond the
    // one that renders while another writes would only fill the ring and
    // wait there, and every wait and wake-up costs (on virtual machines
    // more than the rendering of a piece). The text notation of binary
    // data costs about what writing it does.
    const std::size_t useful = how.mode == TMode::Text ? 4 : 2;
    const std::size_t threads = ThreadsFor(useful, pieces, sizes);
    if (threads <= 1) {
        RenderPart(out, block, 0, block.size(), how, notation);
        return;
    }
    const Cuts cuts = CutsOf(block, pieces, pieceSize, how, sizes.reach);
    const auto cut = [&](std::size_t j) { return cuts.at[std::min(j, pieces)]; };
    // A part is at most a piece and a cut's reach long; reserving its worst
    // output once keeps the buffers from growing (and copying) as they are
    // reused.
    const std::size_t most = pieceSize + sizes.reach + 16;
    const std::size_t reserve = how.mode == TMode::Dump ? (most / 16 + 2) * kDumpLineLength : 3 * most + 1;
    if (how.mode == TMode::Crystal) {
        // A part's first space depends on the text before it: each part is
        // rendered as though none stood there, and the writer, which has
        // seen the parts before, puts the space in.
        CrystalSpacer spacer;
        WriteInOrder<CrystalJoin>(
            out, pieces, threads, [&](std::string& buffer, CrystalJoin&) { buffer.reserve(2 * most + 1); },
            [&](std::size_t j, std::string& buffer, CrystalJoin& join) {
                StringNotationSink sink(buffer);
                join = RenderCrystalOpenPart(sink, block, cut(j), cut(j + 1), how.following, cuts.odd[j]);
            },
            [&](std::size_t, const CrystalJoin& join) {
                if (spacer.SpaceBefore(join))
                    out.Write(" ");
                return true;
            });
        return;
    }
    WriteInOrder<char>(
        out, pieces, threads, [&](std::string& buffer, char&) { buffer.reserve(reserve); },
        [&](std::size_t j, std::string& buffer, char&) {
            StringNotationSink sink(buffer);
            RenderPart(sink, block, cut(j), cut(j + 1), how, notation, cuts.odd[j]);
        },
        [](std::size_t, char) { return true; });
}

namespace {

// Part [from, to) of the block into `buffer` for RenderToOutputFile: a
// crystal part after one byte of room for the space it may get, rendered
// as though no text stood before it (its join returned).
CrystalJoin RenderPartAfterRoom(std::string& buffer, std::string_view block, std::size_t from, std::size_t to,
                                const PartRendering& how, bool notation, int odd)
{
    const bool crystal = how.mode == TMode::Crystal;
    buffer.assign(crystal ? 1 : 0, ' ');
    StringNotationSink sink(buffer);
    if (crystal)
        return RenderCrystalOpenPart(sink, block, from, to, how.following, odd);
    RenderPart(sink, block, from, to, how, notation, odd);
    return {};
}

} // namespace

bool RenderToOutputFile(std::string_view block, const PartRendering& how, const PieceSizes& sizes)
{
    const std::size_t pieceSize = sizes.renderToFile;
    const std::size_t pieces = (block.size() + pieceSize - 1) / pieceSize;
    // Each thread writes what it rendered while it is still in its cache;
    // the file system takes one write at a time, and writing costs about
    // what rendering does: threads beyond four only wait for it.
    const std::size_t threads = ThreadsFor(4, pieces, sizes);
    if (threads <= 1 || !OutputTakesPieces())
        return false;
    const bool dump = how.mode == TMode::Dump;
    const bool crystal = how.mode == TMode::Crystal;
    const bool notation = how.mode == TMode::Text && NeedsNotationInParallel(block, how, threads, sizes);
    // The dump's length, the binary view's and that of text without the
    // notation are known, and so is where each piece goes; the others'
    // pieces go after the pieces before them, once those are made.
    const bool sameLength = how.mode == TMode::Binary || (how.mode == TMode::Text && !notation);
    const std::uint64_t known = dump ? (block.size() + 15) / 16 * kDumpLineLength - 2 : sameLength ? block.size() : 0;
    if (!BeginOutputAt(known))
        return false;
    const bool inOrder = known == 0;
    const Cuts cuts = CutsOf(block, pieces, pieceSize, how, sizes.reach);
    const auto cut = [&](std::size_t j) { return cuts.at[std::min(j, pieces)]; };
    // Where piece j goes: a dump part starts on a line start, and its place
    // is its first line's; in order, where the piece before it ends.
    std::vector<std::uint64_t> places(inOrder ? pieces + 1 : 0);
    std::atomic<std::size_t> placed{0}; // pieces whose places are known, in order
    // A crystal part's space is put in as its place is found, once the
    // parts before it are made.
    CrystalSpacer spacer;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    FirstFailure failure;
    const auto work = [&] {
        std::string buffer;
        buffer.reserve(dump ? ((pieceSize + sizes.reach) / 16 + 2) * kDumpLineLength + 1
                            : 3 * (pieceSize + sizes.reach) + 2);
        while (!stopped.load()) {
            const std::size_t j = next.fetch_add(1);
            if (j >= pieces)
                return;
            try {
                const std::size_t from = cut(j);
                const CrystalJoin join = RenderPartAfterRoom(buffer, block, from, cut(j + 1), how, notation, cuts.odd[j]);
                std::string_view piece = std::string_view(buffer).substr(crystal ? 1 : 0);
                // The CR LF the dump leaves off its last line ends the last
                // part that holds bytes: parts after it are empty when the
                // cuts before them ran on to the block's end.
                if (dump && from < cut(j + 1) && cut(j + 1) == block.size())
                    piece.remove_suffix(2);
                std::uint64_t place = dump ? std::uint64_t{from} / 16 * kDumpLineLength : from;
                if (inOrder) {
                    for (std::size_t k = placed.load(); k < j && !stopped.load(); k = placed.load())
                        placed.wait(k);
                    if (stopped.load())
                        return;
                    if (spacer.SpaceBefore(join))
                        piece = std::string_view(buffer);
                    place = places[j];
                    places[j + 1] = place + piece.size();
                    placed.store(j + 1);
                    placed.notify_all();
                }
                WriteOutputAt(place, piece);
            } catch (...) {
                failure.Keep(std::current_exception());
                stopped.store(true);
                placed.store(pieces + 1);
                placed.notify_all();
                return;
            }
        }
    };
    RunOnThreads(threads, work);
    failure.ThrowIfAny();
    EndOutputAt(inOrder ? places[pieces] : known);
    return true;
}

void ParseDumpInParallel(NotationSink& out, std::string_view text, const PieceSizes& sizes)
{
    constexpr std::size_t kFinished = std::string_view::npos;
    // Pieces of text start after a CR LF at or after a multiple of least.
    const std::size_t least = sizes.parse;
    const std::size_t pieces = std::max<std::size_t>(1, (text.size() + least - 1) / least);
    const std::size_t threads = ThreadsFor(kMostThreads, pieces, sizes);
    const auto cut = [&](std::size_t j) {
        if (j == 0)
            return std::size_t{0};
        if (j >= pieces)
            return text.size();
        const std::size_t at = text.find("\r\n", j * least);
        return at == std::string_view::npos ? text.size() : at + 2;
    };
    // Where the parse of the pieces written so far goes on.
    std::size_t at = 0;
    const std::size_t done = WriteInOrder<std::size_t>(
        out, pieces, threads, [least](std::string& buffer, std::size_t&) { buffer.reserve(least / 3 + 4096); },
        [&](std::size_t j, std::string& buffer, std::size_t& next) {
            const std::size_t from = cut(j);
            const std::size_t to = std::max(from, cut(j + 1));
            next = from < to ? AppendDumpLines(buffer, text, from, to) : from;
        },
        [&](std::size_t j, std::size_t next) {
            if (at != cut(j))
                return false;
            at = next;
            return true;
        });
    if (done == pieces || at == kFinished)
        return;
    // A piece whose start the parse before it did not reach (a line that ran
    // on past a cut): the rest is parsed in order from where it went on.
    std::string rest;
    while (at != kFinished) {
        rest.clear();
        at = AppendDumpLines(rest, text, at, std::min(text.size(), at + least));
        out.Write(rest);
    }
}

std::int64_t FindInParallel(NotationSink& out, const InputFile& file, const PieceSearch& search,
                            const PieceSizes& sizes)
{
    // Pieces as large as a ring of them allows, with room for the lines of
    // a piece in which every byte matches (eleven characters an offset at
    // most), in some twelve megabytes: everything the threads need is taken
    // before they start, so that a tool under a small address-space cap
    // runs with the threads it could start and never runs out halfway.
    // Larger pieces cost less to hand out (on two threads pieces of 64 KB
    // took a fifth longer than pieces of 128 KB; 192 KB gained nothing
    // more). Each piece is read on its thread into its own buffer, which
    // stays in the cache: that costs about what mapping the file and
    // populating each piece's pages does, and leaves no pages to unmap.
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(0, file.Size()));
    const std::size_t m = search.Pattern().size();
    const std::size_t threads = SearchThreads(size, sizes);
    const std::size_t piece = sizes.search > 0 ? sizes.search : 256 * 1024 / threads;
    const std::size_t pieces = (size + piece - 1) / piece;
    struct Piece {
        // Not cleared: its pages are faulted in by the thread that first
        // reads into them, not all by the calling one before the threads
        // start.
        std::unique_ptr<char[]> bytes;
        std::unique_ptr<char[]> original; // before folding, when the search needs it
        PieceMatches matches;
    };
    std::int64_t count = 0;
    bool odd = false; // an odd lead run stands before the next piece
    std::vector<std::uint32_t> open;
    open.reserve(piece);
    std::string lines;
    lines.reserve(OffsetLinesRoom(piece));
    WriteInOrder<Piece>(
        out, pieces, threads,
        [&](std::string& buffer, Piece& slot) {
            buffer.reserve(OffsetLinesRoom(piece));
            slot.bytes.reset(new char[piece + m]);
            if (search.NeedsOriginal())
                slot.original.reset(new char[piece + m]);
            slot.matches.Reserve(piece);
        },
        [&](std::size_t j, std::string& buffer, Piece& slot) {
            const std::size_t start = j * piece;
            const std::size_t starts = std::min(piece, size - start);
            const std::size_t length = std::min(size - start, starts + m - 1);
            // The bytes of the piece and what a match starting in it needs
            // after it; a file that ends sooner has shrunk.
            file.ReadAt(slot.bytes.get(), length, static_cast<std::int64_t>(start));
            if (slot.original)
                std::memcpy(slot.original.get(), slot.bytes.get(), length);
            search.Fold(slot.bytes.get(), length);
            search.Search(std::string_view(slot.bytes.get(), length), starts, static_cast<std::int64_t>(start),
                          slot.matches);
            if (slot.original)
                search.KeepExact(std::string_view(slot.original.get(), length), slot.matches);
            AppendOffsetLines(buffer, slot.matches.base, slot.matches.Settled());
        },
        [&](std::size_t, const Piece& slot) {
            open.clear();
            odd = slot.matches.Resolve(odd, open);
            if (!open.empty()) {
                lines.clear();
                AppendOffsetLines(lines, slot.matches.base, open);
                out.Write(lines);
            }
            count += static_cast<std::int64_t>(open.size() + slot.matches.settledCount);
            return true;
        });
    return count;
}

std::int64_t ReplaceInParallel(NotationSink& out, const InputFile& file, const PieceSearch& search,
                               const Replacer& replacer, bool matchCase, const PieceSizes& sizes)
{
    // Pieces and threads as for find; each piece is read with the pattern's
    // length after it, so that the byte after a match that ends past the
    // piece is there too.
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(0, file.Size()));
    const std::size_t m = replacer.PatternLength();
    const std::size_t threads = SearchThreads(size, sizes);
    const std::size_t piece = sizes.search > 0 ? sizes.search : 256 * 1024 / threads;
    const std::size_t pieces = (size + piece - 1) / piece;
    struct Piece {
        std::unique_ptr<char[]> bytes;
        std::unique_ptr<char[]> folded; // when the case does not matter
        ReplacePiece part;
    };
    ReplaceCarry carry;
    carry.open.reserve(piece);
    WriteInOrder<Piece>(
        out, pieces, threads,
        [&](std::string&, Piece& slot) {
            slot.bytes.reset(new char[piece + m]);
            if (!matchCase)
                slot.folded.reset(new char[piece + m]);
            slot.part.matches.Reserve(piece);
            slot.part.out.reserve(2 * piece);
        },
        [&](std::size_t j, std::string&, Piece& slot) {
            const std::size_t start = j * piece;
            const std::size_t starts = std::min(piece, size - start);
            const std::size_t length = std::min(size - start, starts + m);
            file.ReadAt(slot.bytes.get(), length, static_cast<std::int64_t>(start));
            ReplacePiece& part = slot.part;
            part.base = static_cast<std::int64_t>(start);
            part.starts = starts;
            part.original = std::string_view(slot.bytes.get(), length);
            part.textEnds = start + length == size;
            std::string_view folded = part.original;
            if (slot.folded) {
                std::memcpy(slot.folded.get(), slot.bytes.get(), length);
                search.Fold(slot.folded.get(), length);
                folded = std::string_view(slot.folded.get(), length);
            }
            part.Prepare(search, replacer, folded);
        },
        [&](std::size_t, const Piece& slot) {
            FinishPiece(slot.part, replacer, carry, out);
            return true;
        });
    return carry.count;
}

} // namespace peruka::conv
