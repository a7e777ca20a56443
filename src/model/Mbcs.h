// SPDX-License-Identifier: GPL-3.0-or-later
// Shift-JIS byte classification shared by every notation, the division rule,
// the status bar and the search driver.
//
// Byte kinds: 0 single byte, 1 lead byte of a valid pair, 2 its trail byte.
// Index-based functions count from 0; the "...At" forms take 1-based string
// positions.
//
// Both the pairing (MbcsByteKind) and the byte run rule count back over the
// lead-set bytes that stand right before a byte. Every lead-set byte is also a
// trail-set byte, so the only thing either rule needs from the past is the
// parity of that run: whether an odd number of lead-set bytes stands right
// before the byte. Any other byte ends the run. The scanning core below
// carries that one bit forward and classifies a whole buffer in one pass; the
// per-byte functions count the run back and cost its length.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace peruka {

[[nodiscard]] constexpr bool IsLeadByte(unsigned char b) noexcept
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

[[nodiscard]] constexpr bool IsTrailByte(unsigned char b) noexcept
{
    return b >= 0x20 && b <= 0xFC;
}

// 0x00-0x08, 0x0B, 0x0C, 0x0E-0x1F, 0x7F, 0x80, 0xA0, 0xFD-0xFF.
[[nodiscard]] constexpr bool IsBinarySingleByte(unsigned char b) noexcept
{
    return (b <= 0x08) || b == 0x0B || b == 0x0C || (b >= 0x0E && b <= 0x1F) || b == 0x7F
        || b == 0x80 || b == 0xA0 || b >= 0xFD;
}

// Kind of byte `index` of buf[0..len): a lead byte counts only with a valid
// trail byte inside the buffer.
[[nodiscard]] int MbcsByteKind(const unsigned char* buf, std::int64_t len, std::int64_t index) noexcept;
[[nodiscard]] int MbcsByteKind(std::string_view s, std::int64_t index) noexcept;
// Same for 1-based position `pos` of s.
[[nodiscard]] int MbcsByteKindAt(std::string_view s, std::int64_t pos) noexcept;

// Whether a match of `length` bytes at 0-based `at` of `text` cuts a
// character: it starts on the second byte of one, or its last byte is the
// first byte of one whose second byte follows.
[[nodiscard]] bool MbcsCutsCharacter(std::string_view text, std::int64_t at, std::int64_t length) noexcept;

// First 1-based position p >= start with s[p] == ch and kind 0; 0 when none.
[[nodiscard]] std::int64_t PosSingleByte(char ch, std::string_view s, std::int64_t start) noexcept;

// Kind of byte k of a zero-terminated string by the byte run rule (counts
// lead bytes back, trail bytes not checked).
[[nodiscard]] int ByteRunKind(const unsigned char* p, std::int64_t k) noexcept;

// Whether byte `index` of buf is binary. `following` is the byte after the
// buffer (the next block's first byte, or 0 after the last block or for a
// buffer that is not part of a store).
[[nodiscard]] bool IsBinaryByte(const unsigned char* buf, std::int64_t len, std::int64_t index,
                                unsigned char following = 0) noexcept;

[[nodiscard]] bool ContainsBinary(std::string_view block, unsigned char following = 0) noexcept;
[[nodiscard]] bool NeedsNotation(std::string_view block, bool controlAsBinary,
                                 unsigned char following = 0) noexcept;

// Linear-time classification of a whole buffer: kinds[i] is MbcsByteKind of
// byte i, binary[i] is IsBinaryByte of byte i. Same answers as the per-byte
// functions, which count back over lead-byte runs. The renderings run the
// same one-pass classification (MbcsMasks.h) without storing it.
struct ByteClasses {
    std::vector<std::uint8_t> kind;
    std::vector<std::uint8_t> binary;
};
void ClassifyBytes(std::string_view block, unsigned char following, ByteClasses& out);

// ---- scanning core, used by the renderings and parsers -------------------

namespace mbcs {

enum : std::uint8_t { kLead = 1, kTrail = 2, kBinarySingle = 4 };

inline constexpr std::array<std::uint8_t, 256> kByteFlags = [] {
    std::array<std::uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        t[b] = static_cast<std::uint8_t>((IsLeadByte(c) ? kLead : 0) | (IsTrailByte(c) ? kTrail : 0)
                                         | (IsBinarySingleByte(c) ? kBinarySingle : 0));
    }
    return t;
}();

struct ByteClass {
    std::uint8_t kind; // 0, 1 or 2
    bool binary;
};

// Byte k of buf[0..len), given `oddRun`: whether an odd number of lead-set
// bytes stands right before it. `following` stands in for buf[len].
[[nodiscard]] constexpr ByteClass Classify(const unsigned char* buf, std::int64_t len, std::int64_t k,
                                           bool oddRun, unsigned char following) noexcept
{
    const std::uint8_t f = kByteFlags[buf[k]];
    const bool inside = k + 1 < len;
    const unsigned char next = inside ? buf[k + 1] : following;
    const bool nextTrail = (kByteFlags[next] & kTrail) != 0;
    if (oddRun && (f & kTrail))
        return {2, false};
    if ((f & kLead) && inside && nextTrail)
        return {1, false};
    // Kind 0. With an odd run the byte run rule makes it a trail byte, and a
    // kind-0 byte there is never in the trail set; with an even run a lead
    // byte needs a trail-set byte after it, even from the next block.
    const bool binary = (f & kBinarySingle) || oddRun || ((f & kLead) && !nextTrail);
    return {0, binary};
}

// The run state for the byte after b.
[[nodiscard]] constexpr bool NextOddRun(unsigned char b, bool oddRun) noexcept
{
    return (kByteFlags[b] & kLead) && !oddRun;
}

// The run rule for 64 bytes at once: of the lead-set bytes `lead` (bit k
// for byte k), those that stand after an even run (and so take the byte
// after them as their trail), given `odd`, whether an odd run stands
// before byte 0. In every run of leads those at an even distance from its
// start; a run that goes on from an odd run before counts as begun one
// place earlier.
[[nodiscard]] constexpr std::uint64_t PairLeads64(std::uint64_t lead, unsigned odd) noexcept
{
    constexpr std::uint64_t kEven = 0x5555555555555555ULL;
    std::uint64_t evenStarts = lead & ~(lead << 1) & kEven;
    if (odd)
        evenStarts &= ~std::uint64_t{1};
    const std::uint64_t evenRuns = lead & ~(lead + evenStarts);
    // The even places of the runs begun at an even place, the odd places of
    // the others: the runs begun evenly whole, each lead at an odd place
    // turned.
    return evenRuns ^ (lead & ~kEven);
}

// Whether an odd number of lead-set bytes stands right before byte k.
// Counts them back: costs the length of that run.
[[nodiscard]] bool OddRunBefore(const unsigned char* buf, std::int64_t k) noexcept;

} // namespace mbcs

} // namespace peruka
