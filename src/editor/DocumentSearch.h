// SPDX-License-Identifier: GPL-3.0-or-later
// The find over the whole document, block by block on worker threads.
//
// Each block is searched as the window would show it in the current mode,
// together with the first bytes (text mode) or the rendering (the other
// modes) of the blocks after it, so that a match that runs on across a
// boundary is found in the block where it starts. Text mode searches the
// bytes by the match rule of model/SearchRule.h; the other modes search the
// block's rendering as the find in one block does (toolbox SearchForward,
// never a match that cuts a double-byte character).
//
// A block is given either as bytes in memory or as a range of the source
// file, read by the worker a block at a time (pread), so that blocks never
// loaded cost no memory beyond the job (a few megabytes of blocks) that
// each thread searches.
#pragma once

#include "model/Notation.h"
#include "model/SearchRule.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peruka {

// One block of the document as the search reads it.
struct TSearchBlock {
    std::int64_t Index = 0;  // the document's block number
    std::int64_t Offset = 0; // where it starts in the document (dump addresses)
    std::int64_t Length = 0;
    // Its bytes in memory; when null, Length bytes of the file Fd from
    // SourceOffset.
    std::shared_ptr<const std::string> Bytes;
    int Fd = -1;
    std::int64_t SourceOffset = 0;
};

struct TSearchSpec {
    std::string Find;
    bool MatchCase = true;
    TMode Mode = TMode::Text;
    bool DataOption = false;
    // Dump addresses count from the document's start (the store's
    // BlockOption); else from each block's.
    bool DumpAddresses = true;
};

// Where a match stands in a block: a byte offset and a number of bytes in
// text mode, a position and a length in the block's rendering otherwise.
// A match may reach past the block's end (into the blocks after it).
using TBlockMatch = TTextMatch;

// The matches in one block (from its start), or why it could not be read.
struct TBlockHits {
    std::vector<TBlockMatch> Matches;
    std::int64_t Shown = 0; // bytes (text mode) or characters of the block itself
    bool Failed = false;
};

// Searches the first `searched` of `blocks`, consecutive blocks of the
// document; the rest are the blocks after them as far as a match can
// reach, and `ends` says the document ends after the last. Reads what is
// not in memory. One result a searched block, in order.
[[nodiscard]] std::vector<TBlockHits> SearchBlocks(const TSearchSpec& spec, const std::vector<TSearchBlock>& blocks,
                                                   std::size_t searched, bool ends);

// The rendering of a block in a mode other than text, as the window shows
// it (`following` the first byte of the next block, 0 after the last).
[[nodiscard]] std::string RenderForSearch(const TSearchSpec& spec, std::string_view block, std::int64_t offset,
                                          unsigned char following);

// The positions in a block's text-mode rendering: for each byte, where its
// text begins (an escape's opening tilde included), and at the end the
// rendering's length. `following` is the byte after the block.
[[nodiscard]] std::vector<std::int64_t> TextPositions(std::string_view block, bool dataOption, unsigned char following);
// Where a match of `length` bytes at byte `at` stands in that rendering:
// its first position and its length in characters, an escape's closing
// tilde included when the match ends an escape run.
struct TTextSpan {
    std::int64_t Start = 0;
    std::int64_t Length = 0;
};
[[nodiscard]] TTextSpan TextSpanOf(std::string_view block, bool dataOption, unsigned char following,
                                   std::int64_t at, std::int64_t length);

// Worker threads that search jobs of blocks; each job's hits are taken by
// its number, in whatever order the caller needs them. Destroying it stops the workers (jobs not begun are
// dropped).
class TSearchWorkers {
public:
    TSearchWorkers(TSearchSpec spec, int threads);
    ~TSearchWorkers();
    TSearchWorkers(const TSearchWorkers&) = delete;
    TSearchWorkers& operator=(const TSearchWorkers&) = delete;

    [[nodiscard]] const TSearchSpec& Spec() const noexcept { return spec_; }
    // Queues a job (SearchBlocks); returns its number (0, 1, 2, ... in the
    // order given).
    std::int64_t Submit(std::vector<TSearchBlock> blocks, std::size_t searched, bool ends);
    // The hits of job `job` once it is done: true and `out` set, or false
    // after waiting at most `waitMs` milliseconds.
    bool Take(std::int64_t job, std::vector<TBlockHits>& out, int waitMs);
    // Jobs queued and not yet taken.
    [[nodiscard]] std::int64_t Pending() const;

    // The threads a search uses by default: the processors this process may
    // run on.
    [[nodiscard]] static int DefaultThreads();

private:
    void Work();

    TSearchSpec spec_;
    struct Job {
        std::int64_t number;
        std::vector<TSearchBlock> blocks;
        std::size_t searched;
        bool ends;
    };
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> queue_;
    std::map<std::int64_t, std::vector<TBlockHits>> results_;
    std::int64_t next_ = 0;
    std::int64_t taken_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace peruka
