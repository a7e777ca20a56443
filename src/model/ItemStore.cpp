// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ItemStore.h"

#include "model/Mbcs.h"
#include "model/RangeError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <ostream>
#include <system_error>

namespace peruka::detail {

namespace {

// Width of the name field that opens a stream image. Magic cuts a name to nine characters, so the
// tenth byte is always zero; "TInfoList" just fits.
constexpr std::size_t kMagicLength = 10;

// Grows a vector's capacity geometrically, so that a run of appends is
// linear; std::vector::reserve alone would reallocate to the exact size.
template <class T>
void GrowFor(std::vector<T>& v, std::size_t needed)
{
    if (needed > v.capacity())
        v.reserve(std::max(needed, 2 * v.capacity()));
}

// Appends the value low byte first on any machine: 1000 becomes E8 03 00 00. Shifting the unsigned
// form keeps negative values well defined.
void PutInt32(std::string& out, std::int32_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

std::int32_t GetInt32(const char* p)
{
    std::uint32_t u = 0;
    // Starts at the highest byte, the reverse of PutInt32. Without the cast to unsigned char, a
    // byte of 80 hex or more could be sign-extended and overwrite the bits above it.
    for (int k = 3; k >= 0; --k)
        u = (u << 8) | static_cast<unsigned char>(p[k]);
    return static_cast<std::int32_t>(u);
}

std::string Magic(std::string_view name)
{
    std::string magic(name.substr(0, kMagicLength - 1));
    magic.resize(kMagicLength, '\0');
    return magic;
}

// Reads exactly n bytes. The loaders have checked that the stream holds
// them, so a short read is a stream fault and goes to the caller.
void ReadExactly(std::istream& in, char* into, std::size_t n)
{
    in.read(into, static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(in.gcount()) != n)
        throw std::ios_base::failure("Stream read error");
}

[[noreturn]] void ThrowFileError(const char* what, const std::string& fileName, int code = 0)
{
    // Falls back to EIO when errno was not set, so the error never carries the code for success.
    // Callers that rely on errno zero it before opening, or a stale value from earlier work would
    // be reported.
    if (code == 0)
        code = errno != 0 ? errno : EIO;
    throw std::system_error(code, std::generic_category(), std::string(what) + " \"" + fileName + "\"");
}

// A directory opens for reading on Linux and then reports nonsense sizes
// and read errors; refuse it up front as the open error it is.
std::ifstream OpenForReading(const std::string& fileName)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(fileName, ignored))
        ThrowFileError("Cannot open file", fileName, EISDIR);
    errno = 0;
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        ThrowFileError("Cannot open file", fileName);
    return in;
}

} // namespace

// An empty store still has two zero bytes and the one offset 0. The offset table holds one entry
// more than there are blocks: block i spans offsets_[i] to offsets_[i + 1], and the last entry is
// the total size.
ItemStore::ItemStore() : memory_(2, '\0'), offsets_{0}
{
}

void ItemStore::Insert(std::int32_t index, std::string_view bytes)
{
    // Comparing with the room left, rather than adding the sizes first, avoids overflow and makes
    // the narrowing to 32 bits below lossless.
    if (bytes.size() > static_cast<std::size_t>(kMaxStoreSize - Size()))
        throw ERangeError::IllegalSize(static_cast<std::int64_t>(bytes.size()));
    const auto length = static_cast<std::int32_t>(bytes.size());

    // The bytes may view this buffer, which the growth below may move.
    std::string aside;
    // std::less orders pointers into unrelated buffers, which the plain operator does not promise.
    if (length > 0 && std::less_equal<const char*>()(memory_.data(), bytes.data())
        && std::less<const char*>()(bytes.data(), memory_.data() + memory_.size())) {
        aside.assign(bytes);
        bytes = aside;
    }

    const auto oldSize = static_cast<std::size_t>(Size());
    GrowFor(memory_, oldSize + static_cast<std::size_t>(length) + 2);
    GrowFor(offsets_, offsets_.size() + 1);
    // Nothing below throws: the capacity is there.
    const auto at = static_cast<std::size_t>(offsets_[index]);
    memory_.resize(oldSize + static_cast<std::size_t>(length) + 2);
    if (length > 0) {
        // Opens the gap by moving the tail up; source and target may overlap, hence memmove.
        std::memmove(memory_.data() + at + length, memory_.data() + at, oldSize - at);
        std::memcpy(memory_.data() + at, bytes.data(), bytes.size());
    }
    memory_[memory_.size() - 2] = '\0';
    memory_[memory_.size() - 1] = '\0';
    // Repeats the start of the new block, then shifts all later entries. Inserting 4 bytes at
    // index 1 into {0, 3, 5} gives {0, 3, 3, 5} and then {0, 3, 7, 9}.
    offsets_.insert(offsets_.begin() + index, offsets_[index]);
    for (std::size_t k = static_cast<std::size_t>(index) + 1; k < offsets_.size(); ++k)
        offsets_[k] += length;
}

// Undoes Insert: erasing block 1 from {0, 3, 7, 9} drops the 3 and takes 4 off the rest, which
// gives {0, 3, 5}. An empty block loses only its table entry. The index must name an existing
// block.
void ItemStore::Erase(std::int32_t index)
{
    const std::int32_t length = offsets_[index + 1] - offsets_[index];
    const auto oldSize = static_cast<std::size_t>(Size());
    if (length > 0) {
        const auto from = static_cast<std::size_t>(offsets_[index + 1]);
        std::memmove(memory_.data() + offsets_[index], memory_.data() + from, oldSize - from);
        memory_.resize(oldSize - static_cast<std::size_t>(length) + 2);
        // After the shrink these two places can hold bytes of the old tail, so the terminators are
        // written anew.
        memory_[memory_.size() - 2] = '\0';
        memory_[memory_.size() - 1] = '\0';
    }
    offsets_.erase(offsets_.begin() + index);
    for (std::size_t k = static_cast<std::size_t>(index); k < offsets_.size(); ++k)
        offsets_[k] -= length;
}

void ItemStore::Clear()
{
    // Swapping with fresh vectors gives the old buffers back, whereas clear() would keep their
    // capacity.
    std::vector<char>(2, '\0').swap(memory_);
    std::vector<std::int32_t>{0}.swap(offsets_);
}

void ItemStore::Reserve(std::int64_t bytes, std::int64_t count)
{
    // Out-of-range requests are clamped, not refused, since this only sets capacity. The additions
    // cover the two zero bytes and the closing offset.
    memory_.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(bytes, 0, kMaxStoreSize)) + 2);
    offsets_.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, INT32_MAX - 1)) + 1);
}

void ItemStore::CopyFrom(const ItemStore& other)
{
    memory_ = other.memory_;
    offsets_ = other.offsets_;
}

void ItemStore::Swap(ItemStore& other) noexcept
{
    memory_.swap(other.memory_);
    offsets_.swap(other.offsets_);
}

std::vector<std::string> ItemStore::ImageHeaderParts(std::string_view name) const
{
    // Name, count, size and offset table, in the order ReadImage expects; the block bytes follow
    // as a separate part.
    std::vector<std::string> parts(4);
    parts[0] = Magic(name);
    PutInt32(parts[1], Count());
    PutInt32(parts[2], Size());
    parts[3].reserve(offsets_.size() * 4);
    for (std::int32_t offset : offsets_)
        PutInt32(parts[3], offset);
    return parts;
}

void ItemStore::WriteImage(std::ostream& out, std::string_view name) const
{
    for (const std::string& part : ImageHeaderParts(name))
        WriteBytes(out, part);
    WriteBytes(out, Memory());
}

// Returns false for an image that does not fit the format and throws when the stream itself fails;
// in both cases out keeps its contents. The stream is not rewound. The argument remaining counts
// from the first byte of the name, and trailer is the number of bytes that must still follow the
// image.
bool ItemStore::ReadImage(std::istream& in, std::string_view name, std::int64_t remaining,
                          std::int64_t trailer, ItemStore& out)
{
    char magic[kMagicLength];
    ReadExactly(in, magic, kMagicLength);
    if (std::string_view(magic, kMagicLength) != Magic(name))
        return false;

    char header[8];
    ReadExactly(in, header, sizeof header);
    const std::int32_t count = GetInt32(header);
    const std::int32_t size = GetInt32(header + 4);
    // In 64 bits: a crafted Count must not wrap the length check around.
    if (count < 0 || size < 0
        || remaining - 18 < 4 * (static_cast<std::int64_t>(count) + 1) + size + trailer)
        return false;

    std::string table(4 * (static_cast<std::size_t>(count) + 1), '\0');
    ReadExactly(in, table.data(), table.size());
    std::vector<std::int32_t> offsets(static_cast<std::size_t>(count) + 1);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        offsets[k] = GetInt32(table.data() + 4 * k);
        // Rising offsets, with the first 0 and the last equal to size, prove that every block lies
        // inside the buffer and none has a negative length.
        if (k > 0 && offsets[k] < offsets[k - 1])
            return false;
    }
    if (offsets.front() != 0 || offsets.back() != size)
        return false;
    if (size > kMaxStoreSize)
        return false;

    std::vector<char> memory(static_cast<std::size_t>(size) + 2, '\0');
    ReadExactly(in, memory.data(), static_cast<std::size_t>(size));
    // Handed over only after the last read has succeeded, so a throw above cannot leave out half
    // filled.
    out.memory_.swap(memory);
    out.offsets_.swap(offsets);
    return true;
}

// Measures by seeking to the end and back to the old position; -1 means that the stream cannot
// tell.
std::int64_t RemainingBytes(std::istream& in)
{
    const std::istream::pos_type position = in.tellg();
    if (position == std::istream::pos_type(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(position);
    if (end == std::istream::pos_type(-1) || !in)
        return -1;
    return static_cast<std::int64_t>(end - position);
}

bool IsValidDivision(std::int32_t divCount, std::int32_t divSize) noexcept
{
    return divCount >= -1 && divCount <= 1024 && divSize >= 1024 && divSize <= 262144 && divSize % 1024 == 0;
}

// Cuts the whole stream, from its start, into pieces. An invalid division returns false before the
// stream or the callbacks are touched. Otherwise clear runs once, then add runs for k = 0, 1 and
// so on; an empty stream gets clear alone. The view given to add lasts only for that call, because
// the buffer is reused.
bool DivideStream(std::istream& in, std::int32_t divCount, std::int32_t divSize,
                  const std::function<void(std::int64_t bytes, std::int32_t pieces)>& clear,
                  const std::function<void(std::int32_t k, std::string_view piece)>& add)
{
    if (!IsValidDivision(divCount, divSize))
        return false;

    // A fail bit left by earlier reading would make the seeks fail.
    in.clear();
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(0, std::ios::beg);
    if (end == std::istream::pos_type(-1) || !in)
        throw std::ios_base::failure("Stream cannot seek");
    const auto total = static_cast<std::int64_t>(end);

    std::int64_t pieces = 1;
    std::int64_t length = total;
    if (divCount != 0) {
        length = divSize;
        // Rounds up: 2500 bytes in pieces of 1024 make 3, the last of 452. A positive divCount
        // caps the number, -1 does not, and 0 keeps everything in one piece.
        pieces = (total + divSize - 1) / divSize;
        if (divCount > 0)
            pieces = std::min<std::int64_t>(pieces, divCount);
    }
    // Every piece but the last may take one extra byte.
    const std::int64_t most =
        divCount == 0 || total == 0 ? total : std::min(total, pieces * length + pieces - 1);
    // Refused before the store is cleared, so that a file too large for the
    // store leaves the old contents rather than a part of the file.
    if (most > kMaxStoreSize)
        throw ERangeError::IllegalSize(most);

    clear(most, static_cast<std::int32_t>(total == 0 ? 0 : pieces));
    if (total == 0)
        return true;

    // Leaves room for the extra byte and the zero behind it.
    std::string buffer(static_cast<std::size_t>(length) + 4, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    for (std::int32_t k = 0; k < pieces; ++k) {
        in.read(buffer.data(), static_cast<std::streamsize>(length));
        if (in.bad())
            throw std::ios_base::failure("Stream read error");
        auto n = static_cast<std::size_t>(in.gcount());
        // The byte run rule reads the buffer as a zero-terminated string.
        bytes[n] = 0;
        // Moves the cut one byte on, so that a CR LF pair is not split between pieces. The next
        // byte is taken whatever it is, and the new end is not tested again.
        if (k < pieces - 1 && n > 0
            && (bytes[n - 1] == 0x0D || ByteRunKind(bytes, static_cast<std::int64_t>(n - 1)) == 1)) {
            char extra = 0;
            if (in.get(extra)) {
                buffer[n++] = extra;
                bytes[n] = 0;
            } else if (in.bad()) {
                throw std::ios_base::failure("Stream read error");
            }
        }
        // Extra bytes can use up the stream early: 2049 bytes at 1024 may come out as 1025, 1024
        // and 0. The empty piece is still added, so the number of pieces matches what clear was
        // told.
        add(k, std::string_view(buffer.data(), n));
    }
    return true;
}

std::string ReadWholeFile(const std::string& fileName)
{
    std::ifstream in = OpenForReading(fileName);
    std::string data;
    const std::int64_t size = RemainingBytes(in);
    if (size > 0)
        data.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    // The last chunk is usually short and sets the fail bit, so gcount decides whether there is
    // still something to append.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        data.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        ThrowFileError("Cannot read file", fileName);
    return data;
}

void ReadFileStream(const std::string& fileName, const std::function<void(std::istream&)>& read)
{
    std::ifstream in = OpenForReading(fileName);
    read(in);
}

void WriteWholeFile(const std::string& fileName, const std::function<void(std::ostream&)>& write)
{
    errno = 0;
    // Opening empties an existing file before the callback has produced anything.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out)
        ThrowFileError("Cannot create file", fileName);
    try {
        write(out);
    } catch (const std::ios_base::failure&) {
        ThrowFileError("Cannot write file", fileName);
    }
    // Closing flushes what is still buffered, so a full disk may show only here; the destructor
    // would swallow that error.
    out.close();
    if (out.fail())
        ThrowFileError("Cannot write file", fileName);
}

void WriteBytes(std::ostream& out, std::string_view bytes)
{
    if (!bytes.empty())
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Tested even when there was nothing to write, so an earlier failure of the stream is reported
    // too. WriteWholeFile turns this exception into an error that names the file.
    if (!out)
        throw std::ios_base::failure("Stream write error");
}

} // namespace peruka::detail
