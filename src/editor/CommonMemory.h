// SPDX-License-Identifier: GPL-3.0-or-later
// TCommonMemory: the find string shared by every running instance of the
// user, in a named shared-memory block of size + 4 bytes:
//
//   offset 0     size bytes   the string, zero-terminated (at most size - 4
//                             bytes of text)
//   offset size  4 bytes      attach counter, signed 32-bit little-endian:
//                             the number of live objects on the block
//
// A block created new holds zeros. When the block cannot be opened or
// created (or is not this user's own) the slot is inert: it reads an empty
// string and writes nothing, and searching goes on without sharing. The
// platform's SharedMemory does the mapping and the counting; this class is
// the editor's view of it.
#pragma once

#include "platform/SharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace peruka {

class TCommonMemory {
public:
    // Attaches to the block of that name, creating it when there is none,
    // and counts this object in.
    TCommonMemory(std::string_view name, std::size_t size);
    // Counts this object out; the last one releases the block.
    virtual ~TCommonMemory();
    TCommonMemory(const TCommonMemory&) = delete;
    TCommonMemory& operator=(const TCommonMemory&) = delete;

    // The bytes from the start of the string area up to its first zero byte,
    // never beyond the area (a block that another program filled without a
    // zero reads as the whole area); empty when inert.
    [[nodiscard]] std::string ReadShared();
    // Stores `s`, cut to size - 4 bytes (one less when the cut would split a
    // double-byte character), zero-terminated; nothing when inert.
    void WriteShared(std::string_view s);
    // Forgets the last string and zeros the string area; the counter stays.
    virtual void ClearShared();

public: // introspection, for the window's tests and diagnostics
    [[nodiscard]] bool Mapped() const noexcept { return memory_.isMapped(); }
    [[nodiscard]] std::size_t Size() const noexcept { return memory_.size(); }
    [[nodiscard]] const std::string& Name() const noexcept { return memory_.name(); }
    // The last string read or written.
    [[nodiscard]] const std::string& LastString() const noexcept { return memory_.lastString(); }
    // The counter as the block holds it now (0 when inert), and this
    // object's copy of it from when it attached.
    [[nodiscard]] std::int32_t Counter() const noexcept { return memory_.counter(); }
    [[nodiscard]] std::int32_t OwnCount() const noexcept { return memory_.ownCount(); }

private:
    platform::SharedMemory memory_;
};

} // namespace peruka
