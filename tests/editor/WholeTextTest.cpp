// SPDX-License-Identifier: GPL-3.0-or-later
// A whole document's notation made a piece at a time: the same text as the
// notation of all the bytes at once, wherever the pieces are cut (runs of
// lead bytes, CR LF, binary runs and tildes across a cut), and from any
// place a pass reported; dump addresses past 4 GiB.
#include "editor/WholeText.h"

#include "model/Mbcs.h"
#include "model/Notation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace peruka;

namespace {

// The notation of all the bytes as the window's whole-document text has
// it: one block, the byte after it 0, a dump from address 0 without the
// last line break (an empty dump shows its first address).
std::string Whole(TMode mode, const std::string& bytes, bool dataOption)
{
    switch (mode) {
    case TMode::Text: return BlockToText(bytes, dataOption);
    case TMode::Crystal: return BlockToCrystal(bytes);
    case TMode::Binary: return BlockToBinary(bytes);
    case TMode::Dump: break;
    }
    std::string dump = BlockToDump(bytes, 0);
    if (dump.empty())
        return "00000000       ";
    dump.resize(dump.size() - 2);
    return dump;
}

bool NeedsNotationInPieces(const std::string& bytes, bool dataOption, std::size_t piece)
{
    return TNotationStream::NeedsNotation(dataOption, [&](const std::function<bool(std::string_view)>& take) {
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            if (!take(std::string_view(bytes).substr(at, piece)))
                return;
    });
}

// Fed in pieces of the given sizes (repeated), from `from` on.
std::string Streamed(TMode mode, const std::string& bytes, bool dataOption, const std::vector<std::size_t>& sizes,
                     std::vector<TNotationPlace>* places = nullptr, const TNotationPlace& from = {})
{
    std::string text;
    TNotationStream stream(mode, dataOption, NeedsNotation(bytes, dataOption), [&](std::string_view p) { text += p; },
                           from);
    std::size_t at = std::size_t(from.Byte);
    for (std::size_t k = 0; at < bytes.size(); ++k) {
        const std::size_t n = std::min(sizes[k % sizes.size()], bytes.size() - at);
        stream.Feed(std::string_view(bytes).substr(at, n));
        at += n;
        if (places != nullptr)
            places->push_back(stream.Place());
    }
    stream.Finish();
    return text;
}

struct TDocumentCase {
    const char* name;
    std::string bytes;
};

std::vector<TDocumentCase> Documents()
{
    std::string mixed;
    std::mt19937 random(27);
    while (mixed.size() < 6000) {
        switch (random() % 7) {
        case 0: mixed += "\x93\xfa\x96\x7b\x8c\xea"; break;               // Japanese
        case 1: mixed.append(random() % 9 + 1, '\x81'); break;            // a run of lead bytes
        case 2: mixed.append(random() % 5 + 1, char(random() % 32)); break; // a run of control bytes
        case 3: mixed += "\r\n"; break;
        case 4: mixed += "~"; break;
        case 5: mixed += char(random()); break;
        default: mixed += "text "; break;
        }
    }
    return {
        {"empty", ""},
        {"one byte", "A"},
        {"a lone lead byte at the end", "AB\x82"},
        {"plain text, CR LF", "one\r\ntwo\r\nthree\r\n"},
        {"lead bytes only, odd", std::string(333, '\x88')},
        {"lead bytes only, even", std::string(334, '\x88')},
        {"a lead run then a line break", std::string(7, '\x81') + "\n" + std::string(8, '\x81') + "\r\nA"},
        {"binary runs between text", std::string("ab\x00\x01\x02\x03" "cd\x7f\xff\xfe" "ef~g", 17)},
        {"binary at both ends", std::string("\x00\x01text\x02\x03", 8)},
        {"sixteen bytes", "0123456789ABCDEF"},
        {"a pair across a dump line", std::string(15, 'a') + "\x82\xa0" + std::string(20, 'b')},
        {"mixed", mixed},
    };
}

const TMode kModes[] = {TMode::Text, TMode::Crystal, TMode::Dump, TMode::Binary};

} // namespace

TEST(NotationStream, PiecesOfAnySizeRenderAsTheWhole)
{
    const std::vector<std::vector<std::size_t>> cuts = {{1}, {2}, {3}, {15}, {16}, {17}, {1, 2, 5, 16, 33}, {4096}};
    for (const TDocumentCase& d : Documents()) {
        for (const TMode mode : kModes) {
            for (const bool dataOption : {false, true}) {
                if (dataOption && mode != TMode::Text)
                    continue;
                const std::string whole = Whole(mode, d.bytes, dataOption);
                for (const auto& sizes : cuts) {
                    const std::string streamed = Streamed(mode, d.bytes, dataOption, sizes);
                    ASSERT_EQ(streamed, whole) << d.name << ", " << mode << ", data option " << dataOption
                                               << ", pieces of " << sizes.front();
                }
            }
        }
    }
}

// The text-mode notation is decided over all the bytes: a binary byte at
// the very end makes the whole text use it.
TEST(NotationStream, NotationIsNeededWhenAnyPieceNeedsIt)
{
    for (const TDocumentCase& d : Documents())
        for (const std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(10000)})
            for (const bool dataOption : {false, true})
                EXPECT_EQ(NeedsNotationInPieces(d.bytes, dataOption, piece), NeedsNotation(d.bytes, dataOption))
                    << d.name << ", pieces of " << piece;
    // An odd run of lead bytes split by the cut pairs with the byte after it.
    EXPECT_FALSE(NeedsNotationInPieces("\x81\x81\x81\x40", false, 3));
    EXPECT_TRUE(NeedsNotationInPieces("\x81\x81\x81\x0a", false, 3));
}

// A stream made from a place a pass reported goes on as that pass did.
TEST(NotationStream, StreamFromAnyPlaceGoesOnAsTheWhole)
{
    for (const TDocumentCase& d : Documents()) {
        for (const TMode mode : kModes) {
            std::vector<TNotationPlace> places;
            const std::string whole = Streamed(mode, d.bytes, false, {1, 7, 16, 3}, &places);
            for (const TNotationPlace& place : places) {
                const std::string rest = Streamed(mode, d.bytes, false, {5, 64}, nullptr, place);
                ASSERT_LE(place.Text, std::int64_t(whole.size()) + 2) << d.name << ", " << mode;
                EXPECT_EQ(rest, whole.substr(std::min(whole.size(), std::size_t(place.Text))))
                    << d.name << ", " << mode << ", from byte " << place.Byte;
            }
        }
    }
}

// Past 4 GiB a dump address takes the digits above its eight in front
// instead of starting again from 0; below, lines are as the window has them.
TEST(NotationStream, DumpAddressesPastFourGiBWiden)
{
    const std::int64_t at = (std::int64_t(1) << 32) - 32;
    TNotationPlace place;
    place.Byte = at;
    place.Last = 'x';
    std::string text;
    TNotationStream stream(TMode::Dump, false, false, [&](std::string_view p) { text += p; }, place);
    stream.Feed(std::string(40, 'A'));
    stream.Finish();
    std::string last = BlockToDump(std::string(8, 'A'), 0);
    last.resize(last.size() - 2);
    EXPECT_EQ(text, BlockToDump(std::string(32, 'A'), at) + "1" + last);
    EXPECT_EQ(text.substr(0, 8), "FFFFFFE0");
    EXPECT_EQ(text.substr(2 * kDumpLineLength, 11), "100000000  ");
}
