// SPDX-License-Identifier: GPL-3.0-or-later
// The division rule on an arbitrary stream, count and size. The first three
// bytes choose DivCount and DivSize (some of them out of range); the rest is
// the stream.
#include "model/InfoList.h"
#include "model/Mbcs.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using peruka::TDataList;
using peruka::TInfoBlock;
using peruka::TInfoList;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    // -2 and 1025 are out of range; sizes up to 4 KB keep pieces small
    // enough for the fuzzer to end them on a CR or a lead byte.
    static constexpr std::int32_t kCounts[] = {-2, -1, 0, 1, 2, 3, 5, 1024, 1025};
    const std::int32_t divCount = kCounts[data[0] % std::size(kCounts)];
    const std::int32_t divSize = data[1] % 16 == 15 ? 1000 : 1024 * (1 + data[1] % 4);
    const std::string stream(reinterpret_cast<const char*>(data) + 3, size - 3);
    const bool valid = divCount >= -1 && divCount <= 1024 && divSize % 1024 == 0;

    TInfoList store;
    store.Add(TInfoBlock("old", "old"));
    std::istringstream in(stream);
    if (data[2] % 2 == 1)
        in.seekg(0, std::ios::end);
    store.LoadDividedFromStream(in, divCount, divSize);

    if (!valid) {
        Check(store.Count() == 1 && store.View(0) == "old");
        return 0;
    }
    const auto total = static_cast<std::int64_t>(stream.size());
    std::int64_t pieces = 0;
    if (total > 0)
        pieces = divCount == 0 ? 1 : (total + divSize - 1) / divSize;
    if (divCount > 0 && pieces > divCount)
        pieces = divCount;
    Check(store.Count() == pieces);
    Check(store.Memory() == std::string_view(stream).substr(0, static_cast<std::size_t>(store.Size())));
    if (divCount == -1 || divCount == 0)
        Check(store.Size() == total);

    const std::int64_t length = divCount == 0 ? total : divSize;
    std::int64_t offset = 0;
    for (std::int32_t k = 0; k < store.Count(); ++k) {
        const std::string_view piece = store.View(k);
        Check(store.GetOffset(k) == offset);
        Check(store.TagView(k) == std::to_string(k));
        Check(static_cast<std::int64_t>(piece.size()) <= length + 1);
        if (static_cast<std::int64_t>(piece.size()) == length + 1) {
            // Only a piece before the last takes the extra byte, and only
            // after a CR or a lead byte by the byte run rule.
            Check(k < store.Count() - 1);
            std::string work(piece.substr(0, piece.size() - 1));
            const auto last = static_cast<unsigned char>(work.back());
            Check(last == 0x0D
                  || peruka::ByteRunKind(reinterpret_cast<const unsigned char*>(work.c_str()),
                                         static_cast<std::int64_t>(work.size()) - 1)
                      == 1);
        } else if (k < store.Count() - 1 && offset + static_cast<std::int64_t>(piece.size()) < total) {
            Check(static_cast<std::int64_t>(piece.size()) == length);
        }
        offset += static_cast<std::int64_t>(piece.size());
    }
    Check(store.Memory().data()[store.Size()] == 0 && store.Memory().data()[store.Size() + 1] == 0);

    // The same division on a TDataList gives the same items.
    TDataList list;
    std::istringstream again(stream);
    list.LoadDividedFromStream(again, divCount, divSize);
    Check(list.Count() == store.Count() && list.Memory() == store.Memory());
    for (std::int32_t k = 0; k < list.Count(); ++k)
        Check(list.GetOffset(k) == store.GetOffset(k));

    // Saved and reloaded, the store is the same.
    std::stringstream image;
    store.SaveToStream(image);
    TInfoList copy;
    copy.LoadFromStream(image);
    Check(copy.Count() == store.Count() && copy.Memory() == store.Memory());
    for (std::int32_t k = 0; k < copy.Count(); ++k)
        Check(copy.GetOffset(k) == store.GetOffset(k) && copy.TagView(k) == store.TagView(k));
    return 0;
}
