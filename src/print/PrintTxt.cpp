// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrintTxt.h"

#include "print/PrintSheet.h"
#include "print/PrintWindows.h"

#include <QLocale>
#include <QPrinter>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

namespace peruka::print {
namespace {

// Qt's long time formats carry the time zone, which a page header has no
// room for; the user's long format stands without it.
QString LongTimeFormat(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::LongFormat);
    // The lower-case t is Qt's time zone field: "H:mm:ss t" becomes "H:mm:ss" once the blank left
    // behind is trimmed.
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

// What every print job works out from the printer before its first sheet:
// the time stamp of its headers, the paper, the settings with margins the
// paper allows, where the text goes, and the sheet maker.
struct TJobFrame {
    // The initialisers run in the order the members are declared, and each builds on those before
    // it: the margins are clamped to the paper, the geometry uses the clamped settings, and the
    // maker takes both. The time is read once, so that all sheets and copies carry the same stamp.
    TJobFrame(QPrinter& printer, const TPrintRequest& request)
        : TimeStamp(TimeStampText(QDateTime::currentDateTime())), Paper(GetPaperInfo(printer)),
          Settings(ClampPrintMargins(Paper, request.Settings)), Geometry(SheetGeometry(Paper, Settings)),
          Maker(Paper, Settings, request.Font, request.OptionFont)
    {
    }
    const QString TimeStamp;
    const PaperInfo Paper;
    const TPrintSettings Settings;
    const TSheetGeometry Geometry;
    TSheetMaker Maker;
};

// The sheets of a job: all of them, or those of a range (the first sheet
// starts at FromPage, the positions before it left blank).
struct TSheetPlan {
    int Sheets = 0;
    int FirstStart = 1;  // page the first sheet starts at
    int SheetBase = 1;   // first page of the first sheet
};

// Lays out the whole text in memory first, then plans the sheets, then draws them for each copy in
// one job. With range false, fromPage and toPage have no effect.
int Print(QPrinter& printer, const TPrintRequest& request, bool range, int fromPage, int toPage,
          int copies, int* pagesLaidOut = nullptr)
{
    if (pagesLaidOut != nullptr)
        *pagesLaidOut = 0;
    if (!PrintArgumentsValid(request.Settings, copies) || (range && fromPage < 1))
        return 0;
    TJobFrame frame(printer, request);
    auto& [timeStamp, paper, settings, geometry, maker] = frame;

    TPaginator paginator(maker.TextCanvas(), request.Text, geometry.LayoutRect(),
                         settings.LineNumber, settings.TabSize);
    // -1 stands for no limit. In a range the layout stops at toPage, so a last sheet with room for
    // more columns has no later page to show; a toPage of 0 or less lays out nothing.
    const int maxPages = range ? std::max(0, toPage) : -1;
    const std::int64_t length = std::int64_t(LayoutText(request.Text).size());
    // Cancelling is an exception: during the layout no job exists yet and it simply leaves the
    // function, during the sheets it passes through the handler that aborts the job.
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
    if (pagesLaidOut != nullptr)
        *pagesLaidOut = count;

    const int partition = settings.Partition;
    TSheetPlan plan;
    if (!range) {
        plan.Sheets = SheetsFor(count, partition);
    } else {
        plan.FirstStart = fromPage;
        // Pages 4 to 7 with two columns: the first sheet's own first page is 3, so 7 - 3 + 1 = 5
        // page positions need 3 sheets. A fromPage beyond toPage ends up beyond count too, and
        // prints nothing.
        plan.SheetBase = FirstPageOfSheet(fromPage, partition);
        const int last = std::min(toPage, count);
        plan.Sheets = fromPage > count ? 0 : SheetsFor(last - plan.SheetBase + 1, partition);
        // No sheet to print: no job either, or the printer would put out
        // (and a PDF file would be replaced by) one blank sheet.
        if (plan.Sheets == 0)
            return 0;
    }

    // The source points at the local page table, which therefore has to stay in place until the
    // last sheet is drawn.
    TSheetSource source{LayoutText(request.Text), &pages, count, request.FileName, timeStamp};
    TPrintJob job(printer, FileNameWithoutFolder(request.FileName));
    const std::int64_t allSheets = std::int64_t(plan.Sheets) * copies;
    try {
        for (int copy = 1; copy <= copies; ++copy) {
            for (int s = 1; s <= plan.Sheets; ++s) {
                // The first sheet starts at the asked page, the later ones at sheet boundaries:
                // with FirstStart 4, SheetBase 3 and two columns, the starts are 4, 5 and 7.
                const int start = s == 1 ? plan.FirstStart : plan.SheetBase + (s - 1) * partition;
                job.DrawSheet(maker, source, start, paper);
                report(TPrintProgress::TStage::Sheets, std::int64_t(copy - 1) * plan.Sheets + s, allSheets);
                if (s < plan.Sheets)
                    job.NewPage();
            }
            // Page breaks go between sheets and between copies, not after the very last sheet,
            // which would put out a blank one.
            if (copy < copies && plan.Sheets > 0)
                job.NewPage();
        }
    } catch (...) {
        // Whatever was thrown, a cancel or an error, the job is dropped before the caller sees the
        // same exception.
        job.Abort();
        throw;
    }
    job.End();
    if (!range)
        return count;
    // With fromPage 4 and 7 pages laid out this returns 4, while pagesLaidOut gets 7.
    return count >= fromPage ? count - fromPage + 1 : 0;
}

// Reads the source from its start a window at a time, until `take` says
// it has enough or the text ends.
void ReadInOrder(TTextSource& source, std::size_t windowBytes, const std::function<bool(std::string_view)>& take)
{
    std::string piece;
    for (std::int64_t at = 0;;) {
        piece.clear();
        source.Read(at, windowBytes, piece);
        // Read appends, so the piece is emptied before each call. A short piece is still handed to
        // take before the loop ends on it; a text that is an exact multiple of the window costs
        // one more read, which comes back empty.
        if (piece.empty() || !take(piece) || piece.size() < windowBytes)
            return;
        at += std::int64_t(piece.size());
    }
}

} // namespace

void TStringSource::Read(std::int64_t from, std::size_t length, std::string& out)
{
    // A start at or past the end adds nothing, which ReadInOrder takes as the end of the text;
    // substr would throw for a start past it.
    if (from < 0 || from >= std::int64_t(text_.size()))
        return;
    out.append(text_.substr(std::size_t(from), length));
}

// Reads the text once to count pages and once more per copy to draw, so the source must give the
// same bytes on every pass or the planned sheets no longer match.
int PrintTextSource(QPrinter& printer, const TPrintRequest& request, TTextSource& source, int copies,
                    int fromPage, int toPage, int* pagesLaidOut, std::size_t windowBytes)
{
    if (pagesLaidOut != nullptr)
        *pagesLaidOut = 0;
    const bool range = fromPage != 0;
    if (!PrintArgumentsValid(request.Settings, copies) || (range && fromPage < 1))
        return 0;
    // With a window of 0 bytes the first read would be empty and the text would look finished.
    windowBytes = std::max<std::size_t>(windowBytes, 1);
    TJobFrame frame(printer, request);
    auto& [timeStamp, paper, settings, geometry, maker] = frame;
    auto report = [&](TPrintProgress::TStage stage, std::int64_t done, std::int64_t total) {
        if (request.Progress && !request.Progress({stage, done, total}))
            throw EPrintCancelled();
    };

    // The pages first (up to the range's last), so that the progress knows
    // the sheets to come and a range past the end begins no job.
    const int maxPages = range ? std::max(0, toPage) : std::numeric_limits<int>::max();
    // The hint may be off, so the progress is capped at it; at least 1 keeps the total from being
    // zero for an empty text.
    const std::int64_t size = std::max<std::int64_t>(1, source.SizeHint());
    TWindowedLayout counting(maker.TextCanvas(), geometry.LayoutRect(), settings, windowBytes,
                             [](const TTextWindow&, std::string_view, const TPageTable&) {});
    ReadInOrder(source, windowBytes, [&](std::string_view piece) {
        counting.Add(piece);
        report(TPrintProgress::TStage::Layout, std::min(counting.Taken(), size), size);
        return counting.Pages() < maxPages && !counting.Ended();
    });
    // Pages arrive a window at a time and may overshoot: with toPage 10 and 14 pages counted,
    // count is 10. Finish is skipped once there are enough, as it would lay out the remaining text
    // for nothing.
    const int count = std::min(counting.Pages() >= maxPages ? counting.Pages() : counting.Finish(), maxPages);
    if (pagesLaidOut != nullptr)
        *pagesLaidOut = count;

    const int partition = settings.Partition;
    TSheetPlan plan;
    if (!range) {
        plan.Sheets = SheetsFor(count, partition);
    } else {
        plan.FirstStart = fromPage;
        plan.SheetBase = FirstPageOfSheet(fromPage, partition);
        plan.Sheets = fromPage > count ? 0 : SheetsFor(std::min(toPage, count) - plan.SheetBase + 1, partition);
        if (plan.Sheets == 0)
            return 0;
    }
    const int lastPage = range ? std::min(toPage, count) : count;
    const std::int64_t allSheets = std::int64_t(plan.Sheets) * copies;

    TPrintJob job(printer, FileNameWithoutFolder(request.FileName));
    try {
        std::int64_t played = 0;
        for (int copy = 1; copy <= copies; ++copy) {
            int sheet = 1; // the next to draw
            // Called from within Add and Finish for each stretch of finished pages. It draws the
            // planned sheets that start there and leaves sheet at the next one, which is how the
            // reading below knows when to stop.
            const auto draw = [&](const TTextWindow& window, std::string_view text, const TPageTable& table) {
                // FirstPage counts the pages before the window: with FirstPage 20 and 10 pages it
                // holds pages 21 to 30, and a sheet starting at page 23 is drawn as the window's
                // page 3.
                const int windowLast = window.FirstPage + window.Pages;
                while (sheet <= plan.Sheets) {
                    const int a = sheet == 1 ? plan.FirstStart : plan.SheetBase + (sheet - 1) * partition;
                    // This sheet begins in a later window. A window other than the last ends at a
                    // sheet boundary, so no sheet is split between two.
                    if (a > windowLast)
                        return;
                    // Count is cut at the last page wanted: with lastPage 25 in a window of pages
                    // 21 to 30 it is 5, and page 26 stays off the sheet.
                    const TSheetSource part{text, &table, std::min(window.Pages, lastPage - window.FirstPage),
                                            request.FileName, timeStamp, window.FirstPage};
                    // The break comes before each sheet but the job's first, since the next sheet
                    // may only turn up in a later window or copy.
                    if (sheet > 1 || copy > 1)
                        job.NewPage();
                    job.DrawSheet(maker, part, a - window.FirstPage, paper);
                    ++sheet;
                    report(TPrintProgress::TStage::Sheets, ++played, allSheets);
                }
            };
            // A layout consumes its text as it goes, so each copy starts a new one and reads from
            // the beginning again.
            TWindowedLayout drawing(maker.TextCanvas(), geometry.LayoutRect(), settings, windowBytes, draw);
            ReadInOrder(source, windowBytes, [&](std::string_view piece) {
                drawing.Add(piece);
                return sheet <= plan.Sheets && !drawing.Ended();
            });
            // The last pages are held back until the text is known to end; if all sheets are drawn
            // already, laying them out would be wasted.
            if (sheet <= plan.Sheets)
                drawing.Finish();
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

QString TimeStampText(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    const QTime time = when.time();
    // Milliseconds are not looked at: half a second past midnight still prints the date alone.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + locale.toString(time, LongTimeFormat(locale));
    return text;
}

// The line number setting may be negative, so its size is what is limited. PrintArgumentsProblem
// repeats these limits in its table; change both together, or a refused call gets no explanation.
bool PrintArgumentsValid(const TPrintSettings& s, int copies) noexcept
{
    return copies >= 1 && copies <= MaxCopies && s.TabSize >= 0 && s.TabSize <= MaxTabSize
        && std::abs(s.LineNumber) <= MaxLineNumber && s.Partition >= 1
        && s.Partition <= MaxPartition && s.PartitionGap >= 0 && s.PartitionGap <= MaxPartitionGap;
}

QString PrintArgumentsProblem(const TPrintSettings& s, int copies)
{
    const struct {
        const char* name;
        int value;
        int lowest;
        int highest;
    } values[] = {
        {"タブサイズ", s.TabSize, 0, MaxTabSize},
        {"行番号の桁数", s.LineNumber, -MaxLineNumber, MaxLineNumber},
        {"段組印刷の段数", s.Partition, 1, MaxPartition},
        {"段組印刷の各段の間隔", s.PartitionGap, 0, MaxPartitionGap},
        {"部数", copies, 1, MaxCopies},
    };
    // The first value out of range in table order is the one reported: 0 copies, with the rest in
    // order, gives "部数 0" and the range 1 to 1000.
    for (const auto& v : values)
        if (v.value < v.lowest || v.value > v.highest)
            return QStringLiteral("%1 %2 が範囲 (%3～%4) の外にあるため、印刷できません。")
                .arg(QString::fromUtf8(v.name))
                .arg(v.value)
                .arg(v.lowest)
                .arg(v.highest);
    return {};
}

int PrintText(QPrinter& printer, const TPrintRequest& request, int copies)
{
    return Print(printer, request, false, 1, 0, copies);
}

int PrintTextRange(QPrinter& printer, const TPrintRequest& request, int fromPage, int toPage,
                   int copies, int* pagesLaidOut)
{
    return Print(printer, request, true, fromPage, toPage, copies, pagesLaidOut);
}

namespace {
// The margins arrive as left, right, top, bottom but the settings take left, top, right, bottom,
// so the order of the list matters. The text is a view, whose bytes must live until the printing
// returns. Progress stays empty, so these jobs can't be cancelled through it.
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

// Returns 0 both for a refused argument and for a range past the end; the overload taking a
// printer tells them apart by pagesLaidOut.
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
