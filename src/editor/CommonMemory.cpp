// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CommonMemory.h"

#include "model/Mbcs.h"

namespace peruka {

TCommonMemory::TCommonMemory(std::string_view name, std::size_t size) : memory_(name, size) {}

TCommonMemory::~TCommonMemory() = default;

std::string TCommonMemory::ReadShared()
{
    return memory_.readShared();
}

void TCommonMemory::WriteShared(std::string_view s)
{
    // The area holds size - 4 bytes of text. A longer string is cut there,
    // or one byte before when the cut would fall inside a double-byte
    // character: half a character searched for in another instance would
    // match, and be replaced with, the first byte of every such character.
    const std::size_t room = memory_.size() >= 4 ? memory_.size() - 4 : 0;
    if (memory_.isMapped() && s.size() > room) {
        std::size_t n = room;
        if (n > 0 && MbcsByteKind(s, static_cast<std::int64_t>(n)) == 2)
            --n;
        s = s.substr(0, n);
    }
    memory_.writeShared(s);
}

void TCommonMemory::ClearShared()
{
    memory_.clearShared();
}

} // namespace peruka
