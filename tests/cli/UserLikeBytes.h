// SPDX-License-Identifier: GPL-3.0-or-later
// Random inputs shaped like the files users give the tool: Japanese
// Shift-JIS text, long lines, runs of lead bytes, zero-filled runs, binary
// mixes, and bytes that matter to a cut (CR LF, lead bytes, tildes, zeros)
// put where a piece of a chosen size ends, so that the seams of code that
// works in pieces fall on them.
#pragma once

#include "model/Notation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace peruka::test {

enum class Shape { Japanese, LongLines, LeadRuns, Zeros, Binary, Mixed };

inline constexpr Shape kShapes[] = {Shape::Japanese, Shape::LongLines, Shape::LeadRuns,
                                    Shape::Zeros,    Shape::Binary,    Shape::Mixed};

inline const char* ShapeName(Shape shape)
{
    switch (shape) {
    case Shape::Japanese: return "Japanese";
    case Shape::LongLines: return "LongLines";
    case Shape::LeadRuns: return "LeadRuns";
    case Shape::Zeros: return "Zeros";
    case Shape::Binary: return "Binary";
    case Shape::Mixed: return "Mixed";
    }
    return "?";
}

class UserLikeBytes {
public:
    explicit UserLikeBytes(unsigned seed) : random_(seed) {}

    // About `size` bytes (exactly, once cut) of `shape`; with `seam` not 0
    // the bytes around each multiple of it are often ones a cut must mind.
    std::string Make(Shape shape, std::size_t size, std::size_t seam = 0)
    {
        std::string out;
        while (out.size() < size) {
            switch (shape == Shape::Mixed ? static_cast<Shape>(Below(5)) : shape) {
            case Shape::Japanese: AppendJapanese(out, 1 + Below(400), 80); break;
            case Shape::LongLines: AppendJapanese(out, 1 + Below(3000), 5000); break;
            case Shape::LeadRuns: AppendLeadRun(out); break;
            case Shape::Zeros: out.append(1 + Below(shape == Shape::Zeros ? 3000 : 300), '\0'); AppendJapanese(out, Below(20), 80); break;
            case Shape::Binary: AppendBinary(out, 1 + Below(200)); break;
            case Shape::Mixed: break;
            }
        }
        out.resize(size);
        if (seam > 0)
            MarkSeams(out, seam);
        return out;
    }

    std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    bool OneIn(std::size_t n) { return Below(n) == 0; }
    unsigned char AnyByte() { return static_cast<unsigned char>(Below(256)); }
    // A byte of the Shift-JIS lead set.
    unsigned char LeadByte() { return static_cast<unsigned char>(OneIn(2) ? 0x81 + Below(0x1F) : 0xE0 + Below(0x1D)); }
    unsigned char TrailByte()
    {
        const std::size_t k = Below(0xBC);
        return static_cast<unsigned char>(k < 0x3F ? 0x40 + k : 0x80 + (k - 0x3F));
    }

private:
    void AppendCharacter(std::string& out)
    {
        const std::size_t kind = Below(20);
        if (kind < 8) { // kanji and kana
            out += static_cast<char>(kind < 3 ? 0x82 : kind < 5 ? 0x83 : 0x88 + Below(0x17));
            out += static_cast<char>(TrailByte());
        } else if (kind < 10) { // double-byte with a letter or a backslash as its second byte
            out += static_cast<char>(LeadByte());
            out += "\\@AZaz|~"[Below(8)];
        } else if (kind < 12) { // half-width katakana
            out += static_cast<char>(0xA1 + Below(0x3F));
        } else if (kind < 13) {
            out += "~\t ,.!?"[Below(7)];
        } else {
            out += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789  "[Below(64)];
        }
    }

    void AppendJapanese(std::string& out, std::size_t characters, std::size_t line)
    {
        for (std::size_t k = 0; k < characters; ++k) {
            AppendCharacter(out);
            if (OneIn(line)) {
                const std::size_t end = Below(10);
                out += end < 7 ? "\r\n" : end < 9 ? "\n" : "\r";
            }
        }
    }

    void AppendLeadRun(std::string& out)
    {
        // Odd and even runs, short and longer than a cut looks ahead.
        const std::size_t length = OneIn(8) ? 1 + Below(6000) : 1 + Below(40);
        for (std::size_t k = 0; k < length; ++k)
            out += static_cast<char>(OneIn(3) ? LeadByte() : 0x81 + Below(3));
        if (OneIn(2))
            out += static_cast<char>(TrailByte());
        AppendJapanese(out, Below(30), 40);
    }

    void AppendBinary(std::string& out, std::size_t n)
    {
        for (std::size_t k = 0; k < n; ++k)
            out += static_cast<char>(AnyByte());
    }

    void MarkSeams(std::string& out, std::size_t seam)
    {
        for (std::size_t at = seam; at < out.size(); at += seam) {
            if (OneIn(3))
                continue;
            const std::size_t from = at >= 2 ? at - 2 : 0;
            const std::size_t kind = Below(6);
            if (kind == 0 && from + 1 < out.size()) {
                out[from] = '\r';
                out[from + 1] = '\n';
            } else if (kind == 1) {
                out[at - 1] = '\r';
            } else if (kind == 2) {
                out[at - 1] = static_cast<char>(LeadByte());
            } else if (kind == 3) {
                out[at - 1] = '~';
            } else if (kind == 4) {
                out[at - 1] = '\0';
            } else if (at < out.size()) {
                out[at - 1] = static_cast<char>(LeadByte());
                out[at] = '\r';
            }
        }
    }

    std::mt19937 random_;
};

// A dump as the editor writes it of some user-like bytes, and then, often,
// spoilt as an edit spoils one: a character changed, lines joined or cut,
// spaces lost, hexadecimal digits in lower case, the text cut short.
inline std::string UserLikeDump(UserLikeBytes& random, Shape shape, std::size_t bytes, std::size_t seam)
{
    std::string dump = BlockToDump(random.Make(shape, bytes), static_cast<std::int64_t>(16 * random.Below(4)));
    const std::size_t edits = random.OneIn(3) ? 0 : 1 + random.Below(4);
    for (std::size_t e = 0; e < edits && !dump.empty(); ++e) {
        const std::size_t at = random.Below(dump.size());
        switch (random.Below(7)) {
        case 0: dump[at] = "0123456789ABCDEFabcdefG :~\r\n"[random.Below(28)]; break;
        case 1: dump.erase(at, 1 + random.Below(3)); break;
        case 2: dump.insert(at, "\r\n"); break;
        case 3: dump.insert(at, std::string(1 + random.Below(3), ' ')); break;
        case 4: {
            const std::size_t line = dump.find("\r\n", at);
            if (line != std::string::npos)
                dump.erase(line, 2); // two lines joined
            break;
        }
        case 5: std::transform(dump.begin() + static_cast<std::ptrdiff_t>(at), dump.end(), dump.begin() + static_cast<std::ptrdiff_t>(at), [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; }); break;
        case 6: dump.resize(at); break;
        }
    }
    // A dump line's CR LF where a piece of the parse may start.
    const bool seams = seam > 0 && random.OneIn(2);
    for (std::size_t at = seam; seams && at + 1 < dump.size(); at += seam)
        if (random.OneIn(4)) {
            dump[at - 1] = '\r';
            dump[at] = '\n';
        }
    return dump;
}

} // namespace peruka::test
