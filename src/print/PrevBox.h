// SPDX-License-Identifier: GPL-3.0-or-later
// The preview control: lays a text out exactly as the printer will and shows
// a grid of sheet images, Row rows of Column sheets from the sheet that holds
// StartPage, at Ratio percent of real size. It can print all pages or a
// range itself, and builds the paper information report.
#pragma once

#include "platform/Font.h"
#include "print/PaperInfo.h"
#include "print/PrintLayout.h"
#include "print/PrintWindows.h"

#include <QPoint>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMouseEvent;
class QPainter;
class QPicture;
class QTimer;

namespace peruka::print {

class TSheetMaker;
class TSheetImage;
class TTextSource;
struct TPrintRequest;
struct TPrintProgress;

class TPreviewBox : public QScrollArea {
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TPreviewBox* sender)>;

    explicit TPreviewBox(QWidget* owner = nullptr);
    ~TPreviewBox() override;
    TPreviewBox(const TPreviewBox&) = delete;
    TPreviewBox& operator=(const TPreviewBox&) = delete;

    // Properties. A setter that refuses a value changes nothing; margins
    // are clamped instead. Layout settings lay the text out again, the
    // others only redraw the shown sheets.
    [[nodiscard]] const std::string& Text() const noexcept { return text_; }
    void SetText(std::string text);
    // The same text given by its start and, once the first sheet is shown
    // from the start, by `whole` (which begins with the start): for a text
    // that takes long to fetch, the user sees its first sheet first.
    void SetText(std::string start, std::function<std::string()> whole);
    // A text too long to hold, read from the source a window at a time:
    // the first sheets are shown as soon as their pages are laid out, the
    // rest is counted while the program is idle (PageCount grows, Counting
    // says so, OnCounted follows every step), and a sheet shown lays out
    // only the window that holds it again. What grows with the text is one
    // entry a window of about WindowBytes.
    void SetSource(std::unique_ptr<TTextSource> source);
    [[nodiscard]] bool Counting() const noexcept { return counting_ != nullptr; }
    // The source could no longer be read (its file changed): the count
    // stopped where it was, and no sheet beyond what was read is shown.
    [[nodiscard]] bool SourceFailed() const noexcept { return failed_; }
    // Counts the rest at once (tests, and a print of every page).
    void CountAll();
    static constexpr std::size_t WindowBytes = std::size_t(1) << 20;
    [[nodiscard]] int PageCount() const noexcept { return pageCount_; }
    [[nodiscard]] int Column() const noexcept { return column_; }
    void SetColumn(int value);
    [[nodiscard]] int Row() const noexcept { return row_; }
    void SetRow(int value);
    [[nodiscard]] int StartPage() const noexcept { return startPage_; }
    void SetStartPage(int value);
    [[nodiscard]] int ImageCount() const noexcept { return imageCount_; }
    [[nodiscard]] int Ratio() const noexcept { return ratio_; }
    void SetRatio(int value);
    [[nodiscard]] const platform::FontSpec& Font() const noexcept { return font_; }
    void SetFont(const platform::FontSpec& font);
    [[nodiscard]] int PrintOption() const noexcept { return printOption_; }
    void SetPrintOption(int value);
    [[nodiscard]] const platform::FontSpec& OptionFont() const noexcept { return optionFont_; }
    void SetOptionFont(const platform::FontSpec& font);
    [[nodiscard]] const QString& FileName() const noexcept { return fileName_; }
    void SetFileName(const QString& name);
    [[nodiscard]] int TabSize() const noexcept { return tabSize_; }
    void SetTabSize(int value);
    [[nodiscard]] bool DefaultExt() const noexcept { return defaultExt_; }
    void SetDefaultExt(bool value);
    [[nodiscard]] int LineNumber() const noexcept { return lineNumber_; }
    void SetLineNumber(int value);
    [[nodiscard]] int LineCount() const noexcept;
    [[nodiscard]] int PILeftMargin() const noexcept { return leftMargin_; }
    void SetPILeftMargin(int value);
    [[nodiscard]] int PITopMargin() const noexcept { return topMargin_; }
    void SetPITopMargin(int value);
    [[nodiscard]] int PIRightMargin() const noexcept { return rightMargin_; }
    void SetPIRightMargin(int value);
    [[nodiscard]] int PIBottomMargin() const noexcept { return bottomMargin_; }
    void SetPIBottomMargin(int value);
    [[nodiscard]] int Partition() const noexcept { return partition_; }
    void SetPartition(int value);
    [[nodiscard]] int PartitionGap() const noexcept { return partitionGap_; }
    void SetPartitionGap(int value);
    [[nodiscard]] int PartitionWidth() const noexcept;
    [[nodiscard]] int PartitionHeight() const noexcept;
    [[nodiscard]] int PaperCount() const noexcept;
    [[nodiscard]] int PageSize() const noexcept { return pageSize_; }
    [[nodiscard]] int ImageWidth() const noexcept;
    [[nodiscard]] int ImageHeight() const noexcept;
    [[nodiscard]] int PreviewWidth() const noexcept;
    [[nodiscard]] int PreviewHeight() const noexcept;
    TNotifyEvent OnPreview;
    TNotifyEvent OnPreviewed;
    TNotifyEvent OnCounted;
    // Once, when the source can no longer be read; with the reason. Unset,
    // the reason is shown as an error message.
    std::function<void(TPreviewBox* sender, const std::exception& error)> OnSourceFailed;

    // Operations.
    void Paginate();
    virtual void ShowPages();
    virtual void Clear();
    // A text given by a source is printed a window at a time, following
    // `progress` (false cancels with EPrintCancelled); the count of the
    // preview waits meanwhile.
    void PrintAll(int copies, const std::function<bool(const TPrintProgress&)>& progress = {});
    void PrintRange(int fromPage, int toPage, int copies,
                    const std::function<bool(const TPrintProgress&)>& progress = {});
    // Page Index (1-based); range error outside 1..PageCount.
    [[nodiscard]] std::string GetPageText(int index);
    [[nodiscard]] int GetPageLine(int index);
    void UpdatePaperInfo();
    void RenderImage(int startPage, int imageIndex);
    // Builds the paper information report and takes it as Text.
    void MakePaperReport();

    // Introspection, used by the preview window's sizing and by tests.
    [[nodiscard]] const PaperInfo& Paper() const noexcept { return paper_; }
    [[nodiscard]] const TPageTable& Pages() const noexcept { return pages_; }
    // Sheet image k (1-based), or nullptr.
    [[nodiscard]] QWidget* Image(int k) const;
    // What image k shows, as a screen picture.
    [[nodiscard]] QImage ImagePicture(int k) const;
    [[nodiscard]] const QString& TimeStamp() const noexcept { return timeStamp_; }

signals:
    // The control's own mouse events; a press on a sheet image arrives here
    // in the control's coordinates.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void MouseMove(Qt::KeyboardModifiers modifiers, QPoint pos);
    void Click();
    void DblClick();

protected:
    // Steps for the events of the sheet images; each hands the event on as
    // the control's own, in the control's coordinates.
    virtual void ImageClick(QWidget* image);
    virtual void ImageDblClick(QWidget* image, QMouseEvent* event);
    virtual void ImageMouseDown(QWidget* image, QMouseEvent* event);
    virtual void ImageMouseMove(QWidget* image, QMouseEvent* event);
    virtual void ImageMouseUp(QWidget* image, QMouseEvent* event);
    virtual void DoPreview();
    virtual void DoPreviewed();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TSheetImage;

    [[nodiscard]] TPrintSettings Settings() const noexcept;
    [[nodiscard]] TSheetSource Source() const;
    // A window of the source laid out again, its text and pages.
    struct TShownWindow {
        std::size_t Index = 0;
        std::string Text;
        TPageTable Table;
    };
    const TShownWindow& WindowOf(int page);
    [[nodiscard]] std::size_t WindowIndexOf(int page) const;
    // The sheet that starts at page a of the source, `count` pages known.
    [[nodiscard]] TSheetSource SourceSheet(int a, int count, const QString& timeStamp, int& local);
    void PaginateSource();
    void StartLayout();
    int RenderSheetBefore(int c, int shown);
    bool TakeWholeText(std::optional<TPaginator>& paginator, const TRect& rect, int c);
    [[nodiscard]] TPrintRequest SourceRequest() const;
    // Lays out one more window of the source; false when it is all counted.
    bool CountStep();
    void StopCounting();
    void Fail(const std::exception& error);
    // Reads the windows of the sheets about to be shown, so that a source
    // that can no longer be read is found before a sheet is painted.
    void ReadShownWindows();
    void PrintSource(int fromPage, int toPage, int copies, const std::function<bool(const TPrintProgress&)>& progress);
    // Draws the sheet that starts at startPage, as RenderImage saw it:
    // `count` pages and that time stamp, in printer pixels.
    void DrawShownSheet(QPainter& painter, int startPage, int count, const QString& timeStamp);
    TSheetMaker& Maker();
    void FreeImagesBeyond(int count);
    void ShowFinishedSheet(int k);
    void ResetScroll();
    void FitContainer();
    void PrintSheets(int firstStart, int sheetBase, int sheets, int copies);
    [[nodiscard]] QPoint ToControl(QWidget* image, QPoint local) const;
    // Screen pictures of the sheets are made when painted; the oldest are
    // dropped beyond a memory budget (a 16 x 16 grid at real size would
    // otherwise hold about a gigabyte) and made again when painted again.
    void NoteScreenPicture(TSheetImage* image);
    void ForgetScreenPicture(TSheetImage* image);

    PaperInfo paper_;
    std::string text_;
    std::function<std::string()> wholeText_;  // while text_ is only the start
    int pageCount_ = 0;
    int imageCount_ = 0;
    int column_ = 2;
    int row_ = 1;
    int startPage_ = 1;
    int ratio_ = 20;
    platform::FontSpec font_;
    int printOption_ = 4;
    platform::FontSpec optionFont_;
    QString fileName_;
    int tabSize_ = 8;
    bool defaultExt_ = true;
    int lineNumber_ = 0;
    int leftMargin_ = 76;
    int topMargin_ = 76;
    int rightMargin_ = 76;
    int bottomMargin_ = 92;
    int partition_ = 1;
    int partitionGap_ = 32;
    int pageSize_ = 0;
    TPageTable pages_;
    // While Paginate runs, the pages opened so far.
    const TPageTable* livePages_ = nullptr;
    std::vector<TSheetImage*> images_;
    std::vector<TSheetImage*> screenPictures_;  // oldest first
    QString timeStamp_;
    QWidget* container_;
    std::unique_ptr<TSheetMaker> maker_;
    bool leftPressed_ = false;
    // The source, its windows counted so far, the count going on and the
    // last windows shown.
    std::unique_ptr<TTextSource> source_;
    std::vector<TTextWindow> windows_;
    std::unique_ptr<TWindowedLayout> counting_;
    std::int64_t countedText_ = 0;
    int rowsCounted_ = 0;
    std::vector<TShownWindow> shownWindows_; // most recent last
    static constexpr std::size_t kShownWindowsKept = 4;
    QTimer* countTimer_ = nullptr;
    bool failed_ = false;
};

// Tab size the extension rule gives for a file name.
[[nodiscard]] int TabSizeForExtension(const QString& fileName);

// The paper information report as Shift-JIS text: 36 lines joined by CR LF.
// `measure` is the text font's canvas at the printer's resolution.
[[nodiscard]] std::string BuildPaperReport(const PaperInfo& paper, const TPrintSettings& margins,
                                           const platform::FontSpec& font, int screenDpiY,
                                           TPrintCanvas& measure);

} // namespace peruka::print
