// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/DocumentSearch.h"

#include "model/Mbcs.h"
#include "toolbox/ToolBox.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sched.h>
#include <unistd.h>

namespace peruka {

namespace {

// Reads `length` bytes of `fd` from `offset` into `into`; false on a short
// read (the file was cut) or an error.
bool ReadRange(int fd, std::int64_t offset, std::int64_t length, std::string& into)
{
    // The whole length is set up front so that pread can fill the string in place. After a false
    // return its size says nothing of how many bytes were read.
    into.resize(static_cast<std::size_t>(length));
    for (std::int64_t done = 0; done < length;) {
        const ssize_t r = ::pread(fd, into.data() + done, static_cast<std::size_t>(length - done),
                                  static_cast<off_t>(offset + done));
        // A signal that interrupts the call is no failure, so the same range is asked for again. A
        // return of 0 is the end of the file and fails below, since a block must come complete.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += r;
    }
    return true;
}

// The bytes of a block, or its first `most` bytes: from memory, else read
// into `room`. Null when it cannot be read.
const std::string* BytesOf(const TSearchBlock& block, std::string& room, std::int64_t most = -1)
{
    if (block.Bytes) {
        // Bytes in memory are handed out without a copy unless they must be cut, so the result
        // points into either the block or `room` and holds only as long as both stay unchanged.
        if (most < 0 || most >= static_cast<std::int64_t>(block.Bytes->size()))
            return block.Bytes.get();
        room.assign(*block.Bytes, 0, static_cast<std::size_t>(most));
        return &room;
    }
    const std::int64_t length = most < 0 ? block.Length : std::min(most, block.Length);
    return ReadRange(block.Fd, block.SourceOffset, length, room) ? &room : nullptr;
}

} // namespace

std::string RenderForSearch(const TSearchSpec& spec, std::string_view block, std::int64_t offset,
                            unsigned char following)
{
    switch (spec.Mode) {
    case TMode::Crystal:
        return BlockToCrystal(block, following);
    case TMode::Binary:
        return BlockToBinary(block, following);
    case TMode::Dump: {
        // As the store gives it to the editor: an empty block its address,
        // no line break after the last line.
        const std::int64_t start = spec.DumpAddresses ? offset : 0;
        std::string text = BlockToDump(block, start, following);
        if (text.empty()) {
            // Eight digits, seven spaces and the terminator fill the 16 bytes exactly. The cast
            // keeps the low 32 bits of the address, so the digits never grow past eight.
            char address[16];
            std::snprintf(address, sizeof address, "%8.8X       ", static_cast<unsigned>(start));
            return address;
        }
        // A line takes 78 characters with its two-character break, so a text that is a multiple of
        // 78 ends in a break: 156 characters become 154. A shorter last line leaves another size
        // and is kept as it is.
        if (text.size() > 77 && text.size() % 78 == 0)
            text.resize(text.size() - 2);
        return text;
    }
    case TMode::Text:
        break;
    }
    return BlockToText(block, spec.DataOption, following);
}

std::vector<TBlockHits> SearchBlocks(const TSearchSpec& spec, const std::vector<TSearchBlock>& blocks,
                                     std::size_t searched, bool ends)
{
    std::vector<TBlockHits> all(std::min(searched, blocks.size()));
    if (all.empty())
        return all;
    // Every block of the job read first: the blocks searched whole, those
    // after them as far as a match can reach (whole in the modes that
    // render them, their first bytes in text mode).
    const bool text = spec.Mode == TMode::Text;
    const std::int64_t reach = text ? static_cast<std::int64_t>(ReadFindText(spec.Find).Size())
                                    : static_cast<std::int64_t>(spec.Find.size());
    // Each worker thread keeps its read buffers from job to job. They must be resized before the
    // loop below, because `bytes` holds views into them that a later resize could leave dangling.
    thread_local std::vector<std::string> room;
    if (room.size() < blocks.size())
        room.resize(blocks.size());
    std::vector<std::string_view> bytes(blocks.size());
    std::int64_t beyond = 0; // bytes read past the searched blocks
    std::size_t read = 0;
    for (; read < blocks.size(); ++read) {
        // The searched blocks are read without condition, the later ones until one byte more than
        // the reach is there. With a reach of 3 and later blocks of 2 bytes, two of them are read
        // (4 bytes) and the loop stops.
        if (read >= all.size() && beyond >= reach + 1)
            break;
        const std::int64_t most = read >= all.size() && text ? reach + 1 - beyond : -1;
        const std::string* b = BytesOf(blocks[read], room[read], most);
        // One unreadable block fails the whole job, even a block that is only read ahead, since
        // matches running into it could not be decided.
        if (b == nullptr) {
            for (TBlockHits& hits : all)
                hits.Failed = true;
            return all;
        }
        bytes[read] = *b;
        if (read >= all.size())
            beyond += static_cast<std::int64_t>(b->size());
    }
    // Whether the document ends after the blocks read.
    const bool endsAfterRead = ends && read == blocks.size();

    if (text) {
        std::vector<std::string_view> after;
        for (std::size_t i = 0; i < all.size(); ++i) {
            after.clear();
            std::int64_t need = reach;
            std::size_t k = i + 1;
            // Collects views of the next bytes, `reach` of them in total, over as many blocks as
            // that takes. `need` stays above 0 only when the blocks read run out first.
            for (; k < read && need > 0; ++k) {
                const std::string_view head = bytes[k].substr(0, static_cast<std::size_t>(need));
                after.push_back(head);
                need -= static_cast<std::int64_t>(head.size());
            }
            const bool atEnd = need > 0 && k == read && endsAfterRead;
            all[i].Shown = static_cast<std::int64_t>(bytes[i].size());
            FindInBlock(spec.Find, spec.MatchCase, bytes[i], 0, after, atEnd, all[i].Matches);
        }
        return all;
    }
    // The other modes: each block's rendering with the renderings of the
    // blocks after it, searched as the find in one block searches.
    const auto followingOf = [&](std::size_t i) -> unsigned char {
        return i + 1 < read && !bytes[i + 1].empty() ? static_cast<unsigned char>(bytes[i + 1][0]) : 0;
    };
    std::vector<std::string> rendered(read);
    for (std::size_t i = 0; i < read; ++i)
        rendered[i] = RenderForSearch(spec, bytes[i], blocks[i].Offset, followingOf(i));
    const std::size_t m = spec.Find.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string joined = rendered[i];
        const auto shown = static_cast<std::int64_t>(joined.size());
        all[i].Shown = shown;
        // A match starting at the block's last character needs shown - 1 + m characters. With 10
        // shown and m = 3 that is 12, and joining goes on until at least 13 are there or the
        // blocks read run out.
        for (std::size_t k = i + 1; k < read && joined.size() < static_cast<std::size_t>(shown) + m; ++k)
            joined += rendered[k];
        // An empty find text gives no matches here, but `Shown` is already set for the caller.
        if (m == 0)
            continue;
        std::ptrdiff_t b = 0;
        for (;;) {
            // Positions here count from 1, with 0 for no match, hence the d - 1 below. A match
            // starting at or past `shown` belongs to a later block and is left to that block's own
            // search.
            const std::ptrdiff_t d = toolbox::SearchForward(spec.Find, joined, b + 1, spec.MatchCase);
            if (d == 0 || d - 1 >= shown)
                break;
            if (!MbcsCutsCharacter(joined, d - 1, static_cast<std::int64_t>(m)))
                all[i].Matches.push_back({d - 1, static_cast<std::int64_t>(m)});
            // Goes on one character after the start of this match, not after its end, so
            // overlapping matches are listed too. A hit refused for cutting a character also moves
            // the search on.
            b = d;
        }
    }
    return all;
}

namespace {

// TextPositions, and for each byte whether it is shown escaped.
std::vector<std::int64_t> Positions(std::string_view block, bool dataOption, unsigned char following,
                                    std::vector<bool>* escaped)
{
    const auto n = static_cast<std::int64_t>(block.size());
    std::vector<std::int64_t> at(static_cast<std::size_t>(n) + 1);
    if (escaped != nullptr)
        escaped->assign(static_cast<std::size_t>(n) + 1, false);
    const bool notation = NeedsNotation(block, dataOption, following);
    const auto* raw = reinterpret_cast<const unsigned char*>(block.data());
    std::int64_t pos = 0;
    bool inside = false;
    bool odd = false;
    for (std::int64_t j = 0; j < n; ++j) {
        // Without notation each byte takes exactly one position, a tilde included.
        if (!notation) {
            at[static_cast<std::size_t>(j)] = pos++;
            continue;
        }
        // Classify gets the state left by the bytes before j, so `odd` is advanced only after the
        // call.
        const mbcs::ByteClass c = mbcs::Classify(raw, n, j, odd, following);
        odd = mbcs::NextOddRun(raw[j], odd);
        if (c.binary || (dataOption && raw[j] < 0x20)) {
            // An escape run's first byte begins at its opening tilde.
            at[static_cast<std::size_t>(j)] = pos;
            // The first byte of a run takes a tilde and two digits, the next ones two digits each.
            // For a plain byte, two escaped ones and a plain one the positions are 0, 1, 4 and 7,
            // and the length is 8.
            pos += inside ? 2 : 3;
            inside = true;
            if (escaped != nullptr)
                (*escaped)[static_cast<std::size_t>(j)] = true;
            continue;
        }
        // A byte after an escape run begins after its closing tilde.
        if (inside) {
            ++pos;
            inside = false;
        }
        at[static_cast<std::size_t>(j)] = pos;
        // This byte and the next are taken as a pair, one position each. The second is not
        // classified or tested for a tilde, but `odd` must still pass over it because the loop
        // skips it.
        if (c.kind == 1 && j + 1 < n) {
            pos += 2;
            ++j;
            at[static_cast<std::size_t>(j)] = pos - 1;
            odd = mbcs::NextOddRun(raw[j], odd);
            continue;
        }
        // In notation a literal tilde is written twice, so the byte after it begins two positions
        // on.
        pos += raw[j] == '~' ? 2 : 1;
    }
    // A run still open at the end of the block has its closing tilde counted here.
    at[static_cast<std::size_t>(n)] = pos + (inside ? 1 : 0);
    return at;
}

} // namespace

std::vector<std::int64_t> TextPositions(std::string_view block, bool dataOption, unsigned char following)
{
    return Positions(block, dataOption, following, nullptr);
}

TTextSpan TextSpanOf(std::string_view block, bool dataOption, unsigned char following, std::int64_t at,
                     std::int64_t length)
{
    std::vector<bool> escaped;
    const std::vector<std::int64_t> positions = Positions(block, dataOption, following, &escaped);
    const auto n = static_cast<std::int64_t>(block.size());
    at = std::clamp<std::int64_t>(at, 0, n);
    // A match that runs on into the next block is cut at the end of this one, so the span never
    // leaves the rendering.
    const std::int64_t end = std::clamp<std::int64_t>(at + length, at, n);
    // Answers false outside the block, which is what stops the run scans below at either end.
    const auto esc = [&](std::int64_t k) { return k >= 0 && k < n && escaped[static_cast<std::size_t>(k)]; };
    std::int64_t first = positions[static_cast<std::size_t>(at)];
    std::int64_t last = positions[static_cast<std::size_t>(end)];
    // An escape run is selected with its tildes when the match holds the
    // whole run, else only the digits of the bytes it holds.
    if (end > at && esc(at) && !esc(at - 1)) {
        std::int64_t runEnd = at;
        while (esc(runEnd))
            ++runEnd;
        if (runEnd > end)
            ++first;
    }
    if (end > at && esc(end - 1) && !esc(end)) {
        std::int64_t runStart = end - 1;
        while (esc(runStart - 1))
            --runStart;
        if (runStart < at)
            --last;
    }
    return {first, last - first};
}

// ---- the workers ---------------------------------------------------------------

TSearchWorkers::TSearchWorkers(TSearchSpec spec, int threads) : spec_(std::move(spec))
{
    // With no thread at all, submitted jobs would never be done.
    threads = std::max(1, threads);
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { Work(); });
}

TSearchWorkers::~TSearchWorkers()
{
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so that a worker about to wait cannot miss it. A job already being
        // searched runs to its end before the join below returns.
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

int TSearchWorkers::DefaultThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts only the processors granted to this process. If it cannot be read,
    // the hardware count serves, which may be 0 and is raised to 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::int64_t TSearchWorkers::Submit(std::vector<TSearchBlock> blocks, std::size_t searched, bool ends)
{
    std::int64_t number = 0;
    {
        const std::lock_guard lock(mutex_);
        number = next_++;
        queue_.push_back({number, std::move(blocks), searched, ends});
    }
    wake_.notify_one();
    return number;
}

bool TSearchWorkers::Take(std::int64_t job, std::vector<TBlockHits>& out, int waitMs)
{
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return results_.contains(job); };
    // The wait gives up the mutex, so workers can store results meanwhile. A wait of 0 only looks.
    if (!ready() && !done_.wait_for(lock, std::chrono::milliseconds(waitMs), ready))
        return false;
    auto it = results_.find(job);
    out = std::move(it->second);
    // A job's hits are given out once: asking again for the same number waits the full time and
    // returns false.
    results_.erase(it);
    ++taken_;
    return true;
}

std::int64_t TSearchWorkers::Pending() const
{
    const std::lock_guard lock(mutex_);
    // Counts jobs queued, being searched and finished but not fetched: after five submitted and
    // two taken it is 3.
    return next_ - taken_;
}

void TSearchWorkers::Work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // The search runs without the mutex, so other workers, Submit and Take are not held up by
        // it. `spec_` can be shared because it does not change after construction.
        std::vector<TBlockHits> hits = SearchBlocks(spec_, job.blocks, job.searched, job.ends);
        {
            const std::lock_guard lock(mutex_);
            results_.emplace(job.number, std::move(hits));
        }
        // Callers waiting for different jobs share this condition, so all are woken and each
        // checks for its own number. Waking just one could reach the wrong caller.
        done_.notify_all();
    }
}

} // namespace peruka
