// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window on Qt's PDF printer (A4, 1200 dpi) and the offscreen
// screen (96 dpi), with a host that stands for the main window.
#include "print/Preview.h"

#include "PdfSupport.h"
#include "print/PrevBox.h"
#include "print/PrintTxt.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace peruka::print {
namespace {

using testing::JapaneseLines;
using testing::PageNumbersOn;
using testing::PdfPages;

// Scripted answers go in through the public fields and calls come back out through the counters. A
// test fills the fields before the form reads them, drives the form, then checks asked, deferred
// and options. No dialog opens and no deferred start runs by itself, so each test decides when
// loading happens.
class TFakeHost final : public TPreviewHost {
public:
    std::string text;
    std::string selection;
    std::string whole;
    // The reply to the divided-document question: 1 lays out the editor text, 8 the whole
    // document, and 2 closes the window.
    int answer = 1;
    // The number of copies; an empty optional stands for a cancelled dialog.
    std::optional<int> copies = 1;
    platform::FontSpec font;
    // ReadInteger looks names up with at(), which throws for an absent key, so any further integer
    // setting the form reads needs an entry here.
    std::map<std::string, int> integers{{"TabSize", 4},        {"LineNumber", 0},     {"Partition", 1},
                                        {"PartitionGap", 32},  {"PILeftMargin", 76},  {"PIRightMargin", 76},
                                        {"PITopMargin", 76},   {"PIBottomMargin", 92}, {"PrintOption", 7}};
    bool defaultExt = false;
    int asked = 0;
    int deferred = 0;
    // One (pageRange, selection) pair per call, in call order.
    std::vector<std::pair<bool, bool>> options;

    std::string EditorText() override { return text; }
    // Derived from the text, so an empty selection and no selection are the same thing here.
    bool HasSelection() override { return !selection.empty(); }
    std::string SelectedText() override { return selection; }
    platform::FontSpec EditorFont() override { return font; }
    int ReadInteger(const char* name) override { return integers.at(name); }
    // The name is ignored: every boolean setting reads as defaultExt.
    bool ReadBool(const char*) override { return defaultExt; }
    QString DocumentName() override { return QStringLiteral("/home/user/メモ.txt"); }
    int AskDividedPrint() override
    {
        ++asked;
        return answer;
    }
    std::unique_ptr<TTextSource> WholeDocumentSource() override { return std::make_unique<TStringSource>(whole); }
    void SetPrintDialogOptions(bool pageRange, bool selection) override
    {
        options.emplace_back(pageRange, selection);
    }
    std::optional<int> RunPrintDialog() override { return copies; }
    // Only counts the request. The form stays in its state between show and load until the test
    // calls LoadPreview itself.
    void RequestDeferredStart(TPreviewForm*) override { ++deferred; }
};

class PreviewTest : public testing::PdfPrinterTest {
protected:
    void SetUp() override
    {
        PdfPrinterTest::SetUp();
        form_ = std::make_unique<TPreviewForm>(host_);
    }

    // Shows the window as the main window does and runs the deferred start.
    void ShowAndLoad(const QString& caption = TPreviewForm::PreviewCaption())
    {
        // The caption must be set before the window loads, because it selects the mode: the paper
        // information caption gives the report instead of the editor text.
        form_->setWindowTitle(caption);
        form_->show();
        QApplication::processEvents();
        // A failed ASSERT returns from this helper only; the calling test goes on with a form that
        // was never loaded.
        ASSERT_EQ(host_.deferred, 1);
        form_->LoadPreview();
    }

    // Rows one page of the host's settings holds.
    int RowsPerPage()
    {
        // The 300 lines must overflow one page, since the count comes from the first row of page
        // 2: if that is row 61, a page holds 60 rows.
        TPreviewBox probe;
        probe.SetText(JapaneseLines(300));
        return probe.GetPageLine(2) - 1;
    }

    // Fills n pages exactly. One more line would start page n + 1 and upset the page counts the
    // tests expect.
    std::string PagesText(int n) { return JapaneseLines(RowsPerPage() * n); }

    TPreviewBox& Box() { return *form_->PreviewBox1; }

    TFakeHost host_;
    // Declared after host_ so that it is destroyed first; the form calls the host long after its
    // constructor has run.
    std::unique_ptr<TPreviewForm> form_;
};

TEST_F(PreviewTest, ControlsCarryTheirCaptionsAndHints)
{
    const struct {
        QWidget* widget;
        const char* caption;
        const char* hint;
    } controls[] = {
        {form_->Button1, "印刷", "印刷を開始します。"},
        {form_->Button2, "閉じる", "ﾌﾟﾚﾋﾞｭｰを閉じます。"},
        {form_->Button3, "<---", "前の紙ﾍﾟｰｼﾞへ"},
        {form_->Button4, "--->", "次の紙ﾍﾟｰｼﾞへ"},
        {form_->Panel2, "列数 = 3", "右ｸﾘｯｸで + 左ｸﾘｯｸで -"},
        {form_->Panel3, "行数 = 2", "右ｸﾘｯｸで + 左ｸﾘｯｸで -"},
        {form_->RadioButton1, "全ﾍﾟｰｼﾞを印刷", ""},
        {form_->RadioButton2, "表示ﾍﾟｰｼﾞのみ印刷", ""},
        {form_->PreviewBox1, "", "右ｸﾘｯｸで拡大、左ｸﾘｯｸで縮小"},
    };
    for (const auto& c : controls) {
        // Stays empty for a widget that is neither button nor label, which is what the PreviewBox1
        // row expects.
        QString caption;
        if (auto* b = qobject_cast<QAbstractButton*>(c.widget))
            caption = b->text();
        else if (auto* l = qobject_cast<QLabel*>(c.widget))
            caption = l->text();
        EXPECT_EQ(caption, QString::fromUtf8(c.caption)) << c.widget->objectName().toStdString();
        EXPECT_EQ(c.widget->toolTip(), QString::fromUtf8(c.hint)) << c.widget->objectName().toStdString();
    }
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("印刷ﾌﾟﾚﾋﾞｭｰ"));
    EXPECT_EQ(form_->size(), QSize(454, 264));
    EXPECT_FALSE(form_->Button3->isEnabled());
    EXPECT_FALSE(form_->Button4->isEnabled());
    EXPECT_TRUE(form_->RadioButton1->isChecked());
    EXPECT_EQ(form_->Panel1->height(), 44);
    EXPECT_EQ(Box().Column(), 3);
    EXPECT_EQ(Box().Row(), 2);
    EXPECT_EQ(Box().PrintOption(), 7);
    EXPECT_FALSE(Box().DefaultExt());
}

TEST_F(PreviewTest, ShowSizesTheWindowForTheGridAndAsksForTheDeferredStart)
{
    form_->show();
    QApplication::processEvents();
    // A4 at 1200 dpi on a 96-dpi screen at 20 percent: 161 x 226 per sheet.
    EXPECT_EQ(Box().ImageWidth(), 161);
    EXPECT_EQ(Box().ImageHeight(), 226);
    // 161 * 3 + 5 by 226 * 2 + 50 gives 488 x 502, replacing the 454 x 264 the window has before
    // it is shown.
    EXPECT_EQ(form_->size(), QSize(161 * 3 + 5, 226 * 2 + 50));
    EXPECT_EQ(host_.deferred, 1);
    EXPECT_EQ(Box().PageCount(), 0) << "nothing is laid out before the idle start";
    ASSERT_EQ(host_.options.size(), 1u);
    // Showing the window switches both dialog options off and rejecting it switches them on again,
    // so the order of the two records matters.
    EXPECT_EQ(host_.options[0], std::make_pair(false, false));
    form_->reject();
    ASSERT_EQ(host_.options.size(), 2u);
    EXPECT_EQ(host_.options[1], std::make_pair(true, true));
}

TEST_F(PreviewTest, CaptionCountsPagesAndSheets)
{
    const struct {
        int pages;
        int partition;
        const char* caption;
    } cases[] = {
        {1, 1, "印刷ﾌﾟﾚﾋﾞｭｰ : 1 Page ( 1 枚 )"},
        {7, 2, "印刷ﾌﾟﾚﾋﾞｭｰ : 7 Pages ( 4 枚 )"},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh host and form, because deferred and asked count up and the
        // fixture's form is already tied to host_.
        TFakeHost host;
        host.integers["Partition"] = c.partition;
        // Pages of the partitioned width hold as many rows as whole ones.
        host.text = PagesText(c.pages);
        TPreviewForm form(host);
        form.show();
        QApplication::processEvents();
        form.LoadPreview();
        // Sheets round up: 7 pages at two a sheet need 4, the last one half filled. A single page
        // also takes the singular "Page".
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.caption));
    }
}

TEST_F(PreviewTest, TextIsTheSelectionOrFollowsTheDividedDocumentAnswer)
{
    const struct {
        const char* name;
        bool selected;
        int answer;
        int expectedPages;
        bool closed;
        int asked;
    } cases[] = {
        {"selection", true, 1, 1, false, 0},
        {"ok", false, 1, 2, false, 1},
        {"all", false, 8, 3, false, 1},
        {"cancel", false, 2, 0, true, 1},
    };
    for (const auto& c : cases) {
        TFakeHost host;
        // The three texts differ in length, 2, 3 and 1 pages, so the page count alone tells which
        // one was laid out.
        host.text = PagesText(2);
        host.whole = PagesText(3);
        host.selection = c.selected ? PagesText(1) : std::string();
        host.answer = c.answer;
        TPreviewForm form(host);
        form.show();
        QApplication::processEvents();
        form.LoadPreview();
        EXPECT_EQ(form.PreviewBox1->PageCount(), c.expectedPages) << c.name;
        EXPECT_EQ(form.isVisible(), !c.closed) << c.name;
        // A selection is used without asking; the other cases ask exactly once.
        EXPECT_EQ(host.asked, c.asked) << c.name;
    }
}

// 8 pages on a 3 x 2 grid, one page a sheet: "--->" moves by one sheet's
// worth of pages, so the view starts at page 2, not 7.
TEST_F(PreviewTest, PageTurningMovesByPartitionAndStopsAtTheEnds)
{
    host_.text = PagesText(8);
    ShowAndLoad();
    EXPECT_EQ(Box().PageCount(), 8);
    EXPECT_EQ(Box().ImageCount(), 6);
    EXPECT_FALSE(form_->Button3->isEnabled());
    EXPECT_TRUE(form_->Button4->isEnabled());
    // Printing only the shown pages is offered while some page is out of view, here pages 7 and 8.
    EXPECT_TRUE(form_->RadioButton2->isEnabled());

    form_->Button4->click();
    EXPECT_EQ(Box().StartPage(), 2);
    EXPECT_TRUE(form_->Button3->isEnabled());
    EXPECT_TRUE(form_->Button4->isEnabled());
    form_->Button4->click();
    EXPECT_EQ(Box().StartPage(), 3);
    EXPECT_EQ(Box().ImageCount(), 6) << "pages 3 to 8";
    EXPECT_FALSE(form_->Button4->isEnabled()) << "the last page is shown";
    // click() on a disabled button does nothing, so the view stays at page 3.
    form_->Button4->click();
    EXPECT_EQ(Box().StartPage(), 3);
    // Past the last page the control refuses the start page.
    for (int i = 0; i < 8; ++i)
        form_->Button4Click();
    // Calling the handler directly bypasses the disabled button. From page 3, five calls reach
    // page 8 and the other three change nothing.
    EXPECT_EQ(Box().StartPage(), 8);
    EXPECT_EQ(Box().ImageCount(), 1);

    for (int i = 0; i < 10; ++i)
        form_->Button3Click();
    // Seven calls lead from page 8 back to 1; the last three are refused.
    EXPECT_EQ(Box().StartPage(), 1);
    EXPECT_FALSE(form_->Button3->isEnabled());
}

TEST_F(PreviewTest, PanelsGrowOnTheRightButtonAndShrinkOnTheLeftWithinTheirRange)
{
    host_.text = PagesText(3);
    ShowAndLoad();
    EXPECT_FALSE(form_->RadioButton2->isEnabled()) << "every page is shown";
    EXPECT_TRUE(form_->RadioButton1->isChecked());

    form_->Panel2MouseDown(Qt::RightButton);
    EXPECT_EQ(Box().Column(), 4);
    EXPECT_EQ(form_->Panel2->text(), QStringLiteral("列数 = 4"));
    // Three presses go from 4 columns to 1, and the fourth meets the lower limit.
    for (int i = 0; i < 4; ++i)
        form_->Panel2MouseDown(Qt::LeftButton);
    EXPECT_EQ(Box().Column(), 1);
    EXPECT_EQ(form_->Panel2->text(), QStringLiteral("列数 = 1"));

    form_->Panel3MouseDown(Qt::LeftButton);
    EXPECT_EQ(Box().Row(), 1);
    EXPECT_EQ(form_->Panel3->text(), QStringLiteral("行数 = 1"));
    EXPECT_EQ(Box().ImageCount(), 1);
    EXPECT_TRUE(form_->RadioButton2->isEnabled()) << "one of three pages shown";
    EXPECT_TRUE(form_->Button4->isEnabled());
    for (int i = 0; i < 20; ++i)
        form_->Panel3MouseDown(Qt::RightButton);
    // Fifteen of the twenty presses raise the rows from 1 to 16; the other five have no effect.
    EXPECT_EQ(Box().Row(), 16);
    EXPECT_EQ(form_->Panel3->text(), QStringLiteral("行数 = 16"));
    form_->Panel3MouseDown(Qt::MiddleButton);
    EXPECT_EQ(Box().Row(), 16);

    // The real mouse: a right press on the panel.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), form_->Panel2->mapToGlobal(QPointF(3, 3)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // Sent through Qt's event delivery, so this also covers the link from the panel to its
    // handler, which the direct calls above skip.
    QApplication::sendEvent(form_->Panel2, &press);
    EXPECT_EQ(Box().Column(), 2);
}

TEST_F(PreviewTest, MouseButtonsZoomWithinTenToAHundredPercent)
{
    host_.text = PagesText(1);
    ShowAndLoad();
    ASSERT_EQ(Box().Ratio(), 20);
    // The lambda keeps this pointer through every zoom, so the test relies on the box resizing the
    // sheet widget, not replacing it.
    QWidget* sheet = Box().Image(1);
    ASSERT_NE(sheet, nullptr);
    auto press = [&](Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), sheet->mapToGlobal(QPointF(5, 5)), button, button,
                      Qt::NoModifier);
        QApplication::sendEvent(sheet, &e);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), sheet->mapToGlobal(QPointF(5, 5)), button,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(sheet, &up);
    };
    press(Qt::RightButton);
    EXPECT_EQ(Box().Ratio(), 30);
    EXPECT_EQ(Box().Image(1)->width(), Box().ImageWidth());
    for (int i = 0; i < 10; ++i)
        press(Qt::RightButton);
    // Steps are 10 percent: seven presses go from 30 to 100 and three more are held there.
    EXPECT_EQ(Box().Ratio(), 100);
    form_->PreviewBox1MouseDown(Qt::MiddleButton);
    EXPECT_EQ(Box().Ratio(), 100);
    for (int i = 0; i < 12; ++i)
        press(Qt::LeftButton);
    // Nine presses go from 100 down to 10; the last three stay at the limit.
    EXPECT_EQ(Box().Ratio(), 10);
}

TEST_F(PreviewTest, PrintsAllPagesOrOnlyTheShownOnes)
{
    // The form already exists from SetUp, so this works only because the partition is read at show
    // or load, not just in the constructor.
    host_.integers["Partition"] = 2;
    host_.text = PagesText(14);
    ShowAndLoad();
    ASSERT_EQ(Box().PageCount(), 14);
    ASSERT_EQ(Box().ImageCount(), 6);

    form_->Button1->click();
    // All 14 pages are printed at two a sheet, although the grid shows only six sheets, pages 1 to
    // 12.
    EXPECT_EQ(PdfPages(pdf_), 7);

    // From page 3, two sheets shown: pages 3 to 6.
    form_->Panel2MouseDown(Qt::LeftButton);
    // The grid goes from 3 x 2 down to one column and one row, then back to two columns. With two
    // pages a sheet, the next page turn moves the start from 1 to 3.
    form_->Panel2MouseDown(Qt::LeftButton);
    form_->Panel3MouseDown(Qt::LeftButton);
    form_->Panel2MouseDown(Qt::RightButton);
    ASSERT_EQ(Box().ImageCount(), 2);
    form_->Button4Click();
    ASSERT_EQ(Box().StartPage(), 3);
    ASSERT_TRUE(form_->RadioButton2->isEnabled());
    form_->RadioButton2->setChecked(true);
    host_.copies = 2;
    form_->Button1->click();
    // Two sheets times two copies. This is an ASSERT because the loop below reads pages 1 to 4 of
    // the file.
    ASSERT_EQ(PdfPages(pdf_), 4);
    // Copies are collated: the whole run is repeated, instead of each sheet being printed twice in
    // a row.
    const QStringList expected[] = {{"3", "4"}, {"5", "6"}, {"3", "4"}, {"5", "6"}};
    for (int page = 1; page <= 4; ++page)
        EXPECT_EQ(PageNumbersOn(pdf_, page), expected[page - 1]) << page;

    // A cancelled print dialog prints nothing.
    QFile::remove(pdf_);
    host_.copies.reset();
    form_->Button1->click();
    // The earlier output was removed first, so a file here could only come from the cancelled job.
    EXPECT_FALSE(QFile::exists(pdf_));
}

TEST_F(PreviewTest, PaperInformationShowsTheReportAtFortyPercent)
{
    ShowAndLoad(TPreviewForm::PaperInfoCaption());
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("紙情報"));
    EXPECT_EQ(Box().Ratio(), 40);
    EXPECT_EQ(Box().FileName(), QStringLiteral("紙情報"));
    // The report uses its own option and ignores the 7 the host returns.
    EXPECT_EQ(Box().PrintOption(), 1);
    EXPECT_EQ(form_->Button2->toolTip(), QStringLiteral("紙情報を閉じます。"));
    EXPECT_EQ(host_.asked, 0);
    EXPECT_GE(Box().PageCount(), 1);
    // The box holds its text as Shift-JIS bytes, so the phrase is converted before the search.
    EXPECT_NE(Box().Text().find(testing::Sjis(QStringLiteral("印刷可能領域のサイズ"))), std::string::npos);
}

// The header and footer take the editor's font up to 12 points.
TEST_F(PreviewTest, OptionFontIsTheEditorFontCappedAtTwelvePoints)
{
    host_.font.size = 20;
    host_.text = "abc";
    ShowAndLoad();
    EXPECT_EQ(Box().Font().size, 20);
    // Only the option font is capped, min(20, 12) = 12; the text itself keeps size 20 and both
    // share the font name.
    EXPECT_EQ(Box().OptionFont().size, 12);
    EXPECT_EQ(Box().OptionFont().name, host_.font.name);
}

} // namespace
} // namespace peruka::print
