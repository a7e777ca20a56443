// SPDX-License-Identifier: GPL-3.0-or-later
// The changed bytes of a piece against the piece as loaded or saved.
#include "model/ChangedBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace peruka {
namespace {

struct ChangedCase {
    const char* name;
    std::string before, now;
    ByteRanges want;
};

TEST(ChangedByteRanges, MarksWhatDiffersAndNothingElse)
{
    const std::string big(10000, 'a');
    std::string bigEdited = big;
    bigEdited[5000] = 'b';
    bigEdited[9999] = 'c';
    const ChangedCase cases[] = {
        {"Same", "abcdef", "abcdef", {}},
        {"BothEmpty", "", "", {}},
        {"OneOvertyped", "abcdef", "abXdef", {{2, 3}}},
        {"TwoPlacesOvertyped", "abcdef", "Xbcdeg", {{0, 1}, {5, 6}}},
        {"ARunOvertyped", "abcdef", "aXYZef", {{1, 4}}},
        {"OvertypedWithTheSameByte", "abcdef", "abcdef", {}},
        {"Inserted", "abcdef", "abcXYdef", {{3, 5}}},
        {"InsertedAtTheEnd", "abc", "abcd", {{3, 4}}},
        {"InsertedAtTheStart", "abc", "Xabc", {{0, 1}}},
        // The repeated byte could have been typed on either side: the
        // common start is taken first.
        {"InsertedInARun", "aaa", "aaaa", {{3, 4}}},
        {"DeletedOnly", "abcdef", "abef", {}},
        {"DeletedAndInserted", "abcdef", "aXf", {{1, 2}}},
        {"AllNew", "", "xyz", {{0, 3}}},
        {"AllGone", "xyz", "", {}},
        {"LargeBlockTwoBytes", big, bigEdited, {{5000, 5001}, {9999, 10000}}},
    };
    for (const ChangedCase& c : cases)
        EXPECT_EQ(ChangedByteRanges(c.before, c.now), c.want) << c.name;
}

TEST(InByteRanges, InsideAndAtTheEnds)
{
    const ByteRanges ranges{{2, 4}, {7, 8}};
    const bool want[] = {false, false, true, true, false, false, false, true, false};
    for (int pos = 0; pos < 9; ++pos)
        EXPECT_EQ(InByteRanges(ranges, pos), want[pos]) << pos;
    EXPECT_FALSE(InByteRanges({}, 0));
}

} // namespace
} // namespace peruka
