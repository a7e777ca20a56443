// SPDX-License-Identifier: GPL-3.0-or-later
// Single edits of text-mode renderings: insert, delete or overtype any
// character at any place, join and split lines. Whenever the commit takes
// the edited text, every byte the edit did not touch is kept, and typed
// text or whole pairs come in as typed.
//
// Input: a flag byte (bit 0 DataOption, bit 1 BinaryOperation off), the
// edit's kind, two bytes of place, two of character, then the block.
#include "TextEditOracle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace peruka;
    if (size < 6)
        return 0;
    const bool dataOption = (data[0] & 1) != 0;
    const bool binaryOperation = (data[0] & 2) == 0;
    const unsigned kind = data[1];
    const std::size_t place = static_cast<std::size_t>(data[2]) << 8 | data[3];
    const unsigned character = static_cast<unsigned>(data[4]) << 8 | data[5];
    const std::string block(reinterpret_cast<const char*>(data + 6), size - 6);
    const oracle::TextEdit edit = oracle::MakeEdit(BlockToText(block, dataOption), kind, place,
                                                   character >= 0x8140 ? character : character & 0xFF);
    const std::string problem = oracle::CheckCommit(block, dataOption, binaryOperation, edit);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
