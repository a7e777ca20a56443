// SPDX-License-Identifier: GPL-3.0-or-later
// The notations with their vector kernels limited, so that each instruction
// set's kernels (and, with none, the plain loops) do whole blocks on this
// processor whatever wider ones it has, checked against the rules as
// defined. On a processor without a set, or in a build without the vector
// code, a limit changes nothing and the same checks run again.
#include "model/MbcsRules.h"
#include "model/Notation.h"
#include "model/NotationKernels.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <random>
#include <string>

namespace peruka {
namespace notation {

const char* LimitName(TKernelLimit limit)
{
    switch (limit) {
    case TKernelLimit::All: return "All";
    case TKernelLimit::Ssse3: return "Ssse3";
    case TKernelLimit::None: return "None";
    }
    return "Unknown";
}

void PrintTo(TKernelLimit limit, std::ostream* os)
{
    *os << LimitName(limit);
}

} // namespace notation

namespace {

using notation::TKernelLimit;

std::string Printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x" + rules::Hex2(c);
        }
    }
    return out;
}

// Blocks of stretches long enough for whole groups of sixty-four: plain
// ASCII, Shift-JIS pairs, runs of lead bytes, tildes, controls and noise,
// so that a group is copied, expanded, or crosses a pair or a run.
std::string StretchedBlock(std::mt19937& rng, std::size_t size)
{
    std::string s;
    while (s.size() < size) {
        const std::size_t length = 1 + rng() % 150;
        const unsigned kind = rng() % 6;
        for (std::size_t k = 0; k < length; ++k) {
            switch (kind) {
            case 0: s.push_back(static_cast<char>('a' + rng() % 26)); break;
            case 1:
                s.push_back(static_cast<char>(0x88 + rng() % 0x18));
                s.push_back(static_cast<char>(0x40 + rng() % 0xBC));
                break;
            case 2: s.push_back('\x81'); break;
            case 3: s.push_back(rng() % 3 ? '~' : '\x82'); break;
            case 4: s.push_back(static_cast<char>(rng() % 0x20)); break;
            default: s.push_back(static_cast<char>(rng())); break;
            }
        }
    }
    s.resize(size);
    return s;
}

class NotationKernels : public testing::TestWithParam<TKernelLimit> {
protected:
    void SetUp() override { notation::LimitKernels(GetParam()); }
    void TearDown() override { notation::LimitKernels(TKernelLimit::All); }
};

TEST_P(NotationKernels, RenderAndParseAsTheRulesSay)
{
    std::mt19937 rng(41);
    for (int n = 0; n < 300; ++n) {
        const std::string block = StretchedBlock(rng, n % 30 == 0 ? 20000 : rng() % 1200);
        const unsigned char following = n % 3 == 0 ? 0 : static_cast<unsigned char>(rng());
        const std::int64_t start = static_cast<std::int64_t>(rng() % 64);
        SCOPED_TRACE(n);
        for (bool d : {false, true}) {
            const std::string text = BlockToText(block, d, following);
            ASSERT_EQ(Printable(text), Printable(rules::Text(block, d, following)));
            ASSERT_EQ(Printable(TextToBlock(text, true)), Printable(block));
        }
        ASSERT_EQ(Printable(BlockToBinary(block, following)), Printable(rules::Binary(block, following)));
        ASSERT_EQ(Printable(BlockToCrystal(block, following)), Printable(rules::Crystal(block, following)));
        const std::string dump = BlockToDump(block, start, following);
        ASSERT_EQ(Printable(dump), Printable(rules::Dump(block, start, following)));
        ASSERT_EQ(Printable(DumpToBlock(dump)), Printable(block));
    }
}

TEST_P(NotationKernels, PartsJoinedGiveTheWhole)
{
    // Cuts anywhere, the parity carried from part to part as a caller that
    // renders in order carries it.
    std::mt19937 rng(43);
    for (int n = 0; n < 60; ++n) {
        const std::string block = StretchedBlock(rng, 2000 + rng() % 3000);
        const unsigned char following = static_cast<unsigned char>(rng());
        const bool notation = NeedsNotation(block, false, following);
        std::string text, binary, dump;
        StringNotationSink toText(text), toBinary(binary), toDump(dump);
        bool odd = false;
        std::size_t from = 0;
        bool needs = false;
        while (from < block.size()) {
            std::size_t to = std::min(block.size(), from + 1 + rng() % 700);
            if (to < block.size())
                to -= to % 16; // a dump part starts at a line's start
            if (to <= from)
                to = std::min(block.size(), from + 16);
            const int oddFrom = odd ? 1 : 0;
            RenderTextPart(toText, block, from, to, false, notation, following, oddFrom);
            RenderBinaryPart(toBinary, block, from, to, following, oddFrom);
            RenderDumpPart(toDump, block, from, to, 0, following, oddFrom);
            needs = needs || NeedsNotationPart(block, from, to, false, following);
            odd = OddRunAt(block, from, odd, to);
            from = to;
        }
        SCOPED_TRACE(n);
        ASSERT_EQ(needs, notation);
        ASSERT_EQ(Printable(text), Printable(rules::Text(block, false, following)));
        ASSERT_EQ(Printable(binary), Printable(rules::Binary(block, following)));
        ASSERT_EQ(Printable(dump), Printable(rules::Dump(block, 0, following)));
    }
}

TEST_P(NotationKernels, EditedDumpsParseAsTheRulesSay)
{
    // The parser's kernels take lines of the rendering's exact shape and
    // leave every other line to the plain parser: lines changed in one
    // place each, among lines left as they were.
    std::mt19937 rng(47);
    const char edits[] = {' ', '-', 'G', '0', 'a', '\r', '\n', '~'};
    for (int n = 0; n < 400; ++n) {
        std::string text = BlockToDump(StretchedBlock(rng, 200 + rng() % 2000), 0);
        for (int c = static_cast<int>(rng() % 4); c > 0; --c)
            text[rng() % text.size()] = edits[rng() % std::size(edits)];
        ASSERT_EQ(Printable(DumpToBlock(text)), Printable(rules::DumpToBlock(text))) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, NotationKernels,
                         testing::Values(TKernelLimit::All, TKernelLimit::Ssse3, TKernelLimit::None),
                         [](const testing::TestParamInfo<TKernelLimit>& info) {
                             return std::string(notation::LimitName(info.param));
                         });

} // namespace
} // namespace peruka
