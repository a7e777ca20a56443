// SPDX-License-Identifier: GPL-3.0-or-later
// The block store's costs on the editor's paths: dividing a large file,
// committing one block in the middle of a full store, rendering a block in
// dump mode, and adding many blocks (which must stay linear).
#include "model/InfoList.h"

#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <string>

namespace {

using peruka::TInfoBlock;
using peruka::TInfoList;

// Shift-JIS text with CR LF lines and a sprinkle of binary bytes, so that
// the division's extension rule and the notations do real work.
std::string Document(std::size_t size)
{
    std::mt19937 random(42);
    std::string text;
    text.reserve(size + 2);
    while (text.size() < size) {
        switch (random() % 8) {
        case 0: text += "\r\n"; break;
        case 1: text += "\x82\xA0"; break;      // a double-byte character
        case 2: text += "\x93\xFA\x96\x7B"; break;
        case 3: text.push_back(static_cast<char>(random() % 32)); break;
        default: text.push_back(static_cast<char>('a' + random() % 26)); break;
        }
    }
    text.resize(size);
    return text;
}

void BM_Divide16MB(benchmark::State& state)
{
    const std::string bytes = Document(16 << 20);
    const auto divSize = static_cast<std::int32_t>(state.range(0));
    TInfoList store;
    for (auto _ : state) {
        std::istringstream in(bytes);
        store.LoadDividedFromStream(in, -1, divSize);
        benchmark::DoNotOptimize(store.Size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    state.counters["blocks"] = store.Count();
}
BENCHMARK(BM_Divide16MB)->Arg(1024)->Arg(65536)->Arg(262144)->Unit(benchmark::kMillisecond);

void BM_CommitMiddleOf64Blocks(benchmark::State& state)
{
    const std::string bytes = Document(64 * 262144);
    TInfoList store;
    std::istringstream in(bytes);
    store.LoadDividedFromStream(in, -1, 262144);
    const std::string text = store.GetText(32);
    for (auto _ : state) {
        store.PutText(32, text);
        benchmark::DoNotOptimize(store.Memory().data());
    }
    state.counters["blocks"] = store.Count();
}
BENCHMARK(BM_CommitMiddleOf64Blocks)->Unit(benchmark::kMillisecond);

void BM_GetDumpText256K(benchmark::State& state)
{
    TInfoList store;
    store.SetBlockOption(true);
    const std::string bytes = Document(262144);
    store.Add(TInfoBlock(bytes));
    for (auto _ : state) {
        std::string text = store.GetDumpText(0);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 262144);
}
BENCHMARK(BM_GetDumpText256K)->Unit(benchmark::kMillisecond);

void BM_AddBlocks(benchmark::State& state)
{
    const std::string block(1024, 'b');
    for (auto _ : state) {
        TInfoList store;
        for (std::int64_t k = 0; k < state.range(0); ++k)
            store.Add(TInfoBlock(block));
        benchmark::DoNotOptimize(store.Size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddBlocks)->RangeMultiplier(4)->Range(256, 16384)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
