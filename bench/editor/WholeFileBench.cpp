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

#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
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

} // namespace

int main(int argc, char** argv)
{
    return peruka::bench::RunQtBenchmarks(argc, argv, peruka::bench::TFonts::AsTheProgramMapsThem);
}
