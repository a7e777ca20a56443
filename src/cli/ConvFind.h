// The editor's search going down, over a whole text: every occurrence of the
// pattern, each search starting one byte after the previous match, skipping
// a match that starts on the second byte of a double-byte character.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace peruka::conv {

// Upper-cases a to z only, every other byte (second bytes of double-byte
// characters included) unchanged: the folding of a search that does not
// match case.
[[nodiscard]] std::string FoldCase(std::string_view bytes);

// The search over a text that arrives in pieces: calls found(offset) with
// each 0-based match offset in increasing order, as soon as the match's
// last byte has arrived. Between pieces it holds only the bytes where a
// match may still start, fewer than the pattern. An empty pattern matches
// nothing.
class FindStream {
public:
    FindStream(std::string_view pattern, bool matchCase, std::function<void(std::int64_t)> found);

    // The next bytes of the text.
    void Feed(std::string_view bytes);
    // Matches so far.
    [[nodiscard]] std::int64_t Count() const noexcept { return count_; }

private:
    std::string pattern_; // folded when the case does not matter
    bool matchCase_;
    std::function<void(std::int64_t)> found_;
    // The text from offset base_ on, folded like the pattern: fewer bytes
    // than the pattern between pieces, where the next search starts.
    std::string held_;
    std::int64_t base_ = 0;
    bool odd_ = false; // an odd lead run stands before held_[0]
    std::int64_t count_ = 0;
};

// FindStream over a whole text, fed in pieces of `piece` bytes; returns how
// many matches there were.
std::int64_t FindAll(std::string_view text, std::string_view pattern, bool matchCase,
                     const std::function<void(std::int64_t)>& found,
                     std::size_t piece = std::string_view::npos);

// "95 5C", "955c": pairs of hexadecimal digits, spaces between pairs
// allowed. False for anything else.
[[nodiscard]] bool ParseHexBytes(std::string_view hex, std::string& out);

} // namespace peruka::conv
