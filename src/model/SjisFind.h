// SPDX-License-Identifier: GPL-3.0-or-later
// The Shift-JIS string search over bytes: every occurrence of a pattern, each
// search starting one byte after the previous match, skipping a match that
// starts on the second byte of a double-byte character (what the editor's
// search going down finds one after another). The text may arrive in pieces,
// and pieces may be searched apart (on several threads) and resolved in
// order afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace peruka {

// Upper-cases a to z only, every other byte (second bytes of double-byte
// characters included) unchanged: the folding of a search that does not
// match case.
[[nodiscard]] std::string FoldCase(std::string_view bytes);

// The matches in one piece of a text, found without knowing the lead-run
// state where the piece starts, so that the pieces of a file can be
// searched at once: that state decides only the matches before the piece's
// first byte outside a lead run, and the state at its end only when the
// whole piece is one lead run.
struct PieceMatches {
    // Offsets are kept from `base`, the piece's start, in 32 bits: a piece
    // is less than a gigabyte long.
    std::int64_t base = 0;
    // The matches after the piece settles the state, in increasing order
    // (in the working room below, valid until the next search).
    [[nodiscard]] std::span<const std::uint32_t> Settled() const noexcept { return {candidates.get(), settledCount}; }
    // The matches before it, each with kOdd when an odd lead run stands
    // before it relative to the state at the piece's start (an odd run
    // there turns it), and kTrail when its first byte can be a second byte.
    static constexpr std::uint32_t kOdd = 1u << 30, kTrail = 1u << 31;
    std::vector<std::uint32_t> open;
    bool settledEnd = false; // the state at the end does not depend on the start
    bool oddEnd = false;     // the state at the end, or relative to the start's
    // Working room of the search: where the pattern's first and last bytes
    // stand (only the first `candidateCount` are set), and then, in their
    // place, the settled matches (the first `settledCount`).
    std::unique_ptr<std::uint32_t[]> candidates;
    std::size_t candidateRoom = 0;
    std::size_t candidateCount = 0;
    std::size_t settledCount = 0;

    // Takes the room that searching a piece of `starts` places needs.
    void Reserve(std::size_t starts);
    // Given whether an odd lead run stands before the piece: appends the
    // open matches that count to `found` (from `base`) and gives the state
    // at the end.
    bool Resolve(bool oddStart, std::vector<std::uint32_t>& found) const;
};

// The search in pieces: a pattern, folded when the case does not matter.
//
// Only single-byte letters are folded: a letter that is the second byte of
// a double-byte character is part of that character (百 95 53 is not 不
// 95 73). Text and pattern are folded whole, which finds every match and
// some more; a match starts on a character's first byte, so the pattern's
// own characters tell which of its bytes are second bytes, and where one
// of them is a letter the text's byte before folding must be the same.
class PieceSearch {
public:
    PieceSearch(std::string_view pattern, bool matchCase);
    [[nodiscard]] const std::string& Pattern() const noexcept { return pattern_; }
    // Whether KeepExact needs the bytes as they were before Fold: the case
    // does not matter and a second byte of the pattern is a letter.
    [[nodiscard]] bool NeedsOriginal() const noexcept { return !exact_.empty(); }
    // Folds `bytes` in place as the pattern is, when the case does not matter.
    void Fold(char* bytes, std::size_t n) const noexcept;
    // The matches that start in bytes[0..starts), bytes holding the text
    // from offset `base` on, folded, up to the pattern's length past
    // `starts` where the text goes on that far.
    void Search(std::string_view bytes, std::size_t starts, std::int64_t base, PieceMatches& out) const;
    // After Search, when NeedsOriginal: drops the matches whose second
    // bytes differ from the pattern's before folding. `original` is the
    // bytes Search was given, as they were before Fold.
    void KeepExact(std::string_view original, PieceMatches& out) const;

private:
    // Search candidate by candidate, the lead-run state counted back from
    // each.
    void SearchEach(std::string_view bytes, std::size_t starts, std::int64_t base, PieceMatches& out) const;
    [[nodiscard]] bool Exact(const char* at) const noexcept;

    std::string pattern_;
    bool matchCase_;
    // The places of the pattern's second bytes that are letters, and those
    // letters as given.
    std::vector<std::pair<std::uint32_t, char>> exact_;
};

// Whether the search may take its vector paths (where the processor has
// them): on unless turned off; tests turn it off to run the plain code on
// any machine.
void AllowVectorSearch(bool allow) noexcept;
[[nodiscard]] bool VectorSearchAllowed() noexcept;

// The search over a text that arrives in pieces: gives the 0-based offset
// of each match in increasing order as soon as the match's last byte has
// arrived. Between pieces it holds only the bytes where a match may still
// start, fewer than the pattern. An empty pattern matches nothing.
class FindStream {
public:
    FindStream(std::string_view pattern, bool matchCase);

    // The next bytes of the text: the offsets of the matches that end in
    // them, valid until the next call.
    const std::vector<std::int64_t>& Feed(std::string_view bytes);
    // Matches so far.
    [[nodiscard]] std::int64_t Count() const noexcept { return count_; }

private:
    PieceSearch search_;
    // The text from offset base_ on, folded like the pattern: fewer bytes
    // than the pattern between pieces, where the next search starts.
    std::string held_;
    std::string heldOriginal_; // the same before folding, when the search needs it
    std::int64_t base_ = 0;
    bool odd_ = false; // an odd lead run stands before held_[0]
    std::int64_t count_ = 0;
    PieceMatches piece_;
    std::vector<std::uint32_t> open_;
    std::vector<std::int64_t> found_;
};

// FindStream over a whole text, fed in pieces of `piece` bytes; returns how
// many matches there were.
std::int64_t FindAll(std::string_view text, std::string_view pattern, bool matchCase,
                     const std::function<void(std::int64_t)>& found,
                     std::size_t piece = std::string_view::npos);

// The same by PieceSearch on pieces of `piece` bytes searched apart, each
// resolved in order from the state the one before it ends in: how the tool
// searches a file on several threads.
std::int64_t FindAllInPieces(std::string_view text, std::string_view pattern, bool matchCase,
                             const std::function<void(std::int64_t)>& found, std::size_t piece);

} // namespace peruka
