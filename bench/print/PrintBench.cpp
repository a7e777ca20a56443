// SPDX-License-Identifier: GPL-3.0-or-later
// Pagination of Shift-JIS text for the current printer (the PDF printer, A4
// at 1200 dpi), side by side with Qt's own document pagination of the same
// text in the same font and page size; and the time from the start of a
// preview's layout to its first painted sheet.
#include "support/BenchText.h"
#include "support/BenchMain.h"
#include "platform/Font.h"
#include "platform/Sjis.h"
#include "print/PrevBox.h"
#include "print/PrintSheet.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using namespace peruka;

using peruka::bench::JapaneseLines;

const std::string& Text1MB()
{
    static const std::string text = JapaneseLines(1 << 20);
    return text;
}

struct TSetup {
    print::PaperInfo paper = print::GetPaperInfo(print::CurrentPrinter());
    print::TPrintSettings settings;
    platform::FontSpec font;
    print::TSheetGeometry geometry = print::SheetGeometry(paper, settings);
};

int Paginate(const std::string& text)
{
    TSetup s;
    print::TSheetMaker maker(s.paper, s.settings, s.font, s.font);
    print::TPaginator paginator(maker.TextCanvas(), text, s.geometry.LayoutRect(),
                                s.settings.LineNumber, s.settings.TabSize);
    return paginator.Run().Count();
}

void BM_Paginate1MB(benchmark::State& state)
{
    const std::string& text = Text1MB();
    int pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = Paginate(text));
    state.counters["pages"] = pages;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Paginate1MB)->Unit(benchmark::kMillisecond);

// The peer: the same text in a QTextDocument, paginated for the same page
// size in printer pixels and the same font.
void BM_QtDocumentPaginate1MB(benchmark::State& state)
{
    TSetup s;
    const QString text = platform::SjisToQString(Text1MB());
    const QFont font = print::MakeDeviceFont(s.font, s.paper.DpiY);
    int pages = 0;
    for (auto _ : state) {
        QTextDocument doc;
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        doc.setPageSize(QSizeF(s.geometry.W + 1, s.geometry.H + 1));
        doc.setPlainText(text);
        benchmark::DoNotOptimize(pages = doc.pageCount());
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_QtDocumentPaginate1MB)->Unit(benchmark::kMillisecond);

// Time from the start of the layout to the first sheet painted on screen.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(print::TPreviewBox* box) : box_(box) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && elapsed < 0 && watched == box_->Image(1))
            elapsed = double(timer.nsecsElapsed()) / 1e9;
        return false;
    }
    QElapsedTimer timer;
    double elapsed = -1;

private:
    print::TPreviewBox* box_;
};

void BM_PreviewFirstSheet1MB(benchmark::State& state)
{
    print::TPreviewBox box;
    box.resize(1000, 800);
    box.SetColumn(3);
    box.SetRow(2);
    box.show();
    QApplication::processEvents();
    FirstPaint watch(&box);
    qApp->installEventFilter(&watch);
    for (auto _ : state) {
        box.SetText(std::string());
        QApplication::processEvents();
        watch.elapsed = -1;
        watch.timer.start();
        box.SetText(Text1MB());
        state.SetIterationTime(watch.elapsed < 0 ? double(watch.timer.nsecsElapsed()) / 1e9
                                                 : watch.elapsed);
    }
    qApp->removeEventFilter(&watch);
    state.counters["pages"] = box.PageCount();
}
BENCHMARK(BM_PreviewFirstSheet1MB)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Paginate20MB(benchmark::State& state)
{
    static const std::string text = JapaneseLines(20u << 20);
    int pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = Paginate(text));
    state.counters["pages"] = pages;
}
BENCHMARK(BM_Paginate20MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// One line of 100,000 double-byte characters.
void BM_PaginateLongLine(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "\x8a\xbf";
    int pages = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pages = Paginate(text));
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PaginateLongLine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return peruka::bench::RunQtBenchmarks(argc, argv, peruka::bench::TFonts::AsQtHasThem);
}
