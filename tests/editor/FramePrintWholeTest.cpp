// SPDX-License-Identifier: GPL-3.0-or-later
// "すべて" over a document read from its file: the preview counted in the
// background shows the pages of the whole text laid out at once, a print
// from the menu or from the preview can be cancelled from its progress and
// leaves nothing, a file changed on disk is said and never shown as data,
// and a sparse file past 4 GiB is previewed and printed to its end.
#include "FrameFixture.h"
#include "LargeFiles.h"

#include "print/PaperInfo.h"
#include "print/PdfSupport.h"
#include "print/PrevBox.h"
#include "print/Preview.h"
#include "print/PrintLayout.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace peruka::testing {
namespace {

using platform::Button;
using platform::PrintChoice;
using print::testing::PdfPages;
using print::testing::PdfPageText;

// Lines of every kind the layout treats apart: Japanese with a tab, lines
// that wrap over several rows, empty lines, plain numbered lines; about
// `bytes` of them.
std::string MixedLines(std::size_t bytes)
{
    std::string s;
    unsigned seed = 3;
    for (int n = 1; s.size() < bytes; ++n) {
        seed = seed * 1103515245u + 12345u;
        switch ((seed >> 16) % 5) {
        case 0: s += "\x93\xfa\x96\x7b\x8c\xea\t" + std::to_string(n) + "\r\n"; break;
        case 1: s += std::string(150 + (seed >> 8) % 400, char('a' + n % 26)) + "\r\n"; break;
        case 2: s += "\r\n"; break;
        default: s += "Line " + std::to_string(n) + "\r\n"; break;
        }
    }
    return s + "the last line";
}

class FramePrintWhole : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        form->Parameter1.WriteFirstRunSettings();
        // No time stamp: sheets drawn at different times are alike.
        form->Parameter1.WriteInteger(key::PrintOption, print::OptionFileName | print::OptionPageNumber);
        form->Parameter1.WriteInteger(key::LineNumber, 5);
        QPrinter& printer = print::CurrentPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        pdf_ = Path("out.pdf");
        printer.setOutputFileName(pdf_);
        printer.setCopyCount(1);
        form->Print.PrintProgressDelayMs = 1000000;
    }

    // A document over 1 MB: only its first block is loaded, the rest is
    // read from the file.
    QString OpenLarge(std::size_t bytes, const char* name = "large.txt")
    {
        text_ = MixedLines(bytes);
        form->Document1.DivisionCount = 0;
        const QString path = Open(text_, name);
        EXPECT_FALSE(form->Document1.WholeFile);
        EXPECT_TRUE(form->Document1.Windowed());
        return path;
    }

    QString OpenSparse(std::int64_t size, const TSparseMarks& marks)
    {
        return peruka::testing::OpenSparse(*form, Path("sparse.txt"), size, marks);
    }

    // Opens the preview of the whole document and runs `body` in it once
    // it is filled; the preview is closed after, if `body` left it open.
    void WithWholePreview(const std::function<void(print::TPreviewForm&)>& body)
    {
        questions.answerMessage(Button::All);
        bool ran = false;
        QTimer::singleShot(0, [&] {
            print::TPreviewForm* preview = form->Print.PreviewForm1;
            ASSERT_NE(preview, nullptr);
            form->AppIdle();
            ran = true;
            body(*preview);
            if (form->Print.PreviewForm1 != nullptr && preview->isVisible())
                preview->reject();
        });
        form->MenuItem("PrintPreview1Click")->trigger();
        EXPECT_TRUE(ran);
        EXPECT_EQ(form->Print.PreviewForm1, nullptr);
    }

    // Lets the idle loop work until `done`, for at most `ms`.
    static bool Wait(const std::function<bool()>& done, int ms = 120000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }

    // Cancels the print progress once it is drawing sheets (a job begun).
    void CancelOnceSheetsArePrinted(bool& cancelled)
    {
        cancelWhenPrinting_ = [this, &cancelled] {
            auto* progress = form->findChild<QProgressDialog*>(QStringLiteral("PrintProgress"));
            if (progress == nullptr || progress->value() <= 101) {
                QTimer::singleShot(2, cancelWhenPrinting_);
                return;
            }
            cancelled = true;
            progress->cancel();
        };
        QTimer::singleShot(0, cancelWhenPrinting_);
    }

    QString pdf_;
    std::string text_;
    std::function<void()> cancelWhenPrinting_;
};

struct TPage {
    std::string text;
    int line;
    bool operator==(const TPage&) const = default;
};

std::vector<TPage> PagesOf(print::TPreviewBox& box)
{
    std::vector<TPage> pages;
    for (int p = 1; p <= box.PageCount(); ++p)
        pages.push_back({box.GetPageText(p), box.GetPageLine(p)});
    return pages;
}

// The preview of a document read from its file, counted while the window
// is idle, has the pages, row numbers and sheets of the whole text laid out
// at once; its caption says it is counting until the count is in, and the
// last page is reached by paging.
TEST_F(FramePrintWhole, BackgroundCountedPreviewShowsThePagesOfTheWholeText)
{
    OpenLarge(std::size_t(3) << 20);
    for (const int partition : {1, 2}) {
        SCOPED_TRACE(partition);
        form->Parameter1.WriteInteger(key::Partition, partition);
        WithWholePreview([&](print::TPreviewForm& preview) {
            print::TPreviewBox& box = *preview.PreviewBox1;
            ASSERT_TRUE(box.Counting()) << "three megabytes are not counted before the first sheets";
            EXPECT_TRUE(preview.windowTitle().endsWith(QStringLiteral("枚 ) 計数中"))) << preview.windowTitle().toStdString();
            EXPECT_TRUE(preview.windowTitle().contains(QStringLiteral("+ Pages"))) << preview.windowTitle().toStdString();
            const QImage firstSheet = box.ImagePicture(1);
            ASSERT_TRUE(Wait([&] { return !box.Counting(); }));
            const int pages = box.PageCount();
            EXPECT_EQ(preview.windowTitle(), QStringLiteral("印刷ﾌﾟﾚﾋﾞｭｰ : %1 Pages ( %2 枚 )").arg(pages).arg(box.PaperCount()));

            // Paging to the end: the button stops once the last sheet is
            // the grid's last.
            const int grid = box.Column() * box.Row();
            const int lastSheetStart = pages - (pages - 1) % partition;
            ASSERT_GT(lastSheetStart, grid * partition);
            box.SetStartPage(lastSheetStart - grid * partition);
            preview.UpdateButtons();
            ASSERT_TRUE(preview.Button4->isEnabled());
            preview.Button4->click();
            EXPECT_EQ(box.StartPage(), lastSheetStart - (grid - 1) * partition);
            EXPECT_FALSE(preview.Button4->isEnabled());
            const QImage lastSheet = box.ImagePicture(grid);
            const std::vector<TPage> counted = PagesOf(box);

            box.SetText(text_);
            ASSERT_EQ(box.PageCount(), pages);
            const std::vector<TPage> whole = PagesOf(box);
            for (int p = 0; p < pages; ++p)
                ASSERT_EQ(counted[std::size_t(p)], whole[std::size_t(p)]) << "page " << p + 1;
            EXPECT_TRUE(counted.back().text.ends_with("the last line"));
            EXPECT_EQ(box.ImagePicture(1), firstSheet);
            box.SetStartPage(lastSheetStart - (grid - 1) * partition);
            EXPECT_EQ(box.ImagePicture(grid), lastSheet);
        });
    }
}

// Cancel during the sheets of a whole-document print, from the print
// command and from the preview's 全ﾍﾟｰｼﾞを印刷: no file is written (a PDF
// of that name stays as it was), nothing is asked, the document is as it
// was.
TEST_F(FramePrintWhole, WholePrintCancelledMidwayLeavesNothing)
{
    OpenLarge(std::size_t(2) << 20);
    form->Print.PrintProgressDelayMs = 0;
    const std::string shown = Edit().text();
    PutFile(pdf_, "an older print");
    const struct {
        const char* name;
        std::function<void()> print;
    } cases[] = {
        {"print command",
         [&] {
             questions.answerPrint(true).answerMessage(Button::All);
             form->MenuItem("Print1Click")->trigger();
         }},
        {"preview, every page",
         [&] {
             WithWholePreview([&](print::TPreviewForm& preview) {
                 ASSERT_TRUE(preview.RadioButton1->isChecked());
                 questions.answerPrint(true);
                 preview.Button1->click();
                 EXPECT_TRUE(preview.isVisible()) << "a cancel is no error";
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        questions.clearAsked();
        bool cancelled = false;
        CancelOnceSheetsArePrinted(cancelled);
        c.print();
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(GetFile(pdf_), "an older print");
        // The print dialog and the divided-document question, no message.
        EXPECT_EQ(questions.asked().size(), 2u) << questions.asked().back().text.toStdString();
        EXPECT_EQ(form->findChild<QProgressDialog*>(QStringLiteral("PrintProgress")), nullptr);
        EXPECT_FALSE(form->Document1.DataChanged);
        EXPECT_EQ(Edit().text(), shown);
        EXPECT_EQ(form->Document1.FirstBlock(), 0);
    }
}

// The file changed on disk while the preview counts it, or before a sheet
// not read yet is shown: the user is told the file changed, the count
// stops without claiming to be whole, and the preview closes instead of
// showing a blank sheet as the data.
TEST_F(FramePrintWhole, FileChangedUnderThePreviewIsSaidAndNeverShownAsData)
{
    const struct {
        const char* name;
        bool countFirst;
    } cases[] = {
        {"while counting", false},
        {"after the count, paging to the end", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = OpenLarge(std::size_t(6) << 20, "changed.txt");
        questions.clearAsked();
        QString title;
        WithWholePreview([&](print::TPreviewForm& preview) {
            print::TPreviewBox& box = *preview.PreviewBox1;
            ASSERT_TRUE(box.Counting());
            if (c.countFirst)
                ASSERT_TRUE(Wait([&] { return !box.Counting(); }));
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::Append));
                file.write("more");
            }
            if (c.countFirst) {
                box.SetStartPage(box.PageCount());
                preview.UpdateButtons();
            }
            Wait([&] { return !preview.isVisible(); }, 60000);
            EXPECT_FALSE(preview.isVisible());
            EXPECT_TRUE(box.SourceFailed());
            EXPECT_FALSE(box.Counting());
            title = preview.windowTitle();
        });
        ASSERT_EQ(questions.asked().size(), 2u);
        const QString said = questions.asked()[1].text;
        EXPECT_TRUE(said.contains(QStringLiteral("changed.txt")) && said.contains(QStringLiteral("変更")))
            << said.toStdString();
        if (!c.countFirst)
            EXPECT_TRUE(title.endsWith(QStringLiteral("+ 枚 ) 計数中止"))) << title.toStdString();
    }
}

// A sparse file past 4 GiB in crystal mode (the holes show as nothing, so
// the text stays small while every byte is read): the preview's count
// reaches the marks past 4 GiB and the very end, and a print of the last
// page has them.
TEST_F(FramePrintWhole, SparseFilePastFourGigabytesIsPreviewedAndPrintedToItsEnd)
{
    const std::int64_t size = (std::int64_t(1) << 32) + (std::int64_t(2) << 20); // 4 GiB and 2 MB
    OpenSparse(size, {{0, "the first line\r\n"},
                      {(std::int64_t(1) << 32) + 5, "past four gigabytes\r\n"},
                      {size - 10, "\x96\x96\x94\xf6\x82\xcc\x8d\x73\r\n"}}); // 末尾の行
    form->SwitchMode(TMode::Crystal);
    int pages = 0;
    std::string last;
    WithWholePreview([&](print::TPreviewForm& preview) {
        print::TPreviewBox& box = *preview.PreviewBox1;
        ASSERT_TRUE(Wait([&] { return !box.Counting(); }, 300000));
        EXPECT_FALSE(box.SourceFailed());
        pages = box.PageCount();
        box.SetStartPage(pages);
        last = box.GetPageText(pages);
    });
    ASSERT_GE(pages, 1);
    EXPECT_NE(last.find("past four gigabytes"), std::string::npos) << last;
    EXPECT_NE(last.find("\x96\x96\x94\xf6\x82\xcc\x8d\x73"), std::string::npos) << last;

    questions.clearAsked();
    PrintChoice choice;
    choice.range = PrintChoice::Range::Pages;
    choice.fromPage = choice.toPage = pages;
    questions.answerPrint(choice).answerMessage(Button::All);
    form->MenuItem("Print1Click")->trigger();
    ASSERT_EQ(PdfPages(pdf_), 1);
    const QString printed = PdfPageText(pdf_, 1);
    EXPECT_TRUE(printed.contains(QStringLiteral("past four gigabytes"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("末尾の行"))) << printed.toStdString();
    form->SwitchMode(TMode::Text);
}

} // namespace
} // namespace peruka::testing
