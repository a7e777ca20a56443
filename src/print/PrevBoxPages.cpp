// SPDX-License-Identifier: GPL-3.0-or-later
// The preview control's reading side: the count of a source's pages that
// goes on in the background, the windows of its text read again for the
// sheets shown, the text and first row of a page, and printing.
#include "print/PrevBox.h"
#include "print/PrevBoxDetail.h"

#include "model/RangeError.h"
#include "platform/App.h"
#include "print/PrintJob.h"
#include "print/PrintSheet.h"
#include "print/PrintTxt.h"

#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace peruka::print {

using prevbox::InRange;
using prevbox::TBusyCursor;

// --- the source: count and windows ----------------------------------------

void TPreviewBox::Fail(const std::exception& error)
{
    // Comes before the test of failed_, so a repeated failure still ends a count in progress.
    StopCounting();
    if (failed_)
        return;
    // Set before the handler runs: if the handler leads to another failed read, the nested call
    // returns above and the error is reported once.
    failed_ = true;
    if (OnSourceFailed)
        OnSourceFailed(this, error);
    else
        platform::ShowException(error);
}

void TPreviewBox::ReadShownWindows()
{
    if (!source_ || failed_)
        return;
    const int first = FirstPageOfSheet(startPage_, partition_);
    // The first sheet is looked up by startPage_ itself, which may lie inside a sheet; later ones
    // by their first page. With first 3, startPage_ 4 and partition_ 2 the pages looked up are 4,
    // 5, 7.
    const int sheets = std::min(SheetsFor(pageCount_ - first + 1, partition_), row_ * column_);
    // Only as many windows as are kept: a grid over more is read as it is
    // painted.
    std::vector<std::size_t> indexes;
    for (int j = 1; j <= sheets; ++j) {
        const std::size_t index = WindowIndexOf(j == 1 ? startPage_ : first + (j - 1) * partition_);
        if (std::find(indexes.begin(), indexes.end(), index) == indexes.end())
            indexes.push_back(index);
    }
    if (indexes.size() > kShownWindowsKept)
        return;
    try {
        // Called for its effect: each window read becomes the most recent in shownWindows_. With
        // no more indexes than kShownWindowsKept, the whole set is still there after the loop,
        // whatever was kept before. FirstPage counts the pages before a window, hence the + 1.
        for (const std::size_t index : indexes)
            (void)WindowOf(windows_[index].FirstPage + 1);
    } catch (const std::exception& error) {
        Fail(error);
    }
}

void TPreviewBox::CountAll()
{
    // An error from the source passes to the caller, and OnCounted is then not called.
    while (CountStep()) {
    }
    if (OnCounted)
        OnCounted(this);
}

void TPreviewBox::StopCounting()
{
    // The null pointer is what Counting() reports. windows_ and pageCount_ stay, so pages already
    // counted can still be shown.
    counting_.reset();
    if (countTimer_ != nullptr)
        countTimer_->stop();
}

bool TPreviewBox::CountStep()
{
    if (!counting_)
        return false;
    std::string piece;
    // countedText_ is the offset of the next read. It moves on after the read has succeeded, so a
    // read that throws leaves it in place.
    source_->Read(countedText_, WindowBytes, piece);
    countedText_ += std::int64_t(piece.size());
    if (!piece.empty())
        counting_->Add(piece);
    // A short piece marks the end of the text. A text of exactly two windows therefore takes a
    // third step, which reads nothing, skips Add and finishes the layout; an empty text finishes
    // in its first step.
    const bool end = piece.size() < WindowBytes || counting_->Ended();
    if (end)
        counting_->Finish();
    // Both totals must be taken before StopCounting, which destroys the layout they come from.
    pageCount_ = counting_->Pages();
    rowsCounted_ = counting_->NextRow() - 1;
    if (end)
        StopCounting();
    return !end;
}

void TPreviewBox::PaginateSource()
{
    StopCounting();
    StartLayout();
    TSheetMaker& maker = Maker();
    rowsCounted_ = 0;
    // Cleared together, because the Index of a kept window points into windows_. Anything left
    // from an earlier layout would pair old text with new page numbers.
    windows_.clear();
    shownWindows_.clear();
    countedText_ = 0;
    const TRect rect{0, 0, PartitionWidth(), PartitionHeight()};
    counting_ = std::make_unique<TWindowedLayout>(
        maker.TextCanvas(), rect, Settings(), WindowBytes,
        [this](const TTextWindow& window, std::string_view text, const TPageTable& table) {
            // Goes in first, since the copy kept below takes windows_.size() - 1 as its index.
            // That copy is cut at window.Cut, the same length WindowOf reads again.
            windows_.push_back(window);
            pageSize_ = std::max(pageSize_, window.LargestPage);
            // The first windows are the first shown: kept as laid out.
            if (shownWindows_.size() < 2)
                shownWindows_.push_back({windows_.size() - 1, std::string(text.substr(0, std::size_t(window.Cut))), table});
        });
    // The sheets shown first, and one page more for the next button.
    const int shown = row_ * column_ * partition_;
    {
        TBusyCursor busy(this);
        try {
            // With 1 row, 2 columns and 2 pages a sheet, shown is 4, so steps go on until a fifth
            // page is known or the text ends. A step adds a whole window and may go far past that.
            while (pageCount_ <= shown && CountStep()) {
            }
        } catch (...) {
            // An error in these first steps goes to the caller, not through Fail; the count is
            // ended first, so Counting() is false by then.
            StopCounting();
            throw;
        }
    }
    ShowPages();
    // A text that ended within the first steps needs no timer.
    if (!counting_)
        return;
    if (countTimer_ == nullptr) {
        countTimer_ = new QTimer(this);
        // A zero interval fires when the event loop has nothing else waiting, so input and
        // painting get their turn between windows. The timer is made and connected once, then
        // reused by later layouts.
        countTimer_->setInterval(0);
        connect(countTimer_, &QTimer::timeout, this, [this] {
            try {
                // Caught inside the slot, as Qt does not support exceptions passing through its
                // signal delivery. The last step stops this timer itself, through StopCounting.
                CountStep();
            } catch (const std::exception& error) {
                // The rest cannot be read (its file changed): the count
                // stops, and the window is told.
                Fail(error);
            }
            // Runs after a failure too, when Counting() has become false.
            if (OnCounted)
                OnCounted(this);
        });
    }
    countTimer_->start();
}

std::size_t TPreviewBox::WindowIndexOf(int page) const
{
    // Finds the first window with FirstPage >= page; the one before it holds the page. With
    // FirstPage values 0, 40 and 85, page 40 gives index 0 and page 41 index 1. A page past the
    // count gives the last window, and an empty list gives 0, which must not be used as an index.
    const auto after = std::upper_bound(windows_.begin(), windows_.end(), page,
                                        [](int p, const TTextWindow& w) { return p <= w.FirstPage; });
    return after == windows_.begin() ? 0 : std::size_t(after - windows_.begin() - 1);
}

const TPreviewBox::TShownWindow& TPreviewBox::WindowOf(int page)
{
    // The reference returned points into shownWindows_, and the next call may reorder or drop
    // entries, so finish with one window before asking for another.
    const std::size_t index = WindowIndexOf(page);
    for (std::size_t k = 0; k < shownWindows_.size(); ++k) {
        if (shownWindows_[k].Index != index)
            continue;
        // Moves the hit to the back as the most recent: A B C D with a hit on B becomes A C D B.
        std::rotate(shownWindows_.begin() + std::ptrdiff_t(k), shownWindows_.begin() + std::ptrdiff_t(k) + 1,
                    shownWindows_.end());
        return shownWindows_.back();
    }
    const TTextWindow& window = windows_[index];
    TShownWindow shown;
    shown.Index = index;
    source_->Read(window.TextStart, std::size_t(window.Cut), shown.Text);
    const TRect rect{0, 0, PartitionWidth(), PartitionHeight()};
    // Needs the rectangle and settings the count used, or the pages would not match windows_.
    // Reading and layout come before anything is dropped, so an error leaves the kept windows as
    // they were.
    shown.Table = TWindowedLayout::LayOutAgain(Maker().TextCanvas(), rect, Settings(), window, shown.Text);
    // A few windows: those of the sheets on the screen.
    if (shownWindows_.size() >= kShownWindowsKept)
        shownWindows_.erase(shownWindows_.begin());
    shownWindows_.push_back(std::move(shown));
    return shownWindows_.back();
}

TSheetSource TPreviewBox::SourceSheet(int a, int count, const QString& timeStamp, int& local)
{
    const TShownWindow& shown = WindowOf(a);
    const TTextWindow& window = windows_[shown.Index];
    // Page numbers become local to the window, still from 1: page 41 after 40 earlier pages is 1.
    // The page limit shrinks likewise: a count of 50 leaves 10 pages here, even if the window has
    // more. The result points at the kept table, so it is good until the next WindowOf.
    local = a - window.FirstPage;
    return {shown.Text, &shown.Table, std::min(window.Pages, count - window.FirstPage), fileName_, timeStamp,
            window.FirstPage};
}

// --- pages ----------------------------------------------------------------

std::string TPreviewBox::GetPageText(int index)
{
    if (!InRange(index, 1, pageCount_))
        throw ERangeError(QStringLiteral("%1 is not within the valid range of %2..%3")
                              .arg(index)
                              .arg(1)
                              .arg(pageCount_)
                              .toStdString());
    if (source_) {
        const TShownWindow& shown = WindowOf(index);
        const int local = index - windows_[shown.Index].FirstPage;
        // PageStart holds offsets within the window's text, and the entry after a page's own is
        // its end: local page 3 runs from entry 2 to entry 3.
        const auto from = std::size_t(shown.Table.PageStart[std::size_t(local - 1)]);
        const auto to = std::size_t(shown.Table.PageStart[std::size_t(local)]);
        return shown.Text.substr(from, to - from);
    }
    const TPageTable& t = livePages_ != nullptr ? *livePages_ : pages_;
    // The table's offsets apply to the view LayoutText returns, so the cut is made there and not
    // in text_ itself.
    const std::string_view text = LayoutText(text_);
    const std::size_t from = std::size_t(t.PageStart[std::size_t(index - 1)]);
    const std::size_t to = std::size_t(t.PageStart[std::size_t(index)]);
    return std::string(text.substr(from, to - from));
}

int TPreviewBox::GetPageLine(int index)
{
    if (!InRange(index, 1, pageCount_))
        throw ERangeError(QStringLiteral("%1 is not within the valid range of %2..%3")
                              .arg(index)
                              .arg(1)
                              .arg(pageCount_)
                              .toStdString());
    if (source_) {
        const TShownWindow& shown = WindowOf(index);
        return shown.Table.PageLine[std::size_t(index - windows_[shown.Index].FirstPage - 1)];
    }
    const TPageTable& t = livePages_ != nullptr ? *livePages_ : pages_;
    return t.PageLine[std::size_t(index - 1)];
}

// --- printing -------------------------------------------------------------

void TPreviewBox::PrintSheets(int firstStart, int sheetBase, int sheets, int copies)
{
    TSheetMaker& maker = Maker();
    const TSheetSource source = Source();
    QPrinter& printer = CurrentPrinter();
    TPrintJob job(printer, FileNameWithoutFolder(fileName_));
    try {
        for (int copy = 1; copy <= copies; ++copy) {
            for (int s = 1; s <= sheets; ++s) {
                // The first sheet may begin in mid-sheet; the others are counted from sheetBase.
                // With firstStart 4, sheetBase 3 and partition_ 2 the starts are 4, 5, 7.
                const int start = s == 1 ? firstStart : sheetBase + (s - 1) * partition_;
                if (const std::unique_ptr<QPicture> sheet = maker.RenderSheet(source, start))
                    job.PlaySheet(*sheet, paper_);
                // Page breaks go between sheets and between copies, none after the last, which
                // would feed a blank sheet. Two copies of three sheets take five breaks.
                if (s < sheets)
                    job.NewPage();
            }
            if (copy < copies)
                job.NewPage();
        }
    } catch (...) {
        job.Abort();
        throw;
    }
    job.End();
}

void TPreviewBox::PrintSource(int fromPage, int toPage, int copies,
                              const std::function<bool(const TPrintProgress&)>& progress)
{
    TPrintRequest request = SourceRequest();
    request.Progress = progress;
    // The count reads the same source: it waits until the job is over.
    const bool counting = countTimer_ != nullptr && countTimer_->isActive();
    if (counting)
        countTimer_->stop();
    // Restarts the count on every way out, including a cancelled job that throws. going is a
    // reference, so a count ended during the job is seen as null and the timer stays stopped.
    struct TResume {
        QTimer* timer;
        bool resume;
        const std::unique_ptr<TWindowedLayout>& going;
        ~TResume()
        {
            if (resume && going)
                timer->start();
        }
    } resume{countTimer_, counting, counting_};
    PrintTextSource(CurrentPrinter(), request, *source_, copies, fromPage, toPage);
}

void TPreviewBox::PrintAll(int copies, const std::function<bool(const TPrintProgress&)>& progress)
{
    if (pageCount_ == 0 || !InRange(copies, 1, MaxCopies))
        return;
    timeStamp_ = TimeStampText(QDateTime::currentDateTime());
    if (source_) {
        // Passes 0, 0 and not 1, pageCount_, because pageCount_ may still be growing while the
        // count goes on.
        PrintSource(0, 0, copies, progress);
        return;
    }
    PrintSheets(1, 1, PaperCount(), copies);
}

void TPreviewBox::PrintRange(int fromPage, int toPage, int copies,
                             const std::function<bool(const TPrintProgress&)>& progress)
{
    if (pageCount_ == 0 || !InRange(copies, 1, MaxCopies) || fromPage < 1 || toPage > pageCount_
        || toPage < fromPage)
        return;
    timeStamp_ = TimeStampText(QDateTime::currentDateTime());
    if (source_) {
        PrintSource(fromPage, toPage, copies, progress);
        return;
    }
    // c is how many pages of the first sheet precede the range. For pages 4 to 7 at 2 a sheet, c
    // is 1, and SheetsFor gets 5, the pages 3 to 7.
    const int c = (fromPage - 1) % partition_;
    const int sheets = SheetsFor(toPage + c - fromPage + 1, partition_);
    // No sheet may show pages beyond the range.
    struct TRestore {
        int& count;
        int saved;
        ~TRestore() { count = saved; }
    } restore{pageCount_, pageCount_};
    // Must precede PrintSheets, which takes its Source() at the start. restore has already saved
    // the real count and puts it back even if printing throws.
    pageCount_ = toPage;
    PrintSheets(fromPage, fromPage - c, sheets, copies);
}

} // namespace peruka::print
