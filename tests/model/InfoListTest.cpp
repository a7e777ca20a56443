// SPDX-License-Identifier: GPL-3.0-or-later
// What the block store adds to the shared list behaviour: tags, the four
// Get...Text renderings with the dump's start offset and last-line rule, the
// commits, and the "TInfoList" stream with its tag part.
#include "ListContractSupport.h"

#include "model/Notation.h"
#include "model/RangeError.h"

#include <gtest/gtest.h>

#include <sstream>

namespace peruka::testing {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

// Reads the stored bytes through TagView, not the notation that GetBlock shows, and copies them so
// that the result outlives later changes to the store.
Strings Tags(const TInfoList& store)
{
    Strings tags;
    for (std::int32_t i = 0; i < store.Count(); ++i)
        tags.emplace_back(store.TagView(i));
    return tags;
}

// Takes bytes and tag in turn, two strings to a block; an odd string at the end is ignored.
// Strings that contain a zero byte need the s suffix, since a plain literal would be cut there.
void AddTagged(TInfoList& store, const Strings& bytesAndTags)
{
    for (std::size_t k = 0; k + 1 < bytesAndTags.size(); k += 2)
        store.Add(TInfoBlock(bytesAndTags[k], bytesAndTags[k + 1]));
}

// ---- tags

TEST(InfoListTags, TravelWithTheirBlocks)
{
    TInfoList store;
    AddTagged(store, {"c", "tc", "a", "ta", "b", "tb", "a", "ta2"});
    // Moving the first block to index 3 shifts the others down by one: c a b a becomes a b a c.
    // The two equal blocks carry different tags, so a tag that stayed behind or went to the wrong
    // twin would show.
    store.Move(0, 3);
    EXPECT_EQ(Tags(store), (Strings{"ta", "tb", "ta2", "tc"}));
    store.Exchange(0, 3);
    EXPECT_EQ(Items(store), (Strings{"c", "b", "a", "a"}));
    EXPECT_EQ(Tags(store), (Strings{"tc", "tb", "ta2", "ta"}));
    store.Sort(true);
    EXPECT_EQ(Items(store), (Strings{"a", "a", "b", "c"}));
    // Only the tags of "b" and "c" are checked, because the order in which the two equal "a"
    // blocks come out of the sort is left open.
    EXPECT_EQ(Tags(store)[2], "tb");
    EXPECT_EQ(Tags(store)[3], "tc");
    // One of the two "a" blocks goes, and the tag list must shrink with it to three entries, one
    // per block.
    EXPECT_EQ(store.DeleteOverlapping(), 1);
    EXPECT_EQ(store.Tags().Count(), 3);
    store.Delete(0);
    EXPECT_EQ(Tags(store), (Strings{"tb", "tc"}));
    store.Clear();
    EXPECT_EQ(store.Tags().Count(), 0);
}

TEST(InfoListTags, GetBlockShowsABinaryTagInNotationWhileCopiesKeepItsBytes)
{
    TInfoList store;
    store.Add(TInfoBlock("data"s, "t\x01"s));
    EXPECT_EQ(store.GetBlock(0).Tag, "t~01~");
    EXPECT_EQ(store.GetBlock(0).View(), "data");
    EXPECT_EQ(store.TagView(0), "t\x01");
    EXPECT_EQ(store.CopyBlock(0).Tag, "t\x01");
    // A move must not turn the stored tag into its notation.
    store.Add(TInfoBlock("more"s, "u"s));
    store.Move(0, 1);
    EXPECT_EQ(store.TagView(1), "t\x01");
}

TEST(InfoListTags, SetTagStoresTheCharactersAsTheyAre)
{
    TInfoList store;
    AddTagged(store, {"a", "", "b", ""});
    store.SetBinaryOperation(true);
    // The four characters would read as the single byte 'A' if they were taken as notation. Tags
    // are not decoded here, even with binary operation on.
    store.SetTag(1, "~41~");
    EXPECT_EQ(Tags(store), (Strings{"", "~41~"}));
    EXPECT_RANGE_ERROR(store.SetTag(2, "x"), "2 is not within the valid range of 0..1");
}

TEST(InfoListTags, DivisionTagsBlocksInDecimal)
{
    // One byte more than twelve pieces makes a thirteenth block. Going past index 9 is what tells
    // decimal tags from hexadecimal ones, where the last would be "C".
    std::istringstream in(std::string(12 * 1024 + 1, 'q'));
    TInfoList store;
    store.LoadDividedFromStream(in, -1, 1024);
    ASSERT_EQ(store.Count(), 13);
    EXPECT_EQ(store.TagView(0), "0");
    EXPECT_EQ(store.TagView(9), "9");
    EXPECT_EQ(store.TagView(12), "12");
}

TEST(InfoListTags, AddListTakesTheOtherStoresTags)
{
    TInfoList other;
    AddTagged(other, {"x", "tx", "y", "ty"});
    TInfoList store;
    AddTagged(store, {"a", "ta"});
    EXPECT_EQ(store.AddList(other), 2);
    EXPECT_EQ(Tags(store), (Strings{"ta", "tx", "ty"}));
    EXPECT_EQ(store.DeleteList(other), 2);
    EXPECT_EQ(Tags(store), (Strings{"ta"}));
}

TEST(InfoListTags, AssignCopiesTagsButNotTheOwnersSettings)
{
    TInfoList source;
    AddTagged(source, {"x", "tx", "y", "ty"});
    // Each setting is given a value that differs from that of a new store, so that one copied
    // along with the blocks would be noticed below.
    source.SetBlockOption(true);
    source.SetTagStr("/home/user/a.txt");
    source.SetDataOption(true);
    TInfoList store;
    store.Assign(source);
    EXPECT_EQ(Items(store), (Strings{"x", "y"}));
    EXPECT_EQ(Tags(store), (Strings{"tx", "ty"}));
    EXPECT_FALSE(store.BlockOption());
    EXPECT_EQ(store.TagStr(), "");
    EXPECT_FALSE(store.DataOption());
}

// ---- replace and commits

TEST(InfoListReplace, WithoutOverlappingEqualBytesElsewhereChangeNothingAndItsOwnOnlyTheTag)
{
    TInfoList store;
    AddTagged(store, {"b0", "0", "b1", "1", "b2", "2", "b3", "3"});
    store.SetAllowOverlapping(false);
    EventLog<TInfoList> log(store);
    // The bytes "b3" already stand at index 3, so the replacement at index 1 is refused as a
    // whole, its tag included.
    store.Replace(1, TInfoBlock("b3"s, "new"s));
    EXPECT_EQ(Items(store), (Strings{"b0", "b1", "b2", "b3"}));
    EXPECT_EQ(Tags(store), (Strings{"0", "1", "2", "3"}));
    // Here the equal bytes are the block's own, so nothing is duplicated and the new tag is taken.
    // The log stays empty through both calls: a change of the tag alone is not reported.
    store.Replace(1, TInfoBlock("b1"s, "new"s));
    EXPECT_EQ(Items(store), (Strings{"b0", "b1", "b2", "b3"}));
    EXPECT_EQ(Tags(store), (Strings{"0", "new", "2", "3"}));
    EXPECT_EQ(log.events, "");
}

TEST(InfoListCommit, PutTextStoresTheBytesWithAnEmptyTagAsTwoPairs)
{
    TInfoList store;
    AddTagged(store, {"a", "0", "b", "1", "c", "2"});
    store.SetBinaryOperation(true);
    EventLog<TInfoList> log(store);
    // With binary operation on, ~00~ is read as one zero byte, so six characters are stored as
    // three bytes. The block's former tag "2" is lost, because a commit from the editor carries
    // none.
    store.PutText(2, "X~00~Y");
    EXPECT_EQ(log.events, "cdcd");
    EXPECT_EQ(store.Count(), 3);
    EXPECT_EQ(store.View(2), "X\0Y"s);
    EXPECT_EQ(Tags(store), (Strings{"0", "1", ""}));
}

TEST(InfoListCommit, EmptyEditorTextLeavesAnEmptyBlockInPlace)
{
    TInfoList store;
    AddTagged(store, {"a", "0", "b", "1"});
    store.PutText(0, "");
    store.PutDump(1, "");
    EXPECT_EQ(Items(store), (Strings{"", ""}));
    EXPECT_EQ(store.Count(), 2);
}

TEST(InfoListCommit, AStoreWithoutBlocksRendersIndexZeroButRefusesACommit)
{
    TInfoList store;
    EXPECT_EQ(store.GetText(0), "");
    // A dump without bytes is still one line: eight address digits and seven spaces, 15 characters
    // in all.
    EXPECT_EQ(store.GetDumpText(0), "00000000       ");
    // With no blocks the valid range is written as 0..-1. Rendering accepts index 0 all the same,
    // so an editor can show an empty store but cannot commit to it.
    EXPECT_RANGE_ERROR(store.PutText(0, "x"), "0 is not within the valid range of 0..-1");
    EXPECT_RANGE_ERROR(store.PutDump(0, "x"), "0 is not within the valid range of 0..-1");
}

TEST(InfoListCommit, ANewDocumentIsOneEmptyBlock)
{
    TInfoList store;
    // The result is the index of the new block. One block of no bytes differs from no blocks at
    // all: index 0 now exists and can be committed to.
    EXPECT_EQ(store.AddText("", ""), 0);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.Size(), 0);
    EXPECT_EQ(store.GetText(0), "");
}

// The parameter is the block option: true counts dump addresses from the start of the file, false
// from the start of each block.
class DumpCommit : public ::testing::TestWithParam<bool> {};

TEST_P(DumpCommit, UneditedDumpOfEveryBlockCommitsToTheSameBytes)
{
    TInfoList store;
    store.SetBlockOption(GetParam());
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    // The blocks start at offsets 0, 37, 37 and 53. As 37 and 53 both leave 5 when divided by 16,
    // file addresses put their first byte in the sixth slot, and the block of 16 bytes spreads
    // over two lines. The empty block checks that a dump without bytes commits to no bytes.
    AddTagged(store, {all.substr(0, 37), "0", "", "1", all.substr(37, 16), "2", all.substr(53), "3"});
    // Copied into a string, because Memory() is a view of storage that the commits below rewrite.
    const std::string before(store.Memory());
    for (std::int32_t i = 0; i < store.Count(); ++i)
        store.PutDump(i, store.GetDumpText(i));
    EXPECT_EQ(store.Memory(), before);
    EXPECT_EQ(store.Count(), 4);
}

INSTANTIATE_TEST_SUITE_P(InfoList, DumpCommit, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FileAddresses" : "BlockAddresses"; });

// ---- renderings

TEST(InfoListDump, WorkedExampleOfTwentyBytes)
{
    TInfoList store;
    store.Add(TInfoBlock("0123456789ABCDEFGHIJ"s));
    // A line is 76 characters: address in columns 0 to 7, hex from 10 to 56, characters from 59 to
    // 74 and a closing space. A dash parts the eighth and ninth slots when both are filled. Each
    // line but the last adds CR LF, hence 78 here.
    const std::string line1 = "00000000  30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46  0123456789ABCDEF \r\n";
    const std::string line2 = "00000010  47 48 49 4A" + std::string(38, ' ') + "GHIJ" + std::string(13, ' ');
    ASSERT_EQ(line1.size(), 78u);
    ASSERT_EQ(line2.size(), 76u);
    EXPECT_EQ(store.GetDumpText(0), line1 + line2);
}

TEST(InfoListDump, ABlockOfSixteenBytesIsOneLineWithoutLineBreak)
{
    TInfoList store;
    store.Add(TInfoBlock("ABCDEFGHIJKLMNOP"s));
    const std::string text = store.GetDumpText(0);
    EXPECT_EQ(text.size(), 76u);
    EXPECT_EQ(text.substr(0, 8), "00000000");
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(InfoListDump, BlockOptionStartsAtTheBlocksFileOffset)
{
    TInfoList store;
    AddTagged(store, {std::string(1024, 'a'), "0", std::string(1025, 'b'), "1", "", "2"});
    store.SetBlockOption(true);
    // The empty block starts at 1024 + 1025 = 2049, which is 801 in hex. Without bytes the address
    // is the offset itself, not rounded down to a multiple of 16.
    EXPECT_EQ(store.GetDumpText(2), "00000801       ");
    EXPECT_EQ(store.GetDumpText(1).substr(0, 8), "00000400");
    EXPECT_EQ(store.GetDumpText(3).substr(0, 8), "00000000"); // all blocks: from 0
    store.SetBlockOption(false);
    EXPECT_EQ(store.GetDumpText(2), "00000000       ");
    EXPECT_EQ(store.GetDumpText(1).substr(0, 8), "00000000");
}

TEST(InfoListDump, UnalignedStartFillsTheLineFromItsSlot)
{
    // 41 42 00 01 at file offset 28: one line at 00000010, slots 13 to 16.
    TInfoList store;
    AddTagged(store, {std::string(28, '.'), "0", "AB\x00\x01"s, "1"});
    store.SetBlockOption(true);
    const std::string text = store.GetDumpText(1);
    ASSERT_EQ(text.size(), 76u);
    EXPECT_EQ(text.substr(0, 8), "00000010");
    // Offset 28 is 16 + 12, so twelve slots of three columns stay blank after column 10 and the
    // first byte lands at 10 + 36 = 46. Its character stands at 59 + 12 = 71.
    EXPECT_EQ(text.substr(46, 11), "41 42 00 01");
    // Column 33 holds the dash of a full line; it stays blank because the slots around it are
    // empty.
    EXPECT_EQ(text[33], ' ');
    EXPECT_EQ(text.substr(71, 4), "AB..");
    EXPECT_EQ(text.substr(8, 38), std::string(38, ' '));
}

TEST(InfoListRender, ModesOfOneBlockUseTheByteAfterIt)
{
    TInfoList store;
    AddTagged(store, {"A\x00\x82"s, "0", "\xA0Z"s, "1"});
    // Block 0 ends in a lead byte whose trail opens block 1.
    EXPECT_EQ(store.GetText(0), "A~00~\x82");
    // The zero byte becomes a dot here and a space in GetCrystalText, while GetText spells it out.
    // All three keep the lead byte as it is because 0xA0 follows it in the next block.
    EXPECT_EQ(store.GetBinaryText(0), "A.\x82");
    EXPECT_EQ(store.GetCrystalText(0), "A \x82");
    EXPECT_EQ(store.GetText(1), "~A0~Z"); // alone, 0xA0 is a binary byte
}

TEST(InfoListRender, EmptyBytesGiveEmptyTextExceptInDumpMode)
{
    TInfoList store;
    AddTagged(store, {"", "0"});
    EXPECT_EQ(store.GetText(0), "");
    EXPECT_EQ(store.GetCrystalText(0), "");
    EXPECT_EQ(store.GetBinaryText(0), "");
    EXPECT_EQ(store.GetDumpText(0), "00000000       ");
}

TEST(InfoListRender, IndexMinusOneRendersTheStreamImage)
{
    TInfoList store;
    AddTagged(store, {"ab", "0", "\x01", "1"});
    std::ostringstream out;
    store.SaveToStream(out);
    const std::string image = out.str();
    // The dump joins the six parts into one run: it reads back as the image.
    EXPECT_EQ(DumpToBlock(store.GetDumpText(-1)), image);
    // Binary text has one character for each byte, so the lengths must agree.
    EXPECT_EQ(store.GetBinaryText(-1).size(), image.size());
    // The nine letters are followed by a zero byte, which the text notation writes as four
    // characters: 9 + 4 = 13.
    EXPECT_EQ(store.GetText(-1).substr(0, 13), "TInfoList~00~");
    EXPECT_NE(store.GetCrystalText(-1).find("TInfoList"), std::string::npos);
}

// ---- the "TInfoList" stream

std::string ImageOf(const TInfoList& store)
{
    std::ostringstream out;
    store.SaveToStream(out);
    return out.str();
}

TEST(InfoListStream, RoundTripKeepsBlocksAndTags)
{
    TInfoList store;
    AddTagged(store, {"first", "0", "", "", "\x00\xFF"s, "t\x02"s});
    std::istringstream in(ImageOf(store));
    TInfoList copy;
    copy.LoadFromStream(in);
    EXPECT_EQ(Items(copy), Items(store));
    EXPECT_EQ(Tags(copy), Tags(store));
    // The read position must end exactly behind the tag part, so that data following in the same
    // stream could be read next.
    EXPECT_EQ(static_cast<std::streamoff>(in.tellg()), static_cast<std::streamoff>(ImageOf(store).size()));
}

TEST(InfoListStream, FortyThreeBytesAreIgnoredWithoutEvents)
{
    TInfoList empty;
    const std::string image = ImageOf(empty);
    // The smallest image is two empty lists of 22 bytes each, one for the blocks and one for the
    // tags. One byte less is turned away before anything changes.
    ASSERT_EQ(image.size(), 44u);
    TInfoList store;
    AddTagged(store, {"kept", "k"});
    EventLog<TInfoList> log(store);
    std::istringstream shorter(image.substr(0, 43));
    store.LoadFromStream(shorter);
    EXPECT_EQ(log.events, "");
    EXPECT_EQ(Items(store), (Strings{"kept"}));
}

TEST(InfoListStream, ARejectedTagPartKeepsTheOldTagsFittedToTheNewBlocks)
{
    TInfoList source;
    AddTagged(source, {"x", "tx", "y", "ty", "z", "tz"});
    std::string image = ImageOf(source);
    // The tag part begins after a header of 18 bytes, four offsets of 4 bytes (one more than there
    // are blocks) and the 3 bytes "xyz", so at 37.
    const std::size_t tagPart = 18 + 4 * 4 + 3;
    image[tagPart] = 'X'; // "XDataList"

    TInfoList fewer;
    AddTagged(fewer, {"old", "t-old"});
    std::istringstream in(image);
    fewer.LoadFromStream(in);
    EXPECT_EQ(Items(fewer), (Strings{"x", "y", "z"}));
    // The blocks have loaded although the tag part is refused. One old tag for three blocks is
    // filled up with empty ones; below, four old tags are cut to three.
    EXPECT_EQ(Tags(fewer), (Strings{"t-old", "", ""}));

    TInfoList more;
    AddTagged(more, {"1", "a", "2", "b", "3", "c", "4", "d"});
    std::istringstream again(image);
    more.LoadFromStream(again);
    EXPECT_EQ(Items(more), (Strings{"x", "y", "z"}));
    EXPECT_EQ(Tags(more), (Strings{"a", "b", "c"}));
}

TEST(InfoListStream, ATagListLongerThanTheBlocksIsCut)
{
    TInfoList one;
    AddTagged(one, {"x", "tx"});
    TDataList tags;
    for (const char* t : {"t0", "t1", "t2"})
        tags.AddText(t);
    std::ostringstream out;
    // Keeps the 27 bytes that describe the single block and drops its own tag part, so that the
    // list of three tags can follow in its place.
    out << ImageOf(one).substr(0, 18 + 8 + 1);
    tags.SaveToStream(out);
    std::istringstream in(out.str());
    TInfoList store;
    store.LoadFromStream(in);
    EXPECT_EQ(Items(store), (Strings{"x"}));
    EXPECT_EQ(Tags(store), (Strings{"t0"}));
}

TEST(InfoListStream, BlocksWithoutRoomForATagPartAreRejected)
{
    TInfoList source;
    AddTagged(source, {"x", "tx"});
    std::string image = ImageOf(source);
    TDataList empty;
    std::ostringstream emptyTags;
    empty.SaveToStream(emptyTags);
    // Blocks and a tag part one byte short of the smallest.
    const std::string cut = image.substr(0, 18 + 8 + 1) + emptyTags.str().substr(0, 21);
    TInfoList store;
    AddTagged(store, {"kept", ""});
    EventLog<TInfoList> log(store);
    std::istringstream in(cut);
    store.LoadFromStream(in);
    EXPECT_EQ(Items(store), (Strings{"kept"}));
    // The refusal leaves the contents alone but still sends one pair of events, unlike the image
    // of 43 bytes, which sends none.
    EXPECT_EQ(log.events, "cd");
}

} // namespace
} // namespace peruka::testing
