// Shift-JIS byte classification shared by every notation, the division rule,
// the status bar and the search driver.
//
// Byte kinds: 0 single byte, 1 lead byte of a valid pair, 2 its trail byte.
// Index-based functions count from 0; the "...At" forms take 1-based string
// positions.
#pragma once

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
// functions, which count back over lead-byte runs.
struct ByteClasses {
    std::vector<std::uint8_t> kind;
    std::vector<std::uint8_t> binary;
};
void ClassifyBytes(std::string_view block, unsigned char following, ByteClasses& out);

} // namespace peruka
