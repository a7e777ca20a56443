// SPDX-License-Identifier: GPL-3.0-or-later
// In-process figures for the search routines on Shift-JIS text, and the
// linearity of replace-all (bytes per second should not fall from 1 MB to
// 16 MB).
#include "toolbox/ToolBox.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// Random hiragana and kanji with a line break every 40 characters.
const std::string& Text(std::size_t size)
{
    // One string is kept between calls and rebuilt only when the size changes, so repeated runs of
    // a benchmark reuse it. The returned reference shows the new contents after a call with
    // another size.
    static std::string text;
    if (text.size() != size) {
        std::mt19937 rng(1);
        text.clear();
        text.reserve(size);
        while (text.size() + 2 <= size) {
            if (rng() % 2) {
                text += '\x82';
                text += static_cast<char>(0x9F + rng() % 0x53);
            } else {
                // Lead bytes 0x89 to 0x97 with trail bytes 0x40 to 0x7E; stopping there avoids
                // 0x7F, which is not a valid trail byte.
                text += static_cast<char>(0x89 + rng() % 15);
                text += static_cast<char>(0x40 + rng() % 0x3F);
            }
            // 39 two-byte characters make 78 bytes, and CR LF completes a line of 80, so the
            // remainder starts again from 0.
            if (text.size() % 80 == 78)
                text += "\r\n";
        }
        // Pads an odd size with a space, or cuts off a final CR LF that went past the size: for 78
        // the loop leaves 80 bytes.
        text.resize(size, ' ');
    }
    return text;
}

// 16 bytes that occur nowhere in Text(): katakana.
const std::string kMissing16 = "\x83\x65\x83\x58\x83\x67\x83\x65\x83\x58\x83\x67\x83\x65\x83\x58";

void BM_FindForwardMissing(benchmark::State& state)
{
    const std::string& text = Text(16 << 20);
    // Lengths 4 and 16 both cut the pattern between two-byte characters.
    const std::string pattern = kMissing16.substr(0, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(peruka::toolbox::FindForward(pattern, text, true));
    // With no match to stop at, each iteration is counted as the full 16 MB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindForwardMissing)->Arg(4)->Arg(16);

void BM_FindForwardMissingNoCase(benchmark::State& state)
{
    const std::string& text = Text(16 << 20);
    const std::string pattern = kMissing16.substr(0, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(peruka::toolbox::FindForward(pattern, text, false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindForwardMissingNoCase)->Arg(4)->Arg(16);

void BM_FindBackwardMissing(benchmark::State& state)
{
    const std::string& text = Text(16 << 20);
    const std::string pattern = kMissing16.substr(0, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(peruka::toolbox::FindBackward(pattern, text, true));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindBackwardMissing)->Arg(4)->Arg(16);

// Replacing every line break: many short replacements, the worst case for
// a quadratic replace-all.
void BM_ReplaceAllLineBreaks(benchmark::State& state)
{
    const std::string& source = Text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration starts from a fresh copy, made while the timer is paused so that copying
        // stays out of the figure. The 80-byte lines give 13107 breaks at 1 MB and 209715 at 16
        // MB.
        std::string text = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(peruka::toolbox::ReplaceAllText(text, "\r\n", "\n", true));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
    state.SetComplexityN(state.range(0));
}
// The linear fit uses the sizes given to SetComplexityN; it is reported and does not fail the run.
BENCHMARK(BM_ReplaceAllLineBreaks)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
