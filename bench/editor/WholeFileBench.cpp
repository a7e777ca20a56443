// SPDX-License-Identifier: GPL-3.0-or-later
// A file far larger than the store, shown and saved through its blocks:
//
//   OpenHuge_FirstScreen   a 4.25 GiB file (sparse, Japanese lines at its
//                          start, at 2 GiB and at its end) opened in a
//                          window until its first screen, status bar done
//   OpenSmall_FirstScreen  the same for a 1 KB file
//   Huge_DocumentEnd       文書の末尾 from the first block until the last
//                          screen is shown (the window's blocks refilled)
//   Huge_PageDownAcross    Page Down across into a block not read before
//                          (the file's page cache dropped for it where the
//                          machine allows, else warm)
//   Real_SaveOneEditNearEnd a real (not sparse) file (PERUKA_BENCH_SAVE_MB,
//                          1100 MB by default) saved with one edit in its
//                          last block
//   Real_WindowSaveTypedAtEnd the same file opened in a window, 文書の末尾,
//                          one character typed, 上書き保存 over the file
//   Real_CopyAndSync       cp of the same file, then sync
//
//
// bench_editor_WholeFileBench --edits-memory: the peak memory of a window
// editing a 1 GiB and a 4.25 GiB file (sparse, a block of Japanese lines in
// each block it edits), each in a child process of its own so that the
// peaks stay apart: opened, then at each of ten blocks spread over the file
// (the first and the last among them) a character typed, then 上書き保存.
// Prints both peaks (VmHWM) and their ratio; targets: each at most 256 MB,
// the two within 10 % of each other.
//
// Targets: OpenHuge / OpenSmall at most 1.5; Huge_DocumentEnd at most 2
// times Huge_PageDownAcross; Real_SaveOneEditNearEnd and
// Real_WindowSaveTypedAtEnd at most 1.5 times Real_CopyAndSync.
// PERUKA_BENCH_DIR names a folder on the disk to measure (the system's
// temporary folder otherwise); PERUKA_BENCH_COLD drops the file's pages from
// the cache before each save and copy. The page cache has to hold a few
// copies of the file: on a machine short of memory the figures measure the
// kernel's reclaim more than the save.
#include "support/BenchMain.h"
#include "editor/Document.h"
#include "editor/Frame.h"
#include "platform/RichEdit.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using peruka::TDocument;
using peruka::TFrameForm;

QString BenchFolder()
{
    static const QString folder = [] {
        const QByteArray base = qgetenv("PERUKA_BENCH_DIR");
        QString path = (base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) + "/peruka-wholefile-bench";
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

std::string Lines(std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x8d\x73 " + std::to_string(text.size()) + "\r\n";
    return text;
}

QString HugeFile()
{
    static const QString path = [] {
        const QString name = BenchFolder() + "/huge.txt";
        const std::int64_t size = std::int64_t(17408) * 262144;
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)::ftruncate(fd, size);
        const std::string lines = Lines(1 << 20);
        (void)::pwrite(fd, lines.data(), lines.size(), 0);
        (void)::pwrite(fd, lines.data(), lines.size(), std::int64_t(2) << 30);
        (void)::pwrite(fd, lines.data(), lines.size(), size - static_cast<std::int64_t>(lines.size()));
        ::close(fd);
        return name;
    }();
    return path;
}

QString SmallFile()
{
    static const QString path = [] {
        const QString name = BenchFolder() + "/small.txt";
        QFile file(name);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(Lines(1024).substr(0, 1024)));
        return name;
    }();
    return path;
}

QString RealFile()
{
    static const QString path = [] {
        const QString name = BenchFolder() + "/real.txt";
        const char* mb = std::getenv("PERUKA_BENCH_SAVE_MB");
        const std::int64_t size = std::int64_t(mb != nullptr ? std::atoi(mb) : 1100) << 20;
        const std::string lines = Lines(8 << 20);
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(lines.size()))
            (void)::pwrite(fd, lines.data(), static_cast<std::size_t>(std::min<std::int64_t>(size - at, lines.size())), at);
        ::fsync(fd);
        ::close(fd);
        return name;
    }();
    return path;
}

// With PERUKA_BENCH_COLD set, the file's pages are dropped from the page
// cache before each timed save or copy (this file's only, as after a
// reboot or a long day of other work), so that its bytes come from the disk.
void MaybeCold(const QString& path)
{
    if (std::getenv("PERUKA_BENCH_COLD") == nullptr)
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fdatasync(fd);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

std::unique_ptr<TFrameForm> Window()
{
    auto form = std::make_unique<TFrameForm>();
    form->InitState();
    form->resize(700, 450);
    form->show();
    QApplication::processEvents();
    return form;
}

void Open(TFrameForm& form, const QString& path)
{
    form.LoadFileData(path);
    form.Document1.SetFileName(path);
    form.CheckBinaryData();
    form.ShowBlock(0);
    form.UpdateStatus();
    QApplication::processEvents();
}

void OpenFirstScreen(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto form = Window();
        state.ResumeTiming();
        Open(*form, path);
        state.PauseTiming();
        form.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void OpenHuge_FirstScreen(benchmark::State& state)
{
    OpenFirstScreen(state, HugeFile());
}
BENCHMARK(OpenHuge_FirstScreen)->Unit(benchmark::kMillisecond)->MinTime(2);

void OpenSmall_FirstScreen(benchmark::State& state)
{
    OpenFirstScreen(state, SmallFile());
}
BENCHMARK(OpenSmall_FirstScreen)->Unit(benchmark::kMillisecond)->MinTime(2);

void Huge_DocumentEnd(benchmark::State& state)
{
    auto form = Window();
    Open(*form, HugeFile());
    for (auto _ : state) {
        form->D2Click();
        QApplication::processEvents();
        state.PauseTiming();
        form->T1Click();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(Huge_DocumentEnd)->Unit(benchmark::kMillisecond)->MinTime(2);

void Huge_PageDownAcross(benchmark::State& state)
{
    auto form = Window();
    Open(*form, HugeFile());
    std::int64_t block = 3;
    for (auto _ : state) {
        state.PauseTiming();
        // The store's last block shown, the next one never read.
        form->CommitBlock();
        form->BringDocumentBlock(block);
        form->ShowBlock(form->BlockIndex);
        form->RichEdit1->setSelStart(form->RichEdit1->textLength());
        block = (block + 8) % (form->Document1.TotalBlocks() - 1);
        if (block < 4)
            block = 3;
        QApplication::processEvents();
        state.ResumeTiming();
        form->NextBlock();
        form->UpdateStatus();
        QApplication::processEvents();
    }
}
BENCHMARK(Huge_PageDownAcross)->Unit(benchmark::kMillisecond)->MinTime(2);

void Real_SaveOneEditNearEnd(benchmark::State& state)
{
    const QString path = RealFile();
    for (auto _ : state) {
        state.PauseTiming();
        TDocument doc;
        doc.Load(path);
        doc.SetFileName(path);
        const int local = doc.BringBlock(doc.TotalBlocks() - 1);
        std::string bytes(doc.InfoList1.View(local));
        bytes.insert(0, "EDIT");
        doc.InfoList1.Replace(local, peruka::TInfoBlock(bytes));
        doc.DataChanged = true;
        MaybeCold(path);
        state.ResumeTiming();
        doc.SaveAs(BenchFolder() + "/saved.txt");
    }
}
BENCHMARK(Real_SaveOneEditNearEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

// As a person does it: the file opened in a window, 文書の末尾, one
// character typed at the very end, 上書き保存 over the file itself (which
// grows by a byte at each run).
void Real_WindowSaveTypedAtEnd(benchmark::State& state)
{
    const QString path = BenchFolder() + "/window.txt";
    const std::string copy = "cp '" + QFile::encodeName(RealFile()).toStdString() + "' '"
        + QFile::encodeName(path).toStdString() + "' && sync";
    if (std::system(copy.c_str()) != 0) {
        state.SkipWithError("cp failed");
        return;
    }
    auto form = Window();
    Open(*form, path);
    for (auto _ : state) {
        state.PauseTiming();
        form->D2Click();
        QApplication::processEvents();
        form->RichEdit1->setSelStart(form->RichEdit1->textLength());
        QWidget* edit = form->RichEdit1->plainTextEdit();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(edit, &release);
        QApplication::processEvents();
        MaybeCold(path);
        state.ResumeTiming();
        form->Save1Click();
        QApplication::processEvents();
    }
    form.reset();
    QFile::remove(path);
}
BENCHMARK(Real_WindowSaveTypedAtEnd)->Unit(benchmark::kMillisecond)->Iterations(3);

void Real_CopyAndSync(benchmark::State& state)
{
    const QString path = RealFile();
    const std::string command = "cp '" + QFile::encodeName(path).toStdString() + "' '"
        + QFile::encodeName(BenchFolder() + "/copied.txt").toStdString() + "' && sync";
    for (auto _ : state) {
        state.PauseTiming();
        MaybeCold(path);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cp failed");
    }
}
BENCHMARK(Real_CopyAndSync)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- peak memory with edits spread over the file --------------------------

constexpr std::int64_t kBlockBytes = 262144;
constexpr int kEditedBlocks = 10;

long StatusKB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n + 1));
    return -1;
}

// Whole lines of Japanese text, no more than `limit` bytes.
std::string LinesUpTo(std::size_t limit)
{
    std::string text;
    for (;;) {
        const std::string line = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x8d\x73\x81\x41\x95\xd2\x8f\x57 "
            + std::to_string(text.size()) + "\r\n";
        if (text.size() + line.size() > limit)
            return text;
        text += line;
    }
}

// The k-th of the ten blocks edited out of `total`: the first, the last and
// eight spread evenly between them.
std::int64_t EditedBlock(int k, std::int64_t total)
{
    return static_cast<std::int64_t>(k) * (total - 1) / (kEditedBlocks - 1);
}

// A sparse file of `size` bytes (a multiple of the block size) whose ten
// edited blocks are full of Japanese lines.
bool MakeSpreadFile(const QString& name, std::int64_t size)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, size) == 0;
    const std::string lines = LinesUpTo(kBlockBytes - 64);
    for (int k = 0; k < kEditedBlocks && ok; ++k)
        ok = ::pwrite(fd, lines.data(), lines.size(), EditedBlock(k, size / kBlockBytes) * kBlockBytes)
            == static_cast<ssize_t>(lines.size());
    ::close(fd);
    return ok;
}

// In this fresh process: the window opens `path`, goes to each of the ten
// blocks, types a character in each, saves over the file, and prints its
// peak memory in KB (VmHWM, then ru_maxrss), the memory once open, and the
// saved file's size.
int RunEditsChild(const QString& path)
{
    auto form = Window();
    Open(*form, path);
    const long opened = StatusKB("VmRSS:");
    const std::int64_t total = form->Document1.TotalBlocks();
    QWidget* edit = form->RichEdit1->plainTextEdit();
    for (int k = 0; k < kEditedBlocks; ++k) {
        form->CommitBlock();
        form->BringDocumentBlock(EditedBlock(k, total));
        form->ShowBlock(form->BlockIndex);
        form->UpdateStatus();
        QApplication::processEvents();
        form->RichEdit1->setSelStart(100);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(edit, &release);
        QApplication::processEvents();
    }
    form->Save1Click();
    QApplication::processEvents();
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    struct stat saved {};
    ::stat(QFile::encodeName(path).constData(), &saved);
    std::printf("%ld %ld %ld %lld %lld\n", StatusKB("VmHWM:"), usage.ru_maxrss, opened,
                static_cast<long long>(saved.st_size), static_cast<long long>(total));
    return 0;
}

struct TPeak {
    long hwm = -1;
    long maxrss = -1;
    long opened = -1;
    long long saved = -1;
    long long blocks = -1;
};

TPeak RunEditsSize(const char* self, std::int64_t size)
{
    TPeak peak;
    const QString path = BenchFolder() + "/spread.txt";
    if (!MakeSpreadFile(path, size))
        return peak;
    const std::string command = std::string("'") + self + "' --edits-memory-child '"
        + QFile::encodeName(path).toStdString() + "'";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            std::sscanf(line, "%ld %ld %ld %lld %lld", &peak.hwm, &peak.maxrss, &peak.opened, &peak.saved,
                        &peak.blocks);
        ::pclose(pipe);
    }
    if (peak.saved != size + kEditedBlocks) {
        std::printf("%lld bytes: the saved file has %lld bytes, not %lld\n", static_cast<long long>(size),
                    peak.saved, static_cast<long long>(size + kEditedBlocks));
        peak.hwm = -1;
    }
    QFile::remove(path);
    return peak;
}

int RunEditsMemory(const char* self)
{
    // Settings and backups of the child windows stay in the bench folder.
    const QString home = BenchFolder() + "/home";
    QDir().mkpath(home);
    qputenv("PERUKA_HOME", QFile::encodeName(home));
    const std::int64_t sizes[] = {std::int64_t(1) << 30, std::int64_t(17408) * kBlockBytes};
    const char* names[] = {"1 GiB", "4.25 GiB"};
    TPeak peaks[2];
    for (int i = 0; i < 2; ++i) {
        peaks[i] = RunEditsSize(self, sizes[i]);
        std::printf("%-8s %6lld blocks: peak %7.1f MB (VmHWM; ru_maxrss %.1f MB), %.1f MB once open\n", names[i],
                    peaks[i].blocks, peaks[i].hwm / 1024.0, peaks[i].maxrss / 1024.0, peaks[i].opened / 1024.0);
    }
    if (peaks[0].hwm <= 0 || peaks[1].hwm <= 0)
        return 1;
    std::printf("peak 4.25 GiB / 1 GiB: %.3f (target: each at most 256 MB, ratio within 0.9 .. 1.1)\n",
                double(peaks[1].hwm) / double(peaks[0].hwm));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--edits-memory") == 0)
            return RunEditsMemory(argv[0]);
        if (std::strcmp(argv[i], "--edits-memory-child") == 0 && i + 1 < argc) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            QApplication app(argc, argv);
            peruka::platform::InstallFontSubstitutions();
            return RunEditsChild(QString::fromLocal8Bit(argv[i + 1]));
        }
    }
    return peruka::bench::RunQtBenchmarks(argc, argv, peruka::bench::TFonts::AsTheProgramMapsThem);
}
