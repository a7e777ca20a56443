// SPDX-License-Identifier: GPL-3.0-or-later
// The storage shared by TDataList and TInfoList: every item back to back in
// one buffer that always ends in two zero bytes, and a table of Count + 1
// start offsets. Growth is amortised; every observable value (Count, Size,
// Memory, the offsets) is the same as with exact reallocation.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peruka::detail {

// Memory holds Size + 2 bytes and its length is an int32.
inline constexpr std::int32_t kMaxStoreSize = INT32_MAX - 2;

// The algorithms the two lists share (sorting, moving, duplicate handling,
// compound events); defined in model/ItemStoreOps.h.
template <class List> struct ListOps;

class ItemStore {
public:
    ItemStore();

    [[nodiscard]] std::int32_t Count() const noexcept
    {
        return static_cast<std::int32_t>(offsets_.size() - 1);
    }
    [[nodiscard]] std::int32_t Size() const noexcept { return offsets_.back(); }
    [[nodiscard]] std::string_view Memory() const noexcept
    {
        return {memory_.data(), static_cast<std::size_t>(Size())};
    }
    [[nodiscard]] std::span<const std::int32_t> Offsets() const noexcept { return offsets_; }

    // Unchecked: callers check the index.
    [[nodiscard]] std::int32_t Offset(std::int32_t index) const noexcept { return offsets_[index]; }
    [[nodiscard]] std::string_view Item(std::int32_t index) const noexcept
    {
        return {memory_.data() + offsets_[index],
                static_cast<std::size_t>(offsets_[index + 1] - offsets_[index])};
    }
    // The byte after item index in the buffer: the next non-empty item's
    // first byte, or one of the closing zeros.
    [[nodiscard]] unsigned char Following(std::int32_t index) const noexcept
    {
        return static_cast<unsigned char>(memory_[offsets_[index + 1]]);
    }
    void SetOffset(std::int32_t index, std::int32_t value) noexcept { offsets_[index] = value; }

    // `bytes` may view this store's own buffer. Throws ERangeError when the
    // total would pass 2^31 - 3 bytes (the buffer length is an int32 too).
    void Insert(std::int32_t index, std::string_view bytes);
    void Erase(std::int32_t index);
    // Back to no items, releasing the buffer.
    void Clear();
    // A hint; out-of-range values are clamped.
    void Reserve(std::int64_t bytes, std::int64_t count);
    void CopyFrom(const ItemStore& other);
    void Swap(ItemStore& other) noexcept;

    // Stream image: a 10-byte magic (name + one zero), Count, Size, the
    // offsets (int32 little-endian), then the bytes.
    void WriteImage(std::ostream& out, std::string_view name) const;
    // The parts of the image in order (magic, Count, Size, Offsets), for the
    // renderings of the image; the bytes themselves are Memory().
    [[nodiscard]] std::vector<std::string> ImageHeaderParts(std::string_view name) const;
    // Reads an image after the loaders' checks: `remaining` is what the
    // stream holds from its position, `trailer` how much must follow the
    // bytes. Returns false at the first failed check, `out` then untouched.
    [[nodiscard]] static bool ReadImage(std::istream& in, std::string_view name, std::int64_t remaining,
                                        std::int64_t trailer, ItemStore& out);

private:
    std::vector<char> memory_;          // Size + 2 bytes, the last two zero
    std::vector<std::int32_t> offsets_; // Count + 1 entries
};

// Bytes from the stream's position to its end; -1 when it cannot tell.
[[nodiscard]] std::int64_t RemainingBytes(std::istream& in);

// The division rule over a seekable stream: calls clear(bytes, pieces) with
// what will be loaded at most, then add(k, piece) for each piece. Returns
// false (nothing called, nothing read) when the arguments are out of range.
[[nodiscard]] bool IsValidDivision(std::int32_t divCount, std::int32_t divSize) noexcept;
bool DivideStream(std::istream& in, std::int32_t divCount, std::int32_t divSize,
                  const std::function<void(std::int64_t bytes, std::int32_t pieces)>& clear,
                  const std::function<void(std::int32_t k, std::string_view piece)>& add);

// File helpers: failures throw std::system_error naming the file.
[[nodiscard]] std::string ReadWholeFile(const std::string& fileName);
void WriteWholeFile(const std::string& fileName, const std::function<void(std::ostream&)>& write);
void ReadFileStream(const std::string& fileName, const std::function<void(std::istream&)>& read);
// Throws std::ios_base::failure when the stream refuses the bytes.
void WriteBytes(std::ostream& out, std::string_view bytes);

} // namespace peruka::detail
