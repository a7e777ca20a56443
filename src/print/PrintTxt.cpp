#include "print/PrintTxt.h"

#include "print/PrintSheet.h"

#include <QLocale>
#include <QPrinter>
#include <cstdlib>

namespace peruka::print {
namespace {

// Qt's long time formats carry the time zone, which a page header has no
// room for; the user's long format stands without it.
QString LongTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

// The sheets of a job: all of them, or those of a range (the first sheet
// starts at FromPage, the positions before it left blank).
struct TSheetPlan {
    int Sheets = 0;
    int FirstStart = 1;  // page the first sheet starts at
    int SheetBase = 1;   // first page of the first sheet
};

int Print(QPrinter& printer, const TPrintRequest& request, bool range, int fromPage, int toPage,
          int copies)
{
    if (!PrintArgumentsValid(request.Settings, copies) || (range && fromPage < 1))
        return 0;
    const QString timeStamp = TimeStampText(QDateTime::currentDateTime());
    const PaperInfo paper = GetPaperInfo(printer);
    const TPrintSettings settings = ClampPrintMargins(paper, request.Settings);
    const TSheetGeometry geometry = SheetGeometry(paper, settings);

    TSheetMaker maker(paper, settings, request.Font, request.OptionFont);
    TPaginator paginator(maker.TextCanvas(), request.Text, geometry.LayoutRect(),
                         settings.LineNumber, settings.TabSize);
    const int maxPages = range ? std::max(0, toPage) : -1;
    const std::int64_t length = std::int64_t(LayoutText(request.Text).size());
    auto report = [&](TPrintProgress::TStage stage, std::int64_t done, std::int64_t total) {
        if (request.Progress && !request.Progress({stage, done, total}))
            throw EPrintCancelled();
    };
    // Page by page, so that a long layout can be followed and cancelled.
    while (paginator.HasMore() && (maxPages < 0 || paginator.Count() < maxPages)) {
        paginator.BeginPage();
        paginator.FinishPage();
        if (request.Progress && paginator.Count() % 8 == 0)
            report(TPrintProgress::TStage::Layout, paginator.Live().PageStart.back(), length);
    }
    const TPageTable pages = paginator.Table();
    const int count = pages.Count();

    const int partition = settings.Partition;
    TSheetPlan plan;
    if (!range) {
        plan.Sheets = SheetsFor(count, partition);
    } else {
        plan.FirstStart = fromPage;
        plan.SheetBase = FirstPageOfSheet(fromPage, partition);
        const int last = std::min(toPage, count);
        plan.Sheets = fromPage > count ? 0 : SheetsFor(last - plan.SheetBase + 1, partition);
    }

    TSheetSource source{LayoutText(request.Text), &pages, count, request.FileName, timeStamp};
    TPrintJob job(printer, FileNameWithoutFolder(request.FileName));
    const std::int64_t allSheets = std::int64_t(plan.Sheets) * copies;
    try {
        for (int copy = 1; copy <= copies; ++copy) {
            for (int s = 1; s <= plan.Sheets; ++s) {
                const int start = s == 1 ? plan.FirstStart : plan.SheetBase + (s - 1) * partition;
                job.DrawSheet(maker, source, start, paper);
                report(TPrintProgress::TStage::Sheets, std::int64_t(copy - 1) * plan.Sheets + s, allSheets);
                if (s < plan.Sheets)
                    job.NewPage();
            }
            if (copy < copies && plan.Sheets > 0)
                job.NewPage();
        }
    } catch (...) {
        job.Abort();
        throw;
    }
    job.End();
    if (!range)
        return count;
    return count >= fromPage ? count - fromPage + 1 : 0;
}

} // namespace

QString TimeStampText(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    const QTime time = when.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + locale.toString(time, LongTimeFormat(locale));
    return text;
}

bool PrintArgumentsValid(const TPrintSettings& s, int copies) noexcept
{
    return copies >= 1 && copies <= MaxCopies && s.TabSize >= 0 && s.TabSize <= MaxTabSize
        && std::abs(s.LineNumber) <= MaxLineNumber && s.Partition >= 1
        && s.Partition <= MaxPartition && s.PartitionGap >= 0 && s.PartitionGap <= MaxPartitionGap;
}

int PrintText(QPrinter& printer, const TPrintRequest& request, int copies)
{
    return Print(printer, request, false, 1, 0, copies);
}

int PrintTextRange(QPrinter& printer, const TPrintRequest& request, int fromPage, int toPage,
                   int copies)
{
    return Print(printer, request, true, fromPage, toPage, copies);
}

namespace {
TPrintRequest MakeRequest(std::string_view text, const QString& fileName,
                          const platform::FontSpec& font, int tabSize, int lineNumber, int left,
                          int right, int top, int bottom, int partition, int gap, int option,
                          const platform::FontSpec& optionFont)
{
    TPrintRequest r;
    r.Text = text;
    r.FileName = fileName;
    r.Font = font;
    r.OptionFont = optionFont;
    r.Settings = {tabSize, lineNumber, left, top, right, bottom, partition, gap, option};
    return r;
}
} // namespace

int PrintText(std::string_view Text, const QString& FileName, const platform::FontSpec& Font,
              int TabSize, int LineNumber, int LeftMargin, int RightMargin, int TopMargin,
              int BottomMargin, int Partition, int PartitionGap, int PrintOption,
              const platform::FontSpec& OptionFont, int Copies)
{
    return PrintText(CurrentPrinter(),
                     MakeRequest(Text, FileName, Font, TabSize, LineNumber, LeftMargin, RightMargin,
                                 TopMargin, BottomMargin, Partition, PartitionGap, PrintOption,
                                 OptionFont),
                     Copies);
}

int PrintTextRange(std::string_view Text, const QString& FileName, const platform::FontSpec& Font,
                   int TabSize, int LineNumber, int LeftMargin, int RightMargin, int TopMargin,
                   int BottomMargin, int Partition, int PartitionGap, int PrintOption,
                   const platform::FontSpec& OptionFont, int FromPage, int ToPage, int Copies)
{
    return PrintTextRange(CurrentPrinter(),
                          MakeRequest(Text, FileName, Font, TabSize, LineNumber, LeftMargin,
                                      RightMargin, TopMargin, BottomMargin, Partition, PartitionGap,
                                      PrintOption, OptionFont),
                          FromPage, ToPage, Copies);
}

} // namespace peruka::print
