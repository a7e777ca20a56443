// SPDX-License-Identifier: GPL-3.0-or-later
// The classification rules transcribed as they are defined, one byte at a
// time, counting back over lead-byte runs: the reference that the one-pass
// classification and the renderings are checked against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace peruka::rules {

// Each lead byte also lies in the trail range below, so its role cannot be read from its value; it
// depends on the run of leads before it.
inline bool Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool Trail(unsigned char b) { return b >= 0x20 && b <= 0xFC; }
// Tab, line feed and carriage return are left out and count as text.
inline bool BinarySingle(unsigned char b)
{
    return b <= 0x08 || b == 0x0B || b == 0x0C || (b >= 0x0E && b <= 0x1F) || b == 0x7F || b == 0x80
        || b == 0xA0 || b >= 0xFD;
}

// Returns 1 for the first byte of a complete two-byte character, 2 for its second byte and 0 for
// anything else, including a lead without a valid trail.
inline int Kind(const unsigned char* buf, std::int64_t len, std::int64_t k)
{
    if (!buf || len <= 0 || k < 0 || k >= len || buf[k] == 0)
        return 0;
    // Walks back over the chained leads before k; an odd number of them makes k a trail. In 82 82
    // 41 the byte 41 has two before it, i ends at -1, k - i is 3, and 41 stands alone.
    std::int64_t i = k - 1;
    while (i >= 0 && Lead(buf[i]) && Trail(buf[i + 1]))
        --i;
    if ((k - i) % 2 == 0)
        return 2;
    return (k < len - 1 && Lead(buf[k]) && Trail(buf[k + 1])) ? 1 : 0;
}

// Unlike Kind it does not ask for valid trails: 2 means only that an odd run of leads precedes k.
// The caller must pass a non-null buffer and an index inside it.
inline int RunKind(const unsigned char* p, std::int64_t k)
{
    if (p[k] == 0)
        return 0;
    if (k == 0)
        return Lead(p[0]) ? 1 : 0;
    std::int64_t i = k - 1;
    while (i >= 0 && Lead(p[i]))
        --i;
    if ((k - i) % 2 == 0)
        return 2;
    return Lead(p[k]) ? 1 : 0;
}

// A byte of a complete character is never binary, so Kind is asked first. In 82 0A no character
// forms: 82 lacks a trail, and 0A, text on its own, becomes binary because it stands in trail
// position. A following of 0 is no trail, so it leaves a final lead alone.
inline bool IsBinary(const unsigned char* buf, std::int64_t len, std::int64_t k, unsigned char following)
{
    if (!buf || len <= 0 || k < 0 || k >= len)
        return false;
    if (Kind(buf, len, k) != 0)
        return false;
    if (BinarySingle(buf[k]))
        return true;
    switch (RunKind(buf, k)) {
    case 1: {
        const unsigned char next = k == len - 1 ? following : buf[k + 1];
        return !Trail(next);
    }
    case 2:
        return !Trail(buf[k]);
    default:
        return false;
    }
}

// ---- the renderings as defined, on top of the per-byte rules ---------------

inline const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

inline std::string Hex2(unsigned char b)
{
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b);
    return h;
}

inline std::string Text(const std::string& s, bool d, unsigned char following)
{
    const auto len = static_cast<std::int64_t>(s.size());
    bool needs = false;
    for (std::int64_t k = 0; k < len; ++k)
        needs = needs || IsBinary(U(s), len, k, following) || (d && U(s)[k] < 0x20);
    // Without such bytes the text is returned as it is, tildes included. Otherwise tildes are
    // doubled: "a~" followed by the byte 01 becomes a~~~01~.
    if (!needs)
        return s;
    std::string out;
    bool inside = false;
    for (std::int64_t j = 0; j < len; ++j) {
        const unsigned char b = U(s)[j];
        if (IsBinary(U(s), len, j, following) || (d && b < 0x20)) {
            if (!inside)
                out += '~';
            inside = true;
            out += Hex2(b);
        } else if (Kind(U(s), len, j) == 0) {
            if (inside)
                out += '~';
            inside = false;
            out += static_cast<char>(b);
            if (b == '~')
                out += '~';
        } else if (Kind(U(s), len, j) == 1) {
            if (inside)
                out += '~';
            inside = false;
            out += static_cast<char>(b);
            // Kind 1 guarantees that j + 1 exists. Copying both bytes at once keeps a trail that
            // equals a tilde from being doubled.
            out += s[static_cast<std::size_t>(j + 1)];
            ++j;
        }
    }
    if (inside)
        out += '~';
    return out;
}

inline std::string Binary(const std::string& s, unsigned char following)
{
    const auto len = static_cast<std::int64_t>(s.size());
    std::string out;
    for (std::int64_t j = 0; j < len; ++j)
        out += IsBinary(U(s), len, j, following) ? '.' : s[static_cast<std::size_t>(j)];
    return out;
}

inline std::string Crystal(const std::string& s, unsigned char following)
{
    const auto len = static_cast<std::int64_t>(s.size());
    std::string out;
    for (std::int64_t j = 0; j < len; ++j) {
        // A run of binary bytes between text shrinks to one space, written at its last byte, and
        // runs at either end vanish: 01 A 01 02 B 01 gives "A B".
        if (!IsBinary(U(s), len, j, following))
            out += s[static_cast<std::size_t>(j)];
        else if (!out.empty() && j != len - 1 && !IsBinary(U(s), len, j + 1, following))
            out += ' ';
    }
    return out;
}

inline std::string Dump(const std::string& s, std::int64_t start, unsigned char following)
{
    const auto len = static_cast<std::int64_t>(s.size());
    if (len == 0)
        return {};
    // Lines are aligned to multiples of 16. For start 20 and 14 bytes, f is 4, e is 18 and r is 2:
    // the first line, address 00000010, fills slots 5 to 16 and the second fills slots 1 and 2. An
    // r of 0 means a full last line.
    const std::int64_t f = start % 16;
    const std::int64_t e = f + len;
    const std::int64_t lines = (e + 15) / 16;
    const std::int64_t r = e % 16;
    std::string out;
    std::int64_t i = 0;
    for (std::int64_t h = 1; h <= lines; ++h) {
        std::string line(76, ' ');
        line += "\r\n";
        char address[16];
        std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(start - f + 16 * (h - 1)));
        line.replace(0, 8, address);
        const int firstSlot = (h == 1 && f > 0) ? static_cast<int>(f) + 1 : 1;
        const int lastSlot = (h == lines && r > 0) ? static_cast<int>(r) : 16;
        for (int slot = firstSlot; slot <= lastSlot; ++slot, ++i) {
            const unsigned char b = U(s)[i];
            line.replace(static_cast<std::size_t>(3 * slot + 7), 2, Hex2(b));
            if (slot == 9)
                line[33] = '-';
            char& shown = line[static_cast<std::size_t>(58 + slot)];
            const int kind = Kind(U(s), len, i);
            if (b < 0x20 || IsBinary(U(s), len, i, following)) {
                shown = '.';
            } else if (kind == 1) {
                shown = static_cast<char>(b);
                // A character that starts in the last slot gets its trail in the extra column 75,
                // and the next line shows a space in slot 1 instead.
                if (slot == 16)
                    line[75] = s[static_cast<std::size_t>(i + 1)];
            } else if (slot == 1 && kind == 2) {
                shown = ' ';
            } else {
                shown = static_cast<char>(b);
            }
        }
        out += line;
    }
    return out;
}

// Positions count from 1, and 0 means not found. Matches inside a two-byte character are skipped,
// since a tilde is also a valid trail. A start just past the end finds nothing.
inline std::int64_t PosSingleByte(char ch, const std::string& s, std::int64_t start)
{
    const auto len = static_cast<std::int64_t>(s.size());
    if (start < 1 || start > len)
        return 0;
    for (std::int64_t p = start; p <= len; ++p)
        if (s[static_cast<std::size_t>(p - 1)] == ch && Kind(U(s), len, p - 1) == 0)
            return p;
    return 0;
}

// An unclosed tilde, an odd number of digits or a character that is not hex returns the whole
// input unchanged and drops what was decoded so far.
inline std::string TextToBlock(const std::string& text, bool binaryOperation)
{
    if (text.empty() || !binaryOperation)
        return text;
    const auto n = static_cast<std::int64_t>(text.size());
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    const auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    std::int64_t a = 1;
    while (a <= n) {
        // For A~0001~B, b is 2 and c is 7, so four digits give two bytes and reading resumes at 8.
        // When c directly follows b, the two tildes stand for one.
        const std::int64_t b = PosSingleByte('~', text, a);
        if (b == 0) {
            out += text.substr(static_cast<std::size_t>(a - 1));
            break;
        }
        const std::int64_t c = PosSingleByte('~', text, b + 1);
        if (c == 0 || (c - b - 1) % 2 != 0)
            return text;
        out += text.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b - a));
        if (c == b + 1) {
            out += '~';
        } else {
            for (std::int64_t q = b + 1; q < c; q += 2) {
                const char x = text[static_cast<std::size_t>(q - 1)];
                const char y = text[static_cast<std::size_t>(q)];
                if (!hex(x) || !hex(y))
                    return text;
                out += static_cast<char>(value(x) << 4 | value(y));
            }
        }
        a = c + 1;
    }
    return out;
}

// Reads the hex column line by line: two spaces end the address and two more end the digits.
// Malformed input ends the parse with the bytes collected so far, unlike TextToBlock, which gives
// them up.
inline std::string DumpToBlock(const std::string& text)
{
    // Positions from 1, as the parser is defined.
    const auto n = static_cast<std::int64_t>(text.size());
    const auto at = [&](std::int64_t pos) { return text[static_cast<std::size_t>(pos - 1)]; };
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    };
    const auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string out;
    std::int64_t P = 1;
    for (;;) {
        if (P > n)
            return out;
        std::int64_t p = P;
        while (p + 1 <= n && !(at(p) == ' ' && at(p + 1) == ' '))
            ++p;
        if (p + 1 > n)
            return out;
        std::int64_t q = p + 2;
        while (q <= n - 1 && (at(q) == ' ' || at(q) == '-'))
            ++q;
        if (q > n - 1)
            return out;
        std::int64_t r = q;
        while (r + 1 <= n && !(at(r) == ' ' && at(r + 1) == ' '))
            ++r;
        if (r + 1 > n)
            return out;
        // Steps of 3 pass over the separator between two pairs, a space or a dash, without
        // checking it.
        for (; q <= r - 2; q += 3) {
            if (!hex(at(q)) || !hex(at(q + 1)))
                return out;
            out.push_back(static_cast<char>(value(at(q)) << 4 | value(at(q + 1))));
        }
        // The character column is skipped up to CR LF. A last line without one has already
        // delivered its bytes.
        std::int64_t t = r + 2;
        while (t + 1 <= n && !(at(t) == '\r' && at(t + 1) == '\n'))
            ++t;
        if (t + 1 > n)
            return out;
        P = t + 2;
    }
}

} // namespace peruka::rules
