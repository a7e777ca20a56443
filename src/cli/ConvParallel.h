// Rendering of one large block by several threads, for the command-line
// tool: the same bytes as the single-threaded rendering, sooner.
#pragma once

#include "model/Notation.h"

#include <string_view>

namespace peruka::conv {

enum class PartMode { Text, Binary, Dump };

struct PartRendering {
    PartMode mode = PartMode::Text;
    bool dataOption = false;       // text mode
    std::int64_t startOffset = 0;  // dump mode
    unsigned char following = 0;
};

// Writes the rendering of `block` to `out`, piece by piece in order. Small
// blocks are rendered on the calling thread.
void RenderInParallel(NotationSink& out, std::string_view block, const PartRendering& how);

} // namespace peruka::conv
