// SPDX-License-Identifier: GPL-3.0-or-later
// Code page and editor text conversions of a 256 KB block: decoding should
// take about a millisecond.
#include "platform/EditorText.h"

#include "model/CodePage.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// Every branch appends exactly two bytes and the target is even, so the text ends at exactly
// 262144 bytes with no pair cut and needs no trimming.
std::string japanese()
{
    std::mt19937 rng(5);
    std::string out;
    while (out.size() < 256 * 1024) {
        if (rng() % 40 == 0) {
            out += "\r\n";
        } else if (rng() % 3 == 0) {
            out += '\x82';
            // Trail bytes 0x9F to 0xF1, which after 0x82 are the hiragana.
            out += static_cast<char>(0x9F + rng() % 83);
        } else {
            out += static_cast<char>(0x88 + rng() % 8);
            // Trails start at 0x9F because 0x889F is the first kanji in Shift-JIS; with lead 0x88
            // a lower trail would not give one.
            out += static_cast<char>(0x9F + rng() % 90);
        }
    }
    return out;
}

std::string binary()
{
    std::mt19937 rng(6);
    std::string out(256 * 1024, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() % 256);
    return out;
}

void BM_DecodeToUtf16_Japanese(benchmark::State& state)
{
    const std::string text = japanese();
    for (auto _ : state)
        benchmark::DoNotOptimize(peruka::codepage::DecodeToUtf16(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeToUtf16_Japanese)->Unit(benchmark::kMillisecond);

void BM_EncodeFromUtf16_Japanese(benchmark::State& state)
{
    // Decoded once before timing, so only the way back is measured, on text that came from
    // Shift-JIS.
    const std::u16string text = peruka::codepage::DecodeToUtf16(japanese());
    for (auto _ : state)
        benchmark::DoNotOptimize(peruka::codepage::EncodeFromUtf16(text));
}
BENCHMARK(BM_EncodeFromUtf16_Japanese)->Unit(benchmark::kMillisecond);

// The maker is a plain function pointer without a size argument: both makers fix their own length
// at 256 KB.
void BM_ToDisplay(benchmark::State& state, std::string (*make)())
{
    const std::string text = make();
    for (auto _ : state) {
        // A new record each round, so no round starts with the breaks of the one before; its
        // construction is timed too.
        peruka::platform::edittext::Breaks breaks;
        benchmark::DoNotOptimize(peruka::platform::edittext::ToDisplay(text, breaks));
    }
}
BENCHMARK_CAPTURE(BM_ToDisplay, Japanese, japanese)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToDisplay, Binary, binary)->Unit(benchmark::kMillisecond);

void BM_FromDisplay(benchmark::State& state, std::string (*make)())
{
    // ToDisplay has to run first: FromDisplay is given the display text together with the Breaks
    // from that same conversion.
    peruka::platform::edittext::Breaks breaks;
    const QString display = peruka::platform::edittext::ToDisplay(make(), breaks);
    for (auto _ : state)
        benchmark::DoNotOptimize(peruka::platform::edittext::FromDisplay(display, breaks));
}
BENCHMARK_CAPTURE(BM_FromDisplay, Japanese, japanese)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FromDisplay, Binary, binary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
