// SPDX-License-Identifier: GPL-3.0-or-later
// One edit of a text-mode rendering and what its commit must give, worked
// out apart from the commit: the block is rendered again here by the
// notation's rules, one byte at a time, noting which characters show which
// byte. Whatever the commit accepts keeps every byte whose characters the
// edit left alone; where the edit is plainly typed text among literal
// characters, or whole hexadecimal pairs inside a ~HEX~ run, the bytes in
// between are known too. Used by the fuzz target and by a randomized test.
#pragma once

#include "model/Mbcs.h"
#include "model/Notation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peruka::oracle {

// The edited text is text[0, From) + Inserted + text[To, end).
struct TextEdit {
    std::size_t From = 0;
    std::size_t To = 0;
    std::string Inserted;
};

struct ShownByte {
    std::size_t Start = 0, End = 0; // its characters in the rendering
};

struct ShownBlock {
    std::string Text;
    std::vector<ShownByte> Bytes;
    std::vector<std::pair<std::size_t, std::size_t>> Runs; // the two tildes of each ~HEX~ run

    // A character put at x stands inside a run.
    [[nodiscard]] bool InRun(std::size_t x) const
    {
        for (const auto& [open, close] : Runs) {
            if (open < x && x <= close)
                return true;
        }
        return false;
    }
};

// The text-mode rendering by its rules, with the place of every byte
// (the byte after the block counts as 0).
inline ShownBlock Show(std::string_view block, bool dataOption)
{
    ShownBlock shown;
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    const auto n = static_cast<std::int64_t>(block.size());
    if (!NeedsNotation(block, dataOption)) {
        shown.Text = block;
        for (std::size_t i = 0; i < block.size(); ++i)
            shown.Bytes.push_back({i, i + 1});
        return shown;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string& t = shown.Text;
    bool inside = false;
    std::size_t open = 0;
    const auto close = [&] {
        if (inside) {
            shown.Runs.emplace_back(open, t.size());
            t += '~';
            inside = false;
        }
    };
    for (std::int64_t j = 0; j < n; ++j) {
        const unsigned char b = p[j];
        if (IsBinaryByte(p, n, j) || (dataOption && b < 0x20)) {
            if (!inside) {
                open = t.size();
                t += '~';
                inside = true;
            }
            shown.Bytes.push_back({t.size(), t.size() + 2});
            t += kHex[b >> 4];
            t += kHex[b & 15];
        } else if (MbcsByteKind(p, n, j) == 1) {
            close();
            for (int k = 0; k < 2; ++k) {
                shown.Bytes.push_back({t.size(), t.size() + 1});
                t += static_cast<char>(p[j + k]);
            }
            ++j;
        } else {
            close();
            const std::size_t start = t.size();
            t += static_cast<char>(b);
            if (b == '~')
                t += '~';
            shown.Bytes.push_back({start, t.size()});
        }
    }
    close();
    return shown;
}

inline int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// What the commit of one edit must give. Before and After: the block's
// bytes that the edit left whole on either side; Middle, when it is known:
// the bytes between them.
struct Expectation {
    std::string Before, After;
    std::optional<std::string> Middle;
};

inline Expectation Expect(std::string_view block, const ShownBlock& shown, const TextEdit& edit)
{
    // The edit widened to whole bytes' characters.
    std::size_t from = edit.From;
    std::size_t to = edit.To;
    std::size_t before = 0;
    std::size_t after = 0;
    for (const ShownByte& b : shown.Bytes) {
        if (b.Start < from && from < b.End)
            from = b.Start;
        if (b.Start < to && to < b.End)
            to = b.End;
    }
    for (const ShownByte& b : shown.Bytes) {
        before += b.End <= from ? 1 : 0;
        after += b.Start >= to ? 1 : 0;
    }
    Expectation e;
    e.Before = block.substr(0, before);
    e.After = block.substr(block.size() - after);
    const std::string typed = shown.Text.substr(from, edit.From - from) + edit.Inserted
        + shown.Text.substr(edit.To, to - edit.To);
    const std::string_view replaced = std::string_view(shown.Text).substr(from, to - from);
    const bool runFrom = shown.InRun(from);
    const bool runTo = shown.InRun(to);
    if (!runFrom && !runTo && replaced.find('~') == std::string_view::npos) {
        // Typed among literal characters: taken as typed.
        e.Middle = typed;
    } else if (runFrom && runTo && replaced.find('~') == std::string_view::npos && typed.size() % 2 == 0) {
        // Inside one run: whole pairs of digits, or no commit at all.
        std::string bytes;
        for (std::size_t i = 0; i < typed.size(); i += 2) {
            const int high = HexValue(typed[i]);
            const int low = HexValue(typed[i + 1]);
            if (high < 0 || low < 0)
                return e;
            bytes += static_cast<char>(high << 4 | low);
        }
        e.Middle = bytes;
    }
    return e;
}

// One of the edits a user makes, from three numbers: insert a character,
// delete one, overtype one, join a line with the next (its line break
// deleted) or split a line (CR LF inserted). `place` picks the position,
// `character` the character (one byte, or a double-byte pair from 0x8140).
inline TextEdit MakeEdit(std::string_view text, unsigned kind, std::size_t place, unsigned character)
{
    TextEdit edit;
    const std::size_t at = text.empty() ? 0 : place % (text.size() + 1);
    std::string typed;
    if (character >= 0x8140 && character <= 0xFCFC)
        typed = {static_cast<char>(character >> 8), static_cast<char>(character & 0xFF)};
    else
        typed = std::string(1, static_cast<char>(character & 0xFF));
    // A character of the text: a pair when a lead byte with a trail starts it.
    const auto length = [&](std::size_t i) -> std::size_t {
        return MbcsByteKind(text, static_cast<std::int64_t>(i)) == 1 ? 2 : 1;
    };
    switch (kind % 5) {
    case 0:
        edit = {at, at, typed};
        break;
    case 1:
    case 2:
        if (at >= text.size()) {
            edit = {at, at, kind % 5 == 2 ? typed : std::string()};
            break;
        }
        edit = {at, at + std::min(length(at), text.size() - at), kind % 5 == 2 ? typed : std::string()};
        break;
    case 3: {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) {
            edit = {at, at, {}};
            break;
        }
        const std::size_t start = lf > 0 && text[lf - 1] == '\r' ? lf - 1 : lf;
        edit = {start, lf + 1, {}};
        break;
    }
    default:
        edit = {at, at, "\r\n"};
        break;
    }
    return edit;
}

// Empty when the commit of `edit` keeps what it must; otherwise what went
// wrong.
inline std::string CheckCommit(std::string_view block, bool dataOption, bool binaryOperation, const TextEdit& edit)
{
    const ShownBlock shown = Show(block, dataOption);
    if (shown.Text != BlockToText(block, dataOption))
        return "the rendering differs from the rules";
    const std::string edited
        = shown.Text.substr(0, edit.From) + edit.Inserted + shown.Text.substr(edit.To);
    const TTextCommit commit = CommitTextEdit(block, edited, dataOption, binaryOperation);
    if (!commit.Accepted()) {
        if (shown.Runs.empty() && shown.Text == block)
            return "a block shown as it is refused an edit";
        if (edited == shown.Text)
            return "the unchanged text was refused";
        if (commit.Problem > edited.size())
            return "the refusal names a place outside the text";
        return {};
    }
    if (edited == shown.Text && commit.Bytes != block)
        return "the unchanged text changed the block";
    const Expectation e = Expect(block, shown, edit);
    const std::string& bytes = commit.Bytes;
    if (bytes.size() < e.Before.size() + e.After.size() || bytes.compare(0, e.Before.size(), e.Before) != 0
        || bytes.compare(bytes.size() - e.After.size(), e.After.size(), e.After) != 0)
        return "bytes the edit did not touch changed";
    if (e.Middle && bytes != e.Before + *e.Middle + e.After)
        return "the edited bytes are not what was typed";
    return {};
}

} // namespace peruka::oracle
