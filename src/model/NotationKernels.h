// SPDX-License-Identifier: GPL-3.0-or-later
// The vector kernels of the notations, one file for each instruction set
// (NotationSsse3.cpp, NotationAvx512.cpp), and the processor tests that
// choose them. The baseline x86-64 target promises SSE2 only: each kernel is
// built for its own instruction set and called only when the processor has
// it. A kernel does the whole groups of bytes it can and leaves the rest,
// with the state it carries (the run parity, an open hexadecimal run), to
// the notation's plain loop, which gives the same bytes.
//
// With PERUKA_NO_SIMD defined (the build option of that name) none of them
// is built, and the plain loops (MbcsMasks.h byte by byte too) do all the
// work, so that the tests can run that path on any machine.
#pragma once

#include "model/MbcsMasks.h"
#include "model/Notation.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#if defined(PERUKA_MASKS_SSSE3)
#include <immintrin.h>
#define PERUKA_NOTATION_SSSE3 1
#if defined(__x86_64__)
#define PERUKA_NOTATION_AVX512 1
#endif
#endif

namespace peruka::notation {

// The most the notations use of the processor's vector instructions, for the
// tests: on a processor with the widest kernels the narrower ones would do
// only the ends of blocks, and none of them leaves the plain loops (and the
// SSE2 compares that every x86-64 has) to do it all. All by default; a
// rendering started while the limit changes may use either.
enum class TKernelLimit : int { All, Ssse3, None };

inline std::atomic<TKernelLimit> kernelLimit{TKernelLimit::All};

inline void LimitKernels(TKernelLimit limit) noexcept
{
    kernelLimit.store(limit, std::memory_order_relaxed);
}

[[nodiscard]] inline TKernelLimit KernelLimit() noexcept
{
    return kernelLimit.load(std::memory_order_relaxed);
}

// A dump line with nothing in it but its spaces and its CR LF: the
// rendering's template, and the constant columns of the kernels' lines.
inline constexpr std::array<char, kDumpLineLength> kBlankDumpLine = [] {
    std::array<char, kDumpLineLength> line{};
    for (auto& c : line)
        c = ' ';
    line[76] = '\r';
    line[77] = '\n';
    return line;
}();

#if defined(PERUKA_NOTATION_SSSE3)

#define PERUKA_SSSE3 __attribute__((target("ssse3")))

// Whether the processor has SSSE3 and the limit allows it.
bool HasSsse3() noexcept;

// Sixteen bytes for a vector load, and the tables both kernels load.
struct alignas(16) Vector16 {
    std::array<char, 16> b;
};

inline constexpr Vector16 kHexDigitsVector{
    {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'}};
inline constexpr Vector16 kLineEnd{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\r', '\n'}};

inline __m128i Load(const Vector16& v) noexcept
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v.b.data()));
}

// ---- text mode

// The text notation of the whole groups of sixteen bytes from p[k] on, up
// to `end` and while the byte after a group is in the block, into o; moves
// k past them and returns the output's end.
PERUKA_SSSE3 char* TextGroupsSsse3(char* o, const unsigned char* p, std::int64_t& k, std::int64_t end,
                                   std::int64_t n, unsigned& odd, unsigned& inside, bool controls);
// Whether one of the whole groups of bytes from p[k] on, up to `stop` and
// while the byte after a group is in the block, holds a binary byte (or a
// control byte, with dataOption); moves k past the groups it cleared.
PERUKA_SSSE3 bool NeedsNotationGroupsSsse3(const unsigned char* p, std::int64_t& k, std::int64_t stop,
                                           std::int64_t n, unsigned& odd, bool dataOption) noexcept;

// ---- crystal mode

// The crystal text's work on whole groups of bytes from p[k] on (see
// CrystalNotation.cpp): `wrote` whether text has been written, `space`
// whether a space is pending.
PERUKA_SSSE3 char* CrystalGroupsSsse3(char* o, const unsigned char* p, std::int64_t& k, std::int64_t end,
                                      std::int64_t n, unsigned& odd, unsigned& wrote, unsigned& space) noexcept;

// ---- dump mode

// Columns 10 to 57 of a full line from its pairs' digits (slots 1-8 in
// `first`, 9-16 in `second`, two digits each).
PERUKA_SSSE3 void HexColumnsSsse3(char* line, __m128i first, __m128i second);
// `lines` whole lines from p, each with the byte after it inside the block,
// into o (78 bytes a line, every column written); returns the output's end.
PERUKA_SSSE3 char* DumpFullLinesSsse3(char* o, const unsigned char* p, std::size_t lines, std::uint32_t address,
                                      unsigned& odd);
// The parser's work on lines of exactly the rendering's shape, from `line`
// on while they start before `stop` and end by `n`: appends their bytes to
// out and returns the start of the first line it did not take.
PERUKA_SSSE3 std::int64_t ParseShapedDumpLinesSsse3(std::string& out, const char* t, std::int64_t line,
                                                    std::int64_t stop, std::int64_t n);

#elif defined(__SSE2__) && !defined(PERUKA_NO_SIMD)
constexpr bool HasSsse3() noexcept
{
    return false;
}
inline void HexColumnsSsse3(char*, __m128i, __m128i) {}
#endif

#if defined(PERUKA_NOTATION_AVX512)

#define PERUKA_AVX512_BYTES __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

// Whether the processor has the 512-bit byte instructions that the groups
// of sixty-four use (byte compares into masks, byte permutes and byte
// compression) and the bit deposit, and the limit allows them.
bool HasAvx512Bytes() noexcept;

// As TextGroupsSsse3, sixty-four bytes at a time.
PERUKA_AVX512_BYTES char* TextGroupsAvx512(char* o, const unsigned char* p, std::int64_t& k, std::int64_t end,
                                           std::int64_t n, unsigned& odd, unsigned& inside, bool controls);
// As DumpFullLinesSsse3, four lines a step: `lines` is a multiple of four.
PERUKA_AVX512_BYTES char* DumpFullLinesAvx512(char* o, const unsigned char* p, std::size_t lines,
                                              std::uint32_t address, unsigned& odd);
// As ParseShapedDumpLinesSsse3.
PERUKA_AVX512_BYTES std::int64_t ParseShapedDumpLinesAvx512(std::string& out, const char* t, std::int64_t line,
                                                            std::int64_t stop, std::int64_t n);

#endif

} // namespace peruka::notation
