// SPDX-License-Identifier: GPL-3.0-or-later
// Random keystrokes on a dump-mode block, each checked against a reference
// worked out apart from TDumpEdit: the keystroke is aimed at a byte, its
// place in the text found from the dump's column layout, and the byte
// operation it stands for applied to a plain string. After every step the
// bytes must equal the reference, and the old text with the lines the step
// reported rendered again must equal the whole new rendering. Used by the
// fuzz target and by a randomized test.
#pragma once

#include "model/DumpEdit.h"
#include "model/Mbcs.h"
#include "model/Notation.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace peruka::oracle {

struct DumpReference {
    std::string Bytes;
    std::vector<std::string> Undo;
    std::vector<std::string> Redo;
};

// The text the editor shows for a block: every line with CR LF but the
// last, an empty block as its address and seven spaces.
inline std::string ShownDump(const std::string& bytes, std::int64_t start, unsigned char following)
{
    std::string text = BlockToDump(bytes, start, following);
    if (text.empty()) {
        char address[24];
        std::snprintf(address, sizeof address, "%8.8X       ", static_cast<unsigned>(start & 0xFFFFFFFF));
        return address;
    }
    text.resize(text.size() - 2);
    return text;
}

// The bytes as hexadecimal in one of the forms a user may paste: pairs with
// spaces, run together, broken into lines, or the dump's own lines.
template <class Pick>
std::string PasteForm(const std::string& bytes, Pick& pick)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const unsigned form = pick(4);
    if (form == 3) {
        std::string text = BlockToDump(bytes, static_cast<std::int64_t>(pick(64)));
        if (pick(2))
            text.resize(text.size() - 2);
        return text;
    }
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && form == 0)
            text += ' ';
        if (i > 0 && form == 2 && i % 5 == 0)
            text += "\r\n";
        const auto b = static_cast<unsigned char>(bytes[i]);
        text += pick(2) ? kDigits[b >> 4] : static_cast<char>(std::tolower(kDigits[b >> 4]));
        text += kDigits[b & 0x0F];
    }
    return text;
}

// A byte of a mix that makes double-byte characters, runs of lead bytes,
// binary bytes and plain text all common.
template <class Pick>
char PickByte(Pick& pick)
{
    static constexpr unsigned char kSome[] = {0x81, 0x82, 0x9F, 0xE0, 0xFC, 0x40, 0xA0, 0x00, 0x0D, 0x0A,
                                              0x20, 0x7F, 0x80, 0xFD, 0x41, 0x7E};
    switch (pick(3)) {
    case 0: return static_cast<char>(kSome[pick(sizeof kSome)]);
    case 1: return static_cast<char>(0x20 + pick(0x5F));
    default: return static_cast<char>(pick(256));
    }
}

template <class Pick>
std::string PickBytes(Pick& pick, std::size_t most)
{
    std::string bytes;
    const std::size_t size = pick(static_cast<unsigned>(most) + 1);
    for (std::size_t i = 0; i < size; ++i)
        bytes += PickByte(pick);
    return bytes;
}

// One random keystroke. `pick(n)` gives a number below n. Returns what went
// wrong, or nothing.
template <class Pick>
std::string DumpEditStep(TDumpEdit& edit, DumpReference& ref, unsigned char following, Pick& pick)
{
    std::string& bytes = ref.Bytes;
    const std::size_t n = bytes.size();
    const auto first = static_cast<std::size_t>(((edit.StartOffset() % 16) + 16) % 16);
    // The dump's columns: slot s of a line holds its pair at 3s + 7 and its
    // character at 58 + s; lines are 78 characters.
    const auto line = [&](std::size_t b) { return (b + first) / 16; };
    const auto slot = [&](std::size_t b) { return (b + first) % 16 + 1; };
    const auto high = [&](std::size_t b) { return 78 * line(b) + 3 * slot(b) + 7; };
    const auto character = [&](std::size_t b) { return 78 * line(b) + 58 + slot(b); };
    const std::size_t hexEnd = n > 0 ? high(n - 1) + 2 : 10;
    const std::size_t characterEnd = n > 0 ? character(n - 1) + 1 : 10;
    const auto kind = [&](std::size_t b) { return MbcsByteKind(bytes, static_cast<std::int64_t>(b)); };
    const auto anyByte = [&] { return static_cast<std::size_t>(pick(static_cast<unsigned>(n))); };
    static constexpr char kDigits[] = "0123456789abcdefABCDEF";

    edit.SetInsertMode(pick(2) != 0);
    const bool insert = edit.InsertMode();
    const std::string before = edit.Text();

    // What the keystroke must do: the new bytes, or nothing (refused).
    std::optional<std::string> expected;
    bool step = true; // a step of the undo list
    const auto replaced = [&](std::size_t at, std::size_t count, const std::string& with) {
        std::string r = bytes;
        r.replace(at, count, with);
        return r;
    };
    const auto overtyped = [&](std::size_t at, const std::string& with) {
        return replaced(at, insert ? 0 : std::min(with.size(), n - at), with);
    };
    const auto digitAt = [&](std::size_t at, unsigned d, bool highDigit) {
        std::string r = bytes;
        auto b = static_cast<unsigned char>(r[at]);
        b = highDigit ? static_cast<unsigned char>((d << 4) | (b & 0x0F)) : static_cast<unsigned char>((b & 0xF0) | d);
        r[at] = static_cast<char>(b);
        return r;
    };
    const auto newPair = [&](std::size_t at, unsigned d) { return replaced(at, 0, std::string(1, static_cast<char>(d << 4))); };

    TDumpChange change;
    std::string detail; // what the keystroke was, for the message
    const char digitChar = kDigits[pick(sizeof kDigits - 1)];
    const auto digit = static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(digitChar))
                                                 ? digitChar - '0'
                                                 : std::tolower(digitChar) - 'a' + 10);
    const std::string typed(1, digitChar);
    std::optional<std::size_t> secondDigitAt; // a new pair's byte, whose second digit may follow

    static constexpr unsigned kOnEmpty[] = {0, 4, 5, 9, 10, 11, 14, 15};
    const unsigned what = n == 0 ? kOnEmpty[pick(sizeof kOnEmpty / sizeof kOnEmpty[0])] : pick(17);
    switch (what) {
    case 0: { // a digit before a pair, or after the last
        const std::size_t b = n == 0 ? 0 : pick(static_cast<unsigned>(n) + 1);
        const std::size_t at = b < n ? high(b) : hexEnd;
        change = edit.Type(at, at, typed);
        if (b < n && !insert) {
            expected = digitAt(b, digit, true);
        } else {
            expected = newPair(b, digit);
            secondDigitAt = b;
        }
        break;
    }
    case 1: { // a digit at the low digit
        const std::size_t b = anyByte();
        change = edit.Type(high(b) + 1, high(b) + 1, typed);
        expected = digitAt(b, digit, false);
        break;
    }
    case 2: { // a digit right after a pair
        const std::size_t b = anyByte();
        change = edit.Type(high(b) + 2, high(b) + 2, typed);
        if (!insert && b + 1 < n) {
            expected = digitAt(b + 1, digit, true);
        } else {
            expected = newPair(b + 1, digit);
            secondDigitAt = b + 1;
        }
        break;
    }
    case 3: { // a separator after a pair
        const std::size_t b = anyByte();
        const bool dash = pick(2) != 0;
        change = edit.Type(high(b) + 2, high(b) + 2, dash ? "-" : " ");
        if (!dash || slot(b) == 8)
            expected = bytes;
        step = false;
        break;
    }
    case 4:
    case 5: { // Backspace or Delete at a place of byte b
        const bool back = what == 4;
        const std::size_t b = n == 0 ? 0 : pick(static_cast<unsigned>(n) + 1);
        const unsigned where = b == n ? 4 + pick(2) : pick(5);
        std::size_t at = 0;
        std::optional<std::size_t> from, to; // the bytes to delete
        switch (where) {
        case 0: // before the pair
            at = high(b);
            if (back && b > 0)
                from = b - 1;
            if (!back)
                from = b;
            break;
        case 1: // inside it
            at = high(b) + 1;
            from = b;
            break;
        case 2: // right after it
            at = high(b) + 2;
            if (back)
                from = b;
            else if (b + 1 < n)
                from = b + 1;
            break;
        case 3: { // the address of its line
            const std::size_t lineFirst = line(b) * 16 < first ? 0 : line(b) * 16 - first;
            at = 78 * line(b) + pick(10);
            if (back && lineFirst > 0)
                from = lineFirst - 1;
            if (!back && lineFirst < n)
                from = lineFirst;
            break;
        }
        case 4: // the end of the pairs
            at = hexEnd;
            if (back && n > 0)
                from = n - 1;
            break;
        default: // before its character (or the end of the characters)
            if (n == 0) {
                at = hexEnd;
                break;
            }
            at = b < n ? character(b) : characterEnd;
            if (back && b > 0) {
                from = b >= 2 && kind(b - 1) == 2 ? b - 2 : b - 1;
                to = b;
            }
            if (!back && b < n) {
                from = b;
                to = kind(b) == 1 ? b + 2 : b + 1;
            }
            break;
        }
        change = back ? edit.Backspace(at, at) : edit.Delete(at, at);
        if (from)
            expected = replaced(*from, (to ? *to : *from + 1) - *from, "");
        break;
    }
    case 6: { // a selection of pairs
        std::size_t i = anyByte();
        std::size_t j = anyByte();
        if (i > j)
            std::swap(i, j);
        // From before the pair, inside it, or (whole lines) from the address.
        const std::size_t start = slot(i) == 1 && pick(3) == 0 ? 78 * line(i) + pick(10) : high(i) + pick(2);
        const std::size_t end = std::max(high(j) + 1 + pick(3), start + 1);
        const unsigned op = pick(5);
        detail = "bytes " + std::to_string(i) + ".." + std::to_string(j) + " at " + std::to_string(start) + ".."
            + std::to_string(end) + " op " + std::to_string(op);
        switch (op) {
        case 0: change = edit.Delete(start, end); expected = replaced(i, j + 1 - i, ""); break;
        case 1: change = edit.Backspace(start, end); expected = replaced(i, j + 1 - i, ""); break;
        case 2: change = edit.Cut(start, end); expected = replaced(i, j + 1 - i, ""); break;
        case 3:
            change = edit.Type(start, end, typed);
            expected = replaced(i, j + 1 - i, std::string(1, static_cast<char>(digit << 4)));
            secondDigitAt = i;
            break;
        default: {
            std::string pasted = PickBytes(pick, 20);
            if (pasted.empty())
                pasted = "A";
            const std::string text = PasteForm(pasted, pick);
            detail += " text " + text;
            change = edit.Paste(start, end, text);
            expected = replaced(i, j + 1 - i, pasted);
            break;
        }
        }
        break;
    }
    case 7: { // a selection of characters
        std::size_t i = anyByte();
        std::size_t j = anyByte();
        if (i > j)
            std::swap(i, j);
        const std::size_t start = character(i);
        const std::size_t end = character(j) + 1;
        if (i > 0 && kind(i) == 2)
            --i;
        if (j + 1 < n && kind(j) == 1)
            ++j;
        switch (pick(4)) {
        case 0: change = edit.Delete(start, end); expected = replaced(i, j + 1 - i, ""); break;
        case 1: change = edit.Backspace(start, end); expected = replaced(i, j + 1 - i, ""); break;
        case 2: change = edit.Cut(start, end); expected = replaced(i, j + 1 - i, ""); break;
        default: {
            const std::string c = pick(2) ? std::string(1, static_cast<char>(0x21 + pick(0x5E)))
                                          : std::string{static_cast<char>(0x81 + pick(0x1F)),
                                                        static_cast<char>(0x40 + pick(0xBD))};
            change = edit.Type(start, end, c);
            expected = replaced(i, j + 1 - i, c);
            break;
        }
        }
        break;
    }
    case 8: { // a character, or pasted characters, in the character column
        const std::size_t b = pick(static_cast<unsigned>(n) + 1);
        const std::size_t at = b < n ? character(b) : characterEnd;
        if (pick(2)) {
            const std::string c = pick(2) ? std::string(1, static_cast<char>(0xA1 + pick(0x3F)))
                                          : std::string{static_cast<char>(0xE0 + pick(0x1D)),
                                                        static_cast<char>(0x80 + pick(0x7D))};
            change = edit.Type(at, at, c);
            expected = overtyped(b, c);
        } else {
            std::string pasted = PickBytes(pick, 6);
            if (pasted.empty())
                pasted = "\r\n";
            change = edit.Paste(at, at, pasted);
            expected = overtyped(b, pasted);
        }
        break;
    }
    case 9: { // pairs pasted at a caret
        const std::size_t b = pick(static_cast<unsigned>(n) + 1);
        std::string pasted = PickBytes(pick, 40);
        if (pasted.empty())
            pasted = std::string(1, '\0');
        const std::string text = PasteForm(pasted, pick);
        std::size_t at = hexEnd;
        std::size_t x = n;
        if (b < n) {
            switch (pick(3)) {
            case 0: at = high(b); x = b; break;
            case 1: at = high(b) + 1; x = insert ? b + 1 : b; break;
            default: at = high(b) + 2; x = b + 1; break;
            }
        }
        change = edit.Paste(at, at, text);
        expected = overtyped(x, pasted);
        break;
    }
    case 10: { // text that is not pairs, pasted into the pairs
        static const char* const kBad[] = {"hello", "4 142", "41  42", "0x41", "41\tG0", "", "\r\n", "00000011  41"};
        const std::size_t b = pick(static_cast<unsigned>(n) + 1);
        const std::size_t at = b < n ? high(b) : hexEnd;
        change = edit.Paste(at, at, kBad[pick(sizeof kBad / sizeof kBad[0])]);
        break;
    }
    case 11: { // Enter or Tab anywhere
        const auto at = static_cast<std::size_t>(pick(static_cast<unsigned>(before.size()) + 1));
        change = edit.Type(at, at, pick(2) ? "\r" : "\t");
        break;
    }
    case 12: { // a character that is no digit, in the pairs
        static const char* const kBad[] = {"G", "z", "\x82\xA0", "+", "x"};
        const std::size_t b = anyByte();
        const std::size_t at = high(b) + pick(3);
        change = edit.Type(at, at, kBad[pick(sizeof kBad / sizeof kBad[0])]);
        break;
    }
    case 13: { // a digit in the address column
        const std::size_t b = pick(static_cast<unsigned>(n) + 1);
        const std::size_t at = 78 * (b < n ? line(b) : line(n - 1)) + pick(10);
        change = edit.Type(at, at, typed);
        break;
    }
    case 14:
    case 15: { // undo, redo
        const bool undo = what == 14;
        change = undo ? edit.Undo() : edit.Redo();
        auto& from = undo ? ref.Undo : ref.Redo;
        auto& to = undo ? ref.Redo : ref.Undo;
        if (!from.empty()) {
            to.push_back(bytes);
            bytes = from.back();
            from.pop_back();
        }
        step = false;
        expected = bytes;
        if (!change.Accepted)
            expected.reset();
        break;
    }
    default: { // a digit in an empty slot: after the last byte, or before the first
        std::size_t at = 0;
        std::size_t b = 0;
        if (slot(n - 1) < 16 && (first == 0 || pick(2))) {
            const std::size_t s = slot(n - 1) + 1 + pick(static_cast<unsigned>(16 - slot(n - 1)));
            at = 78 * line(n - 1) + 3 * s + 7 + pick(3);
            b = n;
        } else if (first > 0) {
            at = 3 * (1 + pick(static_cast<unsigned>(first))) + 7 + pick(3);
        } else {
            at = high(0);
        }
        change = edit.Type(at, at, typed);
        if (insert || b == n) {
            expected = newPair(b, digit);
            secondDigitAt = b;
        } else {
            expected = digitAt(b, digit, true);
        }
        break;
    }
    }

    const auto check = [&](const TDumpChange& c, const std::string& old) -> std::string {
        if (c.Accepted != expected.has_value())
            return c.Accepted ? "accepted what must be refused" : "refused what must be accepted";
        if (expected && edit.Bytes() != *expected)
            return "bytes differ from the reference";
        if (!c.Accepted && c.TextChanged())
            return "a refusal reports changed lines";
        std::string spliced = old.substr(0, std::min(old.size(), c.FirstLine * 78));
        spliced += edit.RenderLines(c.FirstLine, c.EndLine);
        if (!c.ToEnd)
            spliced += old.substr(std::min(old.size(), c.EndLine * 78));
        if (!c.TextChanged())
            spliced = old;
        const std::string shown = ShownDump(edit.Bytes(), edit.StartOffset(), following);
        if (spliced != shown)
            return "the reported lines do not make the new rendering";
        if (edit.Text() != shown)
            return "Text() is not the rendering";
        if (c.Accepted && c.Caret > shown.size())
            return "the caret is past the text";
        return {};
    };
    if (std::string failure = check(change, before); !failure.empty())
        return failure + " (keystroke kind " + std::to_string(what) + (insert ? ", insert" : ", overtype") + ") " + detail;
    if (expected && step) {
        ref.Undo.push_back(bytes);
        ref.Redo.clear();
        bytes = *expected;
    }
    // The second digit of a new pair, at the caret the first left.
    if (change.Accepted && secondDigitAt && pick(3) != 0) {
        const std::size_t b = *secondDigitAt;
        if (change.Caret != high(b) + 1)
            return "a new pair's caret is not on its low digit";
        if (edit.Pending() != b)
            return "a new pair is not pending";
        const std::string middle = edit.Text();
        const char second = kDigits[pick(sizeof kDigits - 1)];
        const auto value = static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(second))
                                                     ? second - '0'
                                                     : std::tolower(second) - 'a' + 10);
        const TDumpChange done = edit.Type(change.Caret, change.Caret, std::string(1, second));
        expected = digitAt(b, value, false);
        if (std::string failure = check(done, middle); !failure.empty())
            return "second digit: " + failure;
        const std::size_t next = b + 1 < expected->size() ? high(b + 1) : high(b) + 2;
        if (done.Caret != next)
            return "the caret after a pair is not on the next";
        ref.Undo.push_back(bytes);
        ref.Redo.clear();
        bytes = *expected;
    }
    return {};
}

} // namespace peruka::oracle
