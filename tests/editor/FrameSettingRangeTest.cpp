// SPDX-License-Identifier: GPL-3.0-or-later
// Settings file values outside their ranges, brought into them when the
// window starts: the window, the print command and the settings dialog all
// use the value the store then holds. And the window's size and place kept
// on its screen whatever the file says.
#include "FrameFixture.h"

#include "dialogs/Setting.h"
#include "model/CodePage.h"
#include "print/PaperInfo.h"
#include "support/CasePrinter.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPrinter>
#include <QScreen>
#include <QTimer>

#include <optional>
#include <ostream>

namespace peruka::testing {
namespace {

using platform::Button;
using Kind = platform::ScriptedQuestions::Kind;

// Ties the helpers of the range tests together: WriteSettings puts a settings file in the
// session's home, Start opens a fresh window that reads it, and DialogValue asks the settings
// dialog what it shows. The file has to be written before Start, because the values are read
// during the start and later changes to the file would not reach the window.
class SettingRange : public SessionFixture {
protected:
    QString Home(const char* name) const { return test::QtPath(home, QString::fromUtf8(name)); }

    // A first run's settings file with these lines in place of their keys'.
    void WriteSettings(const std::vector<std::string>& lines)
    {
        // A store of its own, apart from any window's. Keys that `lines` does not name keep their
        // first-run values, so a test varies only what it lists.
        TParameter p;
        p.WriteFirstRunSettings();
        for (const std::string& line : lines) {
            // The first '=' splits key from value, so a later one belongs to the value. Each line
            // needs one: without it find() gives npos, eq + 1 wraps to 0, and the whole line
            // becomes both key and value.
            const std::size_t eq = line.find('=');
            p.WriteString(TKeyName::AtRunTime(line.substr(0, eq)), line.substr(eq + 1));
        }
        p.SetDir(test::Native(test::QtRoot(home)));
        p.SetFileName("peruka.ini");
        p.SaveSettings();
    }

    // A fresh window started on `doc` with that settings file.
    void Start(const QString& doc)
    {
        form = std::make_unique<TFrameForm>();
        form->resize(700, 500);
        form->show();
        QApplication::processEvents();
        // Questions left from before are dropped here, so asked() afterwards holds only what the
        // start itself raised.
        questions.clearAsked();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(form->FormShow({doc}));
    }

    // The value the settings dialog shows for `key`, read from its spin box.
    std::optional<int> DialogValue(std::string_view key)
    {
        // Stays empty when the dialog does not come up or the key has no control here; comparing
        // it with a number then fails instead of passing on a made-up 0.
        std::optional<int> shown;
        // Queued before the menu action because trigger() does not return while the modal dialog
        // is open. The zero timer fires in the dialog's own event loop, where activeModalWidget()
        // finds it.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TSettingForm*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            const std::pair<std::string_view, dialogs::TSpinEdit*> spins[] = {
                {"TabSize", d->UpDown1},       {"BCount", d->UpDown10},       {"BSize", d->UpDown2},
                {"LineNumber", d->UpDown3},    {"Partition", d->UpDown4},     {"PartitionGap", d->UpDown5},
                {"PITopMargin", d->UpDown6},   {"PIBottomMargin", d->UpDown7}, {"PILeftMargin", d->UpDown8},
                {"PIRightMargin", d->UpDown9},
            };
            for (const auto& [name, spin] : spins)
                if (name == key)
                    shown = spin->value();
            // PrintOption has no spin box: three check boxes make up its bits, worth 1, 2 and 4. A
            // value of 5 is CheckBox4 and CheckBox3 ticked with CheckBox5 clear, and 7 is all
            // three.
            if (key == "PrintOption")
                shown = (d->CheckBox4->isChecked() ? 1 : 0) + (d->CheckBox5->isChecked() ? 2 : 0)
                    + (d->CheckBox3->isChecked() ? 4 : 0);
            // Ends the modal loop, which lets trigger() return.
            d->reject();
        });
        form->MenuItem("S1Click")->trigger();
        return shown;
    }
};

struct RangeCase {
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char* name;
    const char* line;     // as the file has it
    // The same key as the left side of `line`; it picks the checks that apply to this case.
    const char* key;
    // Kept as text because the store and the file are compared as text; it must also parse as a
    // whole number for the window and the dialog.
    const char* expected; // the value after the start
    friend void PrintTo(const RangeCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("line", c.line)("expected", c.expected);
    }
};

class SettingRangeKeys : public SettingRange, public ::testing::WithParamInterface<RangeCase> {};

// Follows one value through every place that holds it, in the order a session meets them: the
// store, the window's copies, the dialog, the print and the file written at the close.
TEST_P(SettingRangeKeys, StartBringsTheValueIntoRangeForTheWindowThePrintAndTheDialog)
{
    const RangeCase& c = GetParam();
    // DefaultExt=False: the tab size is the file's, not the extension's.
    WriteSettings({"DefaultExt=False", c.line});
    const QString doc = Path("doc.txt");
    PutFile(doc, "one\r\ntwo\r\n");
    Start(doc);
    EXPECT_TRUE(questions.asked().empty()) << "nothing to ask about a value brought into range";

    // The store, which printing and the preview read.
    EXPECT_EQ(form->Parameter1.ReadString(TKeyName::AtRunTime(c.key)), c.expected);
    const int expected = std::stoi(c.expected);

    // The window's own copies.
    const std::string_view key(c.key);
    if (key == "TabSize") {
        EXPECT_EQ(form->Editing.TabSize, expected);
    }
    if (key == "BCount") {
        EXPECT_EQ(form->Document1.DivisionCount, expected);
    }
    // The setting counts kilobytes and the document counts bytes, so 16 in the store is 16384
    // here.
    if (key == "BSize") {
        EXPECT_EQ(form->Document1.DivisionSize, expected * 1024);
    }
    if (key == "WindowState") {
        EXPECT_FALSE(form->isMaximized() || form->isMinimized());
    }

    // The settings dialog shows the same value.
    if (key != "WindowState") {
        EXPECT_EQ(DialogValue(key), expected);
    }

    // The print goes as far as its dialog instead of being refused.
    questions.clearAsked();
    // Held by reference, so the output set here is what the print command uses. Printing to a PDF
    // file needs no real printer and leaves something to check.
    QPrinter& printer = print::CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Path("out.pdf"));
    // The answer has to be waiting before the command runs, since the print dialog is asked for
    // inside trigger().
    questions.answerPrint(true);
    form->MenuItem("Print1Click")->trigger();
    ASSERT_FALSE(questions.asked().empty());
    // A refusal would appear as a first question of another kind, and its text is then shown.
    EXPECT_EQ(questions.asked()[0].kind, Kind::Print) << questions.asked()[0].text.toStdString();
    EXPECT_TRUE(QFile::exists(Path("out.pdf")));

    // The close writes the value brought into range.
    form->close();
    const std::string file = codepage::SjisToUtf8(GetFile(Home("peruka.ini")));
    // The line breaks on both sides make this a match of one whole line: "BSize=16" cannot be
    // found inside "BSize=160", nor a key inside a longer one that ends the same way.
    EXPECT_NE(file.find(std::string("\r\n") + c.key + "=" + c.expected + "\r\n"), std::string::npos) << file;
}

// Two rules are at work. Tab size, line number, partition, gap and margins go to the nearest
// limit: TabSize 99 becomes 32 and -5 becomes 0. Print option, division count, division size and
// window state go to one fixed value from either side: PrintOption 12 and -1 both become 7. Text
// that is no whole number also gets a fixed value, so "1in" gives 76 and not 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, SettingRangeKeys,
    ::testing::Values(RangeCase{"TabSizeBelow", "TabSize=-5", "TabSize", "0"},
                      RangeCase{"TabSizeAbove", "TabSize=99", "TabSize", "32"},
                      RangeCase{"TabSizeInRange", "TabSize=7", "TabSize", "7"},
                      RangeCase{"LineNumberAbove", "LineNumber=20", "LineNumber", "8"},
                      RangeCase{"LineNumberBelow", "LineNumber=-20", "LineNumber", "-8"},
                      RangeCase{"LineNumberNoNumber", "LineNumber=abc", "LineNumber", "0"},
                      RangeCase{"PartitionZero", "Partition=0", "Partition", "1"},
                      RangeCase{"PartitionAbove", "Partition=1000", "Partition", "256"},
                      RangeCase{"PartitionInRange", "Partition=3", "Partition", "3"},
                      RangeCase{"GapBelow", "PartitionGap=-1", "PartitionGap", "0"},
                      RangeCase{"GapAbove", "PartitionGap=5000", "PartitionGap", "1024"},
                      RangeCase{"TopMarginBelow", "PITopMargin=-3", "PITopMargin", "0"},
                      RangeCase{"BottomMarginAbove", "PIBottomMargin=100000", "PIBottomMargin", "300"},
                      RangeCase{"LeftMarginAbove", "PILeftMargin=301", "PILeftMargin", "300"},
                      RangeCase{"RightMarginNoNumber", "PIRightMargin=1in", "PIRightMargin", "76"},
                      RangeCase{"PrintOptionAbove", "PrintOption=12", "PrintOption", "7"},
                      RangeCase{"PrintOptionBelow", "PrintOption=-1", "PrintOption", "7"},
                      RangeCase{"PrintOptionInRange", "PrintOption=5", "PrintOption", "5"},
                      RangeCase{"DivisionCountAbove", "BCount=2000", "BCount", "0"},
                      RangeCase{"DivisionCountBelow", "BCount=-2", "BCount", "0"},
                      RangeCase{"DivisionSizeZero", "BSize=0", "BSize", "16"},
                      RangeCase{"DivisionSizeAbove", "BSize=300", "BSize", "16"},
                      RangeCase{"WindowStateUnknown", "WindowState=7", "WindowState", "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The case of the report: every print value out of range at once, the
// print goes through with the values the dialog shows.
TEST_F(SettingRange, AllPrintValuesOutOfRangeStillPrint)
{
    WriteSettings({"DefaultExt=False", "TabSize=-5", "LineNumber=20", "Partition=0", "PartitionGap=-1"});
    const QString doc = Path("doc.txt");
    // The tab matters: the print has to lay one out with a tab size of 0.
    PutFile(doc, "a\tb\r\n");
    Start(doc);
    EXPECT_EQ(form->Editing.TabSize, 0);
    const TSettingValues shown = form->CurrentSettings();
    EXPECT_EQ(shown.TabSize, 0);
    EXPECT_EQ(shown.LineNumber, 8);
    EXPECT_EQ(shown.Partition, 1);
    EXPECT_EQ(shown.PartitionGap, 0);
    QPrinter& printer = print::CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Path("out.pdf"));
    questions.answerPrint(true);
    form->MenuItem("Print1Click")->trigger();
    // Exactly one question, the print dialog, so no warning came before or after it.
    ASSERT_EQ(questions.asked().size(), 1u) << questions.asked().back().text.toStdString();
    EXPECT_EQ(questions.asked()[0].kind, Kind::Print);
    EXPECT_TRUE(QFile::exists(Path("out.pdf")));
}

// ---- the window's size and place --------------------------------------------

struct GeometryCase {
    const char* name;
    int width;
    // Without the menu bar, as the file's ClientHeight counts it.
    int height;
    QPoint place; // where the window stands before the start
    friend void PrintTo(const GeometryCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("width", c.width)("height", c.height);
    }
};

class SettingRangeGeometry : public SettingRange, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(SettingRangeGeometry, WindowStaysOnItsScreenAndTheCloseWritesWhatItShowed)
{
    const GeometryCase& c = GetParam();
    WriteSettings({"ClientWidth=" + std::to_string(c.width), "ClientHeight=" + std::to_string(c.height)});
    // Start() is not used because the window has to be moved before it is shown.
    form = std::make_unique<TFrameForm>();
    form->resize(700, 500);
    form->move(c.place);
    form->show();
    QApplication::processEvents();
    ASSERT_TRUE(form->FormShow({}));
    // Lets pending resize and move events take effect before the geometry is read.
    QApplication::processEvents();

    const QScreen* screen = form->screen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // The frame includes the title bar and borders, so a client area that just fits is not enough.
    const QRect frame = form->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height() << " on " << area.width() << "x" << area.height();
    const QWidget* status = form->findChild<QWidget*>(QStringLiteral("StatusBar1"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(area.contains(QRect(status->mapToGlobal(QPoint(0, 0)), status->size()))) << "the status bar shows";

    // Measured while the window is still open, for comparison with what the close writes.
    const int clientWidth = form->width();
    const int clientHeight = form->height() - form->menuBar()->sizeHint().height();
    form->close();
    // A second store reads the file back, so the window's own memory cannot satisfy the check.
    TParameter written;
    written.SetDir(test::Native(test::QtRoot(home)));
    written.SetFileName("peruka.ini");
    written.LoadLines();
    EXPECT_EQ(written.ReadInteger(key::ClientWidth), clientWidth);
    EXPECT_EQ(written.ReadInteger(key::ClientHeight), clientHeight);
    EXPECT_LE(clientHeight, area.height());
    EXPECT_GE(clientWidth, 1);
}

// At 600,400 a window of 693 by 446 reaches at least 1293 across and 846 down, so its place can be
// wrong although its size is fine.
INSTANTIATE_TEST_SUITE_P(Sizes, SettingRangeGeometry,
                         ::testing::Values(GeometryCase{"HugeHeightNegativeWidth", -100, 100000, {0, 0}},
                                           GeometryCase{"HugeWidth", 100000, 446, {0, 0}},
                                           GeometryCase{"FitsButPlacedOffTheEdge", 693, 446, {600, 400}},
                                           GeometryCase{"ZeroSize", 0, 0, {0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the cases above: a size that needs no correction must not be altered by a
// single pixel.
TEST_F(SettingRange, SizeThatFitsIsKeptExactly)
{
    WriteSettings({"ClientWidth=640", "ClientHeight=400"});
    Start({});
    EXPECT_EQ(form->width(), 640);
    EXPECT_EQ(form->height() - form->menuBar()->sizeHint().height(), 400);
}

} // namespace
} // namespace peruka::testing
