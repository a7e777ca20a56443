// SPDX-License-Identifier: GPL-3.0-or-later
// The "TDataList" loader on arbitrary bytes: it either takes exactly the
// image at the start of the input or leaves the list as it was, and the
// storage stays sound either way.
#include "model/DataList.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using peruka::TDataBlock;
using peruka::TDataList;

// Copies the views into strings, so a snapshot taken before a load stays valid when the list's
// storage changes.
std::vector<std::string> Items(const TDataList& list)
{
    std::vector<std::string> items;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        items.emplace_back(list.View(i));
    return items;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads one offset more than there are items: the entry at Count() must equal Size(). An empty
// list passes only if offset 0 and Size() are both zero. Two zero bytes must follow the contents.
void CheckSound(const TDataList& list)
{
    Check(list.GetOffset(0) == 0);
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        Check(list.GetOffset(i) <= list.GetOffset(i + 1));
        sum += static_cast<std::int64_t>(list.View(i).size());
    }
    Check(sum == list.Size() && list.GetOffset(list.Count()) == list.Size());
    Check(list.Memory().data()[list.Size()] == 0 && list.Memory().data()[list.Size() + 1] == 0);
}

std::string ImageOf(const TDataList& list)
{
    std::ostringstream out;
    list.SaveToStream(out);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    TDataList list;
    list.Add(TDataBlock("before"));
    // The parity of the input's length picks the setting, so both the allowing and the refusing
    // path get exercised.
    list.SetAllowOverlapping(size % 2 == 0);
    const std::vector<std::string> before = Items(list);
    int events = 0;
    list.OnChange = [&](TDataList&) { ++events; };
    list.OnChanged = [&](TDataList&) { ++events; };

    std::istringstream in(input);
    list.LoadFromStream(in);
    CheckSound(list);
    // Depends on the input's length alone: above 21 bytes two events are due even if the load
    // leaves the items unchanged. Both handlers share one counter, so only the total is tested.
    Check(events == (size > 21 ? 2 : 0));

    const std::string image = ImageOf(list);
    const bool kept = Items(list) == before;
    // Only a prefix is compared, so bytes after the image are allowed. `kept` is also true when
    // the input happens to hold the same items as before.
    Check(kept || input.compare(0, image.size(), image) == 0);
    if (!kept && !list.AllowOverlapping())
        Check(!list.HasOverlapping());

    // Runs even when the input was refused, since whatever the list now holds must survive a save
    // and reload.
    TDataList again;
    std::istringstream reread(image);
    again.LoadFromStream(reread);
    Check(Items(again) == Items(list));
    return 0;
}
