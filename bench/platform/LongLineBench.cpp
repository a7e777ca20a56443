// SPDX-License-Identifier: GPL-3.0-or-later
// The editor control on one line of 1 MB against the same bytes broken
// every 80 characters: opening (setText and the line count), showing (the
// first paint), a typed key with the status queries and its paint, and a
// mode switch (a second setText of another rendering of the same block).
// Offscreen, 700 x 450, the editor's default font, word wrap on and off.
// Run through bench/platform/long-ratios.sh, which prints the ratios.
#include "support/BenchMain.h"
#include "platform/RichEdit.h"

#include "model/Notation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

using peruka::platform::RichEdit;

namespace {

constexpr std::size_t kSize = 1 << 20;

// The shapes of the fault: a minified or log-like run of letters, and a
// block of zero bytes in the text and the binary notation.
enum Shape : int { Letters, NulAsText, NulAsBinary };

std::string oneLine(int shape)
{
    static const std::string nul(kSize, '\0');
    switch (shape) {
    case NulAsText: return peruka::BlockToText(nul, false);
    case NulAsBinary: return peruka::BlockToBinary(nul);
    default: return std::string(kSize, 'A');
    }
}

// The other rendering of the same block, for the mode switch.
std::string otherRendering(int shape)
{
    static const std::string nul(kSize, '\0');
    switch (shape) {
    case NulAsText: return peruka::BlockToBinary(nul);
    case NulAsBinary: return peruka::BlockToText(nul, false);
    default: return std::string(kSize, 'B');
    }
}

// The same bytes with CR LF after every 80.
std::string brokenEvery80(const std::string& line)
{
    std::string out;
    out.reserve(line.size() + line.size() / 40 + 2);
    for (std::size_t i = 0; i < line.size(); i += 80) {
        out.append(line, i, 80);
        out += "\r\n";
    }
    return out;
}

std::string textOf(const benchmark::State& state, bool other = false)
{
    const auto shape = static_cast<int>(state.range(0));
    const std::string line = other ? otherRendering(shape) : oneLine(shape);
    return state.range(1) ? line : brokenEvery80(line);
}

struct Control {
    RichEdit edit;
    explicit Control(const benchmark::State& state)
    {
        edit.resize(700, 450);
        edit.setWordWrap(state.range(2) != 0);
        edit.show();
        QApplication::processEvents();
    }
    void paint() { edit.plainTextEdit()->viewport()->repaint(); }
};

void sendKey(QWidget* w, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

void setLabel(benchmark::State& state)
{
    static const char* shapes[] = {"letters", "nul-text", "nul-binary"};
    state.SetLabel(std::string(shapes[state.range(0)]) + (state.range(1) ? " one line" : " 80-char lines")
                   + (state.range(2) ? ", wrap" : ", no wrap"));
}

void BM_Open(benchmark::State& state)
{
    Control c(state);
    const std::string text = textOf(state);
    for (auto _ : state) {
        c.edit.setText(text);
        benchmark::DoNotOptimize(c.edit.lineCount());
    }
    setLabel(state);
}

void BM_Show(benchmark::State& state)
{
    Control c(state);
    const std::string text = textOf(state);
    c.edit.setText(text);
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh fill each round, so the layout starts from nothing.
        c.edit.setText(text);
        state.ResumeTiming();
        c.paint();
    }
    setLabel(state);
}

void BM_KeyWithStatus(benchmark::State& state)
{
    Control c(state);
    c.edit.setText(textOf(state));
    // In the middle of the text, where the window puts the caret after a
    // jump; the same column of a line for both texts.
    c.edit.setSelStart(c.edit.textLength() / 2 + 40);
    c.edit.scrollCaret();
    c.paint();
    QWidget* w = c.edit.plainTextEdit();
    for (auto _ : state) {
        sendKey(w, Qt::Key_A, QStringLiteral("a"));
        const std::int64_t caret = c.edit.selStart();
        const std::int64_t line = c.edit.lineFromPos(-1);
        benchmark::DoNotOptimize(c.edit.lineStart(line));
        benchmark::DoNotOptimize(c.edit.lineLength(-1));
        benchmark::DoNotOptimize(c.edit.bytesAt(caret, 2));
        benchmark::DoNotOptimize(c.edit.lineCount());
        c.paint();
        // Taken back, so that every round types into the same line.
        sendKey(w, Qt::Key_Backspace, QStringLiteral("\b"));
    }
    setLabel(state);
}

void BM_ModeSwitch(benchmark::State& state)
{
    Control c(state);
    const std::string first = textOf(state);
    const std::string second = textOf(state, true);
    c.edit.setText(first);
    c.paint();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        c.edit.setText(flip ? second : first);
        benchmark::DoNotOptimize(c.edit.lineCount());
        c.paint();
    }
    setLabel(state);
}

// Arguments: shape, one line (1) or 80-character lines (0), wrap.
void Shapes(benchmark::internal::Benchmark* b)
{
    for (int shape : {Letters, NulAsText, NulAsBinary})
        for (int wrap : {1, 0})
            for (int one : {1, 0})
                b->Args({shape, one, wrap});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Open)->Apply(Shapes);
// Each round fills anew outside the timing, which costs far more than
// the paint that is timed: a fixed number of rounds.
BENCHMARK(BM_Show)->Apply(Shapes)->Iterations(20);
BENCHMARK(BM_KeyWithStatus)->Apply(Shapes);
BENCHMARK(BM_ModeSwitch)->Apply(Shapes);

} // namespace

int main(int argc, char** argv)
{
    return peruka::bench::RunQtBenchmarks(argc, argv, peruka::bench::TFonts::AsQtHasThem);
}
