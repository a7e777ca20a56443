// SPDX-License-Identifier: GPL-3.0-or-later
// The behaviour TDataList and TInfoList share, written once and run on both.
#include "ListContractSupport.h"

#include "model/RangeError.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <sstream>
#include <system_error>

namespace peruka::testing {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

// Typed fixture: a test written once is instantiated for both lists, with TypeParam naming the
// current one. Members are reached through this-> because the base class depends on the template
// parameter, and plain names are not looked up there.
template <class List>
class ListContract : public ::testing::Test {
protected:
    using T = ListTraits<List>;
    List list;
};

using ListTypes = ::testing::Types<TDataList, TInfoList>;
TYPED_TEST_SUITE(ListContract, ListTypes);

// ---- a new list and the range errors

TYPED_TEST(ListContract, NewListIsEmptyWithTwoZeroBytes)
{
    EXPECT_EQ(this->list.Count(), 0);
    EXPECT_EQ(this->list.Size(), 0);
    // There is one offset more than there are items, so offset 0 is valid although no item exists.
    // The errors below show the same split: item indexes run over 0..Count-1, printed as 0..-1,
    // and offsets over 0..Count, printed as 0..0.
    EXPECT_EQ(this->list.GetOffset(0), 0);
    EXPECT_TRUE(this->list.AllowOverlapping());
    EXPECT_FALSE(this->list.BinaryOperation());
    EXPECT_FALSE(this->list.DataOption());
    EXPECT_TRUE(this->list.EventsGate());
    EXPECT_TRUE(StorageIsSound(this->list));
    EXPECT_RANGE_ERROR((void)this->list.View(0), "0 is not within the valid range of 0..-1");
    EXPECT_RANGE_ERROR((void)this->list.GetOffset(1), "1 is not within the valid range of 0..0");
}

TYPED_TEST(ListContract, InsertAppendsAtCountAndRefusesBeyondWithoutEvents)
{
    Fill(this->list, {"a", "b", "c"});
    ListTraits<TypeParam>::Insert(this->list, 3, "d");
    ListTraits<TypeParam>::Insert(this->list, 0, "0");
    ListTraits<TypeParam>::Insert(this->list, 2, "x");
    EXPECT_EQ(Items(this->list), (Strings{"0", "a", "x", "b", "c", "d"}));

    EventLog<TypeParam> log(this->list);
    // With six items Insert takes 0..6, where 6 appends, while Delete needs an existing item and
    // takes 0..5.
    EXPECT_RANGE_ERROR(ListTraits<TypeParam>::Insert(this->list, 7, "e"), "7 is not within the valid range of 0..6");
    EXPECT_RANGE_ERROR(ListTraits<TypeParam>::Insert(this->list, -1, "e"), "-1 is not within the valid range of 0..6");
    EXPECT_RANGE_ERROR(this->list.Delete(6), "6 is not within the valid range of 0..5");
    EXPECT_EQ(log.events, "");
    EXPECT_EQ(this->list.Count(), 6);
    EXPECT_TRUE(StorageIsSound(this->list));
}

TYPED_TEST(ListContract, NegativeOrMissingSizeIsAnIllegalDataSize)
{
    Fill(this->list, {"a"});
    EventLog<TypeParam> log(this->list);
    const char byte = 'x';
    // The lists take different block types. The branch for the other list is discarded at compile
    // time, so its mismatched calls are never instantiated.
    if constexpr (std::is_same_v<TypeParam, TDataList>) {
        EXPECT_RANGE_ERROR(this->list.Insert(0, TDataBlock(&byte, -1)), "Illegal data size -1");
        EXPECT_RANGE_ERROR(this->list.Replace(0, TDataBlock(&byte, -5)), "Illegal data size -5");
        EXPECT_RANGE_ERROR(this->list.Add(TDataBlock(nullptr, 3)), "Illegal data size 3");
    } else {
        EXPECT_RANGE_ERROR(this->list.Insert(0, TInfoBlock(&byte, -1)), "Illegal data size -1");
        EXPECT_RANGE_ERROR(this->list.Replace(0, TInfoBlock(&byte, -5)), "Illegal data size -5");
        EXPECT_RANGE_ERROR(this->list.Add(TInfoBlock(nullptr, 3)), "Illegal data size 3");
    }
    EXPECT_EQ(log.events, "");
    EXPECT_EQ(Items(this->list), (Strings{"a"}));
}

TYPED_TEST(ListContract, EmptyItemsOccupyAnIndexAndDeleteEmptyRemovesThem)
{
    // Six items over two bytes: an empty item has equal start and end offsets and takes no
    // storage, but it still counts and shifts the indexes behind it.
    Fill(this->list, {"", "a", "", "", "b", ""});
    EXPECT_EQ(this->list.Count(), 6);
    EXPECT_EQ(this->list.Size(), 2);
    EXPECT_TRUE(StorageIsSound(this->list));
    EventLog<TypeParam> log(this->list);
    EXPECT_EQ(this->list.DeleteEmpty(), 4);
    EXPECT_EQ(log.events, "cd");
    EXPECT_EQ(Items(this->list), (Strings{"a", "b"}));

    TypeParam none;
    EventLog<TypeParam> silent(none);
    EXPECT_EQ(none.DeleteEmpty(), 0);
    EXPECT_EQ(silent.events, "");
}

TYPED_TEST(ListContract, InsertOfTheListsOwnBytesCopiesThemFirst)
{
    // Inserting at index 1 pushes "defgh" back, so it stays the last item and the source of the
    // next insert. Two items and 40 inserts make 42, with "abc" untouched at index 0.
    Fill(this->list, {"abc", "defgh"});
    // Each insert grows the buffer; the source view must not dangle.
    for (int k = 0; k < 40; ++k)
        ListTraits<TypeParam>::Insert(this->list, 1, this->list.View(this->list.Count() - 1));
    EXPECT_EQ(this->list.Count(), 42);
    EXPECT_EQ(this->list.View(0), "abc");
    for (std::int32_t i = 1; i < 42; ++i)
        EXPECT_EQ(this->list.View(i), "defgh") << i;
    // Item 0 grows from three bytes to five, which shifts the bytes the source view points at, so
    // the replacement has to work from a copy.
    ListTraits<TypeParam>::Replace(this->list, 0, this->list.View(5));
    EXPECT_EQ(this->list.View(0), "defgh");
    EXPECT_TRUE(StorageIsSound(this->list));
}

TYPED_TEST(ListContract, DeleteAndClearKeepTheBuffer)
{
    Fill(this->list, {"one", "", "three", "four"});
    this->list.Delete(2);
    EXPECT_EQ(Items(this->list), (Strings{"one", "", "four"}));
    // The offsets are now 0, 3, 3, 7: the empty item 1 starts and ends at 3, and item 2 starts
    // there as well.
    EXPECT_EQ(this->list.Memory(), "onefour");
    EXPECT_EQ(this->list.GetOffset(2), 3);
    EXPECT_TRUE(StorageIsSound(this->list));
    this->list.Delete(0);
    this->list.Delete(1);
    EXPECT_EQ(Items(this->list), (Strings{""}));
    EXPECT_TRUE(StorageIsSound(this->list));

    EventLog<TypeParam> log(this->list);
    this->list.Clear();
    this->list.Clear(); // fires even on an empty list
    EXPECT_EQ(log.events, "cdcd");
    EXPECT_EQ(this->list.Count(), 0);
    EXPECT_TRUE(StorageIsSound(this->list));
}

TYPED_TEST(ListContract, OffsetsCanMoveOnlyBetweenTheirNeighbours)
{
    Fill(this->list, {"ab", "cd", "ef"});
    // The offsets 0, 2, 4, 6 become 0, 1, 4, 6. Only the border between items 0 and 1 moves, so
    // one byte changes owner while the count and the stored bytes stay the same.
    this->list.SetOffset(1, 1);
    EXPECT_EQ(Items(this->list), (Strings{"a", "bcd", "ef"}));
    EXPECT_RANGE_ERROR(this->list.SetOffset(4, 0), "4 is not within the valid range of 0..3");
    // 7 is outside the whole buffer, 0..6, and also outside the neighbours' range, 0..4. The
    // message names the wider range, so that check runs first.
    EXPECT_RANGE_ERROR(this->list.SetOffset(1, 7), "7 is not within the valid range of 0..6");
    EXPECT_RANGE_ERROR(this->list.SetOffset(1, 5), "5 is not within the valid range of 0..4");
    // The first offset is pinned to 0 and the last to Size, which shrinks their ranges to 0..0 and
    // 6..6.
    EXPECT_RANGE_ERROR(this->list.SetOffset(0, 1), "1 is not within the valid range of 0..0");
    EXPECT_RANGE_ERROR(this->list.SetOffset(3, 5), "5 is not within the valid range of 6..6");
    EXPECT_TRUE(StorageIsSound(this->list));
}

TYPED_TEST(ListContract, CopyOwnsItsBytes)
{
    Fill(this->list, {"abc", ""});
    std::string copy = ListTraits<TypeParam>::Copy(this->list, 0);
    this->list.Clear();
    EXPECT_EQ(copy, "abc");
    EXPECT_RANGE_ERROR((void)ListTraits<TypeParam>::Copy(this->list, 0), "0 is not within the valid range of 0..-1");
}

// ---- duplicates

TYPED_TEST(ListContract, WithoutOverlappingAnEqualItemIsRefusedSilently)
{
    this->list.SetAllowOverlapping(false);
    EXPECT_EQ(ListTraits<TypeParam>::Add(this->list, "same"), 0);
    EventLog<TypeParam> log(this->list);
    EXPECT_EQ(ListTraits<TypeParam>::Add(this->list, "other"), 1);
    // The returned 1 is the index of "other", not of the "same" at index 0. A caller cannot tell a
    // refusal from the result and has to compare Count before and after.
    EXPECT_EQ(ListTraits<TypeParam>::Add(this->list, "same"), 1); // Count - 1, though refused
    ListTraits<TypeParam>::Insert(this->list, 0, "other");
    EXPECT_EQ(log.events, "cd");
    EXPECT_EQ(Items(this->list), (Strings{"same", "other"}));
    // Replacing with bytes already elsewhere changes nothing.
    ListTraits<TypeParam>::Replace(this->list, 0, "other");
    EXPECT_EQ(Items(this->list), (Strings{"same", "other"}));
}

TYPED_TEST(ListContract, SettingOverlappingOffKeepsTheFirstOfEachValue)
{
    Fill(this->list, {"a", "b", "a", "", "c", "b", "a", ""});
    EXPECT_TRUE(this->list.HasOverlapping());
    EventLog<TypeParam> log(this->list);
    // Switching the flag off deletes by itself, in one pair: the later "a" items, the second "b"
    // and the second empty item go. Empty items count as equal to each other. DeleteOverlapping
    // then finds nothing left.
    this->list.SetAllowOverlapping(false);
    EXPECT_EQ(log.events, "cd");
    EXPECT_EQ(Items(this->list), (Strings{"a", "b", "", "c"}));
    EXPECT_FALSE(this->list.HasOverlapping());
    EXPECT_EQ(this->list.DeleteOverlapping(), 0);
    EXPECT_TRUE(StorageIsSound(this->list));
}

TYPED_TEST(ListContract, DeleteOverlappingCountsAndNeedsTwoItems)
{
    Fill(this->list, {"x", "x", "x", "y", "y"});
    EXPECT_EQ(this->list.DeleteOverlapping(), 3);
    EXPECT_EQ(Items(this->list), (Strings{"x", "y"}));

    TypeParam one;
    Fill(one, {"x"});
    EventLog<TypeParam> log(one);
    EXPECT_EQ(one.DeleteOverlapping(), 0);
    EXPECT_EQ(log.events, "");
}

TYPED_TEST(ListContract, IndexOfFindsTheLowestEqualItem)
{
    Fill(this->list, {"ab", "", "abc", "ab"});
    EXPECT_EQ(ListTraits<TypeParam>::IndexOf(this->list, "ab"), 0);
    // An empty item can be looked up like any other. "a" and "abcd" are not found below, because
    // bytes and length must both match and a shared prefix is not enough.
    EXPECT_EQ(ListTraits<TypeParam>::IndexOf(this->list, ""), 1);
    EXPECT_EQ(ListTraits<TypeParam>::IndexOf(this->list, "abc"), 2);
    EXPECT_EQ(ListTraits<TypeParam>::IndexOf(this->list, "a"), -1);
    EXPECT_EQ(ListTraits<TypeParam>::IndexOf(this->list, "abcd"), -1);
}

// ---- move, exchange, sort

struct MoveCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and use
    // only letters, digits and underscores.
    const char* name;
    bool exchange;
    int from;
    int to;
    const char* expected; // one letter per item
    const char* events;   // pairs fired
    friend void PrintTo(const MoveCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("exchange", c.exchange)
            ("from", c.from)
            ("to", c.to)
            ("expected", c.expected)
            ("events", c.events);
    }
};

class MoveTable : public ::testing::TestWithParam<MoveCase> {};

// Runs one table row on a new list of five distinct items. With equal ones, switching overlapping
// off would shorten the list before the move starts. The log is attached last, so that setup
// events are not counted.
template <class List>
void RunMoveCase(const MoveCase& c, bool allowOverlapping)
{
    List list;
    Fill(list, {"a", "b", "c", "d", "e"});
    list.SetAllowOverlapping(allowOverlapping);
    EventLog<List> log(list);
    if (c.exchange)
        list.Exchange(c.from, c.to);
    else
        list.Move(c.from, c.to);
    std::string letters;
    for (const std::string& item : Items(list))
        letters += item;
    EXPECT_EQ(letters, c.expected);
    EXPECT_EQ(log.events, c.events);
    EXPECT_TRUE(StorageIsSound(list));
}

TEST_P(MoveTable, OnBothListsWithAndWithoutOverlapping)
{
    for (bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "AllowOverlapping" : "no overlapping");
        RunMoveCase<TDataList>(GetParam(), allow);
        RunMoveCase<TInfoList>(GetParam(), allow);
    }
}

// A move inserts a copy and deletes the original, so it fires two pairs. Exchanging items that are
// apart takes two moves and fires four: for 0 and 2, abcde can go through bcade to cbade.
// Neighbours need one move, and equal indexes change nothing and fire nothing.
INSTANTIATE_TEST_SUITE_P(
    Lists, MoveTable,
    ::testing::Values(MoveCase{"MoveForward", false, 0, 2, "bcade", "cdcd"},
                      MoveCase{"MoveBackward", false, 2, 0, "cabde", "cdcd"},
                      MoveCase{"MoveToEnd", false, 0, 4, "bcdea", "cdcd"},
                      MoveCase{"MoveFromEnd", false, 4, 1, "aebcd", "cdcd"},
                      MoveCase{"MoveInPlace", false, 3, 3, "abcde", ""},
                      MoveCase{"ExchangeFarForward", true, 0, 2, "cbade", "cdcdcdcd"},
                      MoveCase{"ExchangeFarBackward", true, 4, 1, "aecdb", "cdcdcdcd"},
                      MoveCase{"ExchangeEnds", true, 0, 4, "ebcda", "cdcdcdcd"},
                      MoveCase{"ExchangeNeighbours", true, 1, 2, "acbde", "cdcd"},
                      MoveCase{"ExchangeNeighboursBackward", true, 3, 2, "abdce", "cdcd"},
                      MoveCase{"ExchangeSame", true, 2, 2, "abcde", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TYPED_TEST(ListContract, MoveAndExchangeCheckBothIndexesFirst)
{
    Fill(this->list, {"a", "b", "c"});
    EventLog<TypeParam> log(this->list);
    // One index is valid in each call, yet nothing may change. Both have to be checked before the
    // first step, because a move has already inserted its copy by the time it deletes.
    EXPECT_RANGE_ERROR(this->list.Move(0, 3), "3 is not within the valid range of 0..2");
    EXPECT_RANGE_ERROR(this->list.Move(-1, 0), "-1 is not within the valid range of 0..2");
    EXPECT_RANGE_ERROR(this->list.Exchange(1, 5), "5 is not within the valid range of 0..2");
    EXPECT_EQ(log.events, "");
    EXPECT_EQ(Items(this->list), (Strings{"a", "b", "c"}));
}

TYPED_TEST(ListContract, MoveKeepsAnEqualItemWhenOverlappingIsOff)
{
    // The copy a move inserts equals the item being moved; the duplicate
    // rule must not refuse it, or the delete that follows loses the item.
    Fill(this->list, {"a", "b", "c"});
    this->list.SetAllowOverlapping(false);
    this->list.Move(0, 2);
    this->list.Exchange(0, 2);
    EXPECT_EQ(Items(this->list), (Strings{"a", "c", "b"}));
    // However a move gets its copy past the duplicate rule, the caller's setting must read the
    // same afterwards.
    EXPECT_FALSE(this->list.AllowOverlapping());
}

TYPED_TEST(ListContract, SortPutsAPrefixFirstAndComparesUnsigned)
{
    Fill(this->list, {"b", "ab", "a"});
    EventLog<TypeParam> log(this->list);
    // "a" and "ab" agree over the shorter length, and then the shorter item is the lesser. The
    // whole reordering fires one pair.
    this->list.Sort(true);
    EXPECT_EQ(Items(this->list), (Strings{"a", "ab", "b"}));
    EXPECT_EQ(log.events, "cd");
    this->list.Sort(false);
    EXPECT_EQ(Items(this->list), (Strings{"b", "ab", "a"}));

    TypeParam bytes;
    // Where char is signed, a plain comparison would take 0x80 and 0xFF as negative and put them
    // before "a". Compared as unsigned bytes they follow 0x7F.
    Fill(bytes, {"\xFF", "", "\x80", "\x7F", "a\xFF", "a"});
    bytes.Sort(true);
    EXPECT_EQ(Items(bytes), (Strings{"", "a", "a\xFF", "\x7F", "\x80", "\xFF"}));
}

TYPED_TEST(ListContract, SortMatchesAReferenceSortOnManyItems)
{
    // The fixed seed gives the same items on each run. Taking remainders avoids the standard
    // distribution classes, whose results may differ between libraries.
    std::mt19937 random(7);
    Strings values;
    for (int k = 0; k < 300; ++k) {
        // Lengths 0 to 3 over four byte values allow 1 + 4 + 16 + 64 = 85 different strings, so
        // 300 items are certain to contain duplicates.
        std::string v(random() % 4, '\0');
        for (char& c : v)
            c = static_cast<char>("ab\x80\xFF"[random() % 4]);
        values.push_back(v);
    }
    Fill(this->list, values);
    const auto bytewise = [](const std::string& x, const std::string& y) {
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
            return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
        });
    };
    Strings ascending = values;
    std::sort(ascending.begin(), ascending.end(), bytewise);
    this->list.Sort(true);
    EXPECT_EQ(Items(this->list), ascending);
    this->list.Sort(false);
    // Reversing the ascending result is enough even with duplicates, as equal strings cannot be
    // told apart.
    EXPECT_EQ(Items(this->list), Strings(ascending.rbegin(), ascending.rend()));
    EXPECT_TRUE(StorageIsSound(this->list));
}

TYPED_TEST(ListContract, CompareItemsNegatesForDescending)
{
    Fill(this->list, {"a", "c", "ab"});
    // The result is the difference of the first unequal bytes, here -2, and not just a sign.
    // Descending order turns it into 2.
    EXPECT_EQ(this->list.CompareItems(0, 1, true), 'a' - 'c');
    EXPECT_EQ(this->list.CompareItems(0, 1, false), 'c' - 'a');
    EXPECT_EQ(this->list.CompareItems(2, 0, true), 1);
    EXPECT_EQ(this->list.CompareItems(1, 1, true), 0);
    EXPECT_RANGE_ERROR((void)this->list.CompareItems(0, 3, true), "3 is not within the valid range of 0..2");
}

// ---- overridable entries

// Calls between operations go through the overridable entries.
template <class List>
class CountingList : public List {
public:
    int deletes = 0;
    // Compared with the number of earlier deletes, so 0 makes the first one throw. The default -1
    // never matches, as the counter starts at 0 and goes up.
    int throwOnDelete = -1; // the nth delete throws

    // Overrides the virtual Delete, so deletions made inside Move, Exchange or DeleteEmpty are
    // counted here too. The throw comes before the base call, which leaves the list untouched by a
    // refused delete. The qualified List::Delete is needed, because a plain Delete would call this
    // function again without end.
    void Delete(std::int32_t Index) override
    {
        if (deletes++ == throwOnDelete)
            throw std::runtime_error("refused");
        List::Delete(Index);
    }
};

TYPED_TEST(ListContract, CompoundStepsGoThroughTheOverridableDelete)
{
    CountingList<TypeParam> list;
    Fill(list, {"a", "b", "c", "d", "a"});
    // Running totals: Replace deletes once, Move once, and Exchange of the distant items 0 and 3
    // twice. The list is then d, c, a, x, a, and DeleteOverlapping drops the second "a", the fifth
    // delete.
    ListTraits<TypeParam>::Replace(list, 1, "x");
    EXPECT_EQ(list.deletes, 1);
    list.Move(0, 2);
    EXPECT_EQ(list.deletes, 2);
    list.Exchange(0, 3);
    EXPECT_EQ(list.deletes, 4);
    EXPECT_EQ(list.DeleteOverlapping(), 1);
    EXPECT_EQ(list.deletes, 5);
}

TYPED_TEST(ListContract, AnExceptionInsideACompoundReopensTheGateAndSkipsChanged)
{
    CountingList<TypeParam> list;
    Fill(list, {"", "a", ""});
    EventLog<TypeParam> log(list);
    list.throwOnDelete = 0;
    EXPECT_THROW(list.DeleteEmpty(), std::runtime_error);
    // c opens a pair and d closes it. The failure comes after c, so d is missing, and a listener
    // must not count on getting both.
    EXPECT_EQ(log.events, "c");
    // Had the exception left the gate closed, the Clear below would be silent instead of adding
    // its own cd.
    EXPECT_TRUE(list.EventsGate());
    list.Clear();
    EXPECT_EQ(log.events, "ccd");
}

// ---- events

TYPED_TEST(ListContract, SimpleChangesFireOnePairAndReplaceTwo)
{
    EventLog<TypeParam> log(this->list);
    Fill(this->list, {"a", "b"});
    EXPECT_EQ(log.events, "cdcd");
    log.events.clear();
    // Replace is made of an insertion and a deletion, and each fires its own pair.
    ListTraits<TypeParam>::Replace(this->list, 0, "z");
    EXPECT_EQ(log.events, "cdcd");
    log.events.clear();
    this->list.Delete(0);
    EXPECT_EQ(log.events, "cd");
    EXPECT_FALSE(log.otherSender);
}

TYPED_TEST(ListContract, ClosedGateSilencesEveryChange)
{
    EventLog<TypeParam> log(this->list);
    this->list.SetEventsGate(false);
    Fill(this->list, {"b", "a"});
    this->list.Sort(true);
    this->list.Clear();
    EXPECT_EQ(log.events, "");
    EXPECT_FALSE(this->list.EventsGate()); // a compound leaves a closed gate closed
    this->list.SetEventsGate(true);
    // Only the pair of this Add is logged. Changes made while the gate was closed are not reported
    // later.
    ListTraits<TypeParam>::Add(this->list, "c");
    EXPECT_EQ(log.events, "cd");
}

TYPED_TEST(ListContract, CompoundOperationsFireOnePair)
{
    TypeParam other;
    Fill(other, {"a", "b", "b"});
    Fill(this->list, {"b", "c"});
    EventLog<TypeParam> log(this->list);

    EXPECT_EQ(this->list.AddList(other), 3);
    EXPECT_EQ(log.events, "cd");
    log.events.clear();
    // Removes the items equal to one in the other list, however often they occur. The list is b,
    // c, a, b, b by now, so one "a" and three "b" make four, and the repeated "b" in other does
    // not count twice.
    EXPECT_EQ(this->list.DeleteList(other), 4);
    EXPECT_EQ(log.events, "cd");
    EXPECT_EQ(Items(this->list), (Strings{"c"}));
    log.events.clear();
    // Assign runs DeleteOverlapping inside; that stays silent too.
    other.SetAllowOverlapping(false);
    Fill(other, {"a"});
    this->list.Assign(other);
    EXPECT_EQ(log.events, "cd");
    EXPECT_EQ(Items(this->list), (Strings{"a", "b"}));
}

// ---- lists

TYPED_TEST(ListContract, AddListCountsOnlyWhatWasAdded)
{
    Fill(this->list, {"a", "b"});
    this->list.SetAllowOverlapping(false);
    TypeParam other;
    Fill(other, {"b", "c", "c", "d"});
    // "b" is already there and the second "c" meets the one just added, so two of the four go in.
    EXPECT_EQ(this->list.AddList(other), 2);
    EXPECT_EQ(Items(this->list), (Strings{"a", "b", "c", "d"}));
}

TYPED_TEST(ListContract, AListAddedToOrDeletedFromItself)
{
    Fill(this->list, {"a", "", "b"});
    // The list grows while it is its own source, so the number of items to add must be settled
    // beforehand; a loop following the live count would never end. Deleting the list from itself
    // has the reverse problem, a source that shrinks while it is read.
    EXPECT_EQ(this->list.AddList(this->list), 3);
    EXPECT_EQ(Items(this->list), (Strings{"a", "", "b", "a", "", "b"}));
    EXPECT_EQ(this->list.DeleteList(this->list), 6);
    EXPECT_EQ(this->list.Count(), 0);
    EXPECT_TRUE(StorageIsSound(this->list));
}

TYPED_TEST(ListContract, AssignCopiesItemsAndFlagsButNotDataOption)
{
    TypeParam source;
    Fill(source, {"x", "", "yz"});
    source.SetBinaryOperation(true);
    source.SetDataOption(true);
    Fill(this->list, {"old"});
    this->list.Assign(source);
    EXPECT_EQ(Items(this->list), (Strings{"x", "", "yz"}));
    EXPECT_TRUE(this->list.BinaryOperation());
    EXPECT_FALSE(this->list.DataOption());
    EXPECT_TRUE(StorageIsSound(this->list));

    EventLog<TypeParam> log(this->list);
    // Self-assignment must be noticed before the target is emptied, or the items would be lost
    // with it.
    this->list.Assign(this->list);
    EXPECT_EQ(Items(this->list), (Strings{"x", "", "yz"}));
    EXPECT_EQ(log.events, "");
}

// ---- text

TYPED_TEST(ListContract, TextIsDecodedOnlyUnderBinaryOperation)
{
    // With BinaryOperation off the eight characters are stored as written. With it on, the digits
    // between the tildes become the bytes 00 and 01, which makes four bytes. A single digit is not
    // a whole byte, so the last text stays literal.
    ListTraits<TypeParam>::AddText(this->list, "A~0001~B");
    this->list.SetBinaryOperation(true);
    ListTraits<TypeParam>::AddText(this->list, "A~0001~B");
    ListTraits<TypeParam>::AddText(this->list, "A~1~B");
    // The literal is split before "B" because a hex escape takes in all the hex digits that follow
    // it. The s suffix keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(Items(this->list), (Strings{"A~0001~B", "A\x00\x01"
                                                      "B"s,
                                          "A~1~B"}));
    // The search text is decoded by the same rule as added text, so the flag decides whether the
    // decoded item 1 or the literal item 0 matches.
    EXPECT_EQ(this->list.IndexOfText("A~0001~B"), 1);
    this->list.SetBinaryOperation(false);
    EXPECT_EQ(this->list.IndexOfText("A~0001~B"), 0);

    this->list.SetBinaryOperation(true);
    this->list.PutText(0, "~7E~");
    EXPECT_EQ(this->list.View(0), "~");
    EXPECT_RANGE_ERROR(this->list.PutText(3, "x"), "3 is not within the valid range of 0..2");
}

TYPED_TEST(ListContract, GetTextOfCountJoinsEverythingAndBeyondIsAnError)
{
    Fill(this->list, {"ab", "cd"});
    // Count as an index means all items joined, so 2 is valid and 3 is the first error. On an
    // empty list index 0 equals Count and gives the empty text.
    EXPECT_EQ(this->list.GetText(2), "abcd");
    EXPECT_EQ(this->list.GetText(0), "ab");
    EXPECT_RANGE_ERROR((void)this->list.GetText(3), "3 is not within the valid range of -1..2");
    EXPECT_RANGE_ERROR((void)this->list.GetText(-2), "-2 is not within the valid range of -1..2");

    TypeParam empty;
    EXPECT_EQ(empty.GetText(0), "");
}

TYPED_TEST(ListContract, TheByteAfterAnItemDecidesAboutItsLastLeadByte)
{
    // 0x82 before 'A' is half of a character split between two items; after
    // the last item a zero follows and it stands alone.
    Fill(this->list, {"x\x82", "A", "y\x82"});
    EXPECT_FALSE(this->list.IsBinary(0));
    EXPECT_EQ(this->list.GetText(0), "x\x82");
    EXPECT_TRUE(this->list.IsBinary(2));
    EXPECT_EQ(this->list.GetText(2), "y~82~");
    EXPECT_TRUE(this->list.IsBinary(3)); // all items, the last 0x82 alone
    // -1 gives the same answer as Count. In the joined bytes the first 0x82 pairs with 'A' across
    // the item border, and only the last one is left over.
    EXPECT_TRUE(this->list.IsBinary(-1));
    EXPECT_FALSE(this->list.IsBinary(1));
}

TYPED_TEST(ListContract, NeedsBinaryNotationCountsControlsUnderDataOption)
{
    Fill(this->list, {"A\r\nB", "A\x01"});
    // Carriage return and line feed pass as text until DataOption is set, whereas 0x01 needs the
    // notation either way.
    EXPECT_FALSE(this->list.NeedsBinaryNotation(0));
    EXPECT_TRUE(this->list.NeedsBinaryNotation(1));
    this->list.SetDataOption(true);
    EXPECT_TRUE(this->list.NeedsBinaryNotation(0));
    EXPECT_EQ(this->list.GetText(0), "A~0D0A~B");
    EXPECT_RANGE_ERROR((void)this->list.NeedsBinaryNotation(2), "2 is not within the valid range of 0..1");
}

// ---- streams

TYPED_TEST(ListContract, SavedStreamLoadsBackIntoAnotherList)
{
    // The length is given because the item starts with a zero byte, which would end a plain
    // literal at once. The empty item shows in the image only through its offsets.
    Fill(this->list, {"first", "", std::string("\x00\x82\xFF", 3), "last"});
    std::stringstream stream;
    this->list.SaveToStream(stream);
    TypeParam copy;
    Fill(copy, {"replaced"});
    EventLog<TypeParam> log(copy);
    copy.LoadFromStream(stream);
    EXPECT_EQ(log.events, "cd");
    EXPECT_EQ(Items(copy), Items(this->list));
    EXPECT_TRUE(StorageIsSound(copy));
}

TYPED_TEST(ListContract, StreamImageLayout)
{
    Fill(this->list, {"ab", "c"});
    std::ostringstream stream;
    this->list.SaveToStream(stream);
    const std::string image = stream.str();
    // The magic text and its terminating zero come first, then 32-bit little-endian numbers. Two
    // items of three bytes give Count 2, Size 3 and the offsets 0, 2, 3.
    std::string expected = std::string(ListTraits<TypeParam>::Magic) + std::string("\0", 1);
    expected += std::string("\x02\0\0\0\x03\0\0\0", 8);                     // Count, Size
    expected += std::string("\0\0\0\0\x02\0\0\0\x03\0\0\0", 12);            // Offsets
    expected += "abc";
    // ASSERT, so that a shorter image ends the test here. Only the front is compared, because
    // trailing bytes that depend on the list type may follow the data.
    ASSERT_GE(image.size(), expected.size());
    EXPECT_EQ(image.substr(0, expected.size()), expected);

    TypeParam empty;
    std::ostringstream emptyStream;
    empty.SaveToStream(emptyStream);
    // 10 bytes of magic with its zero, 8 for Count and Size and 4 for the single offset make 22.
    EXPECT_EQ(emptyStream.str().size(), 22 + ListTraits<TypeParam>::Trailer);
}

TYPED_TEST(ListContract, LoadReadsFromTheCurrentPosition)
{
    Fill(this->list, {"x", "y"});
    std::stringstream stream;
    stream << "garbage";
    this->list.SaveToStream(stream);
    stream.seekg(7);
    TypeParam copy;
    copy.LoadFromStream(stream);
    EXPECT_EQ(Items(copy), (Strings{"x", "y"}));
}

struct Corruption {
    const char* name;
    std::size_t offset; // where the image is overwritten
    std::string bytes;
    friend void PrintTo(const Corruption& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("offset", c.offset)("bytes", c.bytes);
    }
};

template <class List>
void ExpectIgnored(const Corruption& c)
{
    List source;
    Fill(source, {"ab", "c"});
    std::ostringstream out;
    source.SaveToStream(out);
    std::string image = out.str();
    // Overwrites as many bytes as it puts in, so the image keeps its length and cannot be turned
    // away merely as too short.
    image.replace(c.offset, c.bytes.size(), c.bytes);

    List target;
    Fill(target, {"kept"});
    EventLog<List> log(target);
    std::istringstream in(image);
    target.LoadFromStream(in);
    EXPECT_EQ(Items(target), (Strings{"kept"}));
    EXPECT_EQ(log.events, "cd") << "a long enough stream fires the pair, accepted or not";
    EXPECT_TRUE(StorageIsSound(target));
}

class CorruptStream : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptStream, IsIgnoredByBothLoaders)
{
    ExpectIgnored<TDataList>(GetParam());
    ExpectIgnored<TInfoList>(GetParam());
}

// In the image of "ab" and "c" the magic takes 0 to 9, Count is at 10, Size at 14, and the offsets
// 0, 2, 3 are at 18, 22 and 26. HugeCount is 2^31 - 1, for which even Count + 1 overflows 32
// signed bits. SizeBeyondStream claims 4096 bytes. OffsetsDecrease makes the offsets 0, 4, 3.
INSTANTIATE_TEST_SUITE_P(
    Lists, CorruptStream,
    ::testing::Values(Corruption{"MagicByte", 3, "x"},
                      Corruption{"MagicTerminator", 9, "!"},
                      Corruption{"NegativeCount", 10, std::string("\xFF\xFF\xFF\xFF", 4)},
                      Corruption{"NegativeSize", 14, std::string("\xFE\xFF\xFF\xFF", 4)},
                      Corruption{"HugeCount", 10, std::string("\xFF\xFF\xFF\x7F", 4)},
                      Corruption{"SizeBeyondStream", 14, std::string("\x00\x10\x00\x00", 4)},
                      Corruption{"FirstOffsetNotZero", 18, std::string("\x01\0\0\0", 4)},
                      Corruption{"LastOffsetNotSize", 26, std::string("\x02\0\0\0", 4)},
                      Corruption{"OffsetsDecrease", 22, std::string("\x04\0\0\0", 4)}),
    [](const auto& info) { return std::string(info.param.name); });

TYPED_TEST(ListContract, AStreamTooShortIsIgnoredWithoutEvents)
{
    TypeParam source;
    std::ostringstream out;
    source.SaveToStream(out);
    const std::string image = out.str(); // the shortest valid image
    Fill(this->list, {"kept"});
    EventLog<TypeParam> log(this->list);
    // One byte less than an empty list needs is turned away before the opening event. The exact
    // length is accepted and empties the list.
    std::istringstream shorter(image.substr(0, image.size() - 1));
    this->list.LoadFromStream(shorter);
    EXPECT_EQ(log.events, "");
    std::istringstream exact(image);
    this->list.LoadFromStream(exact);
    EXPECT_EQ(log.events, "cd");
    EXPECT_EQ(this->list.Count(), 0);
}

TYPED_TEST(ListContract, LoadedDuplicatesStayAndTurnOverlappingOn)
{
    Fill(this->list, {"d", "d", "e"});
    std::stringstream stream;
    this->list.SaveToStream(stream);
    TypeParam strict;
    strict.SetAllowOverlapping(false);
    // Stored duplicates win over the target's flag: they are loaded unchanged and the flag goes
    // on, since a list that refuses duplicates may not hold them.
    strict.LoadFromStream(stream);
    EXPECT_EQ(Items(strict), (Strings{"d", "d", "e"}));
    EXPECT_TRUE(strict.AllowOverlapping());
}

TYPED_TEST(ListContract, SaveDataWritesTheItemsBackToBack)
{
    Fill(this->list, {"ab", "", "c\r\n"});
    std::ostringstream out;
    this->list.SaveDataToStream(out);
    EXPECT_EQ(out.str(), "abc\r\n");
}

// ---- files

TYPED_TEST(ListContract, FilesRoundTripAndErrorsNameTheFile)
{
    TempFolder folder;
    // The zero byte, the CR LF and the high bytes would expose a text-mode conversion or a copy
    // that stops at zero.
    const std::string bytes("a\0\r\n\x82\xFF", 6);
    folder.Put("in.bin", bytes);
    Fill(this->list, {"x", "y"});
    ListTraits<TypeParam>::InsertFile(this->list, 1, folder.File("in.bin"));
    ListTraits<TypeParam>::ReplaceFile(this->list, 0, folder.File("in.bin"));
    EXPECT_EQ(Items(this->list), (Strings{bytes, bytes, "y"}));

    ListTraits<TypeParam>::SaveItemToFile(this->list, 1, folder.File("item.bin"));
    EXPECT_EQ(folder.Get("item.bin"), bytes);
    this->list.SaveDataToFile(folder.File("data.bin"));
    EXPECT_EQ(folder.Get("data.bin"), bytes + bytes + "y");

    this->list.SaveToFile(folder.File("list.bin"));
    TypeParam loaded;
    loaded.LoadFromFile(folder.File("list.bin"));
    EXPECT_EQ(Items(loaded), Items(this->list));

    // Written out with try, because EXPECT_THROW checks only the type and here the message has to
    // name the file.
    try {
        ListTraits<TypeParam>::InsertFile(this->list, 0, folder.File("missing.bin"));
        ADD_FAILURE() << "no error for a missing file";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos) << e.what();
    }
    EXPECT_THROW(loaded.LoadFromFile(folder.File("missing.bin")), std::system_error);
    EXPECT_THROW(this->list.SaveDataToFile(folder.File("no/such/folder.bin")), std::system_error);
    EXPECT_EQ(this->list.Count(), 3);
}

TYPED_TEST(ListContract, ADirectoryIsAnOpenErrorAndChangesNothing)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.File("dir"));
    Fill(this->list, {"kept"});
    for (int operation = 0; operation < 3; ++operation) {
        try {
            if (operation == 0)
                ListTraits<TypeParam>::InsertFile(this->list, 0, folder.File("dir"));
            else if (operation == 1)
                this->list.LoadFromFile(folder.File("dir"));
            else
                this->list.LoadDividedFromFile(folder.File("dir"), 0, 1024);
            ADD_FAILURE() << "no error for operation " << operation;
        } catch (const std::system_error& e) {
            // On POSIX systems a directory can be opened for reading and only the read fails with
            // EISDIR, so that failure must not pass for an empty file.
            EXPECT_EQ(e.code().value(), EISDIR) << e.what();
        }
    }
    EXPECT_EQ(Items(this->list), (Strings{"kept"}));
}

TYPED_TEST(ListContract, ABadIndexLeavesTheTargetFileAlone)
{
    TempFolder folder;
    folder.Put("keep.bin", "precious");
    Fill(this->list, {"x"});
    // Opening a file for writing normally empties it, so the index has to be checked before the
    // file is opened.
    EXPECT_RANGE_ERROR(ListTraits<TypeParam>::SaveItemToFile(this->list, 1, folder.File("keep.bin")),
                       "1 is not within the valid range of 0..0");
    EXPECT_EQ(folder.Get("keep.bin"), "precious");
}

TYPED_TEST(ListContract, ListFilesAddAndDelete)
{
    TempFolder folder;
    TypeParam other;
    Fill(other, {"b", "c"});
    other.SaveToFile(folder.File("other.lst"));
    Fill(this->list, {"a", "b"});
    EXPECT_EQ(this->list.AddListFile(folder.File("other.lst")), 2);
    EXPECT_EQ(Items(this->list), (Strings{"a", "b", "b", "c"}));
    EXPECT_EQ(this->list.DeleteListFile(folder.File("other.lst")), 3);
    EXPECT_EQ(Items(this->list), (Strings{"a"}));
}

} // namespace
} // namespace peruka::testing
