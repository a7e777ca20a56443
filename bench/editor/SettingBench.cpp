// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog's OK after a new division size, against opening the
// same file with that division (offscreen platform):
//
//   RedivideOk   a 1,048,576-byte binary in dump mode, all in blocks of
//                16 KB (BCount -1); OK after the size was set to 64 KB, the
//                view near the middle of the file
//   Open64       the same file opened with blocks of 64 KB until the window
//                is ready for typing
//
// Target: RedivideOk / Open64 at most 1.5, also on two cores
// (taskset -c 0,1).
#include "support/BenchMain.h"
#include "dialogs/Setting.h"
#include "editor/Frame.h"
#include "support/BenchWindow.h"
#include "platform/Font.h"
#include "platform/RichEdit.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

using peruka::TFrameForm;
using peruka::TMode;

QString Fixture()
{
    return peruka::bench::BenchFile(QStringLiteral("binary.bin"), [] {
        std::string bytes;
        std::mt19937 random(5);
        while (bytes.size() < 1048576)
            bytes.push_back(static_cast<char>(random() & 0xFF));
        return bytes;
    });
}

std::unique_ptr<TFrameForm> NewWindow()
{
    return peruka::bench::ShownDumpWindow();
}

void OpenIn(TFrameForm* form, int sizeKB)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = sizeKB * 1024;
    form->LoadFileData(Fixture());
    form->CheckBinaryData();
    form->ShowBlock(0);
    form->UpdateStatus();
}

void RedivideOk(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto form = NewWindow();
        OpenIn(form.get(), 16);
        form->ShowBlock(30);
        form->ScrollToLine(200);
        peruka::TSettingChoice choice;
        choice.Values = form->CurrentSettings();
        choice.Values.DivisionSizeKB = 64;
        state.ResumeTiming();
        form->ApplySettings(choice);
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(RedivideOk)->Unit(benchmark::kMillisecond)->Iterations(20);

void Open64(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto form = NewWindow();
        state.ResumeTiming();
        OpenIn(form.get(), 64);
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(Open64)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    return peruka::bench::RunQtBenchmarks(argc, argv, peruka::bench::TFonts::AsTheProgramMapsThem);
}
