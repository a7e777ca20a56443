// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConvDivide.h"

#include "model/Mbcs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace peruka::conv {

DividedInput::DividedInput(InputFile& file, std::int32_t count, std::int32_t size)
    : file_(file), count_(count), size_(size), block_(static_cast<std::size_t>(size) + 2, '\0')
{
}

bool DividedInput::MoreThan(std::int64_t place)
{
    if (file_.Size() >= 0)
        return file_.Size() > place;
    // A stream: read ahead until it holds a byte past the place, or ends.
    while (!end_ && taken_ + static_cast<std::int64_t>(ahead_.size()) <= place) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(place + 1 - taken_ - static_cast<std::int64_t>(ahead_.size()), 1 << 16));
        const std::size_t old = ahead_.size();
        ahead_.resize(old + want);
        const std::size_t got = file_.Read(ahead_.data() + old, want);
        ahead_.resize(old + got);
        if (got == 0)
            end_ = true;
    }
    return taken_ + static_cast<std::int64_t>(ahead_.size()) > place;
}

std::size_t DividedInput::Take(char* to, std::size_t n)
{
    std::size_t got = std::min(n, ahead_.size());
    std::memcpy(to, ahead_.data(), got);
    ahead_.erase(0, got);
    while (got < n && !end_) {
        const std::size_t more = file_.Read(to + got, n - got);
        if (more == 0)
            end_ = true;
        got += more;
    }
    taken_ += static_cast<std::int64_t>(got);
    return got;
}

bool DividedInput::Next()
{
    const std::int32_t k = index_ + 1;
    // The rule makes ceil(total / size) blocks, at most count of them.
    if (count_ > 0 && k >= count_)
        return false;
    if (!MoreThan(static_cast<std::int64_t>(k) * size_))
        return false;
    offset_ = taken_;
    std::size_t n = Take(block_.data(), static_cast<std::size_t>(size_));
    auto* bytes = reinterpret_cast<unsigned char*>(block_.data());
    // The run rule reads the block as a zero-terminated string.
    bytes[n] = 0;
    // Every block but the last takes one byte more after a CR or a lead
    // byte, when there is one.
    const bool last = (count_ > 0 && k + 1 >= count_) || !MoreThan(static_cast<std::int64_t>(k + 1) * size_);
    if (!last && n > 0 && (bytes[n - 1] == 0x0D || ByteRunKind(bytes, static_cast<std::int64_t>(n - 1)) == 1)) {
        n += Take(block_.data() + n, 1);
        bytes[n] = 0;
    }
    blockSize_ = n;
    index_ = k;
    return true;
}

void DividedInput::Finish()
{
    if (file_.Size() >= 0) {
        // A file's size is known: the bytes not read need not be, but the
        // file must not have shrunk below them.
        struct stat st {};
        if (::fstat(file_.Descriptor(), &st) == 0 && st.st_size < file_.Size())
            throw file_.Shrunk();
        return;
    }
    ahead_.clear();
    ahead_.shrink_to_fit();
    const std::unique_ptr<char[]> piece(new char[1 << 16]);
    while (!end_)
        end_ = file_.Read(piece.get(), 1 << 16) == 0;
}

} // namespace peruka::conv
