// SPDX-License-Identifier: GPL-3.0-or-later
// The preview control on Qt's PDF printer (A4, 1200 dpi, no unprintable
// strips) and the offscreen screen (96 dpi).
#include "print/PrevBox.h"

#include "PdfSupport.h"
#include "FakeCanvas.h"
#include "model/RangeError.h"
#include "print/PrintJob.h"
#include "print/PrintSheet.h"

#include <QMouseEvent>
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace peruka::print {
namespace {

using testing::JapaneseLines;
using testing::PageNumbersOn;
using testing::PdfPages;

// Fixture with a fresh preview box for each test, on a printer already pointed at a PDF file in a
// new folder. Tests build their input with PagesText, which measures the page height instead of
// assuming it, so they don't depend on the metrics of the installed fonts.
class PrevBoxTest : public testing::PdfPrinterTest {
protected:
    void SetUp() override
    {
        // The base has to run first: it switches the shared printer to PDF output, and the box is
        // built after that. This is why the box is created here and not as a member initialiser.
        PdfPrinterTest::SetUp();
        box_ = std::make_unique<TPreviewBox>();
        box_->resize(900, 700);
    }

    // A text of exactly n pages (short lines, one row each).
    std::string PagesText(int n)
    {
        // The first call lays out 500 lines and takes the number of the first line on page 2, less
        // one, as the rows of a page: 61 would mean 60 rows. It replaces the text of the box, and
        // the result is kept for the whole test, so settings that change the rows per page belong
        // before the first call.
        if (rowsPerPage_ == 0) {
            box_->SetText(JapaneseLines(500));
            rowsPerPage_ = box_->GetPageLine(2) - 1;
        }
        // The last line also ends with CR LF. That line end must not open another row or page, or
        // the text would have n + 1 pages.
        return JapaneseLines(rowsPerPage_ * n);
    }

    std::unique_ptr<TPreviewBox> box_;
    int rowsPerPage_ = 0;
};

TEST_F(PrevBoxTest, Defaults)
{
    EXPECT_EQ(box_->Column(), 2);
    EXPECT_EQ(box_->Row(), 1);
    EXPECT_EQ(box_->StartPage(), 1);
    EXPECT_EQ(box_->Ratio(), 20);
    EXPECT_EQ(box_->PrintOption(), 4);
    EXPECT_EQ(box_->TabSize(), 8);
    EXPECT_TRUE(box_->DefaultExt());
    EXPECT_EQ(box_->LineNumber(), 0);
    EXPECT_EQ(box_->PILeftMargin(), 76);
    EXPECT_EQ(box_->PITopMargin(), 76);
    EXPECT_EQ(box_->PIRightMargin(), 76);
    EXPECT_EQ(box_->PIBottomMargin(), 92);
    EXPECT_EQ(box_->Partition(), 1);
    EXPECT_EQ(box_->PartitionGap(), 32);
    EXPECT_EQ(box_->PageCount(), 0);
    EXPECT_EQ(box_->ImageCount(), 0);
    EXPECT_EQ(box_->Font().size, 12);
    EXPECT_EQ(platform::SjisToQString(box_->Font().name), QStringLiteral("ＭＳ ゴシック"));
}

TEST_F(PrevBoxTest, SizesFollowPaperScreenAndRatio)
{
    // (9917 + 150) x 96 / 1200 x 20 / 100 and (14033 + 150) x 96 / 1200 x 20 / 100.
    EXPECT_EQ(box_->ImageWidth(), 161);
    // 14183 x 0.016 is 226.9, so the expected 226 shows that the fraction is dropped and not
    // rounded.
    EXPECT_EQ(box_->ImageHeight(), 226);
    // Margins are in hundredths of an inch: at 1200 dpi a margin of 76 takes 76 x 12 = 912 pixels
    // and one of 92 takes 1104.
    EXPECT_EQ(box_->PartitionWidth(), 9917 - 912 - 912);
    EXPECT_EQ(box_->PartitionHeight(), 14033 - 912 - 1104);
    box_->SetRatio(100);
    EXPECT_EQ(box_->ImageWidth(), 805);
    EXPECT_EQ(box_->ImageHeight(), 1134);
    box_->SetPartition(3);
    // Three partitions have two gaps between them, counted in printer pixels: (8093 - 64) / 3 =
    // 2676 after integer division.
    EXPECT_EQ(box_->PartitionWidth(), (9917 - 912 - 912 - 2 * 32) / 3);
}

TEST_F(PrevBoxTest, OutOfRangeValuesAreRefused)
{
    // With three pages, 4 is the first start page beyond the text.
    box_->SetText(PagesText(3));
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<int()> get;
        int expected;
    };
    TPreviewBox& b = *box_;
    // Each value lies outside its range and must leave the old value as it was, not move to the
    // nearest limit. All cases share one box, so a value wrongly accepted would also stay in force
    // for the cases after it.
    const std::vector<Case> cases{
        {"Column0", [&] { b.SetColumn(0); }, [&] { return b.Column(); }, 2},
        {"Column17", [&] { b.SetColumn(17); }, [&] { return b.Column(); }, 2},
        {"Row17", [&] { b.SetRow(17); }, [&] { return b.Row(); }, 1},
        {"Ratio9", [&] { b.SetRatio(9); }, [&] { return b.Ratio(); }, 20},
        {"Ratio101", [&] { b.SetRatio(101); }, [&] { return b.Ratio(); }, 20},
        {"PrintOption8", [&] { b.SetPrintOption(8); }, [&] { return b.PrintOption(); }, 4},
        {"LineNumber9", [&] { b.SetLineNumber(9); }, [&] { return b.LineNumber(); }, 0},
        {"LineNumberMinus9", [&] { b.SetLineNumber(-9); }, [&] { return b.LineNumber(); }, 0},
        {"Partition257", [&] { b.SetPartition(257); }, [&] { return b.Partition(); }, 1},
        {"Gap1025", [&] { b.SetPartitionGap(1025); }, [&] { return b.PartitionGap(); }, 32},
        {"StartPageBeyondText", [&] { b.SetStartPage(4); }, [&] { return b.StartPage(); }, 1},
        {"StartPage0", [&] { b.SetStartPage(0); }, [&] { return b.StartPage(); }, 1},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(c.get(), c.expected) << c.name;
    }
    // The refused partition and line number settings must not have changed the layout either.
    EXPECT_EQ(b.PageCount(), 3);
}

TEST_F(PrevBoxTest, MarginsAreClamped)
{
    // Unlike the settings refused above, a margin out of range moves to the nearest limit, here 0
    // or 300. The lower limit is 0 because this printer has no unprintable strip.
    box_->SetPILeftMargin(-5);
    EXPECT_EQ(box_->PILeftMargin(), 0);
    box_->SetPIRightMargin(301);
    EXPECT_EQ(box_->PIRightMargin(), 300);
    box_->SetPITopMargin(0);
    EXPECT_EQ(box_->PITopMargin(), 0);
}

TEST_F(PrevBoxTest, MarginBelowThePrintersStripRisesToIt)
{
    QPrinter& printer = CurrentPrinter();
    // The current printer is shared with the other tests, so its layout is kept here and put back
    // before anything below can leave the test.
    const QPageLayout saved = printer.pageLayout();
    QPageLayout layout = saved;
    // A 0.25 inch strip (18 points) on the left: 300 pixels, 25/100 inch.
    layout.setMinimumMargins(QMarginsF(18, 0, 0, 0));
    layout.setMargins(QMarginsF(18, 0, 0, 0));
    printer.setPageLayout(layout);
    // The box works with its own copy of the paper data and takes up the changed layout at this
    // call. Restoring the printer's layout afterwards therefore doesn't disturb the checks on
    // Paper() below.
    box_->UpdatePaperInfo();
    const int strip = box_->Paper().OffsetLeft;
    printer.setPageLayout(saved);
    if (strip == 0)
        GTEST_SKIP() << "this Qt does not keep minimum margins on the PDF printer";
    EXPECT_EQ(box_->Paper().MinLeftMargin, 25);
    box_->SetPILeftMargin(0);
    EXPECT_EQ(box_->PILeftMargin(), 25);
}

TEST_F(PrevBoxTest, ExtensionRuleSetsTabSize)
{
    // The upper-case extension and the folder in the name show that the rule looks at the
    // extension alone and ignores its case.
    box_->SetFileName(QStringLiteral("/src/MAIN.CPP"));
    EXPECT_EQ(box_->TabSize(), 4);
    box_->SetFileName(QStringLiteral("unit.pas"));
    EXPECT_EQ(box_->TabSize(), 2);
    box_->SetFileName(QStringLiteral("notes.txt"));
    EXPECT_EQ(box_->TabSize(), 8);
    box_->SetFileName(QStringLiteral("a.h"));
    EXPECT_EQ(box_->TabSize(), 4);
    box_->SetTabSize(3);
    EXPECT_EQ(box_->TabSize(), 4) << "TabSize has no effect while DefaultExt is true";

    box_->SetDefaultExt(false);
    box_->SetTabSize(3);
    EXPECT_EQ(box_->TabSize(), 3);
    // 33 is refused, so the 3 set before stays.
    box_->SetTabSize(33);
    EXPECT_EQ(box_->TabSize(), 3);
    box_->SetFileName(QStringLiteral("b.pas"));
    EXPECT_EQ(box_->TabSize(), 3);
    // Switching the rule on again applies it at once to the name already set, b.pas, without
    // another SetFileName.
    box_->SetDefaultExt(true);
    EXPECT_EQ(box_->TabSize(), 2);
}

TEST_F(PrevBoxTest, SevenPagesTwoPerSheet)
{
    // The partition is set before PagesText measures the rows, so the measured page is one of the
    // narrower pages used below.
    box_->SetPartition(2);
    box_->SetText(PagesText(7));
    EXPECT_EQ(box_->PageCount(), 7);
    // Pages 1-2, 3-4, 5-6 and 7 make four sheets. The grid of two columns and one row shows the
    // first two.
    EXPECT_EQ(box_->PaperCount(), 4);
    EXPECT_EQ(box_->ImageCount(), 2);
    EXPECT_EQ(box_->PreviewWidth(), 2 * box_->ImageWidth());
    EXPECT_EQ(box_->PreviewHeight(), box_->ImageHeight());
    ASSERT_NE(box_->Image(2), nullptr);
    EXPECT_EQ(box_->Image(2)->pos(), QPoint(box_->ImageWidth(), 0));
    // Image counts from 1 and returns null past the last sheet shown.
    EXPECT_EQ(box_->Image(3), nullptr);
    EXPECT_EQ(box_->LineCount(), 7 * rowsPerPage_);
}

TEST_F(PrevBoxTest, GridFillsRowByRow)
{
    box_->SetText(PagesText(20));
    box_->SetColumn(3);
    box_->SetRow(2);
    ASSERT_EQ(box_->ImageCount(), 6);
    const int w = box_->ImageWidth();
    const int h = box_->ImageHeight();
    EXPECT_EQ(box_->Image(1)->pos(), QPoint(0, 0));
    EXPECT_EQ(box_->Image(3)->pos(), QPoint(2 * w, 0));
    EXPECT_EQ(box_->Image(4)->pos(), QPoint(0, h));
    EXPECT_EQ(box_->Image(6)->pos(), QPoint(2 * w, h));
    EXPECT_EQ(box_->Image(6)->size(), QSize(w, h));
    // Fewer sheets than cells near the end.
    box_->SetStartPage(17);
    // With one page a sheet, sheets 17 to 20 are left for six cells.
    EXPECT_EQ(box_->ImageCount(), 4);
    EXPECT_EQ(box_->Image(5), nullptr);
}

TEST_F(PrevBoxTest, StartPageShowsItsSheetFirst)
{
    box_->SetPartition(3);
    box_->SetText(PagesText(7));
    box_->SetStartPage(4);
    EXPECT_EQ(box_->StartPage(), 4);
    EXPECT_EQ(box_->ImageCount(), 2);  // sheets 4-6 and 7
    // Page 8 is past the last of the seven pages, so the box stays at page 4.
    box_->SetStartPage(8);
    EXPECT_EQ(box_->StartPage(), 4);
    // A new layout starts over at page 1.
    box_->SetLineNumber(3);
    EXPECT_EQ(box_->StartPage(), 1);
}

// Records the page count of the control whenever one of its sheet images
// paints.
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(TPreviewBox* box) : box_(box) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and sees the events of every widget, so the sheet is
        // picked out here. Image(1) is asked for anew each time because a new text can change
        // which widget it is, and it is null while there are no sheets.
        if (event->type() == QEvent::Paint && watched == box_->Image(1)) {
            pageCounts.push_back(box_->PageCount());
            if (onPaint)
                onPaint();
        }
        // Returning false lets the event go on to the widget, so watching doesn't stop the
        // painting.
        return false;
    }
    std::vector<int> pageCounts;
    std::function<void()> onPaint;

private:
    TPreviewBox* box_;
};

TEST_F(PrevBoxTest, PaginateShowsSheetsWhileTheRestIsCounted)
{
    // Built first, because measuring the rows puts another text into the box.
    const std::string text = PagesText(5);
    box_->SetText(std::string());
    box_->SetColumn(1);
    box_->show();
    // Paint events still pending from show() are handled before the watcher is installed, so what
    // it records comes from the SetText below. No events are processed after that call: the
    // painting has to happen inside SetText.
    QApplication::processEvents();
    PaintWatcher watcher(box_.get());
    qApp->installEventFilter(&watcher);
    box_->SetText(text);
    qApp->removeEventFilter(&watcher);
    EXPECT_EQ(box_->PageCount(), 5);
    ASSERT_FALSE(watcher.pageCounts.empty());
    // Sheet 1 is painted as soon as page 2 begins.
    EXPECT_EQ(watcher.pageCounts.front(), 2);
}

TEST_F(PrevBoxTest, LongTextCountsThePagesOfTheWholeLayout)
{
    // Past the shown sheets the rest of a long text is counted on every
    // core: pages, page count, sheets and the largest page are those of the
    // whole text laid out one page after the other, whatever the settings.
    std::string text;
    // Runs of 0 to 300 letters give lines that need wrapping, with tabs and a double-byte
    // character behind them at changing columns. Each round ends in CR LF, and every fifth adds a
    // bare LF, so empty rows and mixed line ends occur throughout the text.
    for (int i = 0; i < 2000; ++i) {
        text += JapaneseLines(3);
        text += std::string(std::size_t(i % 7) * 50, 'w') + "\tx\t\x93\xfa\r";
        text += i % 5 == 0 ? "\n\n" : "\n";
    }
    struct Settings {
        const char* name;
        std::function<void(TPreviewBox&)> apply;
    };
    const Settings cases[] = {
        {"defaults", [](TPreviewBox&) {}},
        {"two pages a sheet", [](TPreviewBox& b) { b.SetPartition(2); }},
        {"row numbers", [](TPreviewBox& b) { b.SetLineNumber(5); }},
        {"tabs of three", [](TPreviewBox& b) {
             b.SetDefaultExt(false);
             b.SetTabSize(3);
         }},
        {"a larger grid", [](TPreviewBox& b) {
             b.SetColumn(4);
             b.SetRow(3);
         }},
    };
    for (const Settings& c : cases) {
        SCOPED_TRACE(c.name);
        TPreviewBox box;
        box.resize(900, 700);
        c.apply(box);
        box.SetText(text);
        // The settings are read back from the box and not repeated from the case, so the reference
        // layout uses what the box really took over.
        const TPrintSettings settings{box.TabSize(),      box.LineNumber(),   box.PILeftMargin(),
                                      box.PITopMargin(),  box.PIRightMargin(), box.PIBottomMargin(),
                                      box.Partition(),    box.PartitionGap(), box.PrintOption()};
        TSheetMaker maker(box.Paper(), settings, box.Font(), box.OptionFont());
        // The reference: one paginator goes through the whole text in a single run, over the area
        // of one partition.
        const TPageTable whole = TPaginator(maker.TextCanvas(), text,
                                            {0, 0, box.PartitionWidth(), box.PartitionHeight()},
                                            settings.LineNumber, settings.TabSize)
                                     .Run();
        // The largest grid here shows 12 sheets. More than 100 pages make sure that most of the
        // text lies beyond the shown sheets and goes through the counting under test.
        ASSERT_GT(whole.Count(), 100);
        EXPECT_EQ(box.Pages().PageStart, whole.PageStart);
        EXPECT_EQ(box.Pages().PageLine, whole.PageLine);
        EXPECT_EQ(box.PageCount(), whole.Count());
        EXPECT_EQ(box.PaperCount(), SheetsFor(whole.Count(), settings.Partition));
        int largest = 0;
        // Page p runs from PageStart[p - 1] to PageStart[p], so the table has one entry more than
        // there are pages, and the last one closes the last page.
        for (int p = 1; p <= whole.Count(); ++p)
            largest = std::max(largest, whole.PageStart[std::size_t(p)] - whole.PageStart[std::size_t(p - 1)]);
        EXPECT_EQ(box.PageSize(), largest);
    }
}

TEST_F(PrevBoxTest, TextGivenByItsStartShowsTheFirstSheetBeforeTheWholeIsFetched)
{
    // The first sheet is painted from the start of the text; the whole text
    // is fetched after that, and the layout is the one of the whole text
    // given at once, whether the start ends inside a line or inside a CR LF,
    // holds less than the first sheet, or is not the whole text's start.
    std::string text = PagesText(6);
    // A very long line and irregular line ends are put in at two thirds of the text, so that the
    // layout there differs from that of the regular lines.
    text.insert(text.size() * 2 / 3, std::string(5000, 'w') + "\r\r\n\n");
    box_->SetPartition(2);
    box_->SetColumn(1);
    box_->SetText(text);
    // Table and picture are copied now, since the box gets other texts in the loop below.
    const TPageTable expected = box_->Pages();
    const QImage firstSheet = box_->ImagePicture(1);
    // Cutting at crlf + 1 keeps the CR and leaves out its LF. A layout that went on from such a
    // start without care would count two line ends where the whole text has one.
    const std::size_t crlf = text.find("\r\n", 6000);
    const struct {
        const char* name;
        std::string start;
        bool firstSheetFromStart;
    } cases[] = {
        {"start of several pages, cut inside a line", text.substr(0, 9000), true},
        {"start ending between CR and LF", text.substr(0, crlf + 1), true},
        {"start shorter than the first sheet", text.substr(0, 500), false},
        {"start that is not the text's", std::string("other\r\n") + text.substr(0, 9000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box_->show();
        QApplication::processEvents();
        PaintWatcher watcher(box_.get());
        qApp->installEventFilter(&watcher);
        bool fetched = false;
        std::size_t textWhenPainted = 0;
        watcher.onPaint = [&] {
            // Zero stands for not yet painted, so the size is taken at the first paint and later
            // ones don't overwrite it.
            if (textWhenPainted == 0)
                textWhenPainted = box_->Text().size();
        };
        box_->SetText(c.start, [&] {
            fetched = true;
            return text;
        });
        qApp->removeEventFilter(&watcher);
        EXPECT_TRUE(fetched);
        EXPECT_EQ(box_->Text(), text);
        EXPECT_EQ(box_->Pages().PageStart, expected.PageStart);
        EXPECT_EQ(box_->Pages().PageLine, expected.PageLine);
        EXPECT_EQ(box_->ImagePicture(1), firstSheet);
        if (c.firstSheetFromStart) {
            // At the first paint the box may hold at most the start: with a start of 9000 bytes,
            // 9000 passes and 9001 fails. The case with 500 bytes is left out because it can't
            // fill the first sheet.
            EXPECT_LT(textWhenPainted, c.start.size() + 1);
        }
    }
}

TEST_F(PrevBoxTest, SheetImageShowsShadowPaperAndText)
{
    box_->SetRatio(50);
    box_->SetText(PagesText(1));
    const QImage picture = box_->ImagePicture(1);
    ASSERT_EQ(picture.size(), QSize(box_->ImageWidth(), box_->ImageHeight()));
    // Beyond the shadow: nothing; the shadow's strip right of the paper: grey.
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
    const QColor shadow = picture.pixelColor(picture.width() - 3, picture.height() / 2);
    EXPECT_EQ(shadow, QColor(128, 128, 128));
    // Paper is white in its middle margin, and text darkens the first rows.
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() - 20), QColor(Qt::white));
    int dark = 0;
    for (int y = 40; y < 80; ++y)
        for (int x = 40; x < picture.width() / 2; ++x)
            dark += picture.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(dark, 50);
}

TEST_F(PrevBoxTest, EverySheetOfTheGridShowsItsOwnPages)
{
    // The sheets after the first are drawn when first painted, after the
    // layout: each still shows the pages of its place, the same picture as
    // the sheet shown first from that page by a box turned there.
    const std::string text = PagesText(5);
    box_->SetPrintOption(OptionPageNumber);
    box_->SetColumn(3);
    box_->SetText(text);
    ASSERT_EQ(box_->ImageCount(), 3);
    // The second box gets the same settings and text, so the pictures can be compared pixel by
    // pixel.
    TPreviewBox turned;
    turned.resize(900, 700);
    turned.SetPrintOption(OptionPageNumber);
    turned.SetColumn(3);
    turned.SetText(text);
    for (int k = 2; k <= 3; ++k) {
        SCOPED_TRACE(k);
        turned.SetStartPage(k);
        EXPECT_EQ(box_->ImagePicture(k), turned.ImagePicture(1));
        // Guards against a grid that shows the first page in every cell.
        EXPECT_NE(box_->ImagePicture(k), box_->ImagePicture(1));
    }
}

// Bounds of the ink inside `area` of an image.
QRect InkBounds(const QImage& image, const QRect& area)
{
    // Starts as a null rectangle, which takes on the first ink pixel when united with it. An area
    // without ink returns it unchanged, and isEmpty() is then true.
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A fully transparent pixel can read as black, hence the alpha test. The shadow's grey
            // has lightness 128 and would count as ink, so callers must keep it out of the area.
            if (c.alpha() > 0 && c.lightness() < 160)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

TEST_F(PrevBoxTest, SheetAtRealSizeMatchesThePrintedPage)
{
    // The preview at 100 % and the PDF rendered at the screen's 96 dpi put
    // the ink of rows, header and footer at the same places on the paper.
    box_->SetPrintOption(7);
    box_->SetLineNumber(3);
    box_->SetFileName(QStringLiteral("比較.txt"));
    box_->SetRatio(100);
    box_->SetText(PagesText(1));
    box_->PrintAll(1);
    const QString png = dir_.filePath(QStringLiteral("page"));
    testing::RunTool(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"),
                      QStringLiteral("-singlefile"), pdf_, png});
    const QImage printed(png + QStringLiteral(".png"));
    // Also catches a failed pdftoppm, whose result isn't looked at above: without its file the
    // image is null.
    ASSERT_FALSE(printed.isNull());
    const QImage shown = box_->ImagePicture(1);
    // Paper at (4, 4) in the image (50 printer pixels); keep off its border.
    const QSize paper(printed.width(), printed.height());
    const QRect printedArea(QPoint(4, 4), paper - QSize(8, 8));
    // The same part of the paper as in the printed image, moved by the paper's offset of 4. Ink at
    // x = 80 in the print is at 84 in the preview, and translating by -4 makes the two comparable.
    const QRect shownArea(QPoint(8, 8), paper - QSize(8, 8));
    const QRect a = InkBounds(printed, printedArea);
    const QRect b = InkBounds(shown, shownArea).translated(-4, -4);
    ASSERT_FALSE(a.isEmpty());
    // Two different renderers draw the glyphs, so edges may differ by up to two pixels.
    EXPECT_NEAR(a.left(), b.left(), 2);
    EXPECT_NEAR(a.top(), b.top(), 2);
    EXPECT_NEAR(a.right(), b.right(), 2);
    EXPECT_NEAR(a.bottom(), b.bottom(), 2);
}

TEST_F(PrevBoxTest, EmptyTextHasNoPagesAndNoImages)
{
    box_->SetText(PagesText(2));
    ASSERT_EQ(box_->ImageCount(), 2);
    box_->SetText(std::string());
    EXPECT_EQ(box_->PageCount(), 0);
    EXPECT_EQ(box_->ImageCount(), 0);
    EXPECT_EQ(box_->Image(1), nullptr);
    // Showing pages without any must leave the start page at 1, although there is no page 1.
    box_->ShowPages();
    EXPECT_EQ(box_->StartPage(), 1);
    EXPECT_EQ(box_->LineCount(), 0);
}

TEST_F(PrevBoxTest, PageTextAndLineWithRangeError)
{
    const std::string text = PagesText(5);
    box_->SetText(text);
    ASSERT_EQ(box_->PageCount(), 5);
    std::string joined;
    // Joined without separators, the pages must give back the text byte for byte, so each page
    // keeps its line ends.
    for (int p = 1; p <= 5; ++p)
        joined += box_->GetPageText(p);
    EXPECT_EQ(joined, text);
    EXPECT_EQ(box_->GetPageLine(1), 1);
    EXPECT_EQ(box_->GetPageLine(3), 2 * rowsPerPage_ + 1);
    try {
        (void)box_->GetPageText(0);
        ADD_FAILURE() << "no range error";
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "0 is not within the valid range of 1..5");
    }
    EXPECT_THROW((void)box_->GetPageLine(6), ERangeError);
}

TEST_F(PrevBoxTest, PrintRangeLowersPageCountForTheJobOnly)
{
    box_->SetPartition(2);
    box_->SetText(PagesText(5));
    box_->PrintRange(2, 3, 1);
    EXPECT_EQ(box_->PageCount(), 5);
    // Pages keep their places on the sheets: page 2 belongs to the sheet of 1-2 and page 3 to that
    // of 3-4. The range therefore takes two sheets with one page each, not one sheet with both.
    ASSERT_EQ(PdfPages(pdf_), 2);
    EXPECT_EQ(PageNumbersOn(pdf_, 1), QStringList{QStringLiteral("2")});
    EXPECT_EQ(PageNumbersOn(pdf_, 2), QStringList{QStringLiteral("3")});
}

TEST_F(PrevBoxTest, PrintRangeRestoresPageCountOnError)
{
    box_->SetText(PagesText(3));
    // The folder doesn't exist, so the file can't be created and the job fails after the range was
    // given.
    CurrentPrinter().setOutputFileName(dir_.filePath(QStringLiteral("missing/x.pdf")));
    EXPECT_THROW(box_->PrintRange(1, 2, 1), EPrintError);
    EXPECT_EQ(box_->PageCount(), 3);
}

TEST_F(PrevBoxTest, PrintAllCollatesCopies)
{
    box_->SetText(PagesText(3));
    box_->PrintAll(2);
    ASSERT_EQ(PdfPages(pdf_), 6);
    QStringList order;
    for (int page = 1; page <= 6; ++page)
        order += PageNumbersOn(pdf_, page);
    // Copies come as whole sets, not as 1 1 2 2 3 3.
    EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("1 2 3 1 2 3"));
}

TEST_F(PrevBoxTest, PrintWithUnusableArgumentsDoesNothing)
{
    box_->PrintAll(1);  // no pages
    box_->SetText(PagesText(3));
    box_->PrintAll(0);
    box_->PrintAll(1001);
    box_->PrintRange(0, 2, 1);
    box_->PrintRange(2, 4, 1);
    box_->PrintRange(3, 2, 1);
    // The folder is new for each test, so a missing file shows that none of the calls started a
    // job.
    EXPECT_FALSE(QFile::exists(pdf_));
}

void SendClick(QWidget* w, Qt::MouseButton button, QPoint at)
{
    const QPointF local(at);
    const QPointF global(w->mapToGlobal(at));
    // The buttons argument is the state after the event: the button is held after the press, and
    // none is after the release. sendEvent delivers at once, so the events can live on the stack.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

TEST_F(PrevBoxTest, PressOnSheetArrivesInControlCoordinates)
{
    box_->SetText(PagesText(2));
    box_->show();
    std::vector<std::pair<Qt::MouseButton, QPoint>> downs;
    int clicks = 0;
    QObject::connect(box_.get(), &TPreviewBox::MouseDown,
                     [&](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { downs.push_back({b, p}); });
    QObject::connect(box_.get(), &TPreviewBox::Click, [&] { ++clicks; });
    QWidget* image = box_->Image(2);
    ASSERT_NE(image, nullptr);
    SendClick(image, Qt::RightButton, QPoint(10, 20));
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].first, Qt::RightButton);
    // The second sheet starts one image width to the right, so x = 10 on it is 161 + 10 = 171 in
    // the control.
    EXPECT_EQ(downs[0].second, QPoint(box_->ImageWidth() + 10, 20));
    // A right press raises MouseDown without Click; the left one below raises both.
    EXPECT_EQ(clicks, 0);
    SendClick(image, Qt::LeftButton, QPoint(10, 20));
    EXPECT_EQ(clicks, 1);
    // The control's own area raises the same events.
    SendClick(box_->viewport(), Qt::LeftButton, QPoint(5, 600));
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_EQ(downs[2].second, QPoint(5, 600));
    EXPECT_EQ(clicks, 2);
}

TEST_F(PrevBoxTest, ClearEmptiesTextAndFileName)
{
    box_->SetFileName(QStringLiteral("a.cpp"));
    box_->SetText(PagesText(2));
    box_->Clear();
    EXPECT_TRUE(box_->Text().empty());
    EXPECT_TRUE(box_->FileName().isEmpty());
    EXPECT_EQ(box_->PageCount(), 0);
    EXPECT_EQ(box_->ImageCount(), 0);
}

TEST_F(PrevBoxTest, PaperReportOnThePdfPrinter)
{
    box_->MakePaperReport();
    const QStringList lines = platform::SjisToQString(box_->Text()).split(QStringLiteral("\r\n"));
    // The report becomes the text of the box itself. A CR LF at its end would add an empty 37th
    // element to the split.
    ASSERT_EQ(lines.size(), 36);
    EXPECT_FALSE(box_->Text().ends_with("\r\n"));
    EXPECT_EQ(lines[0], QStringLiteral("印刷可能領域のサイズ"));
    EXPECT_EQ(lines[1], QStringLiteral("  9917×14033 pixel"));
    // 9917 pixels x 25.4 / 1200 = 209.91 mm.
    EXPECT_EQ(lines[2], QStringLiteral("  209.91×297.03 mm"));
    EXPECT_EQ(lines[4], QStringLiteral("  1200×1200 dot per inch"));
    EXPECT_EQ(lines[6], QStringLiteral("  100 %"));
    EXPECT_EQ(lines[8], QStringLiteral("  9917×14033 pixel"));
    EXPECT_EQ(lines[11], QStringLiteral("  912, 912 pixel"));
    EXPECT_EQ(lines[12], QStringLiteral("  19.30, 19.30 mm"));
    EXPECT_EQ(lines[14], QStringLiteral("  912, 1104 pixel"));
    EXPECT_EQ(lines[17], QStringLiteral("  (912, 912, 9005, 12929) pixel"));
    EXPECT_EQ(lines[18], QStringLiteral("  (19.30, 19.30, 190.61, 273.66) mm"));
    EXPECT_EQ(lines[20], QStringLiteral("  ＭＳ ゴシック"));
    EXPECT_EQ(lines[22], QStringLiteral("  12 point"));
    // 12 points at 1200 dpi are 12 x 1200 / 72 = 200 pixels. The -16 further down is the same size
    // at the screen's 96 dpi, 12 x 96 / 72, with a minus sign.
    EXPECT_EQ(lines[23], QStringLiteral("  200.00 pixel"));
    EXPECT_EQ(lines[24], QStringLiteral("  4.23 mm"));
    EXPECT_EQ(lines[26], QStringLiteral("  -16"));
    EXPECT_EQ(lines[35], QStringLiteral("  1 inch = 25.4 mm"));
    EXPECT_GE(box_->PageCount(), 1);
}

TEST(PaperReportTest, ScaleHalvesEveryMillimetreButNoPixel)
{
    const PaperInfo full = ComputePaperInfo(100, 100, 1000, 1500, 1000, 1500, 0, 0, 100);
    const PaperInfo half = ComputePaperInfo(100, 100, 1000, 1500, 1000, 1500, 0, 0, 50);
    TPrintSettings margins;
    // At 100 dpi, margins in hundredths of an inch equal pixels: 100 is 25.4 mm at full scale and
    // 12.70 mm at half, and 50 gives 6.35 mm.
    margins.LeftMargin = 100;
    margins.TopMargin = 50;
    margins.RightMargin = 100;
    margins.BottomMargin = 50;
    testing::TFakeCanvas canvas(30);
    const QStringList a = platform::SjisToQString(
                              BuildPaperReport(full, margins, platform::FontSpec{}, 96, canvas))
                              .split(QStringLiteral("\r\n"));
    const QStringList b = platform::SjisToQString(
                              BuildPaperReport(half, margins, platform::FontSpec{}, 96, canvas))
                              .split(QStringLiteral("\r\n"));
    ASSERT_EQ(a.size(), 36);
    ASSERT_EQ(b.size(), 36);
    EXPECT_EQ(b[6], QStringLiteral("  50 %"));
    EXPECT_EQ(a[9], QStringLiteral("  254.00×381.00 mm"));
    EXPECT_EQ(b[9], QStringLiteral("  127.00×190.50 mm"));
    EXPECT_EQ(b[12], QStringLiteral("  12.70, 6.35 mm"));
    EXPECT_EQ(b[24], QStringLiteral("  2.12 mm"));
    // Samples: 10 single bytes and 5 double-byte characters on the canvas.
    EXPECT_EQ(b[28], QStringLiteral("  30, 30 pixel"));
    // Both samples measure 100 pixels, 10 x 10 and 5 x 20, which is 25.4 mm at 100 dpi and 12.70
    // mm at half scale.
    EXPECT_EQ(b[31], QStringLiteral("  100, 100 pixel"));
    EXPECT_EQ(b[32], QStringLiteral("  12.70, 12.70 mm"));
    // These lines are in pixels, or dots per inch for index 4, and don't change with the scale.
    for (int i : {1, 4, 8, 11, 14, 17, 23, 31})
        EXPECT_EQ(a[i], b[i]) << "pixel line " << i + 1;
}

} // namespace
} // namespace peruka::print
