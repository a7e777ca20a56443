// Editing a dump in the window: what the user types in the hexadecimal
// columns goes into the file exactly, and a slip that would lose bytes is
// refused on every way out of the block.
#include "editor/FrameFixture.h"

#include "support/CasePrinter.h"

#include <QAction>
#include <QClipboard>
#include <QRegularExpression>


namespace peruka {
namespace {

using testing::FrameFixture;
using testing::GetFile;

// 40 bytes 30..57: lines of 16, 16 and 8 bytes.
std::string Bytes40()
{
    std::string bytes;
    for (int i = 0; i < 40; ++i)
        bytes.push_back(static_cast<char>(0x30 + i));
    return bytes;
}

class FrameDumpEdit : public FrameFixture {
protected:
    QString OpenDump(std::string_view bytes)
    {
        const QString path = Open(bytes);
        form->SwitchMode(TMode::Dump);
        return path;
    }

    // The caret to column `column` of dump line `line` (both 0-based).
    void Caret(int line, int column)
    {
        Key(Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < line; ++i)
            Key(Qt::Key_Down);
        for (int i = 0; i < column; ++i)
            Key(Qt::Key_Right);
    }

    // A menu command as the user gives it.
    void Command(const char* handler)
    {
        QAction* action = form->MenuItem(handler);
        ASSERT_NE(action, nullptr) << handler;
        action->trigger();
    }

    // The warnings shown so far.
    std::vector<QString> Warnings() const
    {
        std::vector<QString> texts;
        for (const auto& asked : questions.asked())
            if (asked.kind == platform::ScriptedQuestions::Kind::Message && asked.caption == QStringLiteral("警告"))
                texts.push_back(asked.text);
        return texts;
    }
};

TEST_F(FrameDumpEdit, DigitTypedIntoAPairIsRefusedAtSaveAndTheFileStays)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Caret(0, 13); // inside the pair of slot 2, insert mode
    Type(QStringLiteral("6"));
    const std::string typed = Edit().text();
    Command("Save1Click");

    const auto warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("ダンプの 1 行目（00000000）"))) << warnings[0].toStdString();
    EXPECT_EQ(GetFile(path), bytes);
    EXPECT_EQ(Stored(), bytes);
    EXPECT_FALSE(form->Document1.DataChanged);
    // The text stays as typed, for mending, with the caret on its line.
    EXPECT_EQ(Edit().text(), typed);
    EXPECT_EQ(Edit().lineFromPos(Edit().selStart()), 0);
    EXPECT_EQ(form->PanelText(2), QStringLiteral("変更あり"));
}

TEST_F(FrameDumpEdit, MendedLineIsTakenAndSaved)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Caret(1, 13);
    Type(QStringLiteral("6"));
    Command("Save1Click");
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_TRUE(Warnings()[0].contains(QStringLiteral("2 行目"))) << Warnings()[0].toStdString();
    // Backspace takes the digit back; overtyping the pair changes the byte.
    Caret(1, 14);
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Insert);
    Caret(1, 13);
    Type(QStringLiteral("7E"));
    Command("Save1Click");
    EXPECT_EQ(Warnings().size(), 1u);
    std::string expected = bytes;
    expected[17] = '\x7E';
    EXPECT_EQ(GetFile(path), expected);
}

TEST_F(FrameDumpEdit, ByteInsertedAndByteDeletedTheDumpsWaySaveAsExactlyThat)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Caret(0, 15); // after the pair of slot 2 (31)
    Type(QStringLiteral(" A5"));
    Caret(2, 12); // line 3: after the separator before slot 2 (51)
    Key(Qt::Key_Delete);
    Key(Qt::Key_Delete);
    Key(Qt::Key_Delete);
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    std::string expected = bytes;
    expected.erase(33, 1); // 0x51
    expected.insert(2, 1, '\xA5');
    EXPECT_EQ(GetFile(path), expected);
}

struct CommitPathCase {
    const char* name;
    const char* handler; // a menu command; null: Down on the block's last line
};

void PrintTo(const CommitPathCase& c, std::ostream* os)
{
    test::Fields(os, c.name)("handler", c.handler ? c.handler : "Down key");
}

class FrameDumpCommitPath : public FrameDumpEdit, public ::testing::WithParamInterface<CommitPathCase> {};

// Each way out of a block, with a slip on the block's first line: refused
// with the warning, nothing of the document or the window changes, the
// text stays for mending.
TEST_P(FrameDumpCommitPath, RefusesTheSlipAndChangesNothing)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    std::string bytes(2500, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const QString path = OpenDump(bytes);
    ASSERT_EQ(form->Document1.BlockCount, 3);
    Caret(0, 11);
    Type(QStringLiteral("6"));
    const std::string typed = Edit().text();
    if (GetParam().handler) {
        Command(GetParam().handler);
    } else {
        Key(Qt::Key_End, Qt::ControlModifier);
        Key(Qt::Key_Down);
    }

    EXPECT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(form->Mode, TMode::Dump);
    EXPECT_EQ(Stored(), bytes);
    EXPECT_EQ(GetFile(path), bytes);
    EXPECT_EQ(Edit().text(), typed);
    EXPECT_EQ(Edit().lineFromPos(Edit().selStart()), 0);
    EXPECT_TRUE(form->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Paths, FrameDumpCommitPath,
                         ::testing::Values(CommitPathCase{"NextBlockByKey", nullptr},
                                           CommitPathCase{"ModeSwitch", "N9Click"},
                                           CommitPathCase{"Save", "Save1Click"},
                                           CommitPathCase{"SaveAs", "SaveAs1Click"},
                                           CommitPathCase{"Reload", "N11Click"},
                                           CommitPathCase{"DocumentEnd", "D2Click"},
                                           CommitPathCase{"DocumentTop", "T1Click"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameDumpEdit, ExitOffersToDiscardTheSlip)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Caret(0, 11);
    Type(QStringLiteral("6"));

    // No: the window stays with the text to mend.
    questions.answerMessage(platform::Button::No);
    form->X1Click();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(questions.asked().size(), 1u);
    EXPECT_TRUE(questions.asked()[0].text.contains(QStringLiteral("この編集を捨てて終了しますか")));
    EXPECT_EQ(Edit().text().substr(10, 3), "360");

    // Yes: the slip is dropped; with nothing else changed there is no save
    // question and the file stays as it was.
    questions.answerMessage(platform::Button::Yes);
    form->X1Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(questions.asked().size(), 2u);
    EXPECT_EQ(GetFile(path), bytes);
}

TEST_F(FrameDumpEdit, CloseRequestWithASlipAfterOtherChangesSavesOnlyTheGoodOnes)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    std::string bytes(2500, 'a');
    const QString path = OpenDump(bytes);
    // A good change in block 0, committed by going to block 1, then a slip
    // there.
    Caret(0, 10);
    Key(Qt::Key_Insert);
    Type(QStringLiteral("7E"));
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_Down);
    ASSERT_EQ(form->BlockIndex, 1);
    Key(Qt::Key_Insert);
    Caret(0, 11);
    Type(QStringLiteral("6"));

    questions.answerMessage(platform::Button::Yes); // discard the slip
    questions.answerMessage(platform::Button::Yes); // save the changes
    form->close();
    EXPECT_FALSE(form->isVisible());
    std::string expected = bytes;
    expected[0] = '\x7E';
    EXPECT_EQ(GetFile(path), expected);
}

TEST_F(FrameDumpEdit, EnterAmongThePairsIsRefusedAtSave)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Caret(1, 22);
    Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    Command("Save1Click");
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_TRUE(Warnings()[0].contains(QStringLiteral("2 行目"))) << Warnings()[0].toStdString();
    EXPECT_EQ(GetFile(path), bytes);
}

TEST_F(FrameDumpEdit, TextPastedIntoThePairsIsRefusedAndUndoMendsIt)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    QApplication::clipboard()->setText(QStringLiteral("hello"));
    Caret(2, 13);
    Command("P1Click"); // pasting commits at once
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_TRUE(Warnings()[0].contains(QStringLiteral("3 行目"))) << Warnings()[0].toStdString();
    EXPECT_EQ(Stored(), bytes);
    Command("Undo1Click");
    Command("Save1Click");
    EXPECT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(GetFile(path), bytes);
}

TEST_F(FrameDumpEdit, EditsInSeveralBlocksSaveExactly)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    std::string bytes(2500, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13);
    const QString path = OpenDump(bytes);
    ASSERT_EQ(form->Document1.BlockCount, 3);
    const auto block1 = static_cast<std::size_t>(form->Document1.InfoList1.GetOffset(1));
    Key(Qt::Key_Insert);
    Caret(0, 10);
    Type(QStringLiteral("FF")); // byte 0
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_Down); // to block 1, committing block 0
    ASSERT_EQ(form->BlockIndex, 1);
    Key(Qt::Key_Insert);
    Caret(1, 15);
    Type(QStringLiteral(" 00")); // a byte after block 1's 18th byte
    Caret(0, 12);
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Delete); // block 1's second byte
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    std::string expected = bytes;
    expected.insert(block1 + 18, 1, '\0');
    expected.erase(block1 + 1, 1);
    expected[0] = '\xFF';
    EXPECT_EQ(GetFile(path), expected);
}

// The character column of an edited line follows its pairs at once, and
// one undo takes back the edit and the column together.
TEST_F(FrameDumpEdit, CharacterColumnFollowsTheEditAtOnce)
{
    const std::string bytes = Bytes40();
    OpenDump(bytes);
    const std::string before = Edit().text();
    Key(Qt::Key_Insert);
    Caret(1, 13); // slot 2 of line 2: 41 'A'
    Type(QStringLiteral("7E"));
    std::string expected = before;
    expected.replace(kDumpLineLength + 13, 2, "7E");
    expected[kDumpLineLength + 60] = '~';
    EXPECT_EQ(Edit().text(), expected);

    Command("Undo1Click");
    EXPECT_EQ(Edit().text(), before);

    // An inserted byte lengthens the column by its character.
    Key(Qt::Key_Insert);
    Caret(0, 15);
    Type(QStringLiteral(" 4A"));
    const std::string line = Edit().text().substr(0, Edit().text().find("\r\n"));
    EXPECT_EQ(line.substr(line.find("  ", 12)), "  01J23456789:;<=>?") << line;

    // A line that does not parse keeps its column until it is mended.
    std::string slipped = Edit().text();
    const std::size_t third = slipped.find("\r\n", slipped.find("\r\n") + 2) + 2;
    slipped.insert(third + 11, "6");
    Caret(2, 11);
    Type(QStringLiteral("6"));
    EXPECT_EQ(Edit().text(), slipped);
}

struct TypedCase {
    const char* name;
    int column;  // on the first dump line
    bool overwrite;
    bool taken;
};

void PrintTo(const TypedCase& c, std::ostream* os)
{
    test::Fields(os, c.name)("column", c.column)("overwrite", c.overwrite)("taken", c.taken);
}

class FrameDumpTyped : public FrameDumpEdit, public ::testing::WithParamInterface<TypedCase> {};

// A letter that no pair can hold stays out of the hexadecimal columns, in
// insert and overwrite mode; elsewhere on the line it is the user's to type.
TEST_P(FrameDumpTyped, LetterIsTakenOnlyOutsideThePairs)
{
    const TypedCase& c = GetParam();
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    const std::string before = Edit().text();
    if (c.overwrite)
        Key(Qt::Key_Insert);
    Caret(0, c.column);
    Type(QStringLiteral("G"));
    EXPECT_EQ(Edit().text() != before, c.taken);
    EXPECT_EQ(form->PanelText(8).isEmpty(), c.taken) << form->PanelText(8).toStdString();
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(GetFile(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(Columns, FrameDumpTyped,
                         ::testing::Values(TypedCase{"Address", 3, false, true},
                                           TypedCase{"BetweenTheAddressSpaces", 9, false, false},
                                           TypedCase{"PairInsert", 11, false, false},
                                           TypedCase{"PairOverwrite", 10, true, false},
                                           TypedCase{"Separator", 12, true, false},
                                           TypedCase{"AfterTheLastPair", 57, false, false},
                                           TypedCase{"BetweenTheGapSpaces", 58, false, false},
                                           TypedCase{"CharacterColumn", 62, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameDumpEdit, DigitsSpacesAndDashesStillReachThePairs)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Key(Qt::Key_Insert);
    Caret(0, 10);
    Type(QStringLiteral("a0"));
    Caret(0, 33);
    Type(QStringLiteral("-"));
    Command("Save1Click");
    std::string expected = bytes;
    expected[0] = '\xA0';
    EXPECT_EQ(GetFile(path), expected);
}

class FrameView : public FrameDumpEdit, public ::testing::WithParamInterface<TMode> {};

// Crystal and binary mode are views: no key, command or paste changes their
// text, the user is told so, and the caret, selection and copy still work.
TEST_P(FrameView, TakesNoEditButMovesAndCopies)
{
    Open(std::string("text\0bin\r\nline two", 19));
    form->SwitchMode(GetParam());
    const std::string shown = Edit().text();
    Edit().setSelStart(2);
    Type(QStringLiteral("zz"));
    EXPECT_TRUE(form->PanelText(8).contains(QStringLiteral("表示専用"))) << form->PanelText(8).toStdString();
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Delete);
    Key(Qt::Key_Return);
    Key(Qt::Key_Y, Qt::ControlModifier);
    Key(Qt::Key_W, Qt::ControlModifier);
    Command("D1Click");
    Command("P1Click");
    Command("Cut1Click");
    EXPECT_EQ(Edit().text(), shown);
    EXPECT_FALSE(form->CommitBlock());

    Key(Qt::Key_Right);
    EXPECT_EQ(Edit().selStart(), 3);
    EXPECT_TRUE(form->PanelText(8).isEmpty()); // the note goes with the caret
    Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(Edit().selLength(), 1);
    Command("Copy1Click");
    EXPECT_TRUE(Edit().clipboardHasText());

    form->SwitchMode(TMode::Text);
    Edit().setSelStart(0);
    Type(QStringLiteral("Q"));
    EXPECT_EQ(Edit().text().substr(0, 2), "Qt"); // editable again
}

INSTANTIATE_TEST_SUITE_P(Modes, FrameView, ::testing::Values(TMode::Crystal, TMode::Binary),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

TEST(FrameDateTime, IsTheJapaneseShortFormWithoutAZone)
{
    const std::string text = TFrameForm::DateTimeText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2}( \\d{1,2}:\\d{2}:\\d{2})?$"))
                    .match(QString::fromLatin1(text))
                    .hasMatch())
        << text;
}

} // namespace
} // namespace peruka
