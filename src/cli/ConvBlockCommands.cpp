// SPDX-License-Identifier: GPL-3.0-or-later
// render, parse and divide: the notations of a block and the division.
#include "cli/ConvArguments.h"
#include "cli/ConvCommands.h"
#include "cli/ConvDivide.h"
#include "cli/ConvIo.h"
#include "cli/ConvParallel.h"
#include "model/InfoList.h"
#include "model/Notation.h"
#include "model/RangeError.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace peruka::conv {
namespace {

// The first characters of a line, up to 8 (a dump line's address), for a
// message; bytes that are no printable ASCII as \xHH.
std::string LineStart(std::string_view text, std::size_t start)
{
    std::string shown;
    for (std::size_t i = start; i < text.size() && i < start + 8; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n')
            break;
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}

// The file divided into the store as the editor loads it: an empty file
// still gets its one empty block.
void Load(TInfoList& store, std::string_view data, const Division& d)
{
    MemoryStreamBuf buffer(data);
    std::istream in(&buffer);
    store.LoadDividedFromStream(in, d.count, d.size);
    if (store.Count() == 0)
        store.AddText("", "");
}

// Forwards everything but the last two bytes: the CR LF that the editor's
// dump text leaves off its last line.
class DropLineEndSink final : public NotationSink {
public:
    explicit DropLineEndSink(NotationSink& next) : next_(next) {}
    void Write(std::string_view piece) override
    {
        if (piece.size() >= 2) {
            next_.Write(std::string_view(held_, held_size_));
            next_.Write(piece.substr(0, piece.size() - 2));
            held_[0] = piece[piece.size() - 2];
            held_[1] = piece[piece.size() - 1];
            held_size_ = 2;
            return;
        }
        for (char c : piece) {
            if (held_size_ == 2) {
                next_.Write(std::string_view(held_, 1));
                held_[0] = held_[1];
                held_size_ = 1;
            }
            held_[held_size_++] = c;
        }
    }

private:
    NotationSink& next_;
    char held_[2] = {};
    std::size_t held_size_ = 0;
};

// Block `index` of the divided input in `mode`, as TInfoList::GetModeText
// gives it, made from that block and the byte after it alone. False,
// having read nothing, when the block is the store's whole memory (the
// index one past the last block of a file), which the caller renders from
// the whole input. Throws the ConvError of an index out of range.
bool RenderOneBlock(const std::string& file, TMode mode, const Division& division, std::int64_t index,
                    bool dataOption)
{
    InputFile input(file);
    // A file's block count follows from its size; an empty input is one
    // empty block.
    if (input.Size() >= 0) {
        std::int64_t count = (input.Size() + division.size - 1) / division.size;
        if (division.count > 0)
            count = std::min<std::int64_t>(count, division.count);
        if (index == count)
            return false;
        if (index > count)
            throw ConvError{ERangeError::OutOfRange(index, -1, count).what()};
    }
    DividedInput blocks(input, division.count, division.size);
    // A stream's blocks up to the one asked for are kept while that one
    // may turn out to be one past the last (the store's whole memory).
    std::string kept;
    std::string block;
    std::int64_t offset = 0;
    bool found = false;
    unsigned char following = 0;
    while (blocks.Next()) {
        if (found) {
            following = blocks.Block().empty() ? 0 : static_cast<unsigned char>(blocks.Block()[0]);
            break;
        }
        if (blocks.Index() == index) {
            block = blocks.Block();
            offset = blocks.Offset();
            found = true;
            kept.clear();
            kept.shrink_to_fit();
        } else if (input.Size() < 0) {
            kept += blocks.Block();
        }
    }
    blocks.Finish();
    // The store's renderings of a block, with its options as render sets them.
    TInfoList store;
    store.SetDataOption(dataOption);
    store.SetBlockOption(true);
    std::string text;
    // An empty input is one empty block (block 0, and the memory after it).
    if (!found && blocks.Index() < 0 && index == 0)
        found = true;
    if (!found) {
        const std::int64_t count = std::max<std::int64_t>(1, blocks.Index() + 1);
        if (index != count)
            throw ConvError{ERangeError::OutOfRange(index, -1, count).what()};
        // One past the last block: the whole memory, from address 0.
        block = std::move(kept);
        offset = 0;
        following = 0;
    }
    const TInfoBlock info(block);
    switch (mode) {
    case TMode::Text: text = store.BlockToText(info, following); break;
    case TMode::Crystal: text = store.BlockToCrystal(info, following); break;
    case TMode::Binary: text = store.BlockToBinary(info, following); break;
    case TMode::Dump:
        text = store.BlockToDump(info, static_cast<std::int32_t>(offset), following);
        // As the store gives it: an empty block shows its address, and the
        // last line has no line break.
        if (text.empty()) {
            char address[16];
            std::snprintf(address, sizeof address, "%8.8X       ", static_cast<unsigned>(offset));
            text = address;
        } else if (text.size() > 77 && text.size() % kDumpLineLength == 0) {
            text.resize(text.size() - 2);
        }
        break;
    }
    WriteOutput(text);
    return true;
}

} // namespace

int Render(int argc, char** argv)
{
    if (argc < 3)
        throw Usage{"render needs a MODE"};
    const TMode mode = ParseMode(argv[2]);
    const Arguments args = Parse(argc, argv, 3, {"-c"}, {"-n", "-s", "-b"});
    const Division division = ParseDivision(args);
    std::int64_t index = 0;
    if (const auto b = args.Value("-b"))
        index = Number("-b", *b);
    const bool dataOption = args.Has("-c");
    const std::string file = FileArgument(args, 0);
    // A block of a divided input is read as the blocks come, the rest of
    // the input streamed past without being kept.
    if (division.count != 0 && index >= 0) {
        if (RenderOneBlock(file, mode, division, index, dataOption))
            return 0;
    }
    const Input input(file);
    const std::string_view data = input.Bytes();

    // Division count 0 puts the whole file into block 0, followed by the
    // store's closing zero byte: render it straight from the input in
    // pieces instead of building the whole text first. Same bytes as the
    // store gives (the tests compare both). Input never holds more than the
    // store does (2^31 - 3 bytes), so no size check is needed here.
    if (division.count == 0 && index == 0 && !data.empty()) {
        OutputSink out;
        const PartRendering how{mode, mode == TMode::Text && dataOption, 0, 0};
        const PieceSizes sizes = CommandPieceSizes();
        if (RenderToOutputFile(data, how, sizes))
            return 0;
        // The dump's length and the binary view's are known before a line
        // is written: their room is reserved at once.
        if (mode == TMode::Dump)
            ReserveOutput((data.size() + 15) / 16 * kDumpLineLength - 2);
        else if (mode == TMode::Binary)
            ReserveOutput(data.size());
        if (mode == TMode::Dump) {
            DropLineEndSink trimmed(out);
            RenderInParallel(trimmed, data, how, sizes);
        } else {
            RenderInParallel(out, data, how, sizes);
        }
        out.Flush();
        return 0;
    }

    TInfoList store;
    store.SetDataOption(dataOption);
    store.SetBlockOption(true);
    Load(store, data, division);
    if (index < -1 || index > store.Count())
        throw ConvError{ERangeError::OutOfRange(index, -1, store.Count()).what()};
    const auto i = static_cast<std::int32_t>(index);
    WriteOutput(store.GetModeText(i, mode));
    return 0;
}

int ParseCommand(int argc, char** argv)
{
    if (argc < 3)
        throw Usage{"parse needs a MODE"};
    const TMode mode = ParseMode(argv[2]);
    if (mode != TMode::Text && mode != TMode::Dump)
        throw Usage{"parse takes the mode text or dump"};
    const Arguments args = Parse(argc, argv, 3, {"--literal", "--lenient"}, {});
    if (mode == TMode::Dump && args.Has("--literal"))
        throw Usage{"--literal is for the text mode"};
    if (mode == TMode::Text && args.Has("--lenient"))
        throw Usage{"--lenient is for the dump mode"};
    const Input input(FileArgument(args, 0));
    const std::string_view data = input.Bytes();
    // The store's commits are these parsings followed by a plain replace.
    if (mode == TMode::Text) {
        WriteOutput(TextToBlock(data, !args.Has("--literal")));
    } else {
        // A dump the editor would refuse to commit (the parse would stop at
        // a bad line and drop the rest) is refused here too, unless the
        // caller asks for the parse as far as it goes.
        if (!args.Has("--lenient")) {
            if (const TDumpProblem problem = FindDumpProblem(data)) {
                // Bytes of a file that shrank are no dump line of the user's.
                CheckInput();
                throw BadDump{input.Name() + ": line " + std::to_string(problem.Line) + " of the dump ("
                              + LineStart(data, problem.Start)
                              + ") is malformed; nothing written (--lenient parses up to it)"};
            }
        }
        OutputSink out;
        ParseDumpInParallel(out, data, CommandPieceSizes());
        out.Flush();
    }
    return 0;
}

int Divide(int argc, char** argv)
{
    const Arguments args = Parse(argc, argv, 2, {}, {"-n", "-s"});
    const Division division = ParseDivision(args);
    // The input is streamed through, only the block being read held; the
    // lines are written once the whole input has been taken, so that an
    // input the store refuses writes none. Block sizes are kept in 32 bits:
    // a few megabytes for the most blocks the store holds.
    InputFile input(FileArgument(args, 0));
    std::vector<std::int32_t> sizes;
    if (division.count == 0) {
        // One block of the whole input: a file's size, a stream counted.
        DividedInput whole(input, -1, 1 << 16);
        std::int64_t total = std::max<std::int64_t>(0, input.Size());
        if (input.Size() < 0)
            while (whole.Next())
                total += static_cast<std::int64_t>(whole.Block().size());
        whole.Finish();
        sizes.push_back(static_cast<std::int32_t>(total));
    } else {
        DividedInput blocks(input, division.count, division.size);
        while (blocks.Next())
            sizes.push_back(static_cast<std::int32_t>(blocks.Block().size()));
        blocks.Finish();
    }
    if (sizes.empty())
        sizes.push_back(0);
    OutputSink out;
    std::int64_t offset = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        out.Write(std::to_string(k) + ' ' + std::to_string(offset) + ' ' + std::to_string(sizes[k]) + '\n');
        offset += sizes[k];
    }
    out.Flush();
    return 0;
}

} // namespace peruka::conv
