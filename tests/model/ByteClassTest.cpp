// SPDX-License-Identifier: GPL-3.0-or-later
// Byte classes for colouring, against literal ranges and the notations'
// own pairing.
#include "model/ByteClass.h"
#include "model/Mbcs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace peruka {

void PrintTo(ByteClass c, std::ostream* os)
{
    static const char* const kNames[] = {"Zero", "Control", "LineBreak", "Printable",
                                         "Lead", "Trail",   "Katakana",  "NoChar"};
    *os << kNames[static_cast<int>(c)];
}

namespace {

using C = ByteClass;

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Byte ranges and the class of a byte standing alone (nothing before it,
// a zero after it), written out from the byte tables.
struct Range {
    int first, last;
    C alone;
};
const Range kRanges[] = {
    {0x00, 0x00, C::Zero},     {0x01, 0x09, C::Control},   {0x0A, 0x0A, C::LineBreak},
    {0x0B, 0x0C, C::Control},  {0x0D, 0x0D, C::LineBreak}, {0x0E, 0x1F, C::Control},
    {0x20, 0x7E, C::Printable}, {0x7F, 0x7F, C::Control},  {0x80, 0x80, C::NoChar},
    {0x81, 0x9F, C::NoChar},   {0xA0, 0xA0, C::NoChar},    {0xA1, 0xDF, C::Katakana},
    {0xE0, 0xFC, C::NoChar},   {0xFD, 0xFF, C::NoChar},
};

C Alone(int b)
{
    for (const Range& r : kRanges)
        if (b >= r.first && b <= r.last)
            return r.alone;
    ADD_FAILURE() << "no range for " << b;
    return C::Zero;
}

bool Lead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool Trail(int b) { return b >= 0x20 && b <= 0xFC; }

TEST(ByteClass, EveryByteValueAlone)
{
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(ByteClassesOf(Bytes({b})), std::vector<C>{Alone(b)}) << "byte " << b;
        EXPECT_EQ(SingleByteClass(static_cast<unsigned char>(b)), Alone(b)) << "byte " << b;
    }
}

TEST(ByteClass, EveryPairOfByteValues)
{
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::vector<C> got = ByteClassesOf(Bytes({a, b}));
            const std::vector<C> want = Lead(a) && Trail(b) ? std::vector<C>{C::Lead, C::Trail}
                                                            : std::vector<C>{Alone(a), Alone(b)};
            ASSERT_EQ(got, want) << "bytes " << a << " " << b;
        }
    }
}

// The pairing is the notations': a byte is Lead or Trail exactly where
// MbcsByteKind pairs it inside a block, over random blocks that hit long
// runs of lead bytes.
TEST(ByteClass, PairsAgreeWithTheNotationsPairing)
{
    std::mt19937 rng(7);
    const int traps[] = {0x81, 0x9F, 0xE0, 0xFC, 0x82, 0xA0, 0x40, 0x7E, 0x0A, 0x0D, 0x00, 0xFD, 0x80, 0xB1};
    for (int n = 0; n < 500; ++n) {
        std::string s;
        const int len = 1 + static_cast<int>(rng() % 200);
        for (int i = 0; i < len; ++i)
            s.push_back(static_cast<char>(n % 2 ? traps[rng() % std::size(traps)] : rng() & 0xFF));
        const std::vector<C> got = ByteClassesOf(s);
        for (int k = 0; k < len; ++k) {
            const int kind = MbcsByteKind(s, k);
            const C want = kind == 1 ? C::Lead : kind == 2 ? C::Trail : Alone(static_cast<unsigned char>(s[k]));
            ASSERT_EQ(got[k], want) << "byte " << k << " of block " << n;
        }
    }
}

struct EdgeCase {
    const char* name;
    std::string bytes;
    ByteContext context;
    std::vector<C> want;
};

TEST(ByteClass, PairsAtTheEdgesOfAPiece)
{
    const EdgeCase cases[] = {
        {"LeadAtTheEndGoesOnInATrail", Bytes({0x41, 0x82}), {false, 0xA0}, {C::Printable, C::Lead}},
        {"LeadAtTheEndOfTheLastBlock", Bytes({0x41, 0x82}), {false, 0x00}, {C::Printable, C::NoChar}},
        {"LeadBeforeALineBreak", Bytes({0x82, 0x0A}), {}, {C::NoChar, C::LineBreak}},
        {"TrailOfACharacterBegunBefore", Bytes({0xA0, 0x41}), {true, 0}, {C::Trail, C::Printable}},
        {"LeadSetByteAsTrailBegunBefore", Bytes({0x81, 0x81, 0x40}), {true, 0}, {C::Trail, C::Lead, C::Trail}},
        {"OddRunBeforeAndNoTrail", Bytes({0x0D, 0x41}), {true, 0}, {C::LineBreak, C::Printable}},
        {"KatakanaIsNoTrailOfItsOwn", Bytes({0xB1, 0x82, 0xB1}), {}, {C::Katakana, C::Lead, C::Trail}},
        {"EmptyPiece", "", {true, 0x41}, {}},
    };
    for (const EdgeCase& c : cases)
        EXPECT_EQ(ByteClassesOf(c.bytes, c.context), c.want) << c.name;
}

// A dump shows 16 bytes a line. Classifying line by line, each line given
// the run state after the lines before it and the first byte of the next,
// gives the classes of the whole block: a character begun in slot 16 goes
// on in slot 1 of the next line, whatever the run of lead bytes before.
TEST(ByteClass, LineByLineEqualsTheWholeBlock)
{
    std::mt19937 rng(11);
    const int pool[] = {0x81, 0x81, 0x81, 0xE0, 0x82, 0xA0, 0x41, 0x0A, 0x00, 0xFD};
    std::vector<std::string> blocks;
    // Slot 16 starting a character, at every parity of the run before it.
    for (int run = 0; run < 20; ++run)
        blocks.push_back(std::string(15 - (run % 16), 'A') + std::string(static_cast<std::size_t>(run), '\x81')
                         + Bytes({0x82, 0xA0, 0x41}));
    for (int n = 0; n < 300; ++n) {
        std::string s;
        const int len = static_cast<int>(rng() % 100);
        for (int i = 0; i < len; ++i)
            s.push_back(static_cast<char>(pool[rng() % std::size(pool)]));
        blocks.push_back(s);
    }
    for (const std::string& block : blocks) {
        for (unsigned char following : {0x00, 0x40}) {
            const std::vector<C> whole = ByteClassesOf(block, {false, following});
            std::vector<C> joined;
            bool odd = false;
            for (std::size_t at = 0; at < block.size(); at += 16) {
                const std::string_view line = std::string_view(block).substr(at, 16);
                const unsigned char next = at + 16 < block.size() ? static_cast<unsigned char>(block[at + 16]) : following;
                const std::vector<C> part = ByteClassesOf(line, {odd, next});
                joined.insert(joined.end(), part.begin(), part.end());
                odd = OddRunAfter(line, odd);
            }
            ASSERT_EQ(joined, whole) << testing::PrintToString(block);
        }
    }
}

TEST(ByteClass, RunStateAfterAPiece)
{
    struct Case {
        std::string bytes;
        bool before, after;
    } cases[] = {
        {"", false, false},          {"", true, true},
        {Bytes({0x81}), false, true}, {Bytes({0x81}), true, false},
        {Bytes({0x41, 0x81}), true, true}, {Bytes({0x81, 0x81}), true, true},
        {Bytes({0x81, 0x41}), false, false}, {Bytes({0x41, 0x81, 0x81}), false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OddRunAfter(c.bytes, c.before), c.after) << testing::PrintToString(c.bytes) << " " << c.before;
}

} // namespace
} // namespace peruka
