// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog's OK on a real window: what it writes, what it
// applies, the view it keeps, and divisions that read more of a file.
#include "FrameFixture.h"

#include "dialogs/Setting.h"
#include "editor/Backup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <fstream>

namespace peruka::testing {
namespace {

namespace fs = std::filesystem;

// Runs the settings dialog, or ApplySettings directly, on a real window whose settings file lies
// in the test's own folder. Tests set up a document, change controls through WithDialog, and then
// compare the window, its store and the file on disk, which can each go wrong separately.
class FrameSettingTest : public FrameFixture {
protected:
    void SetUp() override
    {
        // The base comes first, since the lines below already use the form.
        FrameFixture::SetUp();
        form->Parameter1.SetDir(Native(Folder()));
        form->Parameter1.SetFileName("peruka.ini");
        form->Parameter1.WriteFirstRunSettings();
        // Saved at once so that a file exists to compare with, even for tests in which nothing
        // should be written.
        form->Parameter1.SaveSettings();
    }

    QString IniPath() const { return Path("peruka.ini"); }

    // Opens the dialog from the menu, lets `act` work its controls, and
    // returns when the dialog has closed.
    void WithDialog(const std::function<void(TSettingForm&)>& act)
    {
        // Shows whether the dialog opened at all; without it a menu action that did nothing would
        // skip every check inside `act` unnoticed.
        bool ran = false;
        // Queued before trigger(), which blocks in the modal dialog; the timer then fires inside
        // the dialog's event loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TSettingForm*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            ran = true;
            act(*dialog);
            // `act` may leave the dialog open, as when OK is refused. It must be closed here, or
            // trigger() would never return.
            if (dialog->isVisible())
                dialog->reject();
        });
        form->MenuItem("S1Click")->trigger();
        EXPECT_TRUE(ran);
    }

    static void Ok(TSettingForm& d) { d.Button1->click(); }

    // The caret's global position: every block before the shown one, in
    // the current mode, and the caret.
    std::int64_t GlobalCaret() const { return form->GlobalOffset(Edit().selStart()); }
};

TEST_F(FrameSettingTest, OkWithNothingChangedKeepsTheViewAndWritesTheSettings)
{
    Open(NumberedLines(2000), "a.txt");
    Edit().setSelStart(3000);
    // The caret and the top of the view are put at different places, so each has to be restored by
    // itself.
    form->ScrollToChar(2500);
    // Set only in the window, not in the store: finding it in the file later proves that OK wrote
    // the settings although no control was touched.
    form->Search.FindString = "needle";
    // Read back instead of reusing 3000 and 2500, since the window may settle on a nearby
    // position.
    const std::int64_t caret = Edit().selStart();
    const std::int64_t top = form->TopCharIndex();
    const std::string stored = Stored();
    WithDialog(Ok);
    EXPECT_EQ(Edit().selStart(), caret);
    EXPECT_EQ(form->TopCharIndex(), top);
    EXPECT_EQ(Stored(), stored);
    EXPECT_FALSE(Edit().modified());
    EXPECT_NE(GetFile(IniPath()).find("FindStr=needle\r\n"), std::string::npos);
}

TEST_F(FrameSettingTest, DefaultsThenCancelLeavesTheSettingsFileAsItWas)
{
    // These go to the store and the file but not to the window, whose division size stays at
    // 16384. Both differ from what the defaults button fills in, so a stray write would change the
    // file.
    form->Parameter1.WriteInteger(key::BSize, 64);
    form->Parameter1.WriteBool(key::WordWrap, false);
    form->Parameter1.SaveSettings();
    const std::string before = GetFile(IniPath());
    WithDialog([](TSettingForm& d) {
        // Button4 fills the controls with the defaults and Button2 cancels.
        d.Button4->click();
        d.Button2->click();
    });
    EXPECT_EQ(GetFile(IniPath()), before);
    EXPECT_EQ(form->Document1.DivisionSize, 16384);
}

TEST_F(FrameSettingTest, DefaultsThenOkDividesAnewAndSetsTheFont)
{
    Open(NumberedLines(100), "a.txt");
    // Differs from the default font in both name and size, so the reset is visible.
    platform::FontSpec other;
    other.name = "Other";
    other.size = 20;
    Edit().setFont(other);
    form->Document1.InfoList1.AddText("extra", {}); // a block the division does not know
    WithDialog([](TSettingForm& d) {
        d.Button4->click();
        d.Button1->click();
    });
    EXPECT_EQ(Edit().font(), platform::FontSpec{});
    // The added block is gone: the text was divided anew, and a hundred lines fit in one block of
    // 16 KB.
    EXPECT_EQ(form->Document1.InfoList1.Count(), 1);
    const std::string ini = GetFile(IniPath());
    EXPECT_NE(ini.find("FontSize=12\r\n"), std::string::npos);
    EXPECT_NE(ini.find("BSize=16\r\n"), std::string::npos);
}

struct TabCase {
    const char* name;
    // Empty for a window in which no file was opened.
    const char* file;
    int width;
};

class TabRuleTest : public FrameSettingTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabRuleTest, TheExtensionSetsTheTabWidth)
{
    if (*GetParam().file != '\0')
        Open("x\tb\r\n", GetParam().file);
    // The box starts cleared because the click below toggles it. The width 3 is not the result of
    // any case, so the expected width can only come from the extension rule.
    form->Files.DefaultExt = false;
    form->Editing.TabSize = 3;
    WithDialog([](TSettingForm& d) {
        d.CheckBox1->click();
        d.Button1->click();
    });
    EXPECT_TRUE(form->Files.DefaultExt);
    EXPECT_EQ(form->Editing.TabSize, GetParam().width);
    EXPECT_EQ(Edit().tabWidth(), GetParam().width);
    EXPECT_NE(GetFile(IniPath()).find("TabSize=" + std::to_string(GetParam().width) + "\r\n"), std::string::npos);
}

// "A.CPP" shows that the case of the extension does not matter. With no extension, or no file at
// all, the width is 8.
INSTANTIATE_TEST_SUITE_P(Files, TabRuleTest,
                         ::testing::Values(TabCase{"capitalCpp", "A.CPP", 4}, TabCase{"untitled", "", 8},
                                           TabCase{"pascal", "u.pas", 2}, TabCase{"noExtension", "Makefile", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// ApplySettings is called directly so that the test can choose the printer's minimum. A top margin
// of 10 is raised to 20, while a left margin of 50 exceeds every minimum given and stays.
TEST_F(FrameSettingTest, MarginsAreRaisedToThePrintersMinimum)
{
    TSettingChoice choice;
    choice.Values = form->CurrentSettings();
    choice.Values.TopMargin = 10;
    choice.Values.LeftMargin = 50;
    choice.Minimum = {20, 0, 30, 0};
    ASSERT_TRUE(form->ApplySettings(choice));
    EXPECT_EQ(form->Parameter1.ReadInteger(key::PITopMargin), 20);
    EXPECT_EQ(form->Parameter1.ReadInteger(key::PILeftMargin), 50);
    const std::string ini = GetFile(IniPath());
    EXPECT_NE(ini.find("PITopMargin=20\r\n"), std::string::npos);
}

TEST_F(FrameSettingTest, TheSwitchesAreWrittenOnlyWhenTheyChange)
{
    Open("abc", "a.txt");
    form->Parameter1.WriteString(key::Indent, "junk"); // would be rewritten by a write
    TSettingChoice choice;
    choice.Values = form->CurrentSettings();
    // The only value that differs from the window's; Indent keeps its value and so must not be
    // written.
    choice.Values.WordWrap = !Edit().wordWrap();
    ASSERT_TRUE(form->ApplySettings(choice));
    // The junk text survives only if Indent was left alone; any write would have replaced it with
    // a proper value.
    EXPECT_EQ(form->Parameter1.ReadString(key::Indent), "junk");
    EXPECT_EQ(form->Parameter1.ReadBool(key::WordWrap), Edit().wordWrap());
    EXPECT_EQ(Edit().wordWrap(), choice.Values.WordWrap);
}

TEST_F(FrameSettingTest, TheBinaryNotationComesBackWhileABlockHoldsBinary)
{
    Open(std::string("ab\x01\x02", 4), "b.bin");
    // Loading control bytes has already turned the notation on, which the request below then tries
    // to turn off.
    ASSERT_TRUE(form->Document1.InfoList1.BinaryOperation());
    TSettingChoice choice;
    choice.Values = form->CurrentSettings();
    choice.Values.BinaryOperation = false;
    ASSERT_TRUE(form->ApplySettings(choice));
    EXPECT_TRUE(form->Document1.InfoList1.BinaryOperation());
    // The store holds what is really in force, not what was asked for.
    EXPECT_TRUE(form->Parameter1.ReadBool(key::BinaryOperation));
}

// 16 KB blocks of numbered lines; the caret near the start of block 6.
TEST_F(FrameSettingTest, ANewDivisionSizeShowsTheBlockThatHoldsTheView)
{
    // A count of -1 loads the whole file.
    form->Document1.DivisionCount = -1;
    const std::string text = NumberedLines(8000); // 176,000 bytes: 11 blocks
    Open(text, "big.txt");
    ASSERT_GE(form->Document1.BlockCount, 10);
    form->ShowBlock(6);
    // 176,000 bytes in 8000 lines is 22 a line, so 44 is two lines into the block, away from the
    // view's top.
    Edit().setSelStart(44);
    form->ScrollToChar(0);
    // Both positions are taken as global offsets before the division changes, because block 6 will
    // no longer start at the same place.
    const std::int64_t caret = GlobalCaret();
    const std::int64_t blockStart = form->Document1.InfoList1.GetOffset(6);
    WithDialog([](TSettingForm& d) {
        d.UpDown2->setValue(32);
        d.Button1->click();
    });
    EXPECT_EQ(form->Document1.DivisionSize, 32768);
    // Old block 6 starts near 6 * 16384 = 98,304, and 98,304 / 32,768 = 3.
    EXPECT_EQ(form->BlockIndex, 3);
    EXPECT_EQ(GlobalCaret(), caret);
    // The view's top is where it was: the old block's first line.
    EXPECT_EQ(form->GlobalOffset(form->TopCharIndex()), blockStart);
    EXPECT_EQ(Stored(), text);
    EXPECT_NE(GetFile(IniPath()).find("BSize=32\r\n"), std::string::npos);
}

TEST_F(FrameSettingTest, AnEditThatCannotBeCommittedStopsOkBeforeAnything)
{
    form->Document1.DivisionCount = -1;
    // The length is passed because the text holds a zero byte, where a plain C string would end.
    // The literal is split before "CD" because those letters are hex digits and would be read as
    // part of the \x01 escape.
    Open(std::string("line one\r\nAB\x00\x01" "CD\r\nend", 17) + std::string(40000, 'x'), "d.bin");
    const std::string ini = GetFile(IniPath());
    // The bytes 00 01 are shown as ~0001~. The first line takes positions 0 to 9, so "AB" is at 10
    // and the opening tilde at 12.
    ASSERT_EQ(Edit().text().substr(10, 8), "AB~0001~");
    Edit().select(12, 1); // the tilde that opens ~0001~
    Edit().setSelText("");
    // Marks the text as edited, so that OK has something to commit; without its tilde the notation
    // cannot be turned back into bytes.
    Edit().setModified(true);
    questions.answerMessage(platform::Button::Ok);
    bool stillOpen = false;
    WithDialog([&](TSettingForm& d) {
        d.UpDown2->setValue(64);
        d.Button1->click();
        // Read here, inside the callback, because WithDialog closes a dialog that is still open as
        // soon as this returns.
        stillOpen = d.isVisible();
    });
    EXPECT_TRUE(stillOpen);
    // Still 16 KB and not the 65536 asked for: the commit is tried before the division or the file
    // is touched.
    EXPECT_EQ(form->Document1.DivisionSize, 16384);
    EXPECT_EQ(GetFile(IniPath()), ini);
    ASSERT_FALSE(questions.asked().empty());
    EXPECT_EQ(questions.asked().back().caption, QStringLiteral("警告"));
}

TEST_F(FrameSettingTest, ASettingsFileThatCannotBeWrittenIsReportedAndTheSettingsStay)
{
    Open(NumberedLines(10), "a.txt");
    // The folder does not exist, so the save has to fail.
    form->Parameter1.SetDir(Native(Path("no-such-folder")));
    questions.answerMessage(platform::Button::Ok);
    TSettingChoice choice;
    choice.Values = form->CurrentSettings();
    choice.Values.DivisionSizeKB = 8;
    choice.Values.Indent = !form->Editing.Indent;
    // True in spite of the failed save: the new settings hold in the window, and one warning
    // reports the file.
    EXPECT_TRUE(form->ApplySettings(choice));
    EXPECT_EQ(form->Document1.DivisionSize, 8192);
    EXPECT_EQ(form->Editing.Indent, choice.Values.Indent);
    ASSERT_EQ(questions.asked().size(), 1u);
    EXPECT_EQ(questions.asked()[0].caption, QStringLiteral("警告"));
}

// ---- divisions that show more than is loaded

class DivisionReadTest : public FrameSettingTest {
protected:
    std::string Pattern(std::size_t size)
    {
        std::string s(size, '\0');
        // Steps of 7 through 18 characters visit them all, since 7 and 18 share no factor, and i /
        // 97 shifts the sequence by one every 97 bytes. Position 97 gives (679 + 1) % 18 = 14, an
        // 'E', where the unshifted sequence would have 'D'. Bytes lost, repeated or out of place
        // are therefore likely to show in a comparison. A CR is never followed directly by an LF.
        for (std::size_t i = 0; i < size; ++i)
            s[i] = static_cast<char>("0123456789ABCDEF\r\n"[(i * 7 + i / 97) % 18]);
        return s;
    }

    void Apply(int count, int sizeKB)
    {
        TSettingChoice choice;
        choice.Values = form->CurrentSettings();
        choice.Values.DivisionCount = count;
        choice.Values.DivisionSizeKB = sizeKB;
        ASSERT_TRUE(form->ApplySettings(choice));
    }

    void Save()
    {
        // The edit on screen must be in its block before the document is saved, or the file would
        // miss it.
        form->CommitBlock();
        form->Document1.Save();
    }
};

TEST_F(DivisionReadTest, ALargerCountReadsTheRestOfTheFile)
{
    // Two blocks of 16 KB hold about 32,768 of the 100,000 bytes; the rest has to come from the
    // file later.
    form->Document1.DivisionCount = 2;
    const std::string bytes = Pattern(100000);
    const QString path = Open(bytes, "p.txt");
    ASSERT_FALSE(form->Document1.WholeFile);
    Apply(-1, 16);
    EXPECT_TRUE(form->Document1.WholeFile);
    EXPECT_EQ(form->Document1.LoadedBytes(), bytes);
    EXPECT_GE(form->Document1.BlockCount, 6);
    Save();
    EXPECT_EQ(GetFile(path), bytes);
}

TEST_F(DivisionReadTest, ALargeFileShowsAllOfItWhenAsked)
{
    const std::string bytes = Pattern(1500000);
    const QString path = Open(bytes, "large.txt");
    ASSERT_EQ(form->Document1.BlockCount, 4);
    ASSERT_FALSE(form->Document1.WholeFile);
    // An edit in the first block, then everything in blocks of 256 KB.
    Edit().setSelStart(0);
    Edit().setSelText("EDIT");
    Edit().setModified(true);
    Apply(-1, 256);
    EXPECT_TRUE(form->Document1.WholeFile);
    // 1,500,000 / 262,144 is about 5.7, so six blocks.
    EXPECT_EQ(form->Document1.BlockCount, 6);
    Save();
    // The edit made before the rest was read is kept, and no byte after it is lost or doubled.
    EXPECT_EQ(GetFile(path), "EDIT" + bytes);
}

TEST_F(DivisionReadTest, BytesSetAsideEarlierStayAndPrecedeTheRest)
{
    // Four blocks of 16 KB load about 65,536 of the 120,000 bytes. The steps below keep about
    // 16,384 of them, then ask for 3 * 32 KB = 98,304, which takes the set-aside bytes and about
    // 32,768 more from the file, and at last read the remaining 21,700 or so. A wrong order would
    // show in the final comparison.
    form->Document1.DivisionCount = 4;
    const std::string bytes = Pattern(120000);
    const QString path = Open(bytes, "p.txt");
    Apply(1, 16); // keeps one block, sets the other three aside
    EXPECT_EQ(form->Document1.BlockCount, 1);
    Apply(3, 32); // more than is loaded: set-aside bytes, then the file
    EXPECT_EQ(form->Document1.BlockCount, 3);
    Apply(-1, 64);
    EXPECT_EQ(form->Document1.LoadedBytes(), bytes);
    Save();
    EXPECT_EQ(GetFile(path), bytes);
}

TEST_F(DivisionReadTest, AFileRewrittenSinceLoadingIsNotMixedIn)
{
    form->Document1.DivisionCount = 1;
    const std::string bytes = Pattern(60000);
    const QString path = Open(bytes, "p.txt");
    {
        // Opened for reading as well as writing, because writing alone would truncate the file.
        // Five bytes at 50000 leave the length at 60,000 and lie beyond the one block loaded. The
        // inner scope closes the stream, so the change is on disk before Apply.
        std::ofstream out(Native(path), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(50000);
        out << "OTHER";
    }
    questions.answerMessage(platform::Button::Ok);
    Apply(-1, 16);
    // What is held is still an unbroken start of the old contents, with nothing of the new file in
    // it.
    EXPECT_EQ(form->Document1.LoadedBytes(), bytes.substr(0, form->Document1.LoadedBytes().size()));
    EXPECT_FALSE(form->Document1.WholeFile);
    ASSERT_EQ(questions.asked().size(), 1u);
}

// ---- emptying the backup folder

class DisposeBackupsTest : public FrameSettingTest {
protected:
    void SetUp() override
    {
        FrameSettingTest::SetUp();
        // The earlier value is kept for TearDown, since the environment belongs to the whole test
        // process and would carry over into later tests.
        old_ = qgetenv("PERUKA_HOME");
        // Moves the program's home, and with it the backup folder, into the test's folder, so
        // nothing outside it is emptied.
        qputenv("PERUKA_HOME", QFile::encodeName(Folder()));
    }
    void TearDown() override
    {
        qputenv("PERUKA_HOME", old_);
        FrameSettingTest::TearDown();
    }
    fs::path Root() const { return fs::path(Native(Folder())); }
    QByteArray old_;
};

TEST_F(DisposeBackupsTest, EveryEntryGoesAfterOneQuestionAndNothingOutside)
{
    const fs::path backup = Root() / "Backup";
    fs::create_directories(backup / "sub");
    fs::create_directories(Root() / "outside");
    PutFile(QString::fromStdString((Root() / "outside" / "keep.txt").string()), "keep");
    PutFile(QString::fromStdString((backup / "$~a1.txt").string()), "1");
    PutFile(QString::fromStdString((backup / "sub" / "x").string()), "x");
    // Removal must take away the link itself and not follow it to keep.txt.
    fs::create_directory_symlink(Root() / "outside", backup / "link");
    questions.answerMessage(platform::Button::Yes);
    WithDialog([](TSettingForm& d) {
        d.Button6->click();
        d.Button2->click();
    });
    ASSERT_EQ(questions.asked().size(), 1u);
    // Three entries lie directly in the folder: the file, "sub" and the link. The file inside
    // "sub" is not counted.
    EXPECT_TRUE(questions.asked()[0].text.contains(QStringLiteral("3")));
    // The folder itself must remain, since is_empty throws for a path that does not exist.
    EXPECT_TRUE(fs::is_empty(backup));
    EXPECT_TRUE(fs::exists(Root() / "outside" / "keep.txt"));
}

TEST_F(DisposeBackupsTest, TheShownFolderIsTheBackupFolder)
{
    WithDialog([](TSettingForm& d) { EXPECT_EQ(d.Edit12->text(), BackupFolder()); });
}

// A backup folder that is a link (to a folder or to nothing) or no folder at
// all is left alone, and each button says why nothing was removed, naming
// the folder; with no backup folder there is nothing to say.
TEST_F(DisposeBackupsTest, ABackupFolderThatIsALinkOrNoFolderIsLeftAloneAndSaysWhy)
{
    fs::create_directories(Root() / "elsewhere");
    PutFile(QString::fromStdString((Root() / "elsewhere" / "precious").string()), "p");
    const fs::path backup = Root() / "Backup";
    const struct {
        const char* name;
        // Puts the case's kind of entry, or none, at the backup path.
        std::function<void()> make;
        const char* why; // empty: no message
    } cases[] = {
        {"link to a folder", [&] { fs::create_directory_symlink(Root() / "elsewhere", backup); }, "シンボリックリンク"},
        {"dangling link", [&] { fs::create_symlink(Root() / "gone", backup); }, "シンボリックリンク"},
        {"regular file", [&] { PutFile(QString::fromStdString(backup.string()), "f"); }, "ﾃﾞｨﾚｸﾄﾘではありません"},
        {"missing", [] {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case made. A link is removed without touching its target, and a
        // missing path is no error.
        fs::remove(backup);
        c.make();
        questions.clearAsked();
        // Both ways of calling are tried, and each has to report for itself, hence the two
        // messages expected below.
        form->DisposeBackups(false);
        form->DisposeBackups(true);
        EXPECT_TRUE(fs::exists(Root() / "elsewhere" / "precious"));
        if (*c.why == '\0') {
            EXPECT_TRUE(questions.asked().empty());
            continue;
        }
        ASSERT_EQ(questions.asked().size(), 2u);
        for (const auto& asked : questions.asked()) {
            EXPECT_EQ(asked.caption, QStringLiteral("警告"));
            EXPECT_TRUE(asked.text.contains(BackupFolder())) << asked.text.toStdString();
            EXPECT_TRUE(asked.text.contains(QString::fromUtf8(c.why))) << asked.text.toStdString();
            EXPECT_TRUE(asked.text.contains(QStringLiteral("何も削除していません"))) << asked.text.toStdString();
        }
    }
}

TEST_F(DisposeBackupsTest, NoMeansNothingIsRemoved)
{
    fs::create_directories(Root() / "Backup");
    PutFile(QString::fromStdString((Root() / "Backup" / "$~a1.txt").string()), "1");
    // The file stays because of this answer; the folder is an ordinary one that could have been
    // emptied.
    questions.answerMessage(platform::Button::No);
    form->DisposeBackups(true);
    EXPECT_TRUE(fs::exists(Root() / "Backup" / "$~a1.txt"));
}

} // namespace
} // namespace peruka::testing
