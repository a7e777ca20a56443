// SPDX-License-Identifier: GPL-3.0-or-later
// The byte colouring's cost in a 256 KB dump block (offscreen platform),
// each case with the colouring on and off in the same run:
//
//   ByteColor/Open/on|off        a block shown in dump mode until painted
//   ByteColor/PageDown/on|off    Page Down inside the block, painted
//   ByteColor/PageDownAcross/..  Page Down at the block's last line into
//                                the next block, painted
//   ByteColor/Key/on|off         a digit overtyped near the top, painted
//
// Target: every case on at most 1.1 times the same case off, printed after
// the table (medians with --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true, the cases alternating).
#include "editor/ByteShade.h"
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

using peruka::key;
using peruka::TFrameForm;
using peruka::TMode;

// Two blocks of the first-run division: 512 KB of noise with runs of zeros.
QString TwoBlockFile()
{
    // The seed is fixed, so both sides of a comparison, and later runs, work on the same bytes.
    return peruka::bench::BenchFile(QStringLiteral("two.bin"), [] {
        std::mt19937 random(11);
        std::string bytes(2 * 262144, '\0');
        // Zeros fill 64 bytes out of every 192: bytes 0 to 63 are zero, 64 to 191 noise, 192 to
        // 255 zero again. At 16 bytes a dump line, that is four lines of zeros, then eight of
        // noise.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = (i / 64) % 3 == 0 ? '\0' : static_cast<char>(random() & 0xFF);
        return bytes;
    });
}

// Runs the event loop until no lines are pending and the dump, if there is one, is fresh. The
// cases call it with the clock stopped, so that work left over from one round is not charged to
// the next.
void Settle(TFrameForm& form)
{
    while (form.RichEdit1->linesPending() || (form.RichEdit1->dump() && !form.RichEdit1->dumpFresh()))
        QApplication::processEvents();
    // One more pass, made even when nothing was pending, for events still in the queue.
    QApplication::processEvents();
}

// Gives a settled window on block 0, or null when the file was not divided in two; callers must
// test for null before using it.
std::unique_ptr<TFrameForm> Window(bool colours)
{
    auto form = peruka::bench::ShownDumpWindow(
        [colours](TFrameForm& shown) { shown.Parameter1.WriteBool(key::ByteColors, colours); });
    // Blocks of 256 KB (the first-run settings keep a file whole).
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 262144;
    // The division has to be set by now: 524,288 bytes in blocks of 262,144 make the two blocks
    // checked for below.
    form->LoadFileData(TwoBlockFile());
    form->CheckBinaryData();
    form->ShowBlock(0);
    form->UpdateStatus();
    form->ByteShade1->Follow();
    Settle(*form);
    if (form->Document1.BlockCount != 2)
        return nullptr;
    return form;
}

// sendEvent delivers at once, without the event queue, so both handlers have run on return and
// their cost falls inside the caller's timing.
void Press(QWidget* target, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void Open(benchmark::State& state, bool colours)
{
    auto form = Window(colours);
    if (!form) {
        state.SkipWithError("the file is not two blocks of 256 KB");
        return;
    }
    QPlainTextEdit* edit = form->RichEdit1->plainTextEdit();
    for (auto _ : state) {
        form->ShowBlock(0);
        // repaint() paints before it returns; update() would only queue the paint and leave it out
        // of the time.
        edit->viewport()->repaint();
        state.PauseTiming();
        Settle(*form);
        state.ResumeTiming();
    }
}

void PageDown(benchmark::State& state, bool colours)
{
    auto form = Window(colours);
    if (!form) {
        state.SkipWithError("the file is not two blocks of 256 KB");
        return;
    }
    QPlainTextEdit* edit = form->RichEdit1->plainTextEdit();
    for (auto _ : state) {
        state.PauseTiming();
        form->RichEdit1->setSelStart(78 * 4000);
        form->RichEdit1->scrollCaret();
        Settle(*form);
        state.ResumeTiming();
        Press(edit, Qt::Key_PageDown);
        edit->viewport()->repaint();
    }
}

void PageDownAcross(benchmark::State& state, bool colours)
{
    auto form = Window(colours);
    if (!form) {
        state.SkipWithError("the file is not two blocks of 256 KB");
        return;
    }
    QPlainTextEdit* edit = form->RichEdit1->plainTextEdit();
    for (auto _ : state) {
        state.PauseTiming();
        // From the second round on, the press before has left the window on block 1.
        if (form->BlockIndex != 0)
            form->ShowBlock(0);
        // The last line can be asked for only once the whole block is in.
        Settle(*form);
        form->RichEdit1->setSelStart(form->RichEdit1->lastLineStart());
        form->RichEdit1->scrollCaret();
        QApplication::processEvents();
        state.ResumeTiming();
        Press(edit, Qt::Key_PageDown);
        edit->viewport()->repaint();
        if (form->BlockIndex != 1) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("Page Down did not cross into the next block");
            break;
        }
    }
}

void Key(benchmark::State& state, bool colours)
{
    auto form = Window(colours);
    if (!form) {
        state.SkipWithError("the file is not two blocks of 256 KB");
        return;
    }
    // Overwriting keeps the block's size, so no undo is needed between rounds.
    form->RichEdit1->setOverwriteMode(true);
    QPlainTextEdit* edit = form->RichEdit1->plainTextEdit();
    int digit = 0;
    for (auto _ : state) {
        form->RichEdit1->setSelStart(78 * 3 + 3 * 5 + 7);
        // The digit runs 0 to f and round again (the 17th press types 0), so each press differs
        // from the last; the key code stays the same and only the text changes.
        Press(edit, Qt::Key_A, QString::number(digit++ % 16, 16));
        edit->viewport()->repaint();
        state.PauseTiming();
        Settle(*form);
        state.ResumeTiming();
    }
}

} // namespace

// The names formed here, such as Open/on, are the ones main pairs up in its reporter; rename both
// together. Each pair has equal iteration counts, so on and off do the same work.
BENCHMARK_CAPTURE(Open, on, true)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(Open, off, false)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(PageDown, on, true)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK_CAPTURE(PageDown, off, false)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK_CAPTURE(PageDownAcross, on, true)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(PageDownAcross, off, false)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK_CAPTURE(Key, on, true)->Unit(benchmark::kMicrosecond)->Iterations(400);
BENCHMARK_CAPTURE(Key, off, false)->Unit(benchmark::kMicrosecond)->Iterations(400);

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform when constructed; a value already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    peruka::platform::InstallFontSubstitutions();
    benchmark::Initialize(&argc, argv);
    peruka::bench::RatioReporter reporter({{"Open/on", "Open/off", 1.1},
                                           {"PageDown/on", "PageDown/off", 1.1},
                                           {"PageDownAcross/on", "PageDownAcross/off", 1.1},
                                           {"Key/on", "Key/off", 1.1}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
