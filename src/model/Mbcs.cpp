// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/Mbcs.h"

#include "model/MbcsMasks.h"

#include <cstring>

namespace peruka {

namespace {

// Answers byte questions about Shift-JIS text: pairing kind, binary or not, and whether a match
// splits a pair. Per-byte functions recover the lead-run parity by counting back with
// OddRunBefore, while the whole-block functions carry it forward in `odd`, sixteen bytes at a time
// and then singly for the rest. Both routes apply the same rules, so a change to one must be
// matched in the other.
const unsigned char* Bytes(std::string_view s) noexcept
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace

bool mbcs::OddRunBefore(const unsigned char* buf, std::int64_t k) noexcept
{
    // For 41 81 82 83 and k = 3, i stops at 0 and 3 - 1 - 0 = 2 is even, so 83 starts a new pair.
    // With k = 0 the difference is 0, hence false.
    std::int64_t i = k - 1;
    while (i >= 0 && IsLeadByte(buf[i]))
        --i;
    return ((k - 1 - i) & 1) != 0;
}

int MbcsByteKind(const unsigned char* buf, std::int64_t len, std::int64_t index) noexcept
{
    if (!buf || len <= 0 || index < 0 || index >= len || buf[index] == 0)
        return 0;
    // The 0 passed as following can affect only the binary flag, which is dropped here.
    return mbcs::Classify(buf, len, index, mbcs::OddRunBefore(buf, index), 0).kind;
}

int MbcsByteKind(std::string_view s, std::int64_t index) noexcept
{
    return MbcsByteKind(Bytes(s), static_cast<std::int64_t>(s.size()), index);
}

int MbcsByteKindAt(std::string_view s, std::int64_t pos) noexcept
{
    return MbcsByteKind(s, pos - 1);
}

bool MbcsCutsCharacter(std::string_view text, std::int64_t at, std::int64_t length) noexcept
{
    // In 41 83 5C, a match at 2 starts on the trail byte; one at 0 with length 2 ends between 83
    // and 5C.
    if (MbcsByteKindAt(text, at + 1) == 2)
        return true;
    const std::int64_t after = at + length;
    return after < static_cast<std::int64_t>(text.size()) && MbcsByteKindAt(text, after + 1) == 2;
}

std::int64_t PosSingleByte(char ch, std::string_view s, std::int64_t start) noexcept
{
    const auto n = static_cast<std::int64_t>(s.size());
    if (start < 1 || start > n)
        return 0;
    const unsigned char* p = Bytes(s);
    const auto c = static_cast<unsigned char>(ch);
    std::int64_t k = start - 1;
    while (k < n) {
        const void* hit = std::memchr(p + k, c, static_cast<std::size_t>(n - k));
        if (!hit)
            return 0;
        k = static_cast<const unsigned char*>(hit) - p;
        // The lead run counted back before one candidate never reaches past
        // the previous candidate unless ch is itself a lead byte, so the scan
        // stays linear for the delimiters it is used with.
        if (MbcsByteKind(p, n, k) == 0)
            return k + 1;
        // A trail byte equal to ch is stepped over: searching 83 5C 5C for 5C rejects index 1 and
        // returns 3.
        ++k;
    }
    return 0;
}

int ByteRunKind(const unsigned char* p, std::int64_t k) noexcept
{
    // k has no upper check, so the caller must keep it within the string.
    if (!p || k < 0 || p[k] == 0)
        return 0;
    // Differs from MbcsByteKind: in 81 0A the 0A gets 2 here but 0 there.
    if (mbcs::OddRunBefore(p, k))
        return 2;
    return IsLeadByte(p[k]) ? 1 : 0;
}

bool IsBinaryByte(const unsigned char* buf, std::int64_t len, std::int64_t index,
                  unsigned char following) noexcept
{
    if (!buf || len <= 0 || index < 0 || index >= len)
        return false;
    return mbcs::Classify(buf, len, index, mbcs::OddRunBefore(buf, index), following).binary;
}

bool ContainsBinary(std::string_view block, unsigned char following) noexcept
{
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    unsigned odd = 0;
    std::int64_t k = 0;
    for (; k + 16 <= n; k += 16) {
        // False when the group ends the block, so p[k + 16] is not read past it.
        const bool inside = k + 16 < n;
        if (mbcs::Classify16(p + k, inside ? p[k + 16] : following, inside, odd).binary)
            return true;
    }
    for (; k < n; ++k) {
        if (mbcs::Classify(p, n, k, odd != 0, following).binary)
            return true;
        odd = mbcs::NextOddRun(p[k], odd != 0) ? 1 : 0;
    }
    return false;
}

bool NeedsNotation(std::string_view block, bool controlAsBinary, unsigned char following) noexcept
{
    if (controlAsBinary) {
        // Unlike the binary test, this also catches TAB, LF and CR.
        for (const char c : block)
            if (static_cast<unsigned char>(c) < 0x20)
                return true;
    }
    return ContainsBinary(block, following);
}

void ClassifyBytes(std::string_view block, unsigned char following, ByteClasses& out)
{
    const unsigned char* p = Bytes(block);
    const auto n = static_cast<std::int64_t>(block.size());
    out.kind.resize(block.size());
    out.binary.resize(block.size());
    unsigned odd = 0;
    std::int64_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const bool inside = k + 16 < n;
        const mbcs::Masks16 m = mbcs::Classify16(p + k, inside ? p[k + 16] : following, inside, odd);
        for (unsigned j = 0; j < 16; ++j) {
            // Lead needs an even run and trail an odd one, so the two bits never combine to 3.
            out.kind[k + j] = static_cast<std::uint8_t>(((m.lead >> j) & 1) | (((m.trail >> j) & 1) << 1));
            out.binary[k + j] = static_cast<std::uint8_t>((m.binary >> j) & 1);
        }
    }
    for (; k < n; ++k) {
        const mbcs::ByteClass c = mbcs::Classify(p, n, k, odd != 0, following);
        out.kind[k] = c.kind;
        out.binary[k] = c.binary;
        odd = mbcs::NextOddRun(p[k], odd != 0) ? 1 : 0;
    }
}

} // namespace peruka
