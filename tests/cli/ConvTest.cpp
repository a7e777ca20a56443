// SPDX-License-Identifier: GPL-3.0-or-later
// peruka-conv as a user runs it: arguments, standard input, files, exit
// status, and output byte for byte the same as the block store gives.
#include "cli/ConvIo.h"
#include "model/InfoList.h"
#include "model/Notation.h"
#include "support/CasePrinter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace peruka {
namespace {

struct Result {
    int status = -1; // the exit status; -1 when killed
    int signal = 0;  // the signal that killed it
    std::string out;
    std::string err;
};

// How the tool runs, beyond its arguments.
struct HowToRun {
    std::string input;                  // written to its standard input
    std::string inputFile;              // or the file its standard input is opened on
    rlim_t addressSpace = RLIM_INFINITY; // its RLIMIT_AS: a runaway fails instead of the machine
    // When set, the tool stops itself once its input is open and sized
    // (kStopAtOpenVariable); this runs, then the tool goes on.
    std::function<void()> whileStopped;
    // When set, takes standard output as it comes instead of Result::out.
    std::function<void(std::string_view)> takeOut;
    // When set, standard output is this file instead of a pipe: made anew,
    // or opened to append to it, or opened to write over it from its start.
    std::string outputFile;
    enum class Opened { New, Append, OverFromStart } opened = Opened::New;
    rlim_t fileSize = RLIM_INFINITY; // its RLIMIT_FSIZE, SIGXFSZ ignored
    // Or, when not -1, standard output is this descriptor of the caller's,
    // whose file offset the tool shares, as commands in a shell's group do.
    int outputDescriptor = -1;
};

// Runs the tool, collecting both outputs.
Result RunConv(const std::vector<std::string>& args, const HowToRun& how)
{
    // Stopping at the open is a test hook, only in the tests' build.
    const std::string binary = how.whileStopped ? PERUKA_BINARY_DIR "/peruka-conv-hooks" : PERUKA_BINARY_DIR "/peruka-conv";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string stop = std::string(conv::kStopAtOpenVariable) + "=1";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    if (how.whileStopped)
        envp.push_back(const_cast<char*>(stop.c_str()));
    envp.push_back(nullptr);

    // The tool may exit before it reads its input (a usage error): the
    // write then fails with EPIPE instead of killing the test.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return {};
    const int inputFile = how.inputFile.empty() ? -1 : open(how.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    const int opened = how.opened == HowToRun::Opened::New      ? O_CREAT | O_TRUNC
                       : how.opened == HowToRun::Opened::Append ? O_APPEND
                                                                : 0;
    const int outputFile =
        how.outputFile.empty() ? -1 : open(how.outputFile.c_str(), O_WRONLY | O_CLOEXEC | opened, 0600);
    // Only async-signal-safe calls between fork and exec.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(inputFile >= 0 ? inputFile : in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (outputFile >= 0)
            dup2(outputFile, 1);
        if (how.outputDescriptor >= 0)
            dup2(how.outputDescriptor, 1);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        const rlimit cap{how.addressSpace, how.addressSpace};
        if (how.addressSpace != RLIM_INFINITY && setrlimit(RLIMIT_AS, &cap) != 0)
            _exit(126);
        // A write past the size limit then fails (EFBIG) instead of
        // killing the tool.
        const rlimit fileCap{how.fileSize, how.fileSize};
        if (how.fileSize != RLIM_INFINITY
            && (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &fileCap) != 0))
            _exit(126);
        execve(binary.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (inputFile >= 0)
        close(inputFile);
    if (outputFile >= 0)
        close(outputFile);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Result r;
    if (pid < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return r;
    }
    int status = 0;
    bool ended = false;
    bool stopping = static_cast<bool>(how.whileStopped);
    // Looks whether the tool has stopped, without waiting: one that never
    // stops (it never got as far as its input) must not hang the test.
    const auto checkStopped = [&] {
        const pid_t seen = waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (seen == pid && WIFSTOPPED(status)) {
            how.whileStopped();
            kill(pid, SIGCONT);
            stopping = false;
        } else if (seen == pid) {
            ended = true;
            stopping = false;
        }
    };
    std::size_t written = 0;
    if (how.input.empty()) {
        close(in[1]);
        in[1] = -1;
    } else {
        // Input goes in as the pipe takes it, so that a tool that writes
        // while it reads is never left blocked on a full output pipe.
        fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    }
    bool outOpen = true, errOpen = true;
    std::vector<char> buffer(1 << 16);
    while (outOpen || errOpen) {
        if (stopping)
            checkStopped();
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        const nfds_t count = in[1] >= 0 ? 3 : 2;
        if (poll(fds, count, stopping ? 5 : -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
            if (got <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                continue;
            }
            const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
            if (i == 0 && how.takeOut)
                how.takeOut(piece);
            else
                (i == 0 ? r.out : r.err).append(piece);
        }
        if (count == 3 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = write(in[1], how.input.data() + written, how.input.size() - written);
            if (put > 0)
                written += static_cast<std::size_t>(put);
            if ((put < 0 && errno != EAGAIN) || written == how.input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0)
        close(in[1]);
    close(out[0]);
    close(err[0]);
    if (!ended)
        waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return r;
}

// Runs the tool with `input` on its standard input.
Result RunConv(const std::vector<std::string>& args, const std::string& input = {})
{
    HowToRun how;
    how.input = input;
    return RunConv(args, how);
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// The arguments with a file after them.
std::vector<std::string> With(std::vector<std::string> args, const std::string& file)
{
    args.push_back(file);
    return args;
}

class ConvTest : public test::TempFolderTest {
protected:
    // Writes the bytes to a file of the test's folder; gives its path.
    std::string File(const std::string& name, const std::string& bytes)
    {
        Put(name, bytes);
        return folder.File(name);
    }
};

// Text, binary runs, a pair split by a block end, tildes, a lone lead byte.
std::string MixedFixture()
{
    std::string s = "Line one ~ tilde\r\n";
    s += Bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}); // 日本語
    s += Bytes({0x00, 0x01, 0x02, 0xFF, 0x7E, 0x81, 0x7E});
    s += std::string(1000, 'x');
    s += Bytes({0x82}); // a lead byte at offset 1030 ...
    s += std::string(1100, 'y');
    s += Bytes({0x0D}); // ... and a CR near the second block end
    s += "tail\x82";
    return s;
}

std::string StoreText(const std::string& bytes, int mode, std::int32_t count, std::int32_t size,
                      std::int32_t index, bool dataOption)
{
    TInfoList store;
    store.SetBlockOption(true);
    store.SetDataOption(dataOption);
    std::istringstream in(bytes);
    store.LoadDividedFromStream(in, count, size);
    if (store.Count() == 0)
        store.AddText("", "");
    switch (mode) {
    case 0: return store.GetText(index);
    case 1: return store.GetCrystalText(index);
    case 2: return store.GetDumpText(index);
    default: return store.GetBinaryText(index);
    }
}

const char* const kModes[] = {"text", "crystal", "dump", "binary"};

TEST_F(ConvTest, RenderGivesWhatTheStoreGivesForEveryBlockAndMode)
{
    const std::string bytes = MixedFixture();
    const std::string file = File("mixed.bin", bytes);
    for (int mode = 0; mode < 4; ++mode) {
        for (std::int32_t index = -1; index <= 3; ++index) {
            for (bool c : {false, true}) {
                std::vector<std::string> args = {"render", kModes[mode], "-n", "-1", "-s", "1", "-b",
                                                 std::to_string(index), file};
                if (c)
                    args.push_back("-c");
                const Result r = RunConv(args);
                SCOPED_TRACE(std::string(kModes[mode]) + " block " + std::to_string(index));
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.out, StoreText(bytes, mode, -1, 1024, index, c));
                EXPECT_EQ(r.err, "");
            }
        }
    }
    // Mode numbers name the same modes.
    EXPECT_EQ(RunConv({"render", "2", "-n", "3", "-b", "1", "-s", "1", file}).out, StoreText(bytes, 2, 3, 1024, 1, false));
}

TEST_F(ConvTest, BlocksOfAPipeAndOfAFileAreTheStoresBlocks)
{
    // A block is read from the input as the blocks come; from a pipe the
    // block count is known only at its end. Inputs where blocks take their
    // extra byte, where the extra bytes leave an empty last block (2049
    // bytes, the first block 1025 long: ceil(2049 / 1024) is three blocks),
    // where a limited division leaves bytes unloaded, and an empty one.
    std::string emptyLast(2049, 'e');
    emptyLast[1023] = '\r';
    std::string leads(5000, 'l');
    for (std::size_t at = 1023; at < leads.size(); at += 1024)
        leads[at] = '\x82';
    const std::string inputs[] = {MixedFixture(), emptyLast, leads, ""};
    for (const std::string& bytes : inputs) {
        const std::string file = File("blocks.bin", bytes);
        for (const std::int32_t count : {-1, 2}) {
            const std::vector<std::string> division = {"-n", std::to_string(count), "-s", "1"};
            TInfoList store;
            std::istringstream in(bytes);
            store.LoadDividedFromStream(in, count, 1024);
            const std::int32_t blocks = std::max(1, store.Count());
            for (int mode = 0; mode < 4; ++mode) {
                for (std::int32_t index = -1; index <= blocks + 1; ++index) {
                    SCOPED_TRACE(std::string(kModes[mode]) + " block " + std::to_string(index) + " of "
                                 + std::to_string(bytes.size()) + " bytes, -n " + std::to_string(count));
                    std::vector<std::string> args = {"render", kModes[mode], "-b", std::to_string(index)};
                    args.insert(args.end(), division.begin(), division.end());
                    const Result piped = RunConv(args, bytes);
                    const Result fromFile = RunConv(With(args, file));
                    if (index > blocks) {
                        EXPECT_EQ(piped.status, 2);
                        EXPECT_EQ(fromFile.status, 2);
                        EXPECT_EQ(piped.err, fromFile.err);
                        EXPECT_NE(piped.err.find("not within the valid range of -1.." + std::to_string(blocks)),
                                  std::string::npos)
                            << piped.err;
                        continue;
                    }
                    const std::string expected = StoreText(bytes, mode, count, 1024, index, false);
                    ASSERT_EQ(piped.status, 0) << piped.err;
                    EXPECT_EQ(piped.out, expected);
                    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
                    EXPECT_EQ(fromFile.out, expected);
                }
            }
            std::string lines;
            for (std::int32_t k = 0; k < store.Count(); ++k)
                lines += std::to_string(k) + ' ' + std::to_string(store.GetOffset(k)) + ' '
                    + std::to_string(store.View(k).size()) + '\n';
            if (lines.empty())
                lines = "0 0 0\n";
            EXPECT_EQ(RunConv(With({"divide"}, file)).out, "0 0 " + std::to_string(bytes.size()) + "\n");
            EXPECT_EQ(RunConv({"divide"}, bytes).out, "0 0 " + std::to_string(bytes.size()) + "\n");
            EXPECT_EQ(RunConv(With({"divide", "-n", std::to_string(count), "-s", "1"}, file)).out, lines);
            EXPECT_EQ(RunConv({"divide", "-n", std::to_string(count), "-s", "1"}, bytes).out, lines);
        }
    }
}

TEST_F(ConvTest, WholeFileRenderingMatchesTheStoreAlsoWhenLarge)
{
    // Large enough to be rendered on several threads, with the traps spread
    // through it so that pieces start inside lead runs and binary runs.
    std::mt19937 rng(5);
    std::string bytes;
    const int traps[] = {0x81, 0x82, 0xE0, 0x7E, 0x00, 0x0D, 0x0A, 0x41, 0xA0, 0xFD, 0x5C};
    while (bytes.size() < 3 * 1024 * 1024 + 7) {
        const int kind = static_cast<int>(rng() % 4);
        const std::size_t run = 1 + rng() % 3000;
        for (std::size_t i = 0; i < run; ++i) {
            int b = kind == 0 ? static_cast<int>(rng() & 0xFF)
                : kind == 1   ? traps[rng() % std::size(traps)]
                : kind == 2   ? 0x81
                              : 'a' + static_cast<int>(rng() % 26);
            bytes.push_back(static_cast<char>(b));
        }
    }
    const std::string file = File("large.bin", bytes);
    for (int mode = 0; mode < 4; ++mode) {
        for (bool c : {false, true}) {
            std::vector<std::string> args = {"render", kModes[mode], file};
            if (c)
                args.push_back("-c");
            const Result r = RunConv(args);
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_TRUE(r.out == StoreText(bytes, mode, 0, 16384, 0, c)) << kModes[mode] << " differs";
        }
    }
}

TEST_F(ConvTest, LeadRunsThroughManyPiecesRenderAsTheStoreDoes)
{
    // Runs of one lead byte long enough to take up several of the pieces the
    // tool renders on its threads, odd and even, with a byte after them that
    // the run's parity makes a second byte or not; to a pipe and to a file.
    for (const std::size_t length : {std::size_t{600000}, std::size_t{600001}, std::size_t{1} << 20}) {
        for (const char* after : {"\x40", "\x00~"}) {
            const std::string bytes = "x" + std::string(length, '\x81') + after;
            const std::string file = File("leads.bin", bytes);
            for (int mode = 0; mode < 4; ++mode) {
                SCOPED_TRACE(std::string(kModes[mode]) + ", " + std::to_string(length) + " leads");
                const std::string expected = StoreText(bytes, mode, 0, 16384, 0, false);
                const Result piped = RunConv({"render", kModes[mode], file});
                ASSERT_EQ(piped.status, 0) << piped.err;
                ASSERT_TRUE(piped.out == expected);
                HowToRun how;
                how.outputFile = folder.File("out");
                ASSERT_EQ(RunConv({"render", kModes[mode], file}, how).status, 0);
                ASSERT_TRUE(Get("out") == expected);
            }
        }
    }
}

TEST_F(ConvTest, EmptyInputIsOneEmptyBlock)
{
    const std::string file = File("empty", "");
    EXPECT_EQ(RunConv({"render", "dump", file}).out, "00000000       ");
    EXPECT_EQ(RunConv({"render", "text", file}).out, "");
    EXPECT_EQ(RunConv({"divide", file}).out, "0 0 0\n");
}

TEST_F(ConvTest, DivideFollowsTheDivisionRule)
{
    // A CR ends block 0 and a lead byte ends block 1: each takes one byte more.
    std::string bytes(2500, 'a');
    bytes[1023] = '\r';
    bytes[2048] = '\x82';
    const std::string file = File("divide.bin", bytes);
    EXPECT_EQ(RunConv({"divide", "-n", "-1", "-s", "1", file}).out, "0 0 1025\n1 1025 1025\n2 2050 450\n");
    // The last block never takes the extra byte; the rest of the file is not loaded.
    EXPECT_EQ(RunConv({"divide", "-n", "2", "-s", "1", file}).out, "0 0 1025\n1 1025 1024\n");
    EXPECT_EQ(RunConv({"divide", file}).out, "0 0 2500\n");
}

TEST_F(ConvTest, ParseGivesTheCommittedBytes)
{
    EXPECT_EQ(RunConv({"parse", "text"}, "A~0001~B").out, Bytes({0x41, 0x00, 0x01, 0x42}));
    EXPECT_EQ(RunConv({"parse", "text", "--literal"}, "A~0001~B").out, "A~0001~B");
    EXPECT_EQ(RunConv({"parse", "text"}, "A~1~B").out, "A~1~B");
    const std::string dump = "00000000  30 31 32 33 34 35 36 37-38 39 41 42 43 44 45 46  0123456789ABCDEF \r\n"
                             "00000010  47 48                                            GH              ";
    EXPECT_EQ(RunConv({"parse", "dump", "-"}, dump).out, "0123456789ABCDEFGH");
    // What render writes, parse reads back.
    const std::string bytes = MixedFixture();
    const std::string file = File("mixed.bin", bytes);
    EXPECT_EQ(RunConv({"parse", "dump"}, RunConv({"render", "dump", file}).out).out, bytes);
    EXPECT_EQ(RunConv({"parse", "text"}, RunConv({"render", "text", file}).out).out, bytes);
}

TEST_F(ConvTest, LargeDumpsParseAsInOnePass)
{
    // Several megabytes, parsed on several threads: clean, with a malformed
    // line in the middle, and with lines whose gap before the characters is
    // gone so that their pairs run on into the next line.
    std::mt19937 rng(31);
    std::string bytes(3 * 1024 * 1024 + 5, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng());
    const std::string dump = BlockToDump(bytes, 0);
    std::vector<std::string> texts = {dump, dump, dump};
    texts[1][dump.size() / 2 + 20] = 'G';
    for (std::size_t at = 100000 * kDumpLineLength; at + kDumpLineLength < dump.size(); at += 37 * kDumpLineLength)
        texts[2].replace(at + 57, 2, "\x30\x31");
    for (const std::string& text : texts) {
        const Result r = RunConv({"parse", "dump", "--lenient", File("edited.dump", text)});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(r.out == DumpToBlock(text)) << "got " << r.out.size() << " bytes";
    }
    // Without --lenient only the clean one is taken.
    EXPECT_EQ(RunConv({"parse", "dump", File("clean.dump", dump)}).out.size(), bytes.size());
    EXPECT_EQ(RunConv({"parse", "dump", File("edited.dump", texts[2])}).status, 1);
}

struct MalformedDump {
    const char* name;
    std::size_t at;      // where the edit goes into the fixture's dump
    std::size_t remove;  // bytes taken out there
    const char* insert;  // and put in
    std::size_t line;    // the line named
    const char* address; // as the message shows that line's start
    friend void PrintTo(const MalformedDump& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("at", c.at)("remove", c.remove)("insert", c.insert)("line", c.line);
    }
};

class ConvMalformedDump : public test::TempFolderTest, public testing::WithParamInterface<MalformedDump> {};

TEST_P(ConvMalformedDump, IsRefusedNamingItsLineUnlessLenient)
{
    // 40 bytes: two full lines and one of eight, as render writes them.
    std::string bytes;
    for (int i = 0; i < 40; ++i)
        bytes.push_back(static_cast<char>(0x30 + i));
    std::string text = RunConv({"render", "dump"}, bytes).out;
    ASSERT_EQ(RunConv({"parse", "dump"}, text).out, bytes);
    const MalformedDump& c = GetParam();
    text.replace(c.at, c.remove, c.insert);

    const Result r = RunConv({"parse", "dump"}, text);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "nothing of a refused dump is written";
    EXPECT_EQ(r.err, "peruka-conv: standard input: line " + std::to_string(c.line) + " of the dump (" + c.address
                         + ") is malformed; nothing written (--lenient parses up to it)\n");

    // A file is named as itself; --lenient takes what the parse gets.
    Put("edited.dump", text);
    EXPECT_NE(RunConv({"parse", "dump", folder.File("edited.dump")}).err.find(folder.File("edited.dump") + ": line "),
              std::string::npos);
    const Result lenient = RunConv({"parse", "dump", "--lenient"}, text);
    EXPECT_EQ(lenient.status, 0) << lenient.err;
    EXPECT_EQ(lenient.out, DumpToBlock(text));
    EXPECT_LT(lenient.out.size(), bytes.size()) << "the lenient parse loses bytes: that is why it is refused";
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ConvMalformedDump,
    testing::Values(MalformedDump{"LetterTypedIntoThePairs", 13, 0, "G", 1, "00000000"},
                    MalformedDump{"FirstLineBreakDeleted", 76, 2, "", 1, "00000000"},
                    MalformedDump{"LineBreakTypedAmongThePairs", 2 * 78 + 30, 1, "\r\n", 3, "00000020"},
                    MalformedDump{"AddressSpacesDeleted", 78 + 8, 2, "", 2, "00000010"},
                    MalformedDump{"AddressOverAKanji", 78, 10, "\x82\xA0", 2, "\\x82\\xA040 41 "}),
    [](const testing::TestParamInfo<MalformedDump>& info) { return std::string(info.param.name); });

TEST_F(ConvTest, FindIsShiftJisAware)
{
    // 表 is 95 5C: its second byte is no backslash.
    const std::string file = File("find.txt", Bytes({0x95, 0x5C, 0x5C, 0x41, 0x61, 0x82, 0x61}));
    Result r = RunConv({"find", "-x", "5c", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(RunConv({"find", "表", file}).out, "0\n");
    EXPECT_EQ(RunConv({"find", "-i", "A", file}).out, "3\n4\n") << "the second byte of 82 61 is no letter";
    EXPECT_EQ(RunConv({"find", "-i", "-x", "8261", file}).out, "5\n");
    EXPECT_EQ(RunConv({"find", "-i", "-x", "8241", file}).status, 1) << "a second byte is never folded";
    r = RunConv({"find", "-x", "8241", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(RunConv({"find", "aa"}, "aaaa").out, "0\n1\n2\n") << "each search starts one byte on";
    EXPECT_EQ(RunConv({"find", "-x", "41 61", "-i", "-"}, "xAaa").out, "1\n2\n");
}

TEST_F(ConvTest, StandardInputWhenNoFileOrDash)
{
    const std::string bytes = Bytes({0x41, 0x00, 0x42});
    EXPECT_EQ(RunConv({"render", "text"}, bytes).out, "A~00~B");
    EXPECT_EQ(RunConv({"render", "binary", "-"}, bytes).out, "A.B");
    EXPECT_EQ(RunConv({"render", "crystal", "-n", "-1", "-"}, bytes).out, "A B");
}

struct BadCall {
    const char* name;
    std::vector<std::string> args;
    const char* said; // part of the message
    friend void PrintTo(const BadCall& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("args", c.args)("said", c.said);
    }
};

class ConvBadCalls : public testing::TestWithParam<BadCall> {};

TEST_P(ConvBadCalls, ExitTwoWithOneLineAndNoOutput)
{
    const Result r = RunConv(GetParam().args, "input");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Usage, ConvBadCalls,
    testing::Values(BadCall{"NoCommand", {}, "no command"},
                    BadCall{"UnknownCommand", {"convert"}, "unknown command"},
                    BadCall{"UnknownMode", {"render", "hex"}, "unknown mode"},
                    BadCall{"ParseOfAView", {"parse", "crystal"}, "text or dump"},
                    BadCall{"CountTooLarge", {"render", "text", "-n", "1025"}, "-n"},
                    BadCall{"SizeZero", {"render", "text", "-s", "0"}, "-s"},
                    BadCall{"SizeTooLarge", {"divide", "-s", "257"}, "-s"},
                    BadCall{"NotANumber", {"render", "text", "-b", "two"}, "whole number"},
                    BadCall{"MissingValue", {"render", "text", "-n"}, "needs a value"},
                    BadCall{"UnknownOption", {"render", "text", "-z"}, "unknown option"},
                    BadCall{"TwoFiles", {"render", "text", "a", "b"}, "too many"},
                    BadCall{"BlockOutOfRange", {"render", "text", "-n", "-1", "-b", "2"}, "not within the valid range of -1..1"},
                    BadCall{"LenientText", {"parse", "text", "--lenient"}, "--lenient is for the dump mode"},
                    BadCall{"BadHex", {"find", "-x", "5"}, "hexadecimal"},
                    BadCall{"EmptyPattern", {"find", ""}, "empty"},
                    BadCall{"PatternNotInShiftJisEmoji", {"find", "a😀b"}, "\"😀\" は Shift-JIS で表せません"},
                    BadCall{"PatternNotInShiftJisEuro", {"find", "-i", "5€"}, "\"€\" は Shift-JIS で表せません"},
                    BadCall{"PatternNotInShiftJisAfterKanji", {"find", "日本\u00E9"}, "\"\u00E9\" は Shift-JIS"},
                    BadCall{"PatternNotUtf8", {"find", "a\xFF"}, "not UTF-8"},
                    BadCall{"PatternOfALoneSurrogate", {"find", "\xED\xA0\x80"}, "not UTF-8"},
                    BadCall{"MissingFile", {"render", "text", "/nonexistent/peruka"}, "/nonexistent/peruka: No such file"},
                    BadCall{"Folder", {"parse", "dump", "/"}, "/: Is a directory"}),
    [](const testing::TestParamInfo<BadCall>& info) { return std::string(info.param.name); });

// ---- inputs that shrink, never end, or are too large for the store

// Makes a file of `size` zero bytes that takes no room on the disk.
void SparseFile(const std::string& path, off_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(ftruncate(fd, size), 0) << path;
    close(fd);
}

struct ShrinkCase {
    const char* name;
    std::vector<std::string> args; // the file goes after them
    bool dumpInput = false;        // a dump text rather than random bytes
    friend void PrintTo(const ShrinkCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("args", c.args)("dumpInput", c.dumpInput);
    }
};

class ConvShrinkingInput : public test::TempFolderTest, public testing::WithParamInterface<ShrinkCase> {};

TEST_P(ConvShrinkingInput, IsAnErrorNamingTheFileAndWritesNothingOfTheLostBytes)
{
    // A megabyte: pieces for every rendering thread. The tool stops once it
    // has sized the file, the file shrinks, the tool goes on: to nothing
    // (every page of the mapping gone), to half, and by three bytes (no page
    // gone, the last one ends sooner).
    std::mt19937 rng(17);
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng());
    if (GetParam().dumpInput)
        bytes = BlockToDump(bytes, 0);
    const std::string file = folder.File("shrinking.bin");
    Put("shrinking.bin", bytes);
    const Result whole = RunConv(With(GetParam().args, file));
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (const std::size_t size : {std::size_t{0}, bytes.size() / 2, bytes.size() - 3}) {
        SCOPED_TRACE("shrunk to " + std::to_string(size));
        Put("shrinking.bin", bytes);
        HowToRun how;
        how.whileStopped = [&] { ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(size)), 0); };
        const Result r = RunConv(With(GetParam().args, file), how);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "peruka-conv: " + file + ": the file shrank while it was read\n");
        EXPECT_TRUE(whole.out.starts_with(r.out)) << "wrote " << r.out.size() << " bytes not of the file";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, ConvShrinkingInput,
    testing::Values(ShrinkCase{"RenderDump", {"render", "dump"}},
                    ShrinkCase{"RenderText", {"render", "text", "-c"}},
                    ShrinkCase{"RenderCrystal", {"render", "crystal"}},
                    ShrinkCase{"RenderABlock", {"render", "binary", "-n", "-1", "-b", "1"}},
                    ShrinkCase{"Divide", {"divide", "-n", "-1"}},
                    ShrinkCase{"ParseText", {"parse", "text"}},
                    ShrinkCase{"ParseDump", {"parse", "dump"}, true},
                    ShrinkCase{"Find", {"find", "-x", "00"}}),
    [](const testing::TestParamInfo<ShrinkCase>& info) { return std::string(info.param.name); });

constexpr rlim_t kMegabyte = 1 << 20;

TEST_F(ConvTest, AFileLargerThanTheStoreIsRefusedBeforeItIsRead)
{
    // One byte more than the store holds; under a cap far below its size,
    // so that mapping or reading it fails the test.
    const std::string file = folder.File("huge.bin");
    SparseFile(file, static_cast<off_t>(conv::kMostInput) + 1);
    HowToRun how;
    how.addressSpace = 64 * kMegabyte;
    const std::vector<std::vector<std::string>> calls = {
        {"render", "text"}, {"render", "dump", "-n", "-1"}, {"parse", "dump"}, {"divide"}, {"find", "-x", "00"}};
    for (const auto& args : calls) {
        SCOPED_TRACE(args[0]);
        const Result r = RunConv(With(args, file), how);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "peruka-conv: " + file
                             + ": 2147483646 bytes, more than 2147483645 bytes, the most the block store holds\n");
    }
}

struct StreamCase {
    const char* name;
    std::vector<std::string> args;
    std::string inputFile; // standard input
    rlim_t addressSpace;
    const char* named;     // the input as the message names it
    friend void PrintTo(const StreamCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("args", c.args)("inputFile", c.inputFile)("named", c.named);
    }
};

class ConvEndlessInput : public testing::TestWithParam<StreamCase> {};

TEST_P(ConvEndlessInput, IsRefusedOncePastTheStoresLimit)
{
    HowToRun how;
    how.inputFile = GetParam().inputFile;
    how.addressSpace = GetParam().addressSpace;
    const Result r = RunConv(GetParam().args, how);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("peruka-conv: ") + GetParam().named
                         + ": more than 2147483645 bytes, the most the block store holds\n");
}

// A whole input is held, so its cap is the limit and room to spare; find
// holds a piece at a time.
INSTANTIATE_TEST_SUITE_P(
    Streams, ConvEndlessInput,
    testing::Values(StreamCase{"RenderOfADevice", {"render", "text", "/dev/zero"}, "", conv::kMostInput + 256 * kMegabyte, "/dev/zero"},
                    StreamCase{"FindInStandardInput", {"find", "-x", "01"}, "/dev/zero", 64 * kMegabyte, "standard input"},
                    // A block of a divided input is all that is held, the
                    // rest streamed past: the cap is far below the limit.
                    StreamCase{"RenderTheFirstBlockOfADevice", {"render", "dump", "-n", "-1", "-s", "1", "-b", "0", "/dev/zero"}, "", 64 * kMegabyte, "/dev/zero"},
                    StreamCase{"RenderABlockOfStandardInput", {"render", "text", "-n", "4", "-b", "1"}, "/dev/zero", 64 * kMegabyte, "standard input"},
                    StreamCase{"DivideStandardInput", {"divide", "-n", "-1", "-s", "1"}, "/dev/zero", 64 * kMegabyte, "standard input"},
                    StreamCase{"DivideStandardInputInOne", {"divide"}, "/dev/zero", 64 * kMegabyte, "standard input"}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });


TEST_F(ConvTest, FindWritesEveryMatchOfALargeZeroFileAsItGoes)
{
    // A match at every offset: some 400 MB of output from 48 MB of zeros,
    // under a cap smaller than either.
    const std::int64_t size = 48 << 20;
    const std::string file = folder.File("zeros.bin");
    SparseFile(file, size);
    HowToRun how;
    how.addressSpace = 32 * kMegabyte;
    std::string held;
    std::int64_t next = 0;
    std::string wrong;
    how.takeOut = [&](std::string_view piece) {
        held.append(piece);
        std::size_t at = 0;
        for (std::size_t end; (end = held.find('\n', at)) != std::string::npos; at = end + 1) {
            std::int64_t value = -1;
            std::from_chars(held.data() + at, held.data() + end, value);
            if (value != next++ && wrong.empty())
                wrong = held.substr(at, end - at) + " where " + std::to_string(next - 1) + " belongs";
        }
        held.erase(0, at);
    };
    const Result r = RunConv({"find", "-x", "00", file}, how);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(next, size);
    EXPECT_EQ(held, "") << "the last line ends in LF";
}

TEST_F(ConvTest, FindGivesTheSameOffsetsFromAFileInPiecesAndFromAPipe)
{
    // A file is read and searched in pieces on several threads (also under
    // an address-space cap smaller than the file, where not every thread
    // may start); a pipe is searched as it comes. Lead runs up to a few
    // hundred bytes long cross the pieces' ends, and one takes up whole
    // pieces (of up to 256 KB), so that their lead-run state comes from the
    // piece before.
    std::mt19937 rng(47);
    const int alphabet[] = {0x81, 0x5C, 0x41, 0x61, 0x82};
    std::string bytes;
    while (bytes.size() < (1 << 20)) {
        const int b = alphabet[rng() % std::size(alphabet)];
        bytes.append(b == 0x81 && rng() % 8 == 0 ? rng() % 300 : 1, static_cast<char>(b));
    }
    bytes.insert(300000, std::string(600001, '\x81') + "\x5C");
    bytes.resize(2 << 20, '\0');
    const std::string file = File("large.txt", bytes);
    for (const std::vector<std::string>& pattern : {std::vector<std::string>{"-x", "815C"}, {"-i", "a"}, {"-x", "8181"}}) {
        SCOPED_TRACE(pattern.back());
        std::vector<std::string> find = {"find"};
        find.insert(find.end(), pattern.begin(), pattern.end());
        const Result piped = RunConv(With(find, "-"), bytes);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(RunConv(With(find, file)).out == piped.out) << "a file";
        HowToRun capped;
        capped.addressSpace = 32 * kMegabyte;
        const Result read = RunConv(With(find, file), capped);
        EXPECT_EQ(read.err, "");
        EXPECT_TRUE(read.out == piped.out) << "capped: " << read.out.size() << " bytes, not " << piped.out.size();
    }
}

TEST_F(ConvTest, FindGivesTheSameOffsetsFromAFileThatEndsAtAPieceEnd)
{
    // Files one byte short of, at and one byte past a multiple of every
    // piece size the tool takes (32 KB to 256 KB), and of 64 bytes, ending
    // in a match, in a lead byte and in a match cut short; dense with
    // matches and lead runs up to them.
    std::mt19937 rng(53);
    const int alphabet[] = {0x81, 0x81, 0x41, 0x5C, 0x61};
    std::string bytes;
    while (bytes.size() < (512 << 10) + 64)
        bytes.push_back(static_cast<char>(alphabet[rng() % std::size(alphabet)]));
    for (const std::size_t end : {std::size_t{64}, std::size_t{512} << 10}) {
        for (const std::size_t size : {end - 1, end, end + 1}) {
            for (const char* last : {"\x81\x41", "\x81", "\x81\x81"}) {
                // After a byte that is no lead byte, so that 81 41 there is
                // a match.
                std::string text = bytes.substr(0, size);
                text.replace(text.size() - std::strlen(last) - 1, std::strlen(last) + 1, std::string("a") + last);
                SCOPED_TRACE(std::to_string(size) + " bytes ending in " + std::to_string(std::strlen(last)));
                const std::string file = File("ends.txt", text);
                const Result piped = RunConv({"find", "-x", "8141", "-"}, text);
                const Result read = RunConv({"find", "-x", "8141", file});
                ASSERT_EQ(piped.status, 0) << piped.err;
                EXPECT_TRUE(read.out == piped.out) << read.out.size() << " bytes, not " << piped.out.size();
                EXPECT_EQ(read.out.ends_with("\n" + std::to_string(size - 2) + "\n"), last == std::string("\x81\x41"));
            }
        }
    }
}

// ---- output to a regular file

struct OutputCase {
    const char* name;
    std::vector<std::string> args; // the input file goes after them
    std::string input;
    friend void PrintTo(const OutputCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("args", c.args)("input", c.input.size());
    }
};

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}

class ConvOutputFile : public test::TempFolderTest, public testing::WithParamInterface<OutputCase> {};

TEST_P(ConvOutputFile, HoldsWhatAPipeGets)
{
    // Room is reserved ahead of the writes into a file written from its
    // end; a file written over from its start is written plainly. Either
    // way it holds exactly the bytes a pipe gets, after what was there
    // before when appended to.
    const std::string input = folder.File("input");
    Put("input", GetParam().input);
    const Result piped = RunConv(With(GetParam().args, input));
    ASSERT_EQ(piped.status == 0 || piped.status == 1, true) << piped.err;
    const std::string before = "what was there before\n";
    const std::string output = folder.File("output");
    for (const auto opened : {HowToRun::Opened::New, HowToRun::Opened::Append, HowToRun::Opened::OverFromStart}) {
        SCOPED_TRACE(static_cast<int>(opened));
        Put("output", opened == HowToRun::Opened::New ? std::string() : before);
        HowToRun how;
        how.outputFile = output;
        how.opened = opened;
        const Result r = RunConv(With(GetParam().args, input), how);
        EXPECT_EQ(r.status, piped.status) << r.err;
        EXPECT_EQ(r.err, "");
        std::string expected = piped.out;
        if (opened == HowToRun::Opened::Append)
            expected = before + piped.out;
        else if (opened == HowToRun::Opened::OverFromStart && piped.out.size() < before.size())
            expected += before.substr(piped.out.size());
        const std::string got = Get("output");
        EXPECT_TRUE(got == expected) << got.size() << " bytes, not " << expected.size();
    }
}

// Outputs of several megabytes from several threads, lengths that end
// inside a page, an empty input, and output that is built whole.
INSTANTIATE_TEST_SUITE_P(
    Verbs, ConvOutputFile,
    testing::Values(OutputCase{"RenderDump", {"render", "dump"}, RandomBytes(3 * 1024 * 1024 + 7, 3)},
                    OutputCase{"RenderDumpOfAPage", {"render", "dump"}, RandomBytes(4096, 4)},
                    OutputCase{"RenderDumpOfNothing", {"render", "dump"}, ""},
                    OutputCase{"RenderBinary", {"render", "binary"}, RandomBytes(1024 * 1024 + 1, 5)},
                    OutputCase{"RenderText", {"render", "text", "-c"}, RandomBytes(2 * 1024 * 1024 + 3, 6)},
                    OutputCase{"RenderTextOfNothing", {"render", "text"}, ""},
                    OutputCase{"RenderCrystal", {"render", "crystal"}, RandomBytes(2 * 1024 * 1024 + 9, 7)},
                    OutputCase{"RenderABlock", {"render", "dump", "-n", "-1", "-b", "2"}, RandomBytes(100000, 8)},
                    OutputCase{"ParseDump", {"parse", "dump"}, BlockToDump(RandomBytes(1024 * 1024 + 11, 9), 0)},
                    OutputCase{"ParseText", {"parse", "text"}, "A~0001~B"},
                    OutputCase{"Divide", {"divide", "-n", "-1", "-s", "1"}, RandomBytes(5000, 10)},
                    OutputCase{"Find", {"find", "-x", "00"}, std::string(1024 * 1024 + 5, '\0')},
                    OutputCase{"FindNothing", {"find", "-x", "01"}, std::string(4097, '\0')}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST_F(ConvTest, WhatIsWrittenAfterTheToolGoesAfterItsOutput)
{
    // As in "{ peruka-conv ...; echo ...; } > file": the tool leaves the
    // file's offset at the end of its output, also when it wrote its pieces
    // out of order.
    const std::string input = File("input", RandomBytes(2 * 1024 * 1024 + 5, 14));
    for (const char* mode : {"dump", "binary", "text", "crystal"}) {
        SCOPED_TRACE(mode);
        const Result piped = RunConv({"render", mode, input});
        const std::string output = folder.File("output");
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "before", 6), 6);
        HowToRun how;
        how.outputDescriptor = fd;
        const Result r = RunConv({"render", mode, input}, how);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(write(fd, "after", 5), 5);
        close(fd);
        const std::string got = Get("output");
        EXPECT_TRUE(got == "before" + piped.out + "after") << got.size() << " bytes";
    }
}

TEST_F(ConvTest, AFailedWriteIsAnErrorAndTheFileIsCutBackToWhatItWas)
{
    // The file may grow by a megabyte only: a dump of a megabyte is five
    // times that, and the write that passes the limit fails. What the tool
    // wrote before it goes again, the room reserved with it too.
    const std::string input = File("input", RandomBytes(1024 * 1024, 11));
    const std::string output = folder.File("output");
    const std::string before(12345, 'b');
    for (const auto opened : {HowToRun::Opened::New, HowToRun::Opened::Append}) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"render", "dump"}, {"render", "text"},
                                                     {"find", "-x", "00"}}) {
            SCOPED_TRACE(args[1] + (opened == HowToRun::Opened::New ? " to a new file" : " appended"));
            const std::string was = opened == HowToRun::Opened::New ? std::string() : before;
            Put("output", was);
            HowToRun how;
            how.outputFile = output;
            how.opened = opened;
            how.fileSize = before.size() + 1024 * 1024;
            const std::string from = args[0] == "find" ? File("zeros", std::string(1 << 20, '\0')) : input;
            const Result r = RunConv(With(args, from), how);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "peruka-conv: standard output: File too large\n");
            EXPECT_TRUE(Get("output") == was) << Get("output").size() << " bytes";
            struct stat st {};
            ASSERT_EQ(stat(output.c_str(), &st), 0);
            EXPECT_LE(st.st_blocks * 512, static_cast<off_t>(was.size()) + 64 * 1024) << "reserved room left";
        }
    }
}

TEST_F(ConvTest, AnInputThatShrinksLeavesNoPartOfTheOutputInAFile)
{
    // find writes the matches of the first half before it reaches the end
    // that has gone.
    const std::string file = File("shrinking.bin", std::string(1 << 20, '\0'));
    HowToRun how;
    how.outputFile = folder.File("output");
    how.whileStopped = [&] { ASSERT_EQ(truncate(file.c_str(), 1 << 19), 0); };
    const Result r = RunConv({"find", "-x", "00", file}, how);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "peruka-conv: " + file + ": the file shrank while it was read\n");
    EXPECT_TRUE(Get("output").empty()) << Get("output").size() << " bytes left";
}

TEST_F(ConvTest, AFullDeviceIsAnError)
{
    // /dev/full is no regular file: written plainly, every write fails.
    const std::string input = File("input", RandomBytes(100000, 13));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"render", "dump"}, {"parse", "text"}}) {
        HowToRun how;
        how.outputFile = "/dev/full";
        how.opened = HowToRun::Opened::OverFromStart;
        const Result r = RunConv(With(args, input), how);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err, "peruka-conv: standard output: No space left on device\n");
    }
}

TEST(ConvHooks, TheShippedToolDoesNotStopAtTheOpen)
{
    // The variable that stops the tests' build of the tool is nothing to the
    // tool users get: it runs to its end. A tool that stops anyway is
    // killed, not waited for.
    const std::string binary = PERUKA_BINARY_DIR "/peruka-conv";
    const std::string stop = std::string(conv::kStopAtOpenVariable) + "=1";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("divide"), nullptr};
        char* envp[] = {const_cast<char*>(stop.c_str()), nullptr};
        execve(binary.c_str(), argv, envp);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    if (WIFSTOPPED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the shipped tool stopped itself";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ConvHelp, PrintsTheUsage)
{
    const Result r = RunConv({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("peruka-conv render MODE"), std::string::npos);
    EXPECT_EQ(RunConv({"find", "--help"}).status, 0);
}

} // namespace
} // namespace peruka
