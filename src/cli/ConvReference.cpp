// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConvReference.h"

#include "model/InfoList.h"
#include "model/Mbcs.h"
#include "model/MemoryStream.h"

#include <istream>

namespace peruka::conv::reference {

namespace {

// The input loaded as the editor loads a file: an empty one still gets its
// one empty block.
void Load(TInfoList& store, std::string_view input, const Division& division)
{
    MemoryStreamBuf buffer(input);
    std::istream in(&buffer);
    store.LoadDividedFromStream(in, division.count, division.size);
    if (store.Count() == 0)
        store.AddText("", "");
}

// The length of the character that starts at `at`: two bytes for a lead
// byte with a byte after it that can be its second, else one.
std::size_t CharacterLength(std::string_view text, std::size_t at)
{
    return IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size()
                && IsTrailByte(static_cast<unsigned char>(text[at + 1]))
             ? 2
             : 1;
}

char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether the pattern stands at the character start `at`, a character at a
// time: a single-byte letter matches either case when the case does not
// matter, a double-byte character only itself. With `whole` the match must
// end where a character ends; else its last character may be cut.
bool MatchesAt(std::string_view text, std::size_t at, std::string_view pattern, bool matchCase, bool whole)
{
    if (pattern.empty() || at + pattern.size() > text.size())
        return false;
    const std::size_t end = at + pattern.size();
    for (std::size_t q = at; q < end;) {
        const std::size_t length = CharacterLength(text, q);
        if (q + length > end && whole)
            return false;
        for (std::size_t k = 0; k < length && q + k < end; ++k) {
            const char t = text[q + k];
            const char p = pattern[q + k - at];
            if (t != p && (matchCase || length == 2 || Upper(t) != Upper(p)))
                return false;
        }
        q += length;
    }
    return true;
}

} // namespace

Outcome Render(std::string_view input, TMode mode, const Division& division, std::int64_t index, bool controls)
{
    TInfoList store;
    store.SetDataOption(controls);
    store.SetBlockOption(true);
    Load(store, input, division);
    if (index < -1 || index > store.Count())
        return {{}, 2};
    return {store.GetModeText(static_cast<std::int32_t>(index), mode), 0};
}

Outcome Parse(std::string_view input, TMode mode, bool literal, bool lenient)
{
    if (mode == TMode::Text)
        return {TextToBlock(input, !literal), 0};
    if (!lenient && FindDumpProblem(input))
        return {{}, 1};
    return {DumpToBlock(input), 0};
}

Outcome Divide(std::string_view input, const Division& division)
{
    TInfoList store;
    Load(store, input, division);
    Outcome outcome;
    for (std::int32_t k = 0; k < store.Count(); ++k)
        outcome.output += std::to_string(k) + ' ' + std::to_string(store.GetOffset(k)) + ' '
                        + std::to_string(store.View(k).size()) + '\n';
    return outcome;
}

Outcome Find(std::string_view input, std::string_view pattern, bool matchCase)
{
    Outcome outcome{{}, 1};
    for (std::size_t at = 0; at < input.size(); at += CharacterLength(input, at)) {
        if (MatchesAt(input, at, pattern, matchCase, false)) {
            outcome.output += std::to_string(at) + '\n';
            outcome.status = 0;
        }
    }
    return outcome;
}

Outcome Replace(std::string_view input, std::string_view pattern, std::string_view replacement, bool matchCase,
                std::int64_t* count)
{
    Outcome outcome;
    std::int64_t replaced = 0;
    for (std::size_t at = 0; at < input.size();) {
        if (MatchesAt(input, at, pattern, matchCase, true)) {
            outcome.output += replacement;
            at += pattern.size();
            ++replaced;
        } else {
            const std::size_t length = CharacterLength(input, at);
            outcome.output += input.substr(at, length);
            at += length;
        }
    }
    if (count != nullptr)
        *count = replaced;
    return outcome;
}

} // namespace peruka::conv::reference
