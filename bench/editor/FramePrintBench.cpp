// SPDX-License-Identifier: GPL-3.0-or-later
// Printing and previewing 1 MB of Japanese Shift-JIS text from the main
// window (offscreen platform, Qt's PDF printer, A4 at 1200 dpi), against
// the work that cannot be avoided:
//
//   Paginate1MB         our own pagination of the text, one page after the
//                       other (the reference, T)
//   Paginate1MB_Shared  the same with the rows found on every core, as the
//                       preview counts the pages after its shown sheets
//   CtrlPFirstSheet     Ctrl+P in a window just opened on the file until the
//                       preview has painted its first sheet (the paint
//                       handled, not only begun) (target: at most T / 4)
//   CtrlPCaption        Ctrl+P in a window just opened on the file until the
//                       caption shows the final page count (target: at most
//                       1.5 T)
//   CtrlPFirstSheet_AfterEdit, CtrlPCaption_AfterEdit
//                       the same after a character typed and deleted again:
//                       the editor holds the same bytes, but the window
//                       reads them back out of it
//   CtrlPFirstSheet_Again, CtrlPCaption_Again
//                       the same, for a preview opened again on an editor
//                       unchanged since the last one
//   Each first press gets a window of its own, made before the clock starts
//   and settled for 100 ms with its idle handler run as the application's
//   idle notice runs it: the handler builds the next preview window, hidden,
//   as it does for a user once the window has settled; the press fills and
//   shows that window.
//   PrintPdf_Window     the print command writing the whole text to a PDF
//                       file, dialog answered, until the file is in place
//   PrintPdf_QtPeer     Qt's PDF writer drawing the same rows of glyphs, page
//                       by page, to a file (the rows are found beforehand)
//                       (target: window at most 1.5 (T + peer))
//
// bench/print_ratios.sh runs it on all cores and on two, and prints the
// ratios.
//
//   bench_editor_FramePrintBench --dump20mb [MB]   prints a 20 MB (or MB) binary file
//   in dump mode, the whole document ("すべて"), to a PDF and reports the
//   time, the sheets and the peak memory of the process.
#include "support/BenchText.h"
#include "editor/Frame.h"
#include "platform/Questions.h"
#include "platform/RichEdit.h"
#include "platform/Sjis.h"
#include "print/PaperInfo.h"
#include "print/PrevBox.h"
#include "print/Preview.h"
#include "print/PrintSheet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace peruka;

QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

using peruka::bench::JapaneseLines;

const std::string& Text1MB()
{
    // Just under the 1,048,576 bytes above which a file is divided.
    static const std::string text = JapaneseLines((1 << 20) - 4096);
    return text;
}

QString PdfPath(const char* name)
{
    return TempDir().filePath(QString::fromLatin1(name));
}

// A window showing the text in one block, with first-run settings.
std::unique_ptr<TFrameForm> MakeWindow()
{
    const QString path = TempDir().filePath(QStringLiteral("text1mb.txt"));
    if (!QFile::exists(path)) {
        std::ofstream out(QFile::encodeName(path).constData(), std::ios::binary);
        out << Text1MB();
    }
    auto form = std::make_unique<TFrameForm>();
    form->InitState();
    form->Parameter1.WriteFirstRunSettings();
    form->resize(700, 500);
    form->show();
    QApplication::processEvents();
    form->Document1.DivisionCount = 0;
    form->LoadFileData(path);
    form->Document1.InfoList1.SetTagStr(QFile::encodeName(path).toStdString());
    form->CheckBinaryData();
    form->ShowBlock(0);
    form->UpdateStatus();
    return form;
}

// Made at first use, gone before the application.
std::unique_ptr<TFrameForm> g_window;

TFrameForm& Window()
{
    if (!g_window)
        g_window = MakeWindow();
    return *g_window;
}

struct TSetup {
    print::PaperInfo paper;
    print::TPrintSettings settings;
    platform::FontSpec font;
    print::TSheetGeometry geometry;
    TSetup()
    {
        QPrinter& printer = print::CurrentPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        paper = print::GetPaperInfo(printer);
        settings.TabSize = Window().Editing.TabSize;
        settings.PrintOption = 7;
        font = Window().RichEdit1->font();
        settings = print::ClampPrintMargins(paper, settings);
        geometry = print::SheetGeometry(paper, settings);
    }
};

void Paginate1MB(benchmark::State& state)
{
    TSetup s;
    int pages = 0;
    for (auto _ : state) {
        print::TSheetMaker maker(s.paper, s.settings, s.font, s.font);
        print::TPaginator paginator(maker.TextCanvas(), Text1MB(), s.geometry.LayoutRect(), s.settings.LineNumber,
                                    s.settings.TabSize);
        benchmark::DoNotOptimize(pages = paginator.Run().Count());
    }
    state.counters["pages"] = pages;
}
BENCHMARK(Paginate1MB)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same pagination with the rows found on every core (what the preview
// does after its shown sheets), for comparison; T stays the one above.
void Paginate1MB_Shared(benchmark::State& state)
{
    TSetup s;
    int pages = 0;
    for (auto _ : state) {
        print::TSheetMaker maker(s.paper, s.settings, s.font, s.font);
        print::TPaginator paginator(maker.TextCanvas(), Text1MB(), s.geometry.LayoutRect(), s.settings.LineNumber,
                                    s.settings.TabSize);
        benchmark::DoNotOptimize(pages = paginator.RunShared(print::LayoutThreads()).Count());
    }
    state.counters["pages"] = pages;
    state.counters["threads"] = double(print::LayoutThreads());
}
BENCHMARK(Paginate1MB_Shared)->Unit(benchmark::kMillisecond)->MinTime(3);

// Ctrl+P: the preview is shown, the idle handler starts its layout. The
// times are taken from the command to the first sheet painted and to the
// final caption.
struct TPreviewTimes {
    double idle = -1; // when the idle handler starts the layout
    double paintBegun = -1; // when the first sheet's paint event arrived
    double firstSheet = -1;
    double caption = -1;
};

// The first sheet counts as drawn once its paint event has been handled:
// the watch hands the event to the sheet itself and takes the time after.
class SheetPaintWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && firstSheet < 0 && form != nullptr && form->Print.PreviewForm1 != nullptr
            && watched == form->Print.PreviewForm1->PreviewBox1->Image(1)) {
            paintBegun = double(timer->nsecsElapsed()) / 1e9;
            watched->event(event);
            firstSheet = double(timer->nsecsElapsed()) / 1e9;
            return true;
        }
        return false;
    }
    TFrameForm* form = nullptr;
    QElapsedTimer* timer = nullptr;
    double paintBegun = -1;
    double firstSheet = -1;
};

// First: a window just opened on the file. AfterEdit: the same after a
// character typed and deleted. Again: the shared window, which has shown a
// preview of its unchanged editor before.
enum class TPress { First, AfterEdit, Again };

TPreviewTimes RunCtrlP(TPress press)
{
    std::unique_ptr<TFrameForm> fresh;
    if (press != TPress::Again) {
        fresh = MakeWindow();
        if (press == TPress::AfterEdit) {
            platform::RichEdit& edit = *fresh->RichEdit1;
            edit.setSelStart(0);
            edit.setSelText("x");
            edit.select(0, 1);
            edit.setSelText("");
        }
    }
    TFrameForm& form = fresh ? *fresh : Window();
    // As a user sees it before pressing: the window drawn and settled, its
    // idle handler run as the application's idle notice runs it (which
    // builds the next preview window, hidden).
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        form.AppIdle();
    }
    QElapsedTimer timer;
    SheetPaintWatch watch;
    watch.form = &form;
    watch.timer = &timer;
    qApp->installEventFilter(&watch);
    TPreviewTimes times;
    // The test application has no idle notice of its own: the first timer
    // in the preview's loop stands for it.
    QTimer::singleShot(0, [&] {
        // As the idle notice would: once the window is on the screen.
        QWindow* window = form.Print.PreviewForm1->windowHandle();
        for (int i = 0; i < 1000 && (window == nullptr || !window->isExposed()); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            window = form.Print.PreviewForm1->windowHandle();
        }
        QApplication::processEvents();
        times.idle = double(timer.nsecsElapsed()) / 1e9;
        form.AppIdle();
        times.caption = double(timer.nsecsElapsed()) / 1e9;
        form.Print.PreviewForm1->reject();
    });
    timer.start();
    form.PrintPreview1Click();
    qApp->removeEventFilter(&watch);
    times.paintBegun = watch.paintBegun;
    times.firstSheet = watch.firstSheet;
    return times;
}

// The counter fromIdle_ms is the part after the window is on the screen
// and the idle handler has started the layout; paintBegun_ms is when the
// first sheet's paint event arrived, before the sheet was drawn.
void CtrlPFirstSheetOf(benchmark::State& state, TPress press)
{
    if (press == TPress::Again)
        RunCtrlP(TPress::Again);
    double fromIdle = 0;
    double begun = 0;
    for (auto _ : state) {
        const TPreviewTimes t = RunCtrlP(press);
        state.SetIterationTime(t.firstSheet);
        fromIdle += t.firstSheet - t.idle;
        begun += t.paintBegun;
    }
    state.counters["fromIdle_ms"] = fromIdle * 1000 / double(state.iterations());
    state.counters["paintBegun_ms"] = begun * 1000 / double(state.iterations());
}

void CtrlPCaptionOf(benchmark::State& state, TPress press)
{
    if (press == TPress::Again)
        RunCtrlP(TPress::Again);
    double fromIdle = 0;
    for (auto _ : state) {
        const TPreviewTimes t = RunCtrlP(press);
        state.SetIterationTime(t.caption);
        fromIdle += t.caption - t.idle;
    }
    state.counters["fromIdle_ms"] = fromIdle * 1000 / double(state.iterations());
}

void CtrlPFirstSheet(benchmark::State& state) { CtrlPFirstSheetOf(state, TPress::First); }
void CtrlPCaption(benchmark::State& state) { CtrlPCaptionOf(state, TPress::First); }
void CtrlPFirstSheet_AfterEdit(benchmark::State& state) { CtrlPFirstSheetOf(state, TPress::AfterEdit); }
void CtrlPCaption_AfterEdit(benchmark::State& state) { CtrlPCaptionOf(state, TPress::AfterEdit); }
void CtrlPFirstSheet_Again(benchmark::State& state) { CtrlPFirstSheetOf(state, TPress::Again); }
void CtrlPCaption_Again(benchmark::State& state) { CtrlPCaptionOf(state, TPress::Again); }
BENCHMARK(CtrlPFirstSheet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(CtrlPCaption)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(CtrlPFirstSheet_AfterEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(CtrlPCaption_AfterEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(CtrlPFirstSheet_Again)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(CtrlPCaption_Again)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void PrintPdf_Window(benchmark::State& state)
{
    TFrameForm& form = Window();
    QPrinter& printer = print::CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = PdfPath("window.pdf");
    printer.setOutputFileName(pdf);
    form.Print.PrintProgressDelayMs = 1 << 30;
    platform::ScriptedQuestions questions;
    for (auto _ : state) {
        questions.answerPrint(true);
        form.Print1Click();
    }
    state.counters["bytes"] = double(QFile(pdf).size());
}
BENCHMARK(PrintPdf_Window)->Unit(benchmark::kMillisecond)->Iterations(3);

// Rows as the layout draws them: position and characters.
struct TRow {
    int x;
    int y;
    QString text;
};

class RowRecorder final : public print::TPrintCanvas {
public:
    explicit RowRecorder(print::TQtCanvas& inner) : inner_(inner) {}
    double CharAdvance(unsigned code) override { return inner_.CharAdvance(code); }
    int TextHeight(std::string_view s) override { return inner_.TextHeight(s); }
    void TextOut(int x, int y, std::string_view s) override { rows.push_back({x, y, inner_.Decode(s)}); }
    int StringWidth(const QString& t) override { return inner_.StringWidth(t); }
    void StringOut(int x, int y, const QString& t) override { rows.push_back({x, y, t}); }
    std::vector<TRow> rows;

private:
    print::TQtCanvas& inner_;
};

void PrintPdf_QtPeer(benchmark::State& state)
{
    TSetup s;
    print::TSheetMaker maker(s.paper, s.settings, s.font, s.font);
    print::TPaginator paginator(maker.TextCanvas(), Text1MB(), s.geometry.LayoutRect(), s.settings.LineNumber,
                                s.settings.TabSize);
    const print::TPageTable pages = paginator.Run();
    std::vector<std::vector<TRow>> sheets;
    const std::string_view text = print::LayoutText(Text1MB());
    for (int p = 1; p <= pages.Count(); ++p) {
        RowRecorder rec(maker.TextCanvas());
        const std::size_t from = std::size_t(pages.PageStart[std::size_t(p - 1)]);
        print::LayoutColumn(rec, text.substr(from), s.geometry.Position(0), false,
                            pages.PageLine[std::size_t(p - 1)], s.settings.LineNumber, s.settings.TabSize);
        sheets.push_back(std::move(rec.rows));
    }
    const QFont font = print::MakeDeviceFont(s.font, s.paper.DpiY);
    const QString pdf = PdfPath("peer.pdf");
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setFullPage(true);
        QPainter painter(&printer);
        painter.setFont(font);
        const int ascent = QFontMetrics(font).ascent();
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (i > 0)
                printer.newPage();
            for (const TRow& row : sheets[i])
                painter.drawText(row.x + s.paper.OffsetLeft, row.y + s.paper.OffsetTop + ascent, row.text);
        }
        painter.end();
    }
    state.counters["pages"] = double(sheets.size());
    state.counters["bytes"] = double(QFile(pdf).size());
}
BENCHMARK(PrintPdf_QtPeer)->Unit(benchmark::kMillisecond)->Iterations(3);

int PrintDump20MB(unsigned megabytes)
{
    const QString path = TempDir().filePath(QStringLiteral("binary20mb.bin"));
    {
        std::mt19937 rng(3);
        std::string bytes(std::size_t(megabytes) << 20, '\0');
        for (char& c : bytes)
            c = char(rng());
        std::ofstream out(QFile::encodeName(path).constData(), std::ios::binary);
        out << bytes;
    }
    struct rusage before {};
    getrusage(RUSAGE_SELF, &before);
    auto form = std::make_unique<TFrameForm>();
    form->InitState();
    form->Parameter1.WriteFirstRunSettings();
    form->show();
    QApplication::processEvents();
    form->LoadFileData(path);
    form->Document1.InfoList1.SetTagStr(QFile::encodeName(path).toStdString());
    form->CheckBinaryData();
    form->SwitchMode(TMode::Dump);
    form->Print.PrintProgressDelayMs = 1 << 30;
    QPrinter& printer = print::CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = PdfPath("dump20mb.pdf");
    printer.setOutputFileName(pdf);
    platform::ScriptedQuestions questions;
    questions.answerPrint(true).answerMessage(platform::Button::All);
    struct rusage opened {};
    getrusage(RUSAGE_SELF, &opened);
    QElapsedTimer timer;
    timer.start();
    form->Print1Click();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    struct rusage after {};
    getrusage(RUSAGE_SELF, &after);
    std::printf("%u MB binary, dump mode, whole document to PDF: %.1f s, PDF %.1f MB\n"
                "peak memory: %.0f MB (%.0f MB with the file open before printing)\n",
                megabytes, seconds, double(QFile(pdf).size()) / 1e6, double(after.ru_maxrss) / 1024,
                double(opened.ru_maxrss) / 1024);
    for (const auto& asked : questions.asked())
        if (asked.kind == platform::ScriptedQuestions::Kind::Message && asked.icon == platform::Icon::Error)
            std::printf("error: %s\n", asked.text.toUtf8().constData());
    form.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--dump20mb")
            return PrintDump20MB(i + 1 < argc ? unsigned(std::max(1, std::atoi(argv[i + 1]))) : 20u);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window.reset();
    return 0;
}
