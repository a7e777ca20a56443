// SPDX-License-Identifier: GPL-3.0-or-later
// A session's file work against the plain system calls doing the same job
// (offscreen platform, a settings file and a find history present):
//
//   StartWithFile    a new window's whole start-up sequence with a 1 MB
//                    Japanese text on the command line, until it is ready
//                    for typing / a window that only loads and shows the
//                    same file (the start-up's own share is the difference)
//   Save1MB          the save command on that edited document / write,
//                    fsync and rename of the same bytes
//   SaveLarge        the save command on a 64 MB file of which 1 MB is
//                    loaded (the rest copied from the old file) / a copy of
//                    the file with write, fsync and rename
//   Close            a close request without changes: settings and find
//                    history written / two small files written and synced
//
// Targets: StartWithFile at most 1.1 (the settings, the history and the
// backup name cost little next to the file); Save1MB at most 5 ms (it also
// renders the block to compare it and parses the edited text, which the plain
// write does not: that one is shown for scale); SaveLarge at most 1.3; Close
// at most 1.5.
#include "support/BenchMain.h"
#include "editor/Frame.h"
#include "platform/Font.h"
#include "platform/RichEdit.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using peruka::TFrameForm;

QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString Path(const char* name)
{
    return TempDir().filePath(QString::fromLatin1(name));
}

void PutFile(const QString& path, const std::string& bytes)
{
    std::ofstream out(QFile::encodeName(path).constData(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string JapaneseText(std::size_t size)
{
    // "日本語のテキスト、行番号 " in Shift-JIS, numbered lines.
    const std::string words = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\x81\x41";
    std::string s;
    for (int i = 0; s.size() < size; ++i)
        s += words + std::to_string(i) + "\r\n";
    s.resize(size);
    return s;
}

// The plain job: write the bytes to a temporary file beside the target,
// flush it to disk and rename it over the target.
void PlainAtomicWrite(const QString& target, const std::string& bytes)
{
    const QByteArray name = QFile::encodeName(target);
    const QByteArray temp = name + ".plain-tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    std::rename(temp.constData(), name.constData());
}

void Prepare()
{
    qputenv("PERUKA_HOME", QFile::encodeName(TempDir().path()));
    static bool done = false;
    if (done)
        return;
    done = true;
    PutFile(Path("text.txt"), JapaneseText(1048576));
    PutFile(Path("large.txt"), JapaneseText(64 * 1048576));
    PutFile(Path("Find.txt"), "alpha\r\nbeta\r\n");
    // A settings file from an earlier run.
    TFrameForm form;
    form.show();
    form.FormShow({});
    form.close();
}

std::unique_ptr<TFrameForm> NewWindow()
{
    auto form = std::make_unique<TFrameForm>();
    form->resize(700, 500);
    form->show();
    QApplication::processEvents();
    return form;
}

void StartWithFile_Window(benchmark::State& state)
{
    Prepare();
    for (auto _ : state) {
        auto form = NewWindow();
        form->FormShow({Path("text.txt")});
        benchmark::DoNotOptimize(form->RichEdit1->textLength());
    }
}
BENCHMARK(StartWithFile_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

void StartWithFile_Plain(benchmark::State& state)
{
    Prepare();
    for (auto _ : state) {
        auto form = NewWindow();
        form->InitState();
        form->LoadFileData(Path("text.txt"));
        form->CheckBinaryData();
        form->ShowBlock(0);
        benchmark::DoNotOptimize(form->RichEdit1->textLength());
    }
}
BENCHMARK(StartWithFile_Plain)->Unit(benchmark::kMillisecond)->MinTime(2);

void Save1MB_Window(benchmark::State& state)
{
    Prepare();
    auto form = NewWindow();
    form->FormShow({Path("text.txt")});
    for (auto _ : state) {
        form->RichEdit1->setSelStart(0);
        form->RichEdit1->setSelText("x");
        form->Save1Click();
    }
    form->Document1.DataChanged = false;
}
BENCHMARK(Save1MB_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

void Save1MB_Plain(benchmark::State& state)
{
    Prepare();
    const std::string bytes = JapaneseText(1048576);
    for (auto _ : state)
        PlainAtomicWrite(Path("plain.txt"), bytes);
}
BENCHMARK(Save1MB_Plain)->Unit(benchmark::kMillisecond)->MinTime(2);

void SaveLarge_Window(benchmark::State& state)
{
    Prepare();
    auto form = NewWindow();
    form->FormShow({Path("large.txt")});
    for (auto _ : state) {
        form->RichEdit1->setSelStart(0);
        form->RichEdit1->setSelText("x");
        form->Save1Click();
    }
    form->Document1.DataChanged = false;
}
BENCHMARK(SaveLarge_Window)->Unit(benchmark::kMillisecond)->MinTime(3);

void SaveLarge_Plain(benchmark::State& state)
{
    Prepare();
    for (auto _ : state) {
        std::ifstream in(QFile::encodeName(Path("large.txt")).constData(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        PlainAtomicWrite(Path("plain-large.txt"), bytes);
    }
}
BENCHMARK(SaveLarge_Plain)->Unit(benchmark::kMillisecond)->MinTime(3);

void Close_Window(benchmark::State& state)
{
    Prepare();
    auto form = NewWindow();
    form->FormShow({});
    for (auto _ : state) {
        bool canClose = false;
        form->FormCloseQuery(canClose);
        benchmark::DoNotOptimize(canClose);
    }
}
BENCHMARK(Close_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

void Close_Plain(benchmark::State& state)
{
    Prepare();
    const std::string settings(600, 'k');
    const std::string history = "alpha\r\nbeta\r\n";
    for (auto _ : state) {
        PlainAtomicWrite(Path("plain.ini"), settings);
        PlainAtomicWrite(Path("plain-find.txt"), history);
    }
}
BENCHMARK(Close_Plain)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    return peruka::bench::RunQtBenchmarks(argc, argv, peruka::bench::TFonts::AsTheProgramMapsThem);
}
