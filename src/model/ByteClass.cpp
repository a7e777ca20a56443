// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ByteClass.h"

#include "model/Mbcs.h"

namespace peruka {

// Gives each byte its class in one forward pass that carries a single bit, the parity of the run
// of lead-set bytes before it. The bit for the piece after this one can be had from the end of the
// bytes alone, without classifying them.
void ClassifyByteClasses(std::string_view bytes, ByteContext context, std::vector<ByteClass>& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto n = static_cast<std::int64_t>(bytes.size());
    out.resize(bytes.size());
    bool odd = context.oddRunBefore;
    for (std::int64_t k = 0; k < n; ++k) {
        const unsigned char b = p[k];
        const unsigned char next = k + 1 < n ? p[k + 1] : context.following;
        ByteClass c;
        if (odd && IsTrailByte(b))
            c = ByteClass::Trail;
        else if (IsLeadByte(b) && !odd && IsTrailByte(next))
            // At the end of the piece the pair goes on in what follows.
            c = ByteClass::Lead;
        else
            c = SingleByteClass(b);
        out[static_cast<std::size_t>(k)] = c;
        // Follows the run, not the class: in 81 81 40 the first is Lead, the second Trail, and the
        // run is then even, so 40 is Printable.
        odd = mbcs::NextOddRun(b, odd);
    }
}

std::vector<ByteClass> ByteClassesOf(std::string_view bytes, ByteContext context)
{
    std::vector<ByteClass> out;
    ClassifyByteClasses(bytes, context, out);
    return out;
}

bool OddRunAfter(std::string_view bytes, bool oddRunBefore) noexcept
{
    std::size_t run = 0;
    while (run < bytes.size() && IsLeadByte(static_cast<unsigned char>(bytes[bytes.size() - 1 - run])))
        ++run;
    // The run reaches back past the start, so the earlier parity joins in: three lead bytes after
    // an odd run make an even one, hence false. An empty piece hands back oddRunBefore unchanged.
    if (run == bytes.size())
        return ((run & 1) != 0) != oddRunBefore;
    return (run & 1) != 0;
}

} // namespace peruka
