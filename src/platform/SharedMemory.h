// SPDX-License-Identifier: GPL-3.0-or-later
// A named shared-memory block for the find string shared by every running
// instance of one user: POSIX shm, the user id appended to the name, mode
// 0600, never one that another user owns.
//
// Layout of a block of `size` + 4 bytes: a zero-terminated string in the
// first `size` bytes (at most size - 4 bytes of text), then a signed 32-bit
// little-endian attach counter. A new block holds zeros. The counter only
// decides which process removes the name; it is changed by atomic
// operations on the shared word, so instances that start or end at the
// same moment keep it right (with a size that is not a multiple of 4 the
// word is unaligned, and the block's file lock guards it instead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace peruka::platform {

class SharedMemory {
public:
    // Opens the block of that name or creates it, maps it and counts this
    // object in. When that fails the object is inert.
    SharedMemory(std::string_view name, std::size_t size);
    // Counts this object out; the last one removes the block's name.
    virtual ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    [[nodiscard]] bool isMapped() const noexcept { return view_ != nullptr; }
    // The bytes up to the first zero; empty when inert.
    [[nodiscard]] std::string readShared();
    // Stores `s` cut to size - 4 bytes, zero-terminated; nothing when inert.
    void writeShared(std::string_view s);
    // Zeros the string area; the counter is untouched.
    virtual void clearShared();

    [[nodiscard]] std::int32_t counter() const noexcept; // as stored now; 0 when inert
    [[nodiscard]] std::int32_t ownCount() const noexcept { return ownCount_; } // this object's copy
    [[nodiscard]] const std::string& lastString() const noexcept { return last_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    // The POSIX object name: "/" + name + "." + user id.
    [[nodiscard]] static std::string PosixName(std::string_view name);

private:
    std::string name_;
    std::string posixName_;
    std::size_t size_ = 0;
    int fd_ = -1;
    unsigned char* view_ = nullptr;
    std::string last_;
    std::int32_t ownCount_ = 0;
};

} // namespace peruka::platform
