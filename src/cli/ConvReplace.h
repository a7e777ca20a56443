// SPDX-License-Identifier: GPL-3.0-or-later
// The replace of peruka-conv: every match of a pattern, left to right and
// never overlapping, replaced by other bytes, the text read in pieces.
//
// What matches is what find gives (a match starts on a character's first
// byte; with the case not mattering only single-byte letters fold), with
// one rule more: a match may not end inside a character, so a pattern that
// ends in a lead byte does not match where the byte after it is that lead
// byte's second byte. Matches are looked for in the input alone: after a
// replacement the search goes on after the match, and the replacement's
// bytes are never searched.
#pragma once

#include "cli/ConvFind.h"
#include "model/Notation.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peruka::conv {

// The choice among the places where the pattern stands (as PieceSearch
// gives them: each on a character's first byte, in increasing order) of
// the matches that are replaced, and the writing of the result.
class Replacer {
public:
    // `pattern` as given, before any folding.
    Replacer(std::string_view pattern, std::string_view replacement);

    [[nodiscard]] std::size_t PatternLength() const noexcept { return length_; }

    // The replace of one stretch of the text.
    struct Run {
        // Where the result goes. With a sink, `out` is written to it
        // whenever it grows past kFlushAt, so that a replacement much
        // longer than its match never piles up; without one, a result past
        // kMostHeld is given up (`overflow`).
        std::string* out = nullptr;
        NotationSink* sink = nullptr;
        // The bytes of the stretch as they are (not folded), and where the
        // text goes on, at least one byte more than a match starting in the
        // stretch takes.
        std::string_view original;
        bool textEnds = false; // `original` reaches the end of the text
        // Where the bytes not yet written or replaced start, in `original`:
        // a match starting before it is passed over.
        std::size_t pos = 0;
        std::size_t first = std::string_view::npos; // the first match replaced
        std::int64_t count = 0;
        bool overflow = false;
    };
    static constexpr std::size_t kFlushAt = 1 << 18;
    static constexpr std::size_t kMostHeld = 1 << 20;

    enum class Taken { Yes, No, NeedsNextByte };
    // The place `at` of `run.original`: replaced unless an earlier match
    // covers it or it ends inside a character. NeedsNextByte, taking
    // nothing, when that depends on a byte `original` does not hold yet.
    Taken Take(Run& run, std::size_t at) const;
    void TakeAll(Run& run, std::span<const std::uint32_t> places) const;
    // Writes the bytes of `run.original` from run.pos up to `to`.
    void CopyTo(Run& run, std::size_t to) const;

private:
    void Append(Run& run, std::string_view bytes) const;

    std::size_t length_;
    std::string replacement_;
    // The pattern's last byte is a lead byte that takes the byte after it
    // as its second byte (an odd run of lead bytes ends the pattern).
    bool endsOnLead_ = false;
};

// The replace over a text that arrives in pieces: FindStream's matches,
// chosen by Replacer, the result written to a sink as it is made. Holds the
// pattern's length of bytes at most between pieces.
class ReplaceStream {
public:
    ReplaceStream(std::string_view pattern, std::string_view replacement, bool matchCase);

    void Feed(std::string_view bytes, NotationSink& out);
    // After the last piece.
    void Finish(NotationSink& out);
    [[nodiscard]] std::int64_t Count() const noexcept { return count_; }

private:
    void Write(Replacer::Run& run, NotationSink& out);

    FindStream finder_;
    Replacer replacer_;
    // The bytes from offset base_ on that are neither written nor replaced.
    std::string pending_;
    std::int64_t base_ = 0;
    std::int64_t received_ = 0;
    // A match whose taking waits for the byte after the text so far.
    std::int64_t deferred_ = -1;
    std::int64_t count_ = 0;
    std::string result_;
};

// ReplaceStream over a whole text fed in pieces of `piece` bytes.
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement,
                       bool matchCase, std::size_t piece = std::string_view::npos, std::int64_t* count = nullptr);

// The same by PieceSearch on pieces of `piece` bytes searched apart and
// each replaced as though no match of the piece before ran into it, then
// put right in order: how the tool replaces in a file on several threads.
std::string ReplaceAllInPieces(std::string_view text, std::string_view pattern, std::string_view replacement,
                               bool matchCase, std::size_t piece, std::int64_t* count = nullptr);

// One piece of the text for the replace in pieces: searched and replaced
// on its own (Prepare), then put right given the pieces before (Finish).
struct ReplacePiece {
    std::int64_t base = 0;
    std::size_t starts = 0;   // matches start in original[0, starts)
    std::string_view original; // the piece and the pattern's length after it
    bool textEnds = false;
    PieceMatches matches;
    // The piece replaced as though nothing ran into it, when it has no
    // open matches and the result stayed within Replacer::kMostHeld.
    bool made = false;
    std::string out;
    std::size_t first = std::string_view::npos;
    std::size_t end = 0; // Run::pos after the piece
    std::int64_t count = 0;

    // `folded`: the bytes of `original` folded as the search folds them
    // (the same as original when the case matters), at least as long as
    // the search needs.
    void Prepare(const PieceSearch& search, const Replacer& replacer, std::string_view folded);
};

// The state carried from one piece to the next.
struct ReplaceCarry {
    bool odd = false;        // an odd lead run stands before the piece
    std::size_t covered = 0; // bytes at its start inside the last match replaced
    std::int64_t count = 0;
    std::vector<std::uint32_t> open;
    std::string rebuilt;
};

// Writes piece's result given what the pieces before it left.
void FinishPiece(const ReplacePiece& piece, const Replacer& replacer, ReplaceCarry& carry, NotationSink& out);

} // namespace peruka::conv
