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

// Calls found(offset) with each 0-based match offset in increasing order;
// returns how many there were. An empty pattern matches nothing.
std::int64_t FindAll(std::string_view text, std::string_view pattern, bool matchCase,
                     const std::function<void(std::int64_t)>& found);

// "95 5C", "955c": pairs of hexadecimal digits, spaces between pairs
// allowed. False for anything else.
[[nodiscard]] bool ParseHexBytes(std::string_view hex, std::string& out);

} // namespace peruka::conv
