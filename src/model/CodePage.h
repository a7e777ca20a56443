// SPDX-License-Identifier: GPL-3.0-or-later
// Shift-JIS (code page 932) to Unicode and back, for display only. Document
// bytes never pass through here on their way to disk.
//
// Conversions work on units as the byte classes define them: a lead byte
// (0x81-0x9F, 0xE0-0xFC) followed by a trail byte (0x20-0xFC) is one pair,
// every other byte is a unit of its own. The tables are made once per
// process from iconv's CP932.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace peruka::codepage {

// Decodes Shift-JIS bytes to UTF-16. A unit that does not decode becomes
// U+FFFD (one for a pair).
[[nodiscard]] std::u16string DecodeToUtf16(std::string_view sjis);
// Encodes UTF-16 to Shift-JIS; a character the code page cannot hold becomes
// '?' (one for a surrogate pair).
[[nodiscard]] std::string EncodeFromUtf16(std::u16string_view text);

// Where the first character the code page cannot hold starts in `text`
// (a surrogate pair, or a lone surrogate, counts as one character; NUL
// counts too, as it is no character of a text), and how many UTF-16 units
// it takes; {npos, 0} when every character can be encoded.
struct Unencodable {
    std::size_t at;
    std::size_t units;
};
[[nodiscard]] Unencodable FirstUnencodable(std::u16string_view text) noexcept;

// UTF-8 forms, for the command line and messages.
[[nodiscard]] std::string SjisToUtf8(std::string_view sjis);
[[nodiscard]] std::string Utf8ToSjis(std::string_view utf8);

// ---- unit tables

// The character of a single-byte unit, or -1 when it has none.
[[nodiscard]] int DecodeByte(unsigned char b) noexcept;
// The character of a pair, or -1 when it has none.
[[nodiscard]] int DecodePair(unsigned char lead, unsigned char trail) noexcept;
// The bytes of `c` (a UTF-16 unit that is not a surrogate): 0 when the code
// page cannot hold it, else 1 or 2 with out[0..n) filled.
[[nodiscard]] int EncodeChar(char16_t c, unsigned char out[2]) noexcept;
// Number of bytes EncodeFromUtf16 writes for `c` (1 for '?').
[[nodiscard]] int EncodedLength(char16_t c) noexcept;
// Whether the unit's character encodes back to the same bytes. False for
// units without a character and for the code page's duplicates (a
// character that has two codes encodes to one of them only).
[[nodiscard]] bool ByteRoundTrips(unsigned char b) noexcept;
[[nodiscard]] bool PairRoundTrips(unsigned char lead, unsigned char trail) noexcept;

// The same tables in bulk, for loops over whole texts. Indexed by the
// unit's code: the byte for a single byte, lead << 8 | trail for a pair
// (the two ranges do not overlap, as no lead byte is below 0x81).
struct UnitTable {
    const std::uint16_t* character; // 0xFFFF: no character
    const std::uint8_t* roundTrips; // 1 when the character encodes back to the unit
};
[[nodiscard]] const UnitTable& Units() noexcept;

} // namespace peruka::codepage
