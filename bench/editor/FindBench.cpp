// SPDX-License-Identifier: GPL-3.0-or-later
// Find over the whole document against grep: a 4.25 GiB file of Japanese
// lines (real bytes, no holes) with one marker in its last megabyte, opened
// in a window; 下方向への再検索 from the first block until the window shows
// the marker selected, against `LC_ALL=C grep -c -F` of the marker over the
// same file. The page cache is warmed first (the file is read through once)
// and both sides run in turn, several rounds; medians are printed with the
// speed ratio (grep's time / the window's: at least 0.8 is the target), with
// every processor this process may use and again on two (the process and
// grep bound to the first two, as taskset -c 0,1 binds them).
//
//   bench_editor_FindBench [--size-mb N] [--rounds N]
//
// The file is made under PERUKA_BENCH_DIR (else the system's temporary
// folder) and deleted at the end; it needs 4.25 GiB of disk and, to stay
// warm, as much free memory.
#include "editor/Document.h"
#include "editor/Frame.h"
#include "platform/Font.h"
#include "platform/RichEdit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using peruka::TFrameForm;

// "日本語の行 <offset>" lines, CR LF.
std::string Lines(std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x8d\x73 " + std::to_string(text.size()) + "\r\n";
    text.resize(bytes);
    return text;
}

// The marker, found nowhere else: "終わりの印" in Shift-JIS.
const std::string kMarker = "\x8f\x49\x82\xed\x82\xe8\x82\xcc\x88\xf3";

bool MakeFile(const std::string& path, std::int64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const std::string chunk = Lines(8 << 20);
    bool ok = true;
    for (std::int64_t at = 0; at < size && ok;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - at, chunk.size()));
        ok = ::pwrite(fd, chunk.data(), n, at) == static_cast<ssize_t>(n);
        at += static_cast<std::int64_t>(n);
    }
    // On a line's start in the last megabyte.
    const std::string line = "\r\n" + kMarker + "\r\n";
    ok = ok && ::pwrite(fd, line.data(), line.size(), size - 700000) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

void ReadThrough(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(8 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

double GrepSeconds(const std::string& path)
{
    const std::string out = path + ".grep";
    std::vector<std::string> args = {"env", "LC_ALL=C", "grep", "-c", "-F", kMarker, path};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Into a file: grep stops at the first match when its output is /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    ::unlink(out.c_str());
    return std::chrono::duration<double>(end - start).count();
}

double FindSeconds(TFrameForm& form)
{
    // Back at the document's start, nothing selected.
    form.BringDocumentBlock(0);
    form.ShowBlock(form.BlockIndex);
    form.RichEdit1->setSelStart(0);
    form.Search.FoundPos = 0;
    QApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    form.SearchText(kMarker, true);
    QApplication::processEvents(); // the shown match painted
    const auto end = std::chrono::steady_clock::now();
    if (form.RichEdit1->selText() != kMarker)
        std::fprintf(stderr, "the marker was not found\n");
    return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Measure(TFrameForm& form, const std::string& path, int rounds, const char* label)
{
    std::vector<double> ours, grep;
    FindSeconds(form); // warm-up of both
    GrepSeconds(path);
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(FindSeconds(form));
        grep.push_back(GrepSeconds(path));
    }
    const double o = Median(ours), g = Median(grep);
    std::printf("%-10s find %.3f s  grep %.3f s  ratio %.2f (grep time / find time; target at least 0.8)\n", label,
                o, g, g / o);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::int64_t sizeMb = 4352; // 4.25 GiB
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--size-mb") == 0)
            sizeMb = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    peruka::platform::InstallFontSubstitutions();

    const QByteArray base = qgetenv("PERUKA_BENCH_DIR");
    const QString folder = (base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) + "/peruka-find-bench";
    QDir().mkpath(folder);
    const std::string path = QFile::encodeName(folder + "/japanese.txt").toStdString();
    if (!MakeFile(path, sizeMb << 20)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    ReadThrough(path);
    int status = 0;
    {
        TFrameForm form;
        form.InitState();
        form.resize(800, 600);
        form.show();
        form.LoadFileData(QString::fromLocal8Bit(path.c_str()));
        form.CheckBinaryData();
        form.ShowBlock(0);
        form.UpdateStatus();
        QApplication::processEvents();
        std::printf("file %lld MB, blocks %lld\n", static_cast<long long>(sizeMb),
                    static_cast<long long>(form.Document1.TotalBlocks()));
        Measure(form, path, rounds, "all cores");
        cpu_set_t two;
        CPU_ZERO(&two);
        CPU_SET(0, &two);
        CPU_SET(1, &two);
        if (::sched_setaffinity(0, sizeof two, &two) == 0)
            Measure(form, path, rounds, "two cores");
        else
            status = 1;
    }
    ::unlink(path.c_str());
    QDir().rmdir(folder);
    return status;
}
