// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests of TDataList and TInfoList: one adapter per
// list so that a behaviour both share is written once.
#pragma once

#include "model/DataList.h"
#include "model/InfoList.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace peruka::testing {

using namespace std::string_view_literals;

// Only declared, so a test instantiated with a list that has no adapter below does not compile.
template <class List> struct ListTraits;

// Gives both lists the same static calls on plain bytes, so that a shared test can be written
// against ListTraits<List> without knowing how either list names its methods or wraps its items.
template <> struct ListTraits<TDataList> {
    static constexpr std::string_view Magic = "TDataList"sv;
    // Bytes of the stream image that follow the items.
    static constexpr std::size_t Trailer = 0;
    static void Insert(TDataList& l, std::int32_t i, std::string_view b) { l.Insert(i, TDataBlock(b)); }
    static std::int32_t Add(TDataList& l, std::string_view b) { return l.Add(TDataBlock(b)); }
    static void Replace(TDataList& l, std::int32_t i, std::string_view b) { l.Replace(i, TDataBlock(b)); }
    static std::int32_t IndexOf(const TDataList& l, std::string_view b) { return l.IndexOfData(TDataBlock(b)); }
    static std::string Copy(const TDataList& l, std::int32_t i) { return l.CopyData(i); }
    static std::int32_t AddText(TDataList& l, std::string_view t) { return l.AddText(t); }
    static void InsertFile(TDataList& l, std::int32_t i, const std::string& f) { l.InsertFile(i, f); }
    static void ReplaceFile(TDataList& l, std::int32_t i, const std::string& f) { l.ReplaceFile(i, f); }
    static void SaveItemToFile(const TDataList& l, std::int32_t i, const std::string& f) { l.SaveItemToFile(i, f); }
};

// The same calls for blocks. Where a method wants a tag it gets an empty one, and reading back
// returns the bytes alone, so the shared tests see no tags.
template <> struct ListTraits<TInfoList> {
    static constexpr std::string_view Magic = "TInfoList"sv;
    // 18 bytes of header and one offset of 4 bytes, which is the tag part of a store without
    // blocks.
    static constexpr std::size_t Trailer = 22; // an empty tag list
    static void Insert(TInfoList& l, std::int32_t i, std::string_view b) { l.Insert(i, TInfoBlock(b)); }
    static std::int32_t Add(TInfoList& l, std::string_view b) { return l.Add(TInfoBlock(b)); }
    static void Replace(TInfoList& l, std::int32_t i, std::string_view b) { l.Replace(i, TInfoBlock(b)); }
    static std::int32_t IndexOf(const TInfoList& l, std::string_view b) { return l.IndexOfBlock(TInfoBlock(b)); }
    static std::string Copy(const TInfoList& l, std::int32_t i) { return l.CopyBlock(i).Data; }
    static std::int32_t AddText(TInfoList& l, std::string_view t) { return l.AddText(t, ""); }
    static void InsertFile(TInfoList& l, std::int32_t i, const std::string& f) { l.InsertFile(i, f, ""); }
    static void ReplaceFile(TInfoList& l, std::int32_t i, const std::string& f) { l.ReplaceFile(i, f, ""); }
    static void SaveItemToFile(const TInfoList& l, std::int32_t i, const std::string& f) { l.SaveBlockToFile(i, f); }
};

// Copies each item, because View refers to the list's own storage, which a later change may
// rewrite.
template <class List>
std::vector<std::string> Items(const List& list)
{
    std::vector<std::string> items;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        items.emplace_back(list.View(i));
    return items;
}

// Overloads rather than a template, so that derived lists fill too.
inline void Fill(TDataList& list, const std::vector<std::string>& items)
{
    // Adds one by one, so the list fires its events for each item. Tests that count events attach
    // their EventLog after filling.
    for (const std::string& item : items)
        list.Add(TDataBlock(item));
}

inline void Fill(TInfoList& list, const std::vector<std::string>& items)
{
    for (const std::string& item : items)
        list.Add(TInfoBlock(item));
}

// The storage invariants every operation keeps.
template <class List>
::testing::AssertionResult StorageIsSound(const List& list)
{
    // Summed in 64 bits, so that the total cannot wrap before it is compared with the 32-bit
    // Size().
    std::int64_t sum = 0;
    // Offset 0 has to exist even in an empty list, where it is also the end of the data.
    if (list.GetOffset(0) != 0)
        return ::testing::AssertionFailure() << "Offsets[0] = " << list.GetOffset(0);
    // A list of n items has n + 1 offsets, so i + 1 is valid for the last item too. The items "ab"
    // and "c" have the offsets 0, 2 and 3.
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        if (list.GetOffset(i + 1) < list.GetOffset(i))
            return ::testing::AssertionFailure() << "Offsets decrease at " << i;
        sum += static_cast<std::int64_t>(list.View(i).size());
    }
    // The last offset, the size and the sum of the item lengths are three accounts of the same
    // number; an operation that updates only some of them is caught here.
    if (list.GetOffset(list.Count()) != list.Size() || sum != list.Size())
        return ::testing::AssertionFailure() << "Size " << list.Size() << ", items sum to " << sum;
    // The two zero bytes lie behind the data and are not counted in Size(), so they are reached
    // through the pointer and not through the view.
    const char* end = list.Memory().data() + list.Size();
    if (end[0] != 0 || end[1] != 0)
        return ::testing::AssertionFailure() << "Memory does not end in two zero bytes";
    return ::testing::AssertionSuccess();
}

// Records OnChange as 'c' and OnChanged as 'd', in order, and who sent them.
template <class List>
struct EventLog {
    std::string events;
    const void* sender = nullptr;
    // Stays true once an event has come from another list than the one being watched.
    bool otherSender = false;

    // Both handlers keep a pointer to this log, so it must not be copied or moved while attached,
    // and the list must not be changed after the log is gone. Attaching a log replaces the
    // handlers the list had before.
    explicit EventLog(List& list)
    {
        list.OnChange = [this](auto& s) { Record(s, 'c'); };
        list.OnChanged = [this](auto& s) { Record(s, 'd'); };
        sender = &list;
    }
    // Compares addresses and not contents, so a copy of the list passed to a handler would count
    // as another sender.
    void Record(const List& s, char e)
    {
        otherSender = otherSender || &s != sender;
        events.push_back(e);
    }
};

using test::TempFolder;

// Expects an ERangeError with exactly this message.
#define EXPECT_RANGE_ERROR(statement, message)                                                   \
    do {                                                                                         \
        try {                                                                                    \
            statement;                                                                           \
            ADD_FAILURE() << "no ERangeError from " #statement;                                  \
        } catch (const ::peruka::ERangeError& e) {                                               \
            EXPECT_EQ(std::string(e.what()), std::string(message)) << #statement;                \
        }                                                                                        \
    } while (false)

} // namespace peruka::testing
