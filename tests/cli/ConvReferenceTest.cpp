// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's fast paths (pieces on threads, streamed blocks, output written
// in place, pipes read a piece at a time) held to its plain one-thread
// reference over many random user-like inputs: the same bytes and the same
// exit status. The pieces are made tiny and odd in size, so that a small
// input has hundreds of seams, first in process and then through the tool
// itself (its tests' build takes the sizes from the environment).
#include "cli/ConvFind.h"
#include "cli/ConvIo.h"
#include "cli/ConvParallel.h"
#include "cli/ConvReference.h"
#include "cli/ConvReplace.h"
#include "cli/UserLikeBytes.h"
#include "model/Notation.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

namespace peruka {
namespace {

using conv::Division;
using conv::PieceSizes;
namespace reference = conv::reference;
using test::Shape;
using test::UserLikeBytes;

// Where two outputs first differ, for a message: the outputs themselves
// run to megabytes.
std::string FirstDifference(std::string_view actual, std::string_view expected)
{
    // When one output is a prefix of the other, the loop stops at the shorter size: for "ab" and
    // "abc", at is 2. Taking substr at exactly the size is allowed and gives an empty string, so
    // the message then shows "" against the bytes left over.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    std::ostringstream shown;
    shown << "sizes " << actual.size() << " and " << expected.size() << ", first difference at " << at << ": "
          << testing::PrintToString(std::string(actual.substr(at, 24))) << " instead of "
          << testing::PrintToString(std::string(expected.substr(at, 24)));
    return shown.str();
}

// An argument is evaluated again for the message when the comparison fails, so it must have no
// side effects and give the same bytes twice. A failure does not end the test; the cases that
// follow still run.
#define EXPECT_SAME_BYTES(actual, expected, context)                                                          \
    EXPECT_TRUE((actual) == (expected)) << (context) << ": " << FirstDifference((actual), (expected))

// Sizes that put many seams into a few kilobytes, with several threads.
struct Seams {
    std::size_t piece;
    std::size_t reach;
    std::size_t threads;
};
// The reach lies below the piece size in some rows and far above it in others, up to 4096 for
// pieces of 5 bytes. A dump line shows 16 bytes and takes 78 with its line end, so 16 and 78 are
// exactly one line's worth, while 17 and 77 are one byte off.
constexpr Seams kSeams[] = {{1, 1, 2}, {2, 3, 3}, {5, 4096, 2}, {16, 2, 8}, {17, 40, 4}, {77, 7, 3},
                            {78, 4096, 5}, {1000, 16, 2}};

// One piece size stands for every kind of work except notation, which gets up to four bytes more.
// With {2, 3, 3} the notation size is 2 + 3 % 5 = 5; with {5, 4096, 2} it is 5 + 1 = 6; with {17,
// 40, 4} it stays 17. Apart from such rows, the notation seams do not fall together with the
// others.
PieceSizes SizesOf(const Seams& seams)
{
    PieceSizes sizes;
    sizes.render = seams.piece;
    sizes.renderToFile = seams.piece;
    sizes.reach = seams.reach;
    sizes.notation = seams.piece + seams.reach % 5;
    sizes.parse = seams.piece;
    sizes.search = seams.piece;
    sizes.stream = seams.piece;
    sizes.threads = seams.threads;
    return sizes;
}

// The seed printed is the one the case's generator was made with, after the increment, so a
// failing case can be built again alone from its shape, seed and sizes.
std::string Describe(Shape shape, unsigned seed, const Seams& seams)
{
    return std::string(test::ShapeName(shape)) + " seed " + std::to_string(seed) + ", pieces of "
         + std::to_string(seams.piece) + ", reach " + std::to_string(seams.reach) + ", "
         + std::to_string(seams.threads) + " threads";
}

// A mode added here also needs a case in the switch of the rendering test below; without one its
// expected bytes would stay empty.
constexpr TMode kModes[] = {TMode::Text, TMode::Crystal, TMode::Dump, TMode::Binary};

// ---- in process -----------------------------------------------------------

TEST(ConvPiecesAgainstReference, RenderingsInPiecesAreTheWholeBlocksRendering)
{
    unsigned seed = 1;
    for (const Seams& seams : kSeams) {
        for (const Shape shape : test::kShapes) {
            UserLikeBytes random(++seed);
            const std::string block = random.Make(shape, 1 + random.Below(6000), seams.piece);
            // The whole rendering and the one in pieces are both told the same byte after the
            // block. Half of the cases use zero, the others a random byte, so that the end of the
            // last piece is tried with different neighbours.
            const auto following = static_cast<unsigned char>(random.OneIn(2) ? 0 : random.AnyByte());
            const std::int64_t start = random.OneIn(2) ? 0 : static_cast<std::int64_t>(random.Below(100000));
            for (const TMode mode : kModes) {
                for (const bool controls : {false, true}) {
                    // Only the text rendering's reference call takes the controls flag, so the
                    // other modes run once: five renderings for each block.
                    if (controls && mode != TMode::Text)
                        continue;
                    // The expected bytes come from a single call over the whole block, which knows
                    // nothing of pieces or threads.
                    std::string expected;
                    switch (mode) {
                    case TMode::Text: expected = BlockToText(block, controls, following); break;
                    case TMode::Crystal: expected = BlockToCrystal(block, following); break;
                    case TMode::Dump: expected = BlockToDump(block, start, following); break;
                    case TMode::Binary: expected = BlockToBinary(block, following); break;
                    }
                    std::string actual;
                    // The sink appends to the string it was given, so the string is declared first
                    // and is compared only after the parallel call has returned.
                    StringNotationSink sink(actual);
                    conv::RenderInParallel(sink, block, {mode, controls, start, following}, SizesOf(seams));
                    EXPECT_SAME_BYTES(actual, expected,
                                      Describe(shape, seed, seams) + ", " + ModeName(mode) + (controls ? " -c" : ""));
                }
            }
        }
    }
}

TEST(ConvPiecesAgainstReference, DumpsParsedInPiecesGiveTheWholeParse)
{
    unsigned seed = 100;
    for (const Seams& seams : kSeams) {
        for (const Shape shape : test::kShapes) {
            // Each round takes a new seed, so the message names the one dump that failed and not
            // just its shape.
            for (int round = 0; round < 4; ++round) {
                UserLikeBytes random(++seed);
                // The size asked for can be zero, which puts the empty dump among the cases.
                const std::string dump = test::UserLikeDump(random, shape, random.Below(3000), seams.piece);
                std::string actual;
                StringNotationSink sink(actual);
                conv::ParseDumpInParallel(sink, dump, SizesOf(seams));
                EXPECT_SAME_BYTES(actual, DumpToBlock(dump), Describe(shape, seed, seams));
            }
        }
    }
}

// A pattern as a user looks for one: often a piece of the text itself (which
// may start on a second byte or end on a lead byte), its letters' case
// changed; sometimes any bytes.
std::string PatternFrom(UserLikeBytes& random, std::string_view text)
{
    // The result is never empty: a slice starts inside the text and asks for at least one byte,
    // and the other branch adds one to three.
    std::string pattern;
    if (!text.empty() && !random.OneIn(5)) {
        const std::size_t at = random.Below(text.size());
        // Mostly 1 to 6 bytes, now and then up to 300, cut short by the end of the text. With
        // pieces of one byte a pattern of 300 stands across 300 pieces, so a match has to be
        // settled over many seams and not only between two neighbours.
        pattern = std::string(text.substr(at, 1 + random.Below(random.OneIn(8) ? 300 : 6)));
    } else {
        // The length is drawn once, in the loop's first clause; drawn in the condition it would
        // change at every step. The literal holds seven characters, so an index from 0 to 6 never
        // picks its closing zero.
        for (std::size_t k = 0, n = 1 + random.Below(3); k < n; ++k)
            pattern += static_cast<char>(random.OneIn(2) ? random.LeadByte() : "aZ\\@\r\n~"[random.Below(7)]);
    }
    // Flipping 0x20 swaps the case of an ASCII letter, 61 to 41 and back. It is done without
    // regard to pairs: 95 73 can become 95 53, another character, which must not be found where 95
    // 73 stands even when case does not matter.
    for (char& c : pattern)
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && random.OneIn(2))
            c = static_cast<char>(c ^ 0x20);
    return pattern;
}

class ConvSearchPieces : public test::TempFolderTest {};

TEST_F(ConvSearchPieces, FindAndReplaceInPiecesGiveTheReference)
{
    unsigned seed = 1000;
    for (const Seams& seams : kSeams) {
        for (const Shape shape : test::kShapes) {
            UserLikeBytes random(++seed);
            const std::string text = random.Make(shape, 1 + random.Below(5000), seams.piece);
            Put("input", text);
            // The file is opened after its bytes are written, and the object lives inside the
            // loop, so it is gone before the next shape writes the same name again.
            const conv::InputFile file(folder.File("input"));
            for (int round = 0; round < 4; ++round) {
                const std::string pattern = PatternFrom(random, text);
                // An empty replacement, about one case in four, deletes the matches. Otherwise a
                // slice of these four bytes is taken, which may be the lead byte 82 alone, so a
                // replacement need not be whole characters.
                const std::string replacement = random.OneIn(4) ? std::string() : PatternFrom(random, "#~\x82\xA0");
                const std::string context = Describe(shape, seed, seams) + ", pattern "
                                          + testing::PrintToString(pattern) + ", replacement "
                                          + testing::PrintToString(replacement);
                for (const bool matchCase : {true, false}) {
                    const PieceSearch search(pattern, matchCase);
                    std::string found;
                    StringNotationSink findSink(found);
                    const std::int64_t matches = conv::FindInParallel(findSink, file, search, SizesOf(seams));
                    const reference::Outcome expectedFind = reference::Find(text, pattern, matchCase);
                    EXPECT_SAME_BYTES(found, expectedFind.output, context + (matchCase ? "" : " -i"));
                    // The in-process call returns a count while the reference gives the tool's
                    // exit status: 0 when something was found, 1 when nothing was.
                    EXPECT_EQ(matches > 0 ? 0 : 1, expectedFind.status) << context;

                    std::string replaced;
                    StringNotationSink replaceSink(replaced);
                    // The search finds the places and the replacer writes the new bytes; both are
                    // built from the same pattern and must stay so, as must the case flag given
                    // beside them.
                    const std::int64_t count =
                        conv::ReplaceInParallel(replaceSink, file, search, conv::Replacer(pattern, replacement),
                                                matchCase, SizesOf(seams));
                    std::int64_t expectedCount = 0;
                    const std::string expected =
                        reference::Replace(text, pattern, replacement, matchCase, &expectedCount).output;
                    EXPECT_SAME_BYTES(replaced, expected, context + (matchCase ? "" : " -i"));
                    EXPECT_EQ(count, expectedCount) << context;
                }
            }
        }
    }
}

// A replacement far longer than its match makes a piece's result larger
// than a piece may hold apart (Replacer::kMostHeld): such a piece is put
// right in order instead. Runs of the pattern's character with a lead byte
// now and then, so that the run state turns inside them too.
TEST_F(ConvSearchPieces, ReplacementsThatOutgrowTheirPiecesGiveTheReference)
{
    UserLikeBytes random(3000);
    // A lead byte takes the letter after it as its second byte, so 95 61 holds no match for "a".
    // Positions may repeat, so there are at most 40 such places.
    std::string text(200000, 'a');
    for (std::size_t k = 0; k < 40; ++k)
        text[random.Below(text.size())] = static_cast<char>(random.LeadByte());
    Put("input", text);
    const conv::InputFile file(folder.File("input"));
    const std::string replacement(60, '#');
    for (const std::size_t piece : {std::size_t{20000}, std::size_t{65536}}) {
        // The text has only small letters, so "A" is found only when case does not matter; that is
        // why matchCase is false for it alone.
        for (const std::string pattern : {"a", "aa", "A"}) {
            PieceSizes sizes;
            sizes.search = piece;
            sizes.threads = 3;
            const bool matchCase = pattern != "A";
            std::string replaced;
            StringNotationSink sink(replaced);
            const std::int64_t count = conv::ReplaceInParallel(
                sink, file, PieceSearch(pattern, matchCase), conv::Replacer(pattern, replacement), matchCase, sizes);
            std::int64_t expectedCount = 0;
            const std::string expected =
                reference::Replace(text, pattern, replacement, matchCase, &expectedCount).output;
            const std::string context = "pattern " + pattern + ", pieces of " + std::to_string(piece);
            // Guards the test's own premise. Each "aa" gives 60 bytes for 2, so the result is
            // about 30 times the text, and for "a" about 60 times; a shorter replacement could
            // pass without reaching the case meant here.
            ASSERT_GT(expected.size(), text.size() * 20) << context;
            EXPECT_SAME_BYTES(replaced, expected, context);
            EXPECT_EQ(count, expectedCount) << context;
        }
    }
}

// ---- the tool itself --------------------------------------------------------

std::string Hex(std::string_view bytes)
{
    std::string hex;
    for (const char c : bytes) {
        // Two digits and the closing zero. The cast matters where char is signed: 95 would
        // otherwise widen to FFFFFF95 and be cut to "FF".
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
        hex += pair;
    }
    return hex;
}

// How a run takes its input and gives its output.
struct Way {
    bool pipeIn = false;  // else the file named on the command line
    bool pipeOut = false; // else standard output is a new regular file
};

struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;
};

class ConvToolAgainstReference : public test::TempFolderTest {
protected:
    // Runs the tool as the shell runs it over `input` (the tests' build with
    // `sizes` when given, else the shipped tool as users run it).
    ToolRun Run(std::vector<std::string> args, const std::string& input, const Way& way,
                const std::optional<PieceSizes>& sizes)
    {
        Put("input", input);
        // The folder and the arguments stand in single quotes, so none may contain one. Patterns
        // go in as hex, which keeps any byte of theirs away from the shell.
        std::string command = "cd '" + folder.Root().string() + "' && { ";
        if (way.pipeIn)
            command += "cat input | ";
        if (sizes) {
            const PieceSizes& z = *sizes;
            // The assignment stands after "cat input |", directly before the program, so it
            // reaches the tool and not cat. The eight numbers go by position; the row {2, 3, 3}
            // gives 2,2,3,5,2,2,2,3.
            command += std::string(conv::kPieceSizesVariable) + '=' + std::to_string(z.render) + ','
                     + std::to_string(z.renderToFile) + ',' + std::to_string(z.reach) + ','
                     + std::to_string(z.notation) + ',' + std::to_string(z.parse) + ',' + std::to_string(z.search)
                     + ',' + std::to_string(z.stream) + ',' + std::to_string(z.threads) + ' ';
        }
        command += sizes ? PERUKA_BINARY_DIR "/peruka-conv-hooks" : PERUKA_BINARY_DIR "/peruka-conv";
        if (!way.pipeIn)
            args.push_back("input");
        for (const std::string& a : args)
            command += " '" + a + "'";
        // The status is written inside the braces, where $? is still the tool's own; after the
        // output pipe it would be that of cat. Only the tool's standard output leaves the group.
        command += " 2>err; echo $? >status; }";
        command += way.pipeOut ? " | cat >out" : " >out";
        const int ran = std::system(command.c_str());
        // This checks the shell's work, such as entering the folder. A tool that exits with 1 does
        // not fail here; its status is read from the file.
        EXPECT_TRUE(WIFEXITED(ran) && WEXITSTATUS(ran) == 0) << command;
        ToolRun run{Get("out"), Get("err"), -1};
        run.status = std::atoi(Get("status").c_str());
        return run;
    }

    void ExpectReference(const ToolRun& run, const reference::Outcome& expected, const std::string& context)
    {
        EXPECT_SAME_BYTES(run.out, expected.output, context);
        // The error text is only shown with a failure, not compared.
        EXPECT_EQ(run.status, expected.status) << context << ": " << run.err;
    }
};

std::string Call(const std::vector<std::string>& args, const Way& way)
{
    std::string shown;
    for (const std::string& a : args)
        shown += a + ' ';
    return shown + (way.pipeIn ? "(pipe in, " : "(file in, ") + (way.pipeOut ? "pipe out)" : "file out)");
}

// render, parse and divide with every mode and option, the pieces tiny.
TEST_F(ConvToolAgainstReference, RenderParseAndDivideGiveTheReference)
{
    unsigned seed = 5000;
    for (const Seams& seams : {kSeams[1], kSeams[4], kSeams[5], kSeams[7]}) {
        for (const Shape shape : test::kShapes) {
            UserLikeBytes random(++seed);
            const std::string input = random.Make(shape, random.OneIn(10) ? 0 : 1 + random.Below(12000), seams.piece);
            const std::string context = Describe(shape, seed, seams) + ": ";
            // Braces evaluate their parts from left to right, so the two draws come in a fixed
            // order and a seed gives the same way with every compiler.
            const auto way = [&] { return Way{random.OneIn(2), random.OneIn(2)}; };
            for (const TMode mode : kModes) {
                for (int round = 0; round < 2; ++round) {
                    constexpr std::int32_t kCounts[] = {0, 0, -1, 1, 3, 1024};
                    // Sizes are whole kilobytes, 1024 to 4096, because -s takes kilobytes and the
                    // arguments below divide by 1024.
                    const Division division{kCounts[random.Below(6)],
                                                       static_cast<std::int32_t>(1024 * (1 + random.Below(4)))};
                    const std::string divided = reference::Divide(input, division).output;
                    // The reference writes one line for each block, so the line ends count them
                    // and the valid indexes run from 0 to blocks - 1.
                    const auto blocks = static_cast<std::int64_t>(std::count(divided.begin(), divided.end(), '\n'));
                    // A block, the whole memory (one past the last), one out of range.
                    const std::int64_t index = round == 0 ? 0
                                             : random.OneIn(3)  ? blocks + static_cast<std::int64_t>(random.Below(2))
                                                                : static_cast<std::int64_t>(random.Below(blocks));
                    const bool controls = random.OneIn(2);
                    std::vector<std::string> args = {"render", ModeName(mode), "-n", std::to_string(division.count),
                                                     "-s", std::to_string(division.size / 1024), "-b",
                                                     std::to_string(index)};
                    // Unlike the in-process test, -c is given with every mode here, and the
                    // reference is told the same.
                    if (controls)
                        args.push_back("-c");
                    const Way w = way();
                    ExpectReference(Run(args, input, w, SizesOf(seams)),
                                    reference::Render(input, mode, division, index, controls),
                                    context + Call(args, w));
                }
            }
            for (const bool literal : {false, true}) {
                // Half of the texts are the raw input, which need not be well-formed notation; the
                // others are a rendering of it. Where the reference refuses a text, the tool must
                // end with the same status.
                const std::string text = random.OneIn(2) ? input : BlockToText(input, true);
                const std::vector<std::string> args =
                    literal ? std::vector<std::string>{"parse", "text", "--literal"} : std::vector<std::string>{"parse", "text"};
                const Way w = way();
                ExpectReference(Run(args, text, w, SizesOf(seams)), reference::Parse(text, TMode::Text, literal, false),
                                context + Call(args, w));
            }
            for (const bool lenient : {false, true}) {
                const std::string dump = test::UserLikeDump(random, shape, random.Below(4000), seams.piece);
                const std::vector<std::string> args =
                    lenient ? std::vector<std::string>{"parse", "dump", "--lenient"} : std::vector<std::string>{"parse", "dump"};
                const Way w = way();
                ExpectReference(Run(args, dump, w, SizesOf(seams)), reference::Parse(dump, TMode::Dump, false, lenient),
                                context + Call(args, w));
            }
            const Division division{random.OneIn(3) ? 0 : -1, 1024};
            const std::vector<std::string> args = {"divide", "-n", std::to_string(division.count), "-s", "1"};
            const Way w = way();
            ExpectReference(Run(args, input, w, SizesOf(seams)), reference::Divide(input, division), context + Call(args, w));
        }
    }
}

// find and replace from a file (pieces on threads) and from a pipe (read a
// piece at a time), the pieces tiny; replace also to -o and with -c.
TEST_F(ConvToolAgainstReference, FindAndReplaceGiveTheReference)
{
    unsigned seed = 7000;
    for (const Seams& seams : {kSeams[0], kSeams[2], kSeams[4], kSeams[6]}) {
        for (const Shape shape : test::kShapes) {
            UserLikeBytes random(++seed);
            const std::string input = random.Make(shape, 1 + random.Below(8000), seams.piece);
            for (int round = 0; round < 2; ++round) {
                const std::string pattern = PatternFrom(random, input);
                const std::string replacement = random.OneIn(3) ? std::string() : PatternFrom(random, "\x82\xA0~#");
                const bool matchCase = random.OneIn(2);
                const std::string context = Describe(shape, seed, seams) + ": ";
                std::vector<std::string> find = {"find", "-x", Hex(pattern)};
                // Options go in right after the command's name, ahead of the pattern, since the
                // input's name is appended last.
                if (!matchCase)
                    find.insert(find.begin() + 1, "-i");
                const Way findWay{random.OneIn(2), random.OneIn(2)};
                ExpectReference(Run(find, input, findWay, SizesOf(seams)), reference::Find(input, pattern, matchCase),
                                context + Call(find, findWay));

                // An empty replacement still counts as an argument, because Run quotes each one:
                // the shell passes '' and the matches are deleted.
                std::vector<std::string> replace = {"replace", "-x", "-c", Hex(pattern), Hex(replacement)};
                if (!matchCase)
                    replace.insert(replace.begin() + 1, "-i");
                const bool toFile = random.OneIn(3);
                if (toFile)
                    replace.insert(replace.begin() + 1, {"-o", "replaced"});
                const Way replaceWay{random.OneIn(2), random.OneIn(2)};
                std::int64_t count = 0;
                const reference::Outcome expected = reference::Replace(input, pattern, replacement, matchCase, &count);
                const ToolRun run = Run(replace, input, replaceWay, SizesOf(seams));
                const std::string call = context + Call(replace, replaceWay);
                // With -o the result is read from the named file in place of standard output,
                // which must then be empty.
                ExpectReference({toFile ? Get("replaced") : run.out, run.err, run.status}, expected, call);
                // The whole error output has to be this one line, so any other message fails the
                // case, also when the count is 0.
                EXPECT_EQ(run.err, std::to_string(count) + " replaced\n") << call;
                if (toFile) {
                    EXPECT_EQ(run.out, "") << call;
                }
            }
        }
    }
}

// Inputs of megabytes with the pieces as users run them: the seams of
// 64 KB, 128 KB and 1 MB pieces, of a search's pieces shared out among the
// threads, and of blocks read from a pipe.
TEST_F(ConvToolAgainstReference, LargeInputsAsUsersRunThemGiveTheReference)
{
    UserLikeBytes random(9000);
    // 3,158,073 bytes, not a multiple of 64 KB, so the last piece is a short one.
    const std::string input = random.Make(Shape::Mixed, (3 << 20) + 12345, 64 * 1024);
    for (const TMode mode : kModes) {
        for (const Way way : {Way{false, false}, Way{false, true}}) {
            const std::vector<std::string> args = {"render", ModeName(mode), "-c"};
            ExpectReference(Run(args, input, way, std::nullopt), reference::Render(input, mode, {}, 0, true),
                            Call(args, way));
        }
        // Block 21 starts near byte 21 * 65536 = 1,376,256, well inside the input, so the tool has
        // to read past 21 blocks of the pipe before it renders anything.
        const std::vector<std::string> block = {"render", ModeName(mode), "-n", "-1", "-s", "64", "-b", "21"};
        const Way pipe{true, true};
        ExpectReference(Run(block, input, pipe, std::nullopt),
                        reference::Render(input, mode, {-1, 64 * 1024}, 21, false), Call(block, pipe));
    }
    // 700,000 bytes at 16 a line make 43,750 lines of 78, a dump of about 3.4 million bytes.
    const std::string dump = BlockToDump(random.Make(Shape::Mixed, 700000, 0), 0);
    const std::vector<std::string> parse = {"parse", "dump"};
    ExpectReference(Run(parse, dump, {}, std::nullopt), reference::Parse(dump, TMode::Dump, false, false),
                    Call(parse, {}));
    // Blocks of 7 KB do not divide 64 KB evenly, so their ends drift against pieces of that size.
    const std::vector<std::string> divide = {"divide", "-n", "-1", "-s", "7"};
    ExpectReference(Run(divide, input, {true, false}, std::nullopt), reference::Divide(input, {-1, 7 * 1024}),
                    Call(divide, {true, false}));
    for (const Way way : {Way{false, false}, Way{true, true}}) {
        // A lone lead byte matches only where it starts a character. In a run of 82 every second
        // one is a second byte, so a match just after a seam depends on the bytes before it.
        const std::string pattern = "\x82";
        const std::vector<std::string> find = {"find", "-i", "-x", Hex(pattern)};
        ExpectReference(Run(find, input, way, std::nullopt), reference::Find(input, pattern, false), Call(find, way));
        // Two bytes for one, so everything after the first match moves and later pieces cannot be
        // written at their old offsets.
        const std::vector<std::string> replace = {"replace", "-x", Hex(pattern), "7E7E"};
        ExpectReference(Run(replace, input, way, std::nullopt), reference::Replace(input, pattern, "~~", true),
                        Call(replace, way));
    }
}

} // namespace
} // namespace peruka
