// SPDX-License-Identifier: GPL-3.0-or-later
// The main window against a bare QPlainTextEdit of the same size and font
// doing the same job, side by side in one run (offscreen platform):
//
//   Open1MBText      opening 1 MB of Japanese Shift-JIS text (one block)
//                    until the window is ready for typing / the bare
//                    widget's fill and full layout of that text
//   OpenDump4Blocks  a 1,048,577-byte binary in dump mode (four blocks of
//                    256 KB, every block rendered) / one block's dump text
//   KeyInDump        one typed key in a 256 KB dump block with the key-up
//                    status update / a key stroke in the bare widget
//   PageDownAcross   Page Down across a block boundary / one fill and
//                    layout of the new block's dump text
//   PageUpAcross     Page Up from the top of a block into the last screen
//                    of the block before (against PageDownWithin, as the
//                    crossing down)
//   PageDownWithin   Page Down inside a block: Fresh onto lines never
//                    shown before (as a user pages through a block, and as
//                    a crossing shows the new block's lines), Again onto
//                    the same lines every time (laid out already)
//   SwitchMode       dump to text mode and back on that file / one fill and
//                    layout of the new text (text, then dump); the cold
//                    variant is the first switch after opening, before any
//                    block's line count in the new mode is known
//
// Targets: window / bare at most 1.5 (2 for the key). Crossings:
//   bench_editor_FrameBench --crossings [ROUNDS]   Page Down and Page Up
//   across a block against Page Down inside one onto fresh lines, pressed
//   in turns in one window (300 rounds), each after ten presses paging
//   towards it; medians, means and their ratios (target at most 2).
//   --crossings-held [ROUNDS] the same with each timed key held 100 ms as
//   people type: timed from the press, the event loop running, until the
//   view shows the key's screen painted, the release coming afterwards
//   (60 rounds by default; target at most 1.5). Held keys:
//   bench_editor_FrameBench --held [ROUNDS]   Page Down held 2 s with the
//   platform's auto-repeat (30 a second after 660 ms) in a dump of 256 KB
//   blocks, from the top of a block and from places a few screens before
//   a block's end: the screens moved against the run inside one block
//   (target at least 90 %), and how long the view still moves after the
//   release (target at most one repeat interval). Memory:
//   bench_editor_FrameBench --memory   peak memory of the window with the
//   binary in dump mode against the bare widget holding one block's dump
//   text (target at most 2), each measured in a fresh process of its own.
#include "support/BenchText.h"
#include "editor/Frame.h"
#include "model/CodePage.h"
#include "platform/Font.h"
#include "platform/RichEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

using peruka::TFrameForm;
using peruka::TMode;

constexpr int kWidth = 700;
constexpr int kHeight = 450;

QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

void PutFile(const QString& path, const std::string& bytes)
{
    std::ofstream out(QFile::encodeName(path).constData(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// About 1 MB of Japanese prose with ASCII words, lines of 30 to 80 characters.
const std::string& JapaneseText()
{
    static const std::string text = [] {
        std::string sjis = peruka::bench::JapaneseProse(1600000);
        sjis.resize(1000000);
        return sjis;
    }();
    return text;
}

// 1,048,577 bytes of real programs from /usr/bin, so the dump and text
// notations see real binary structure.
const std::string& BinaryData()
{
    static const std::string data = [] {
        std::string bytes;
        for (const char* name : {"/usr/bin/cmake", "/usr/bin/bash", "/usr/bin/ls", "/usr/bin/cp"}) {
            std::ifstream in(name, std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), {});
            if (bytes.size() >= 1048577)
                break;
        }
        std::mt19937 random(3);
        while (bytes.size() < 1048577)
            bytes.push_back(static_cast<char>(random() & 0xFF));
        bytes.resize(1048577);
        return bytes;
    }();
    return data;
}

QString Fixture(const char* name, const std::string& bytes)
{
    const QString path = TempDir().filePath(QString::fromLatin1(name));
    if (!QFile::exists(path))
        PutFile(path, bytes);
    return path;
}

// The window as it opens a file until the full start-up sequence lands.
std::unique_ptr<TFrameForm> NewWindow(TMode mode)
{
    auto form = std::make_unique<TFrameForm>();
    form->InitState();
    form->Mode = mode;
    form->resize(kWidth, kHeight);
    form->show();
    QApplication::processEvents();
    return form;
}

void OpenIn(TFrameForm& form, const QString& path)
{
    form.LoadFileData(path);
    form.CheckBinaryData();
    form.ShowBlock(0);
    form.UpdateStatus();
}

// A bare editor of the same size and font as the window's editor.
std::unique_ptr<QPlainTextEdit> NewBare(const TFrameForm& like)
{
    auto edit = std::make_unique<QPlainTextEdit>();
    edit->setFont(peruka::platform::ToQFont(like.RichEdit1->font()));
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->resize(like.RichEdit1->size());
    edit->show();
    QApplication::processEvents();
    return edit;
}

// Fill and lay out every paragraph, as the window must to know its line count.
int FillAndLayOut(QPlainTextEdit& edit, const QString& text)
{
    edit.setPlainText(text);
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(edit.document()->documentLayout());
    int lines = 0;
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next()) {
        layout->ensureBlockLayout(b);
        lines += b.layout()->lineCount();
    }
    return lines;
}

QString Decode(const std::string& sjis)
{
    const std::u16string u = peruka::codepage::DecodeToUtf16(sjis);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

void TypeKey(QWidget* target, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
}

void PressKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// ---- opening ------------------------------------------------------------

void Open1MBText_Window(benchmark::State& state)
{
    const QString path = Fixture("text.txt", JapaneseText());
    auto form = NewWindow(TMode::Text);
    for (auto _ : state) {
        OpenIn(*form, path);
        benchmark::DoNotOptimize(form->LineCounts[0]);
    }
}
BENCHMARK(Open1MBText_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

void Open1MBText_Bare(benchmark::State& state)
{
    auto form = NewWindow(TMode::Text);
    auto bare = NewBare(*form);
    const QString text = Decode(JapaneseText());
    for (auto _ : state)
        benchmark::DoNotOptimize(FillAndLayOut(*bare, text));
}
BENCHMARK(Open1MBText_Bare)->Unit(benchmark::kMillisecond)->MinTime(2);

void OpenDump4Blocks_Window(benchmark::State& state)
{
    const QString path = Fixture("binary.bin", BinaryData());
    auto form = NewWindow(TMode::Dump);
    for (auto _ : state) {
        form->Document1.DivisionCount = 0;
        form->Document1.DivisionSize = 16384;
        OpenIn(*form, path);
        benchmark::DoNotOptimize(form->LineCounts[3]);
    }
}
BENCHMARK(OpenDump4Blocks_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

void OpenDump4Blocks_Bare(benchmark::State& state)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("binary.bin", BinaryData()));
    auto bare = NewBare(*form);
    const QString text = Decode(form->Document1.InfoList1.GetDumpText(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(FillAndLayOut(*bare, text));
}
BENCHMARK(OpenDump4Blocks_Bare)->Unit(benchmark::kMillisecond)->MinTime(2);

// ---- typing ---------------------------------------------------------------

void KeyInDump_Window(benchmark::State& state)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("binary.bin", BinaryData()));
    form->RichEdit1->setSelStart(form->RichEdit1->textLength() / 2);
    QWidget* target = form->RichEdit1->plainTextEdit();
    for (auto _ : state)
        TypeKey(target, QLatin1Char('7'));
}
BENCHMARK(KeyInDump_Window)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void KeyInDump_Bare(benchmark::State& state)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("binary.bin", BinaryData()));
    auto bare = NewBare(*form);
    FillAndLayOut(*bare, Decode(form->Document1.InfoList1.GetDumpText(0)));
    QTextCursor cursor = bare->textCursor();
    cursor.setPosition(bare->document()->characterCount() / 2);
    bare->setTextCursor(cursor);
    for (auto _ : state)
        TypeKey(bare.get(), QLatin1Char('7'));
}
BENCHMARK(KeyInDump_Bare)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// ---- crossing blocks and switching modes ------------------------------------

// A key as the user sees it: handled, and the view painted. What the
// editor does after the paint (putting in and counting the rest of a large
// block) is left out of the time but done before the next press.
void PressAndPaint(QPlainTextEdit* target, int key)
{
    PressKey(target, key);
    target->viewport()->repaint();
}

// Until the window has settled: the shown block all in and counted.
void Settle(TFrameForm& form)
{
    while (form.RichEdit1->linesPending())
        QApplication::processEvents();
    QApplication::processEvents();
}

void SettleOutsideTiming(benchmark::State& state, TFrameForm& form)
{
    state.PauseTiming();
    Settle(form);
    state.ResumeTiming();
}

// Lines the editor shows at once, the last cut one left out.
int ScreenLines(TFrameForm& form)
{
    QPlainTextEdit* edit = form.RichEdit1->plainTextEdit();
    return std::max(1, edit->viewport()->height() / edit->fontMetrics().lineSpacing());
}

// One key in the four-block dump, timed until the view is painted: `place`
// shows a block and puts the caret (outside the time); after the key the
// window must show block `after` (-1: the block it showed before).
void KeyUntilPainted(benchmark::State& state, int key, const std::function<void(TFrameForm&)>& place, int after,
                     const char* missed)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("binary.bin", BinaryData()));
    QPlainTextEdit* target = form->RichEdit1->plainTextEdit();
    for (auto _ : state) {
        state.PauseTiming();
        place(*form);
        form->RichEdit1->scrollCaret();
        QApplication::processEvents();
        const int expected = after >= 0 ? after : form->BlockIndex;
        state.ResumeTiming();
        PressAndPaint(target, key);
        if (form->BlockIndex != expected)
            state.SkipWithError(missed);
        SettleOutsideTiming(state, *form);
    }
}

// Page Down on the last line of block 0 into block 1.
void PageDownAcross_Window(benchmark::State& state)
{
    KeyUntilPainted(
        state, Qt::Key_PageDown,
        [](TFrameForm& form) {
            form.ShowBlock(0);
            form.RichEdit1->setSelStart(form.RichEdit1->lineStart(form.RichEdit1->lineCount() - 1));
        },
        1, "Page Down did not cross the block boundary");
}
BENCHMARK(PageDownAcross_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

// Page Up from the top of block 1 into block 0, whose last screen shows.
void PageUpAcross_Window(benchmark::State& state)
{
    KeyUntilPainted(
        state, Qt::Key_PageUp,
        [](TFrameForm& form) {
            form.ShowBlock(1);
            Settle(form);
            form.RichEdit1->setSelStart(0);
        },
        0, "Page Up did not cross the block boundary");
}
BENCHMARK(PageUpAcross_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

// Page Down inside a block onto lines no press has shown before, for the
// ratio of crossing to it: each press starts three screens below the last
// one, and when a block runs out the next is shown anew, so that every
// press lays out the lines it shows, as the crossing does.
void PageDownWithinFresh_Window(benchmark::State& state)
{
    std::int64_t line = 0;
    KeyUntilPainted(
        state, Qt::Key_PageDown,
        [&line](TFrameForm& form) {
            peruka::platform::RichEdit& edit = *form.RichEdit1;
            const std::int64_t screen = ScreenLines(form);
            line += 3 * screen;
            if (line + 3 * screen >= edit.lineCount()) {
                form.ShowBlock((form.BlockIndex + 1) % form.Document1.BlockCount);
                Settle(form);
                line = 2 * screen;
            }
            edit.setSelStart(edit.lineStart(line));
        },
        -1, "Page Down left the block");
}
BENCHMARK(PageDownWithinFresh_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

// Page Down inside a block from its top every time: the lines it shows
// were laid out by the press before.
void PageDownWithinAgain_Window(benchmark::State& state)
{
    KeyUntilPainted(
        state, Qt::Key_PageDown, [](TFrameForm& form) { form.RichEdit1->setSelStart(0); }, 0,
        "Page Down left the block");
}
BENCHMARK(PageDownWithinAgain_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

void PageDownAcross_Bare(benchmark::State& state)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("binary.bin", BinaryData()));
    auto bare = NewBare(*form);
    const QString text = Decode(form->Document1.InfoList1.GetDumpText(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(FillAndLayOut(*bare, text));
}
BENCHMARK(PageDownAcross_Bare)->Unit(benchmark::kMillisecond)->MinTime(2);

void SwitchMode_Window(benchmark::State& state)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("binary.bin", BinaryData()));
    QPlainTextEdit* target = form->RichEdit1->plainTextEdit();
    for (auto _ : state) {
        form->SwitchMode(TMode::Text);
        target->viewport()->repaint();
        SettleOutsideTiming(state, *form);
        form->SwitchMode(TMode::Dump);
        target->viewport()->repaint();
        SettleOutsideTiming(state, *form);
    }
}
BENCHMARK(SwitchMode_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

// The warm side of the cold switch below: the same switch to text mode,
// in a window that has switched before (back to dump outside the time).
void SwitchModeToTextWarm_Window(benchmark::State& state)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("binary.bin", BinaryData()));
    QPlainTextEdit* target = form->RichEdit1->plainTextEdit();
    for (auto _ : state) {
        form->SwitchMode(TMode::Text);
        target->viewport()->repaint();
        SettleOutsideTiming(state, *form);
        state.PauseTiming();
        form->SwitchMode(TMode::Dump);
        Settle(*form);
        state.ResumeTiming();
    }
}
BENCHMARK(SwitchModeToTextWarm_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

// The first switch to text mode after opening: no block has been measured
// in that mode yet.
void SwitchModeCold_Window(benchmark::State& state)
{
    const QString path = Fixture("binary.bin", BinaryData());
    for (auto _ : state) {
        state.PauseTiming();
        auto form = NewWindow(TMode::Dump);
        OpenIn(*form, path);
        QPlainTextEdit* target = form->RichEdit1->plainTextEdit();
        // As a user switches: after the window has settled.
        Settle(*form);
        state.ResumeTiming();
        form->SwitchMode(TMode::Text);
        target->viewport()->repaint();
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(SwitchModeCold_Window)->Unit(benchmark::kMillisecond)->Iterations(10);

void SwitchMode_Bare(benchmark::State& state)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("binary.bin", BinaryData()));
    auto bare = NewBare(*form);
    const QString text = Decode(form->Document1.InfoList1.GetText(0));
    const QString dump = Decode(form->Document1.InfoList1.GetDumpText(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(FillAndLayOut(*bare, text));
        benchmark::DoNotOptimize(FillAndLayOut(*bare, dump));
    }
}
BENCHMARK(SwitchMode_Bare)->Unit(benchmark::kMillisecond)->MinTime(2);

// The bare side of the cold switch: one fill and layout of the text.
void SwitchModeCold_Bare(benchmark::State& state)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("binary.bin", BinaryData()));
    auto bare = NewBare(*form);
    const QString text = Decode(form->Document1.InfoList1.GetText(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(FillAndLayOut(*bare, text));
}
BENCHMARK(SwitchModeCold_Bare)->Unit(benchmark::kMillisecond)->MinTime(2);

// ---- memory -------------------------------------------------------------------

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

// One scenario in this fresh process: the memory it adds at its peak, in KB.
// Exactly 1 MB of random bytes: one block, thousands of distinct kanji in
// its character column.
const std::string& RandomMegabyte()
{
    static const std::string data = [] {
        std::mt19937 random(11);
        std::string bytes(1048576, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xFF);
        return bytes;
    }();
    return data;
}

int RunMemoryScenario(bool window, bool oneBlock)
{
    const QString path = oneBlock ? Fixture("random1m.bin", RandomMegabyte()) : Fixture("binary.bin", BinaryData());
    // The bare widget's text is prepared before the measurement starts, as
    // the window's file is on disk before it opens; the bare widget takes
    // the size and font of a window's editor.
    auto like = NewWindow(TMode::Dump);
    QString dump;
    if (!window) {
        TFrameForm source;
        source.InitState();
        source.Mode = TMode::Dump;
        source.LoadFileData(path);
        dump = Decode(source.Document1.InfoList1.GetDumpText(0));
    }
    QApplication::processEvents();
    const long base = StatusKB("VmRSS:");
    if (window) {
        auto form = NewWindow(TMode::Dump);
        OpenIn(*form, path);
        Settle(*form);
    } else {
        auto edit = NewBare(*like);
        FillAndLayOut(*edit, dump);
        QApplication::processEvents();
    }
    std::printf("%ld\n", StatusKB("VmHWM:") - base);
    return 0;
}

long RunChild(const char* self, const char* which, bool oneBlock)
{
    const std::string command = std::string("'") + self + "' " + which + (oneBlock ? " --one-block" : "");
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        std::sscanf(line, "%ld", &kb);
    ::pclose(pipe);
    return kb;
}

int RunMemory(const char* self)
{
    for (const bool oneBlock : {false, true}) {
        const long window = RunChild(self, "--memory-window", oneBlock);
        const long bare = RunChild(self, "--memory-bare", oneBlock);
        std::printf("%s: peak memory added: window %ld KB, bare widget %ld KB, ratio %.2f (target <= 1.5)\n",
                    oneBlock ? "1 MB random, one block" : "1 MB + 1 of programs, four blocks", window, bare,
                    bare > 0 ? double(window) / double(bare) : 0.0);
    }
    return 0;
}

// ---- crossings against presses inside a block, interleaved ---------------

// The three presses of the crossing goals in turns, in one window: Page Down
// inside a block onto lines not shown before, Page Down across a block and
// Page Up across one, each timed until painted with the window settled
// outside the time. Turns rather than runs one after the other, so that a
// machine whose speed drifts (a virtual one does, by half within minutes)
// weighs on all three alike; medians, so that a press the scheduler
// interrupted does not.
struct Press {
    const char* name;
    int key;
    std::function<void(TFrameForm&, int)> place;
    int lead; // pressed kLeads times (untimed) before the key, as a user
              // pages towards it: the caret then stands where the key needs it
    int after; // the block the window must show after the key, -1 the same
    std::vector<double> ms;
};

// Presses before each timed one: the block shown and settled that long ago.
constexpr int kLeads = 10;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// The value nine in ten presses stay under.
double Tenth(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() * 9 / 10];
}

// A press of `key` whose release comes `holdMs` later, as people type,
// the event loop running while the key is down: the time from the press
// until the view shows what the key was for (block `expected`, and inside
// a block a new first line), painted. Negative when it never did.
double PressHeldUntilPainted(TFrameForm& form, QPlainTextEdit* target, int key, int expected, int holdMs)
{
    const std::int64_t top = form.RichEdit1->firstVisibleLine();
    const int block = form.BlockIndex;
    const auto shown = [&] {
        return form.BlockIndex == expected && (expected != block || form.RichEdit1->firstVisibleLine() != top);
    };
    QElapsedTimer clock;
    clock.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    bool released = false;
    const auto release = [&] {
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
        released = true;
    };
    while (!shown()) {
        if (!released && clock.elapsed() >= holdMs)
            release();
        if (clock.elapsed() > 2000 + holdMs)
            return -1;
        QApplication::processEvents();
    }
    target->viewport()->repaint();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    while (!released) {
        if (clock.elapsed() >= holdMs)
            release();
        else
            QApplication::processEvents();
    }
    return ms;
}

int RunCrossings(int rounds, int holdMs)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("binary.bin", BinaryData()));
    QPlainTextEdit* target = form->RichEdit1->plainTextEdit();
    std::vector<Press> presses;
    presses.push_back({"Page Down inside a block, fresh lines", Qt::Key_PageDown,
                       [](TFrameForm& f, int round) {
                           // Every round another block and another place in it.
                           f.ShowBlock(round % 3);
                           Settle(f);
                           const std::int64_t lines = f.RichEdit1->lineCount();
                           const std::int64_t line = (2 + (kLeads + 2) * (round % 7)) * std::int64_t{ScreenLines(f)} % (lines / 2);
                           f.RichEdit1->setSelStart(f.RichEdit1->lineStart(line));
                       },
                       Qt::Key_PageDown, -1, {}});
    presses.push_back({"Page Down across a block", Qt::Key_PageDown,
                       [](TFrameForm& f, int) {
                           f.ShowBlock(0);
                           Settle(f);
                           // The Page Downs before the timed one end on the last line.
                           const std::int64_t line = f.RichEdit1->lineCount() - 1 - ((2 * kLeads - 1) * ScreenLines(f)) / 2;
                           f.RichEdit1->setSelStart(f.RichEdit1->lineStart(line));
                       },
                       Qt::Key_PageDown, 1, {}});
    presses.push_back({"Page Up across a block", Qt::Key_PageUp,
                       [](TFrameForm& f, int) {
                           f.ShowBlock(1);
                           Settle(f);
                           // The Page Ups before the timed one end on the first line.
                           f.RichEdit1->setSelStart(f.RichEdit1->lineStart(((2 * kLeads - 1) * ScreenLines(f)) / 2));
                       },
                       Qt::Key_PageUp, 0, {}});
    const int warmup = 10;
    for (int round = 0; round < warmup + rounds; ++round) {
        for (Press& press : presses) {
            press.place(*form, round);
            form->RichEdit1->scrollCaret();
            QApplication::processEvents();
            const int before = form->BlockIndex;
            // The crossings need the caret on the block's edge: a page is
            // not always a screen's lines, so a press or two more may do.
            const auto onEdge = [&] {
                peruka::platform::RichEdit& edit = *form->RichEdit1;
                const std::int64_t line = edit.lineFromPos(edit.selStart());
                return press.after < 0 || (press.key == Qt::Key_PageDown ? line == edit.lineCount() - 1 : line == 0);
            };
            for (int lead = 0; lead < kLeads || (!onEdge() && lead < kLeads + 5); ++lead) {
                PressAndPaint(target, press.lead);
                QApplication::processEvents();
            }
            if (form->BlockIndex != before) {
                std::fprintf(stderr, "%s: a press before it left the block\n", press.name);
                return 1;
            }
            const int expected = press.after >= 0 ? press.after : form->BlockIndex;
            double ms = 0;
            if (holdMs > 0) {
                ms = PressHeldUntilPainted(*form, target, press.key, expected, holdMs);
            } else {
                QElapsedTimer clock;
                clock.start();
                PressAndPaint(target, press.key);
                ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            }
            if (form->BlockIndex != expected || ms < 0) {
                std::fprintf(stderr, "%s: the window shows block %d, not %d\n", press.name, form->BlockIndex,
                             expected);
                return 1;
            }
            if (round >= warmup)
                press.ms.push_back(ms);
            Settle(*form);
        }
    }
    const double within = Median(presses[0].ms);
    const double withinMean = Mean(presses[0].ms);
    if (holdMs > 0)
        std::printf("each key held %d ms, timed from the press until painted\n", holdMs);
    std::printf("%s: median %.3f ms (mean %.3f, 90th percentile %.3f) over %d presses\n", presses[0].name, within,
                withinMean, Tenth(presses[0].ms), rounds);
    for (std::size_t i = 1; i < presses.size(); ++i) {
        const double across = Median(presses[i].ms);
        const double acrossMean = Mean(presses[i].ms);
        std::printf("%s: median %.3f ms, ratio %.2f (target <= %s); mean %.3f ms, ratio %.2f; 90th percentile %.3f ms\n",
                    presses[i].name, across, within > 0 ? across / within : 0, holdMs > 0 ? "1.5" : "2", acrossMean,
                    withinMean > 0 ? acrossMean / withinMean : 0, Tenth(presses[i].ms));
    }
    return 0;
}


// ---- a held key running on through blocks ----------------------------------

// 4 MB of random bytes: a large file, opened in blocks of 256 KB.
const std::string& RandomFourMegabytes()
{
    static const std::string data = [] {
        std::mt19937 random(17);
        std::string bytes(4 * 1048576, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xFF);
        return bytes;
    }();
    return data;
}

// The platform's auto-repeat: the first repeat after kRepeatDelay ms, then
// one every kRepeatInterval ms, each an auto-repeated release and press as
// X11 sends them; the real release after kHoldMs.
constexpr double kRepeatDelay = 660;
constexpr double kRepeatInterval = 1000.0 / 30;
constexpr double kHoldMs = 2000;
constexpr double kWatchAfterMs = 500; // how long the view is watched after the release

struct HeldRun {
    double screens = 0;  // screens the view moved: lines inside a block, one per crossing
    int crossings = 0;
    double stopMs = 0;   // from the release to the view's last move (0: none after it)
};

// Page Down held from where the caret stands; the view is sampled after
// every event the loop hands out.
HeldRun HoldPageDown(TFrameForm& form)
{
    QPlainTextEdit* target = form.RichEdit1->plainTextEdit();
    const double screen = ScreenLines(form);
    HeldRun run;
    int block = form.BlockIndex;
    std::int64_t top = form.RichEdit1->firstVisibleLine();
    double lastMove = -1;
    const auto sample = [&](double now) {
        const std::int64_t t = form.RichEdit1->firstVisibleLine();
        if (form.BlockIndex != block) {
            run.crossings += std::abs(form.BlockIndex - block);
            run.screens += std::abs(form.BlockIndex - block) + static_cast<double>(t) / screen;
        } else if (t != top) {
            run.screens += static_cast<double>(t - top) / screen;
        } else {
            return;
        }
        block = form.BlockIndex;
        top = t;
        lastMove = now;
    };
    const auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent key(type, Qt::Key_PageDown, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(target, &key);
    };
    QElapsedTimer clock;
    clock.start();
    const auto now = [&] { return static_cast<double>(clock.nsecsElapsed()) / 1e6; };
    send(QEvent::KeyPress, false);
    double nextRepeat = kRepeatDelay;
    bool released = false;
    while (now() < kHoldMs + kWatchAfterMs) {
        if (!released && now() >= kHoldMs) {
            send(QEvent::KeyRelease, false);
            released = true;
        } else if (!released && now() >= nextRepeat) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
            nextRepeat += kRepeatInterval;
        }
        sample(now());
        QApplication::processEvents();
        sample(now());
    }
    run.stopMs = std::max(0.0, lastMove - kHoldMs);
    return run;
}

int RunHeld(int rounds)
{
    auto form = NewWindow(TMode::Dump);
    OpenIn(*form, Fixture("random4m.bin", RandomFourMegabytes()));
    // A large file opens in blocks of 256 KB.
    if (form->Document1.BlockSize != 262144 || form->Document1.BlockCount < 2) {
        std::fprintf(stderr, "expected blocks of 256 KB, got %d of %d bytes\n", form->Document1.BlockCount,
                     static_cast<int>(form->Document1.BlockSize));
        return 1;
    }
    // Where each run starts: the top of a block (the run inside it), and
    // so many screens before a block's last line, so that the crossing
    // comes at the press, with the first repeats, amid them and near the
    // release.
    const std::vector<int> before = {-1, 0, 1, 5, 20, 33};
    std::vector<std::vector<HeldRun>> runs(before.size());
    int next = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < before.size(); ++i) {
            const int block = next++ % (form->Document1.BlockCount - 1);
            form->ShowBlock(block);
            Settle(*form);
            peruka::platform::RichEdit& edit = *form->RichEdit1;
            const std::int64_t last = edit.lineCount() - 1;
            edit.setSelStart(before[i] < 0 ? 0 : edit.lineStart(std::max<std::int64_t>(0, last - std::int64_t{before[i]} * ScreenLines(*form))));
            edit.scrollCaret();
            Settle(*form);
            runs[i].push_back(HoldPageDown(*form));
            Settle(*form);
        }
    }
    const auto medianOf = [](const std::vector<HeldRun>& r, auto field) {
        std::vector<double> v;
        for (const HeldRun& x : r)
            v.push_back(field(x));
        return Median(v);
    };
    const double within = medianOf(runs[0], [](const HeldRun& r) { return r.screens; });
    std::printf("Page Down held %.0f ms, repeats every %.1f ms after %.0f ms, %d rounds, medians\n", kHoldMs,
                kRepeatInterval, kRepeatDelay, rounds);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const double screens = medianOf(runs[i], [](const HeldRun& r) { return r.screens; });
        double worstStop = 0;
        int crossings = 0;
        for (const HeldRun& r : runs[i]) {
            worstStop = std::max(worstStop, r.stopMs);
            crossings = std::max(crossings, r.crossings);
        }
        const std::string where = before[i] < 0 ? std::string("inside one block, from its top")
                                                : "from " + std::to_string(before[i]) + " screens before a block's end";
        std::printf("%s: %.1f screens (%.0f %% of inside one block; target >= 90 %%), %d crossing(s), "
                    "moving %.1f ms after the release at worst (target <= %.1f)\n",
                    where.c_str(), screens, within > 0 ? 100 * screens / within : 0, crossings, worstStop,
                    kRepeatInterval);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    peruka::platform::InstallFontSubstitutions();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--memory") == 0)
            return RunMemory(argv[0]);
        if (std::strcmp(argv[i], "--crossings") == 0)
            return RunCrossings(i + 1 < argc ? std::max(1, std::atoi(argv[i + 1])) : 300, 0);
        if (std::strcmp(argv[i], "--crossings-held") == 0)
            return RunCrossings(i + 1 < argc ? std::max(1, std::atoi(argv[i + 1])) : 60, 100);
        if (std::strcmp(argv[i], "--held") == 0)
            return RunHeld(i + 1 < argc ? std::max(1, std::atoi(argv[i + 1])) : 3);
        if (std::strcmp(argv[i], "--memory-window") == 0 || std::strcmp(argv[i], "--memory-bare") == 0)
            return RunMemoryScenario(std::strcmp(argv[i], "--memory-window") == 0,
                                     i + 1 < argc && std::strcmp(argv[i + 1], "--one-block") == 0);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
