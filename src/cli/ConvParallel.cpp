#include "cli/ConvParallel.h"

#include "model/Mbcs.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace peruka::conv {

namespace {

class StringSink final : public NotationSink {
public:
    void Write(std::string_view piece) override { text.append(piece); }
    std::string text;
};

// Bytes of input in one piece: small enough that the ring of output
// buffers stays a few megabytes (each fresh page costs a fault), large
// enough that handing out pieces costs nothing.
constexpr std::size_t kPiece = 64 * 1024;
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

// A cut at or after `at`, on a dump line start when `align` says so, and
// where possible after a byte outside the lead set, so that a part finds
// its run state without counting back.
std::size_t CutNear(std::string_view block, std::size_t at, const PartRendering& how)
{
    const bool dump = how.mode == TMode::Dump;
    const auto step = dump ? std::size_t{16} : std::size_t{1};
    if (dump) {
        const auto lineStart = static_cast<std::int64_t>(at) + how.startOffset;
        at += static_cast<std::size_t>((16 - lineStart % 16) % 16);
    }
    const std::size_t limit = std::min(block.size(), at + 4096);
    for (std::size_t c = at; c < limit; c += step)
        if (c > 0 && !IsLeadByte(static_cast<unsigned char>(block[c - 1])))
            return c;
    return std::min(at, block.size());
}

void RenderPart(NotationSink& sink, std::string_view block, std::size_t from, std::size_t to,
                const PartRendering& how, bool notation)
{
    switch (how.mode) {
    case TMode::Text: RenderTextPart(sink, block, from, to, how.dataOption, notation, how.following); break;
    case TMode::Binary: RenderBinaryPart(sink, block, from, to, how.following); break;
    case TMode::Dump: RenderDumpPart(sink, block, from, to, how.startOffset, how.following); break;
    case TMode::Crystal: RenderCrystalPart(sink, block, from, to, how.following); break;
    }
}

} // namespace

void RenderInParallel(NotationSink& out, std::string_view block, const PartRendering& how)
{
    const bool notation = how.mode == TMode::Text && NeedsNotation(block, how.dataOption, how.following);
    if (how.mode == TMode::Text && !notation) {
        out.Write(block);
        return;
    }
    if (how.mode == TMode::Crystal) {
        RenderCrystal(out, block, how.following);
        return;
    }
    const std::size_t pieces = (block.size() + kPiece - 1) / kPiece;
    const std::size_t threads = std::min<std::size_t>({kMostThreads, UsableProcessors(), pieces});
    if (threads <= 1) {
        RenderPart(out, block, 0, block.size(), how, notation);
        return;
    }

    // Pieces go to whichever thread is free, into a ring of buffers twice
    // as long as the threads are many. A thread that has rendered a piece
    // writes it and every piece after it that is ready, unless another
    // thread is writing, which then takes it too; so no thread waits to
    // hand a piece over (on virtual machines each wake-up costs tens of
    // microseconds, and a writer thread woken for every piece set the
    // pace). A thread that the system holds back delays only its own
    // piece, and a buffer is rendered into again only once it has been
    // written.
    const auto cut = [&](std::size_t j) {
        return j == 0 ? std::size_t{0} : j >= pieces ? block.size() : std::min(block.size(), CutNear(block, j * kPiece, how));
    };
    struct Slot {
        StringSink buffer;
        std::atomic<std::int64_t> ready{-1}; // the piece it holds, once rendered
    };
    const std::size_t slots = 2 * threads;
    const auto total = static_cast<std::int64_t>(pieces);
    const auto depth = static_cast<std::int64_t>(slots);
    std::vector<Slot> ring(slots);
    // A part is at most a piece and a cut's reach long; reserving its worst
    // output once keeps the buffers from growing (and copying) as they are
    // reused.
    const std::size_t most = kPiece + 4096 + 16;
    for (auto& slot : ring)
        slot.buffer.text.reserve(how.mode == TMode::Dump ? (most / 16 + 2) * kDumpLineLength : 3 * most + 1);
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> written{0}; // pieces written; set past the end to stop
    std::atomic<int> waiting{0};          // threads waiting for a buffer to be written
    std::atomic<bool> writing{false};
    std::atomic<bool> stopped{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto fail = [&](std::exception_ptr e) {
        {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = e;
        }
        stopped.store(true);
        written.store(total + depth);
        written.notify_all();
    };
    // Writes the rendered pieces next in order. All accesses are sequentially
    // consistent: a thread that marks a piece ready and then finds another
    // writing is sure that one sees the mark when it looks again after
    // letting go.
    const auto writeReady = [&] {
        while (!stopped.load() && !writing.exchange(true)) {
            std::int64_t w = written.load();
            const auto isReady = [&](std::int64_t k) {
                return ring[static_cast<std::size_t>(k % depth)].ready.load() == k;
            };
            try {
                for (; !stopped.load() && w < total && isReady(w); ++w) {
                    out.Write(ring[static_cast<std::size_t>(w % depth)].buffer.text);
                    written.store(w + 1);
                    if (waiting.load() > 0)
                        written.notify_all();
                }
            } catch (...) {
                writing.store(false);
                fail(std::current_exception());
                return;
            }
            writing.store(false);
            if (w >= total || !isReady(w))
                return;
        }
    };
    const auto work = [&] {
        while (!stopped.load()) {
            const std::int64_t j = next.fetch_add(1);
            if (j >= total)
                return;
            // The buffer's last piece must have been written.
            if (written.load() <= j - depth) {
                waiting.fetch_add(1);
                for (std::int64_t w = written.load(); w <= j - depth && !stopped.load(); w = written.load())
                    written.wait(w);
                waiting.fetch_sub(1);
            }
            if (stopped.load())
                return;
            Slot& slot = ring[static_cast<std::size_t>(j % depth)];
            try {
                slot.buffer.text.clear();
                const auto piece = static_cast<std::size_t>(j);
                RenderPart(slot.buffer, block, cut(piece), cut(piece + 1), how, notation);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            slot.ready.store(j);
            writeReady();
        }
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < threads; ++t) {
            try {
                workers.emplace_back(work);
            } catch (const std::system_error&) {
                break; // the threads there are take every piece between them
            }
        }
        work();
    }
    writeReady();
    if (failure)
        std::rethrow_exception(failure);
}

void ParseDumpInParallel(NotationSink& out, std::string_view text)
{
    constexpr std::size_t kFinished = std::string_view::npos;
    constexpr std::size_t kLeastPiece = 1 << 20;
    const std::size_t threads = std::min<std::size_t>(
        {kMostThreads, UsableProcessors(), std::max<std::size_t>(1, text.size() / kLeastPiece)});
    std::vector<std::size_t> cuts = {0};
    for (std::size_t t = 1; t < threads; ++t) {
        const std::size_t at = text.find("\r\n", std::max(cuts.back(), t * (text.size() / threads)));
        if (at == std::string_view::npos)
            break;
        cuts.push_back(at + 2);
    }
    cuts.push_back(text.size());
    const std::size_t pieces = cuts.size() - 1;
    std::vector<std::string> bytes(pieces);
    std::vector<std::size_t> next(pieces, kFinished);
    std::size_t started = 1; // pieces with a thread of their own, after piece 0
    {
        std::vector<std::jthread> workers;
        for (; started < pieces; ++started) {
            const std::size_t i = started;
            try {
                workers.emplace_back([&, i] { next[i] = AppendDumpLines(bytes[i], text, cuts[i], cuts[i + 1]); });
            } catch (const std::system_error&) {
                break; // the rest is parsed in order below
            }
        }
        next[0] = AppendDumpLines(bytes[0], text, cuts[0], cuts[1]);
    }
    out.Write(bytes[0]);
    std::size_t at = next[0];
    for (std::size_t i = 1; i < started && at == cuts[i]; ++i) {
        out.Write(bytes[i]);
        at = next[i];
    }
    if (at != kFinished) {
        std::string rest;
        AppendDumpLines(rest, text, at, text.size());
        out.Write(rest);
    }
}

} // namespace peruka::conv
