// SPDX-License-Identifier: GPL-3.0-or-later
// The division rule, by which a file becomes items or blocks, on both lists.
#include "ListContractSupport.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

namespace peruka::testing {
namespace {

using Sizes = std::vector<std::size_t>;

// One row of the table: a stream of 'x' with some bytes patched, the two arguments, and the sizes
// of the resulting items in order. An expected size of 0 is an item of its own, not the absence of
// one.
struct Division {
    const char* name;
    std::size_t length;                                // of an all-'x' stream
    std::vector<std::pair<std::size_t, char>> patches; // bytes set in it
    std::int32_t divCount;
    std::int32_t divSize;
    Sizes expected;
    friend void PrintTo(const Division& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("length", c.length)
            ("patches", c.patches)
            ("divCount", c.divCount)
            ("divSize", c.divSize)
            ("expected", c.expected);
    }
};

// Patches are written without a bounds check, so each offset has to be below the length.
std::string StreamOf(const Division& d)
{
    std::string bytes(d.length, 'x');
    for (const auto& [at, byte] : d.patches)
        bytes[at] = byte;
    return bytes;
}

template <class List>
void ExpectDivision(const Division& d)
{
    const std::string bytes = StreamOf(d);
    std::istringstream in(bytes);
    // Starting at the end shows that loading does not depend on where the caller left the stream.
    in.seekg(0, std::ios::end); // the rule seeks to the start itself
    List list;
    // Filled before the log is attached, so these events are not recorded. The old item must be
    // gone afterwards.
    Fill(list, {"old"});
    EventLog<List> log(list);
    list.LoadDividedFromStream(in, d.divCount, d.divSize);

    Sizes sizes;
    for (const std::string& item : Items(list))
        sizes.push_back(item.size());
    EXPECT_EQ(sizes, d.expected);
    // Compares with a prefix only, because a positive divCount may leave the rest of the stream
    // unread: two pieces of 1024 from 5000 bytes hold the first 2048.
    EXPECT_EQ(list.Memory(), std::string_view(bytes).substr(0, static_cast<std::size_t>(list.Size())));
    EXPECT_TRUE(StorageIsSound(list));
    // The events are one pair for clearing and one for each item, so three pieces give "cdcdcdcd"
    // and an empty stream gives just "cd".
    std::string events = "cd"; // Clear
    for (std::size_t k = 0; k < d.expected.size(); ++k)
        events += "cd";
    EXPECT_EQ(log.events, events);
}

class DivisionTable : public ::testing::TestWithParam<Division> {};

TEST_P(DivisionTable, OnBothLists)
{
    ExpectDivision<TDataList>(GetParam());
    ExpectDivision<TInfoList>(GetParam());
}

constexpr char CR = '\r';
constexpr char Lead = '\x82';

// The number of pieces follows from the length before any is extended: 2049 bytes make three. If
// the first ends in a CR or a lead byte it takes one more byte, giving 1025, 1024 and 0, and the
// emptied piece stays as an item. Whether a byte is a lead depends on those before it: of two 0x82
// bytes the second is a trail, of three the third is a lead again. The last piece is not extended,
// so a divCount of 1 cuts at 1024 even on a CR.
INSTANTIATE_TEST_SUITE_P(
    Lists, DivisionTable,
    ::testing::Values(
        Division{"WholeStreamInPieces", 2049, {}, -1, 1024, {1024, 1024, 1}},
        Division{"ExactMultiple", 2048, {}, -1, 1024, {1024, 1024}},
        Division{"CarriageReturnTakesTheNextByte", 2049, {{1023, CR}}, -1, 1024, {1025, 1024, 0}},
        Division{"LeadByteTakesItsTrail", 2049, {{1023, Lead}}, -1, 1024, {1025, 1024, 0}},
        Division{"LeadByteWithoutValidTrailStillExtends", 2049, {{1023, Lead}, {1024, '\n'}}, -1, 1024,
                 {1025, 1024, 0}},
        Division{"SecondPieceExtended", 2049, {{2047, CR}}, -1, 1024, {1024, 1025, 0}},
        Division{"TwoLeadBytesEndInATrail", 2049, {{1022, Lead}, {1023, Lead}}, -1, 1024, {1024, 1024, 1}},
        Division{"ThreeLeadBytesEndInALead", 2049, {{1021, Lead}, {1022, Lead}, {1023, Lead}}, -1, 1024,
                 {1025, 1024, 0}},
        Division{"TrailByteAtTheEndIsNotExtended", 2049, {{1022, Lead}, {1023, '\xA0'}}, -1, 1024,
                 {1024, 1024, 1}},
        Division{"LastPieceNeverExtended", 2049, {{2048, CR}}, -1, 1024, {1024, 1024, 1}},
        Division{"ExtensionEmptiesTheLastPiece", 1025, {{1023, CR}}, -1, 1024, {1025, 0}},
        Division{"ExtensionShortensTheLastPiece", 2048, {{1023, CR}, {2047, CR}}, -1, 1024, {1025, 1023}},
        Division{"ExtensionAtTheEndOfTheStreamFindsNoByte", 2049, {{1023, CR}, {2048, CR}}, -1, 1024,
                 {1025, 1024, 0}},
        Division{"DivCountZeroIsOneItemWhateverDivSize", 5000, {{1023, CR}}, 0, 1024, {5000}},
        Division{"AtMostDivCountItems", 5000, {}, 2, 1024, {1024, 1024}},
        Division{"AtMostDivCountItemsExtended", 5000, {{1023, CR}}, 2, 1024, {1025, 1024}},
        Division{"DivCountOneIsNeverExtended", 5000, {{1023, CR}}, 1, 1024, {1024}},
        Division{"FewerBytesThanDivCountPieces", 1500, {}, 5, 1024, {1024, 476}},
        Division{"DivCountLimit", 3000, {}, 1024, 1024, {1024, 1024, 952}},
        Division{"LargestDivSize", 300000, {}, -1, 262144, {262144, 37856}},
        Division{"SixtyFourKilobytePieces", 300000, {}, -1, 65536, {65536, 65536, 65536, 65536, 37856}},
        Division{"WholeFileAsOneBlock", 300000, {}, 0, 65536, {300000}},
        Division{"EmptyStreamLeavesNoItem", 0, {}, -1, 1024, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Division, ManyExtensionsEmptySeveralPiecesAtTheEnd)
{
    // Every piece ends on a CR and takes one more byte; after 2048 pieces of
    // 1025 bytes the stream is spent and the last two pieces are empty.
    const std::string bytes(2050 * 1024, CR);
    std::istringstream in(bytes);
    TDataList list;
    list.LoadDividedFromStream(in, -1, 1024);
    // The count is asserted, not just expected, because the lines below read items by index up to
    // 2049.
    ASSERT_EQ(list.Count(), 2050);
    for (std::int32_t k = 0; k < 2048; ++k)
        ASSERT_EQ(list.View(k).size(), 1025u) << k;
    EXPECT_EQ(list.View(2048).size(), 0u);
    EXPECT_EQ(list.View(2049).size(), 0u);
    EXPECT_EQ(list.Size(), static_cast<std::int32_t>(bytes.size()));
}

// A pair of arguments that must be refused; the stream is fine in every row.
struct BadArguments {
    const char* name;
    std::int32_t divCount;
    std::int32_t divSize;
    friend void PrintTo(const BadArguments& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("divCount", c.divCount)("divSize", c.divSize);
    }
};

class IgnoredDivision : public ::testing::TestWithParam<BadArguments> {};

template <class List>
void ExpectIgnoredDivision(const BadArguments& b)
{
    // Long enough for several pieces, so the call can be refused for its arguments only.
    std::istringstream in(std::string(5000, 'y'));
    List list;
    Fill(list, {"old", "contents"});
    EventLog<List> log(list);
    list.LoadDividedFromStream(in, b.divCount, b.divSize);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"old", "contents"}));
    // Not even the pair for clearing may appear: the arguments are checked before the old items
    // are touched.
    EXPECT_EQ(log.events, "");
}

TEST_P(IgnoredDivision, ChangesNothingAndFiresNothing)
{
    ExpectIgnoredDivision<TDataList>(GetParam());
    ExpectIgnoredDivision<TInfoList>(GetParam());
}

// Most rows break one limit and keep the others. 263168 is 262144 + 1024, a multiple of 1024 that
// is just too large, and a count of 1025 is one above the limit that the table above accepts. The
// size is checked even with a divCount of 0, where it has no effect on the cut.
INSTANTIATE_TEST_SUITE_P(Lists, IgnoredDivision,
                         ::testing::Values(BadArguments{"SizeNotAMultipleOf1024", -1, 1000},
                                           BadArguments{"SizeAbove256K", -1, 263168},
                                           BadArguments{"SizeZero", -1, 0},
                                           BadArguments{"SizeNegative", -1, -1024},
                                           BadArguments{"WholeFileButBadSize", 0, 1023},
                                           BadArguments{"CountBelowMinusOne", -2, 1024},
                                           BadArguments{"CountAbove1024", 1025, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Division, FilesDivideLikeStreamsAndAMissingFileIsAnError)
{
    TempFolder folder;
    std::string bytes(3000, 'z');
    // The CR ends the first piece, so the blocks hold 1025, 1024 and 951 bytes, 3000 together.
    bytes[1023] = CR;
    folder.Put("doc.txt", bytes);
    TInfoList store;
    store.LoadDividedFromFile(folder.File("doc.txt"), -1, 1024);
    ASSERT_EQ(store.Count(), 3);
    EXPECT_EQ(store.View(0).size(), 1025u);
    EXPECT_EQ(store.Memory(), bytes);
    TDataList list;
    list.LoadDividedFromFile(folder.File("doc.txt"), 0, 1024);
    EXPECT_EQ(list.Memory(), bytes);
    EXPECT_THROW(list.LoadDividedFromFile(folder.File("missing.txt"), 0, 1024), std::system_error);
    // The one item is the whole file loaded before: a file that cannot be opened must leave the
    // list as it was.
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
} // namespace peruka::testing
