#include "cli/ConvParallel.h"

#include "model/Mbcs.h"

#include <algorithm>
#include <barrier>
#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace peruka::conv {

namespace {

class StringSink final : public NotationSink {
public:
    void Write(std::string_view piece) override { text.append(piece); }
    std::string text;
};

// Bytes of input a thread renders in one round: small enough that the
// output buffers, reused round after round, stay few megabytes.
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kMostThreads = 8;

// A cut at or after `at`, on a dump line start when `align` says so, and
// where possible after a byte outside the lead set, so that a part finds
// its run state without counting back.
std::size_t CutNear(std::string_view block, std::size_t at, const PartRendering& how)
{
    const bool dump = how.mode == PartMode::Dump;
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
    case PartMode::Text: RenderTextPart(sink, block, from, to, how.dataOption, notation, how.following); break;
    case PartMode::Binary: RenderBinaryPart(sink, block, from, to, how.following); break;
    case PartMode::Dump: RenderDumpPart(sink, block, from, to, how.startOffset, how.following); break;
    }
}

} // namespace

void RenderInParallel(NotationSink& out, std::string_view block, const PartRendering& how)
{
    const bool notation = how.mode == PartMode::Text && NeedsNotation(block, how.dataOption, how.following);
    if (how.mode == PartMode::Text && !notation) {
        out.Write(block);
        return;
    }
    const std::size_t threads =
        std::min<std::size_t>({kMostThreads, std::max(1u, std::thread::hardware_concurrency()),
                               (block.size() + kPiece - 1) / kPiece});
    if (threads <= 1) {
        RenderPart(out, block, 0, block.size(), how, notation);
        return;
    }

    // Rounds: every thread renders one part into its own buffer, then the
    // calling thread writes the buffers in order while the others wait.
    std::vector<StringSink> buffers(threads);
    // A part is at most a piece and a cut's reach long; reserving its worst
    // output once keeps the buffers from growing (and copying) round by round.
    const std::size_t most = kPiece + 4096 + 16;
    for (auto& b : buffers)
        b.text.reserve(how.mode == PartMode::Dump ? (most / 16 + 2) * kDumpLineLength : 3 * most + 1);
    std::vector<std::size_t> cuts(threads + 1);
    std::size_t done = 0;
    bool finished = false;
    const auto planRound = [&] {
        cuts[0] = done;
        for (std::size_t t = 1; t <= threads; ++t)
            cuts[t] = std::max(cuts[t - 1], CutNear(block, std::min(block.size(), done + t * kPiece), how));
        cuts[threads] = std::min(block.size(), std::max(cuts[threads], cuts[threads - 1]));
    };
    std::barrier sync(static_cast<std::ptrdiff_t>(threads));
    std::vector<std::exception_ptr> failures(threads);
    const auto render = [&](std::size_t t) {
        try {
            buffers[t].text.clear();
            RenderPart(buffers[t], block, cuts[t], cuts[t + 1], how, notation);
        } catch (...) {
            failures[t] = std::current_exception();
        }
    };
    const auto work = [&](std::size_t t) {
        for (;;) {
            sync.arrive_and_wait(); // round planned
            if (finished)
                return;
            render(t);
            sync.arrive_and_wait(); // round rendered
        }
    };
    std::vector<std::jthread> workers;
    for (std::size_t t = 1; t < threads; ++t)
        workers.emplace_back(work, t);
    std::exception_ptr failure;
    for (;;) {
        planRound();
        finished = done >= block.size() || failure;
        sync.arrive_and_wait();
        if (finished)
            break;
        render(0);
        sync.arrive_and_wait();
        // Workers now wait for the next round, so a failure here still lets
        // them go before the threads are joined.
        try {
            for (const auto& f : failures)
                if (f)
                    std::rethrow_exception(f);
            for (auto& b : buffers)
                out.Write(b.text);
        } catch (...) {
            failure = std::current_exception();
        }
        done = cuts[threads];
    }
    workers.clear();
    if (failure)
        std::rethrow_exception(failure);
}

void ParseDumpInParallel(NotationSink& out, std::string_view text)
{
    constexpr std::size_t kFinished = std::string_view::npos;
    constexpr std::size_t kLeastPiece = 1 << 20;
    const std::size_t threads = std::min<std::size_t>(
        {kMostThreads, std::max(1u, std::thread::hardware_concurrency()), std::max<std::size_t>(1, text.size() / kLeastPiece)});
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
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < pieces; ++i)
            workers.emplace_back([&, i] { next[i] = AppendDumpLines(bytes[i], text, cuts[i], cuts[i + 1]); });
        next[0] = AppendDumpLines(bytes[0], text, cuts[0], cuts[1]);
    }
    out.Write(bytes[0]);
    std::size_t at = next[0];
    for (std::size_t i = 1; i < pieces && at == cuts[i]; ++i) {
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
