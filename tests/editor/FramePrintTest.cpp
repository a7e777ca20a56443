// SPDX-License-Identifier: GPL-3.0-or-later
// The window's print commands on Qt's PDF printer, read back with pdfinfo
// and pdftotext: the print dialog's range, the selection, copies, the
// divided-document question, the whole document, failures and the preview
// window opened from the menu.
#include "FrameFixture.h"

#include "editor/DocumentFile.h"
#include "editor/WholeText.h"
#include "platform/Path.h"
#include "print/PaperInfo.h"
#include "print/PdfSupport.h"
#include "print/PrevBox.h"
#include "print/Preview.h"
#include "print/PrintTxt.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include <unistd.h>

namespace peruka::testing {
namespace {

using print::testing::PageNumbersOn;
using print::testing::PdfPageText;
using print::testing::PdfPages;
using platform::Button;
using platform::PrintChoice;
using Kind = platform::ScriptedQuestions::Kind;

// Lines "Line n" of ASCII text; `rows` of them fill one A4 page at the
// default margins in the editor's 12-point font.
std::string PageLines(int from, int to)
{
    std::string s;
    for (int i = from; i <= to; ++i)
        s += "Line " + std::to_string(i) + "\r\n";
    return s;
}

class FramePrint : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        // The settings as a first start writes them.
        form->Parameter1.WriteFirstRunSettings();
        QPrinter& printer = print::CurrentPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        pdf_ = Path("out.pdf");
        printer.setOutputFileName(pdf_);
        printer.setCopyCount(1);
        form->Print.PrintProgressDelayMs = 1000000;
    }

    // Rows one page holds (the layout's own count, from the preview control
    // with the window's settings).
    int Rows()
    {
        if (rows_ == 0) {
            print::TPreviewBox probe;
            probe.SetFont(form->RichEdit1->font());
            probe.SetText(PageLines(1, 300));
            rows_ = probe.GetPageLine(2) - 1;
        }
        return rows_;
    }

    // A text document of exactly `pages` pages.
    QString OpenPages(int pages, const char* name = "doc.txt") { return Open(PageLines(1, Rows() * pages), name); }

    PrintChoice Choice(PrintChoice::Range range = PrintChoice::Range::All, int from = 1, int to = 1, int copies = 1)
    {
        PrintChoice c;
        c.range = range;
        c.fromPage = from;
        c.toPage = to;
        c.copies = copies;
        return c;
    }

    std::vector<QStringList> NumbersOfEveryPage()
    {
        std::vector<QStringList> all;
        for (int p = 1, n = PdfPages(pdf_); p <= n; ++p)
            all.push_back(PageNumbersOn(pdf_, p));
        return all;
    }

    void Trigger(const char* handler) { form->MenuItem(handler)->trigger(); }

    QString pdf_;
    int rows_ = 0;
};

TEST_F(FramePrint, DialogRangeSelectsThePagesAndCopiesAreCollated)
{
    const struct {
        const char* name;
        PrintChoice choice;
        std::vector<QStringList> pages;
    } cases[] = {
        {"all", Choice(), {{"1"}, {"2"}, {"3"}}},
        {"range 2-3", Choice(PrintChoice::Range::Pages, 2, 3), {{"2"}, {"3"}}},
        {"range beyond the end", Choice(PrintChoice::Range::Pages, 3, 9), {{"3"}}},
        {"two copies", Choice(PrintChoice::Range::All, 1, 1, 2), {{"1"}, {"2"}, {"3"}, {"1"}, {"2"}, {"3"}}},
    };
    OpenPages(3);
    for (const auto& c : cases) {
        QFile::remove(pdf_);
        questions.clearAsked();
        questions.answerPrint(c.choice);
        Trigger("Print1Click");
        EXPECT_EQ(NumbersOfEveryPage(), c.pages) << c.name;
        ASSERT_EQ(questions.asked().size(), 1u) << c.name << questions.asked().back().text.toStdString();
        EXPECT_EQ(questions.asked()[0].kind, Kind::Print);
        EXPECT_TRUE(questions.asked()[0].print.pageRange);
        EXPECT_EQ(questions.asked()[0].print.maxPage, 65535);
        EXPECT_FALSE(questions.asked()[0].print.selection) << "no selection to offer";
    }
    EXPECT_NE(PdfPageText(pdf_, 1).indexOf(QStringLiteral("doc.txt")), -1) << "the header names the file";
}

TEST_F(FramePrint, SelectionPrintsOnlyTheSelectedTextWithoutTheQuestion)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    Open(PageLines(1, 300));
    ASSERT_GT(form->Document1.BlockCount, 1);
    const std::string text = Edit().text();
    const std::size_t from = text.find("Line 7\r\n");
    Edit().select(std::int64_t(from), 8 + 7); // "Line 7", "Line 8"
    questions.answerPrint(Choice(PrintChoice::Range::Selection));
    Trigger("Print1Click");
    ASSERT_EQ(PdfPages(pdf_), 1);
    const QString page = PdfPageText(pdf_, 1);
    EXPECT_NE(page.indexOf(QStringLiteral("Line 7")), -1) << page.toStdString();
    EXPECT_NE(page.indexOf(QStringLiteral("Line 8")), -1);
    EXPECT_EQ(page.indexOf(QStringLiteral("Line 9")), -1);
    ASSERT_EQ(questions.asked().size(), 1u) << "no divided-document question";
    EXPECT_TRUE(questions.asked()[0].print.selection);
}

// A document of three 1 KB blocks; the answer decides what is printed.
TEST_F(FramePrint, DividedDocumentAnswerDecidesWhatIsPrinted)
{
    const struct {
        const char* name;
        Button answer;
        bool printed;
        bool lastLine; // the last block's text is in the PDF
    } cases[] = {
        {"ok", Button::Ok, true, false},
        {"cancel", Button::Cancel, false, false},
        {"all", Button::All, true, true},
    };
    for (const auto& c : cases) {
        form->Document1.DivisionCount = -1;
        form->Document1.DivisionSize = 1024;
        Open(PageLines(1, 300));
        ASSERT_EQ(form->Document1.BlockCount, 3);
        const std::string shown = Edit().text();
        QFile::remove(pdf_);
        questions.clearAsked();
        questions.answerPrint(true).answerMessage(c.answer);
        Trigger("Print1Click");
        ASSERT_EQ(questions.asked().size(), 2u) << c.name;
        const auto& asked = questions.asked()[1];
        EXPECT_EQ(asked.caption, QStringLiteral("警告"));
        EXPECT_EQ(asked.buttons, platform::ButtonSet::OkCancelAll);
        EXPECT_EQ(asked.text, QStringLiteral("注意!! 現在分割モードで動作中のため\r\nデータの一部分のみを編集しています。\r\n\r\n"
                                             "このまま一部分のみを印刷しますか。(OK)\r\nそれとも全体を印刷しますか。(すべて)"));
        EXPECT_EQ(QFile::exists(pdf_), c.printed) << c.name;
        if (c.printed) {
            QString all;
            for (int p = 1; p <= PdfPages(pdf_); ++p)
                all += PdfPageText(pdf_, p);
            EXPECT_NE(all.indexOf(QStringLiteral("Line 1\n")), -1) << c.name;
            EXPECT_EQ(all.indexOf(QStringLiteral("Line 300")) != -1, c.lastLine) << c.name;
        }
        // The shown block, its division and the view stay as they were.
        EXPECT_EQ(form->Document1.BlockCount, 3) << c.name;
        EXPECT_EQ(form->BlockIndex, 0) << c.name;
        EXPECT_EQ(Edit().text(), shown) << c.name;
    }
}

// "すべて" in dump mode prints the whole document's dump without holding
// its text: the sheets are those of that text printed whole, and a dump
// whose last line is whole ends without a break (the last sheet shows the
// last address and nothing after it).
TEST_F(FramePrint, WholeDumpIsPrintedAsItsTextPrintedWhole)
{
    for (const std::size_t size : {std::size_t(3000), std::size_t(2992)}) {
        SCOPED_TRACE(size);
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes += char((i * 7) % 253);
        form->Document1.DivisionCount = -1;
        form->Document1.DivisionSize = 1024;
        Open(bytes, "dump.bin");
        ASSERT_EQ(form->Document1.BlockCount, 3);
        form->SwitchMode(TMode::Dump);
        // No time stamp to differ between the two jobs.
        form->Parameter1.WriteInteger(key::PrintOption, print::OptionFileName | print::OptionPageNumber);
        const std::string whole = form->WholeDocumentText();
        const QString reference = Path("reference.pdf");
        print::CurrentPrinter().setOutputFileName(reference);
        print::TPrintRequest request;
        request.Text = whole;
        request.FileName = platform::DisplayPath(form->Document1.FileName());
        request.Font = request.OptionFont = Edit().font();
        request.Settings.TabSize = form->Editing.TabSize;
        request.Settings.PrintOption = form->Parameter1.ReadInteger(key::PrintOption);
        request.Settings.LeftMargin = form->Parameter1.ReadInteger(key::PILeftMargin);
        request.Settings.RightMargin = form->Parameter1.ReadInteger(key::PIRightMargin);
        request.Settings.TopMargin = form->Parameter1.ReadInteger(key::PITopMargin);
        request.Settings.BottomMargin = form->Parameter1.ReadInteger(key::PIBottomMargin);
        ASSERT_GE(print::PrintText(print::CurrentPrinter(), request, 1), 2);
        print::CurrentPrinter().setOutputFileName(pdf_);
        questions.clearAsked();
        questions.answerPrint(true).answerMessage(Button::All);
        Trigger("Print1Click");
        const int sheets = PdfPages(reference);
        ASSERT_EQ(PdfPages(pdf_), sheets);
        for (int p = 1; p <= sheets; ++p)
            EXPECT_EQ(PdfPageText(pdf_, p), PdfPageText(reference, p)) << "sheet " << p;
        form->SwitchMode(TMode::Text);
    }
}

// The whole document as a print reads it, from the blocks and the
// never-loaded rest a piece at a time, is the whole document's text in
// every mode, whatever the size of the pieces and wherever a part is read
// from: pairs and runs of lead bytes across pieces and the end of the
// loaded part, an edited first block, the file's real addresses.
TEST_F(FramePrint, WholeTextPartsAreTheWholeDocumentsText)
{
    std::string bytes;
    unsigned seed = 7;
    while (bytes.size() < 1258291) { // 1.2 MB: only its first blocks are loaded
        seed = seed * 1103515245u + 12345u;
        switch ((seed >> 16) % 4) {
        case 0: bytes += "\x93\xfa\x96\x7b\x8c\xea "; break; // Japanese
        case 1: bytes.append((seed >> 8) % 37 + 1, '\x81'); break; // a run of lead bytes
        case 2: bytes += char(seed >> 24); break; // any byte
        default: bytes += "text\r\n"; break;
        }
    }
    const struct {
        const char* name;
        std::string bytes;
    } documents[] = {
        {"partly loaded, first block edited", bytes},
        {"lead bytes only", std::string(70000, '\x88')},
        {"one byte", "\x81"},
        {"sixteen bytes", "0123456789ABCDEF"},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        form->SwitchMode(TMode::Text);
        form->Document1.DivisionCount = 0;
        Open(d.bytes, "whole.bin");
        if (d.bytes.size() > std::size_t(kLargeFileSize)) {
            ASSERT_FALSE(form->Document1.WholeFile);
            Edit().setSelStart(0);
            Type(QStringLiteral("ab"));
            form->CommitBlock();
        }
        for (const TMode mode : {TMode::Text, TMode::Crystal, TMode::Dump, TMode::Binary}) {
            SCOPED_TRACE(ModeName(mode));
            form->SwitchMode(mode);
            const std::string whole = form->WholeDocumentText();
            for (const std::size_t piece : {std::size_t(1), std::size_t(17), std::size_t(4099), TWholeText::kPieceBytes}) {
                if (piece < 16 && whole.size() > 100000)
                    continue; // a megabyte a byte at a time says nothing more
                TWholeText text(form->Document1, mode, piece);
                std::string written;
                text.Write([&](std::string_view part) { written += part; });
                ASSERT_EQ(written.size(), whole.size()) << "pieces of " << piece;
                EXPECT_TRUE(written == whole) << "pieces of " << piece << ", first difference at "
                                              << std::mismatch(written.begin(), written.end(), whole.begin()).first
                                                     - written.begin();
                // Parts read out of order, from places passed before and not.
                const std::int64_t size = std::int64_t(whole.size());
                for (const std::int64_t at : {size / 2, std::int64_t(0), size - 5, size / 3, size / 3 + 1, size + 9}) {
                    const std::int64_t from = std::max<std::int64_t>(at, 0);
                    std::string part;
                    text.Read(from, 4000, part);
                    EXPECT_EQ(part, whole.substr(std::size_t(std::min(from, size)), 4000)) << "from " << from;
                }
            }
        }
    }
    form->SwitchMode(TMode::Text);
}

// A rest whose file another program changed is not printed as if it were
// the document's.
TEST_F(FramePrint, WholeDumpOfARestChangedOnDiskIsRefused)
{
    const QString path = Open(PageLines(1, 120000), "changed.txt");
    ASSERT_FALSE(form->Document1.WholeFile);
    form->SwitchMode(TMode::Dump);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
    }
    TWholeText whole(form->Document1, TMode::Dump);
    EXPECT_THROW(whole.Write([](std::string_view) {}), EFOpenError);
    questions.answerPrint(true).answerMessage(Button::All).answerMessage(Button::Ok);
    Trigger("Print1Click");
    EXPECT_FALSE(QFile::exists(pdf_)) << "no half file";
    ASSERT_EQ(questions.asked().size(), 3u);
    EXPECT_NE(questions.asked()[2].text.indexOf(QStringLiteral("changed.txt")), -1)
        << questions.asked()[2].text.toStdString();
    form->SwitchMode(TMode::Text);
}

// The whole document in the current mode, from every byte: a dump has the
// file's real addresses, a partly loaded file gives its rest from disk.
TEST_F(FramePrint, WholeDocumentTextCoversEveryByteInTheCurrentMode)
{
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += char(i % 251);
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    Open(bytes, "data.bin");
    ASSERT_EQ(form->Document1.BlockCount, 3);
    form->SwitchMode(TMode::Dump);
    form->NextBlock();
    const std::string dump = form->WholeDocumentText();
    EXPECT_EQ(dump, BlockToDump(bytes, 0).substr(0, BlockToDump(bytes, 0).size() - 2));
    EXPECT_NE(dump.find("00000BB0  "), std::string::npos);
    EXPECT_EQ(form->BlockIndex, 1) << "the view stays on its block";
    form->SwitchMode(TMode::Binary);
    EXPECT_EQ(form->WholeDocumentText(), BlockToBinary(bytes));

    const std::string large = PageLines(1, 120000);
    ASSERT_GT(large.size(), 1048576u);
    form->Document1.DivisionCount = 0;
    form->SwitchMode(TMode::Text);
    Open(large, "large.txt");
    ASSERT_FALSE(form->Document1.WholeFile);
    EXPECT_EQ(form->WholeDocumentText(), large);
}

TEST_F(FramePrint, DumpEditThatCannotBeCommittedStopsPrintingAndPreview)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    Open(std::string("line one\r\nAB\x00\x01" "CD\r\nend", 17) + std::string(3000, 'a'), "a.bin");
    ASSERT_EQ(Edit().text().substr(10, 8), "AB~0001~");
    Edit().select(12, 1); // the tilde that opens ~0001~
    Edit().setSelText("");
    ASSERT_TRUE(Edit().modified());
    questions.answerPrint(true).answerMessage(Button::All).answerMessage(Button::Ok);
    Trigger("Print1Click");
    EXPECT_FALSE(QFile::exists(pdf_));
    ASSERT_EQ(questions.asked().size(), 3u);
    EXPECT_EQ(questions.asked()[2].caption, QStringLiteral("警告"));
    EXPECT_NE(questions.asked()[2].text.indexOf(QStringLiteral("表記が正しくありません")), -1);

    // The preview closes before it shows anything.
    questions.clearAsked();
    questions.answerMessage(Button::All).answerMessage(Button::Ok);
    bool filled = true;
    QTimer::singleShot(0, [&] {
        form->AppIdle();
        ASSERT_NE(form->Print.PreviewForm1, nullptr);
        filled = form->Print.PreviewForm1->PreviewBox1->PageCount() > 0;
        if (form->Print.PreviewForm1 != nullptr && form->Print.PreviewForm1->isVisible())
            form->Print.PreviewForm1->reject();
    });
    Trigger("PrintPreview1Click");
    EXPECT_FALSE(filled);
    EXPECT_EQ(form->Print.PreviewForm1, nullptr);
    ASSERT_EQ(questions.asked().size(), 2u);
    EXPECT_NE(questions.asked()[1].text.indexOf(QStringLiteral("表記が正しくありません")), -1);
}

TEST_F(FramePrint, FailedJobIsReportedAndLeavesNoFile)
{
    OpenPages(1);
    const QString target = Path("missing/out.pdf");
    print::CurrentPrinter().setOutputFileName(target);
    questions.answerPrint(true).answerMessage(Button::Ok);
    Trigger("Print1Click");
    EXPECT_FALSE(QFile::exists(target));
    ASSERT_EQ(questions.asked().size(), 2u);
    EXPECT_EQ(questions.asked()[1].icon, platform::Icon::Error);
    EXPECT_NE(questions.asked()[1].text.indexOf(QStringLiteral("missing")), -1);
}

TEST_F(FramePrint, PdfGoesBesideTheDocumentOrToTheHomeFolder)
{
    QPrinter& printer = print::CurrentPrinter();
    const QByteArray savedHome = qgetenv("PERUKA_HOME");
    qputenv("PERUKA_HOME", Native(Folder()).c_str());

    const struct {
        const char* document; // nullptr: untitled
        const char* expected;
    } cases[] = {
        {"memo.txt", "memo.pdf"},
        {"archive.tar.gz", "archive.tar.pdf"},
        {".profile", ".profile.pdf"},
        {"report.pdf", "report.pdf.pdf"},
        {nullptr, "無題.pdf"},
    };
    for (const auto& c : cases) {
        // An empty name makes Qt's printer native again: the PDF printer
        // without a file, as a machine without printers starts.
        printer.setOutputFileName(QString());
        printer.setOutputFormat(QPrinter::PdfFormat);
        if (c.document != nullptr) {
            OpenPages(1, c.document);
        } else {
            form->InitState();
            Edit().setText("untitled text");
        }
        questions.answerPrint(true);
        if (c.document != nullptr && form->Document1.BlockCount > 1)
            questions.answerMessage(Button::Ok);
        Trigger("Print1Click");
        const QString expected = QDir(Folder()).filePath(QString::fromUtf8(c.expected));
        EXPECT_EQ(printer.outputFileName(), expected) << c.expected;
        EXPECT_EQ(PdfPages(expected), 1) << c.expected;
    }

    // A name the user chose stays for the next print.
    const QString chosen = Path("chosen.pdf");
    printer.setOutputFileName(chosen);
    OpenPages(1, "other.txt");
    questions.answerPrint(true);
    Trigger("Print1Click");
    EXPECT_EQ(printer.outputFileName(), chosen);
    EXPECT_EQ(PdfPages(chosen), 1);
    if (savedHome.isNull())
        qunsetenv("PERUKA_HOME");
    else
        qputenv("PERUKA_HOME", savedHome);
}

TEST_F(FramePrint, LongJobCanBeCancelledFromItsProgress)
{
    OpenPages(40);
    form->Print.PrintProgressDelayMs = 0;
    bool sawProgress = false;
    std::function<void()> cancelWhenShown;
    cancelWhenShown = [&] {
        auto* progress = form->findChild<QProgressDialog*>(QStringLiteral("PrintProgress"));
        if (progress == nullptr) {
            QTimer::singleShot(5, cancelWhenShown);
            return;
        }
        sawProgress = true;
        progress->cancel();
    };
    QTimer::singleShot(0, cancelWhenShown);
    questions.answerPrint(true);
    Trigger("Print1Click");
    EXPECT_TRUE(sawProgress);
    EXPECT_FALSE(QFile::exists(pdf_));
    EXPECT_EQ(questions.asked().size(), 1u) << "a cancel is no error";
}

TEST_F(FramePrint, EmptyEditorPrintsAndPreviewsNothingButShowsThePaperInformation)
{
    Trigger("Print1Click");
    Trigger("PrintPreview1Click");
    EXPECT_TRUE(questions.asked().empty());
    EXPECT_EQ(form->Print.PreviewForm1, nullptr);

    QString caption;
    int pages = 0;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(form->Print.PreviewForm1, nullptr);
        EXPECT_EQ(form->Tag, kTagPreviewWaiting);
        form->AppIdle();
        caption = form->Print.PreviewForm1->windowTitle();
        pages = form->Print.PreviewForm1->PreviewBox1->PageCount();
        form->Print.PreviewForm1->Button2->click();
    });
    Trigger("P3Click");
    EXPECT_EQ(caption, QStringLiteral("紙情報"));
    EXPECT_GE(pages, 1);
    EXPECT_EQ(form->Print.PreviewForm1, nullptr);
    EXPECT_EQ(form->Tag, 0);
}

// Ctrl+P: the preview fills at the first idle moment after it is shown;
// while it is open the print dialog offers neither range nor selection.
TEST_F(FramePrint, PreviewFromTheMenuFillsAtIdleAndPrintsWhatItShows)
{
    OpenPages(2);
    EXPECT_EQ(form->MenuItem("PrintPreview1Click")->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    QString before;
    QString after;
    bool optionsWhileOpen = true;
    QTimer::singleShot(0, [&] {
        print::TPreviewForm* preview = form->Print.PreviewForm1;
        ASSERT_NE(preview, nullptr);
        before = preview->windowTitle();
        form->AppIdle();
        after = preview->windowTitle();
        optionsWhileOpen = form->Print.PrintDialog1.PageNums || form->Print.PrintDialog1.Selection;
        questions.answerPrint(Choice(PrintChoice::Range::Pages, 2, 2));
        preview->Button1->click();
        preview->reject();
    });
    Trigger("PrintPreview1Click");
    EXPECT_EQ(before, QStringLiteral("印刷ﾌﾟﾚﾋﾞｭｰ"));
    EXPECT_EQ(after, QStringLiteral("印刷ﾌﾟﾚﾋﾞｭｰ : 2 Pages ( 2 枚 )"));
    EXPECT_FALSE(optionsWhileOpen);
    EXPECT_TRUE(form->Print.PrintDialog1.PageNums && form->Print.PrintDialog1.Selection);
    ASSERT_EQ(questions.asked().size(), 1u);
    EXPECT_FALSE(questions.asked()[0].print.pageRange);
    // The dialog could not choose a range: both pages print.
    EXPECT_EQ(NumbersOfEveryPage(), (std::vector<QStringList>{{"1"}, {"2"}}));
}

// The text the preview opened from the menu lays out.
std::string PreviewedText(TFrameForm& form)
{
    std::string text;
    QTimer::singleShot(0, [&] {
        form.AppIdle();
        text = form.Print.PreviewForm1->PreviewBox1->Text();
        form.Print.PreviewForm1->reject();
    });
    form.MenuItem("PrintPreview1Click")->trigger();
    return text;
}

TEST_F(FramePrint, PreviewOpenedAgainShowsTheEditorAsItIsNow)
{
    // A preview opened again on an unchanged editor shows the same text;
    // after any change in between it shows the changed text, byte for byte.
    struct Change {
        const char* name;
        std::function<void(TFrameForm&)> apply;
    };
    const Change changes[] = {
        {"nothing", [](TFrameForm&) {}},
        {"typed", [this](TFrameForm& f) {
             f.RichEdit1->setSelStart(2);
             Type(QStringLiteral("ab"));
         }},
        {"typed and committed", [this](TFrameForm& f) {
             f.RichEdit1->setSelStart(0);
             Type(QStringLiteral("~41~"));
             f.CommitBlock();
         }},
        {"line breaks only", [](TFrameForm& f) { f.RichEdit1->setText("one\ntwo\nthree"); }},
        {"same text set again", [](TFrameForm& f) { f.RichEdit1->setText(f.RichEdit1->text()); }},
        {"a letter replaced by another", [](TFrameForm& f) {
             f.RichEdit1->select(1, 1);
             f.RichEdit1->setSelText("X");
         }},
        {"typed and undone", [this](TFrameForm& f) {
             f.RichEdit1->setSelStart(3);
             Type(QStringLiteral("x"));
             f.MenuItem("Undo1Click")->trigger();
         }},
        {"dump mode", [](TFrameForm& f) { f.SwitchMode(TMode::Dump); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Open(std::string("one\r\ntwo\r\nthree", 14), "again.txt");
        ASSERT_EQ(PreviewedText(*form), form->RichEdit1->text());
        change.apply(*form);
        const std::string shown = form->RichEdit1->text();
        EXPECT_EQ(PreviewedText(*form), shown);
        EXPECT_EQ(PreviewedText(*form), shown);
    }
}


// Once the window has settled its idle handler builds the next preview
// window, hidden; Ctrl+P fills and shows that one. It is used once and
// holds nothing of the text before it is filled, so it shows the editor as
// it is when it opens: after an edit, a mode switch, another file. Each
// opening starts from the form description, whatever the last preview's
// grid was, and a new printer or paper drops the window built before.
TEST_F(FramePrint, PreviewBuiltInAdvanceShowsTheEditorAsItIsWhenOpened)
{
    struct Change {
        const char* name;
        std::function<void(TFrameForm&)> apply;
    };
    const Change changes[] = {
        {"nothing", [](TFrameForm&) {}},
        {"typed", [this](TFrameForm& f) {
             f.RichEdit1->setSelStart(3);
             Type(QStringLiteral("xyz"));
         }},
        {"dump mode", [](TFrameForm& f) { f.SwitchMode(TMode::Dump); }},
        {"another file", [this](TFrameForm&) { Open(PageLines(1, Rows() + 1), "other.txt"); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        form->SwitchMode(TMode::Text);
        Open(std::string("one\r\ntwo\r\nthree", 14), "first.txt");
        form->AppIdle();
        ASSERT_TRUE(form->PreviewPrepared());
        change.apply(*form);
        ASSERT_TRUE(form->PreviewPrepared()) << "the window built before is the one shown";
        const std::string shown = Edit().text();
        QString caption;
        QString columns;
        std::string previewed;
        QTimer::singleShot(0, [&] {
            EXPECT_FALSE(form->PreviewPrepared()) << "taken by the preview";
            form->AppIdle();
            print::TPreviewForm* preview = form->Print.PreviewForm1;
            previewed = preview->PreviewBox1->Text();
            caption = preview->windowTitle();
            columns = preview->Panel2->text();
            preview->Panel2MouseDown(Qt::RightButton);
            preview->reject();
        });
        Trigger("PrintPreview1Click");
        EXPECT_EQ(previewed, shown);
        const int pages = change.name == std::string("another file") ? 2 : 1;
        EXPECT_EQ(caption, QStringLiteral("印刷ﾌﾟﾚﾋﾞｭｰ : %1 Page%2 ( %1 枚 )")
                               .arg(pages)
                               .arg(pages == 1 ? QString() : QStringLiteral("s")));
        EXPECT_EQ(columns, QStringLiteral("列数 = 3"));
        EXPECT_FALSE(form->PreviewPrepared()) << "freed when it closed";
        EXPECT_EQ(form->Print.PreviewForm1, nullptr);
    }

    form->AppIdle();
    ASSERT_TRUE(form->PreviewPrepared());
    questions.answerPageSetup(true);
    Trigger("PrintSetup1Click");
    EXPECT_FALSE(form->PreviewPrepared());
    form->AppIdle();
    ASSERT_TRUE(form->PreviewPrepared());
    questions.answerPrint(false);
    Trigger("Print1Click");
    EXPECT_FALSE(form->PreviewPrepared()) << "the print dialog may choose another printer";
}

TEST_F(FramePrint, FirstPreviewTakesTheTextPutIntoTheEditor)
{
    // A first preview of a block as it was shown prints exactly the
    // editor's bytes without reading them back out of the widget, whatever
    // the bytes: each kind of line break, a third kind of break, control
    // bytes, undecodable bytes, binary notation and a paragraph long enough
    // for the editor to cut it.
    struct Fixture {
        const char* name;
        std::string bytes;
        TMode mode;
    };
    const Fixture fixtures[] = {
        {"CR LF", "one\r\ntwo\r\n", TMode::Text},
        {"CR only", "one\rtwo\rthree", TMode::Text},
        {"LF then CR LF then CR", "a\nb\r\nc\rd\ne", TMode::Text},
        {"controls and undecodable bytes", std::string("\x01\x7f\x85\x40\x81\r\n\xfd\x00z", 11), TMode::Text},
        {"Japanese", "\x93\xfa\x96\x7b\x8c\xea\r\n\xb1\xb2", TMode::Text},
        {"long paragraph", std::string(20000, 'p') + "\r\nend", TMode::Text},
        {"dump", std::string("\x00\x01binary\xff", 9), TMode::Dump},
    };
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        form->SwitchMode(fixture.mode);
        Open(fixture.bytes, "shown.txt");
        QObject* document = Edit().plainTextEdit()->document();
        delete document->findChild<QObject*>(QStringLiteral("PreviewEditorText"));
        EXPECT_EQ(PreviewedText(*form), Edit().text());
        EXPECT_EQ(document->findChild<QObject*>(QStringLiteral("PreviewEditorText")), nullptr);
    }
}

// A long text the window already holds (the text it put in, or the text a
// preview read back after an edit) is laid out from its start first and
// then whole: the preview ends with the whole text and the pages of the
// whole, and the whole is still there for the next preview.
TEST_F(FramePrint, LongTextKeptByTheWindowIsPreviewedWhole)
{
    OpenPages(40, "long.txt");
    const auto preview = [&] {
        std::pair<std::string, int> shown;
        QTimer::singleShot(0, [&] {
            form->AppIdle();
            shown = {form->Print.PreviewForm1->PreviewBox1->Text(), form->Print.PreviewForm1->PreviewBox1->PageCount()};
            form->Print.PreviewForm1->reject();
        });
        Trigger("PrintPreview1Click");
        return shown;
    };
    ASSERT_GT(Edit().textLength(), 16 << 10);
    EXPECT_EQ(preview(), std::make_pair(Edit().text(), 40)) << "the text put in";
    Edit().setSelStart(0);
    Type(QStringLiteral("x"));
    const std::string edited = Edit().text();
    EXPECT_EQ(preview(), std::make_pair(edited, 40)) << "read back after the edit";
    EXPECT_EQ(preview(), std::make_pair(edited, 40)) << "the text read back before";
}

TEST_F(FramePrint, PreviewPrintsWhatTheEditorShowsNotWhatTheBlockHolds)
{
    // In a binary document typed notation is decoded into the block on
    // commit, while the editor goes on showing it as typed: the preview
    // prints the editor's "~41~", and after undoing back the shown text.
    Open(std::string("\x01text", 5), "binary.bin");
    ASSERT_TRUE(form->Document1.InfoList1.BinaryOperation());
    const std::string shown = Edit().text();
    Edit().setSelStart(0);
    Type(QStringLiteral("~41~"));
    form->CommitBlock();
    ASSERT_EQ(Stored(), std::string("A\x01text", 6));
    EXPECT_EQ(PreviewedText(*form), "~41~" + shown);
    for (int i = 0; i < 4 && Edit().text() != shown; ++i)
        form->MenuItem("Undo1Click")->trigger();
    ASSERT_EQ(Edit().text(), shown);
    EXPECT_EQ(PreviewedText(*form), shown);
}


std::string FileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// A PDF named after the document's own file, by its name, through a link or
// as a second name of the same file, would replace the document under the
// editor: the print is refused before anything is written.
TEST_F(FramePrint, PrintToTheDocumentsOwnFileIsRefused)
{
    const std::string bytes = PageLines(1, 5);
    const QString document = Open(bytes, "doc.txt");
    const QString link = Path("link.pdf");
    const QString second = Path("second.pdf");
    ASSERT_TRUE(QFile::link(document, link));
    ASSERT_EQ(::link(platform::PathBytes(document).c_str(), platform::PathBytes(second).c_str()), 0);
    for (const QString& target : {document, link, second}) {
        SCOPED_TRACE(target.toStdString());
        print::CurrentPrinter().setOutputFileName(target);
        questions.clearAsked();
        questions.answerPrint(true).answerMessage(Button::Ok);
        Trigger("Print1Click");
        EXPECT_EQ(FileBytes(document), bytes);
        ASSERT_EQ(questions.asked().size(), 2u);
        EXPECT_EQ(questions.asked()[1].caption, QStringLiteral("警告"));
        EXPECT_NE(questions.asked()[1].text.indexOf(QStringLiteral("開いている文書のファイル")), -1);
        EXPECT_FALSE(Edit().modified());
    }
    // The preview's print button goes through the same dialog.
    print::CurrentPrinter().setOutputFileName(document);
    questions.clearAsked();
    questions.answerPrint(true).answerMessage(Button::Ok);
    QTimer::singleShot(0, [&] {
        form->AppIdle();
        form->Print.PreviewForm1->Button1->click();
        form->Print.PreviewForm1->reject();
    });
    Trigger("PrintPreview1Click");
    EXPECT_EQ(FileBytes(document), bytes);
    ASSERT_EQ(questions.asked().size(), 2u);
    EXPECT_NE(questions.asked()[1].text.indexOf(QStringLiteral("開いている文書のファイル")), -1);

    // Another file of the same folder is printed as usual.
    print::CurrentPrinter().setOutputFileName(pdf_);
    questions.clearAsked();
    questions.answerPrint(true);
    Trigger("Print1Click");
    EXPECT_EQ(PdfPages(pdf_), 1);
    EXPECT_EQ(questions.asked().size(), 1u);
}

// A page range that starts past the last page prints no sheet, leaves a
// PDF of that name as it was, and says so.
TEST_F(FramePrint, PageRangePastTheEndPrintsNothingAndSaysSo)
{
    OpenPages(2);
    {
        QFile old(pdf_);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older file");
    }
    questions.answerPrint(Choice(PrintChoice::Range::Pages, 10, 12)).answerMessage(Button::Ok);
    Trigger("Print1Click");
    EXPECT_EQ(FileBytes(pdf_), "older file");
    ASSERT_EQ(questions.asked().size(), 2u);
    const QString said = questions.asked()[1].text;
    EXPECT_NE(said.indexOf(QStringLiteral("10～12")), -1) << said.toStdString();
    EXPECT_NE(said.indexOf(QStringLiteral("2 ページ")), -1) << said.toStdString();
}

// A settings value the print call would refuse is named, with its range,
// before the print dialog; nothing is printed.
TEST_F(FramePrint, SettingOutOfRangeIsNamedInsteadOfPrintingNothing)
{
    const struct {
        const char* key; // nullptr: the window's tab width
        int value;
        const char* named;
    } cases[] = {
        {nullptr, -5, "タブサイズ -5 が範囲 (0～32)"},
        {"LineNumber", 20, "行番号の桁数 20 が範囲 (-8～8)"},
        {"Partition", 0, "段組印刷の段数 0 が範囲 (1～256)"},
        {"PartitionGap", -1, "段組印刷の各段の間隔 -1 が範囲 (0～1024)"},
    };
    OpenPages(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        form->Parameter1.WriteFirstRunSettings();
        const int tabSize = form->Editing.TabSize;
        if (c.key == nullptr)
            form->Editing.TabSize = c.value;
        else
            form->Parameter1.WriteInteger(TKeyName::AtRunTime(c.key), c.value);
        questions.clearAsked();
        questions.answerMessage(Button::Ok);
        Trigger("Print1Click");
        form->Editing.TabSize = tabSize;
        EXPECT_FALSE(QFile::exists(pdf_));
        ASSERT_EQ(questions.asked().size(), 1u) << "no print dialog";
        EXPECT_EQ(questions.asked()[0].kind, Kind::Message);
        EXPECT_NE(questions.asked()[0].text.indexOf(QString::fromUtf8(c.named)), -1)
            << questions.asked()[0].text.toStdString();
    }
}

// Answers like a script, but its page setup turns the paper to landscape
// after the idle handler ran while it was open (as a real dialog's event
// loop runs it).
class LandscapeSetup final : public platform::Questions {
public:
    LandscapeSetup(platform::ScriptedQuestions& script, TFrameForm& form)
        : script_(script), form_(form), previous_(setCurrent(this))
    {
    }
    ~LandscapeSetup() override { setCurrent(previous_); }
    using Questions::message;
    Button message(QWidget* p, const platform::MessageRequest& r) override { return script_.message(p, r); }
    std::optional<QString> input(QWidget* p, const QString& c, const QString& t, const QString& i) override
    {
        return script_.input(p, c, t, i);
    }
    std::optional<platform::FileAnswer> openFile(QWidget* p, const platform::FileRequest& r) override
    {
        return script_.openFile(p, r);
    }
    std::optional<platform::FileAnswer> saveFile(QWidget* p, const platform::FileRequest& r) override
    {
        return script_.saveFile(p, r);
    }
    std::optional<platform::FontSpec> chooseFont(QWidget* p, const platform::FontSpec& f) override
    {
        return script_.chooseFont(p, f);
    }
    using Questions::printDialog;
    bool printDialog(QWidget* p, QPrinter& printer, const platform::PrintDialogRequest& r) override
    {
        return script_.printDialog(p, printer, r);
    }
    bool pageSetupDialog(QWidget*, QPrinter& printer) override
    {
        form_.AppIdle();
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    }
    void about(QWidget* p, const QString& c, const QString& t) override { script_.about(p, c, t); }

private:
    platform::ScriptedQuestions& script_;
    TFrameForm& form_;
    Questions* previous_;
};

TEST_F(FramePrint, PreviewAfterPageSetupToLandscapeIsLandscapeAtOnce)
{
    QPrinter& printer = print::CurrentPrinter();
    const QPageLayout::Orientation before = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Portrait);
    OpenPages(1);
    form->AppIdle();
    ASSERT_TRUE(form->PreviewPrepared());
    {
        LandscapeSetup setup(questions, *form);
        Trigger("PrintSetup1Click");
    }
    EXPECT_FALSE(form->PreviewPrepared()) << "the one built while the dialog was open is dropped";
    form->AppIdle();
    QSize image;
    QSize window;
    QTimer::singleShot(0, [&] {
        form->AppIdle();
        print::TPreviewForm* preview = form->Print.PreviewForm1;
        image = QSize(preview->PreviewBox1->ImageWidth(), preview->PreviewBox1->ImageHeight());
        window = preview->size();
        preview->reject();
    });
    Trigger("PrintPreview1Click");
    printer.setPageOrientation(before);
    EXPECT_GT(image.width(), image.height());
    EXPECT_EQ(window.width(), image.width() * 3 + 5);
    EXPECT_EQ(window.height(), image.height() * 2 + 50);
}

} // namespace
} // namespace peruka::testing
