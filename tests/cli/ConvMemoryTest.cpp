// SPDX-License-Identifier: GPL-3.0-or-later
// peruka-conv's peak memory on large inputs: a block of a divided input
// and the tool's buffers, whatever the input's size. A process of its own:
// a child's peak counts the pages of the process it was forked from, so the
// forking process must stay small.
#include "support/CasePrinter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace peruka {
namespace {

// Makes a file of `size` zero bytes that takes no room on the disk.
void SparseFile(const std::string& path, off_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(ftruncate(fd, size), 0) << path;
    close(fd);
}

// The peak resident memory of one run of the tool, in kilobytes (wait4
// gives that child's own, not the largest of all children so far). Its
// standard input is `inputFile`, or when that is empty a pipe fed with
// `pipeBytes` zero bytes by a child of its own; its output is counted.
struct PeakRun {
    int status = -1;
    long peakKilobytes = 0;
    std::size_t outputBytes = 0;
};

PeakRun RunMeasured(const std::vector<std::string>& args, const std::string& inputFile, std::size_t pipeBytes)
{
    const std::string binary = PERUKA_BINARY_DIR "/peruka-conv";
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    PeakRun run;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return run;
    const pid_t writer = inputFile.empty() ? fork() : 0;
    if (inputFile.empty() && writer == 0) {
        close(in[0]);
        close(out[0]);
        close(out[1]);
        static char zeros[1 << 16];
        for (std::size_t left = pipeBytes; left > 0;) {
            const ssize_t put = write(in[1], zeros, std::min(left, sizeof zeros));
            if (put <= 0)
                _exit(1);
            left -= static_cast<std::size_t>(put);
        }
        _exit(0);
    }
    const int file = inputFile.empty() ? -1 : open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(file >= 0 ? file : in[0], 0);
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    if (file >= 0)
        close(file);
    close(in[0]);
    close(in[1]);
    close(out[1]);
    char buffer[1 << 16];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        run.outputBytes += static_cast<std::size_t>(got);
    close(out[0]);
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakKilobytes = usage.ru_maxrss;
    }
    if (inputFile.empty())
        waitpid(writer, &status, 0);
    return run;
}

struct PeakCase {
    const char* name;
    std::vector<std::string> args;
    bool fromPipe;       // the large input through a pipe instead of as a file
    int status;
    std::size_t output;  // bytes written; for divide, 0 and the block size below
    std::size_t divideBlock = 0;
    friend void PrintTo(const PeakCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("args", c.args)("fromPipe", c.fromPipe)("status", c.status);
    }
};

class ConvPeakMemory : public test::TempFolderTest, public testing::WithParamInterface<PeakCase> {};

TEST_P(ConvPeakMemory, StaysNearTheBlockWhateverTheInput)
{
    // 256 MB of zeros that take no room on the disk: holding them (or
    // mapping and reading them all) would take 256 MB at least; a block of
    // them and the tool's buffers take a few megabytes. The bound is
    // generous.
    constexpr std::size_t kInput = std::size_t{256} << 20;
    const std::string file = folder.File("large.bin");
    SparseFile(file, static_cast<off_t>(kInput));
    const PeakCase& c = GetParam();
    const PeakRun run = RunMeasured(c.args, c.fromPipe ? std::string() : file, kInput);
    EXPECT_EQ(run.status, c.status);
    std::size_t output = c.output;
    // Zeros take no extra byte: blocks of the same size, one line each.
    for (std::size_t k = 0; c.divideBlock > 0 && k < kInput / c.divideBlock; ++k)
        output += (std::to_string(k) + ' ' + std::to_string(k * c.divideBlock) + ' ' + std::to_string(c.divideBlock) + '\n').size();
    EXPECT_EQ(run.outputBytes, output);
    EXPECT_LT(run.peakKilobytes, 64 * 1024) << "peak " << run.peakKilobytes << " KB";
}

// Zeros are binary: a text block of 16 KB is 32 KB of ~HEX~ and two tildes,
// a dump block of 16 KB is 1024 lines.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ConvPeakMemory,
    testing::Values(PeakCase{"DivideAFile", {"divide", "-n", "-1"}, false, 0, 0, 16384},
                    PeakCase{"DivideAFileInOne", {"divide"}, false, 0, std::string("0 0 268435456\n").size()},
                    PeakCase{"DivideAPipe", {"divide", "-n", "-1", "-s", "256"}, true, 0, 0, 262144},
                    PeakCase{"DivideAPipeInOne", {"divide"}, true, 0, std::string("0 0 268435456\n").size()},
                    PeakCase{"RenderTheSixthBlockOfAFile", {"render", "text", "-n", "-1", "-b", "5"}, false, 0, 32770},
                    PeakCase{"RenderTheSixthBlockOfAPipe", {"render", "text", "-n", "-1", "-b", "5"}, true, 0, 32770},
                    PeakCase{"RenderALimitedDivisionsLastBlock", {"render", "dump", "-n", "4", "-b", "3"}, true, 0, 1024 * 78 - 2},
                    // Every byte replaced, by two bytes or by none: the
                    // output streams out as the input streams in.
                    PeakCase{"ReplaceEveryByteOfAFile", {"replace", "-x", "00", "4142"}, false, 0, 2 * (std::size_t{256} << 20)},
                    PeakCase{"ReplaceEveryByteOfAPipe", {"replace", "-x", "00", "4142"}, true, 0, 2 * (std::size_t{256} << 20)},
                    PeakCase{"DeleteEveryByteOfAFile", {"replace", "-x", "00", ""}, false, 0, 0}),
    [](const testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

TEST(ConvPeakMemoryBaseline, TheForkingProcessIsSmall)
{
    // The runs above measure the tool only while this process is small.
    const PeakRun run = RunMeasured({"--version"}, "/dev/null", 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.peakKilobytes, 16 * 1024);
}

} // namespace
} // namespace peruka
