// SPDX-License-Identifier: GPL-3.0-or-later
// What Notation.h declares for all four notations: the modes' names, the
// hexadecimal digits and the run rule's question at the cuts of a block.
// Each notation is in a file of its own (TextNotation.cpp,
// CrystalNotation.cpp, DumpNotation.cpp, BinaryNotation.cpp); what they
// share inside the model is in NotationRun.h, and their vector kernels are
// in NotationSsse3.cpp and NotationAvx512.cpp (NotationKernels.h).
#include "model/Notation.h"

#include "model/Mbcs.h"
#include "model/NotationRun.h"

#include <ostream>

namespace peruka {

const char* ModeName(TMode mode) noexcept
{
    switch (mode) {
    case TMode::Crystal: return "crystal";
    case TMode::Dump: return "dump";
    case TMode::Binary: return "binary";
    case TMode::Text: break;
    }
    return "text";
}

std::ostream& operator<<(std::ostream& out, TMode mode)
{
    return out << ModeName(mode);
}

int HexDigitValue(char c) noexcept
{
    return notation::kHexValue[static_cast<unsigned char>(c)];
}

bool OddRunAt(std::string_view block, std::size_t from, bool oddBefore, std::size_t at) noexcept
{
    const unsigned char* p = notation::Bytes(block);
    std::size_t k = at;
    while (k > from && IsLeadByte(p[k - 1]))
        --k;
    const bool oddRun = ((at - k) & 1) != 0;
    // A run that reaches `from` goes on the run before it.
    return k == from ? oddBefore != oddRun : oddRun;
}

} // namespace peruka
