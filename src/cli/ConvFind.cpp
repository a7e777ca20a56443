#include "cli/ConvFind.h"

#include "model/Mbcs.h"

#include <cstring>

namespace peruka::conv {

std::string FoldCase(std::string_view bytes)
{
    std::string out(bytes);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::int64_t FindAll(std::string_view text, std::string_view pattern, bool matchCase,
                     const std::function<void(std::int64_t)>& found)
{
    if (pattern.empty() || pattern.size() > text.size())
        return 0;
    std::string foldedText;
    std::string foldedPattern;
    std::string_view haystack = text;
    std::string_view needle = pattern;
    if (!matchCase) {
        foldedText = FoldCase(text);
        foldedPattern = FoldCase(pattern);
        haystack = foldedText;
        needle = foldedPattern;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // The lead-run state is carried forward from match to match, so that
    // deciding whether a match starts on a second byte stays linear even
    // when matches crowd inside a long run of lead bytes.
    std::int64_t scanned = 0;
    bool odd = false;
    std::int64_t count = 0;
    std::size_t from = 0;
    while (from + needle.size() <= haystack.size()) {
        const void* hit = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
        if (!hit)
            break;
        const auto at = static_cast<std::int64_t>(static_cast<const char*>(hit) - haystack.data());
        for (; scanned < at; ++scanned)
            odd = mbcs::NextOddRun(bytes[scanned], odd);
        const bool secondByte = odd && IsTrailByte(bytes[at]);
        if (!secondByte) {
            found(at);
            ++count;
        }
        from = static_cast<std::size_t>(at) + 1;
    }
    return count;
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
