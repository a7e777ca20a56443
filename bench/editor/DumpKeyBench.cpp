// SPDX-License-Identifier: GPL-3.0-or-later
// A key typed near the top of a 256 KB dump block (16,384 lines) in the
// window, until the view is painted (offscreen platform):
//
//   DumpKey/Overtype   a digit over the high digit of a pair (one line shown
//                      again)
//   DumpKey/Insert     a digit that inserts a byte, moving every byte after
//                      it (the lines in view shown again at once, the rest
//                      on idle, outside the time)
//   DumpKey/Delete     Delete on a pair, moving every byte after it back
//
// Target: Insert / Overtype and Delete / Overtype at most 1.5, printed
// after the table (medians with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true, the cases alternating). What
// the editor does after the paint (the lines out of view) is done before the
// next press, outside the time.
#include "editor/Frame.h"
#include "support/BenchRatio.h"
#include "support/BenchWindow.h"
#include "platform/Font.h"
#include "platform/RichEdit.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

using peruka::TFrameForm;
using peruka::TMode;

// 262,144 bytes of noise: one block of the first-run division.
QString BlockFile()
{
    return peruka::bench::BenchFile(QStringLiteral("block.bin"), [] {
        std::mt19937 random(7);
        std::string bytes(262144, '\0');
        for (char& b : bytes)
            b = static_cast<char>(random() & 0xFF);
        return bytes;
    });
}

std::unique_ptr<TFrameForm> DumpWindow()
{
    auto form = peruka::bench::ShownDumpWindow();
    form->LoadFileData(BlockFile());
    form->CheckBinaryData();
    form->ShowBlock(0);
    form->UpdateStatus();
    return form;
}

// Until the editor has nothing left to do for the shown block.
void Settle(TFrameForm& form)
{
    while (form.RichEdit1->linesPending() || !form.RichEdit1->dumpFresh())
        QApplication::processEvents();
    QApplication::processEvents();
}

void Press(QWidget* target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// The place before the high digit of the pair of slot 5 on line 3.
constexpr std::int64_t kNearTop = 78 * 3 + 3 * 5 + 7;

enum class Kind { Overtype, Insert, Delete };

void DumpKey(benchmark::State& state, Kind kind)
{
    auto form = DumpWindow();
    Settle(*form);
    if (form->RichEdit1->dump() == nullptr || form->RichEdit1->dump()->Bytes().size() != 262144) {
        state.SkipWithError("the block is not the whole file");
        return;
    }
    form->RichEdit1->setOverwriteMode(kind == Kind::Overtype);
    QPlainTextEdit* edit = form->RichEdit1->plainTextEdit();
    int digit = 0;
    for (auto _ : state) {
        form->RichEdit1->setSelStart(kNearTop);
        if (kind == Kind::Delete)
            Press(edit, Qt::Key_Delete, {});
        else
            Press(edit, Qt::Key_A, QString::number(digit++ % 16, 16));
        edit->viewport()->repaint();
        state.PauseTiming();
        // The block keeps its size: an inserted byte goes again, a deleted
        // one comes back.
        if (kind != Kind::Overtype)
            form->RichEdit1->undo();
        Settle(*form);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK_CAPTURE(DumpKey, Overtype, Kind::Overtype)->Unit(benchmark::kMicrosecond)->Iterations(400);
BENCHMARK_CAPTURE(DumpKey, Insert, Kind::Insert)->Unit(benchmark::kMicrosecond)->Iterations(400);
BENCHMARK_CAPTURE(DumpKey, Delete, Kind::Delete)->Unit(benchmark::kMicrosecond)->Iterations(400);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    peruka::platform::InstallFontSubstitutions();
    benchmark::Initialize(&argc, argv);
    peruka::bench::RatioReporter reporter({{"DumpKey/Insert", "DumpKey/Overtype", 1.5},
                                           {"DumpKey/Delete", "DumpKey/Overtype", 1.5}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
