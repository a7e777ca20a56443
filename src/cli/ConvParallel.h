// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering of one large block by several threads, for the command-line
// tool: the same bytes as the single-threaded rendering, sooner.
#pragma once

#include "cli/ConvFind.h"
#include "cli/ConvIo.h"
#include "cli/ConvReplace.h"
#include "model/Notation.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace peruka::conv {

// How the parallel paths cut their work. The defaults are what users run;
// the tests take far smaller pieces, so that a small input has many seams,
// and set the threads, so that there are several on any machine.
struct PieceSizes {
    std::size_t render = 64 * 1024;        // RenderInParallel: bytes of the block a piece
    std::size_t renderToFile = 128 * 1024; // RenderToOutputFile
    std::size_t reach = 4096;              // how far past its place a cut looks for a byte outside the lead set
    std::size_t notation = 1 << 20;        // the parts looked through for a byte that needs the notation
    std::size_t parse = 1 << 20;           // a dump's pieces start after the CR LF at or after each multiple
    std::size_t search = 0;                // find and replace: 0 for 256 KB shared out among the threads
    std::size_t stream = 1 << 18;          // bytes of a stream (a pipe) find and replace read at a time
    std::size_t threads = 0;               // 0: as many as help, on the processors there are
};

// The sizes the commands run with: the defaults; in the tests' build of
// the tool (PERUKA_CONV_TEST_HOOKS) those that kPieceSizesVariable gives.
[[nodiscard]] PieceSizes CommandPieceSizes();

// The environment variable of the tests' build that sets them:
// "render,renderToFile,reach,notation,parse,search,stream,threads", each a
// number (0 or empty keeps the default).
inline constexpr const char* kPieceSizesVariable = "PERUKA_CONV_PIECE_SIZES";

struct PartRendering {
    TMode mode = TMode::Text;
    bool dataOption = false;       // text mode
    std::int64_t startOffset = 0;  // dump mode
    unsigned char following = 0;
};

// Writes the rendering of `block` to `out`, piece by piece in order, the
// pieces rendered on several threads. Small blocks are rendered on the
// calling thread.
void RenderInParallel(NotationSink& out, std::string_view block, const PartRendering& how,
                      const PieceSizes& sizes = {});

// What RenderInParallel writes (the dump without the CR LF after its last
// line), written straight to the output file in pieces, each by the thread
// that rendered it, at its place, when the output is a regular file that
// takes that (BeginOutputAt) and there are threads to share the work.
// False, having written nothing, otherwise.
bool RenderToOutputFile(std::string_view block, const PartRendering& how, const PieceSizes& sizes = {});

// Writes DumpToBlock(text) to `out`. Pieces of the text that start after a
// CR LF are parsed at once on several threads; a piece counts only when the
// parse of the pieces before it arrives exactly at its start, and the rest
// is parsed in order otherwise, so the bytes are always the sequential ones.
void ParseDumpInParallel(NotationSink& out, std::string_view text, const PieceSizes& sizes = {});

// Writes the offset of every match of `search` in `file`, a regular file
// of the size it was opened with, one line each as FindStream gives them:
// pieces of the file are read and searched on several threads and written
// in order. Throws the file's ConvError when it has shrunk. Returns the
// number of matches.
std::int64_t FindInParallel(NotationSink& out, const InputFile& file, const PieceSearch& search,
                            const PieceSizes& sizes = {});

// Writes `file`, a regular file of the size it was opened with, with every
// match of `search` replaced as Replacer chooses them: pieces of the file
// are read, searched and replaced on several threads, each as though no
// match ran into it from the piece before, and put right and written in
// order. Throws the file's ConvError when it has shrunk. Returns the number
// of matches replaced.
std::int64_t ReplaceInParallel(NotationSink& out, const InputFile& file, const PieceSearch& search,
                               const Replacer& replacer, bool matchCase, const PieceSizes& sizes = {});

} // namespace peruka::conv
