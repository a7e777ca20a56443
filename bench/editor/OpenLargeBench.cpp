// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a large file until the document (or the window) is ready, with
// the digest of the file's bytes that tells a change of mode from a write
// taken on a worker after the open:
//
//   Open48MB_Document   a 48 MB file loaded into a document (its first
//                       megabyte in four blocks) until Load returns
//   Open2MB_Document    the same for a 2 MB file: the same blocks, 46 MB
//                       less to digest
//   Open48MB_Digested   the 48 MB load, then waiting for its digest: what
//                       the open cost while the digest was taken on the
//                       user's wait
//   Open48MB_WorkerHeld the 48 MB load with its digest's worker held before
//                       its first piece until the clock stops: the open with
//                       nothing beside it (the difference to
//                       Open48MB_Document is what the worker's reading
//                       costs the open while both run)
//   Open48MB_Window     the 48 MB file opened in a window in dump mode until
//                       it is ready for typing
//   Close48MB_AtOnce    dropping the 48 MB document right after its open,
//                       its digest still being read (it stops at the next
//                       megabyte)
//   ReadPrefix_Plain    open, fstat and pread of the 1 MB + 4 bytes the load
//                       reads, for scale
//
// Targets: Open48MB_Document at most a tenth of Open48MB_Digested (the
// digest is off the wait), Open48MB_WorkerHeld / Open2MB_Document at most
// 3; Close48MB_AtOnce at most 5 ms.
// Every file is read from the page cache (each is read once beforehand).
#include "support/BenchMain.h"
#include "editor/Document.h"
#include "editor/Frame.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using peruka::TDocument;
using peruka::TFrameForm;

QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// A file of `megabytes` MB of random bytes, made once and read once so that
// it is in the page cache.
QString Fixture(int megabytes)
{
    const QString path = TempDir().filePath(QStringLiteral("large%1.bin").arg(megabytes));
    if (!QFile::exists(path)) {
        std::mt19937_64 random(static_cast<unsigned>(megabytes));
        std::string bytes(std::size_t(megabytes) << 20, '\0');
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t word = random();
            std::memcpy(bytes.data() + i, &word, 8);
        }
        std::ofstream out(QFile::encodeName(path).constData(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        std::ifstream in(QFile::encodeName(path).constData(), std::ios::binary);
        std::string back(bytes.size(), '\0');
        in.read(back.data(), static_cast<std::streamsize>(back.size()));
    }
    return path;
}

void OpenDocument(benchmark::State& state, int megabytes, bool waitForTheDigest)
{
    const QString path = Fixture(megabytes);
    for (auto _ : state) {
        auto doc = std::make_unique<TDocument>();
        doc->Load(path);
        doc->SetFileName(path);
        if (waitForTheDigest)
            benchmark::DoNotOptimize(doc->Digest().Whole());
        benchmark::DoNotOptimize(doc->InfoList1.Size());
        state.PauseTiming();
        // The digest is let finish before the document goes, so that no
        // worker reads during the next timed open.
        (void)doc->Digest().Whole();
        doc.reset();
        state.ResumeTiming();
    }
}

void Open48MB_Document(benchmark::State& state)
{
    OpenDocument(state, 48, false);
}
BENCHMARK(Open48MB_Document)->Unit(benchmark::kMillisecond)->MinTime(1);

void Open2MB_Document(benchmark::State& state)
{
    OpenDocument(state, 2, false);
}
BENCHMARK(Open2MB_Document)->Unit(benchmark::kMillisecond)->MinTime(1);

void Open48MB_Digested(benchmark::State& state)
{
    OpenDocument(state, 48, true);
}
BENCHMARK(Open48MB_Digested)->Unit(benchmark::kMillisecond)->MinTime(1);

void Open48MB_WorkerHeld(benchmark::State& state)
{
    const QString path = Fixture(48);
    std::atomic<bool> release = false;
    peruka::detail::SetDigestProbeHook([&](std::int64_t, const std::stop_token& stop) {
        while (!release && !stop.stop_requested())
            std::this_thread::yield();
    });
    for (auto _ : state) {
        release = false;
        auto doc = std::make_unique<TDocument>();
        doc->Load(path);
        state.PauseTiming();
        release = true;
        (void)doc->Digest().Whole();
        doc.reset();
        state.ResumeTiming();
    }
    peruka::detail::SetDigestProbeHook({});
}
BENCHMARK(Open48MB_WorkerHeld)->Unit(benchmark::kMillisecond)->MinTime(1);

void Open48MB_Window(benchmark::State& state)
{
    const QString path = Fixture(48);
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<TFrameForm>();
        form->InitState();
        form->Mode = peruka::TMode::Dump;
        form->resize(700, 450);
        form->show();
        QApplication::processEvents();
        state.ResumeTiming();
        form->LoadFileData(path);
        form->Document1.SetFileName(path);
        form->CheckBinaryData();
        form->ShowBlock(0);
        form->UpdateStatus();
        QApplication::processEvents();
        state.PauseTiming();
        (void)form->Document1.Digest().Whole();
        form->Document1.DataChanged = false;
        form.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(Open48MB_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

void Close48MB_AtOnce(benchmark::State& state)
{
    const QString path = Fixture(48);
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = std::make_unique<TDocument>();
        doc->Load(path);
        state.ResumeTiming();
        doc.reset();
    }
}
BENCHMARK(Close48MB_AtOnce)->Unit(benchmark::kMillisecond)->MinTime(1);

void ReadPrefix_Plain(benchmark::State& state)
{
    const QString path = Fixture(48);
    const QByteArray native = QFile::encodeName(path);
    std::string buffer((std::size_t(1) << 20) + 4, '\0');
    for (auto _ : state) {
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        ::fstat(fd, &st);
        std::size_t got = 0;
        while (got < buffer.size()) {
            const ssize_t r = ::pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(got));
            if (r <= 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        ::close(fd);
        benchmark::DoNotOptimize(got);
    }
}
BENCHMARK(ReadPrefix_Plain)->Unit(benchmark::kMillisecond)->MinTime(1);

} // namespace

int main(int argc, char** argv)
{
    return peruka::bench::RunQtBenchmarks(argc, argv, peruka::bench::TFonts::AsTheProgramMapsThem);
}
