// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only, seekable stream buffer over bytes held elsewhere (no copy),
// so that bytes already in memory can go through the stream loaders and the
// division rule.
#pragma once

#include <streambuf>
#include <string_view>

namespace peruka {

class MemoryStreamBuf final : public std::streambuf {
public:
    explicit MemoryStreamBuf(std::string_view bytes);

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};

} // namespace peruka
