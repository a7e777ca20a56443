// SPDX-License-Identifier: GPL-3.0-or-later
// The code page tables against iconv's CP932 and worked examples.
#include "model/CodePage.h"

#include "model/Mbcs.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

namespace cp = peruka::codepage;

namespace {

// Decodes with a fresh iconv descriptor, so no state carries over from one call to the next. Any
// failed conversion comes back as the marker text, which is longer than one unit and so cannot
// pass for a single decoded character.
std::u16string viaIconv(const std::string& sjis)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    // One CP932 byte yields at most one two-byte unit, so the output cannot run out of room and a
    // failure always concerns the input.
    std::string out(sjis.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(sjis.data());
    char* dst = out.data();
    std::size_t srcLeft = sjis.size(), dstLeft = out.size();
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // An input that ends inside a pair fails too: a lone 82 gives the marker, not an empty string.
    if (r == static_cast<std::size_t>(-1))
        return u"<error>";
    std::u16string u((out.size() - dstLeft) / 2, u'\0');
    // Joins the bytes low first, whatever the host's byte order: 42 30 becomes 0x3042. The
    // unsigned casts keep a byte of 0x80 or more from spreading its sign over the high half.
    for (std::size_t i = 0; i < u.size(); ++i)
        u[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) | (static_cast<unsigned char>(out[2 * i + 1]) << 8));
    return u;
}

// One unit of one or two bytes; its length decides whether the byte functions or the pair
// functions are tested.
struct UnitCase {
    const char* name;
    std::string bytes;
    int character; // -1: none
    // True if encoding the character gives these same bytes back. It is false for units without a
    // character and for duplicates whose character encodes to another unit.
    bool roundTrips;
    friend void PrintTo(const UnitCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("bytes", c.bytes)
            ("character", c.character)
            ("roundTrips", c.roundTrips);
    }
};

// Duplicates stand beside the unit that wins: 87 90 and 81 E0 both decode to 0x2252, but only 81
// E0 comes back from encoding. The names become test names, so they must stay unique and
// alphanumeric.
const UnitCase kUnits[] = {
    {"Letter", "A", 'A', true},
    {"Nul", std::string(1, '\0'), 0, true},
    {"Backslash", "\\", 0x5C, true},
    {"Tilde", "~", 0x7E, true},
    {"Delete", "\x7F", 0x7F, true},
    {"Byte80", "\x80", -1, false},
    {"ByteA0", "\xA0", -1, false},
    {"ByteFD", "\xFD", -1, false},
    {"ByteFF", "\xFF", -1, false},
    {"LoneLead", "\x82", -1, false},
    {"HalfWidthKatakanaFirst", "\xA1", 0xFF61, true},
    {"HalfWidthKatakanaLast", "\xDF", 0xFF9F, true},
    {"Hiragana", "\x82\xA0", 0x3042, true},
    {"IdeographicSpace", "\x81\x40", 0x3000, true},
    {"WaveDash", "\x81\x60", 0xFF5E, true},
    {"FullWidthBackslash", "\x81\x5F", 0xFF3C, true},
    {"TildeTrailByte", "\x81\x7E", 0x00D7, true},
    {"NecDuplicateOfMathSign", "\x87\x90", 0x2252, false},
    {"MathSign", "\x81\xE0", 0x2252, true},
    {"NecSelectedIbmDuplicate", "\xED\x40", 0x7E8A, false},
    {"IbmExtension", "\xFA\x5C", 0x7E8A, true},
    {"UserDefined", "\xF0\x40", 0xE000, true},
    {"TrailBelow40", "\x81\x20", -1, false},
    {"Unassigned", "\x85\x40", -1, false},
    {"TrailDelete", "\x81\x7F", -1, false},
};

class UnitTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitTest, DecodesAndKnowsWhetherItRoundTrips)
{
    const UnitCase& c = GetParam();
    const auto* b = reinterpret_cast<const unsigned char*>(c.bytes.data());
    if (c.bytes.size() == 1) {
        EXPECT_EQ(cp::DecodeByte(b[0]), c.character);
        EXPECT_EQ(cp::ByteRoundTrips(b[0]), c.roundTrips);
    } else {
        EXPECT_EQ(cp::DecodePair(b[0], b[1]), c.character);
        EXPECT_EQ(cp::PairRoundTrips(b[0], b[1]), c.roundTrips);
    }
    const std::u16string decoded = cp::DecodeToUtf16(c.bytes);
    // Holds for the undecodable rows as well, since each gives one U+FFFD. It must stop the test
    // here, because the next check reads the first character.
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(static_cast<int>(decoded[0]), c.character < 0 ? 0xFFFD : c.character);
    if (c.roundTrips) {
        EXPECT_EQ(cp::EncodeFromUtf16(decoded), c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Units, UnitTest, ::testing::ValuesIn(kUnits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, EveryDecodablePairAgreesWithIconv)
{
    int pairs = 0;
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        // Values in this range that are no lead bytes, such as half-width katakana A1 to DF, are
        // units by themselves and form no pairs.
        if (!peruka::IsLeadByte(static_cast<unsigned char>(lead)))
            continue;
        // Starts below 0x40, the lowest valid trail byte, so that rejected pairs are compared as
        // well.
        for (int trail = 0x20; trail <= 0xFC; ++trail) {
            const std::string unit = {static_cast<char>(lead), static_cast<char>(trail)};
            const int c = cp::DecodePair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            const std::u16string ref = viaIconv(unit);
            if (c < 0) {
                EXPECT_TRUE(ref == u"<error>" || ref.size() != 1) << std::hex << lead << ' ' << trail;
                continue;
            }
            ++pairs;
            ASSERT_EQ(ref.size(), 1u) << std::hex << lead << ' ' << trail;
            EXPECT_EQ(static_cast<int>(ref[0]), c);
            // A unit that does not round-trip has a character that encodes
            // to another unit, which does.
            unsigned char back[2];
            const int n = cp::EncodeChar(static_cast<char16_t>(c), back);
            ASSERT_GT(n, 0);
            // The length is tested first, so the second byte is read only if it was written. For
            // 87 90 the character 0x2252 encodes to 81 E0, so this is false and the table must say
            // the same.
            const bool same = n == 2 && back[0] == lead && back[1] == trail;
            EXPECT_EQ(same, cp::PairRoundTrips(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)));
        }
    }
    // Rejected pairs skip the checks above, so a decoder that refused nearly everything could pass
    // without this lower bound.
    EXPECT_GT(pairs, 9000);
}

TEST(CodePage, PrintableAsciiIsItself)
{
    // The editor text copies these bytes straight through.
    for (int b = 0x20; b < 0x7F; ++b) {
        EXPECT_EQ(cp::DecodeByte(static_cast<unsigned char>(b)), b);
        EXPECT_TRUE(cp::ByteRoundTrips(static_cast<unsigned char>(b)));
    }
}

TEST(CodePage, DecodingATextGoesUnitByUnit)
{
    // A lead byte before a byte that is no trail byte stands alone; a pair
    // that does not decode is one replacement character, not two.
    EXPECT_EQ(cp::DecodeToUtf16("a\x82\r\n\x81\x20z"), u"a\uFFFD\r\n\uFFFDz");
    // The trail byte 5C equals the ASCII backslash. Only the second 5C, which follows a complete
    // pair, may become one.
    EXPECT_EQ(cp::DecodeToUtf16("\x95\x5C\\"), u"\u8868\\");
    EXPECT_EQ(cp::DecodeToUtf16(""), u"");
}

TEST(CodePage, EncodingReplacesWhatTheCodePageCannotHold)
{
    // The emoji is two UTF-16 units but gives one question mark, as the single unit U+00E9 does.
    EXPECT_EQ(cp::EncodeFromUtf16(u"A\u00E9\u3042\U0001F600B"), "A?\x82\xA0?B");
    EXPECT_EQ(cp::EncodeFromUtf16(u"\xD800x"), "?x"); // a lone surrogate
    // The length counts the replacement: a character that cannot be encoded still takes one byte.
    EXPECT_EQ(cp::EncodedLength(u'\u00E9'), 1);
    EXPECT_EQ(cp::EncodedLength(u'\u3042'), 2);
}

TEST(CodePage, Utf8Forms)
{
    EXPECT_EQ(cp::SjisToUtf8("\x83\x79\x83\x8B\x83\x4A"), "ペルカ");
    EXPECT_EQ(cp::Utf8ToSjis("ペルカ"), "\x83\x79\x83\x8B\x83\x4A");
    // Two bytes, four bytes and one invalid byte give one question mark each, and the z after them
    // survives.
    EXPECT_EQ(cp::Utf8ToSjis("\xC3\xA9\xF0\x9F\x98\x80\xFFz"), "???z");
    EXPECT_EQ(cp::Utf8ToSjis("\xE3\x81"), "?"); // cut short
}

TEST(CodePage, UnitTableMatchesThePerUnitFunctions)
{
    const cp::UnitTable& t = cp::Units();
    for (int b = 0; b < 256; ++b) {
        const int c = cp::DecodeByte(static_cast<unsigned char>(b));
        // The table marks a missing character with 0xFFFF where the function returns -1.
        EXPECT_EQ(t.character[b], c < 0 ? 0xFFFF : c);
        EXPECT_EQ(t.roundTrips[b] != 0, cp::ByteRoundTrips(static_cast<unsigned char>(b)));
    }
    // Pairs are indexed with the lead byte in the high half: 82 A0 is entry 0x82A0.
    EXPECT_EQ(t.character[0x82A0], 0x3042);
    EXPECT_EQ(t.roundTrips[0x8790], 0);
}

} // namespace
