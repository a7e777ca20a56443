// SPDX-License-Identifier: GPL-3.0-or-later
// What TDataList has of its own: CompareData, GetData's offset, the Array
// renderings, the stream image rendered by GetText(-1).
#include "ListContractSupport.h"

#include "model/Notation.h"
#include "model/RangeError.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <sstream>

namespace peruka::testing {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

// A block as its bytes, or as the missing pointer it is, with its size.
std::string Shown(const TDataBlock& b)
{
    const std::string data = b.Data == nullptr ? std::string("nullptr") : ::testing::PrintToString(b.View());
    return "(" + data + ", " + std::to_string(b.Size) + ")";
}

struct Comparison {
    const char* name;
    TDataBlock a;
    TDataBlock b;
    std::int32_t expected;
    friend void PrintTo(const Comparison& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name).Shown("a", Shown(c.a)).Shown("b", Shown(c.b))("expected", c.expected);
    }
};

const char kShared[] = "abcdef";

class CompareDataTable : public ::testing::TestWithParam<Comparison> {};

TEST_P(CompareDataTable, GivesTheByteDifferenceOrTheLengthDifference)
{
    EXPECT_EQ(TDataList::CompareData(GetParam().a, GetParam().b), GetParam().expected);
    EXPECT_EQ(TInfoList::CompareBlocks(TInfoBlock(GetParam().a.Data, GetParam().a.Size),
                                       TInfoBlock(GetParam().b.Data, GetParam().b.Size)),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    DataList, CompareDataTable,
    ::testing::Values(Comparison{"FirstDifference", TDataBlock("abc"), TDataBlock("abz"), 'c' - 'z'},
                      Comparison{"BytesAreUnsigned", TDataBlock("\xFF"), TDataBlock("\x01"), 0xFE},
                      Comparison{"PrefixIsSmaller", TDataBlock("ab"), TDataBlock("abcd"), -2},
                      Comparison{"Equal", TDataBlock("same"), TDataBlock("same"), 0},
                      Comparison{"BothEmpty", TDataBlock(""), TDataBlock(""), 0},
                      Comparison{"MissingPointerIsEmpty", TDataBlock(nullptr, 5), TDataBlock("abc"), -3},
                      // The same pointer is not read: only the lengths count.
                      Comparison{"SamePointer", TDataBlock(kShared, 4), TDataBlock(kShared, 2), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataList, GetDataGivesAViewAndItsOffset)
{
    TDataList list;
    Fill(list, {"ab", "", "cde"});
    TDataBlock block;
    EXPECT_EQ(list.GetData(2, block), 2);
    EXPECT_EQ(block.View(), "cde");
    EXPECT_EQ(block.Data, list.Memory().data() + 2);
    EXPECT_EQ(list.GetData(1, block), 2);
    EXPECT_EQ(block.Size, 0);
    EXPECT_RANGE_ERROR(list.GetData(3, block), "3 is not within the valid range of 0..2");
}

TEST(DataList, AddFileAndAddTextReturnTheLastIndex)
{
    TempFolder folder;
    folder.Put("a.txt", "file");
    TDataList list;
    EXPECT_EQ(list.AddText("one"), 0);
    EXPECT_EQ(list.AddFile(folder.File("a.txt")), 1);
    EXPECT_EQ(Items(list), (Strings{"one", "file"}));
}

TEST(DataList, ArrayRenderingsConcatenateEachElementAlone)
{
    TDataList list;
    const std::string a = "A\x00"s;
    const std::string b = "\x00"
                          "B"s;
    const TDataBlock parts[] = {TDataBlock(a), TDataBlock(b)};
    // Each element alone loses its binary run at its edge; joined, the run
    // would sit between text and become a space.
    EXPECT_EQ(list.DataArrayToCrystal(parts), "AB");
    EXPECT_EQ(list.DataToCrystal(TDataBlock(a + b)), "A B");
    EXPECT_EQ(list.DataArrayToText(parts), "A~00~~00~B");
    EXPECT_EQ(list.DataArrayToBinary(parts), "A..B");

    // A lead byte at an element's end is followed by 0, not by the next element.
    const std::string lead = "x\x82";
    const std::string trail = "A";
    const TDataBlock split[] = {TDataBlock(lead), TDataBlock(trail)};
    EXPECT_EQ(list.DataArrayToBinary(split), "x.A");
}

TEST(DataList, ArrayDumpJoinsTheBytesFirst)
{
    TDataList list;
    const std::string a = "0123456789";
    const std::string b = "ABCDEFGHIJ";
    const TDataBlock parts[] = {TDataBlock(a), TDataBlock(b)};
    EXPECT_EQ(list.DataArrayToDump(parts, 0), list.DataToDump(TDataBlock(a + b), 0));
    EXPECT_EQ(list.DataArrayToDump({}, 0), "");
    EXPECT_EQ(list.DumpToData(list.DataArrayToDump(parts, 5)), a + b);
}

TEST(DataList, GetTextOfMinusOneRendersTheFivePartsOfTheImage)
{
    TDataList list;
    Fill(list, {"A"});
    EXPECT_EQ(list.GetText(-1), "TDataList~00~"
                                "~01000000~"
                                "~01000000~"
                                "~0000000001000000~"
                                "A");
}

TEST(DataList, ControlBytesNeedTheNotationOnlyUnderDataOption)
{
    TDataList list;
    Fill(list, {"A\r\nB"});
    EXPECT_EQ(list.GetText(0), "A\r\nB");
    list.SetDataOption(true);
    EXPECT_EQ(list.GetText(0), "A~0D0A~B");
    EXPECT_FALSE(list.IsBinary(0));
}

TEST(DataList, ADumpEditedInTheMiddleKeepsWhatCameBefore)
{
    // A non-hexadecimal pair in line 3 ends the parse there.
    TDataList list;
    std::string bytes(40, 'a');
    std::string dump = list.DataToDump(TDataBlock(bytes), 0);
    dump[2 * 78 + 13] = 'G'; // second pair of line 3
    EXPECT_EQ(list.DumpToData(dump), std::string(33, 'a'));
}

} // namespace
} // namespace peruka::testing
