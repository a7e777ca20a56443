// SPDX-License-Identifier: GPL-3.0-or-later
// The four renderings on arbitrary blocks: round trips through the two
// parsers, lengths and alphabets of the views, parts joined equal to the
// whole, and the one-pass classification equal to the per-byte functions.
#include "model/Mbcs.h"
#include "model/Notation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Aborts instead of returning a failure, because the fuzzer records a crash as the finding and
// keeps the input behind it.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Joins every piece written to it, so a comparison on `text` sees neither how many writes there
// were nor where they split. Rendering two parts into one object in order therefore gives their
// concatenation.
class Collect final : public peruka::NotationSink {
public:
    void Write(std::string_view piece) override { text.append(piece); }
    std::string text;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace peruka;
    if (size < 3)
        return 0;
    // Three bytes of settings, then the block.
    const bool dataOption = data[0] & 1;
    const unsigned char following = data[1];
    // Multiples of 7 let the dump begin in the middle of a 16-byte row: data[2] = 3 gives start
    // 21, column 5.
    const std::int64_t start = data[2] * 7;
    // Ranges from 0 to the block's size inclusive, so either part may be empty. With size 13 and
    // data[0] = 25, the cut is 25 % 11 = 3: bytes 0 to 2, then 3 to 9.
    const std::size_t cut = size > 3 ? data[0] % (size - 3 + 1) : 0;
    const std::string block(reinterpret_cast<const char*>(data + 3), size - 3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    const auto len = static_cast<std::int64_t>(block.size());

    ByteClasses classes;
    ClassifyBytes(block, following, classes);
    bool anyBinary = false;
    for (std::int64_t k = 0; k < len && k < 4096; ++k) {
        Check(classes.kind[k] == MbcsByteKind(bytes, len, k));
        Check((classes.binary[k] != 0) == IsBinaryByte(bytes, len, k, following));
        anyBinary = anyBinary || classes.binary[k];
    }
    // The loop above stops at 4096 bytes, so anyBinary speaks for the whole block only up to that
    // length.
    if (len <= 4096)
        Check(anyBinary == ContainsBinary(block, following));

    const std::string text = BlockToText(block, dataOption, following);
    // Together with the else branch below, this demands that NeedsNotation be true for any block
    // holding a zero byte, since such a block could not equal its text.
    Check(text.find('\0') == std::string::npos);
    if (NeedsNotation(block, dataOption, following))
        Check(TextToBlock(text, true) == block);
    else
        Check(text == block);

    const std::string binary = BlockToBinary(block, following);
    Check(binary.size() == block.size());
    for (std::size_t k = 0; k < block.size(); ++k)
        Check(binary[k] == block[k] || (binary[k] == '.' && classes.binary[k]));

    const std::string crystal = BlockToCrystal(block, following);
    Check(crystal.size() <= block.size());
    Check(crystal.empty() || (crystal.front() != ' ' || block.find(' ') != std::string::npos));

    const std::string dump = BlockToDump(block, start, following);
    Check(dump.size() % kDumpLineLength == 0);
    Check(DumpToBlock(dump) == block);
    // The dump must parse the same without its final two bytes. The size guard keeps the unsigned
    // subtraction from wrapping on an empty dump.
    if (dump.size() >= 2)
        Check(DumpToBlock(std::string_view(dump).substr(0, dump.size() - 2)) == block);

    // Two parts; the dump cut moves to the next line start.
    const bool notation = NeedsNotation(block, dataOption, following);
    // Both text parts get the `notation` decided on the whole block; deciding per part could
    // differ when only one half needs it.
    Collect t, b, c, d;
    RenderTextPart(t, block, 0, cut, dataOption, notation, following);
    RenderTextPart(t, block, cut, block.size(), dataOption, notation, following);
    RenderBinaryPart(b, block, 0, cut, following);
    RenderBinaryPart(b, block, cut, block.size(), following);
    RenderCrystalPart(c, block, 0, cut, following);
    RenderCrystalPart(c, block, cut, block.size(), following);
    // The outer % 16 leaves a cut already on a row boundary where it is. With cut 3 and start 21,
    // 24 % 16 = 8 adds 8, so the second part begins at byte 11, address 32; min stops at the
    // block's end.
    const std::size_t lineCut =
        std::min(block.size(), cut + static_cast<std::size_t>((16 - (static_cast<std::int64_t>(cut) + start) % 16) % 16));
    RenderDumpPart(d, block, 0, lineCut, start, following);
    RenderDumpPart(d, block, lineCut, block.size(), start, following);
    Check(t.text == text && b.text == binary && c.text == crystal && d.text == dump);
    return 0;
}
