// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrintTxt.h"

#include "print/PrintSheet.h"

#include <QLocale>
#include <QPrinter>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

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

// What every print job works out from the printer before its first sheet:
// the time stamp of its headers, the paper, the settings with margins the
// paper allows, where the text goes, and the sheet maker.
struct TJobFrame {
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
    if (pagesLaidOut != nullptr)
        *pagesLaidOut = count;

    const int partition = settings.Partition;
    TSheetPlan plan;
    if (!range) {
        plan.Sheets = SheetsFor(count, partition);
    } else {
        plan.FirstStart = fromPage;
        plan.SheetBase = FirstPageOfSheet(fromPage, partition);
        const int last = std::min(toPage, count);
        plan.Sheets = fromPage > count ? 0 : SheetsFor(last - plan.SheetBase + 1, partition);
        // No sheet to print: no job either, or the printer would put out
        // (and a PDF file would be replaced by) one blank sheet.
        if (plan.Sheets == 0)
            return 0;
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

// One pass over a text written in pieces, laid out a window at a time. A
// window is cut after its last line break and starts where a page starts,
// so its pages are those of the whole text (a row never runs over a line
// break), but for its last sheet, which may go on in the next window: that
// sheet's text is carried into it. Each window's whole sheets go to
// `sheets`, numbered on from the pages before them.
class TWindowedLayout {
public:
    using TSheets = std::function<void(const TSheetSource& source, int sheets)>;

    TWindowedLayout(TPrintCanvas& canvas, const TRect& rect, const TPrintSettings& settings, std::size_t windowBytes,
                    TSheets sheets)
        : canvas_(canvas), rect_(rect), settings_(settings), windowBytes_(std::max<std::size_t>(windowBytes, 1)),
          sheets_(std::move(sheets))
    {
    }

    void Add(std::string_view piece)
    {
        if (ended_)
            return;
        window_.append(piece);
        taken_ += std::int64_t(piece.size());
        if (window_.size() >= windowBytes_ + carried_)
            Lay(false);
    }

    // Lays out what is left; the pages of the whole text.
    int Finish()
    {
        if (!ended_)
            Lay(true);
        return pageBase_;
    }

    [[nodiscard]] std::int64_t Taken() const noexcept { return taken_; }

private:
    void Lay(bool last)
    {
        std::size_t cut = window_.size();
        // A layout ends at a zero byte, as LayoutText ends the whole text.
        if (const std::size_t zero = window_.find('\0', carried_); zero != std::string::npos) {
            cut = zero;
            last = true;
        } else if (!last) {
            // After the last LF, or the last CR that is not the window's last
            // byte (the LF of its CR LF may be in the next piece).
            const std::size_t lf = window_.rfind('\n');
            const std::size_t cr = window_.size() >= 2 ? window_.rfind('\r', window_.size() - 2) : std::string::npos;
            const std::size_t end = std::max(lf == std::string::npos ? 0 : lf + 1, cr == std::string::npos ? 0 : cr + 1);
            if (end <= carried_) {
                carried_ = window_.size();  // one line longer than a window: wait for its end
                return;
            }
            cut = end;
        }
        const std::string_view text(window_.data(), cut);
        TPaginator paginator(canvas_, text, rect_, settings_.LineNumber, settings_.TabSize, number_);
        const TPageTable table = paginator.RunShared(LayoutThreads());
        const int pages = table.Count();
        // A page that took nothing ends the whole layout there.
        if (std::size_t(table.PageStart.back()) < cut)
            last = true;
        const int keep = last || pages == 0 ? pages : FirstPageOfSheet(pages, settings_.Partition) - 1;
        if (keep > 0)
            sheets_({text, &table, keep, {}, {}, pageBase_}, SheetsFor(keep, settings_.Partition));
        pageBase_ += keep;
        if (last) {
            ended_ = true;
            std::string().swap(window_);
            return;
        }
        number_ = table.PageLine[std::size_t(keep)];
        window_.erase(0, std::size_t(table.PageStart[std::size_t(keep)]));
        carried_ = 0;
    }

    TPrintCanvas& canvas_;
    TRect rect_;
    TPrintSettings settings_;
    std::size_t windowBytes_;
    TSheets sheets_;
    std::string window_;
    std::size_t carried_ = 0;  // bytes of the window already searched for a cut
    int pageBase_ = 0;
    int number_ = 1;
    bool ended_ = false;
    std::int64_t taken_ = 0;
};

} // namespace

int PrintTextPieces(QPrinter& printer, const TPrintRequest& request, TTextPieces& pieces, int copies,
                    std::size_t windowBytes)
{
    if (!PrintArgumentsValid(request.Settings, copies))
        return 0;
    TJobFrame frame(printer, request);
    auto& [timeStamp, paper, settings, geometry, maker] = frame;
    auto report = [&](TPrintProgress::TStage stage, std::int64_t done, std::int64_t total) {
        if (request.Progress && !request.Progress({stage, done, total}))
            throw EPrintCancelled();
    };

    // The pages first, so that the progress knows the sheets to come.
    const std::int64_t size = std::max<std::int64_t>(1, pieces.Size());
    TWindowedLayout counting(maker.TextCanvas(), geometry.LayoutRect(), settings, windowBytes,
                             [](const TSheetSource&, int) {});
    std::int64_t reported = 0;
    pieces.Write([&](std::string_view piece) {
        counting.Add(piece);
        if (request.Progress && counting.Taken() - reported >= std::int64_t(windowBytes)) {
            reported = counting.Taken();
            report(TPrintProgress::TStage::Layout, std::min(reported, size), size);
        }
    });
    const int count = counting.Finish();
    const int sheets = SheetsFor(count, settings.Partition);
    const std::int64_t allSheets = std::int64_t(sheets) * copies;

    TPrintJob job(printer, FileNameWithoutFolder(request.FileName));
    try {
        std::int64_t played = 0;
        for (int copy = 1; copy <= copies; ++copy) {
            int sheet = 0;
            TWindowedLayout drawing(maker.TextCanvas(), geometry.LayoutRect(), settings, windowBytes,
                                    [&](const TSheetSource& part, int partSheets) {
                                        TSheetSource source = part;
                                        source.FileName = request.FileName;
                                        source.TimeStamp = timeStamp;
                                        for (int s = 1; s <= partSheets && sheet < sheets; ++s) {
                                            if (sheet > 0 || copy > 1)
                                                job.NewPage();
                                            job.DrawSheet(maker, source, 1 + (s - 1) * settings.Partition, paper);
                                            ++sheet;
                                            report(TPrintProgress::TStage::Sheets, ++played, allSheets);
                                        }
                                    });
            pieces.Write([&](std::string_view piece) { drawing.Add(piece); });
            drawing.Finish();
        }
    } catch (...) {
        job.Abort();
        throw;
    }
    job.End();
    return count;
}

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
