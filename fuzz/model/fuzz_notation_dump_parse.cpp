// SPDX-License-Identifier: GPL-3.0-or-later
// Dump parsing of arbitrary edited text: bounded output, the parse taken in
// pieces equal to the whole, and a rendering of the result parsed back.
#include "model/Notation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace peruka;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string bytes = DumpToBlock(text);
    if (bytes.size() > text.size() / 2)
        std::abort();
    std::string pieces;
    std::size_t at = 0;
    const std::size_t step = size > 0 ? 1 + data[0] % 97 : 1;
    for (std::size_t cut = step; at != std::string::npos; cut += step)
        if (at < cut)
            at = AppendDumpLines(pieces, text, at, cut);
    if (pieces != bytes)
        std::abort();
    if (DumpToBlock(BlockToDump(bytes, static_cast<std::int64_t>(size))) != bytes)
        std::abort();
    return 0;
}
