// SPDX-License-Identifier: GPL-3.0-or-later
// What a find text matches in text mode, for find and replace alike.
//
// A find text is read as the text notation writes bytes (BlockToText), a
// unit at a time:
// - `~hh~`, and a run `~hhhh...~` of pairs, is one escaped unit a pair: a
//   byte that the notation shows as an escape (a binary byte). Either case
//   of the digits.
// - `~~` is one tilde, as the notation writes a tilde in a block that
//   needs the notation.
// - Every other character is itself: a double-byte character its two bytes
//   (a tilde that is a second byte is part of its character), a single
//   byte that one byte.
// - A tilde that begins neither (`~0`, `~zz~`, `~123~`, a lone `~` at the
//   end) is a tilde character itself, and reading goes on with the
//   character after it: `~zz~` is the four characters ~ z z ~. So a text
//   that is no notation at all is searched as it stands.
//
// A unit matches one byte of the document, and only one that the text
// notation shows the same way: an escaped unit a byte shown as an escape,
// any other unit a byte shown as itself. So plain digits never match inside
// an escape ("0" is not found in `~000102~`), `~00~` finds a zero byte and
// `~0000~` two, and a tilde unit finds a tilde whether its block shows it
// single or doubled.
//
// How a byte is shown is decided within its block, as the block's own
// rendering decides it: the lead-byte run counted from the block's start,
// the byte after the block's last byte taken from the next block (0 after
// the last). A match may run on from one block into the next; each of its
// bytes is judged by its own block. A match starts on a character's first
// byte (never on the second byte of a double-byte character) and never ends
// on the first byte of a character whose second byte follows.
//
// With the case not mattering, a to z match A to Z where the document's
// byte is a single-byte character; second bytes of double-byte characters
// and escaped bytes always compare exactly.
//
// An empty find text, or one read as no units, matches nothing. A long one
// (10,000 characters) costs its length at each place where its first and
// last bytes stand, never more.
#pragma once

#include "model/SjisFind.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peruka {

// A find text read by the rule above: the byte of each unit, and for each
// whether it is escaped ('\1') or a character shown as itself ('\0').
struct TFindUnits {
    std::string Bytes;
    std::string Escaped;
    [[nodiscard]] std::size_t Size() const noexcept { return Bytes.size(); }
    [[nodiscard]] bool Empty() const noexcept { return Bytes.empty(); }
};
[[nodiscard]] TFindUnits ReadFindText(std::string_view findText);

// One match: where it starts in the document and how many bytes it covers
// (the number of units).
struct TTextMatch {
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
    friend bool operator==(const TTextMatch&, const TTextMatch&) = default;
};

// Each: every place where the find text matches, overlapping ones too (find
// next goes on one byte after a match). Apart: left to right, each search
// going on after the match it found (replace-all).
enum class TMatchOverlap { Each, Apart };

// The rule applied to a document's bytes arriving in pieces, with nothing
// held between pieces but the last bytes where a match may still start
// (as many as the find text has units). Offsets count from the first byte
// fed.
//
//     TTextMatcher matcher(findText, matchCase, TMatchOverlap::Apart);
//     for each block of the document, in order, in pieces:
//         for (const TTextMatch& m : matcher.Feed(piece, pieceBeginsTheBlock)) ...
//     for (const TTextMatch& m : matcher.Finish()) ...
//
// A match is given as soon as its bytes and the byte after them have
// arrived (that byte decides whether its last byte ends a character), and
// the rest at Finish. The bytes of a piece are not kept past the call.
class TTextMatcher {
public:
    TTextMatcher(std::string_view findText, bool matchCase, TMatchOverlap overlap = TMatchOverlap::Each);
    TTextMatcher(const TTextMatcher&) = delete;
    TTextMatcher& operator=(const TTextMatcher&) = delete;

    [[nodiscard]] const TFindUnits& Units() const noexcept { return units_; }
    // Whether the find text can match at all (it has units).
    [[nodiscard]] bool CanMatch() const noexcept { return !units_.Empty(); }

    // The next bytes of the document. `blockStart`: they begin a block (the
    // first bytes fed always do). Gives the matches decided by them, in
    // increasing order, valid until the next call.
    const std::vector<TTextMatch>& Feed(std::string_view bytes, bool blockStart = false);
    // The document ends: the matches still open.
    const std::vector<TTextMatch>& Finish();

    // Bytes fed so far, and matches given so far.
    [[nodiscard]] std::int64_t Fed() const noexcept { return base_ + static_cast<std::int64_t>(held_.size()); }
    [[nodiscard]] std::int64_t Count() const noexcept { return count_; }

private:
    // Looks for matches at the places [0, starts) of `text` (from document
    // offset `base`), `folded` being the same bytes folded as the search
    // needs them; `marks` are the places in `text` where a block begins,
    // `odd` the lead-run state before text[0] within its block, `ends`
    // whether the document ends with `text`. Returns the state before
    // text[starts].
    bool Scan(std::string_view text, std::string_view folded, const std::vector<std::size_t>& marks,
              std::size_t starts, std::int64_t base, bool odd, bool ends);
    // Whether the find text matches at text[at], given `odd`, the lead-run
    // state before text[at], when the first unit's byte is one whose
    // showing depends on it.
    [[nodiscard]] bool MatchesAt(std::string_view text, const std::vector<std::size_t>& marks, std::size_t at,
                                 bool odd, bool ends) const;
    void Take(std::int64_t offset);

    TFindUnits units_;
    bool matchCase_;
    TMatchOverlap overlap_;
    PieceSearch search_;
    PieceMatches piece_;
    std::vector<std::uint32_t> open_;

    // The fed bytes from base_ on where a match may still start, the same
    // folded when the case does not matter, and the places among them
    // where a block begins.
    std::string held_;
    std::string heldFolded_;
    std::vector<std::size_t> heldMarks_;
    std::int64_t base_ = 0;
    bool odd_ = false;      // the lead-run state before held_[0], within its block
    std::int64_t next_ = 0; // with Apart: where the next match may start
    std::int64_t count_ = 0;
    std::string folded_;    // room for a piece folded
    std::vector<std::size_t> marks_;
    std::vector<TTextMatch> found_;
};

// The matches of the rule that start in one block: `block` from document
// offset `base`, then `after`, the bytes of the blocks after it as far as a
// match can reach (each element one block's first bytes, in order), and
// `ends` whether the document ends after them. Every match starting in the
// block whose bytes are all there is given; a match that needs more bytes
// than `after` holds is not.
void FindInBlock(std::string_view findText, bool matchCase, std::string_view block, std::int64_t base,
                 const std::vector<std::string_view>& after, bool ends, std::vector<TTextMatch>& found);

} // namespace peruka
