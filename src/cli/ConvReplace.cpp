// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConvReplace.h"

#include "model/Mbcs.h"

#include <algorithm>

namespace peruka::conv {

Replacer::Replacer(std::string_view pattern, std::string_view replacement)
    : length_(pattern.size()), replacement_(replacement)
{
    // A match starts on a character's first byte, so the run state inside
    // it is the pattern's own, counted from its start. Folding turns
    // letters only, none of them lead bytes.
    bool odd = false;
    for (const char c : pattern)
        odd = IsLeadByte(static_cast<unsigned char>(c)) && !odd;
    endsOnLead_ = odd;
}

void Replacer::Append(Run& run, std::string_view bytes) const
{
    if (run.overflow || bytes.empty())
        return;
    run.out->append(bytes);
    if (run.sink != nullptr) {
        if (run.out->size() >= kFlushAt) {
            run.sink->Write(*run.out);
            run.out->clear();
        }
    } else if (run.out->size() > kMostHeld) {
        run.overflow = true;
    }
}

Replacer::Taken Replacer::Take(Run& run, std::size_t at) const
{
    if (at < run.pos)
        return Taken::No;
    if (endsOnLead_) {
        // The byte after the match, when it can be a second byte, is the
        // second byte of the match's last character: no match ends there.
        const std::size_t after = at + length_;
        if (after >= run.original.size()) {
            if (!run.textEnds)
                return Taken::NeedsNextByte;
        } else if (IsTrailByte(static_cast<unsigned char>(run.original[after]))) {
            return Taken::No;
        }
    }
    Append(run, run.original.substr(run.pos, at - run.pos));
    Append(run, replacement_);
    if (run.first == std::string_view::npos)
        run.first = at;
    run.pos = at + length_;
    ++run.count;
    return Taken::Yes;
}

void Replacer::TakeAll(Run& run, std::span<const std::uint32_t> places) const
{
    for (const std::uint32_t at : places)
        Take(run, at);
}

void Replacer::CopyTo(Run& run, std::size_t to) const
{
    if (to <= run.pos)
        return;
    Append(run, run.original.substr(run.pos, to - run.pos));
    run.pos = to;
}

ReplaceStream::ReplaceStream(std::string_view pattern, std::string_view replacement, bool matchCase)
    : finder_(pattern, matchCase), replacer_(pattern, replacement)
{
}

void ReplaceStream::Write(Replacer::Run& run, NotationSink& out)
{
    out.Write(result_);
    result_.clear();
    count_ += run.count;
    pending_.erase(0, run.pos);
    base_ += static_cast<std::int64_t>(run.pos);
}

void ReplaceStream::Feed(std::string_view bytes, NotationSink& out)
{
    if (bytes.empty())
        return;
    pending_.append(bytes);
    received_ += static_cast<std::int64_t>(bytes.size());
    Replacer::Run run{&result_, &out, pending_, false};
    // The match that waited for this byte comes before every match found
    // in these bytes.
    if (deferred_ >= 0) {
        const std::int64_t at = deferred_;
        deferred_ = -1;
        replacer_.Take(run, static_cast<std::size_t>(at - base_));
    }
    // A match that starts before base_ overlaps the last one replaced.
    for (const std::int64_t at : finder_.Feed(bytes))
        if (at >= base_
            && replacer_.Take(run, static_cast<std::size_t>(at - base_)) == Replacer::Taken::NeedsNextByte)
            deferred_ = at;
    // A match not found yet ends past these bytes, so it starts in their
    // last m - 1 bytes at the earliest: everything before is settled.
    const auto m = static_cast<std::int64_t>(replacer_.PatternLength());
    std::int64_t settled = std::max<std::int64_t>(0, received_ - (m - 1));
    if (deferred_ >= 0)
        settled = std::min(settled, deferred_);
    if (settled > base_)
        replacer_.CopyTo(run, static_cast<std::size_t>(settled - base_));
    Write(run, out);
}

void ReplaceStream::Finish(NotationSink& out)
{
    Replacer::Run run{&result_, &out, pending_, true};
    if (deferred_ >= 0) {
        replacer_.Take(run, static_cast<std::size_t>(deferred_ - base_));
        deferred_ = -1;
    }
    replacer_.CopyTo(run, pending_.size());
    Write(run, out);
}

std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement,
                       bool matchCase, std::size_t piece, std::int64_t* count)
{
    std::string result;
    StringNotationSink sink(result);
    ReplaceStream replace(pattern, replacement, matchCase);
    piece = std::max<std::size_t>(piece, 1);
    for (std::size_t at = 0; at < text.size(); at += piece)
        replace.Feed(text.substr(at, piece), sink);
    replace.Finish(sink);
    if (count != nullptr)
        *count = replace.Count();
    return result;
}

void ReplacePiece::Prepare(const PieceSearch& search, const Replacer& replacer, std::string_view folded)
{
    const std::size_t m = replacer.PatternLength();
    // The search takes the bytes where a match starting in the piece ends,
    // no more.
    const std::size_t searched = std::min(original.size(), starts + m - 1);
    search.Search(folded.substr(0, searched), starts, base, matches);
    search.KeepExact(original.substr(0, searched), matches);
    out.clear();
    made = false;
    if (!matches.open.empty())
        return;
    Replacer::Run run{&out, nullptr, original, textEnds};
    replacer.TakeAll(run, matches.Settled());
    replacer.CopyTo(run, starts);
    made = !run.overflow;
    first = run.first;
    end = run.pos;
    count = run.count;
}

void FinishPiece(const ReplacePiece& piece, const Replacer& replacer, ReplaceCarry& carry, NotationSink& out)
{
    carry.open.clear();
    carry.odd = piece.matches.Resolve(carry.odd, carry.open);
    const std::size_t covered = carry.covered;
    // The piece as replaced on its own holds when no match before it counts
    // and the last match replaced before it ends before the piece's first
    // match: the replace from the end of that match takes the same matches.
    if (piece.made && carry.open.empty() && (piece.first == std::string_view::npos || piece.first >= covered)) {
        if (covered < piece.out.size())
            out.Write(std::string_view(piece.out).substr(covered));
        const std::size_t end = std::max(piece.end, covered);
        carry.covered = end > piece.starts ? end - piece.starts : 0;
        carry.count += piece.count;
        return;
    }
    carry.rebuilt.clear();
    Replacer::Run run{&carry.rebuilt, &out, piece.original, piece.textEnds, covered};
    replacer.TakeAll(run, carry.open);
    replacer.TakeAll(run, piece.matches.Settled());
    replacer.CopyTo(run, piece.starts);
    out.Write(carry.rebuilt);
    carry.covered = run.pos > piece.starts ? run.pos - piece.starts : 0;
    carry.count += run.count;
}

std::string ReplaceAllInPieces(std::string_view text, std::string_view pattern, std::string_view replacement,
                               bool matchCase, std::size_t piece, std::int64_t* count)
{
    const PieceSearch search(pattern, matchCase);
    const Replacer replacer(pattern, replacement);
    const std::size_t m = replacer.PatternLength();
    piece = std::max<std::size_t>(piece, 1);
    std::string result;
    StringNotationSink sink(result);
    ReplaceCarry carry;
    ReplacePiece part;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        part.base = static_cast<std::int64_t>(at);
        part.starts = std::min(piece, text.size() - at);
        part.original = text.substr(at, part.starts + m);
        part.textEnds = at + part.original.size() == text.size();
        std::string folded(part.original);
        search.Fold(folded.data(), folded.size());
        part.Prepare(search, replacer, folded);
        FinishPiece(part, replacer, carry, sink);
    }
    if (count != nullptr)
        *count = carry.count;
    return result;
}

} // namespace peruka::conv
