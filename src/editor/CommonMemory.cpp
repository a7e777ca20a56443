/*
 * Forwards each call to memory_, which attaches when this object is built and detaches when it is
 * destroyed; nothing else is kept.
 */
#include "editor/CommonMemory.h"

namespace peruka {

TCommonMemory::TCommonMemory(std::string_view name, std::size_t size) : memory_(name, size) {}

TCommonMemory::~TCommonMemory() = default;

std::string TCommonMemory::ReadShared()
{
    return memory_.readShared();
}

void TCommonMemory::WriteShared(std::string_view s)
{
    memory_.writeShared(s);
}

void TCommonMemory::ClearShared()
{
    memory_.clearShared();
}

} // namespace peruka
