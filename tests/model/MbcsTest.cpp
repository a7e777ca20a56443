// SPDX-License-Identifier: GPL-3.0-or-later
// The linear classification against a direct transcription of the rules,
// which count back over runs of lead bytes byte by byte.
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


using rules::U;

// Taking int rather than char lets callers write values above 0x7F in braces without a narrowing
// error. The length comes from the list, so a zero byte stays in the string instead of ending it.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Buffers that hit the traps: long runs of lead-set bytes broken by trail,
// control and binary bytes, uniform noise, and Japanese-like text.
std::vector<std::string> RandomBuffers(unsigned seed, int count)
{
    // A fixed seed gives the same buffers on each run, so a reported failure can be repeated.
    std::mt19937 rng(seed);
    // Edges of the lead ranges (0x81, 0x9F, 0xE0, 0xFC) stand beside bytes that are binary alone
    // (0x80, 0xA0, 0xFD, 0x7F) and ASCII values that may also be second bytes (0x40, 0x5C, 0x7E).
    const std::vector<int> traps = {0x81, 0x82, 0x9F, 0xE0, 0xFC, 0xFD, 0x80, 0xA0, 0x7F, 0x7E, 0x5C,
                                    0x41, 0x20, 0x1F, 0x09, 0x0A, 0x0D, 0x00, 0xA1, 0xDF, 0x40};
    std::vector<std::string> out;
    for (int n = 0; n < count; ++n) {
        // A length of 0 can come up too, so the empty buffer needs no case of its own here.
        const int len = static_cast<int>(rng() % 300);
        std::string s;
        const int style = n % 4;
        for (int i = 0; i < len; ++i) {
            int b;
            switch (style) {
            case 0: b = static_cast<int>(rng() & 0xFF); break;
            case 1: b = traps[rng() % traps.size()]; break;
            // One byte in sixteen is a trap and the rest are leads, which makes runs long enough
            // for their parity to matter.
            case 2: b = (rng() % 16 == 0) ? traps[rng() % traps.size()] : (rng() % 2 ? 0x81 : 0xE0); break;
            // Two thirds are leads from 0x88 to 0x8F and one third capital letters. A letter is a
            // valid second byte, so "lead, letter" pairs while "letter, letter" does not.
            default: b = (rng() % 3 == 0) ? 0x41 + static_cast<int>(rng() % 26) : 0x88 + static_cast<int>(rng() % 8); break;
            }
            s.push_back(static_cast<char>(b));
        }
        out.push_back(std::move(s));
    }
    // Every pair of bytes, with a run of leads before it.
    for (int a = 0; a < 256; a += 3)
        for (int b = 0; b < 256; b += 5)
            out.push_back(std::string(static_cast<std::size_t>(a % 7), '\x81') + Bytes({a, b}));
    return out;
}

// The following byte matters when the buffer ends in an unpaired lead: 0x40, 0x41, 0x7E and 0x81
// can complete the pair, while 0x00, 0x0A and 0xFD leave the lead binary.
const std::vector<unsigned char> kFollowing = {0x00, 0x41, 0x0A, 0x40, 0x81, 0xFD, 0x7E};

TEST(MbcsAgreesWithRules, ClassifyBytesEveryByteOfRandomBuffers)
{
    for (const std::string& s : RandomBuffers(1, 2000)) {
        const auto len = static_cast<std::int64_t>(s.size());
        for (unsigned char following : kFollowing) {
            ByteClasses classes;
            ClassifyBytes(s, following, classes);
            // Both sizes are asserted before the loop indexes the vectors, so a short result ends
            // the test instead of being read past its end.
            ASSERT_EQ(classes.kind.size(), s.size());
            ASSERT_EQ(classes.binary.size(), s.size());
            bool anyBinary = false;
            for (std::int64_t k = 0; k < len; ++k) {
                const int kind = rules::Kind(U(s), len, k);
                const bool binary = rules::IsBinary(U(s), len, k, following);
                // Gathered from the rules, not from `classes`, so that ContainsBinary below is
                // checked independently of ClassifyBytes. For an empty buffer it stays false.
                anyBinary = anyBinary || binary;
                ASSERT_EQ(classes.kind[k], kind) << "byte " << k << " of a buffer of " << len;
                ASSERT_EQ(classes.binary[k] != 0, binary) << "byte " << k << " following " << int(following);
            }
            ASSERT_EQ(ContainsBinary(s, following), anyBinary);
        }
    }
}

TEST(MbcsAgreesWithRules, PerByteFunctions)
{
    for (const std::string& s : RandomBuffers(2, 800)) {
        const auto len = static_cast<std::int64_t>(s.size());
        // ByteRunKind is given no length, so it works on a copy with a closing zero byte; at k ==
        // len it looks at that zero.
        const std::string terminated = s + '\0';
        // The range goes one step beyond the buffer at both ends, where the index names no byte
        // and the functions must still agree with the rules.
        for (std::int64_t k = -1; k <= len; ++k) {
            ASSERT_EQ(MbcsByteKind(U(s), len, k), rules::Kind(U(s), len, k)) << k;
            ASSERT_EQ(MbcsByteKind(s, k), rules::Kind(U(s), len, k)) << k;
            // This form counts positions from 1, hence k + 1; k = -1 becomes position 0.
            ASSERT_EQ(MbcsByteKindAt(s, k + 1), rules::Kind(U(s), len, k)) << k;
            ASSERT_EQ(IsBinaryByte(U(s), len, k, 0x41), rules::IsBinary(U(s), len, k, 0x41)) << k;
            if (k >= 0 && k <= len) {
                ASSERT_EQ(ByteRunKind(U(terminated), k), rules::RunKind(U(terminated), k)) << k;
            }
        }
    }
}

TEST(MbcsAgreesWithRules, LongLeadRunsOfEveryParity)
{
    // Runs long enough that a per-byte count back would be felt; the parity
    // at the end decides whether the last bytes pair.
    for (int run : {1000, 1001, 4096, 4097}) {
        // 0x41 and 0x7E can be second bytes, 0x0A and 0x00 cannot. After 1001 leads, 0x41
        // completes the last pair; after 1000 the leads pair among themselves and it stands alone.
        for (int tail : {0x41, 0x0A, 0x00, 0x7E}) {
            const std::string s = std::string(static_cast<std::size_t>(run), '\x81') + static_cast<char>(tail);
            const auto len = static_cast<std::int64_t>(s.size());
            ByteClasses classes;
            ClassifyBytes(s, 0, classes);
            // The last three bytes are the tail and the two leads before it, where the parity
            // shows. The shortest buffer has 1001 bytes, so the index cannot go negative.
            for (std::int64_t k = len - 3; k < len; ++k) {
                EXPECT_EQ(classes.kind[k], rules::Kind(U(s), len, k)) << run << " " << tail << " " << k;
                EXPECT_EQ(classes.binary[k] != 0, rules::IsBinary(U(s), len, k, 0)) << run << " " << k;
            }
        }
    }
}

// The 64-at-once run rule against the byte-by-byte one: random lead masks,
// runs across the whole group, and both carries in.
TEST(MbcsAgreesWithRules, PairLeadsOfSixtyFourBytesAtOnce)
{
    std::mt19937_64 rng(11);
    // Edge masks come first: no lead, all leads, only the lowest or highest bit, alternate bits,
    // and a run filling either half.
    std::vector<std::uint64_t> masks = {0, ~std::uint64_t{0}, 1, std::uint64_t{1} << 63, 0x5555555555555555ULL,
                                        0xAAAAAAAAAAAAAAAAULL, 0x00000000FFFFFFFFULL, 0xFFFFFFFF00000000ULL};
    for (int i = 0; i < 500; ++i)
        masks.push_back(rng() & rng()); // leads in runs of every length
    for (const std::uint64_t lead : masks) {
        // A carry of 1 means that the byte before the group opened a pair, so the group's first
        // byte is its second byte, even if it looks like a lead.
        for (const unsigned carry : {0u, 1u}) {
            std::uint64_t expected = 0;
            // `odd` says that the previous byte opened a pair. With lead bits 0b111 and no carry,
            // bytes 0 and 2 open pairs, giving 0b101; with the carry only byte 1 does, giving
            // 0b010.
            bool odd = carry != 0;
            for (int k = 0; k < 64; ++k) {
                const bool isLead = (lead >> k) & 1;
                if (isLead && !odd)
                    expected |= std::uint64_t{1} << k;
                odd = isLead && !odd;
            }
            EXPECT_EQ(mbcs::PairLeads64(lead, carry), expected) << std::hex << lead << " carry " << carry;
        }
    }
}

TEST(MbcsAgreesWithRules, PosSingleByteSkipsSecondBytes)
{
    for (const std::string& s : RandomBuffers(3, 600)) {
        const auto len = static_cast<std::int64_t>(s.size());
        // These three characters lie in the range of second bytes, so a plain byte search would
        // also find them inside pairs.
        for (char ch : {'~', '\\', '@'}) {
            for (std::int64_t start = 0; start <= len + 1; start += 7) {
                std::int64_t expected = 0;
                // Positions count from 1 and 0 means not found. The test of `start` sits in the
                // loop condition so that start 0 finds nothing and s[p - 1] is never read at index
                // -1.
                for (std::int64_t p = start; start >= 1 && p <= len; ++p) {
                    if (s[p - 1] == ch && rules::Kind(U(s), len, p - 1) == 0) {
                        expected = p;
                        break;
                    }
                }
                ASSERT_EQ(PosSingleByte(ch, s, start), expected) << "start " << start;
            }
        }
    }
}

// ---- worked cases ---------------------------------------------------------

struct KindCase {
    const char* name;
    std::string bytes;
    unsigned char following;
    // One entry per byte: 0 for a single byte, 1 for the first of a pair, 2 for the second. The
    // test indexes this and `binary` without a check, so both must be as long as `bytes`.
    std::vector<int> kinds;
    std::vector<int> binary;
    // GoogleTest finds this friend by argument-dependent lookup and uses it to print the parameter
    // when a case fails.
    friend void PrintTo(const KindCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("bytes", c.bytes)
            ("following", c.following)
            ("kinds", c.kinds)
            ("binary", c.binary);
    }
};

class MbcsCases : public testing::TestWithParam<KindCase> {};

TEST_P(MbcsCases, KindsAndBinaryFlags)
{
    const KindCase& c = GetParam();
    const auto len = static_cast<std::int64_t>(c.bytes.size());
    for (std::int64_t k = 0; k < len; ++k) {
        EXPECT_EQ(MbcsByteKind(U(c.bytes), len, k), c.kinds[k]) << "kind of byte " << k;
        EXPECT_EQ(IsBinaryByte(U(c.bytes), len, k, c.following), c.binary[k] != 0) << "binary byte " << k;
    }
}

// In OddLeadRunBeforeCarriageReturn the first two 0x81 pair, and the third meets 0x0D, which is no
// second byte, so both are single and binary. The names become test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Examples, MbcsCases,
    testing::Values(
        KindCase{"ValidPair", Bytes({0x82, 0xA0}), 0, {1, 2}, {0, 0}},
        KindCase{"LoneLeadAtEndBeforeZero", Bytes({0x41, 0x82}), 0, {0, 0}, {0, 1}},
        KindCase{"LoneLeadAtEndBeforeNextBlocksTrail", Bytes({0x41, 0x82}), 0xA0, {0, 0}, {0, 0}},
        KindCase{"LeadBeforeLineFeedMakesBothBinary", Bytes({0x82, 0x0A}), 0, {0, 0}, {1, 1}},
        KindCase{"TildeAsSecondByte", Bytes({0x81, 0x7E, 0x7E}), 0, {1, 2, 0}, {0, 0, 0}},
        KindCase{"ThreeLeadsThenLetter", Bytes({0x81, 0x81, 0x81, 0x41}), 0, {1, 2, 1, 2}, {0, 0, 0, 0}},
        KindCase{"OddLeadRunBeforeCarriageReturn", Bytes({0x81, 0x81, 0x81, 0x0D}), 0, {1, 2, 0, 0}, {0, 0, 1, 1}},
        KindCase{"EvenLeadRunBeforeCarriageReturn", Bytes({0x81, 0x81, 0x0D}), 0, {1, 2, 0}, {0, 0, 0}},
        KindCase{"BinarySingles", Bytes({0x00, 0x7F, 0x80, 0xA0, 0xFD, 0xFF, 0x09}), 0, {0, 0, 0, 0, 0, 0, 0},
                 {1, 1, 1, 1, 1, 1, 0}},
        KindCase{"HalfWidthKatakanaIsText", Bytes({0xB1, 0xDF}), 0, {0, 0}, {0, 0}},
        KindCase{"ZeroNeverPairs", Bytes({0x81, 0x00}), 0, {0, 0}, {1, 1}}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(Mbcs, NeedsNotationCountsControlsOnlyWhenAsked)
{
    // CR, LF and TAB are control bytes but not binary, so the flag alone changes the answer for
    // this text.
    const std::string lines = "A\r\nB\tC";
    EXPECT_FALSE(NeedsNotation(lines, false));
    EXPECT_TRUE(NeedsNotation(lines, true));
    EXPECT_TRUE(NeedsNotation(Bytes({0x41, 0x00}), false));
    EXPECT_FALSE(NeedsNotation("", true));
    EXPECT_FALSE(ContainsBinary(""));
}

TEST(Mbcs, MissingBufferAndOutOfRangeIndexes)
{
    EXPECT_EQ(MbcsByteKind(nullptr, 4, 0), 0);
    EXPECT_FALSE(IsBinaryByte(nullptr, 4, 0));
    const std::string s = Bytes({0x00});
    EXPECT_FALSE(IsBinaryByte(U(s), 1, 1));
    // The length passed decides, not the string: with length 0 even index 0 is outside. The next
    // check shows that the same byte is binary once it is in range.
    EXPECT_FALSE(IsBinaryByte(U(s), 0, 0));
    EXPECT_TRUE(IsBinaryByte(U(s), 1, 0));
    // The only valid start in a one-character string is 1, so 0 and 2 both give "not found"
    // although the character is there.
    EXPECT_EQ(PosSingleByte('~', "~", 0), 0);
    EXPECT_EQ(PosSingleByte('~', "~", 2), 0);
    EXPECT_EQ(PosSingleByte('~', "", 1), 0);
}

} // namespace
} // namespace peruka
