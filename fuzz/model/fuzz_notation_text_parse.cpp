// SPDX-License-Identifier: GPL-3.0-or-later
// Text-mode parsing of arbitrary edited text: never more bytes than the
// text, literal when the flag is off, and decoding agrees with rendering.
#include "model/Mbcs.h"
#include "model/Notation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace peruka;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (TextToBlock(text, false) != text)
        std::abort();
    const std::string bytes = TextToBlock(text, true);
    if (bytes.size() > text.size())
        std::abort();
    // What the parse gives renders and parses back to itself.
    for (const bool dataOption : {false, true}) {
        const std::string again = BlockToText(bytes, dataOption);
        if (NeedsNotation(bytes, dataOption) ? TextToBlock(again, true) != bytes : again != bytes)
            std::abort();
    }
    return 0;
}
