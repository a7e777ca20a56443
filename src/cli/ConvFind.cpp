#include "cli/ConvFind.h"

#include "model/Mbcs.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace peruka::conv {

std::string FoldCase(std::string_view bytes)
{
    std::string out(bytes);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

FindStream::FindStream(std::string_view pattern, bool matchCase, std::function<void(std::int64_t)> found)
    : pattern_(matchCase ? std::string(pattern) : FoldCase(pattern)), matchCase_(matchCase), found_(std::move(found))
{
}

void FindStream::Feed(std::string_view bytes)
{
    const std::size_t m = pattern_.size();
    if (m == 0 || bytes.empty())
        return;
    const std::size_t old = held_.size();
    held_.append(bytes);
    // Folding turns a to z into A to Z, neither of them lead bytes and all
    // of them second bytes: the lead runs and the second-byte test read the
    // folded text as they would the original.
    if (!matchCase_)
        for (std::size_t k = old; k < held_.size(); ++k)
            if (held_[k] >= 'a' && held_[k] <= 'z')
                held_[k] = static_cast<char>(held_[k] - 'a' + 'A');
    const auto* raw = reinterpret_cast<const unsigned char*>(held_.data());
    // The lead-run state before a byte is that of the run of lead bytes
    // just before it: after any other byte the run starts afresh. So it is
    // found by counting back over that run only, as far as the last place
    // whose state is known; a match in a long run of lead bytes costs no
    // more than the run since the previous match.
    std::size_t scanned = 0; // odd_ is the state before raw[scanned]
    const auto advance = [&](std::size_t to) {
        std::size_t k = to;
        while (k > scanned && IsLeadByte(raw[k - 1]))
            --k;
        const bool start = k == scanned ? odd_ : false;
        odd_ = start != (((to - k) & 1) != 0);
        scanned = to;
    };
    std::size_t from = 0; // where the next search starts
    while (from + m <= held_.size()) {
        const void* hit = ::memmem(held_.data() + from, held_.size() - from, pattern_.data(), m);
        if (!hit)
            break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - held_.data());
        advance(at);
        if (!(odd_ && IsTrailByte(raw[at]))) {
            ++count_;
            found_(base_ + static_cast<std::int64_t>(at));
        }
        from = at + 1;
    }
    // No match starts before `from`, nor where a whole pattern fits after
    // it: only the last m - 1 bytes are kept, where one may start yet, and
    // the next search starts at the first of them.
    const std::size_t keep = std::max(from, held_.size() + 1 > m ? held_.size() + 1 - m : 0);
    advance(keep);
    held_.erase(0, keep);
    base_ += static_cast<std::int64_t>(keep);
}

std::int64_t FindAll(std::string_view text, std::string_view pattern, bool matchCase,
                     const std::function<void(std::int64_t)>& found, std::size_t piece)
{
    FindStream finder(pattern, matchCase, found);
    piece = std::max<std::size_t>(piece, 1);
    for (std::size_t at = 0; at < text.size(); at += piece)
        finder.Feed(text.substr(at, piece));
    return finder.Count();
}

bool ParseHexBytes(std::string_view hex, std::string& out)
{
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    out.clear();
    std::size_t i = 0;
    while (i < hex.size()) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= hex.size())
            return false;
        const int hi = value(hex[i]);
        const int lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
    }
    return true;
}

} // namespace peruka::conv
