// SPDX-License-Identifier: GPL-3.0-or-later
// Editing a dump in the window: every key is an operation on the block's
// bytes, the dump shown is always their exact rendering, and every way out
// of the block takes exactly those bytes.
#include "editor/FrameFixture.h"

#include "../../fuzz/model/DumpEditOracle.h"
#include "model/Mbcs.h"
#include "platform/EditorText.h"
#include "platform/Sjis.h"
#include "support/CasePrinter.h"

#include <QAction>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocument>

#include <random>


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

    // The caret to an offset of the dump, as a click puts it.
    void At(std::size_t offset) { Edit().setSelStart(static_cast<std::int64_t>(offset)); }

    // What the editor's document shows, as bytes, once every line is
    // rendered.
    std::string Shown()
    {
        Edit().refreshDump();
        const QString display = Edit().plainTextEdit()->document()->toPlainText();
        return platform::edittext::FromDisplay(display, {platform::edittext::Break::CrLf, platform::edittext::Break::None});
    }

    // The rendering of the bytes of block `index`, as a fresh window shows it.
    std::string Rendering(const std::string& bytes, std::int64_t start = 0, unsigned char following = 0) const
    {
        return oracle::ShownDump(bytes, start, following);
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

// The place of byte `b` (block from offset 0): its high digit, its character.
std::size_t High(std::size_t b)
{
    return 78 * (b / 16) + 3 * (b % 16 + 1) + 7;
}

std::size_t Character(std::size_t b)
{
    return 78 * (b / 16) + 58 + b % 16 + 1;
}

// 'A'..'Z', 'a'..'v': three full lines.
std::string Letters48()
{
    std::string bytes;
    for (char c = 'A'; c <= 'Z'; ++c)
        bytes.push_back(c);
    for (char c = 'a'; c <= 'v'; ++c)
        bytes.push_back(c);
    return bytes;
}

// Backspace at the start of a dump line deletes the byte before it; no line
// is joined and no other byte is lost, with word wrap on.
TEST_F(FrameDumpEdit, BackspaceAtALineStartDeletesOneByteAndSavesTheRest)
{
    const std::string bytes = Letters48();
    const QString path = OpenDump(bytes);
    ASSERT_TRUE(Edit().wordWrap());
    Key(Qt::Key_Home, Qt::ControlModifier);
    Key(Qt::Key_Down);
    Key(Qt::Key_Home);
    Key(Qt::Key_Backspace);
    std::string expected = bytes;
    expected.erase(15, 1); // 'P', the last byte of the first line
    EXPECT_EQ(Shown(), Rendering(expected));
    EXPECT_EQ(form->EditorLineCount(), 3);
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(GetFile(path), expected);
    EXPECT_EQ(Shown(), Rendering(expected));
    EXPECT_EQ(form->EditorLineCount(), 3);
}

// A digit typed inside the last pair of a line changes that digit; the pair
// stays two digits and no byte is dropped.
TEST_F(FrameDumpEdit, DigitInsideTheLastPairOfALineChangesThatDigit)
{
    std::string bytes = Letters48();
    bytes[15] = '\x4A';
    const QString path = OpenDump(bytes);
    At(High(15) + 1); // between the 4 and the A, insert mode
    Type(QStringLiteral("5"));
    std::string expected = bytes;
    expected[15] = '\x45';
    EXPECT_EQ(Shown(), Rendering(expected));
    EXPECT_EQ(Edit().selStart(), static_cast<std::int64_t>(High(16))); // on to the next line's first pair
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(GetFile(path), expected);
}

TEST_F(FrameDumpEdit, DigitTypedAtAPairInsertsAByteAndTheSecondDigitCompletesIt)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Caret(0, 13); // before the pair of slot 2, insert mode
    Type(QStringLiteral("6"));
    std::string expected = bytes;
    expected.insert(1, 1, '\x60');
    EXPECT_EQ(Shown(), Rendering(expected));
    Type(QStringLiteral("c"));
    expected[1] = '\x6C';
    EXPECT_EQ(Shown(), Rendering(expected));
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(GetFile(path), expected);
    EXPECT_EQ(form->PanelText(2), QString());
}

TEST_F(FrameDumpEdit, ByteInsertedAndByteDeletedTheDumpsWaySaveAsExactlyThat)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Caret(2, 12); // line 3: after the separator before slot 2 (51)
    Key(Qt::Key_Delete); // the separator and the pair: one byte
    Caret(0, 15); // after the pair of slot 2 (31)
    Type(QStringLiteral(" A5"));
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    std::string expected = bytes;
    expected.erase(33, 1); // 0x51
    expected.insert(2, 1, '\xA5');
    EXPECT_EQ(GetFile(path), expected);
    EXPECT_EQ(Shown(), Rendering(expected));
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

// Each way out of a block takes the bytes as edited, with no question: a
// byte inserted on the block's first line moves every byte after it.
TEST_P(FrameDumpCommitPath, TakesTheEditedBytes)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    std::string bytes(2500, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const QString path = OpenDump(bytes);
    ASSERT_EQ(form->Document1.BlockCount, 3);
    Caret(0, 13);
    Type(QStringLiteral("6"));
    std::string expected = bytes;
    expected.insert(1, 1, '\x60');
    if (GetParam().handler) {
        Command(GetParam().handler);
    } else {
        Key(Qt::Key_End, Qt::ControlModifier);
        Key(Qt::Key_Down);
    }

    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(Stored().substr(0, expected.size()), expected);
    EXPECT_TRUE(form->isVisible());
    if (std::string(GetParam().name) == "Save") {
        EXPECT_EQ(GetFile(path), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FrameDumpCommitPath,
                         ::testing::Values(CommitPathCase{"NextBlockByKey", nullptr},
                                           CommitPathCase{"ModeSwitch", "N9Click"},
                                           CommitPathCase{"Save", "Save1Click"},
                                           CommitPathCase{"SaveAs", "SaveAs1Click"},
                                           CommitPathCase{"DocumentEnd", "D2Click"},
                                           CommitPathCase{"DocumentTop", "T1Click"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameDumpEdit, ExitAfterAnEditSavesTheEditedBytes)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Key(Qt::Key_Insert);
    Caret(0, 10);
    Type(QStringLiteral("7E"));

    questions.answerMessage(platform::Button::Yes); // save the changes
    form->X1Click();
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(questions.asked().size(), 1u);
    std::string expected = bytes;
    expected[0] = '\x7E';
    EXPECT_EQ(GetFile(path), expected);
}

TEST_F(FrameDumpEdit, CloseRequestAfterEditsInTwoBlocksSavesBoth)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    std::string bytes(2500, 'a');
    const QString path = OpenDump(bytes);
    // A change in block 0, committed by going to block 1, then one there.
    Caret(0, 10);
    Key(Qt::Key_Insert);
    Type(QStringLiteral("7E"));
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_Down);
    ASSERT_EQ(form->BlockIndex, 1);
    Key(Qt::Key_Insert);
    Caret(0, 13);
    Type(QStringLiteral("6"));

    questions.answerMessage(platform::Button::Yes); // save the changes
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(questions.asked().size(), 1u);
    std::string expected = bytes;
    expected[0] = '\x7E';
    expected.insert(1025, 1, '\x60');
    EXPECT_EQ(GetFile(path), expected);
}

struct RefusedCase {
    const char* name;
    int line;
    int column;
    int key;          // 0: type `text`
    const char* text; // typed, or pasted with P1Click when key is -1
    const char* notice;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    test::Fields(os, c.name)("line", c.line)("column", c.column)("key", c.key)("text", c.text);
}

class FrameDumpRefused : public FrameDumpEdit, public ::testing::WithParamInterface<RefusedCase> {};

// What no byte can be is refused at once with a note; the text, the bytes
// and the file stay as they were.
TEST_P(FrameDumpRefused, ChangesNothingAndSaysWhy)
{
    const RefusedCase& c = GetParam();
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    const std::string before = Shown();
    Caret(c.line, c.column);
    if (c.key > 0)
        Key(c.key, Qt::NoModifier, QString::fromUtf8(c.text));
    else if (c.key < 0) {
        QApplication::clipboard()->setText(QString::fromUtf8(c.text));
        Command("P1Click");
    } else
        Type(QString::fromUtf8(c.text));
    EXPECT_EQ(form->PanelText(8), QString::fromUtf8(c.notice));
    EXPECT_EQ(Shown(), before);
    EXPECT_FALSE(Edit().modified());
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(GetFile(path), bytes);
    EXPECT_EQ(Stored(), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FrameDumpRefused,
    ::testing::Values(RefusedCase{"Enter", 1, 22, Qt::Key_Return, "\r", "ダンプに改行・タブは入りません"},
                      RefusedCase{"Tab", 0, 13, Qt::Key_Tab, "\t", "ダンプに改行・タブは入りません"},
                      RefusedCase{"LetterInAPair", 0, 11, 0, "G", "16進の欄は0-9,A-Fのみ"},
                      RefusedCase{"DigitInTheAddress", 1, 3, 0, "7", "アドレスの欄は変えられません"},
                      RefusedCase{"DashAfterSlot3", 0, 18, 0, "-", "区切りは16進2桁の後ろにだけ入ります"},
                      RefusedCase{"PastedWords", 2, 13, -1, "hello", "16進数でない文字列は貼り付けられません"},
                      RefusedCase{"PastedOddDigits", 2, 13, -1, "4 142", "16進数でない文字列は貼り付けられません"}),
    [](const auto& info) { return std::string(info.param.name); });

// Addresses from 0 in every block (the block option off): the dump edited
// is the one shown, whatever the block's place in the file.
TEST_F(FrameDumpEdit, BlockShownWithAddressesFromZeroEditsItsOwnBytes)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    std::string bytes(2500, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 11);
    const QString path = OpenDump(bytes);
    form->Document1.InfoList1.SetBlockOption(false);
    ASSERT_GE(form->Document1.BlockCount, 2);
    // A byte more in block 0 puts block 1 at 1025.
    At(High(0));
    Type(QStringLiteral("a"));
    ASSERT_TRUE(form->NextBlock());
    const auto block1 = static_cast<std::size_t>(form->Document1.InfoList1.GetOffset(1));
    ASSERT_EQ(block1, 1025u);
    bytes.insert(0, 1, '\xA0');
    const std::string own(form->Document1.InfoList1.View(1));
    ASSERT_EQ(Shown(), Rendering(own, 0));
    At(High(0));
    Type(QStringLiteral("5"));
    EXPECT_EQ(Shown(), Rendering("\x50" + own, 0));
    Command("Save1Click");
    std::string expected = bytes;
    expected.insert(block1, 1, '\x50');
    EXPECT_EQ(GetFile(path), expected);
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
    Key(Qt::Key_Delete); // block 1's second byte, with the separator before it
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    std::string expected = bytes;
    expected.insert(block1 + 18, 1, '\0');
    expected.erase(block1 + 1, 1);
    expected[0] = '\xFF';
    EXPECT_EQ(GetFile(path), expected);
}

// The character column of an edited line follows its pairs at once; the
// window's undo takes back one keystroke at a time, with the caret.
TEST_F(FrameDumpEdit, CharacterColumnFollowsTheEditAtOnce)
{
    const std::string bytes = Bytes40();
    OpenDump(bytes);
    const std::string before = Shown();
    Key(Qt::Key_Insert);
    Caret(1, 13); // slot 2 of line 2: 41 'A'
    Type(QStringLiteral("7E"));
    std::string expected = before;
    expected.replace(kDumpLineLength + 13, 2, "7E");
    expected[kDumpLineLength + 60] = '~';
    EXPECT_EQ(Shown(), expected);

    Command("Undo1Click");
    std::string half = before;
    half.replace(kDumpLineLength + 13, 2, "71");
    half[kDumpLineLength + 60] = 'q';
    EXPECT_EQ(Shown(), half);
    EXPECT_EQ(Edit().selStart(), static_cast<std::int64_t>(kDumpLineLength + 14));
    Command("Undo1Click");
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(Edit().selStart(), static_cast<std::int64_t>(kDumpLineLength + 13));
    EXPECT_EQ(Stored(), bytes);

    // An inserted byte moves the rest of the line's characters on.
    Key(Qt::Key_Insert);
    Caret(0, 15);
    Type(QStringLiteral(" 4A"));
    const std::string shown = Shown();
    const std::string line = shown.substr(0, shown.find("\r\n"));
    EXPECT_EQ(line.substr(57), "  01J23456789:;<=> ") << line;
}

// Typing in the character column puts the character's Shift-JIS bytes over
// (insert mode: before) the bytes there, typed or from an input method.
TEST_F(FrameDumpEdit, CharacterColumnTakesCharactersAsBytes)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Key(Qt::Key_Insert); // overtype
    At(Character(3));
    Type(QStringLiteral("G"));
    std::string expected = bytes;
    expected[3] = 'G';
    EXPECT_EQ(Shown(), Rendering(expected));
    EXPECT_EQ(Edit().selStart(), static_cast<std::int64_t>(Character(4)));

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("あ"));
    QApplication::sendEvent(Edit().plainTextEdit(), &commit);
    expected.replace(4, 2, "\x82\xA0");
    EXPECT_EQ(Shown(), Rendering(expected));

    Key(Qt::Key_Insert); // insert
    At(Character(20));
    Type(QStringLiteral("z"));
    expected.insert(20, 1, 'z');
    EXPECT_EQ(Shown(), Rendering(expected));
    Command("Save1Click");
    EXPECT_EQ(GetFile(path), expected);
}

// Whole lines copied from the dump paste back as their bytes.
TEST_F(FrameDumpEdit, PastedDumpLinesInsertTheirBytes)
{
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    Edit().select(0, 2 * kDumpLineLength);
    Command("Copy1Click");
    EXPECT_EQ(platform::SjisToQString(Shown().substr(0, 2 * kDumpLineLength)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
              QApplication::clipboard()->text());
    At(High(39) + 2); // after the last pair
    Command("P1Click");
    std::string expected = bytes + bytes.substr(0, 32);
    EXPECT_EQ(Shown(), Rendering(expected));
    EXPECT_EQ(form->EditorLineCount(), 5);
    Command("Save1Click");
    EXPECT_EQ(GetFile(path), expected);

    // A part of a line copies as its pairs, and Cut takes them out.
    Edit().select(static_cast<std::int64_t>(High(1)), 5);
    Command("Cut1Click");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("31 32"));
    expected.erase(1, 2);
    EXPECT_EQ(Shown(), Rendering(expected));
}

// Undo and redo go through the operations one at a time, bytes and caret.
TEST_F(FrameDumpEdit, UndoAndRedoRestoreBytesAndCaret)
{
    const std::string bytes = Letters48();
    OpenDump(bytes);
    std::vector<std::string> states{bytes};
    std::vector<std::int64_t> carets;
    const auto step = [&](std::int64_t from, std::int64_t length, auto&& action) {
        Edit().select(from, length);
        carets.push_back(Edit().selStart());
        action();
        states.push_back(Edit().dump()->Bytes());
    };
    step(static_cast<std::int64_t>(High(2)), 0, [&] { Key(Qt::Key_Delete); });
    step(static_cast<std::int64_t>(High(20)), 0, [&] { Type(QStringLiteral("9")); });
    step(static_cast<std::int64_t>(High(30)), 8, [&] { Key(Qt::Key_Backspace); });
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(form->EditorLineCount(), 3);
    for (std::size_t k = states.size() - 1; k > 0; --k) {
        Command("Undo1Click");
        EXPECT_EQ(Edit().dump()->Bytes(), states[k - 1]) << k;
        EXPECT_EQ(Shown(), Rendering(states[k - 1])) << k;
        EXPECT_EQ(Edit().selStart(), carets[k - 1]) << k;
        EXPECT_EQ(Stored(), states[k - 1]) << k; // the window's undo commits
    }
    EXPECT_FALSE(Edit().canUndo());
    for (std::size_t k = 1; k < states.size(); ++k) {
        Edit().redo();
        EXPECT_EQ(Shown(), Rendering(states[k])) << k;
    }
}

// A line added or removed at the end shows in the window's line counts.
TEST_F(FrameDumpEdit, LineCountsFollowBytesInsertedAndDeleted)
{
    const std::string bytes = Letters48();
    OpenDump(bytes);
    ASSERT_EQ(form->EditorLineCount(), 3);
    At(High(0));
    Type(QStringLiteral("1"));
    EXPECT_EQ(form->EditorLineCount(), 4);
    EXPECT_EQ(form->BlockLineCounts()[0], 4);
    Key(Qt::Key_Backspace); // the new byte
    EXPECT_EQ(form->BlockLineCounts()[0], 3);
    EXPECT_EQ(Shown(), Rendering(bytes));
    At(High(0));
    for (int i = 0; i < 16; ++i)
        Key(Qt::Key_Delete);
    EXPECT_EQ(form->EditorLineCount(), 2);
    EXPECT_EQ(form->BlockLineCounts()[0], 2);
    EXPECT_EQ(Shown(), Rendering(bytes.substr(16)));
}

struct TypedCase {
    const char* name;
    int column;  // on the first dump line
    bool overwrite;
    int at;      // the byte the letter goes to; -1: refused
};

void PrintTo(const TypedCase& c, std::ostream* os)
{
    test::Fields(os, c.name)("column", c.column)("overwrite", c.overwrite)("at", c.at);
}

class FrameDumpTyped : public FrameDumpEdit, public ::testing::WithParamInterface<TypedCase> {};

// A letter that no pair can hold stays out of the hexadecimal columns and
// the address, in insert and overwrite mode; the character column takes it
// as its byte.
TEST_P(FrameDumpTyped, LetterIsTakenOnlyInTheCharacterColumn)
{
    const TypedCase& c = GetParam();
    const std::string bytes = Bytes40();
    const QString path = OpenDump(bytes);
    if (c.overwrite)
        Key(Qt::Key_Insert);
    Caret(0, c.column);
    Type(QStringLiteral("G"));
    std::string expected = bytes;
    if (c.at >= 0) {
        if (c.overwrite)
            expected[static_cast<std::size_t>(c.at)] = 'G';
        else
            expected.insert(static_cast<std::size_t>(c.at), 1, 'G');
    }
    EXPECT_EQ(Shown(), Rendering(expected));
    EXPECT_EQ(form->PanelText(8).isEmpty(), c.at >= 0) << form->PanelText(8).toStdString();
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(GetFile(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Columns, FrameDumpTyped,
                         ::testing::Values(TypedCase{"Address", 3, false, -1},
                                           TypedCase{"BetweenTheAddressSpaces", 9, false, -1},
                                           TypedCase{"PairInsert", 11, false, -1},
                                           TypedCase{"PairOverwrite", 10, true, -1},
                                           TypedCase{"Separator", 12, true, -1},
                                           TypedCase{"AfterTheLastPair", 57, false, -1},
                                           TypedCase{"BetweenTheGapSpaces", 58, false, 0},
                                           TypedCase{"CharacterColumn", 62, true, 3}),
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
