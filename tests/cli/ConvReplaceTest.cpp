// SPDX-License-Identifier: GPL-3.0-or-later
// peruka-conv replace: every match left to right, never overlapping, each
// double-byte character kept whole, held to a replace worked out here
// character by character; and the tool as a user runs it (pipes, files,
// -o written whole or not at all, exit status).
#include "cli/ConvFind.h"
#include "cli/ConvReplace.h"
#include "model/Mbcs.h"
#include "support/CasePrinter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace peruka {
namespace {

// The replace written plainly: walk the text a character at a time (a lead
// byte and the byte after it when that can be a second byte, else one
// byte); at each character see whether the pattern stands there and ends
// where a character ends, comparing a single-byte character's letters in
// either case when the case does not matter and a double-byte character's
// bytes exactly. A match is replaced and the walk goes on after it.
std::string Reference(const std::string& text, const std::string& pattern, const std::string& replacement,
                      bool matchCase, std::int64_t* count = nullptr)
{
    const auto n = text.size();
    // A lead byte with nothing after it, or with a byte that can't be a second byte, counts as one
    // byte: 81 0A is two characters, 81 81 is one.
    const auto length = [&](std::size_t p) -> std::size_t {
        return IsLeadByte(static_cast<unsigned char>(text[p])) && p + 1 < n
                    && IsTrailByte(static_cast<unsigned char>(text[p + 1]))
                 ? 2
                 : 1;
    };
    // Folds a to z alone, by value, so the result depends on no locale and bytes of 80 and above
    // pass through unchanged.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    // Needs p to be the start of a character and p + pattern.size() to lie within the text; the
    // loop below checks the second before calling. Character lengths are read from the text, never
    // from the pattern, since the pattern may end in half a character.
    const auto matchesAt = [&](std::size_t p) {
        std::size_t q = p;
        while (q < p + pattern.size()) {
            const std::size_t l = length(q);
            // With text 78 82 A0 and pattern 78 82, the second round has q = 1 and l = 2, so 3 > 2
            // and there is no match, although both pattern bytes are equal to the text.
            if (q + l > p + pattern.size())
                return false; // the pattern ends inside this character
            for (std::size_t k = 0; k < l; ++k) {
                const char t = text[q + k], c = pattern[q + k - p];
                // For a two-byte character any difference ends the match, whatever matchCase says:
                // 95 53 against 95 73 differs only as S and s do, yet they are two characters.
                if (t != c && (matchCase || l == 2 || upper(t) != upper(c)))
                    return false;
            }
            q += l;
        }
        return true;
    };
    std::string out;
    std::int64_t found = 0;
    // No step in the loop header: each branch moves p by a whole match or a whole character, so p
    // is a character start at every round.
    for (std::size_t p = 0; p < n;) {
        // The order matters. An empty pattern would match everywhere and move p by 0 forever, and
        // the size test keeps matchesAt from reading past the end of the text.
        if (!pattern.empty() && p + pattern.size() <= n && matchesAt(p)) {
            // The replacement goes to out and is never looked at again, so replacing a by aa in
            // abab ends with aabaab.
            out += replacement;
            p += pattern.size();
            ++found;
        } else {
            const std::size_t l = length(p);
            out.append(text, p, l);
            p += l;
        }
    }
    if (count != nullptr)
        *count = found;
    return out;
}

// Serves both the failure messages, where raw Shift-JIS would be unreadable, and the -x arguments
// of the tool tests, which need two digits for every byte.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 95 is negative and the shift below would give a
        // negative index.
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The texts are std::string and not char pointers, so that a case can hold zero bytes when it
// gives its length.
struct ReplaceCase {
    const char* name;
    std::string text;
    std::string pattern;
    std::string replacement;
    bool matchCase;
    std::string expected;
    // GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
    // bytes.
    friend void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }
};

class ConvReplaceCases : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ConvReplaceCases, GivesTheExpectedBytesInPiecesOfAnySize)
{
    const ReplaceCase& c = GetParam();
    // Checks the reference against the bytes written by hand first. The random tests below have no
    // other source of truth, so a wrong reference must show here, and ASSERT ends the case before
    // the tool's code is blamed.
    ASSERT_EQ(Reference(c.text, c.pattern, c.replacement, c.matchCase), c.expected) << "the reference itself";
    for (bool vectors : {true, false}) {
        AllowVectorSearch(vectors);
        // Pieces of one byte put a piece end inside every double-byte character and every longer
        // pattern; npos is larger than any text here.
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}, std::string::npos}) {
            EXPECT_EQ(Hex(conv::ReplaceAll(c.text, c.pattern, c.replacement, c.matchCase, piece)), Hex(c.expected))
                << "streamed in pieces of " << piece << ", vectors " << vectors;
            // The piece is capped at 4096, so npos never reaches this function as a size.
            EXPECT_EQ(Hex(conv::ReplaceAllInPieces(c.text, c.pattern, c.replacement, c.matchCase,
                                                   std::min(piece, std::size_t{4096}))),
                      Hex(c.expected))
                << "searched in pieces of " << piece << ", vectors " << vectors;
        }
    }
    // The switch outlasts the call that sets it, so it is turned on again for the tests that
    // follow.
    AllowVectorSearch(true);
}

// Literals such as "\x81" "a" are split because a hex escape takes every hex digit after it, and
// \x81a would be one escape. Those with a zero byte pass their length, or they would end there. In
// 81 81 81 81 61 the pairs start at 0 and 2, so the 81 at 3 is a second byte and 81 61 is not
// found. In 00 FF 00 FF the pattern FF 00 stands at 1, which leaves 00, the dash and FF.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConvReplaceCases,
    testing::Values(
        ReplaceCase{"LeftToRightNeverOverlapping", "aaaaa", "aa", "b", true, "bba"},
        ReplaceCase{"TheReplacementIsNotSearchedAgain", "abab", "a", "aa", true, "aabaab"},
        ReplaceCase{"EmptyReplacementDeletes", "a-b-c", "-", "", true, "abc"},
        ReplaceCase{"NoMatchLeavesTheText", "\x95\x5C\x82\xA0", "x", "y", true, "\x95\x5C\x82\xA0"},
        ReplaceCase{"EmptyInput", "", "a", "b", true, ""},
        ReplaceCase{"PatternAtTheVeryEnd", "xyab", "ab", "\x82\xA0", true, "xy\x82\xA0"},
        // 表 is 95 5C: its second byte is no backslash.
        ReplaceCase{"ASecondByteIsNeverAMatch", "\x95\x5C\\", "\\", "/", true, "\x95\x5C/"},
        // x and the lead byte of あ: the match would take half of あ.
        ReplaceCase{"AMatchDoesNotEndInsideACharacter", "x\x82\xA0", "x\x82", "y", true, "x\x82\xA0"},
        ReplaceCase{"ALoneLeadByteAtTheEndIsACharacter", "ab\x81", "\x81", "Z", true, "abZ"},
        ReplaceCase{"ALeadByteBeforeANonTrailIsACharacter", "\x81\n", "\x81", "Z", true, "Z\n"},
        // 81 81 81 81 is two characters: 81 81 matches twice, not at the middle.
        ReplaceCase{"LeadRunsPairFromTheirStart", "\x81\x81\x81\x81", "\x81\x81", "-", true, "--"},
        ReplaceCase{"AMatchAfterAnOddLeadRunStartsAfterItsPair", "\x81\x81\x81\x81" "a", "\x81" "a", "-", true,
                    "\x81\x81\x81\x81" "a"},
        // 百 95 53 and 不 95 73: folding would turn one into the other.
        ReplaceCase{"FoldingLeavesSecondBytes", "\x95\x53\x95\x73", "\x95\x73", "!", false, "\x95\x53!"},
        ReplaceCase{"FoldingTurnsSingleByteLetters", "Peruka PERUKA peruka", "peRUka", "P", false, "P P P"},
        ReplaceCase{"BinaryBytesAreCharacters", std::string("\0\xFF\0\xFF", 4), std::string("\xFF\0", 2), "-",
                    true, std::string("\0-\xFF", 3)}),
    [](const testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

// Texts of Japanese characters (second bytes that are letters, backslashes
// and lead bytes), ASCII, lead runs and binary bytes.
std::string RandomText(std::mt19937& rng, std::size_t length)
{
    static const char* const parts[] = {"\x95\x53", "\x95\x73", "\x95\x5C", "\x83\x43", "\x83\x63", "\x82\xA0",
                                        "\x81\x81", "\xE0\x61", "\x81",     "a",        "A",        "s",
                                        "S",        "\\",       " ",        "\r\n",     "\x80",     "\xFF",
                                        "\x1F"};
    std::string text;
    // The length is a lower bound: the last part and a zero byte after it can run up to two bytes
    // past it. A length of 0 gives an empty text.
    while (text.size() < length) {
        // Parts also join into new characters: a lone 81 followed by the part a becomes the pair
        // 81 61, so boundaries can't be told from the parts and have to be found by walking from
        // the start.
        text += parts[rng() % std::size(parts)];
        // A zero byte can't be one of the parts, which are C strings and end at it, so it is added
        // apart.
        if (rng() % 40 == 0)
            text.push_back('\0');
    }
    return text;
}

TEST(ConvReplace, RandomTextsAgreeWithTheReference)
{
    // A fixed seed gives the same sequence on every run, so the text number in a failure message
    // is enough to get the same text again.
    std::mt19937 rng(71);
    // The lone lead byte would pair with whatever follows it if output were searched again, and
    // 300 bytes is longer than most of the pieces used below.
    const std::string replacements[] = {"", "\x81", "X", "\x82\xA0\x82\xA2", "\\\\", std::string(300, 'r')};
    for (bool vectors : {true, false}) {
        AllowVectorSearch(vectors);
        for (int n = 0; n < 150; ++n) {
            // At least one byte, because the pattern's start is taken modulo the text's size. That
            // start is always inside the text, so the pattern is never empty, though near the end
            // it may be cut short.
            const std::string text = RandomText(rng, 1 + rng() % 3000);
            for (int k = 0; k < 4; ++k) {
                // From anywhere, a second byte too, and some of them turned
                // in case.
                std::string pattern = text.substr(rng() % text.size(), 1 + rng() % 6);
                // Every second pattern has the case of its letters turned, second bytes included:
                // 95 73 becomes 95 53, another character, which must not be found at the old place
                // even when case does not matter.
                if (k % 2 == 1)
                    for (char& c : pattern)
                        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                            c = static_cast<char>(c ^ 0x20);
                const std::string& replacement = replacements[rng() % std::size(replacements)];
                for (bool matchCase : {true, false}) {
                    std::int64_t expectedCount = 0;
                    const std::string expected = Reference(text, pattern, replacement, matchCase, &expectedCount);
                    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{333}, std::string::npos}) {
                        // No real count is -1, so a call that forgets to store its count fails the
                        // check below.
                        std::int64_t count = -1;
                        ASSERT_EQ(conv::ReplaceAll(text, pattern, replacement, matchCase, piece, &count), expected)
                            << "text " << n << " pattern " << Hex(pattern) << " piece " << piece;
                        ASSERT_EQ(count, expectedCount);
                    }
                    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{64}, std::size_t{1000}}) {
                        std::int64_t count = -1;
                        ASSERT_EQ(conv::ReplaceAllInPieces(text, pattern, replacement, matchCase, piece, &count),
                                  expected)
                            << "text " << n << " pattern " << Hex(pattern) << " in pieces of " << piece;
                        ASSERT_EQ(count, expectedCount);
                    }
                }
            }
        }
    }
    AllowVectorSearch(true);
}

TEST(ConvReplace, PatternsLongerThanThePieces)
{
    // A match runs over many pieces, and the one after it starts in the
    // middle of a piece; lead runs cross every piece end.
    std::mt19937 rng(5);
    for (int n = 0; n < 30; ++n) {
        // At least 50 bytes, so the pattern spans several pieces of 3 and 16, and may be shorter
        // or longer than one of 100.
        const std::string unit = RandomText(rng, 50 + rng() % 200);
        std::string text;
        // Each round adds the unit twice in a row or after up to about a hundred bytes of filler.
        // A unit that ends in a lone lead byte takes the first byte of what follows as its second,
        // so the number of matches isn't fixed and the reference decides it.
        for (int k = 0; k < 6; ++k)
            text += (rng() % 2 == 0 ? unit : RandomText(rng, rng() % 100)) + unit;
        for (std::size_t piece : {std::size_t{3}, std::size_t{16}, std::size_t{100}}) {
            ASSERT_EQ(conv::ReplaceAllInPieces(text, unit, "#", true, piece), Reference(text, unit, "#", true))
                << "text " << n << " in pieces of " << piece;
            ASSERT_EQ(conv::ReplaceAll(text, unit, "#", true, piece), Reference(text, unit, "#", true));
        }
    }
}

// ---- the tool as a process ------------------------------------------------

struct Ran {
    // Stays -1 for a shell that did not exit normally, which no expected status equals.
    int status = -1;
    std::string out;
    std::string err;
};

class ConvReplaceTool : public test::TempFolderTest {
protected:
    // Runs `command` by the shell in the test's folder, $CONV the tool,
    // standard output and error kept.
    Ran Shell(const std::string& command) const
    {
        // The cd comes first, so both output files land in the test's folder. The braces make the
        // redirections cover a whole pipeline or a list of commands, and CONV is set in a step of
        // its own because $CONV has to be known when the command is expanded.
        const std::string script = "cd '" + folder.Root().string() + "' && CONV='" PERUKA_BINARY_DIR
                                   "/peruka-conv' && { " + command + " ; } >stdout.out 2>stderr.out";
        const int status = std::system(script.c_str());
        Ran ran;
        // The shell passes on the status of its last command, so in a pipeline this is the status
        // of the tool at its end, not of cat.
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Each run overwrites the two files, so their contents are copied into the result. They
        // stay in the folder, and tests that list it have to expect them.
        ran.out = Get("stdout.out");
        ran.err = Get("stderr.out");
        return ran;
    }
};

TEST_F(ConvReplaceTool, FilePipeAndOutputFileGiveTheReference)
{
    // Some megabytes: many pieces of every path, matches across their ends.
    std::mt19937 rng(13);
    const std::string text = RandomText(rng, 3 << 20);
    Put("in.txt", text);
    struct Job {
        std::string pattern, replacement;
        bool matchCase;
    };
    // The second job finds s only before an 81 that stands alone, never before a pair such as 81
    // 81. The third needs a and s in either case around an exact 95 73. The fourth looks for a
    // zero byte.
    for (const Job& job : {Job{"\x82\xA0", "\x82\xA2\x82\xA4", true}, Job{"s\x81", "", true},
                           Job{"a\x95\x73s", "[]", false}, Job{std::string("\0", 1), "\x81", true}}) {
        std::int64_t count = 0;
        const std::string expected = Reference(text, job.pattern, job.replacement, job.matchCase, &count);
        // Hexadecimal, because a command line can't carry a zero byte. The quotes keep an empty
        // replacement as an argument; without them it would vanish and in.txt would take its
        // place.
        const std::string args = std::string(job.matchCase ? "" : "-i ") + "-x " + Hex(job.pattern) + " '"
                               + Hex(job.replacement) + "'";
        const Ran file = Shell("$CONV replace " + args + " in.txt");
        EXPECT_EQ(file.status, 0) << file.err;
        // Compared by == inside EXPECT_TRUE, so that a failure doesn't print megabytes of binary
        // text.
        EXPECT_TRUE(file.out == expected) << "from the file, pattern " << Hex(job.pattern);
        EXPECT_EQ(file.err, "");
        const Ran pipe = Shell("cat in.txt | $CONV replace -c " + args);
        EXPECT_EQ(pipe.status, 0) << pipe.err;
        EXPECT_TRUE(pipe.out == expected) << "from a pipe, pattern " << Hex(job.pattern);
        // With -c the count goes to standard error, so standard output still holds nothing but the
        // replaced text.
        EXPECT_EQ(pipe.err, std::to_string(count) + " replaced\n");
        const Ran output = Shell("$CONV replace -o out.txt " + args + " in.txt");
        EXPECT_EQ(output.status, 0) << output.err;
        EXPECT_EQ(output.out, "");
        // With -o the count is reported without -c, while the plain run from the file above must
        // print nothing there.
        EXPECT_EQ(output.err, std::to_string(count) + " replaced\n");
        EXPECT_TRUE(Get("out.txt") == expected) << "into a file, pattern " << Hex(job.pattern);
    }
}

TEST_F(ConvReplaceTool, TextPatternsAreTakenAsShiftJis)
{
    Put("in.txt", "\x95\x5C\x8E\xA6\\ \x82\xA0\x82\xA0");
    // Without -x the arguments arrive as UTF-8 and have to become Shift-JIS before the search: あ
    // is E3 81 82 on the command line and 82 A0 in the file.
    const Ran ran = Shell("$CONV replace 'あ' 'い' in.txt");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "\x95\x5C\x8E\xA6\\ \x82\xA2\x82\xA2");
    // C++ turns the two backslashes into one, and the shell's single quotes leave that one as it
    // is.
    const Ran backslash = Shell("$CONV replace '\\' '/' in.txt");
    EXPECT_EQ(backslash.out, "\x95\x5C\x8E\xA6/ \x82\xA0\x82\xA0") << "表's second byte stays";
}

TEST_F(ConvReplaceTool, OutputFileInPlaceKeepsItsMode)
{
    Put("doc.txt", "one two one");
    // A mode unlike the 0644 that a new file gets under the common umask 022, so a replaced file
    // that lost its mode would show.
    ASSERT_EQ(::chmod(folder.File("doc.txt").c_str(), 0640), 0);
    // Input and output are the same file: emptying the output before the input is read would lose
    // the text.
    const Ran ran = Shell("$CONV replace -o doc.txt one 1 doc.txt");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "2 replaced\n");
    EXPECT_EQ(Get("doc.txt"), "1 two 1");
    struct stat st {};
    ASSERT_EQ(::stat(folder.File("doc.txt").c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Through a symbolic link: the file it names is replaced, the link stays.
    ASSERT_EQ(::symlink("doc.txt", folder.File("link").c_str()), 0);
    EXPECT_EQ(Shell("$CONV replace -o link two 2 doc.txt").status, 0);
    EXPECT_EQ(Get("doc.txt"), "1 2 1");
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link was still there.
    EXPECT_EQ(::lstat(folder.File("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The two .out files are the ones Shell writes.
    EXPECT_EQ(test::NamesIn(folder.Root().string()),
              (std::vector<std::string>{"doc.txt", "link", "stderr.out", "stdout.out"}))
        << "no temporary file is left";
}

TEST_F(ConvReplaceTool, AFailureLeavesTheOutputFileUntouched)
{
    // Every a becomes bb, so the output would be 2 MiB, far past a limit of 64 blocks whether the
    // shell counts 512 or 1024 bytes to a block. The limit belongs to the shell that sets it and
    // is gone for the next command.
    Put("in.txt", std::string(1 << 20, 'a'));
    Put("out.txt", "before");
    // A write past the file-size limit fails (SIGXFSZ ignored): exit 1.
    for (const char* command : {"trap '' XFSZ; ulimit -f 64; $CONV replace -o out.txt a bb in.txt",
                                "$CONV replace -o out.txt a b missing.txt",
                                "$CONV replace -o out.txt a b ."}) {
        const Ran ran = Shell(command);
        // All three exit with 1: the failed write, the missing input and a directory given as
        // input. Status 2 is kept for wrong usage, tested below.
        EXPECT_EQ(ran.status, 1) << command;
        EXPECT_NE(ran.err.find("peruka-conv: "), std::string::npos) << command;
        EXPECT_EQ(Get("out.txt"), "before") << command;
        EXPECT_EQ(test::NamesIn(folder.Root().string()),
                  (std::vector<std::string>{"in.txt", "out.txt", "stderr.out", "stdout.out"}))
            << command;
    }
}

struct BadCall {
    const char* name;
    std::string args;
    std::string message; // a part of the one line on standard error
    friend void PrintTo(const BadCall& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one the fixture already has.
class ConvReplaceBadCalls : public ConvReplaceTool, public testing::WithParamInterface<BadCall> {};

TEST_P(ConvReplaceBadCalls, ExitTwoWithOneLineAndNoOutput)
{
    Put("in.txt", "abc");
    // Exists before each call, so a call with -o that opened its output before checking its
    // arguments would be seen to empty it.
    Put("out.txt", "before");
    const BadCall& c = GetParam();
    const Ran ran = Shell("$CONV replace " + c.args);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
    // One newline exactly: the message is there, ends its line and is not followed by a usage
    // text.
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    EXPECT_EQ(Get("out.txt"), "before");
}

// The quoted '' keeps an empty pattern in its place; unquoted, the next argument would be taken as
// the pattern. The name of each case becomes part of the test's name, so it may hold only letters
// and digits and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Calls, ConvReplaceBadCalls,
    testing::Values(BadCall{"EmptyPattern", "-o out.txt '' x in.txt", "the pattern is empty"},
                    BadCall{"EmptyHexPattern", "-x '' 41 in.txt", "the pattern is empty"},
                    BadCall{"NoReplacement", "abc", "needs a PATTERN and a REPLACEMENT"},
                    BadCall{"OddHex", "-x 4 41 in.txt", "-x takes pairs of hexadecimal digits"},
                    BadCall{"UnencodablePattern", "-o out.txt '😀' x in.txt", "\"😀\" は Shift-JIS で表せません"},
                    BadCall{"UnencodableReplacement", "a '😀' in.txt", "\"😀\" は Shift-JIS で表せません"},
                    BadCall{"UnknownOption", "-q a b in.txt", "unknown option '-q'"},
                    BadCall{"TooManyArguments", "a b in.txt in.txt", "too many arguments"}),
    [](const testing::TestParamInfo<BadCall>& info) { return std::string(info.param.name); });

TEST_F(ConvReplaceTool, HelpNamesTheCommandInBothLanguages)
{
    for (const char* lang : {"C", "ja_JP.UTF-8"}) {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so they are set empty, which counts as
        // unset; otherwise the caller's environment would choose the language.
        const Ran ran = Shell(std::string("LC_ALL= LC_MESSAGES= LANG=") + lang + " $CONV replace --help");
        EXPECT_EQ(ran.status, 0) << lang;
        EXPECT_NE(ran.out.find("peruka-conv replace [-i] [-x] [-c] [-o "), std::string::npos) << lang;
        EXPECT_NE(ran.out.find(lang[0] == 'C' ? "2 a usage error" : "2 使い方の誤り"), std::string::npos) << lang;
    }
}

TEST_F(ConvReplaceTool, TenThousandCharacterPatternWorks)
{
    // 10,000 あ, found twice in a text of a few pieces, never a hang.
    std::string pattern;
    for (int k = 0; k < 10000; ++k)
        pattern += "\xE3\x81\x82"; // あ in UTF-8
    std::string sjis;
    for (int k = 0; k < 10000; ++k)
        sjis += "\x82\xA0";
    // The run holds 10,000 + 10,000 + 9,999 characters, one short of a third match. The rest must
    // come through whole, and a search that started again inside a match would count more than
    // two.
    const std::string text = "x" + sjis + sjis + sjis.substr(2) + "y";
    Put("in.txt", text);
    Put("pattern", pattern);
    // The double quotes keep the 30,000 bytes of the pattern as one argument.
    const Ran ran = Shell("$CONV replace -c \"$(cat pattern)\" Z in.txt");
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "2 replaced\n");
    EXPECT_TRUE(ran.out == "xZZ" + sjis.substr(2) + "y");
}

} // namespace
} // namespace peruka
