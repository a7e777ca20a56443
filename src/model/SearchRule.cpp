// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/SearchRule.h"

#include "model/Mbcs.h"
#include "model/Notation.h"

#include <algorithm>
#include <utility>

namespace peruka {

TFindUnits ReadFindText(std::string_view findText)
{
    TFindUnits units;
    const std::size_t n = findText.size();
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(findText[i]); };
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = byteAt(i);
        if (IsLeadByte(c) && i + 1 < n && IsTrailByte(byteAt(i + 1))) {
            units.Bytes.append(findText.substr(i, 2));
            units.Escaped.append(2, '\0');
            i += 2;
            continue;
        }
        if (c == '~') {
            if (i + 1 < n && findText[i + 1] == '~') {
                units.Bytes.push_back('~');
                units.Escaped.push_back('\0');
                i += 2;
                continue;
            }
            std::size_t j = i + 1;
            while (j < n && HexDigitValue(findText[j]) >= 0)
                ++j;
            const std::size_t digits = j - i - 1;
            if (j < n && findText[j] == '~' && digits > 0 && digits % 2 == 0) {
                for (std::size_t k = i + 1; k < j; k += 2) {
                    units.Bytes.push_back(
                        static_cast<char>(HexDigitValue(findText[k]) << 4 | HexDigitValue(findText[k + 1])));
                    units.Escaped.push_back('\1');
                }
                i = j + 1;
                continue;
            }
        }
        // A character shown as itself; an unfinished escape's tilde too.
        units.Bytes.push_back(static_cast<char>(c));
        units.Escaped.push_back('\0');
        ++i;
    }
    return units;
}

namespace {

[[nodiscard]] bool IsAsciiLetter(unsigned char b) noexcept
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

[[nodiscard]] unsigned char Upper(unsigned char b) noexcept
{
    return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

// TAB, LF and CR are the bytes whose showing the lead-run state before them
// decides even though they are no trail bytes: after an odd run the byte
// run rule pairs them with the lone lead byte and they are shown escaped.
[[nodiscard]] bool ShownByRunState(unsigned char b) noexcept
{
    return b == 0x09 || b == 0x0A || b == 0x0D;
}

} // namespace

TTextMatcher::TTextMatcher(std::string_view findText, bool matchCase, TMatchOverlap overlap)
    : units_(ReadFindText(findText)), matchCase_(matchCase), overlap_(overlap), search_(units_.Bytes, matchCase)
{
}

void TTextMatcher::Take(std::int64_t offset)
{
    const auto m = static_cast<std::int64_t>(units_.Size());
    if (overlap_ == TMatchOverlap::Apart) {
        if (offset < next_)
            return;
        next_ = offset + m;
    }
    found_.push_back({offset, m});
    ++count_;
}

bool TTextMatcher::MatchesAt(std::string_view text, const std::vector<std::size_t>& marks, std::size_t at, bool odd,
                             bool ends) const
{
    const std::size_t m = units_.Size();
    const auto* raw = reinterpret_cast<const unsigned char*>(text.data());
    // The marks are few (a block's start at most every few bytes of a
    // match that spans tiny blocks); the next one past `at` is found once.
    auto mark = std::upper_bound(marks.begin(), marks.end(), at);
    std::uint8_t kind = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = at + k;
        if (k > 0 && mark != marks.end() && *mark == i) {
            odd = false; // a block begins: its rendering counts the run afresh
            ++mark;
        }
        const bool lastOfBlock = (mark != marks.end() && *mark == i + 1) || (i + 1 == text.size() && ends);
        const unsigned char next = i + 1 < text.size() ? raw[i + 1] : 0;
        const unsigned char pair[2] = {raw[i], next};
        const mbcs::ByteClass c = mbcs::Classify(pair, lastOfBlock ? 1 : 2, 0, odd, next);
        if (k == 0 && c.kind == 2)
            return false;
        const auto want = static_cast<unsigned char>(units_.Bytes[k]);
        if ((units_.Escaped[k] != '\0') != c.binary)
            return false;
        if (raw[i] != want
            && (matchCase_ || c.kind != 0 || !IsAsciiLetter(raw[i]) || Upper(raw[i]) != Upper(want)))
            return false;
        kind = c.kind;
        odd = mbcs::NextOddRun(raw[i], odd);
    }
    // Never the first byte of a character whose second byte follows.
    return kind != 1;
}

bool TTextMatcher::Scan(std::string_view text, std::string_view folded, const std::vector<std::size_t>& marks,
                        std::size_t starts, std::int64_t base, bool odd, bool ends)
{
    const auto* raw = reinterpret_cast<const unsigned char*>(text.data());
    const bool byRunState = ShownByRunState(static_cast<unsigned char>(units_.Bytes[0]));
    // Region by region between block starts, each searched from the state
    // at its start (a block's start: even).
    std::size_t from = 0;
    auto mark = marks.begin();
    while (from < starts) {
        while (mark != marks.end() && *mark <= from) {
            if (*mark == from)
                odd = false;
            ++mark;
        }
        const std::size_t to = mark != marks.end() ? std::min(*mark, starts) : starts;
        search_.Search(folded.substr(from), to - from, base + static_cast<std::int64_t>(from), piece_);
        open_.clear();
        const bool oddStart = odd;
        odd = piece_.Resolve(oddStart, open_);
        const auto check = [&](std::uint32_t place) {
            const std::size_t at = from + place;
            bool oddAt = false;
            if (byRunState) {
                // The run before a TAB, LF or CR: counted back no further
                // than the region's start, where the state is known. Each
                // such candidate ends the run before the next one, so the
                // counting costs the region's length at most.
                std::size_t k = at;
                while (k > from && IsLeadByte(raw[k - 1]))
                    --k;
                const bool oddRun = ((at - k) & 1) != 0;
                oddAt = k == from ? (oddStart != oddRun) : oddRun;
            }
            if (MatchesAt(text, marks, at, oddAt, ends))
                Take(base + static_cast<std::int64_t>(at));
        };
        for (const std::uint32_t place : open_)
            check(place);
        for (const std::uint32_t place : piece_.Settled())
            check(place);
        from = to;
    }
    return odd;
}

const std::vector<TTextMatch>& TTextMatcher::Feed(std::string_view bytes, bool blockStart)
{
    found_.clear();
    if (bytes.empty())
        return found_;
    if (Fed() == 0)
        blockStart = true;
    const std::size_t m = units_.Size();
    if (m == 0) {
        base_ += static_cast<std::int64_t>(bytes.size());
        return found_;
    }
    const auto fold = [&](std::string& into, std::string_view from) {
        const std::size_t old = into.size();
        into.append(from);
        search_.Fold(into.data() + old, from.size());
    };
    if (bytes.size() <= m) {
        // A short piece: joined to what is held.
        if (blockStart)
            heldMarks_.push_back(held_.size());
        held_.append(bytes);
        if (!matchCase_)
            fold(heldFolded_, bytes);
        const std::size_t starts = held_.size() > m ? held_.size() - m : 0;
        odd_ = Scan(held_, matchCase_ ? std::string_view(held_) : std::string_view(heldFolded_), heldMarks_,
                    starts, base_, odd_, false);
        held_.erase(0, starts);
        if (!matchCase_)
            heldFolded_.erase(0, starts);
        std::erase_if(heldMarks_, [&](std::size_t at) { return at < starts; });
        for (std::size_t& at : heldMarks_)
            at -= starts;
        base_ += static_cast<std::int64_t>(starts);
        return found_;
    }
    // The places of what is held, with the piece's first m bytes after them
    // (all those places are decided by them), then the piece's own places
    // searched where the piece lies, without a copy when the case matters.
    bool odd = odd_;
    const std::int64_t pieceBase = Fed();
    if (!held_.empty()) {
        marks_ = heldMarks_;
        if (blockStart)
            marks_.push_back(held_.size());
        const std::size_t heldSize = held_.size();
        held_.append(bytes.substr(0, m));
        if (!matchCase_)
            fold(heldFolded_, bytes.substr(0, m));
        odd = Scan(held_, matchCase_ ? std::string_view(held_) : std::string_view(heldFolded_), marks_, heldSize,
                   base_, odd_, false);
    }
    if (blockStart)
        odd = false;
    marks_.clear();
    if (blockStart)
        marks_.push_back(0);
    std::string_view folded = bytes;
    if (!matchCase_) {
        folded_.clear();
        fold(folded_, bytes);
        folded = folded_;
    }
    const std::size_t starts = bytes.size() - m;
    odd_ = Scan(bytes, folded, marks_, starts, pieceBase, odd, false);
    held_.assign(bytes.substr(starts));
    if (!matchCase_)
        heldFolded_.assign(folded.substr(starts));
    heldMarks_.clear();
    base_ = pieceBase + static_cast<std::int64_t>(starts);
    return found_;
}

const std::vector<TTextMatch>& TTextMatcher::Finish()
{
    found_.clear();
    const std::size_t m = units_.Size();
    if (m > 0 && held_.size() >= m) {
        const std::size_t starts = held_.size() - m + 1;
        odd_ = Scan(held_, matchCase_ ? std::string_view(held_) : std::string_view(heldFolded_), heldMarks_, starts,
                    base_, odd_, true);
    }
    base_ += static_cast<std::int64_t>(held_.size());
    held_.clear();
    heldFolded_.clear();
    heldMarks_.clear();
    odd_ = false;
    return found_;
}

void FindInBlock(std::string_view findText, bool matchCase, std::string_view block, std::int64_t base,
                 const std::vector<std::string_view>& after, bool ends, std::vector<TTextMatch>& found)
{
    TTextMatcher matcher(findText, matchCase);
    const auto size = static_cast<std::int64_t>(block.size());
    const auto keep = [&](const std::vector<TTextMatch>& matches) {
        for (const TTextMatch& match : matches)
            if (match.Offset < size)
                found.push_back({match.Offset + base, match.Length});
    };
    keep(matcher.Feed(block, true));
    for (const std::string_view piece : after)
        keep(matcher.Feed(piece, true));
    if (ends)
        keep(matcher.Finish());
}

} // namespace peruka
