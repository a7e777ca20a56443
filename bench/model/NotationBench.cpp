// SPDX-License-Identifier: GPL-3.0-or-later
// The notations over a 256 KB block (the largest division size), on random
// binary data, on Japanese-like Shift-JIS text and on a run of lead bytes
// (which a per-byte count back would make quadratic).
#include "model/Mbcs.h"
#include "model/Notation.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using namespace peruka;

// The fixed seed makes mt19937 yield the same bytes in each run, so timings from two runs are over
// identical input.
std::string RandomBinary(std::size_t size)
{
    std::mt19937 rng(1);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Kanji and kana pairs with ASCII words, punctuation and CR LF lines.
std::string JapaneseText(std::size_t size)
{
    std::mt19937 rng(2);
    std::string s;
    // Two bytes of slack: the loop tests the length only before it appends, and a branch adds at
    // most two bytes. From size - 1 a pair ends at size + 1, still without a reallocation.
    s.reserve(size + 2);
    while (s.size() < size) {
        const unsigned r = rng() % 100;
        // One draw picks the kind of piece: 60 in 100 are kanji pairs, 15 kana pairs, 20 single
        // letters and 5 line breaks.
        if (r < 60) {
            // Lead bytes run from 0x88 to 0x9F and trail bytes from 0x40 to 0xFB, so many trails
            // are also ASCII letters or lead bytes, and a byte's role can't be told from its value
            // alone.
            s.push_back(static_cast<char>(0x88 + rng() % 0x18));
            s.push_back(static_cast<char>(0x40 + rng() % 0xBC));
        } else if (r < 75) {
            s.push_back('\x82');
            s.push_back(static_cast<char>(0x9F + rng() % 0x50));
        } else if (r < 95) {
            s.push_back(static_cast<char>('a' + rng() % 26));
        } else {
            s += "\r\n";
        }
    }
    // Drops the byte by which the last pair may overshoot. The cut can leave a lone lead byte, or
    // a CR without its LF, at the end.
    s.resize(size);
    return s;
}

// 0x81 is valid in Shift-JIS both as a lead and as a trail byte, so the role of a byte here
// depends on its distance from the start of the run.
std::string LeadRun(std::size_t size)
{
    return std::string(size, '\x81');
}

template <class Make>
void Classify(benchmark::State& state, Make make)
{
    const std::string block = make(static_cast<std::size_t>(state.range(0)));
    // Outside the loop, so the same object takes the result of each round and its construction
    // isn't timed.
    ByteClasses classes;
    for (auto _ : state) {
        ClassifyBytes(block, 0, classes);
        benchmark::DoNotOptimize(classes.binary.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <class Make, class Render>
void Rendering(benchmark::State& state, Make make, Render render)
{
    const std::string block = make(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The string is built and freed within the round, so its allocations are part of the time,
        // unlike in DumpToSink.
        std::string text = render(block);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <class Make, class Render, class Parse>
void Parsing(benchmark::State& state, Make make, Render render, Parse parse)
{
    // Block and notation are made once before timing; the loop measures the parser alone.
    const std::string text = render(make(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        std::string bytes = parse(text);
        benchmark::DoNotOptimize(bytes.data());
    }
    // Counts the characters of notation read, not the bytes produced, so this throughput isn't on
    // the same scale as that of Rendering, which counts block bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Into a sink that keeps nothing, as the command-line tool's output is: the
// rendering alone, without a growing string's page faults.
class DiscardSink final : public NotationSink {
public:
    void Write(std::string_view piece) override { benchmark::DoNotOptimize(piece.data()); }
};

template <class Make>
void DumpToSink(benchmark::State& state, Make make)
{
    const std::string block = make(static_cast<std::size_t>(state.range(0)));
    DiscardSink sink;
    for (auto _ : state)
        RenderDumpPart(sink, block, 0, block.size(), 0, 0);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// These lambdas fix the extra arguments, so that Rendering and Parsing can call any notation with
// one string.
const auto kText = [](const std::string& b) { return BlockToText(b, false); };
const auto kDump = [](const std::string& b) { return BlockToDump(b, 0); };
const auto kBinary = [](const std::string& b) { return BlockToBinary(b); };
const auto kCrystal = [](const std::string& b) { return BlockToCrystal(b); };
const auto kParseText = [](const std::string& t) { return TextToBlock(t, true); };
const auto kParseDump = [](const std::string& t) { return DumpToBlock(t); };

constexpr int kBlock = 256 * 1024;

BENCHMARK_CAPTURE(Classify, RandomBinary, RandomBinary)->Arg(kBlock);
BENCHMARK_CAPTURE(Classify, JapaneseText, JapaneseText)->Arg(kBlock);
// Linear: four times the bytes, four times the time.
BENCHMARK_CAPTURE(Classify, LeadRun, LeadRun)->Arg(kBlock)->Arg(4 * kBlock);

BENCHMARK_CAPTURE(Rendering, TextOfRandomBinary, RandomBinary, kText)->Arg(kBlock);
BENCHMARK_CAPTURE(Rendering, TextOfJapaneseText, JapaneseText, kText)->Arg(kBlock);
BENCHMARK_CAPTURE(Rendering, TextOfLeadRun, LeadRun, kText)->Arg(kBlock)->Arg(4 * kBlock);
BENCHMARK_CAPTURE(Rendering, DumpOfRandomBinary, RandomBinary, kDump)->Arg(kBlock);
BENCHMARK_CAPTURE(Rendering, DumpOfJapaneseText, JapaneseText, kDump)->Arg(kBlock);
// Same block as DumpOfRandomBinary above, so the two can be set side by side.
BENCHMARK_CAPTURE(DumpToSink, RandomBinary, RandomBinary)->Arg(kBlock);
BENCHMARK_CAPTURE(DumpToSink, JapaneseText, JapaneseText)->Arg(kBlock);
BENCHMARK_CAPTURE(Rendering, BinaryOfRandomBinary, RandomBinary, kBinary)->Arg(kBlock);
BENCHMARK_CAPTURE(Rendering, CrystalOfRandomBinary, RandomBinary, kCrystal)->Arg(kBlock);
BENCHMARK_CAPTURE(Rendering, CrystalOfJapaneseText, JapaneseText, kCrystal)->Arg(kBlock);

BENCHMARK_CAPTURE(Parsing, TextOfRandomBinary, RandomBinary, kText, kParseText)->Arg(kBlock);
// Appends one zero byte to the run, so the rendered block is 262145 bytes long.
BENCHMARK_CAPTURE(Parsing, TextOfLeadRunWithTildes, [](std::size_t n) { return LeadRun(n) + '\0'; }, kText,
                  kParseText)
    ->Arg(kBlock);
BENCHMARK_CAPTURE(Parsing, DumpOfRandomBinary, RandomBinary, kDump, kParseDump)->Arg(kBlock);

} // namespace

BENCHMARK_MAIN();
