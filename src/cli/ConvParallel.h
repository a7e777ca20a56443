// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering of one large block by several threads, for the command-line
// tool: the same bytes as the single-threaded rendering, sooner.
#pragma once

#include "cli/ConvFind.h"
#include "cli/ConvIo.h"
#include "cli/ConvReplace.h"
#include "model/Notation.h"

#include <cstdint>
#include <string_view>

namespace peruka::conv {

struct PartRendering {
    TMode mode = TMode::Text;
    bool dataOption = false;       // text mode
    std::int64_t startOffset = 0;  // dump mode
    unsigned char following = 0;
};

// Writes the rendering of `block` to `out`, piece by piece in order, the
// pieces rendered on several threads. Small blocks are rendered on the
// calling thread.
void RenderInParallel(NotationSink& out, std::string_view block, const PartRendering& how);

// What RenderInParallel writes (the dump without the CR LF after its last
// line), written straight to the output file in pieces, each by the thread
// that rendered it, at its place, when the output is a regular file that
// takes that (BeginOutputAt) and there are threads to share the work.
// False, having written nothing, otherwise.
bool RenderToOutputFile(std::string_view block, const PartRendering& how);

// Writes DumpToBlock(text) to `out`. Pieces of the text that start after a
// CR LF are parsed at once on several threads; a piece counts only when the
// parse of the pieces before it arrives exactly at its start, and the rest
// is parsed in order otherwise, so the bytes are always the sequential ones.
void ParseDumpInParallel(NotationSink& out, std::string_view text);

// Writes the offset of every match of `search` in `file`, a regular file
// of the size it was opened with, one line each as FindStream gives them:
// pieces of the file are read and searched on several threads and written
// in order. Throws the file's ConvError when it has shrunk. Returns the
// number of matches.
std::int64_t FindInParallel(NotationSink& out, const InputFile& file, const PieceSearch& search);

// Writes `file`, a regular file of the size it was opened with, with every
// match of `search` replaced as Replacer chooses them: pieces of the file
// are read, searched and replaced on several threads, each as though no
// match ran into it from the piece before, and put right and written in
// order. Throws the file's ConvError when it has shrunk. Returns the number
// of matches replaced.
std::int64_t ReplaceInParallel(NotationSink& out, const InputFile& file, const PieceSearch& search,
                               const Replacer& replacer, bool matchCase);

} // namespace peruka::conv
