// SPDX-License-Identifier: GPL-3.0-or-later
// Replace all worked out by a plain walk over the characters, apart from
// the code under test: the reference for find texts without escapes.
#pragma once

#include "model/Mbcs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace peruka::testing {

// A character is a lead byte and the trail byte after it, or one byte. A
// lead byte without a trail after it is shown as an escape, and so is the
// byte after it; so are the binary single bytes. A match starts on a
// character, covers only bytes shown as themselves and does not end inside
// a character.
inline std::string ReferenceReplace(const std::string& s, const std::string& find, const std::string& replacement,
                                    std::int64_t& count)
{
    const std::size_t n = s.size();
    std::vector<bool> second(n + 1, false);
    std::vector<bool> escaped(n, false);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    for (std::size_t i = 0; i < n;) {
        if (IsLeadByte(byte(i)) && i + 1 < n && IsTrailByte(byte(i + 1))) {
            second[i + 1] = true;
            i += 2;
        } else if (IsLeadByte(byte(i))) {
            escaped[i] = true;
            if (i + 1 < n)
                escaped[i + 1] = true;
            i += 2;
        } else {
            escaped[i] = IsBinarySingleByte(byte(i));
            i += 1;
        }
    }
    const auto matchesAt = [&](std::size_t i) {
        if (find.empty() || s.compare(i, find.size(), find) != 0 || second[i] || second[i + find.size()])
            return false;
        for (std::size_t k = i; k < i + find.size(); ++k)
            if (escaped[k])
                return false;
        return true;
    };
    std::string out;
    count = 0;
    for (std::size_t i = 0; i < n;) {
        if (matchesAt(i)) {
            out += replacement;
            i += find.size();
            ++count;
            continue;
        }
        out.push_back(s[i]);
        i += 1;
    }
    return out;
}

} // namespace peruka::testing
