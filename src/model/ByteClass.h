// SPDX-License-Identifier: GPL-3.0-or-later
// What each byte of a block is, for colouring the shown bytes: one class a
// byte, decided by the same pairing as the notations (Mbcs.h), with the
// context of the bytes around the piece that is classified.
//
// A piece may be a whole block or one line of a dump. What stands before it
// matters only through one bit, whether an odd run of lead-set bytes stands
// right before its first byte (then a first byte in the trail set is the
// trail of a character that began earlier); what follows it only through
// its next byte (a lead byte at the end whose next byte is a trail begins a
// character that goes on in the next line or block).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace peruka {

enum class ByteClass : std::uint8_t {
    Zero,      // 00
    Control,   // 01-1F and 7F but CR and LF
    LineBreak, // CR, LF
    Printable, // 20-7E
    Lead,      // first byte of a double-byte character
    Trail,     // its second byte
    Katakana,  // half-width katakana A1-DF
    NoChar,    // a lone lead byte, 80, A0, FD-FF
};
inline constexpr int kByteClassCount = 8;

// The class of a byte that is not part of a double-byte character.
[[nodiscard]] constexpr ByteClass SingleByteClass(unsigned char b) noexcept
{
    if (b == 0)
        return ByteClass::Zero;
    if (b == 0x0D || b == 0x0A)
        return ByteClass::LineBreak;
    if (b < 0x20 || b == 0x7F)
        return ByteClass::Control;
    if (b < 0x7F)
        return ByteClass::Printable;
    if (b >= 0xA1 && b <= 0xDF)
        return ByteClass::Katakana;
    return ByteClass::NoChar;
}

struct ByteContext {
    bool oddRunBefore = false;  // an odd run of lead-set bytes ends right before the piece
    unsigned char following = 0; // the byte after the piece (0: none)
};

// out[i] is the class of bytes[i]; out is resized to the piece's length.
void ClassifyByteClasses(std::string_view bytes, ByteContext context, std::vector<ByteClass>& out);
[[nodiscard]] std::vector<ByteClass> ByteClassesOf(std::string_view bytes, ByteContext context = {});

// Whether an odd run of lead-set bytes ends the piece: the oddRunBefore of
// the piece after it, given the one before this piece.
[[nodiscard]] bool OddRunAfter(std::string_view bytes, bool oddRunBefore) noexcept;

} // namespace peruka
