// SPDX-License-Identifier: GPL-3.0-or-later
// The "TInfoList" loader on arbitrary bytes: blocks are taken exactly as the
// image at the start of the input has them or not at all, the tags always
// match the blocks one to one, and a saved store reloads equal.
#include "model/InfoList.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using peruka::TInfoBlock;
using peruka::TInfoList;

std::vector<std::string> Blocks(const TInfoList& store)
{
    std::vector<std::string> blocks;
    for (std::int32_t i = 0; i < store.Count(); ++i)
        blocks.emplace_back(store.View(i));
    return blocks;
}

std::vector<std::string> Tags(const TInfoList& store)
{
    std::vector<std::string> tags;
    for (std::int32_t i = 0; i < store.Count(); ++i)
        tags.emplace_back(store.TagView(i));
    return tags;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckSound(const TInfoList& store)
{
    Check(store.GetOffset(0) == 0);
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < store.Count(); ++i) {
        Check(store.GetOffset(i) <= store.GetOffset(i + 1));
        sum += static_cast<std::int64_t>(store.View(i).size());
    }
    Check(sum == store.Size() && store.GetOffset(store.Count()) == store.Size());
    Check(store.Memory().data()[store.Size()] == 0 && store.Memory().data()[store.Size() + 1] == 0);
    Check(store.Tags().Count() == store.Count());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    TInfoList store;
    store.Add(TInfoBlock("before", "tag"));
    store.Add(TInfoBlock("", "second"));
    const std::vector<std::string> before = Blocks(store);
    int events = 0;
    store.OnChange = [&](TInfoList&) { ++events; };
    store.OnChanged = [&](TInfoList&) { ++events; };

    std::istringstream in(input);
    store.LoadFromStream(in);
    CheckSound(store);
    Check(events == (size > 43 ? 2 : 0));

    // The block part of the image is the input's start when it was taken.
    std::ostringstream out;
    store.SaveToStream(out);
    const std::string image = out.str();
    const std::size_t blockPart = 18 + 4 * (static_cast<std::size_t>(store.Count()) + 1) + store.Size();
    Check(Blocks(store) == before || input.compare(0, blockPart, image, 0, blockPart) == 0);

    // Every rendering of every block, and of the whole store, stays in bounds.
    for (std::int32_t i = -1; i <= store.Count(); ++i) {
        (void)store.GetText(i);
        (void)store.GetCrystalText(i);
        (void)store.GetBinaryText(i);
        (void)store.GetDumpText(i);
    }

    TInfoList again;
    std::istringstream reread(image);
    again.LoadFromStream(reread);
    Check(Blocks(again) == Blocks(store));
    Check(Tags(again) == Tags(store));
    return 0;
}
