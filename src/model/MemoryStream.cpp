// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/MemoryStream.h"

namespace peruka {

// Sets the get area over the caller's bytes once, with no refill, so both seeks only move the read
// pointer inside it and the bytes must outlive the buffer.
MemoryStreamBuf::MemoryStreamBuf(std::string_view bytes)
{
    // streambuf takes mutable pointers but this buffer is never written to.
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which)
{
    // There is no put area, so a seek for output alone fails; in and out together passes.
    if (!(which & std::ios_base::in))
        return pos_type(off_type(-1));
    off_type base = 0;
    if (dir == std::ios_base::cur)
        base = gptr() - eback();
    else if (dir == std::ios_base::end)
        base = egptr() - eback();
    const off_type target = base + off;
    // The end itself is a valid target: with 10 bytes, end - 3 gives 7 and 10 is accepted, but 11
    // fails and leaves the position as it was.
    if (target < 0 || target > egptr() - eback())
        return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

MemoryStreamBuf::pos_type MemoryStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which)
{
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

} // namespace peruka
