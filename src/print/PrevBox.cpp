// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrevBox.h"

#include "model/RangeError.h"
#include "platform/App.h"
#include "print/PrintJob.h"
#include "print/PrintSheet.h"
#include "print/PrintTxt.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace peruka::print {

// One shown sheet: the sheet's drawing in printer pixels, with paper, shadow
// and printable area, at the preview's scale. The sheet is drawn when the
// image is first painted or asked for its picture, from the pages and the
// time stamp it was given, so that a layout shows its final page count
// without waiting for the sheets after the first. It is drawn straight
// onto the screen picture (a sheet picture recorded first and played after
// would cost the drawing twice over, and its stream's checks besides); the
// screen picture is kept until the sheet changes, so that sheets scrolled
// out of sight cost no drawing, and is drawn again from the box's pages
// when the memory budget dropped it.
class TSheetImage final : public QWidget {
public:
    explicit TSheetImage(TPreviewBox* box, QWidget* parent) : QWidget(parent), box_(box)
    {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

    // The sheet that starts at `startPage`, drawn from the box's pages with
    // `count` pages and `timeStamp`, as they are now.
    void SetSheet(int startPage, int count, const QString& timeStamp, const PaperInfo& paper, int width,
                  int height)
    {
        startPage_ = startPage;
        count_ = count;
        timeStamp_ = timeStamp;
        paper_ = paper;
        DropScreenPicture();
        setFixedSize(width, height);
        update();
    }

    void DetachSheet()
    {
        startPage_ = 0;
        DropScreenPicture();
    }

    void DropScreenPicture()
    {
        if (!cache_.isNull())
            box_->ForgetScreenPicture(this);
        cache_ = QPixmap();
    }

    [[nodiscard]] qint64 ScreenPictureBytes() const
    {
        return cache_.isNull() ? 0 : qint64(cache_.width()) * cache_.height() * 4;
    }

    [[nodiscard]] QImage Picture()
    {
        Render();
        return cache_.toImage();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        Render();
        QPainter p(this);
        p.drawPixmap(0, 0, cache_);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            pressed_ = true;
        box_->ImageMouseDown(this, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        box_->ImageMouseUp(this, e);
        if (e->button() == Qt::LeftButton && pressed_ && rect().contains(e->position().toPoint()))
            box_->ImageClick(this);
        pressed_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override { box_->ImageMouseMove(this, e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { box_->ImageDblClick(this, e); }

private:
    void Render()
    {
        if (!cache_.isNull() || width() <= 0 || height() <= 0)
            return;
        cache_ = QPixmap(size());
        cache_.fill(Qt::transparent);
        box_->NoteScreenPicture(this);
        if (startPage_ <= 0 || paper_.DpiX <= 0 || paper_.DpiY <= 0)
            return;
        QPainter p(&cache_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double kx = double(width()) / (paper_.PaperWidth + 150);
        const double ky = double(height()) / (paper_.PaperHeight + 150);
        p.save();
        p.scale(kx, ky);
        p.fillRect(QRect(100, 100, paper_.PaperWidth, paper_.PaperHeight), QColor(128, 128, 128));
        p.setPen(QPen(Qt::black, 0, Qt::SolidLine));
        p.setBrush(Qt::white);
        p.drawRect(QRect(50, 50, paper_.PaperWidth, paper_.PaperHeight));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 0, Qt::DotLine));
        p.drawRect(QRect(paper_.OffsetLeft + 50, paper_.OffsetTop + 50, paper_.Width, paper_.Height));
        p.restore();
        p.save();
        p.translate(QPointF((paper_.OffsetLeft + 50) * kx, (paper_.OffsetTop + 50) * ky));
        p.scale(kx, ky);
        box_->DrawShownSheet(p, startPage_, count_, timeStamp_);
        p.restore();
    }

    TPreviewBox* box_;
    int startPage_ = 0; // the sheet shown, 0 for none
    int count_ = 0;
    QString timeStamp_;
    PaperInfo paper_;
    QPixmap cache_;
    bool pressed_ = false;
};

namespace {

constexpr qint64 ScreenPictureBudget = qint64(256) << 20;

inline bool InRange(int v, int lo, int hi) noexcept
{
    return v >= lo && v <= hi;
}

// A property takes a new value (inside its range, where it has one); says
// whether it changed, so the setter lays out or redraws only then.
bool Take(int& field, int value) noexcept
{
    if (value == field)
        return false;
    field = value;
    return true;
}

bool Take(int& field, int value, int lo, int hi) noexcept
{
    return InRange(value, lo, hi) && Take(field, value);
}

// Busy cursor over the control for the length of a layout or a redraw.
class TBusyCursor {
public:
    explicit TBusyCursor(QWidget* w) : w_(w) { w_->setCursor(Qt::WaitCursor); }
    ~TBusyCursor() { w_->unsetCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    QWidget* w_;
};

constexpr int MaxGrid = 16;
constexpr int MinRatio = 10;
constexpr int MaxRatio = 100;

} // namespace

int TabSizeForExtension(const QString& fileName)
{
    const QString name = FileNameWithoutFolder(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    if (ext == QLatin1String(".pas"))
        return 2;
    if (ext == QLatin1String(".c") || ext == QLatin1String(".h") || ext == QLatin1String(".cpp")
        || ext == QLatin1String(".hpp"))
        return 4;
    return 8;
}

TPreviewBox::TPreviewBox(QWidget* owner) : QScrollArea(owner), container_(new QWidget)
{
    setWidgetResizable(false);
    container_->resize(0, 0);
    setWidget(container_);
    UpdatePaperInfo();
}

TPreviewBox::~TPreviewBox()
{
    // Last first, each after detaching its picture.
    FreeImagesBeyond(0);
}

// --- properties -----------------------------------------------------------

void TPreviewBox::SetSource(std::unique_ptr<TTextSource> source)
{
    text_.clear();
    wholeText_ = {};
    source_ = std::move(source);
    failed_ = false;
    Paginate();
}

void TPreviewBox::Fail(const std::exception& error)
{
    StopCounting();
    if (failed_)
        return;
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
        for (const std::size_t index : indexes)
            (void)WindowOf(windows_[index].FirstPage + 1);
    } catch (const std::exception& error) {
        Fail(error);
    }
}

void TPreviewBox::CountAll()
{
    while (CountStep()) {
    }
    if (OnCounted)
        OnCounted(this);
}

void TPreviewBox::StopCounting()
{
    counting_.reset();
    if (countTimer_ != nullptr)
        countTimer_->stop();
}

bool TPreviewBox::CountStep()
{
    if (!counting_)
        return false;
    std::string piece;
    source_->Read(countedText_, WindowBytes, piece);
    countedText_ += std::int64_t(piece.size());
    if (!piece.empty())
        counting_->Add(piece);
    const bool end = piece.size() < WindowBytes || counting_->Ended();
    if (end)
        counting_->Finish();
    pageCount_ = counting_->Pages();
    rowsCounted_ = counting_->NextRow() - 1;
    if (end)
        StopCounting();
    return !end;
}

void TPreviewBox::PaginateSource()
{
    timeStamp_ = TimeStampText(QDateTime::currentDateTime());
    UpdatePaperInfo();
    maker_.reset();
    TSheetMaker& maker = Maker();
    StopCounting();
    pageCount_ = 0;
    pageSize_ = 0;
    rowsCounted_ = 0;
    pages_ = TPageTable{};
    startPage_ = 1;
    imageCount_ = 0;
    ResetScroll();
    windows_.clear();
    shownWindows_.clear();
    countedText_ = 0;
    const TRect rect{0, 0, PartitionWidth(), PartitionHeight()};
    counting_ = std::make_unique<TWindowedLayout>(
        maker.TextCanvas(), rect, Settings(), WindowBytes,
        [this](const TTextWindow& window, std::string_view text, const TPageTable& table) {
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
            while (pageCount_ <= shown && CountStep()) {
            }
        } catch (...) {
            StopCounting();
            throw;
        }
    }
    ShowPages();
    if (!counting_)
        return;
    if (countTimer_ == nullptr) {
        countTimer_ = new QTimer(this);
        countTimer_->setInterval(0);
        connect(countTimer_, &QTimer::timeout, this, [this] {
            try {
                CountStep();
            } catch (const std::exception& error) {
                // The rest cannot be read (its file changed): the count
                // stops, and the window is told.
                Fail(error);
            }
            if (OnCounted)
                OnCounted(this);
        });
    }
    countTimer_->start();
}

std::size_t TPreviewBox::WindowIndexOf(int page) const
{
    const auto after = std::upper_bound(windows_.begin(), windows_.end(), page,
                                        [](int p, const TTextWindow& w) { return p <= w.FirstPage; });
    return after == windows_.begin() ? 0 : std::size_t(after - windows_.begin() - 1);
}

const TPreviewBox::TShownWindow& TPreviewBox::WindowOf(int page)
{
    const std::size_t index = WindowIndexOf(page);
    for (std::size_t k = 0; k < shownWindows_.size(); ++k) {
        if (shownWindows_[k].Index != index)
            continue;
        std::rotate(shownWindows_.begin() + std::ptrdiff_t(k), shownWindows_.begin() + std::ptrdiff_t(k) + 1,
                    shownWindows_.end());
        return shownWindows_.back();
    }
    const TTextWindow& window = windows_[index];
    TShownWindow shown;
    shown.Index = index;
    source_->Read(window.TextStart, std::size_t(window.Cut), shown.Text);
    const TRect rect{0, 0, PartitionWidth(), PartitionHeight()};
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
    local = a - window.FirstPage;
    return {shown.Text, &shown.Table, std::min(window.Pages, count - window.FirstPage), fileName_, timeStamp,
            window.FirstPage};
}

void TPreviewBox::SetText(std::string text)
{
    source_.reset();
    StopCounting();
    windows_.clear();
    shownWindows_.clear();
    text_ = std::move(text);
    wholeText_ = {};
    Paginate();
}

void TPreviewBox::SetText(std::string start, std::function<std::string()> whole)
{
    source_.reset();
    StopCounting();
    windows_.clear();
    shownWindows_.clear();
    // Whole lines only: the start's last line may go on in the text, and a
    // CR at its end may be the first half of a CR LF.
    std::size_t cut = start.find_last_of('\n');
    const std::size_t cr = start.size() >= 2 ? start.find_last_of('\r', start.size() - 2) : std::string::npos;
    cut = std::max(cut == std::string::npos ? 0 : cut + 1, cr == std::string::npos ? 0 : cr + 1);
    start.resize(cut);
    text_ = std::move(start);
    wholeText_ = std::move(whole);
    Paginate();
}

void TPreviewBox::SetColumn(int value)
{
    if (Take(column_, value, 1, MaxGrid))
        ShowPages();
}

void TPreviewBox::SetRow(int value)
{
    if (Take(row_, value, 1, MaxGrid))
        ShowPages();
}

void TPreviewBox::SetStartPage(int value)
{
    if (Take(startPage_, value, 1, pageCount_))
        ShowPages();
}

void TPreviewBox::SetRatio(int value)
{
    if (Take(ratio_, value, MinRatio, MaxRatio))
        ShowPages();
}

void TPreviewBox::SetFont(const platform::FontSpec& font)
{
    font_ = font;
    Paginate();
}

void TPreviewBox::SetPrintOption(int value)
{
    if (!InRange(value, 0, 7) || value == printOption_)
        return;
    printOption_ = value;
    maker_.reset();
    ShowPages();
}

void TPreviewBox::SetOptionFont(const platform::FontSpec& font)
{
    optionFont_ = font;
    maker_.reset();
    ShowPages();
}

void TPreviewBox::SetFileName(const QString& name)
{
    fileName_ = name;
    if (defaultExt_) {
        const int t = TabSizeForExtension(fileName_);
        if (t != tabSize_) {
            tabSize_ = t;
            Paginate();
            return;
        }
    }
    ShowPages();
}

void TPreviewBox::SetTabSize(int value)
{
    if (!InRange(value, 0, MaxTabSize) || defaultExt_)
        return;
    tabSize_ = value;
    Paginate();
}

void TPreviewBox::SetDefaultExt(bool value)
{
    if (value == defaultExt_)
        return;
    defaultExt_ = value;
    if (value)
        SetFileName(fileName_);
}

void TPreviewBox::SetLineNumber(int value)
{
    if (Take(lineNumber_, value, -MaxLineNumber, MaxLineNumber))
        Paginate();
}

int TPreviewBox::LineCount() const noexcept
{
    if (source_)
        return rowsCounted_;
    if (pages_.PageLine.empty())
        return 0;
    return pages_.PageLine.back() - 1;
}

void TPreviewBox::SetPILeftMargin(int value)
{
    if (Take(leftMargin_, ClampPreviewMargin(value, paper_.MinLeftMargin)))
        Paginate();
}

void TPreviewBox::SetPITopMargin(int value)
{
    if (Take(topMargin_, ClampPreviewMargin(value, paper_.MinTopMargin)))
        Paginate();
}

void TPreviewBox::SetPIRightMargin(int value)
{
    if (Take(rightMargin_, ClampPreviewMargin(value, paper_.MinRightMargin)))
        Paginate();
}

void TPreviewBox::SetPIBottomMargin(int value)
{
    if (Take(bottomMargin_, ClampPreviewMargin(value, paper_.MinBottomMargin)))
        Paginate();
}

void TPreviewBox::SetPartition(int value)
{
    if (Take(partition_, value, 1, MaxPartition))
        Paginate();
}

void TPreviewBox::SetPartitionGap(int value)
{
    if (Take(partitionGap_, value, 0, MaxPartitionGap))
        Paginate();
}

int TPreviewBox::PartitionWidth() const noexcept
{
    return (paper_.PaperWidth - paper_.DpiX * leftMargin_ / 100 - paper_.DpiX * rightMargin_ / 100
            - (partition_ - 1) * partitionGap_)
         / partition_;
}

int TPreviewBox::PartitionHeight() const noexcept
{
    return paper_.PaperHeight - paper_.DpiY * topMargin_ / 100 - paper_.DpiY * bottomMargin_ / 100;
}

int TPreviewBox::PaperCount() const noexcept
{
    return SheetsFor(pageCount_, partition_);
}

int TPreviewBox::ImageWidth() const noexcept
{
    if (paper_.DpiX <= 0)
        return 0;
    return (paper_.PaperWidth + 150) * paper_.ScreenDpiX / paper_.DpiX * ratio_ / 100;
}

int TPreviewBox::ImageHeight() const noexcept
{
    if (paper_.DpiY <= 0)
        return 0;
    return (paper_.PaperHeight + 150) * paper_.ScreenDpiY / paper_.DpiY * ratio_ / 100;
}

int TPreviewBox::PreviewWidth() const noexcept
{
    return std::min(column_, imageCount_) * ImageWidth();
}

int TPreviewBox::PreviewHeight() const noexcept
{
    return SheetsFor(imageCount_, column_) * ImageHeight();
}

// --- layout and drawing ---------------------------------------------------

TPrintSettings TPreviewBox::Settings() const noexcept
{
    return {tabSize_,     lineNumber_, leftMargin_,   topMargin_,  rightMargin_,
            bottomMargin_, partition_, partitionGap_, printOption_};
}

TSheetSource TPreviewBox::Source() const
{
    return {LayoutText(text_), livePages_ != nullptr ? livePages_ : &pages_, pageCount_, fileName_,
            timeStamp_};
}

TPrintRequest TPreviewBox::SourceRequest() const
{
    TPrintRequest request;
    request.FileName = fileName_;
    request.Font = font_;
    request.OptionFont = optionFont_;
    request.Settings = Settings();
    return request;
}

TSheetMaker& TPreviewBox::Maker()
{
    if (!maker_)
        maker_ = std::make_unique<TSheetMaker>(paper_, Settings(), font_, optionFont_);
    return *maker_;
}

void TPreviewBox::UpdatePaperInfo()
{
    PaperInfo info = GetPaperInfo(CurrentPrinter());
    info.ScreenDpiX = logicalDpiX();
    info.ScreenDpiY = logicalDpiY();
    QPicture empty;
    empty.setBoundingRect(QRect(0, 0, info.Width, info.Height));
    info.PictureRatioX = info.Width > 0 ? empty.boundingRect().width() * 100 / info.Width : 100;
    info.PictureRatioY = info.Height > 0 ? empty.boundingRect().height() * 100 / info.Height : 100;
    paper_ = info;
}

void TPreviewBox::Paginate()
{
    if (source_) {
        PaginateSource();
        return;
    }
    DoPreview();
    TBusyCursor busy(this);
    timeStamp_ = TimeStampText(QDateTime::currentDateTime());
    UpdatePaperInfo();
    maker_.reset();
    TSheetMaker& maker = Maker();

    pageCount_ = 0;
    pageSize_ = 0;
    pages_ = TPageTable{};
    startPage_ = 1;
    imageCount_ = 0;
    ResetScroll();

    const TRect rect{0, 0, PartitionWidth(), PartitionHeight()};
    std::optional<TPaginator> paginator(std::in_place, maker.TextCanvas(), text_, rect, lineNumber_, tabSize_);
    livePages_ = &paginator->Live();
    const int shown = row_ * column_;
    // Laid out from the start of the text only: once the first sheet is
    // shown, the whole text takes the start's place, and the layout goes on
    // in it from the same page (the pages so far lie wholly in the start,
    // which ends at a line break, so the whole text gives them alike).
    bool restart = false;
    auto takeWholeText = [&](int c) {
        if (!wholeText_)
            return;
        const std::string start = std::exchange(text_, std::exchange(wholeText_, {})());
        if (text_.compare(0, start.size(), start) != 0) {
            restart = true;
            return;
        }
        const TPageTable before = paginator->Live();
        livePages_ = nullptr;
        paginator.emplace(maker.TextCanvas(), text_, rect, lineNumber_, tabSize_);
        for (int p = 1; p < c; ++p) {
            paginator->BeginPage();
            paginator->FinishPage();
        }
        paginator->BeginPage();
        livePages_ = &paginator->Live();
        if (paginator->Live().PageStart != before.PageStart || paginator->Live().PageLine != before.PageLine)
            restart = true;
    };
    auto showFinished = [&](int k, int c) {
        ShowFinishedSheet(k);
        if (k == 1)
            takeWholeText(c);
    };
    try {
        while (paginator->HasMore() && !restart) {
            const int c = paginator->BeginPage();
            pageCount_ = c;
            if (partition_ == 1 || c % partition_ == 1) {
                if (imageCount_ < shown) {
                    ++imageCount_;
                    if (imageCount_ > 1) {
                        // The previous sheet is complete: show it while the rest is counted.
                        RenderImage(c - partition_, imageCount_ - 1);
                        showFinished(imageCount_ - 1, c);
                    }
                } else if (c == imageCount_ * partition_ + 1) {
                    RenderImage(c - partition_, imageCount_);
                    showFinished(imageCount_, c);
                }
            }
            if (restart)
                break;
            const int bytes = paginator->FinishPage();
            pageSize_ = std::max(pageSize_, bytes);
            // The shown sheets are laid out: the rest is only counted, on
            // every core there is.
            if (c > shown * partition_ && !wholeText_) {
                const TPageTable all = paginator->RunShared(LayoutThreads());
                for (std::size_t p = std::size_t(c); p + 1 < all.PageStart.size(); ++p)
                    pageSize_ = std::max(pageSize_, all.PageStart[p + 1] - all.PageStart[p]);
                break;
            }
        }
    } catch (...) {
        livePages_ = nullptr;
        wholeText_ = {};
        pages_ = paginator->Table();
        pageCount_ = pages_.Count();
        throw;
    }
    livePages_ = nullptr;
    // The start ran out before the first sheet was whole, or the whole text
    // does not begin with it: lay the whole text out from its first page.
    if (wholeText_) {
        text_ = std::exchange(wholeText_, {})();
        restart = true;
    }
    if (restart) {
        Paginate();
        return;
    }
    pages_ = paginator->Table();
    pageCount_ = pages_.Count();

    if (imageCount_ * partition_ >= pageCount_ && imageCount_ > 0) {
        RenderImage(imageCount_ * partition_ - partition_ + 1, imageCount_);
        ShowFinishedSheet(imageCount_);
    }
    FreeImagesBeyond(imageCount_);
    FitContainer();
    DoPreviewed();
}

// The first sheet is painted at once, so that the user sees the text while
// the rest is counted; the others are painted at the next paint pass, which
// follows the layout directly: painting each of them in between would make
// the whole layout take longer than counting the text does.
void TPreviewBox::ShowFinishedSheet(int k)
{
    TSheetImage* image = images_[std::size_t(k - 1)];
    if (k == 1)
        image->repaint();
    else
        image->update();
}

void TPreviewBox::ShowPages()
{
    DoPreview();
    TBusyCursor busy(this);
    timeStamp_ = TimeStampText(QDateTime::currentDateTime());
    if (startPage_ < 1 || startPage_ > pageCount_)
        startPage_ = 1;
    ReadShownWindows();
    const int first = FirstPageOfSheet(startPage_, partition_);
    const int sheets = SheetsFor(pageCount_ - first + 1, partition_);
    imageCount_ = std::min(sheets, row_ * column_);
    FreeImagesBeyond(imageCount_);
    ResetScroll();
    for (int j = 1; j <= imageCount_; ++j)
        RenderImage(j == 1 ? startPage_ : first + (j - 1) * partition_, j);
    FitContainer();
    DoPreviewed();
}

void TPreviewBox::Clear()
{
    SetText(std::string());
    SetFileName(QString());
}

void TPreviewBox::RenderImage(int startPage, int imageIndex)
{
    if (!InRange(startPage, 1, pageCount_) || !InRange(imageIndex, 1, imageCount_))
        return;
    while (int(images_.size()) < imageIndex) {
        auto* image = new TSheetImage(this, container_);
        images_.push_back(image);
        image->show();
    }
    TSheetImage* image = images_[std::size_t(imageIndex - 1)];
    image->DetachSheet();
    const int w = imageIndex == 1 ? 0 : images_[0]->width();
    const int h = imageIndex == 1 ? 0 : images_[0]->height();
    image->move(w * ((imageIndex - 1) % column_), ((imageIndex - 1) / column_) * h);
    image->SetSheet(startPage, pageCount_, timeStamp_, paper_, ImageWidth(), ImageHeight());
    FitContainer();
}

void TPreviewBox::DrawShownSheet(QPainter& painter, int startPage, int count, const QString& timeStamp)
{
    if (source_) {
        // A window that can no longer be read (its file changed) is never
        // drawn as an empty sheet: the sheet is struck through, and the
        // window is told once the paint is over.
        try {
            if (failed_)
                throw std::runtime_error("");
            int local = 0;
            const TSheetSource sheet = SourceSheet(startPage, count, timeStamp, local);
            Maker().DrawSheetOn(painter, sheet, local);
        } catch (const std::exception& error) {
            painter.fillRect(QRect(0, 0, paper_.Width, paper_.Height), QBrush(Qt::gray, Qt::DiagCrossPattern));
            if (!failed_)
                QTimer::singleShot(0, this, [this, what = std::string(error.what())] {
                    Fail(std::runtime_error(what));
                });
        }
        return;
    }
    TSheetSource source = Source();
    source.Count = count;
    source.TimeStamp = timeStamp;
    Maker().DrawSheetOn(painter, source, startPage);
}

void TPreviewBox::FreeImagesBeyond(int count)
{
    while (int(images_.size()) > std::max(0, count)) {
        TSheetImage* image = images_.back();
        images_.pop_back();
        image->DetachSheet();
        delete image;
    }
}

void TPreviewBox::NoteScreenPicture(TSheetImage* image)
{
    ForgetScreenPicture(image);
    screenPictures_.push_back(image);
    qint64 total = 0;
    for (TSheetImage* i : screenPictures_)
        total += i->ScreenPictureBytes();
    while (total > ScreenPictureBudget && screenPictures_.size() > 1) {
        TSheetImage* oldest = screenPictures_.front();
        total -= oldest->ScreenPictureBytes();
        oldest->DropScreenPicture();
    }
}

void TPreviewBox::ForgetScreenPicture(TSheetImage* image)
{
    std::erase(screenPictures_, image);
}

void TPreviewBox::ResetScroll()
{
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void TPreviewBox::FitContainer()
{
    int right = 0;
    int bottom = 0;
    for (int k = 0; k < std::min(int(images_.size()), imageCount_); ++k) {
        const QRect g = images_[std::size_t(k)]->geometry();
        right = std::max(right, g.x() + g.width());
        bottom = std::max(bottom, g.y() + g.height());
    }
    container_->resize(right, bottom);
}

QWidget* TPreviewBox::Image(int k) const
{
    return InRange(k, 1, int(images_.size())) ? images_[std::size_t(k - 1)] : nullptr;
}

QImage TPreviewBox::ImagePicture(int k) const
{
    return InRange(k, 1, int(images_.size())) ? images_[std::size_t(k - 1)]->Picture() : QImage();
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
        const auto from = std::size_t(shown.Table.PageStart[std::size_t(local - 1)]);
        const auto to = std::size_t(shown.Table.PageStart[std::size_t(local)]);
        return shown.Text.substr(from, to - from);
    }
    const TPageTable& t = livePages_ != nullptr ? *livePages_ : pages_;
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
                const int start = s == 1 ? firstStart : sheetBase + (s - 1) * partition_;
                if (const std::unique_ptr<QPicture> sheet = maker.RenderSheet(source, start))
                    job.PlaySheet(*sheet, paper_);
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
    const int c = (fromPage - 1) % partition_;
    const int sheets = SheetsFor(toPage + c - fromPage + 1, partition_);
    // No sheet may show pages beyond the range.
    struct TRestore {
        int& count;
        int saved;
        ~TRestore() { count = saved; }
    } restore{pageCount_, pageCount_};
    pageCount_ = toPage;
    PrintSheets(fromPage, fromPage - c, sheets, copies);
}

// --- events ---------------------------------------------------------------

void TPreviewBox::DoPreview()
{
    if (OnPreview)
        OnPreview(this);
}

void TPreviewBox::DoPreviewed()
{
    if (OnPreviewed)
        OnPreviewed(this);
}

QPoint TPreviewBox::ToControl(QWidget* image, QPoint local) const
{
    return image->mapTo(viewport(), local);
}

void TPreviewBox::ImageClick(QWidget*)
{
    emit Click();
}

// The second press of a double click is a press as well (the preview window
// zooms on every press).
void TPreviewBox::ImageDblClick(QWidget* image, QMouseEvent* e)
{
    emit MouseDown(e->button(), e->modifiers(), ToControl(image, e->position().toPoint()));
    emit DblClick();
}

void TPreviewBox::ImageMouseDown(QWidget* image, QMouseEvent* e)
{
    emit MouseDown(e->button(), e->modifiers(), ToControl(image, e->position().toPoint()));
}

void TPreviewBox::ImageMouseMove(QWidget* image, QMouseEvent* e)
{
    emit MouseMove(e->modifiers(), ToControl(image, e->position().toPoint()));
}

void TPreviewBox::ImageMouseUp(QWidget* image, QMouseEvent* e)
{
    emit MouseUp(e->button(), e->modifiers(), ToControl(image, e->position().toPoint()));
}

// Events on the control's own area arrive from the viewport in its
// coordinates.
void TPreviewBox::mousePressEvent(QMouseEvent* e)
{
    leftPressed_ = e->button() == Qt::LeftButton;
    emit MouseDown(e->button(), e->modifiers(), e->position().toPoint());
}

void TPreviewBox::mouseReleaseEvent(QMouseEvent* e)
{
    emit MouseUp(e->button(), e->modifiers(), e->position().toPoint());
    if (e->button() == Qt::LeftButton && leftPressed_)
        emit Click();
    leftPressed_ = false;
}

void TPreviewBox::mouseMoveEvent(QMouseEvent* e)
{
    emit MouseMove(e->modifiers(), e->position().toPoint());
}

void TPreviewBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    emit MouseDown(e->button(), e->modifiers(), e->position().toPoint());
    emit DblClick();
}

} // namespace peruka::print
