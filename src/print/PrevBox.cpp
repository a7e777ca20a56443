// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrevBox.h"
#include "print/PrevBoxDetail.h"

#include "platform/App.h"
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

using prevbox::InRange;
using prevbox::TBusyCursor;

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
        // Render draws only while no picture is held, so without this the previous sheet would
        // stay on screen.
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
        // Leaving the box's list here is what lets the budget loop in NoteScreenPicture come to an
        // end.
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
        // A click needs a left press that began on this sheet and a release still inside it; it is
        // reported after the MouseUp.
        if (e->button() == Qt::LeftButton && pressed_ && rect().contains(e->position().toPoint()))
            box_->ImageClick(this);
        pressed_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override { box_->ImageMouseMove(this, e); }
    // Qt sends this in place of the second press, so pressed_ stays false and the release that
    // follows makes no second click.
    void mouseDoubleClickEvent(QMouseEvent* e) override { box_->ImageDblClick(this, e); }

private:
    void Render()
    {
        if (!cache_.isNull() || width() <= 0 || height() <= 0)
            return;
        cache_ = QPixmap(size());
        cache_.fill(Qt::transparent);
        // Registered as soon as it has its size, because the budget works from that. The newest
        // entry is not dropped, so the picture about to be drawn survives the call.
        box_->NoteScreenPicture(this);
        if (startPage_ <= 0 || paper_.DpiX <= 0 || paper_.DpiY <= 0)
            return;
        QPainter p(&cache_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The 150 extra units hold the frame: 50 before the paper, 50 of shadow beyond it and 50
        // after that. Paper 4960 wide thus spans 50 to 5010, and its shadow ends at 5060 of 5110.
        const double kx = double(width()) / (paper_.PaperWidth + 150);
        const double ky = double(height()) / (paper_.PaperHeight + 150);
        p.save();
        p.scale(kx, ky);
        // The shadow goes first, shifted by 50, and the white paper then covers all but its right
        // and bottom edges.
        p.fillRect(QRect(100, 100, paper_.PaperWidth, paper_.PaperHeight), QColor(128, 128, 128));
        p.setPen(QPen(Qt::black, 0, Qt::SolidLine));
        p.setBrush(Qt::white);
        p.drawRect(QRect(50, 50, paper_.PaperWidth, paper_.PaperHeight));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 0, Qt::DotLine));
        p.drawRect(QRect(paper_.OffsetLeft + 50, paper_.OffsetTop + 50, paper_.Width, paper_.Height));
        p.restore();
        p.save();
        // Moves the origin to the corner of the printable area before scaling, so the offsets are
        // multiplied by kx and ky here; the sheet is then drawn in printer pixels.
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
    // A value outside the range is ignored, not clamped, and reports no change.
    return InRange(value, lo, hi) && Take(field, value);
}

constexpr int MaxGrid = 16;
constexpr int MinRatio = 10;
constexpr int MaxRatio = 100;

} // namespace

int TabSizeForExtension(const QString& fileName)
{
    // The folder goes first, so that a dot in a folder name is not taken for the extension.
    // Comparison is in lower case: X.PAS gives 2, a name without a dot 8.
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
    // Margin setters clamp against paper_, so its minimum margins must be known before the first
    // one is called.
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
    // The maker holds the old option and is rebuilt on next use, while the page table is kept.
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
        // A changed tab size can move line breaks, so this needs a layout; Paginate redraws the
        // sheets with the new name as well.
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
    // Clamped before comparing: with a minimum of 17, setting 5 and then 10 gives 17 both times,
    // and the second call lays nothing out.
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
    // Margins are hundredths of an inch, the gap is printer pixels. Paper 4960 at 600 dpi with
    // margins of 50 and two partitions 100 apart gives (4960 - 300 - 300 - 100) / 2 = 2130.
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
    // Includes the 150 units of frame that Render allows for. Multiplying before dividing keeps
    // precision: paper 4960 at 600 dpi on a 96 dpi screen is 817, and 408 at ratio 50.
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
    // Filled by position, so the order must match the fields of TPrintSettings.
    return {tabSize_,     lineNumber_, leftMargin_,   topMargin_,  rightMargin_,
            bottomMargin_, partition_, partitionGap_, printOption_};
}

TSheetSource TPreviewBox::Source() const
{
    // While a layout runs, pages_ is empty and the paginator's table is the current one. The
    // result points to the table, so it must not be kept across a layout.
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
    // Built on first use from paper, settings and fonts, and not updated after that; whoever
    // changes one of them must reset maker_.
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
    // The share of the width that a picture's bounding rectangle gives back, in percent: 100 when
    // it returns as set, and also when there is no printable width.
    info.PictureRatioX = info.Width > 0 ? empty.boundingRect().width() * 100 / info.Width : 100;
    info.PictureRatioY = info.Height > 0 ? empty.boundingRect().height() * 100 / info.Height : 100;
    paper_ = info;
}

// The layout starts over: a new time stamp, the printer's paper as it is
// now, and no pages or sheets yet.
void TPreviewBox::StartLayout()
{
    timeStamp_ = TimeStampText(QDateTime::currentDateTime());
    UpdatePaperInfo();
    maker_.reset();
    (void)Maker();
    pageCount_ = 0;
    pageSize_ = 0;
    pages_ = TPageTable{};
    startPage_ = 1;
    imageCount_ = 0;
    ResetScroll();
}

// Page c begins: where it starts a sheet, the sheet before it is complete
// and is rendered. Gives that sheet's image (1-based), 0 for none.
int TPreviewBox::RenderSheetBefore(int c, int shown)
{
    if (partition_ != 1 && c % partition_ != 1)
        return 0;
    if (imageCount_ < shown) {
        ++imageCount_;
        if (imageCount_ == 1)
            return 0;
        // The previous sheet is complete: show it while the rest is counted.
        RenderImage(c - partition_, imageCount_ - 1);
        return imageCount_ - 1;
    }
    if (c == imageCount_ * partition_ + 1) {
        RenderImage(c - partition_, imageCount_);
        return imageCount_;
    }
    return 0;
}

// Laid out from the start of the text only: once the first sheet is shown,
// the whole text takes the start's place, and the layout goes on in it from
// page c (the pages so far lie wholly in the start, which ends at a line
// break, so the whole text gives them alike). True when the layout must
// start over on the whole text instead.
bool TPreviewBox::TakeWholeText(std::optional<TPaginator>& paginator, const TRect& rect, int c)
{
    if (!wholeText_)
        return false;
    const std::string start = std::exchange(text_, std::exchange(wholeText_, {})());
    if (text_.compare(0, start.size(), start) != 0)
        return true;
    const TPageTable before = paginator->Live();
    livePages_ = nullptr;
    paginator.emplace(Maker().TextCanvas(), text_, rect, lineNumber_, tabSize_);
    for (int p = 1; p < c; ++p) {
        paginator->BeginPage();
        paginator->FinishPage();
    }
    paginator->BeginPage();
    livePages_ = &paginator->Live();
    return paginator->Live().PageStart != before.PageStart || paginator->Live().PageLine != before.PageLine;
}

void TPreviewBox::Paginate()
{
    if (source_) {
        PaginateSource();
        return;
    }
    DoPreview();
    TBusyCursor busy(this);
    StartLayout();

    const TRect rect{0, 0, PartitionWidth(), PartitionHeight()};
    std::optional<TPaginator> paginator(std::in_place, Maker().TextCanvas(), text_, rect, lineNumber_, tabSize_);
    livePages_ = &paginator->Live();
    const int shown = row_ * column_;
    bool restart = false;
    try {
        while (paginator->HasMore() && !restart) {
            const int c = paginator->BeginPage();
            pageCount_ = c;
            if (const int k = RenderSheetBefore(c, shown); k > 0) {
                ShowFinishedSheet(k);
                if (k == 1 && TakeWholeText(paginator, rect, c))
                    restart = true;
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
    // Positions come from the size of the first image, so index 1 must be rendered before the
    // others. With three columns, index 5 lands one width across and one height down.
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
        // Takes the image out of screenPictures_ before deletion, or that list would keep a
        // dangling pointer.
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
    // DropScreenPicture removes the front entry, so the loop advances; the size is read before
    // that, as it becomes 0 afterwards. One picture stays even when it exceeds the budget alone.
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
    // During a layout images_ may still hold widgets beyond imageCount_, and those must not widen
    // the scroll area.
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
    // Puts positions from a sheet into viewport coordinates, the same system the control's own
    // handlers report in.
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
    // Any press sets this afresh, so pressing another button while the left one is down cancels
    // the pending click.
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
