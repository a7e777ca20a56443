// SPDX-License-Identifier: GPL-3.0-or-later
// Each command of the tool the plain way: one thread, the whole input in
// memory, the model's own functions called directly. Slow on large inputs
// and obviously right, it is what the tool's fast paths (pieces, threads,
// streams, output written in place) are held to by the tests: the same
// bytes on standard output and the same exit status.
#pragma once

#include "cli/ConvDivide.h"
#include "model/Notation.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace peruka::conv::reference {

// What a command writes to standard output, and its exit status.
struct Outcome {
    std::string output;
    int status = 0;
    bool operator==(const Outcome&) const = default;
};

// render MODE [-n] [-s] [-b INDEX] [-c]: block `index` of the divided input
// as the block store gives it. An index outside -1..count is an error.
[[nodiscard]] Outcome Render(std::string_view input, TMode mode, const Division& division, std::int64_t index,
                             bool controls);

// parse MODE [--literal | --lenient]: the bytes a commit stores; a
// malformed dump, unless lenient, is exit status 1 with nothing written.
[[nodiscard]] Outcome Parse(std::string_view input, TMode mode, bool literal, bool lenient);

// divide [-n] [-s]: index, offset and size of each block the store makes.
[[nodiscard]] Outcome Divide(std::string_view input, const Division& division);

// find [-i] PATTERN (as bytes): the offset of every place that starts a
// character where the pattern stands; exit status 1 when there is none.
[[nodiscard]] Outcome Find(std::string_view input, std::string_view pattern, bool matchCase);

// replace [-i] PATTERN REPLACEMENT (as bytes): the input with every match,
// left to right, replaced; a match is what find gives that ends where a
// character ends. `count`, when given, takes the number of replacements.
[[nodiscard]] Outcome Replace(std::string_view input, std::string_view pattern, std::string_view replacement,
                              bool matchCase, std::int64_t* count = nullptr);

} // namespace peruka::conv::reference
