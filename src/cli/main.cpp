// SPDX-License-Identifier: GPL-3.0-or-later
// peruka-conv: the editor's notations, division and search on the command
// line, byte for byte as the editor gives them.
#include "cli/ConvDivide.h"
#include "cli/ConvFind.h"
#include "cli/ConvIo.h"
#include "cli/ConvParallel.h"
#include "cli/ConvReplace.h"
#include "model/CodePage.h"
#include "model/InfoList.h"
#include "model/Notation.h"
#include "model/RangeError.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace peruka::conv {
namespace {

constexpr const char* kUsage =
    "usage: peruka-conv render MODE [-n COUNT] [-s KB] [-b INDEX] [-c] [FILE]\n"
    "       peruka-conv parse MODE [--literal | --lenient] [FILE]\n"
    "       peruka-conv divide [-n COUNT] [-s KB] [FILE]\n"
    "       peruka-conv find [-i] [-x] PATTERN [FILE]\n"
    "       peruka-conv replace [-i] [-x] [-c] [-o OUTPUT] PATTERN REPLACEMENT [FILE]\n"
    "       peruka-conv --help | --version\n"
    "\n"
    "render  writes block INDEX (default 0) of FILE in a notation, MODE text,\n"
    "        crystal, dump or binary (or 0 to 3), exactly as the editor shows it.\n"
    "        The file is divided as the editor divides it: -n COUNT blocks at\n"
    "        most (-1 all, 0 one block: the default), -s KB kilobytes a block\n"
    "        (1 to 256, default 16). Dump addresses are file offsets. -c writes\n"
    "        control bytes in the ~HEX~ notation too.\n"
    "parse   writes the bytes that committing FILE as edited text would store:\n"
    "        MODE text (the ~HEX~ notation decoded; not with --literal) or dump.\n"
    "        A dump with a malformed line, which the editor would not commit, is\n"
    "        refused naming the line (exit 1, nothing written); --lenient parses\n"
    "        it as far as it goes, as before the line.\n"
    "divide  writes one line per block: index, offset and size.\n"
    "find    writes the 0-based offset of every match of PATTERN (text in the\n"
    "        terminal's encoding, taken as Shift-JIS; with -x hexadecimal bytes)\n"
    "        as the editor's search going down finds them, never one that\n"
    "        starts on the second byte of a double-byte character. -i folds\n"
    "        a to z where they stand alone, never a character's second byte.\n"
    "        A character that Shift-JIS cannot hold is refused.\n"
    "replace writes FILE with every match of PATTERN replaced by REPLACEMENT\n"
    "        (both as find takes PATTERN; -x both hexadecimal bytes, and an empty\n"
    "        REPLACEMENT deletes), left to right, a match never overlapping the\n"
    "        one before; the replacement is not searched again. A match is what\n"
    "        find gives that does not end inside a character. -o OUTPUT writes\n"
    "        OUTPUT whole or not at all (OUTPUT may be FILE; its mode is kept)\n"
    "        instead of standard output, and then the number of replacements\n"
    "        goes to standard error (\"3 replaced\"), as it does with -c\n"
    "        (--count). FILE may be of any size. Exit status: 0 success (also\n"
    "        with no match), 1 an input or output error (OUTPUT untouched),\n"
    "        2 a usage error.\n"
    "\n"
    "FILE is standard input when absent or \"-\", at most 2147483645 bytes (what\n"
    "the block store holds; not for replace). Exit status: 0 success (find: a match), 1 no match\n"
    "(parse: a malformed dump), 2 a usage or file error (find may have written\n"
    "matches before it; output to the end of a regular file is cut back to what\n"
    "the file held before).\n";

// The same in Japanese, for a Japanese locale.
constexpr const char* kUsageJapanese =
    "使い方: peruka-conv render モード [-n 分割数] [-s KB] [-b 番号] [-c] [ファイル]\n"
    "        peruka-conv parse モード [--literal | --lenient] [ファイル]\n"
    "        peruka-conv divide [-n 分割数] [-s KB] [ファイル]\n"
    "        peruka-conv find [-i] [-x] パターン [ファイル]\n"
    "        peruka-conv replace [-i] [-x] [-c] [-o 出力] パターン 置換後 [ファイル]\n"
    "        peruka-conv --help | --version\n"
    "\n"
    "render  ファイルのブロック「番号」(省略時は 0) を、エディタが表示するとおりの\n"
    "        表示形式で書き出します。モードは text, crystal, dump, binary (または\n"
    "        0～3)。ファイルはエディタと同じように分けます: -n 最大のブロック数\n"
    "        (-1 全部、0 一つのブロック: 省略時)、-s 1ブロックの KB (1～256、\n"
    "        省略時は 16)。ダンプのアドレスはファイルの中の位置です。-c は制御文字の\n"
    "        バイトも ~HEX~ 表記で書きます。\n"
    "parse   ファイルを編集したテキストとして確定したときに入るバイトを書き出します:\n"
    "        モード text (~HEX~ 表記を戻します。--literal では戻しません) か dump。\n"
    "        エディタが確定しない正しくない行のあるダンプは、その行を示して断ります\n"
    "        (終了ステータス 1、何も書きません)。--lenient ではその行の前まで読みます。\n"
    "divide  ブロックごとに、番号、位置、大きさを1行に書き出します。\n"
    "find    パターン (端末の文字コードのテキストを Shift-JIS として。-x では16進数の\n"
    "        バイト) に一致する位置 (0 から数えます) を、エディタの下方向への検索が\n"
    "        見つけるとおりに書き出します。2バイト文字の2バイト目から始まる一致は\n"
    "        数えません。-i は1バイトの a～z と A～Z を区別しません (2バイト文字の\n"
    "        2バイト目は区別します)。Shift-JIS で表せない文字は断ります。\n"
    "replace ファイルの中のパターンに一致するところを、左から順に重ならないように\n"
    "        「置換後」のバイトに置き換えて書き出します (どちらも find のパターンと\n"
    "        同じに読みます。-x ではどちらも16進数のバイト。空の「置換後」は削除)。\n"
    "        置き換えたバイトはもう一度は検索しません。一致は find が見つけるもの\n"
    "        のうち、文字の途中で終わらないものです。-o 出力 では標準出力の代わりに\n"
    "        「出力」を全部書くか何も変えないかのどちらかで書き (「出力」はファイル\n"
    "        と同じでもよく、モードはそのまま)、置き換えた数を標準エラーに書きます\n"
    "        (\"3 replaced\")。-c (--count) でも書きます。ファイルの大きさに制限は\n"
    "        ありません。終了ステータス: 0 成功 (一致なしも)、1 入力か出力の誤り\n"
    "        (「出力」はそのまま)、2 使い方の誤り。\n"
    "\n"
    "ファイルがないか \"-\" のときは標準入力を読みます (2147483645 バイトまで: ブロックに\n"
    "入る大きさ)。終了ステータス: 0 成功 (find: 一致あり)、1 一致なし (parse: 正しく\n"
    "ないダンプ)、2 使い方かファイルの誤り (find はその前に一致を書き出していることが\n"
    "あります。普通のファイルの終わりに書いていたときは、そのファイルを書く前の長さに\n"
    "戻します)。\n";

// Japanese when the first of LC_ALL, LC_MESSAGES and LANG that is set (and
// not empty) starts with "ja", as for the editor's --help.
const char* UsageText()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return std::strncmp(value, "ja", 2) == 0 ? kUsageJapanese : kUsage;
    }
    return kUsage;
}

constexpr const char* kVersion = "peruka-conv (Peruka) " PERUKA_VERSION "\n"
                                 "Copyright (C) 2026-2027 Peruka developers\n"
                                 "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";

struct Usage {
    std::string message;
};

// Input that the editor would refuse, refused the same way: exit status 1.
struct BadDump {
    std::string message;
};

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

// The longest pattern replace takes: twenty thousand double-byte
// characters, well within the pieces it searches.
constexpr std::size_t kLongestReplacePattern = 40000;

[[nodiscard]] std::int64_t Number(std::string_view option, std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw Usage{std::string(option) + " needs a whole number, not '" + std::string(text) + "'"};
    return value;
}

// Options of one command: flags, options with a value, and the positional
// arguments (FILE, PATTERN) in their order. "--" ends the options; "-" is a
// positional argument (standard input).
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, std::string>> values;

    [[nodiscard]] bool Has(std::string_view flag) const
    {
        for (const auto& f : flags)
            if (f == flag)
                return true;
        return false;
    }
    [[nodiscard]] std::optional<std::string> Value(std::string_view option) const
    {
        std::optional<std::string> last;
        for (const auto& [name, value] : values)
            if (name == option)
                last = value;
        return last;
    }
};

Arguments Parse(int argc, char** argv, int first, const std::vector<std::string_view>& flags,
                const std::vector<std::string_view>& valued)
{
    Arguments args;
    bool options = true;
    for (int i = first; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && a.size() > 1 && a[0] == '-') {
            bool known = false;
            for (std::string_view f : flags)
                if (a == f) {
                    args.flags.emplace_back(a);
                    known = true;
                }
            for (std::string_view v : valued)
                if (a == v) {
                    if (i + 1 >= argc)
                        throw Usage{std::string(a) + " needs a value"};
                    args.values.emplace_back(std::string(a), std::string(argv[++i]));
                    known = true;
                }
            if (!known)
                throw Usage{"unknown option '" + std::string(a) + "'"};
            continue;
        }
        args.positional.emplace_back(a);
    }
    return args;
}

std::string FileArgument(const Arguments& args, std::size_t index)
{
    if (args.positional.size() > index + 1)
        throw Usage{"too many arguments"};
    return args.positional.size() == index + 1 ? args.positional[index] : std::string();
}

TMode ParseMode(std::string_view text)
{
    if (text == "text" || text == "0")
        return TMode::Text;
    if (text == "crystal" || text == "1")
        return TMode::Crystal;
    if (text == "dump" || text == "2")
        return TMode::Dump;
    if (text == "binary" || text == "3")
        return TMode::Binary;
    throw Usage{"unknown mode '" + std::string(text) + "'"};
}

struct Division {
    std::int32_t count = 0;
    std::int32_t size = 16 * 1024;
};

Division ParseDivision(const Arguments& args)
{
    Division d;
    if (const auto n = args.Value("-n")) {
        const std::int64_t count = Number("-n", *n);
        if (count < -1 || count > 1024)
            throw Usage{"-n takes a division count from -1 to 1024"};
        d.count = static_cast<std::int32_t>(count);
    }
    if (const auto s = args.Value("-s")) {
        const std::int64_t kb = Number("-s", *s);
        if (kb < 1 || kb > 256)
            throw Usage{"-s takes a division size from 1 to 256 KB"};
        d.size = static_cast<std::int32_t>(kb * 1024);
    }
    return d;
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

// Memory freed stays with the allocator until the process ends, rather
// than going back to the system a buffer at a time: each unmapping in a
// process that has run threads on other processors interrupts them (on
// virtual machines some 20 microseconds each), which after a search took a
// third of a millisecond on the last thread alone; the exit gives it all
// back at once.
void KeepFreedMemory() noexcept
{
#if defined(__GLIBC__)
    // The largest buffers taken from the heap instead of mapped apart (the
    // most glibc allows), and the heap's top never given back.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

// A pattern typed as text, in Shift-JIS. A character that Shift-JIS cannot
// hold would become '?' and the search would find question marks: it is
// refused, named. So are bytes that are no UTF-8.
std::string ShiftJisPattern(std::string_view utf8, const char* what = "pattern")
{
    std::u16string units;
    std::vector<std::size_t> from; // where each unit's character starts in utf8
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = p[i];
        const std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3
                                 : b >= 0xF0 && b < 0xF5              ? 4
                                                                      : 0;
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            c = c << 6 | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and what lies past U+10FFFF are no characters.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || c < kLeast[length] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
            throw ConvError{std::string("the ") + what + " is not UTF-8 text (-x takes bytes)"};
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            from.insert(from.end(), 2, i);
        } else {
            units.push_back(static_cast<char16_t>(c));
            from.push_back(i);
        }
        i += length;
    }
    const codepage::Unencodable bad = codepage::FirstUnencodable(units);
    if (bad.at != std::u16string::npos) {
        const std::size_t start = from[bad.at];
        const std::size_t end = bad.at + bad.units < from.size() ? from[bad.at + bad.units] : utf8.size();
        throw ConvError{"\"" + std::string(utf8.substr(start, end - start)) + "\" は Shift-JIS で表せません"};
    }
    return codepage::Utf8ToSjis(utf8);
}

int Find(int argc, char** argv)
{
    const Arguments args = Parse(argc, argv, 2, {"-i", "-x"}, {});
    if (args.positional.empty())
        throw Usage{"find needs a PATTERN"};
    std::string pattern;
    if (args.Has("-x")) {
        if (!ParseHexBytes(args.positional[0], pattern))
            throw Usage{"-x takes pairs of hexadecimal digits, not '" + args.positional[0] + "'"};
    } else {
        pattern = ShiftJisPattern(args.positional[0]);
    }
    if (pattern.empty())
        throw Usage{"the pattern is empty"};
    // Matches are written as they are found, the input read a piece at a
    // time: memory stays the same however large the input or the output.
    // A file of known size is searched in pieces on several threads.
    KeepFreedMemory();
    InputFile input(FileArgument(args, 1));
    OutputSink out;
    const bool matchCase = !args.Has("-i");
    const PieceSizes sizes = CommandPieceSizes();
    if (input.Size() > 0) {
        const std::int64_t count = FindInParallel(out, input, PieceSearch(pattern, matchCase), sizes);
        out.Flush();
        return count > 0 ? 0 : 1;
    }
    FindStream finder(pattern, matchCase);
    const std::unique_ptr<char[]> piece(new char[sizes.stream]);
    std::string lines;
    while (const std::size_t got = input.Read(piece.get(), sizes.stream)) {
        lines.clear();
        AppendOffsetLines(lines, finder.Feed(std::string_view(piece.get(), got)));
        out.Write(lines);
    }
    out.Flush();
    return finder.Count() > 0 ? 0 : 1;
}

// Writes to standard output as it stands, without a buffer's copy: the
// pieces of a replace are large already. Small ones are gathered.
class DirectOutputSink final : public NotationSink {
public:
    void Write(std::string_view piece) override
    {
        if (piece.size() >= kSmall) {
            Flush();
            WriteOutput(piece);
        } else {
            gathered_.append(piece);
            if (gathered_.size() >= kSmall)
                Flush();
        }
    }
    void Flush()
    {
        WriteOutput(gathered_);
        gathered_.clear();
    }

private:
    static constexpr std::size_t kSmall = 1 << 16;
    std::string gathered_;
};

// The file that -o names, written whole or not at all: the output goes to
// a new file in the same folder, made standard output so that every write
// takes the tool's one output path, and that file takes the name only once
// it is all on the disk (renamed over it). Until then the named file stays
// as it was, and a failure removes the new one. A symbolic link is followed:
// the file it names is replaced and the link stays.
class AtomicTarget {
public:
    explicit AtomicTarget(const std::string& name)
    {
        path_ = name;
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char* real = ::realpath(name.c_str(), nullptr);
            if (real == nullptr)
                throw Error(name, errno);
            path_ = real;
            std::free(real);
        }
        if (::stat(path_.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                throw ConvError{name + ": not a regular file; nothing written"};
            mode_ = st.st_mode & 07777;
        } else if (errno == ENOENT) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode_ = 0666 & ~mask;
        } else {
            throw Error(name, errno);
        }
        const std::size_t slash = path_.rfind('/');
        folder_ = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path_.substr(0, slash);
        const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        temporary_ = (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + "." + base
                   + ".peruka-XXXXXX";
        const int fd = ::mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd < 0)
            throw Error(folder_, errno);
        made_ = true;
        if (fd != STDOUT_FILENO) {
            if (::dup2(fd, STDOUT_FILENO) < 0) {
                const int error = errno;
                ::close(fd);
                throw Error(name, error);
            }
            ::close(fd);
        }
    }
    ~AtomicTarget()
    {
        if (made_)
            ::unlink(temporary_.c_str());
    }
    AtomicTarget(const AtomicTarget&) = delete;
    AtomicTarget& operator=(const AtomicTarget&) = delete;

    // Everything written: on the disk, then under the name.
    void Commit()
    {
        if (::fchmod(STDOUT_FILENO, mode_) != 0 || ::fsync(STDOUT_FILENO) != 0)
            throw Error(path_, errno);
        if (::rename(temporary_.c_str(), path_.c_str()) != 0)
            throw Error(path_, errno);
        made_ = false;
        // The rename itself on the disk; a folder that cannot be synced
        // (some file systems refuse) still holds the new file.
        const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

private:
    static ConvError Error(const std::string& name, int error)
    {
        return ConvError{name + ": " + std::strerror(error) + "; nothing written"};
    }

    std::string path_;
    std::string folder_;
    std::string temporary_;
    mode_t mode_ = 0644;
    bool made_ = false;
};

std::string ReplaceOperand(const Arguments& args, std::size_t index, const char* what)
{
    std::string bytes;
    if (args.Has("-x")) {
        if (!ParseHexBytes(args.positional[index], bytes))
            throw Usage{"-x takes pairs of hexadecimal digits, not '" + args.positional[index] + "'"};
    } else {
        bytes = ShiftJisPattern(args.positional[index], what);
    }
    return bytes;
}

int Replace(int argc, char** argv)
{
    const Arguments args = Parse(argc, argv, 2, {"-i", "-x", "-c", "--count"}, {"-o"});
    if (args.positional.size() < 2)
        throw Usage{"replace needs a PATTERN and a REPLACEMENT"};
    const std::string pattern = ReplaceOperand(args, 0, "pattern");
    const std::string replacement = ReplaceOperand(args, 1, "replacement");
    if (pattern.empty())
        throw Usage{"the pattern is empty"};
    // Matches are found by whole pieces at a time and need bytes after the
    // piece as long as the pattern: a pattern no piece can hold is refused.
    if (pattern.size() > kLongestReplacePattern)
        throw Usage{"the pattern is longer than " + std::to_string(kLongestReplacePattern) + " bytes"};
    const std::string file = FileArgument(args, 2);
    const std::optional<std::string> target = args.Value("-o");
    const bool matchCase = !args.Has("-i");
    const bool count = args.Has("-c") || args.Has("--count") || target.has_value();
    // Errors from here on are of the input or the output: exit status 1,
    // and nothing left where the output belongs.
    try {
        KeepFreedMemory();
        InputFile input(file, false);
        std::optional<AtomicTarget> atomic;
        if (target)
            atomic.emplace(*target);
        DirectOutputSink out;
        std::int64_t replaced = 0;
        const PieceSizes sizes = CommandPieceSizes();
        if (input.Size() > 0) {
            replaced = ReplaceInParallel(out, input, PieceSearch(pattern, matchCase), Replacer(pattern, replacement),
                                         matchCase, sizes);
        } else {
            ReplaceStream replace(pattern, replacement, matchCase);
            const std::unique_ptr<char[]> piece(new char[sizes.stream]);
            while (const std::size_t got = input.Read(piece.get(), sizes.stream))
                replace.Feed(std::string_view(piece.get(), got), out);
            replace.Finish(out);
            replaced = replace.Count();
        }
        out.Flush();
        if (atomic)
            atomic->Commit();
        if (count)
            std::fprintf(stderr, "%lld replaced\n", static_cast<long long>(replaced));
        return 0;
    } catch (const ConvError& e) {
        if (!target)
            CutBackOutput();
        std::fprintf(stderr, "peruka-conv: %s\n", e.message.c_str());
    } catch (const std::exception& e) {
        if (!target)
            CutBackOutput();
        std::fprintf(stderr, "peruka-conv: %s\n", e.what());
    }
    return 1;
}

int Run(int argc, char** argv)
{
    if (argc < 2)
        throw Usage{"no command given"};
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (command == "--version") {
        std::fputs(kVersion, stdout);
        return 0;
    }
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(UsageText(), stdout);
            return 0;
        }
    }
    if (command == "render")
        return Render(argc, argv);
    if (command == "parse")
        return ParseCommand(argc, argv);
    if (command == "divide")
        return Divide(argc, argv);
    if (command == "find")
        return Find(argc, argv);
    if (command == "replace")
        return Replace(argc, argv);
    throw Usage{"unknown command '" + std::string(command) + "'"};
}

} // namespace
} // namespace peruka::conv

int main(int argc, char** argv)
{
    using namespace peruka::conv;
    try {
        return Run(argc, argv);
    } catch (const Usage& e) {
        std::fprintf(stderr, "peruka-conv: %s (see peruka-conv --help)\n", e.message.c_str());
    } catch (const BadDump& e) {
        std::fprintf(stderr, "peruka-conv: %s\n", e.message.c_str());
        return 1;
    } catch (const ConvError& e) {
        CutBackOutput();
        std::fprintf(stderr, "peruka-conv: %s\n", e.message.c_str());
    } catch (const std::exception& e) {
        CutBackOutput();
        std::fprintf(stderr, "peruka-conv: %s\n", e.what());
    }
    return 2;
}
