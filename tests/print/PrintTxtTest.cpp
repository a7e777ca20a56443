// SPDX-License-Identifier: GPL-3.0-or-later
// Print jobs on the PDF printer, read back with pdfinfo and pdftotext:
// sheets, their order, headers, footers and rows; range checks; a PDF that
// cannot be written.
#include "print/PrintTxt.h"

#include "PdfSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>
#include <sys/resource.h>

namespace peruka::print {
namespace {

using testing::JapaneseLines;
using testing::PageNumbersOn;
using testing::PdfPages;
using testing::PdfPageText;
using testing::Sjis;

// The tests print through one shared printer and read the result back from pdf_, so the output
// name a test sets stays in force for its later jobs. Request gives a plain valid job with one
// page to a sheet, and each test changes only the settings it is about.
class PrintTxtTest : public testing::PdfPrinterTest {
protected:
    TPrintRequest Request(const std::string& text)
    {
        // The request is filled from this member and not from the argument, so what it was built
        // from lives as long as the test. A second call overwrites the text, so finish with an
        // earlier request first.
        text_ = text;
        TPrintRequest r;
        r.Text = text_;
        // The folder part is there to be missed: the sheet must show メモ.txt and never 文書/.
        r.FileName = QStringLiteral("/home/user/文書/メモ.txt");
        r.Settings.TabSize = 4;
        r.Settings.LineNumber = 0;
        r.Settings.Partition = 1;
        r.Settings.PrintOption = 7;
        return r;
    }

    // Pages of a text of n lines.
    int PagesOf(int lines)
    {
        TPrintRequest r = Request(JapaneseLines(lines));
        return PrintText(CurrentPrinter(), r, 1);
    }

    std::string text_;
};

TEST_F(PrintTxtTest, JapaneseTextWithRowNumbersTwoPagesPerSheet)
{
    TPrintRequest r = Request(JapaneseLines(150));
    r.Settings.LineNumber = 4;
    r.Settings.Partition = 2;
    const int pages = PrintText(CurrentPrinter(), r, 1);
    // Three pages at the least, so that the first sheet is full and a second sheet exists for the
    // checks on the last one.
    ASSERT_GE(pages, 3);
    // Rounds up, since an odd last page still takes a sheet: 3 pages give 2 sheets, 4 pages also
    // give 2.
    const int sheets = (pages + 1) / 2;
    EXPECT_EQ(PdfPages(pdf_), sheets);

    const QString first = PdfPageText(pdf_, 1);
    EXPECT_TRUE(first.contains(QStringLiteral("メモ.txt"))) << first.toStdString();
    EXPECT_FALSE(first.contains(QStringLiteral("文書/")));
    EXPECT_TRUE(first.contains(QStringLiteral("1: 第1行 日本語の文章です。"))) << first.toStdString();
    EXPECT_EQ(PageNumbersOn(pdf_, 1), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // The time stamp carries the year.
    EXPECT_TRUE(first.contains(QString::number(QDate::currentDate().year()).right(2)));

    const QString last = PdfPageText(pdf_, sheets);
    EXPECT_TRUE(last.contains(QStringLiteral("第150行")));
    // With an odd count the last page stands alone on its sheet, so its number is the only one
    // found there. An even count puts two numbers on it, and this check does not apply.
    if (pages % 2 == 1) {
        EXPECT_EQ(PageNumbersOn(pdf_, sheets), QStringList{QString::number(pages)});
    }
}

TEST_F(PrintTxtTest, MarginsPlaceTheFirstRowOnThePaper)
{
    // Through the call with its arguments one by one: left 2 inches, right
    // 0.5, top 1.5, bottom 1. The first word's box starts 144 points from
    // the left edge and a little below 108 points from the top.
    const std::string text = Sjis(QStringLiteral("先頭 second\r\n"));
    platform::FontSpec font;
    // The margins go in as hundredths of an inch in the order left, right, top, bottom. At 72
    // points to the inch, 200 becomes 144 points and 150 becomes 108.
    ASSERT_EQ(PrintText(text, QStringLiteral("a.txt"), font, 8, 0, 200, 50, 150, 100, 1, 32, 0,
                        font, 1),
              1);
    const QString boxes = testing::RunTool(
        QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf_, QStringLiteral("-")});
    // Takes the first word pdftotext lists, so the figures are those of the text's row only while
    // nothing else is printed ahead of it.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\""))
            .match(boxes);
    ASSERT_TRUE(m.hasMatch()) << boxes.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), 144.0, 2.0);
    // The lower bound leaves one point for rounding; the upper one allows for the word's box
    // starting slightly under the top of the row.
    EXPECT_GE(m.captured(2).toDouble(), 107.0);
    EXPECT_LE(m.captured(2).toDouble(), 112.0);
}

TEST_F(PrintTxtTest, CopiesAreCollatedEachOnNewSheets)
{
    // The rows that fit depend on the font and the paper, so they are measured from a real job
    // instead of being written down as a number.
    const int perPage = [&] {
        // Rows on one page: a text just long enough for two pages tells.
        TPrintRequest r = Request(JapaneseLines(400));
        PrintText(CurrentPrinter(), r, 1);
        const QString page2 = PdfPageText(pdf_, 2);
        const int at = page2.indexOf(QStringLiteral("第"));
        // Cuts out the digits between 第 and 行 in the first row of page 2. If that row is 第61行, 60
        // rows came before it, so a page holds 60.
        return page2.mid(at + 1, page2.indexOf(QStringLiteral("行"), at) - at - 1).toInt() - 1;
    }();
    // Also stops a failed measurement: an empty page 2 reads as 0 and gives -1.
    ASSERT_GT(perPage, 10);
    // Exactly three full pages; one more row would start a fourth and upset every count below.
    TPrintRequest r = Request(JapaneseLines(perPage * 3));
    ASSERT_EQ(PrintText(CurrentPrinter(), r, 2), 3);
    ASSERT_EQ(PdfPages(pdf_), 6);
    QStringList order;
    for (int page = 1; page <= 6; ++page)
        order += PageNumbersOn(pdf_, page);
    // Copies that were not collated would read 1 1 2 2 3 3.
    EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("1 2 3 1 2 3"));
}

// A text read a window of a few hundred bytes at a time: line breaks, CR
// LF pairs and double-byte characters fall across the reads. Counts the
// passes from its start.
class TCountedSource final : public TTextSource {
public:
    explicit TCountedSource(std::string text) : text_(std::move(text)) {}
    // Appends to what the caller already holds in out. A read that runs over the end is cut short
    // by substr, and one that starts at or past the end adds nothing.
    void Read(std::int64_t from, std::size_t length, std::string& out) override
    {
        // A pass is known only by its read at offset 0, so reading the start twice within one pass
        // would count as two.
        if (from == 0)
            ++passes;
        // Needed because substr throws when the start lies beyond the end of the string.
        if (from < std::int64_t(text_.size()))
            out.append(text_.substr(std::size_t(from), length));
    }
    std::int64_t SizeHint() const override { return std::int64_t(text_.size()); }
    int passes = 0;

private:
    std::string text_;
};

TEST_F(PrintTxtTest, TextInPiecesPrintsTheSheetsOfTheWholeText)
{
    // Laid out a window of a few hundred bytes at a time, the job prints
    // what the whole text prints: the same sheets with the same rows, row
    // numbers and page numbers, every copy, up to a zero byte.
    std::string lines;
    for (int i = 1; i <= 260; ++i) {
        lines += Sjis(QStringLiteral("第%1行 日本語の文章です。").arg(i));
        // Every ninth row gains 150 bytes with no space in them, so the rows differ widely in
        // length and do not line up with the windows.
        lines += i % 9 == 0 ? std::string(150, 'w') : std::string();
        // Rows 1, 5, 9 end in CR, rows 2, 6, 10 in LF and the others in CR LF. The next row starts
        // with 第, so a lone CR is never followed by an LF that would turn it into a pair.
        lines += i % 4 == 1 ? "\r" : i % 4 == 2 ? "\n" : "\r\n";
    }
    struct Case {
        const char* name;
        std::string text;
        int partition;
        int lineNumber;
        int copies;
    };
    // In the zero byte case SizeHint still counts the bytes behind the zero, so the hint is larger
    // than the text that gets printed.
    const Case cases[] = {
        {"one page a sheet", lines, 1, 0, 1},
        {"two pages a sheet, row numbers, two copies", lines, 2, 3, 2},
        {"three pages a sheet, no break at the end", lines + "end", 3, 0, 1},
        {"a zero byte ends the text", lines.substr(0, 7000) + std::string(1, '\0') + lines, 1, 0, 1},
    };
    const QString whole = QDir(dir_.path()).filePath(QStringLiteral("whole.pdf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPrintRequest r = Request(c.text);
        // File name and page numbers; no time stamp to differ between jobs.
        r.Settings.PrintOption = OptionFileName | OptionPageNumber;
        r.Settings.Partition = c.partition;
        r.Settings.LineNumber = c.lineNumber;
        CurrentPrinter().setOutputFileName(whole);
        const int pages = PrintText(CurrentPrinter(), r, c.copies);
        ASSERT_GT(pages, 2);
        // The second job needs a file of its own, as the two PDFs are compared sheet by sheet
        // afterwards.
        CurrentPrinter().setOutputFileName(pdf_);
        TCountedSource pieces(c.text);
        // With the request's own text emptied, the rows can come only from the source.
        r.Text = {};
        // The two zeros stand for no page range, and 400 is the window in bytes, far less than the
        // text.
        EXPECT_EQ(PrintTextSource(CurrentPrinter(), r, pieces, c.copies, 0, 0, nullptr, 400), pages);
        // One pass lays the text out and each copy reads it once more, so two copies make three
        // passes.
        EXPECT_EQ(pieces.passes, 1 + c.copies);
        const int sheets = PdfPages(whole);
        ASSERT_EQ(PdfPages(pdf_), sheets);
        for (int sheet = 1; sheet <= sheets; ++sheet)
            EXPECT_EQ(PdfPageText(pdf_, sheet), PdfPageText(whole, sheet)) << "sheet " << sheet;
    }
}

// A range read a window at a time prints the sheets the range of the whole
// text prints, and reads no further than its last page needs; a range past
// the end begins no job.
TEST_F(PrintTxtTest, RangeOfATextReadInWindowsPrintsTheRangeOfTheWholeText)
{
    const std::string text = JapaneseLines(900);
    const QString whole = QDir(dir_.path()).filePath(QStringLiteral("whole.pdf"));
    // Pages 2 to 3 fill whole sheets; 5 to 6 start in the middle of sheet 2, which holds pages 4
    // to 6; 4 to 99 starts at the second position of sheet 2 and asks for a high last page.
    const struct {
        int from;
        int to;
        int partition;
    } ranges[] = {{2, 3, 1}, {5, 6, 3}, {4, 99, 2}};
    for (const auto& c : ranges) {
        SCOPED_TRACE(c.from);
        TPrintRequest r = Request(text);
        r.Settings.PrintOption = OptionFileName | OptionPageNumber;
        r.Settings.Partition = c.partition;
        CurrentPrinter().setOutputFileName(whole);
        int wholePages = 0;
        const int printed = PrintTextRange(CurrentPrinter(), r, c.from, c.to, 1, &wholePages);
        ASSERT_GT(printed, 0);
        CurrentPrinter().setOutputFileName(pdf_);
        TCountedSource source(text);
        r.Text = {};
        int pages = 0;
        EXPECT_EQ(PrintTextSource(CurrentPrinter(), r, source, 1, c.from, c.to, &pages, 300), printed);
        // This is the count of pages laid out, not of those printed, and both ways of reading must
        // agree on it.
        EXPECT_EQ(pages, wholePages);
        const int sheets = PdfPages(whole);
        ASSERT_EQ(PdfPages(pdf_), sheets);
        for (int sheet = 1; sheet <= sheets; ++sheet)
            EXPECT_EQ(PdfPageText(pdf_, sheet), PdfPageText(whole, sheet)) << "sheet " << sheet;
    }
    // The jobs above left a PDF here. It has to go first, or the check at the end could not tell
    // that no job began.
    QFile::remove(pdf_);
    TCountedSource source(text);
    TPrintRequest r = Request(text);
    int pages = 0;
    EXPECT_EQ(PrintTextSource(CurrentPrinter(), r, source, 1, 9999, 10000, &pages, 300), 0);
    // The layout still ran through the text, which is how it finds that page 9999 does not exist.
    EXPECT_GT(pages, 3);
    EXPECT_FALSE(QFile::exists(pdf_)) << "no job";
}

TEST_F(PrintTxtTest, RangeStartsOnItsSheetWithEarlierPositionsBlank)
{
    TPrintRequest r = Request(JapaneseLines(600));
    r.Settings.Partition = 3;
    // Makes sure that page 6 exists. The range job then replaces this PDF.
    ASSERT_GE(PrintText(CurrentPrinter(), r, 1), 6);
    EXPECT_EQ(PrintTextRange(CurrentPrinter(), r, 5, 6, 1), 2);
    // Pages 4 to 6 share the second sheet, so one sheet is enough, with the place of page 4 left
    // empty.
    EXPECT_EQ(PdfPages(pdf_), 1);
    EXPECT_EQ(PageNumbersOn(pdf_, 1), (QStringList{QStringLiteral("5"), QStringLiteral("6")}));
}

TEST_F(PrintTxtTest, RangeBeyondTheTextPrintsOnlyItsPages)
{
    TPrintRequest r = Request(JapaneseLines(150));
    const int pages = PrintText(CurrentPrinter(), r, 1);
    ASSERT_GE(pages, 3);
    // Only page 1 is left out, and the end of 1000 is cut to the last page without an error.
    EXPECT_EQ(PrintTextRange(CurrentPrinter(), r, 2, 1000, 1), pages - 1);
    EXPECT_EQ(PdfPages(pdf_), pages - 1);
    EXPECT_EQ(PageNumbersOn(pdf_, 1), QStringList{QStringLiteral("2")});
    // Past the end: no sheet and no job, so the last PDF stays as it was.
    int laidOut = 0;
    EXPECT_EQ(PrintTextRange(CurrentPrinter(), r, pages + 1, pages + 5, 1, &laidOut), 0);
    EXPECT_EQ(laidOut, pages);
    EXPECT_EQ(PdfPages(pdf_), pages - 1);
}

TEST_F(PrintTxtTest, RangeEndingBeforePageOneLaysOutNothing)
{
    TPrintRequest r = Request(JapaneseLines(150));
    // An end before the start is an empty range: it gives 0 pages and throws nothing.
    EXPECT_EQ(PrintTextRange(CurrentPrinter(), r, 1, 0, 1), 0);
    EXPECT_EQ(PrintTextRange(CurrentPrinter(), r, 3, 2, 1), 0);
    EXPECT_FALSE(QFile::exists(pdf_)) << "no job, no blank sheet";
}

// Why a print call refuses its arguments: the first value out of range,
// named, with its range.
TEST(PrintArgumentsProblemTest, NamesTheFirstValueOutOfRange)
{
    TPrintSettings valid;
    valid.TabSize = 4;
    EXPECT_TRUE(PrintArgumentsProblem(valid, 1).isEmpty());
    EXPECT_TRUE(PrintArgumentsProblem(valid, MaxCopies).isEmpty());
    const struct {
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(TPrintSettings&);
        int copies;
        const char* named;
    } cases[] = {
        {[](TPrintSettings& s) { s.TabSize = 33; }, 1, "タブサイズ 33 が範囲 (0～32)"},
        {[](TPrintSettings& s) { s.LineNumber = -9; }, 1, "行番号の桁数 -9 が範囲 (-8～8)"},
        {[](TPrintSettings& s) { s.Partition = 257; }, 1, "段組印刷の段数 257 が範囲 (1～256)"},
        {[](TPrintSettings& s) { s.PartitionGap = 1025; }, 1, "段組印刷の各段の間隔 1025 が範囲 (0～1024)"},
        {[](TPrintSettings&) {}, 1001, "部数 1001 が範囲 (1～1000)"},
        {[](TPrintSettings& s) { s.TabSize = -1; s.Partition = 0; }, 1, "タブサイズ -1"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh valid copy, so a change cannot carry over into the next
        // one.
        TPrintSettings s = valid;
        c.change(s);
        const QString problem = PrintArgumentsProblem(s, c.copies);
        // Compares only the beginning, which leaves the rest of the message free. The last case
        // breaks two settings at once and must name the tab size, the one checked first.
        EXPECT_TRUE(problem.startsWith(QString::fromUtf8(c.named))) << problem.toStdString();
        EXPECT_FALSE(PrintArgumentsValid(s, c.copies)) << c.named;
    }
}

TEST_F(PrintTxtTest, LinkIsWrittenThrough)
{
    const QString real = dir_.filePath(QStringLiteral("real.pdf"));
    {
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The link is made after its target exists, so the job meets a link to a real file.
    ASSERT_TRUE(QFile::link(real, pdf_));
    TPrintRequest r = Request(JapaneseLines(3));
    EXPECT_EQ(PrintText(CurrentPrinter(), r, 1), 1);
    // Moving a finished file onto the link's own name would put a plain file in its place; the job
    // has to resolve the link and write to the target.
    EXPECT_TRUE(QFileInfo(pdf_).isSymLink());
    EXPECT_EQ(testing::PdfPages(real), 1);
}

TEST_F(PrintTxtTest, ArgumentsOutOfRangePrintNothing)
{
    const TPrintRequest base = Request(JapaneseLines(3));
    // Changes one setting in a copy of a valid request, so a refusal can come only from that
    // setting.
    auto with = [&](auto change) {
        TPrintRequest r = base;
        change(r.Settings);
        return r;
    };
    EXPECT_EQ(PrintText(CurrentPrinter(), base, 0), 0);
    EXPECT_EQ(PrintText(CurrentPrinter(), base, 1001), 0);
    EXPECT_EQ(PrintText(CurrentPrinter(), with([](auto& s) { s.TabSize = 33; }), 1), 0);
    EXPECT_EQ(PrintText(CurrentPrinter(), with([](auto& s) { s.TabSize = -1; }), 1), 0);
    EXPECT_EQ(PrintText(CurrentPrinter(), with([](auto& s) { s.LineNumber = -9; }), 1), 0);
    EXPECT_EQ(PrintText(CurrentPrinter(), with([](auto& s) { s.Partition = 0; }), 1), 0);
    EXPECT_EQ(PrintText(CurrentPrinter(), with([](auto& s) { s.Partition = 257; }), 1), 0);
    EXPECT_EQ(PrintText(CurrentPrinter(), with([](auto& s) { s.PartitionGap = 1025; }), 1), 0);
    EXPECT_EQ(PrintTextRange(CurrentPrinter(), base, 0, 1, 1), 0);
    // One check at the end covers all the calls above, since any job that had begun would have
    // left a file.
    EXPECT_FALSE(QFile::exists(pdf_));
}

TEST_F(PrintTxtTest, PageTooNarrowGivesOneSheetWithHeaderAndFooter)
{
    TPrintRequest r = Request(JapaneseLines(3));
    // Both values are the largest allowed, so the argument check lets them pass. The 255 gaps
    // between 256 columns then leave no width for a row, and the job prints a single sheet without
    // text.
    r.Settings.Partition = 256;
    r.Settings.PartitionGap = 1024;
    EXPECT_EQ(PrintText(CurrentPrinter(), r, 1), 1);
    EXPECT_EQ(PdfPages(pdf_), 1);
    const QString text = PdfPageText(pdf_, 1);
    EXPECT_FALSE(text.contains(QStringLiteral("第1行")));
    EXPECT_TRUE(text.contains(QStringLiteral("メモ.txt")));
}

TEST_F(PrintTxtTest, ZeroByteEndsTheText)
{
    // The zero byte is added as a string of length one, because a literal would end at it.
    TPrintRequest r = Request(Sjis(QStringLiteral("前の行\r\n")) + std::string(1, '\0')
                              + Sjis(QStringLiteral("後の行\r\n")));
    EXPECT_EQ(PrintText(CurrentPrinter(), r, 1), 1);
    const QString text = PdfPageText(pdf_, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("前の行")));
    EXPECT_FALSE(text.contains(QStringLiteral("後の行")));
}

TEST_F(PrintTxtTest, UnwritableFolderReportsAndLeavesNoFile)
{
    const QString target = dir_.filePath(QStringLiteral("missing/out.pdf"));
    CurrentPrinter().setOutputFileName(target);
    TPrintRequest r = Request(JapaneseLines(3));
    EXPECT_THROW(PrintText(CurrentPrinter(), r, 1), EPrintError);
    EXPECT_FALSE(QFile::exists(target));
    // The printer must still carry the name the caller set after the job has failed.
    EXPECT_EQ(CurrentPrinter().outputFileName(), target);
}

TEST_F(PrintTxtTest, FullDiskKeepsTheOldFileAndLeavesNoHalfFile)
{
    {
        QFile old(pdf_);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    // A file size limit fails the writes as a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit holds for the whole process, so the old value is kept to be put back.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. With SIGXFSZ
    // ignored, a write past 4096 bytes returns an error instead of ending the process.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TPrintRequest r = Request(JapaneseLines(300));
    bool threw = false;
    try {
        PrintText(CurrentPrinter(), r, 1);
    } catch (const EPrintError&) {
        threw = true;
    }
    // Put back before any check: a failed ASSERT leaves the test at once, and the small limit
    // would then spoil the tests after it.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(threw);
    QFile old(pdf_);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old content"));
    // Hidden files are counted too, so a temporary file with a dot name would show up here.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Qt's PDF engine writes empty files after a failed write; the next job
    // must not inherit that.
    const int pages = PrintText(CurrentPrinter(), r, 1);
    EXPECT_EQ(PdfPages(pdf_), pages);
}

// The progress sees the layout, then every sheet of every copy in order;
// cancelling at a sheet keeps the old file and leaves no other.
TEST_F(PrintTxtTest, ProgressFollowsTheJobAndCancelKeepsTheOldFile)
{
    TPrintRequest r = Request(JapaneseLines(300));
    std::vector<TPrintProgress> seen;
    // Returning true lets the job go on; false cancels it.
    r.Progress = [&](const TPrintProgress& p) {
        seen.push_back(p);
        return true;
    };
    const int pages = PrintText(CurrentPrinter(), r, 2);
    ASSERT_GE(pages, 3);
    std::vector<std::int64_t> sheets;
    for (const TPrintProgress& p : seen) {
        if (p.Stage == TPrintProgress::TStage::Layout) {
            EXPECT_TRUE(sheets.empty()) << "layout reported after a sheet";
            EXPECT_LE(p.Done, p.Total);
        } else {
            // The total spans all copies, and with one page to a sheet three pages printed twice
            // give 6. Done does not start again at the second copy.
            EXPECT_EQ(p.Total, 2 * pages);
            sheets.push_back(p.Done);
        }
    }
    std::vector<std::int64_t> expected(std::size_t(2 * pages));
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(sheets, expected);

    {
        QFile old(pdf_);
        // Replaces the PDF of the job above with known bytes, so any change to them can be seen.
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old content");
    }
    // Lets the whole layout and sheet 1 through and refuses at sheet 2, so the cancel falls in the
    // middle of the output.
    r.Progress = [](const TPrintProgress& p) { return p.Stage != TPrintProgress::TStage::Sheets || p.Done < 2; };
    EXPECT_THROW(PrintText(CurrentPrinter(), r, 1), EPrintCancelled);
    QFile old(pdf_);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old content"));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(PrintTxtTest, EmptyTextLaysOutNoPage)
{
    TPrintRequest r = Request(std::string());
    EXPECT_EQ(PrintText(CurrentPrinter(), r, 1), 0);
}

TEST(TimeStampTextTest, DateAndTimeButNoTimeAtMidnight)
{
    // The 45 minutes occur nowhere in the date and read the same on a 12-hour and a 24-hour clock,
    // so finding them proves that the time was written.
    const QDateTime noon(QDate(2026, 12, 20), QTime(13, 45, 12));
    const QString withTime = TimeStampText(noon);
    EXPECT_TRUE(withTime.contains(QStringLiteral("45"))) << withTime.toStdString();
    EXPECT_TRUE(withTime.contains(QLatin1Char(' ')));
    const QString midnight = TimeStampText(QDateTime(QDate(2026, 12, 20), QTime(0, 0, 0)));
    // An exact match with the system's short date, so neither a time nor a trailing space may
    // follow it.
    EXPECT_EQ(midnight, QLocale::system().toString(QDate(2026, 12, 20), QLocale::ShortFormat));
}

} // namespace
} // namespace peruka::print
