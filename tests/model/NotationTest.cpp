// SPDX-License-Identifier: GPL-3.0-or-later
// The four notations: worked examples as literals, every byte value, the
// streaming renderings against the rules as defined, and round trips.
#include "model/Notation.h"

#include "model/Mbcs.h"
#include "model/MbcsRules.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace peruka {
namespace {

// Byte lists avoid two traps of string literals: a zero byte would end the text, and a hex escape
// would swallow hex digits that follow it.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Comparing the escaped forms keeps failure messages readable, since Shift-JIS and control bytes
// would garble the output. For example, the bytes 41 00 become A\x00.
std::string Printable(const std::string& s)
{
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up do not compare as negative numbers
    // and reach Hex2 with their real value.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x" + rules::Hex2(c);
        }
    }
    return out;
}

// Random blocks: uniform noise, trap bytes (lead runs, tildes, controls), and
// text-like runs; sizes cross the renderers' internal segment sizes.
std::string RandomBlock(std::mt19937& rng, std::size_t maxLen)
{
    // Besides the lead-range edges and controls, the list holds '0' (0x30) and '-' (0x2D),
    // characters that a dump itself uses as digit and separator.
    static const int traps[] = {0x81, 0x82, 0x9F, 0xE0, 0xFC, 0xFD, 0x80, 0xA0, 0x7F, 0x7E, 0x5C, 0x41,
                                0x20, 0x1F, 0x09, 0x0A, 0x0D, 0x00, 0xA1, 0x40, 0x30, 0x2D};
    // The + 1 makes maxLen itself a possible length; 0 is possible as well.
    const std::size_t len = rng() % (maxLen + 1);
    // The style is drawn once per block, so a block is noise, traps or mostly letters throughout.
    // In the last style one byte in four is a trap.
    const unsigned style = rng() % 3;
    std::string s;
    s.reserve(len);
    for (std::size_t i = 0; i < len; ++i) {
        int b;
        if (style == 0)
            b = static_cast<int>(rng() & 0xFF);
        else if (style == 1)
            b = traps[rng() % std::size(traps)];
        else
            b = rng() % 4 ? 0x41 + static_cast<int>(rng() % 26) : traps[rng() % std::size(traps)];
        s.push_back(static_cast<char>(b));
    }
    return s;
}

// ---- text mode ---------------------------------------------------------------

struct RenderCase {
    const char* name;
    std::string block;
    // Read by the text suite only; the binary and crystal suites share this struct and leave the
    // option at false.
    bool dataOption;
    // The byte assumed to stand after the block. It decides whether a lead byte at the very end is
    // half of a pair or binary; 0 completes no pair.
    unsigned char following;
    std::string expected;
    friend void PrintTo(const RenderCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("block", c.block)
            ("dataOption", c.dataOption)
            ("following", c.following)
            ("expected", c.expected);
    }
};

class TextRendering : public testing::TestWithParam<RenderCase> {};

TEST_P(TextRendering, GivesTheNotation)
{
    const RenderCase& c = GetParam();
    EXPECT_EQ(Printable(BlockToText(c.block, c.dataOption, c.following)), Printable(c.expected));
}

// Once a block needs the notation, binary runs stand in hex between tildes and each text tilde is
// doubled: 7E 00 gives "~~" and then "~00~". Without a binary byte nothing is doubled, so "a~b"
// stays. A tilde that is a pair's second byte belongs to the pair and is not doubled either.
INSTANTIATE_TEST_SUITE_P(
    Examples, TextRendering,
    testing::Values(
        RenderCase{"BinaryRunBetweenLetters", Bytes({0x41, 0x00, 0x01, 0x42}), false, 0, "A~0001~B"},
        RenderCase{"TildeBeforeBinary", Bytes({0x7E, 0x00}), false, 0, "~~~00~"},
        RenderCase{"TildeAfterBinary", Bytes({0x00, 0x7E}), false, 0, "~00~~~"},
        RenderCase{"PlainTextKeepsSingleTildes", "a~b\r\n~", false, 0, "a~b\r\n~"},
        RenderCase{"ValidPairIsText", Bytes({0x82, 0xA0}), false, 0, Bytes({0x82, 0xA0})},
        RenderCase{"LoneLeadAtTheEnd", Bytes({0x82}), false, 0, "~82~"},
        RenderCase{"LoneLeadBeforeTheNextBlocksTrail", Bytes({0x41, 0x82}), false, 0x40, Bytes({0x41, 0x82})},
        RenderCase{"LeadWithoutTrailTakesTheLineFeed", Bytes({0x82, 0x0A}), false, 0, "~820A~"},
        RenderCase{"PairWithTildeSecondByteNotDoubled", Bytes({0x00, 0x81, 0x7E}), false, 0,
                   Bytes({0x7E, 0x30, 0x30, 0x7E, 0x81, 0x7E})},
        RenderCase{"DataOptionEscapesLineEnds", "A\r\nB", true, 0, "A~0D0A~B"},
        RenderCase{"DataOptionOffKeepsLineEnds", "A\r\nB", false, 0, "A\r\nB"},
        RenderCase{"BinaryAtBothEnds", Bytes({0xFF, 0x41, 0xFE}), false, 0, "~FF~A~FE~"},
        RenderCase{"Empty", "", true, 0, ""}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    std::string text;
    // When false the text is taken literally, so "A~0001~B" keeps its tildes and digits.
    bool binaryOperation;
    std::string expected;
    friend void PrintTo(const ParseCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("text", c.text)
            ("binaryOperation", c.binaryOperation)
            ("expected", c.expected);
    }
};

class TextParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(TextParsing, GivesTheBytes)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(Printable(TextToBlock(c.text, c.binaryOperation)), Printable(c.expected));
}

// Decoding is all or nothing. In "~41~x~4~" the first group alone would give "A", but the single
// digit in the last group makes the whole text literal, so a parser must be able to give up what
// it has already decoded. Tildes are paired after double-byte characters are recognised: 81 7E is
// one character, and the "~41~" formed by the next 7E decodes to "A".
INSTANTIATE_TEST_SUITE_P(
    Examples, TextParsing,
    testing::Values(
        ParseCase{"HexRun", "A~0001~B", true, Bytes({0x41, 0x00, 0x01, 0x42})},
        ParseCase{"TwoTildesAreOne", "~~", true, "~"},
        ParseCase{"OddDigitCountKeepsAllLiteral", "A~1~B", true, "A~1~B"},
        ParseCase{"NotHexKeepsAllLiteral", "A~zz~B", true, "A~zz~B"},
        ParseCase{"UnpairedTildeKeepsAllLiteral", "A~B", true, "A~B"},
        ParseCase{"LaterFaultUndoesEarlierDecoding", "~41~x~4~", true, "~41~x~4~"},
        ParseCase{"LowerCaseHex", "~ff~", true, Bytes({0xFF})},
        ParseCase{"LiteralWhenOff", "A~0001~B", false, "A~0001~B"},
        ParseCase{"TildeAsSecondByteIsNoDelimiter", Bytes({0x81, 0x7E, 0x7E, 0x34, 0x31, 0x7E}), true,
                  Bytes({0x81, 0x7E, 0x41})},
        ParseCase{"TypedNotationInPlainText", "x~41~y", true, "xAy"},
        ParseCase{"DoubleByteInsideTildesIsNotHex", Bytes({0x7E, 0x82, 0xA0, 0x7E}), true,
                  Bytes({0x7E, 0x82, 0xA0, 0x7E})},
        ParseCase{"Empty", "", true, ""}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// ---- binary and crystal modes -------------------------------------------------

class BinaryRendering : public testing::TestWithParam<RenderCase> {};

TEST_P(BinaryRendering, GivesTheView)
{
    const RenderCase& c = GetParam();
    const std::string view = BlockToBinary(c.block, c.following);
    EXPECT_EQ(Printable(view), Printable(c.expected));
    // Each byte gives exactly one byte of view, so an offset in the view is also an offset in the
    // block.
    EXPECT_EQ(view.size(), c.block.size());
}

// A line feed is text by itself but not after an unpaired lead: 41 82 0A shows as "A..", because
// 0A cannot complete the pair and is taken as binary together with 82.
INSTANTIATE_TEST_SUITE_P(
    Examples, BinaryRendering,
    testing::Values(RenderCase{"BinaryBytesArePeriods", Bytes({0x00, 0x41, 0xFF}), false, 0, ".A."},
                    RenderCase{"LineEndsAndTabsStay", "a\tb\r\nc\n", false, 0, "a\tb\r\nc\n"},
                    RenderCase{"PairStaysWhole", Bytes({0x82, 0xA0, 0x95, 0x5C}), false, 0,
                               Bytes({0x82, 0xA0, 0x95, 0x5C})},
                    RenderCase{"LoneLeadAtTheEnd", Bytes({0x82}), false, 0, "."},
                    RenderCase{"LeadWithoutTrailTakesTheLineFeed", Bytes({0x41, 0x82, 0x0A}), false, 0, "A.."}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

class CrystalRendering : public testing::TestWithParam<RenderCase> {};

TEST_P(CrystalRendering, KeepsTheReadableText)
{
    const RenderCase& c = GetParam();
    EXPECT_EQ(Printable(BlockToCrystal(c.block, c.following)), Printable(c.expected));
}

// A binary run leaves a space only with text on both sides. It does not merge with a space already
// there, so 41 20 00 42 gives "A", two spaces and "B". In AllBinaryIsEmpty the final 82 counts as
// binary because nothing completes it.
INSTANTIATE_TEST_SUITE_P(
    Examples, CrystalRendering,
    testing::Values(RenderCase{"RunBetweenTextIsOneSpace", Bytes({0x41, 0x42, 0x00, 0x01, 0x43, 0x44}), false, 0, "AB CD"},
                    RenderCase{"RunAtTheStartGoes", Bytes({0x00, 0x41, 0x42}), false, 0, "AB"},
                    RenderCase{"RunAtTheEndGoes", Bytes({0x41, 0x42, 0x00}), false, 0, "AB"},
                    RenderCase{"ExistingSpaceStays", Bytes({0x41, 0x20, 0x00, 0x42}), false, 0, "A  B"},
                    RenderCase{"AllBinaryIsEmpty", Bytes({0x00, 0xFF, 0x80, 0x82}), false, 0, ""},
                    RenderCase{"TextFileUnchanged", "line 1\r\n\tline 2 ~\r\n", false, 0, "line 1\r\n\tline 2 ~\r\n"},
                    RenderCase{"PairsPass", Bytes({0x00, 0x93, 0xFA, 0x96, 0x7B, 0x01}), false, 0,
                               Bytes({0x93, 0xFA, 0x96, 0x7B})}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// ---- dump mode ---------------------------------------------------------------

std::string Line(std::string visible)
{
    // The 76 columns are 8 for the address, 2 spaces, 47 for sixteen hex pairs with separators, 2
    // spaces, 16 characters and 1 spare. With CR LF a line has 78 bytes. Text longer than 76 would
    // be cut here, so callers must stay within it.
    visible.resize(76, ' ');
    return visible + "\r\n";
}

TEST(DumpRendering, TwentyAsciiBytes)
{
    // Twenty bytes fill one line and four slots of the next. The dash stands between the eighth
    // and ninth pairs, so the short second line has a space there.
    const std::string dump = BlockToDump("0123456789ABCDEFGHIJ", 0);
    EXPECT_EQ(dump, Line("00000000  30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46  0123456789ABCDEF")
                        + Line("00000010  47 48 49 4A                                      GHIJ"));
}

TEST(DumpRendering, StartInsideALine)
{
    // Offset 28 is 0x1C: the address is rounded down to 0x10 and the first byte takes slot 12,
    // counted from 0. Its hex pair starts at column 10 + 12 * 3 = 46 and its character at 59 + 12
    // = 71.
    const std::string dump = BlockToDump(Bytes({0x41, 0x42, 0x00, 0x01}), 28);
    std::string expected = Line("00000010");
    expected.replace(46, 11, "41 42 00 01");
    expected.replace(71, 4, "AB..");
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(dump[33], ' ') << "slot 9 is empty, so no dash";
}

TEST(DumpRendering, PairAcrossTwoLines)
{
    // Fifteen letters put the lead byte in the last slot of the first line and its second byte in
    // the first slot of the next.
    std::string block(15, 'a');
    block += Bytes({0x82, 0xA0, 0x41});
    const std::string dump = BlockToDump(block, 0);
    ASSERT_EQ(dump.size(), 2 * kDumpLineLength);
    // Column 74 is the last character slot (59 + 15), so the pair's second byte uses the spare
    // column 75, the 76th of the line.
    EXPECT_EQ(dump.substr(74, 2), Bytes({0x82, 0xA0})) << "both bytes stand in the slot of the first";
    EXPECT_EQ(dump.substr(78, 16), "00000010  A0 41 ");
    EXPECT_EQ(dump.substr(78 + 59, 2), " A") << "the second byte shows as a space on the next line";
}

TEST(DumpRendering, ControlsAndBinaryArePeriods)
{
    const std::string dump = BlockToDump(Bytes({0x09, 0x0D, 0x0A, 0x7F, 0xA0, 0xB1, 0x82}), 0);
    // TAB, CR and LF are periods here, unlike in the binary view, as they would break the line.
    // The katakana byte 0xB1 is shown as it is, and the final 0x82 has no second byte.
    EXPECT_EQ(dump.substr(59, 7), Bytes({'.', '.', '.', '.', '.', 0xB1, '.'}));
}

TEST(DumpRendering, AddressesAreFileOffsets)
{
    const std::string dump = BlockToDump(std::string(40, 'x'), 0x12345678);
    EXPECT_EQ(dump.substr(0, 8), "12345670");
    EXPECT_EQ(dump.substr(78, 8), "12345680");
    EXPECT_EQ(dump.substr(156, 8), "12345690");
    EXPECT_EQ(dump.size(), 3 * kDumpLineLength);
    // An empty block gives no line at all, not even an address, whatever its start.
    EXPECT_EQ(BlockToDump("", 5), "");
}

struct DumpParseCase {
    const char* name;
    std::string text;
    std::string expected;
    friend void PrintTo(const DumpParseCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("text", c.text)("expected", c.expected);
    }
};

class DumpParsing : public testing::TestWithParam<DumpParseCase> {};

TEST_P(DumpParsing, ReadsTheHexColumns)
{
    const DumpParseCase& c = GetParam();
    EXPECT_EQ(Printable(DumpToBlock(c.text)), Printable(c.expected));
}

// Thirty-six bytes, two full lines and a short one, serve as the unedited base for the cases
// below.
const std::string kThreeLines = Line("00000000  30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46  0123456789ABCDEF")
    + Line("00000010  47 48 49 4A 4B 4C 4D 4E-4F 50 51 52 53 54 55 56  GHIJKLMNOPQRSTUV")
    + Line("00000020  57 58 59 5A                                      WXYZ");

// Replacing as many characters as are inserted keeps the length, so the columns after the change
// do not move. The replaced stretch must lie within the string.
std::string Overtype(std::string s, std::size_t at, const std::string& with)
{
    s.replace(at, with.size(), with);
    return s;
}

// Reading starts after the first two spaces of a line, so the address may hold anything. Offset 2
// * 78 + 16 is the first digit of the third pair on the third line: a G there ends the parse after
// 34 bytes. Extra or missing pairs simply lengthen or shorten the result, and without the gap of
// two spaces the pairs are read on into the character column.
INSTANTIATE_TEST_SUITE_P(
    Examples, DumpParsing,
    testing::Values(
        DumpParseCase{"ThreeLines", kThreeLines, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        DumpParseCase{"WithoutTheLastLineEnd", kThreeLines.substr(0, kThreeLines.size() - 2),
                      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        DumpParseCase{"EmptyBlockForm", "00000801       ", ""},
        DumpParseCase{"OvertypedDigitEndsTheParse", Overtype(kThreeLines, 2 * 78 + 16, "G"), Bytes({
            0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
            0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56,
            0x57, 0x58})},
        DumpParseCase{"InsertedByte", Line("00000000  41 42 43  ABC").insert(18, " 7e"), "ABC~"},
        DumpParseCase{"DeletedByte", Line("00000000  41 42 43  ABC").erase(12, 3), "AC"},
        DumpParseCase{"AddressMayHoldAnything", Line("zz-??  - -41 42  AB"), "AB"},
        DumpParseCase{"GapBeforeCharactersDeleted",
                      "00000000  41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50\r\n"
                          + Line("00000010  51 52                                            QR"),
                      "ABCDEFGHIJKLMNOP"},
        DumpParseCase{"PairsReadIntoTheCharacterColumn", "00000000  41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50 "
                                                         "ab cd ef  \r\n",
                      "ABCDEFGHIJKLMNOP\xAB\xCD\xEF"},
        DumpParseCase{"NoTwoSpaces", "0000000041424344\r\n", ""},
        DumpParseCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<DumpParseCase>& info) { return std::string(info.param.name); });

// ---- every byte value ----------------------------------------------------------

bool ShownAsPeriod(int v)
{
    // A lead byte appears in this list because it is judged alone, with no second byte to complete
    // it. TAB, LF and CR fall under v < 0x20, and the caller takes them out again for the
    // notations that treat them as text.
    return v < 0x20 || v == 0x7F || v == 0x80 || v == 0xA0 || v >= 0xFD || (v >= 0x81 && v <= 0x9F)
        || (v >= 0xE0 && v <= 0xFC);
}

TEST(EveryByteValue, ThroughEachNotationAndBack)
{
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        const std::string alone = Bytes({v});
        // A lone byte: a lead byte has no trail, so it is binary like the
        // binary single bytes; TAB, LF and CR are text except in dump mode.
        const bool binary = ShownAsPeriod(v) && v != 0x09 && v != 0x0A && v != 0x0D;
        EXPECT_EQ(BlockToBinary(alone), binary ? "." : alone);
        EXPECT_EQ(BlockToCrystal(alone), binary ? "" : alone);
        EXPECT_EQ(BlockToText(alone, false), binary ? "~" + rules::Hex2(static_cast<unsigned char>(v)) + "~" : alone);
        // Column 59 is the first character slot, where the byte stands because the dump starts at
        // offset 0.
        EXPECT_EQ(BlockToDump(alone, 0)[59], ShownAsPeriod(v) ? '.' : static_cast<char>(v));
        // Slot 0, slot 7 just before the dash, and slot 15 at the line's end are the places where
        // the surroundings of a hex pair differ.
        for (int start : {0, 7, 15}) {
            EXPECT_EQ(DumpToBlock(BlockToDump(alone, start)), alone);
        }
        // Between bytes that force the notation, every value survives text mode.
        for (const std::string& block : {Bytes({0x00, v, 0x00}), Bytes({0x00, v}), Bytes({v, 0x00})}) {
            for (bool d : {false, true}) {
                EXPECT_EQ(TextToBlock(BlockToText(block, d), true), block);
            }
        }
    }
    // All values in order give each byte neighbours that can change its meaning: the 31 leads from
    // 0x81 to 0x9F pair among themselves and the last takes 0xA0, while 0xFC is left facing 0xFD,
    // which completes no pair.
    std::string all;
    for (int v = 0; v < 256; ++v)
        all.push_back(static_cast<char>(v));
    EXPECT_EQ(DumpToBlock(BlockToDump(all, 0)), all);
    EXPECT_EQ(TextToBlock(BlockToText(all, false), true), all);
}

// ---- against the rules as defined, and round trips ----------------------------

TEST(NotationsAgreeWithRules, RandomBlocks)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 1500; ++n) {
        // One block in fifty may reach 70000 bytes; the others stay short to keep the slow
        // comparison with the rules affordable.
        const std::string block = RandomBlock(rng, n % 50 == 0 ? 70000 : 200);
        // A third of the blocks end as if nothing followed; the rest get a random byte, which may
        // complete a lead at the end.
        const unsigned char following = n % 3 == 0 ? 0 : static_cast<unsigned char>(rng());
        const std::int64_t start = static_cast<std::int64_t>(rng() % 100000);
        for (bool d : {false, true}) {
            ASSERT_EQ(BlockToText(block, d, following), rules::Text(block, d, following)) << n;
        }
        ASSERT_EQ(BlockToBinary(block, following), rules::Binary(block, following)) << n;
        ASSERT_EQ(BlockToCrystal(block, following), rules::Crystal(block, following)) << n;
        ASSERT_EQ(BlockToDump(block, start, following), rules::Dump(block, start, following)) << n;
    }
}

TEST(RoundTrip, TextModeWithBinaryOperation)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 3000; ++n) {
        const std::string block = RandomBlock(rng, n % 100 == 0 ? 70000 : 300);
        const unsigned char following = static_cast<unsigned char>(rng());
        for (bool d : {false, true}) {
            const std::string text = BlockToText(block, d, following);
            // A zero byte is binary, so it must always have become hex digits.
            ASSERT_EQ(text.find('\0'), std::string::npos);
            // Text that did not need the notation has no doubled tildes, and parsing it could
            // change it: a block that literally holds "x~41~y" would come back as "xAy". Such a
            // block is therefore compared with its text directly.
            if (NeedsNotation(block, d, following)) {
                ASSERT_EQ(TextToBlock(text, true), block) << n;
            } else {
                ASSERT_EQ(text, block);
            }
        }
    }
}

TEST(RoundTrip, DumpAtEveryStartOffsetWithAndWithoutTheLastLineEnd)
{
    std::mt19937 rng(13);
    for (int n = 0; n < 400; ++n) {
        const std::string block = RandomBlock(rng, n % 40 == 0 ? 40000 : 100);
        for (std::int64_t start = 0; start < 16; ++start) {
            // Adding multiples of 16 changes the address but not the slot, so `start` alone
            // selects the column of the first byte.
            const std::string dump = BlockToDump(block, start + 16 * (n % 5));
            ASSERT_EQ(DumpToBlock(dump), block) << n << " at " << start;
            // An empty block has an empty dump, where size() - 2 would wrap round to a huge
            // number.
            if (dump.size() >= 2) {
                ASSERT_EQ(DumpToBlock(std::string_view(dump).substr(0, dump.size() - 2)), block) << n;
            }
        }
    }
}

class Collect final : public NotationSink {
public:
    // The piece is copied during the call, so the renderer may reuse its buffer afterwards.
    void Write(std::string_view piece) override { text.append(piece); }
    std::string text;
};

// Cut points at random, with cuts inside lead runs, inside pairs and inside
// binary runs; dump cuts fall on line starts.
std::vector<std::size_t> Cuts(std::mt19937& rng, std::size_t size, std::int64_t lineAlign)
{
    std::vector<std::size_t> cuts = {0};
    for (std::size_t at = 0;;) {
        at += 1 + rng() % 97;
        // A negative lineAlign asks for cuts anywhere; otherwise it is the dump's start offset.
        // With offset 5 and at = 20 the sum 25 is 9 into a line, so 7 is added: 27 + 5 = 32 starts
        // a line. The outer % 16 adds nothing when the cut is already on a line start.
        if (lineAlign >= 0)
            at += (16 - (static_cast<std::int64_t>(at) + lineAlign) % 16) % 16;
        if (at >= size)
            break;
        cuts.push_back(at);
    }
    // The size closes the last part. For an empty block the result is {0, 0}, one empty part, so
    // the callers' loops still run once.
    cuts.push_back(size);
    return cuts;
}

// Crystal parts that do not look back, joined by the rule of CrystalJoin.
std::string JoinOpenCrystalParts(const std::string& block, const std::vector<std::size_t>& cuts,
                                 unsigned char following)
{
    std::string joined;
    // `wrote` says that some text has been output; `space` says that a binary run has been seen
    // since the last text and is owed a space if more text comes.
    bool wrote = false, space = false;
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        Collect part;
        const CrystalJoin join = RenderCrystalOpenPart(part, block, cuts[c], cuts[c + 1], following);
        // The space goes in before the part's own text. When "A" and a zero byte are followed by a
        // zero byte and "B", both parts touch the run, but the two conditions share one test, so
        // only one space is written.
        if (join.text) {
            if (space || (wrote && join.binaryFirst))
                joined += ' ';
            wrote = true;
            // A run at the end of the part is only remembered, as it turns into a space only if a
            // later part has text.
            space = join.binaryLast;
        } else if (join.binaryFirst) {
            // A part that is binary throughout writes nothing. It leaves a space owed only when
            // text came before it, so a run at the block's start disappears.
            space = space || wrote;
        }
        joined += part.text;
    }
    return joined;
}

TEST(RenderParts, JoinedGiveTheWholeRendering)
{
    std::mt19937 rng(17);
    for (int n = 0; n < 600; ++n) {
        const std::string block = RandomBlock(rng, n % 60 == 0 ? 20000 : 400);
        const unsigned char following = n % 2 ? 0 : static_cast<unsigned char>(rng());
        const std::int64_t start = static_cast<std::int64_t>(rng() % 1000);
        const bool d = n % 3 == 0;
        // Taken from the whole block and passed to each text part. A part judging only its own
        // bytes might leave a tilde single that the whole rendering doubles.
        const bool notation = NeedsNotation(block, d, following);
        Collect text, binary, crystal, dump;
        // Two separate sets of cuts are used because dump parts must start on line starts, while
        // the other three may be cut inside pairs and runs.
        for (const auto& [cuts, isDump] : {std::pair{Cuts(rng, block.size(), -1), false},
                                           std::pair{Cuts(rng, block.size(), start), true}}) {
            for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
                if (isDump) {
                    RenderDumpPart(dump, block, cuts[c], cuts[c + 1], start, following);
                } else {
                    RenderTextPart(text, block, cuts[c], cuts[c + 1], d, notation, following);
                    RenderBinaryPart(binary, block, cuts[c], cuts[c + 1], following);
                    RenderCrystalPart(crystal, block, cuts[c], cuts[c + 1], following);
                }
            }
        }
        ASSERT_EQ(text.text, BlockToText(block, d, following)) << n;
        // Each part needs the notation when one of its own bytes is binary
        // (or a control byte, with the data option).
        const std::vector<std::size_t> parts = Cuts(rng, block.size(), -1);
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
        const auto size = static_cast<std::int64_t>(block.size());
        // The expected answer asks IsBinaryByte with the whole block in view, because a byte at a
        // part's edge may pair with one in the neighbouring part.
        for (std::size_t c = 0; c + 1 < parts.size(); ++c) {
            bool needs = false;
            for (std::size_t k = parts[c]; k < parts[c + 1]; ++k)
                needs = needs || IsBinaryByte(bytes, size, static_cast<std::int64_t>(k), following)
                        || (d && bytes[k] < 0x20);
            ASSERT_EQ(NeedsNotationPart(block, parts[c], parts[c + 1], d, following), needs) << n << " part " << c;
        }
        ASSERT_EQ(NeedsNotationPart(block, 0, block.size(), d, following), notation) << n;
        ASSERT_EQ(binary.text, BlockToBinary(block, following)) << n;
        ASSERT_EQ(crystal.text, BlockToCrystal(block, following)) << n;
        // New random cuts are used here, so the open parts, which leave the joining to the caller,
        // must give the same text with different boundaries.
        ASSERT_EQ(JoinOpenCrystalParts(block, Cuts(rng, block.size(), -1), following), crystal.text) << n;
        ASSERT_EQ(dump.text, BlockToDump(block, start, following)) << n;
    }
}

TEST(RenderParts, NotationDecidedByALeadRunAcrossLongStretches)
{
    // A run of lead bytes and a CR after it: the CR stands after an odd
    // run, and the last lead before it is binary, exactly when the run is
    // odd. The run starts anywhere in a stretch of text and reaches across
    // the groups that the check takes at once; a part may start inside it.
    for (std::size_t before = 0; before < 70; before += 3) {
        // Every length up to 20 is tried, then steps of 17. As 17 is odd, the longer lengths (37,
        // 54, 71 and so on) keep alternating between odd and even.
        for (std::size_t run = 1; run <= 200; run += run < 20 ? 1 : 17) {
            const std::string block =
                std::string(before, 'a') + std::string(run, '\x81') + "\r" + std::string(90, 'b');
            // An even run pairs up completely and the CR is ordinary text, which needs no notation
            // without the data option.
            const bool odd = run % 2 == 1;
            ASSERT_EQ(NeedsNotation(block, false), odd) << before << " " << run;
            ASSERT_EQ(NeedsNotationPart(block, 0, block.size(), false), odd) << before << " " << run;
            // The starts are just after the first lead, in the middle of the run and on the CR
            // itself. The parity must come from before `from`: with a run of one, a part that
            // starts on the CR still needs the notation, because the lead before it makes the CR
            // binary.
            for (const std::size_t from : {before + 1, before + run / 2, before + run})
                ASSERT_EQ(NeedsNotationPart(block, from, block.size(), false), odd)
                    << before << " " << run << " " << from;
        }
    }
}

TEST(RenderParts, CrystalLooksBackPastLongBinaryRuns)
{
    // The text before the run decides whether the run becomes a space.
    const std::string block = "ab" + std::string(20000, '\0') + "cd";
    Collect joined;
    RenderCrystalPart(joined, block, 0, 10000);
    // This part lies wholly inside the run and writes nothing. The next one begins with the run's
    // last zero byte and has to find "ab" some 20000 bytes back before it may write the space.
    RenderCrystalPart(joined, block, 10000, 20001);
    RenderCrystalPart(joined, block, 20001, block.size());
    EXPECT_EQ(joined.text, "ab cd");
    Collect alone;
    // Here only zero bytes come before the "x", however far one looks back, so no space is due.
    RenderCrystalPart(alone, std::string(9000, '\0') + "x", 8000, 9001);
    EXPECT_EQ(alone.text, "x");
    // Parts that do not look back: the join carries the state across parts
    // that hold no text, and no space comes before the first text.
    EXPECT_EQ(JoinOpenCrystalParts(block, {0, 10000, 20001, block.size()}, 0), "ab cd");
    // The small cuts put "a", "b" and the first zero byte in parts of their own. The space must
    // then survive a part with no text before "cd" uses it up.
    EXPECT_EQ(JoinOpenCrystalParts(block, {0, 1, 2, 3, 20002, block.size()}, 0), "ab cd");
    // Leading parts without text owe no space, and the one owed after "x" is never written because
    // no text follows.
    EXPECT_EQ(JoinOpenCrystalParts(std::string(9000, '\0') + "x\x01", {0, 8000, 9000, 9001, 9002}, 0), "x");
}

TEST(TextParsingAgreesWithRules, EditedTexts)
{
    // Renderings edited at random, and texts made of the bytes that matter
    // to the parser: tildes, digits, letters that are no digits, lead bytes.
    std::mt19937 rng(29);
    // The tilde is listed twice so that it is drawn twice as often, which gives more pairs of
    // delimiters.
    const char pieces[] = {'~', '~', '0', '9', 'a', 'F', 'g', '\x81', '\x95', '\xE0', '\x5C', ' '};
    for (int n = 0; n < 5000; ++n) {
        std::string text;
        if (n % 2 == 0) {
            // Up to three bytes of a real rendering are overwritten. The check for empty text
            // comes first because taking a remainder by a size of zero is undefined.
            text = BlockToText(RandomBlock(rng, 60), n % 4 == 0);
            for (int c = static_cast<int>(rng() % 4); c > 0 && !text.empty(); --c)
                text[rng() % text.size()] = pieces[rng() % std::size(pieces)];
        } else {
            for (std::size_t len = rng() % 40; len > 0; --len)
                text.push_back(pieces[rng() % std::size(pieces)]);
        }
        ASSERT_EQ(Printable(TextToBlock(text, true)), Printable(rules::TextToBlock(text, true))) << Printable(text);
    }
}

TEST(DumpParsingAgreesWithRules, EditedDumps)
{
    // Dumps edited the way a user's keys and a careless paste edit them:
    // characters overtyped, deleted and inserted, lines cut short.
    std::mt19937 rng(19);
    // The space is listed twice because two spaces together steer the parser: they open the hex
    // columns and close them.
    const char edits[] = {' ', ' ', '-', 'G', '0', 'a', 'F', '\r', '\n', '~', '\x82'};
    for (int n = 0; n < 3000; ++n) {
        std::string text = BlockToDump(RandomBlock(rng, 120), static_cast<std::int64_t>(rng() % 64));
        const int changes = static_cast<int>(rng() % 6);
        // An erase or a resize can leave nothing, so the emptiness check runs again before each
        // change, ahead of the remainder by the size.
        for (int c = 0; c < changes && !text.empty(); ++c) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 4) {
            case 0: text[at] = edits[rng() % std::size(edits)]; break;
            // The count may run past the end of the text; erase then stops at the end.
            case 1: text.erase(at, 1 + rng() % 4); break;
            case 2: text.insert(at, 1, edits[rng() % std::size(edits)]); break;
            default: text.resize(at); break;
            }
        }
        const std::string expected = rules::DumpToBlock(text);
        ASSERT_EQ(Printable(DumpToBlock(text)), Printable(expected)) << Printable(text);
        // The same parse taken in pieces, each resuming where the last stopped.
        std::string pieces;
        std::size_t at = 0;
        // The cut moves on by 1 to 200 bytes a round and may pass the end of the text.
        // AppendDumpLines returns where to resume, and npos once the parse is over, which ends the
        // loop.
        for (std::size_t cut = 1 + rng() % 200; at != std::string::npos; cut += 1 + rng() % 200) {
            // A call may stop beyond its cut, for instance after finishing the line the cut fell
            // in. The position is then ahead of the next cut too, perhaps, and only the cut
            // advances until it has passed it.
            if (at < cut)
                at = AppendDumpLines(pieces, text, at, cut);
        }
        ASSERT_EQ(Printable(pieces), Printable(expected)) << Printable(text);
    }
}

TEST(DumpParsingAgreesWithRules, EveryColumnOfALineChanged)
{
    // Lines of the rendering's exact shape are parsed sixteen bytes at a
    // time: one or two characters changed from any column of the middle line of three
    // (address, pairs, separators, the gap, the character column, the line
    // end) must still give what the parser's rules give, and so must the
    // same text cut short anywhere in the last line.
    // Two spaces in each character column, so that a line ended early
    // there parses differently.
    std::string block;
    // Three full lines of sixteen, with spaces in slots 6 and 7 and otherwise values from 0x41 to
    // 0x70, all of them printable.
    for (int b = 0; b < 48; ++b)
        block.push_back(static_cast<char>(b % 16 == 6 || b % 16 == 7 ? 0x20 : 0x41 + b));
    // The extra line end adds an empty line after the third, so the cuts below also cover text
    // that goes on past the last full line.
    const std::string dump = BlockToDump(block, 0) + "\r\n";
    const std::string changes[] = {" ", "-", "\r", "\n", "G", "f", "0", "\x82", "\r\n", "  "};
    for (std::size_t column = 0; column < kDumpLineLength; ++column) {
        for (const std::string& c : changes) {
            std::string text = dump;
            // As many characters are removed as put in, so the lines after the change keep their
            // place. A change of two characters at column 77 reaches into the first column of the
            // third line.
            text.replace(kDumpLineLength + column, c.size(), c);
            ASSERT_EQ(Printable(DumpToBlock(text)), Printable(rules::DumpToBlock(text)))
                << "column " << column << ": " << Printable(text);
        }
    }
    // The first cut removes the third line entirely and the last leaves the text whole, so the end
    // passes through each column of that line and the extra line end.
    for (std::size_t end = 2 * kDumpLineLength; end <= dump.size(); ++end) {
        const std::string text = dump.substr(0, end);
        ASSERT_EQ(Printable(DumpToBlock(text)), Printable(rules::DumpToBlock(text))) << end;
    }
}

TEST(AppendForms, AddToWhatIsThere)
{
    std::string out = "x";
    AppendBlockToText(out, Bytes({0x00}), false);
    AppendBlockToBinary(out, Bytes({0x00, 0x41}));
    AppendBlockToCrystal(out, Bytes({0x41, 0x00, 0x42}));
    // The starting "x" must survive, followed by "~00~" from the text form, ".A" from the binary
    // form and "A B" from the crystal form.
    EXPECT_EQ(out, "x~00~.AA B");
}

} // namespace
} // namespace peruka
