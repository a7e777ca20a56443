// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/Preview.h"

#include "platform/App.h"
#include "print/PrevBox.h"
#include "print/PrintTxt.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace peruka::print {
namespace {

// Runs the print preview dialog: a strip of buttons and panels over one preview control, with
// text, settings and dialogs fetched through the host. The constructor builds the widgets, the
// first show sizes the window and asks the host for a deferred start, and LoadPreview then chooses
// paper report or text by the window title. Page and grid clicks change the preview control and
// reread it through UpdateButtons, so the control holds the state and the form keeps just two
// once-flags. Closing passes through done, which gives the host's print dialog its options back.
constexpr int PanelHeight = 44;
// Columns or rows added or taken away by one click on a grid panel.
constexpr int GridStep = 1;
// Added to or taken from the control's ratio by one click: a text preview opened at 20 goes to 30
// or 10.
constexpr int ZoomStep = 10;
// The largest size the header and footer take from the editor's font.
constexpr int MaxOptionPoints = 12;
// Enough of the editor's text for the first sheet of most texts.
constexpr std::size_t FirstSheetBytes = std::size_t(16) << 10;

// A control's handler; an error (a failed print job) is shown to the user
// and the window goes on.
void Guarded(const std::function<void()>& handler)
{
    // The handlers run from Qt signals, and an exception must not travel back through Qt's event
    // loop. Only std::exception and what derives from it is stopped here.
    try {
        handler();
    } catch (const std::exception& error) {
        platform::ShowException(error);
    }
}

platform::FontSpec GothicFont()
{
    platform::FontSpec f; // "ＭＳ ゴシック"
    f.size = 12;          // 16 pixels on a 96-dpi screen
    return f;
}

// A button of the strip along the top, on the strip's panel.
QPushButton* AddStripButton(QHBoxLayout* strip, const char* name, const QString& caption, const QString& hint)
{
    // The strip's layout is built on Panel1, so parentWidget() is that panel, which owns and
    // deletes the button.
    auto* b = new QPushButton(caption, strip->parentWidget());
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter would then
    // press one of them, possibly the print button.
    b->setAutoDefault(false);
    b->setFixedHeight(25);
    // Caption width plus 16, but at least 44: a 20-pixel caption gives 44, a 40-pixel one 56.
    b->setMinimumWidth(std::max(44, b->fontMetrics().horizontalAdvance(caption) + 16));
    strip->addWidget(b);
    return b;
}

// A panel of the strip that counts up on a right click and down on a left.
TButtonPanel* AddStripPanel(QHBoxLayout* strip, const char* name, const QString& caption)
{
    auto* p = new TButtonPanel(strip->parentWidget());
    p->setObjectName(QString::fromLatin1(name));
    p->setText(caption);
    p->setToolTip(QStringLiteral("右ｸﾘｯｸで + 左ｸﾘｯｸで -"));
    p->setFixedHeight(25);
    // Measured on a caption with a two-digit count, so the strip does not shift when the count
    // goes from 9 to 10.
    p->setMinimumWidth(p->fontMetrics().horizontalAdvance(QStringLiteral("列数 = 16")) + 12);
    strip->addWidget(p);
    return p;
}

} // namespace

TButtonPanel::TButtonPanel(QWidget* parent) : QLabel(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAlignment(Qt::AlignCenter);
}

void TButtonPanel::mousePressEvent(QMouseEvent* event)
{
    // Every button is reported; the form's handlers decide which ones count.
    emit MouseDown(event->button());
    event->accept();
}

QString TPreviewForm::PreviewCaption()
{
    return QStringLiteral("印刷ﾌﾟﾚﾋﾞｭｰ");
}

QString TPreviewForm::PaperInfoCaption()
{
    return QStringLiteral("紙情報");
}

TPreviewForm::TPreviewForm(TPreviewHost& host, QWidget* parent) : QDialog(parent), host_(host)
{
    setObjectName(QStringLiteral("PreviewForm"));
    setWindowTitle(PreviewCaption());
    QFont windowFont(QStringLiteral("ＭＳ Ｐゴシック"));
    windowFont.setPixelSize(12);
    // Set before BuildControls, because the strip helpers size their widgets from the font these
    // inherit from the window.
    setFont(windowFont);
    BuildControls();
    resize(454, 264);
}

void TPreviewForm::BuildControls()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(PanelHeight);
    auto* strip = new QHBoxLayout(Panel1);
    strip->setContentsMargins(4, 2, 4, 2);
    strip->setSpacing(4);

    Button1 = AddStripButton(strip, "Button1", QStringLiteral("印刷"), QStringLiteral("印刷を開始します。"));
    Button2 = AddStripButton(strip, "Button2", QStringLiteral("閉じる"), QStringLiteral("ﾌﾟﾚﾋﾞｭｰを閉じます。"));
    strip->addSpacing(4);
    Button3 = AddStripButton(strip, "Button3", QStringLiteral("<---"), QStringLiteral("前の紙ﾍﾟｰｼﾞへ"));
    Button4 = AddStripButton(strip, "Button4", QStringLiteral("--->"), QStringLiteral("次の紙ﾍﾟｰｼﾞへ"));
    // Both page buttons stay off until UpdateButtons knows the page count, which is not before
    // LoadPreview has run.
    Button3->setEnabled(false);
    Button4->setEnabled(false);
    strip->addSpacing(4);

    Panel2 = AddStripPanel(strip, "Panel2", QStringLiteral("列数 = 3"));
    Panel3 = AddStripPanel(strip, "Panel3", QStringLiteral("行数 = 2"));
    strip->addSpacing(4);

    auto* radios = new QVBoxLayout;
    radios->setContentsMargins(0, 0, 0, 0);
    radios->setSpacing(0);
    // The two radio buttons exclude each other because they share the parent Panel1; the layout
    // they sit in plays no part in that.
    RadioButton1 = new QRadioButton(QStringLiteral("全ﾍﾟｰｼﾞを印刷"), Panel1);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("表示ﾍﾟｰｼﾞのみ印刷"), Panel1);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    radios->addWidget(RadioButton1);
    radios->addWidget(RadioButton2);
    strip->addLayout(radios);
    strip->addStretch(1);
    column->addWidget(Panel1);

    PreviewBox1 = new TPreviewBox(this);
    PreviewBox1->setObjectName(QStringLiteral("PreviewBox1"));
    PreviewBox1->setToolTip(QStringLiteral("右ｸﾘｯｸで拡大、左ｸﾘｯｸで縮小"));
    // The form description's values, through the setters.
    PreviewBox1->SetColumn(3);
    // LoadPreview leaves columns and rows alone, so this 3 by 2 grid lasts until a panel is
    // clicked, and FormShow takes the window size from it. The starting captions of Panel2 and
    // Panel3 state the same numbers.
    PreviewBox1->SetRow(2);
    PreviewBox1->SetPrintOption(7);
    PreviewBox1->SetDefaultExt(false);
    PreviewBox1->SetFont(GothicFont());
    // The paper report keeps this option font; LoadPreview replaces it only when it shows text.
    PreviewBox1->SetOptionFont(GothicFont());
    column->addWidget(PreviewBox1, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    // Closing needs no handler of its own: reject() ends in done(), as the window's close button
    // and Escape do.
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
    connect(Panel2, &TButtonPanel::MouseDown, this,
            [this](Qt::MouseButton b) { Guarded([this, b] { Panel2MouseDown(b); }); });
    connect(Panel3, &TButtonPanel::MouseDown, this,
            [this](Qt::MouseButton b) { Guarded([this, b] { Panel3MouseDown(b); }); });
    connect(PreviewBox1, &TPreviewBox::MouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint) {
                Guarded([this, b] { PreviewBox1MouseDown(b); });
            });
}

bool TPreviewForm::IsPaperInfo() const
{
    // The mode is kept in the title alone. The bare preview caption and the form ShowPageCaption
    // gives it, with " : " and the counts, both mean text; every other title means paper
    // information. A change to the title format must be made in both places.
    return windowTitle() != PreviewCaption() && !windowTitle().startsWith(PreviewCaption() + QStringLiteral(" : "));
}

void TPreviewForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Show events can come again, for instance after the window was minimized. A second FormShow
    // would undo the user's size and position and request another load.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TPreviewForm::FormShow()
{
    // Room for the whole grid: with images 100 wide in 3 columns the width is 305. The height adds
    // 50, which covers the 44-pixel strip and a small border.
    resize(PreviewBox1->ImageWidth() * PreviewBox1->Column() + 5,
           PreviewBox1->ImageHeight() * PreviewBox1->Row() + 50);
    if (const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        // Uses the size set just above, so the resize has to come first.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    ShowGridCaptions();
    // While the preview is open the print dialog offers neither a page
    // range nor a selection: what is printed is what is shown.
    host_.SetPrintDialogOptions(false, false);
    // Loading is left for later so that the window is on screen before the text is fetched or the
    // divided-print question is asked.
    host_.RequestDeferredStart(this);
}

void TPreviewForm::FormCloseQuery(bool& CanClose)
{
    // Both options are switched on whatever they were before FormShow switched them off; the
    // earlier state is not remembered.
    host_.SetPrintDialogOptions(true, true);
    CanClose = true;
}


void TPreviewForm::done(int result)
{
    // Accept, reject and a close by the user all arrive here, and LoadPreview may call reject
    // itself. The flag makes the host get its options back once, however many of these calls come.
    if (!closeQueried_) {
        bool canClose = true;
        FormCloseQuery(canClose);
        closeQueried_ = true;
    }
    QDialog::done(result);
}

void TPreviewForm::ShowGridCaptions()
{
    // Read back from the control rather than counted here, so the captions show the value the
    // control really holds.
    Panel2->setText(QStringLiteral("列数 = %1").arg(PreviewBox1->Column()));
    Panel3->setText(QStringLiteral("行数 = %1").arg(PreviewBox1->Row()));
}

void TPreviewForm::LoadPreview()
{
    TPreviewBox& box = *PreviewBox1;
    if (IsPaperInfo()) {
        // The report branch leaves the title as it is, so IsPaperInfo() goes on being true, and
        // returns before the selection and divided-print questions, which concern only text.
        box.SetRatio(40);
        Button2->setToolTip(QStringLiteral("紙情報を閉じます。"));
        box.SetFileName(PaperInfoCaption());
        box.SetTabSize(host_.ReadInteger("TabSize"));
        box.SetPILeftMargin(host_.ReadInteger("PILeftMargin"));
        box.SetPIRightMargin(host_.ReadInteger("PIRightMargin"));
        box.SetPITopMargin(host_.ReadInteger("PITopMargin"));
        box.SetPIBottomMargin(host_.ReadInteger("PIBottomMargin"));
        box.SetPrintOption(1);
        box.SetFont(host_.EditorFont());
        box.MakePaperReport();
        UpdateButtons();
        return;
    }

    box.SetRatio(20);
    box.SetFileName(host_.DocumentName());
    box.SetDefaultExt(host_.ReadBool("DefaultExt"));
    box.SetTabSize(host_.ReadInteger("TabSize"));
    box.SetLineNumber(host_.ReadInteger("LineNumber"));
    box.SetPartition(host_.ReadInteger("Partition"));
    box.SetPartitionGap(host_.ReadInteger("PartitionGap"));
    box.SetPILeftMargin(host_.ReadInteger("PILeftMargin"));
    box.SetPIRightMargin(host_.ReadInteger("PIRightMargin"));
    box.SetPITopMargin(host_.ReadInteger("PITopMargin"));
    box.SetPIBottomMargin(host_.ReadInteger("PIBottomMargin"));
    box.SetPrintOption(host_.ReadInteger("PrintOption"));
    const platform::FontSpec font = host_.EditorFont();
    box.SetFont(font);
    platform::FontSpec optionFont = font;
    // The size is capped and not fixed: a 10-point editor font gives a 10-point header, a 16-point
    // one gives 12.
    optionFont.size = std::min(optionFont.size, MaxOptionPoints);
    box.SetOptionFont(optionFont);

    // A selection wins over the document and skips the divided-print question.
    if (host_.HasSelection()) {
        box.SetText(host_.SelectedText());
    } else {
        const int answer = host_.AskDividedPrint();
        if (answer == 2) {
            // reject() hides the window and ends its modal loop but does not leave this function;
            // the control is given an empty text, and the caption and buttons are still brought up
            // to date.
            reject();
            box.SetText(std::string());
        } else if (answer == 8) {
            // Both callbacks are set before SetSource, so a report made as early as that call
            // finds them. They hold a bare this, which works because the form owns the control.
            box.OnCounted = [this](TPreviewBox*) {
                ShowPageCaption();
                UpdateButtons();
            };
            // The rest can no longer be read (its file changed): said as
            // for a block that cannot be read, and the preview closes, as
            // nothing more of it could be shown or printed as it was.
            box.OnSourceFailed = [this](TPreviewBox*, const std::exception& error) {
                ShowPageCaption();
                platform::ShowException(error);
                reject();
            };
            box.SetSource(host_.WholeDocumentSource());
        } else if (std::string start = host_.EditorTextStart(FirstSheetBytes); !start.empty()) {
            // The opening text is shown at once, and the function lets the control ask for the
            // whole later. It uses host_, so the host must outlive the form.
            box.SetText(std::move(start), [this] { return host_.EditorText(); });
        } else {
            box.SetText(host_.EditorText());
        }
    }

    ShowPageCaption();
    UpdateButtons();
}

void TPreviewForm::ShowPageCaption()
{
    const TPreviewBox& box = *PreviewBox1;
    const int pages = box.PageCount();
    // While the rest is counted: the pages so far, at least.
    const bool partial = box.Counting() || box.SourceFailed();
    const QString more = partial ? QStringLiteral("+") : QString();
    // Each arg() fills the lowest-numbered marker left, so the order of the calls matters, and %3
    // puts the plus sign behind both counts. Twelve pages on six sheets while counting read "12+
    // Pages ( 6+ 枚 ) 計数中"; a finished single page reads "1 Page", an unfinished one "1+ Pages".
    setWindowTitle(QStringLiteral("%1 : %2%3 Page%4 ( %5%3 枚 )%6")
                       .arg(PreviewCaption())
                       .arg(pages)
                       .arg(more)
                       .arg(pages == 1 && more.isEmpty() ? QString() : QStringLiteral("s"))
                       .arg(box.PaperCount())
                       .arg(box.Counting()       ? QStringLiteral(" 計数中")
                            : box.SourceFailed() ? QStringLiteral(" 計数中止")
                                                 : QString()));
}

void TPreviewForm::UpdateButtons()
{
    const TPreviewBox& box = *PreviewBox1;
    // Pages the grid has room for, not pages present: 6 images of 2 pages each make 12 even for a
    // shorter text.
    const int shownPages = box.ImageCount() * box.Partition();
    Button3->setEnabled(box.StartPage() > box.Partition());
    // On only if a page exists past the grid: with room for 12 and a start at page 1, 12 pages
    // leave it off and 13 turn it on.
    Button4->setEnabled(!(box.PageCount() < shownPages + box.StartPage()));
    if (shownPages < box.PageCount()) {
        RadioButton1->setEnabled(true);
        RadioButton2->setEnabled(true);
    } else {
        // Everything fits in the grid, so both choices would print the same; the choice goes back
        // to all pages before it is locked.
        RadioButton1->setChecked(true);
        RadioButton1->setEnabled(false);
        RadioButton2->setEnabled(false);
    }
}

void TPreviewForm::Button3Click()
{
    // Moves by one sheet of paper, not one gridful: with two pages to a sheet, page 5 goes to 3.
    // UpdateButtons keeps the button off where the step would pass the first page.
    PreviewBox1->SetStartPage(PreviewBox1->StartPage() - PreviewBox1->Partition());
    UpdateButtons();
}

void TPreviewForm::Button4Click()
{
    PreviewBox1->SetStartPage(PreviewBox1->StartPage() + PreviewBox1->Partition());
    UpdateButtons();
}

void TPreviewForm::Panel2MouseDown(Qt::MouseButton button)
{
    // Buttons other than right and left change nothing; the captions and buttons are then merely
    // refreshed.
    if (button == Qt::RightButton)
        PreviewBox1->SetColumn(PreviewBox1->Column() + GridStep);
    else if (button == Qt::LeftButton)
        PreviewBox1->SetColumn(PreviewBox1->Column() - GridStep);
    ShowGridCaptions();
    // A larger or smaller grid changes how many pages are shown, and with it the next-page button
    // and the print choice.
    UpdateButtons();
}

void TPreviewForm::Panel3MouseDown(Qt::MouseButton button)
{
    if (button == Qt::RightButton)
        PreviewBox1->SetRow(PreviewBox1->Row() + GridStep);
    else if (button == Qt::LeftButton)
        PreviewBox1->SetRow(PreviewBox1->Row() - GridStep);
    ShowGridCaptions();
    UpdateButtons();
}

void TPreviewForm::PreviewBox1MouseDown(Qt::MouseButton button)
{
    if (button == Qt::RightButton)
        PreviewBox1->SetRatio(PreviewBox1->Ratio() + ZoomStep);
    else if (button == Qt::LeftButton)
        PreviewBox1->SetRatio(PreviewBox1->Ratio() - ZoomStep);
}

void TPreviewForm::Button1Click()
{
    // No value means the dialog was cancelled, and the preview stays open as it was.
    const std::optional<int> copies = host_.RunPrintDialog();
    if (!copies)
        return;
    TPreviewBox& box = *PreviewBox1;
    try {
        if (RadioButton1->isChecked()) {
            box.PrintAll(*copies, host_.PrintProgress(this));
            return;
        }
        // The last page in the grid, held to the last page there is: 6 single-page images from
        // page 7 reach 12, but a text of 10 pages stops at 10.
        const int last = std::min(box.ImageCount() * box.Partition() + box.StartPage() - 1, box.PageCount());
        // Errors other than a cancel leave this method and are shown by Guarded in the click
        // connection.
        box.PrintRange(box.StartPage(), last, *copies, host_.PrintProgress(this));
    } catch (const EPrintCancelled&) {
        // Cancelled by the user: nothing was printed, and nothing to say.
    }
}

} // namespace peruka::print
