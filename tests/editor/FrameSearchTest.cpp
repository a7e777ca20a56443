// SPDX-License-Identifier: GPL-3.0-or-later
// The window's find and replace, driven as the user drives them: the search
// menu's commands, then the dialogs' own controls (typing into the boxes,
// clicking the buttons and options). Checked are the selection, the status
// bar and the document's bytes. The shared find string goes to a block of
// this test run's own, so running instances are left alone.
#include "FrameFixture.h"

#include "dialogs/DialogCommon.h"
#include "dialogs/FindDialog.h"
#include "dialogs/ReplaceDialog.h"
#include "editor/CommonMemory.h"
#include "model/CodePage.h"
#include "platform/Sjis.h"
#include "support/CasePrinter.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>

#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace peruka::testing {
namespace {

// Offsets in the tests count the bytes this returns, not characters: 表 is three bytes in the UTF-8
// source but two here, so a letter after it stands at position 2.
std::string Sjis(const char* utf8)
{
    return codepage::Utf8ToSjis(utf8);
}

// Panel 8 holds this after a failed search. A later search that succeeds, or a move of the caret,
// empties the panel again.
const char* const kNotFound = "文字列が見つかりません。";

// Block texts padded to 1,024 bytes each, so that a division size of 1 KB
// gives one block per text.
std::string Blocks(std::initializer_list<std::string> texts)
{
    std::string bytes;
    for (std::string text : texts) {
        // "ab ab" becomes its five bytes and 1,019 dots, and no find string used with these blocks
        // matches a run of dots. A text over 1,024 bytes would be cut here, so callers keep theirs
        // shorter.
        text.resize(1024, '.');
        bytes += text;
    }
    return bytes;
}

// The process id keeps two runs at the same time on separate blocks. A second process that is to
// share the block must be handed this name, since its own id would give another one.
std::string SharedBlockName()
{
    return "peruka-test-search-" + std::to_string(::getpid());
}

class FrameSearch : public FrameFixture {
protected:
    // The variable is set before the base fixture's work, so that whatever is built there already
    // sees this run's block name. TearDown goes the other way round and removes it only after the
    // base has finished.
    void SetUp() override
    {
        ::setenv("PERUKA_SHARED_FIND", SharedBlockName().c_str(), 1);
        FrameFixture::SetUp();
    }

    void TearDown() override
    {
        FrameFixture::TearDown();
        ::unsetenv("PERUKA_SHARED_FIND");
    }

    void OpenBlocks(const std::string& bytes)
    {
        // Both division settings have to stand before Open, as the text is expected to be in 1 KB
        // blocks as soon as it is loaded.
        form->Document1.DivisionCount = -1;
        form->Document1.DivisionSize = 1024;
        Open(bytes, "blocks.txt");
    }

    // Menu items are looked up by the name of their handler, so the tests follow the same action
    // that the menu entry and its shortcut trigger.
    void Command(const char* handler) { form->MenuItem(handler)->trigger(); }

    // The editor's selection as the user left it: the caret moved, the
    // status bar followed (a click in the text does both).
    void Place(std::int64_t start, std::int64_t length = 0)
    {
        Edit().select(start, length);
        form->UpdateStatus();
    }

    // Start and length are 64-bit, and the expected pairs spell out std::int64_t so that both
    // sides of a comparison have the same type.
    std::pair<std::int64_t, std::int64_t> Selection() const { return {Edit().selStart(), Edit().selLength()}; }
    std::string Selected() const { return Edit().selText(); }

    // A missing control is recorded as a failure with its name. The fatal ASSERT form cannot be
    // used here, because it needs a function that returns void.
    template <class T = QWidget>
    static T* Control(TCustomFindDialogBox& dialog, const char* name)
    {
        T* control = dialog.Window()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    // A click near the left edge, where buttons, check boxes and radio items
    // all take it.
    static void Click(TCustomFindDialogBox& dialog, const char* name)
    {
        auto* button = Control<QAbstractButton>(dialog, name);
        const QPointF at(6, button->height() / 2);
        // A button counts a click only when a press and a release both fall inside it, hence the
        // two events at one point. sendEvent delivers at once and leaves ownership with the
        // caller, so the events can live on the stack and the click's handlers have run when this
        // function returns.
        QMouseEvent press(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        // The released button is named as the cause but is no longer held, so the set of held
        // buttons is empty.
        QMouseEvent release(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &release);
    }

    // Replaces what a box holds by typing `utf8`, one key a character.
    static void TypeInto(TCustomFindDialogBox& dialog, const char* box, const char* utf8)
    {
        auto* combo = Control<dialogs::TSjisComboBox>(dialog, box);
        QLineEdit* edit = combo->lineEdit();
        edit->selectAll();
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(edit, &erase);
        // One key a character: the two halves of a surrogate pair together.
        const QString text = QString::fromUtf8(utf8);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text.mid(i, units));
            QApplication::sendEvent(edit, &press);
            i += units - 1;
        }
    }

    TFindDialogBox& Find() { return *form->FindDialogBox1; }
    TReplaceDialogBox& Replace() { return *form->ReplaceDialogBox1; }

    // Ctrl+F, then the string typed over what the dialog offers.
    void FindDialogWith(const char* utf8)
    {
        // Opening the dialog may put the word at the caret into the box, so the typing has to come
        // after the command.
        Command("Find2Click");
        TypeInto(Find(), "FindText", utf8);
    }

    void ReplaceDialogWith(const char* find, const char* replacement)
    {
        // Opening this dialog offers the string taken at the caret in both boxes. At the start of
        // "abc abc" both would hold "abc", so both are typed over.
        Command("Replace1Click");
        TypeInto(Replace(), "FindText", find);
        TypeInto(Replace(), "ReplaceText", replacement);
    }
};

// ---- searching ----------------------------------------------------------------------

TEST_F(FrameSearch, RepeatedSearchWalksTheMatchesThroughEveryBlockThenFails)
{
    OpenBlocks(Blocks({"ab ab", "x ab", "ab"}));
    ASSERT_EQ(form->Document1.BlockCount, 3);
    FindDialogWith("ab");
    Click(Find(), "FindNext");
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{2}));
    Command("FindNext1Click");
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{3}, std::int64_t{2}));

    Command("FindNext1Click");
    EXPECT_EQ(form->BlockIndex, 1) << "the search goes on in the next block at once";
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{2}, std::int64_t{2}));
    EXPECT_EQ(form->PanelText(7), QStringLiteral("2/3"));
    Command("FindNext1Click");
    EXPECT_EQ(form->BlockIndex, 2);
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{2}));

    Command("FindNext1Click");
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{2})) << "a failure selects nothing new";
    EXPECT_EQ(form->Search.FoundPos, -1);
    EXPECT_EQ(form->PanelText(8), QString::fromUtf8(kNotFound));
    EXPECT_EQ(form->BlockIndex, 2);
}

TEST_F(FrameSearch, RepeatAfterFailingAtTheEndDoesNothing)
{
    OpenBlocks(Blocks({"zz", "ab"}));
    FindDialogWith("ab");
    Click(Find(), "FindNext");
    ASSERT_EQ(form->BlockIndex, 1);
    ASSERT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{2}));
    Command("FindNext1Click");
    ASSERT_EQ(form->Search.FoundPos, -1);
    const std::string text = Edit().text();
    Command("FindNext1Click");
    EXPECT_EQ(form->BlockIndex, 1);
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{2}));
    EXPECT_EQ(Edit().text(), text);
    EXPECT_EQ(form->PanelText(8), QString::fromUtf8(kNotFound));
}

TEST_F(FrameSearch, UpwardSearchGoesOnInThePreviousBlockFromItsEnd)
{
    // The match stands on the previous block's short last line, after the
    // start of that line: a search from the line's start would pass over it.
    std::string first = "ab first line\r\n";
    while (first.size() < 1024 - 40)
        first += std::string(18, '-') + "\r\n";
    const auto match = static_cast<std::int64_t>(first.size()) + 3;
    first += "zz ab";
    OpenBlocks(Blocks({first, "no match here"}));
    Command("D2Click"); // the document's end, in the last block
    ASSERT_EQ(form->BlockIndex, 1);
    form->Search.FindString = "ab";
    Command("N7Click");
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(Selection(), std::make_pair(match, std::int64_t{2}));
    Command("N7Click");
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{2}));
    Command("N7Click");
    EXPECT_EQ(form->Search.FoundPos, -1);
    EXPECT_EQ(form->BlockIndex, 0) << "nothing before the first block";
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{2}));
}

TEST_F(FrameSearch, BackslashThatIsTheSecondByteOfACharacterIsNotFound)
{
    for (const char* character : {"表", "ソ", "能"}) {
        SCOPED_TRACE(character);
        // 表 is 95 5C, ソ 83 5C, 能 94 5C: each ends in the backslash byte.
        const std::string text = Sjis(character) + "a\\b" + Sjis(character);
        Open(text, "yen.txt");
        form->Search.FindString.clear();
        form->Search.FoundPos = 0;
        Place(0);
        FindDialogWith("\\");
        Click(Find(), "FindNext");
        EXPECT_EQ(Selection(), std::make_pair(std::int64_t{3}, std::int64_t{1}));
        Command("FindNext1Click");
        EXPECT_EQ(form->Search.FoundPos, -1) << "the last character's second byte is passed over";

        Place(static_cast<std::int64_t>(text.size()));
        Command("N7Click");
        EXPECT_EQ(Selection(), std::make_pair(std::int64_t{3}, std::int64_t{1}));
        Command("N7Click");
        EXPECT_EQ(form->Search.FoundPos, -1) << "going up, the first character's too";
    }
}

TEST_F(FrameSearch, MatchStandsAboutHalfAScreenBelowTheTop)
{
    Open(NumberedLines(400), "lines.txt");
    FindDialogWith("300.");
    Click(Find(), "FindNext");
    ASSERT_EQ(Selected(), "300.");
    const int half = form->VisibleLineCount() / 2;
    // A very low window would make the next check nearly empty, as the match's line would stand
    // close to the top anyway. With 40 visible lines the half is 20 and the top line has to be
    // 280.
    ASSERT_GT(half, 2);
    EXPECT_EQ(form->TopLine(), 300 - half) << "the match's line is half a screen down";
    EXPECT_EQ(form->PanelText(0), QStringLiteral("300,1"));
}

TEST_F(FrameSearch, NotFoundStaysUntilTheCaretMoves)
{
    Open("one two", "a.txt");
    FindDialogWith("three");
    Click(Find(), "FindNext");
    EXPECT_EQ(form->PanelText(8), QString::fromUtf8(kNotFound));
    form->UpdateStatus();
    EXPECT_EQ(form->PanelText(8), QString::fromUtf8(kNotFound));
    Key(Qt::Key_Right);
    EXPECT_EQ(form->PanelText(8), QString());
    EXPECT_EQ(form->Search.FoundPos, 0);
}

TEST_F(FrameSearch, ChangingTheDirectionEndsTheFailedState)
{
    Open("zz ab", "a.txt");
    FindDialogWith("ab");
    Click(Find(), "FindNext");
    ASSERT_EQ(Selection(), std::make_pair(std::int64_t{3}, std::int64_t{2}));
    Click(Find(), "FindNext");
    ASSERT_EQ(form->Search.FoundPos, -1);
    Click(Find(), "Up");
    Click(Find(), "Down");
    EXPECT_EQ(form->Search.FoundPos, 3) << "the caret's position";
}

TEST_F(FrameSearch, CaseOptionCountsFromTheSearchAfterTheClick)
{
    Open("ABC abc", "case.txt");
    ASSERT_TRUE(form->Search.MatchCase);
    FindDialogWith("abc");
    Click(Find(), "Division"); // off: letter case no longer matters
    ASSERT_FALSE(Find().Division());
    Click(Find(), "FindNext");
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{4}, std::int64_t{3})) << "this search is still exact";
    EXPECT_FALSE(form->Search.MatchCase);
    Place(0);
    Click(Find(), "FindNext");
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{3}));
}

TEST_F(FrameSearch, OpeningAnyDialogClosesTheOther)
{
    Open("text", "a.txt");
    Command("Find2Click");
    EXPECT_TRUE(Find().Visible());
    Command("Replace1Click");
    EXPECT_TRUE(Replace().Visible());
    EXPECT_FALSE(Find().Visible());
    Command("Find2Click");
    EXPECT_TRUE(Find().Visible());
    EXPECT_FALSE(Replace().Visible());
}

TEST_F(FrameSearch, SearchCommandsAreInTheMenuWithTheirKeys)
{
    const std::pair<const char*, const char*> rows[] = {
        {"Find2Click", "Ctrl+F"}, {"Replace1Click", "Ctrl+H"}, {"N7Click", "Shift+F3"}, {"FindNext1Click", "F3"}};
    for (const auto& [name, keys] : rows) {
        QAction* action = form->MenuItem(name);
        ASSERT_NE(action, nullptr) << name;
        EXPECT_TRUE(action->isVisible()) << name;
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(keys))) << name;
    }
}

// ---- the find string taken from the text ---------------------------------------------------

struct TakeCase {
    // GoogleTest makes this part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique in the suite.
    const char* name;
    std::string text;
    std::int64_t start;
    std::int64_t length;
    bool option;
    // "previous" here means that nothing is taken and the earlier find string stays. A taken
    // string is cut at 64 bytes without splitting a character: 63 letters and a two-byte character
    // give only the 63 letters.
    std::string expected;
    // GoogleTest finds this by argument-dependent lookup when it reports a case; without it the
    // struct would be shown as raw bytes.
    friend void PrintTo(const TakeCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("text", c.text)("start", c.start)("length", c.length)("option", c.option)(
            "expected", c.expected);
    }
};

class FrameSearchTake : public FrameSearch, public ::testing::WithParamInterface<TakeCase> {};

TEST_P(FrameSearchTake, DialogOpensWithTheStringAtTheCaret)
{
    const TakeCase& c = GetParam();
    Open(c.text, "take.txt");
    form->Search.FindOption = c.option;
    form->Search.FindString = "previous";
    Place(c.start, c.length);
    Command("Find2Click");
    EXPECT_EQ(form->Search.FindString, c.expected);
    EXPECT_EQ(Find().FindText(), c.expected);
    Command("Replace1Click");
    EXPECT_EQ(Replace().FindText(), c.expected);
    EXPECT_EQ(Replace().ReplaceText(), c.expected);
    if (form->SharedFind->Mapped() && c.expected != "previous") {
        EXPECT_EQ(form->SharedFind->ReadShared(), c.expected) << "a taken string is shared";
    }
}

const std::string kLetters100(100, 'q');

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSearchTake,
    ::testing::Values(
        TakeCase{"WordBeforeAComma", "hello,world", 0, 0, true, "hello"},
        TakeCase{"CaretOnTheComma", "hello,world", 5, 0, true, "previous"},
        TakeCase{"HundredSelectedLetters", kLetters100, 0, 100, true, std::string(64, 'q')},
        TakeCase{"HundredLettersAfterTheCaret", kLetters100, 10, 0, true, std::string(64, 'q')},
        TakeCase{"CharacterCutAtByte64", std::string(63, 'a') + Sjis("あ") + "b", 0, 66, true,
                 std::string(63, 'a')},
        TakeCase{"SelectionEndsTheString", "abcdef", 1, 3, true, "bcd"},
        TakeCase{"DelimiterAsASecondByte", "a" + Sjis("表") + "b", 0, 0, true, "a"},
        TakeCase{"JapaneseWordUpToASpace", Sjis("漢字 です"), 0, 0, true, Sjis("漢字")},
        // 本 is 96 7B, and 7B is the brace: the word ends before 本.
        TakeCase{"SecondByteThatIsABraceEndsTheWord", Sjis("日本語"), 0, 0, true, Sjis("日")},
        TakeCase{"OptionOff", "hello,world", 0, 0, false, "previous"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- replacing ------------------------------------------------------------------------------

TEST_F(FrameSearch, ReplaceAndFindAtPositionZeroReplacesThatOccurrence)
{
    Open("abc abc", "r.txt");
    ReplaceDialogWith("abc", "X");
    // One click replaces the match at the caret and then looks for the next. Position 0 must count
    // as a match like any other: "abc abc" becomes "X abc" and the second "abc", now at 2, is
    // selected.
    Click(Replace(), "ReplaceFind");
    EXPECT_EQ(Stored(), "X abc");
    EXPECT_EQ(Edit().text(), "X abc");
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{2}, std::int64_t{3})) << "and the next one is found";
    EXPECT_TRUE(form->Document1.DataChanged);
    // The two flags differ on purpose: the document has changed since it was opened, but the
    // editor has no text that the block still lacks.
    EXPECT_FALSE(Edit().modified()) << "the block holds the replacement already";
    Click(Replace(), "ReplaceFind");
    EXPECT_EQ(Stored(), "X X");
    EXPECT_EQ(form->PanelText(2), QStringLiteral("変更あり"));
}

// The matches are at 1 and 3. After the second click 3 holds "ab", which begins with the find
// string; the search must go on above it to 1, or the same place would grow by a "b" with every
// click.
TEST_F(FrameSearch, ReplaceGoingUpDoesNotFindItsOwnReplacement)
{
    Open("xa a", "up.txt");
    ReplaceDialogWith("a", "ab");
    Click(Replace(), "Up");
    Place(4);
    Click(Replace(), "ReplaceFind"); // nothing at the caret: finds the last "a"
    ASSERT_EQ(Selection(), std::make_pair(std::int64_t{3}, std::int64_t{1}));
    Click(Replace(), "ReplaceFind");
    EXPECT_EQ(Stored(), "xa ab");
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{1}, std::int64_t{1}));
    Click(Replace(), "ReplaceFind");
    EXPECT_EQ(Stored(), "xab ab");
}

// The backslashes of their own number two, one and one in the three blocks, which makes the 4 in
// the status bar. The three kanji in each block carry 5C as their second byte and must come
// through whole.
TEST_F(FrameSearch, ReplaceAllInEveryBlockCountsAndKeepsTheCharactersThatEndInABackslash)
{
    const std::string kanji = Sjis("表ソ能");
    OpenBlocks(Blocks({kanji + "\\a\\", "\\" + kanji, "b" + kanji + "c\\"}));
    ASSERT_EQ(form->Document1.BlockCount, 3);
    ReplaceDialogWith("\\", "/");
    Place(6, 1); // a selection no longer than the find string means the whole document
    Click(Replace(), "ReplaceAll");
    EXPECT_EQ(Stored(), Blocks({kanji + "/a/", "/" + kanji, "b" + kanji + "c/"}));
    EXPECT_EQ(form->PanelText(4), QStringLiteral("4 ｹ置換"));
    EXPECT_EQ(Edit().text(), form->RenderBlock(0));
    // The caret keeps its place in the block shown, but the selection is gone.
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{6}, std::int64_t{0}));
    EXPECT_TRUE(form->Document1.DataChanged);
}

// The backslashes stand at 2, 5, 6 and 10, and the selection covers bytes 1 to 7. Byte 1 is 表's
// own 5C: a scan that took the selection's start for a character's start would replace it and
// count 4 instead of 3. The one at 10 lies outside.
TEST_F(FrameSearch, ReplaceAllInASelectionStartingInsideACharacter)
{
    const std::string text = Sjis("表") + "\\" + Sjis("ソ") + "\\\\" + Sjis("能") + "x\\";
    Open(text, "sel.txt");
    ReplaceDialogWith("\\", "//");
    Place(1, 7); // from the second byte of 表 to the second byte of 能
    Click(Replace(), "ReplaceAll");
    EXPECT_EQ(Stored(), Sjis("表") + "//" + Sjis("ソ") + "////" + Sjis("能") + "x\\")
        << "only the backslashes of their own inside the selection";
    EXPECT_EQ(form->PanelText(4), QStringLiteral("3 ｹ置換"));
    EXPECT_EQ(Edit().text(), Stored());
}

// Blocks shown in the ~HEX~ notation: the find string meets the notation in
// the editor's text, the replacement goes into the bytes it stands for.
struct NotationCase {
    const char* name;
    // The bytes may hold zeros, so the cases build them with an explicit length; a plain literal
    // would end at the first zero.
    std::string bytes;
    const char* find;
    const char* replacement;
    std::string expected;
    int count;
    friend void PrintTo(const NotationCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("bytes", c.bytes)("find", c.find)("replacement", c.replacement)(
            "expected", c.expected)("count", c.count);
    }
};

class FrameSearchNotation : public FrameSearch, public ::testing::WithParamInterface<NotationCase> {};

TEST_P(FrameSearchNotation, ReplaceAllChangesOnlyTheBytesThatMatch)
{
    const NotationCase& c = GetParam();
    // Every case runs over the whole document and again with all the text selected, as the two
    // ways must give the same bytes and count. Each round opens the bytes anew, because the first
    // one has changed them.
    for (const bool inSelection : {false, true}) {
        SCOPED_TRACE(inSelection ? "in the selection" : "in every block");
        Open(c.bytes, "binary.dat");
        // The cases mean nothing unless the block is treated as binary, since only then are bytes
        // shown in the notation.
        ASSERT_TRUE(form->Document1.InfoList1.BinaryOperation());
        ReplaceDialogWith(c.find, c.replacement);
        if (inSelection)
            Edit().selectAll();
        Click(Replace(), "ReplaceAll");
        EXPECT_EQ(Stored(), c.expected);
        EXPECT_EQ(form->PanelText(4), QString::number(c.count) + QStringLiteral(" ｹ置換"));
        EXPECT_EQ(Edit().text(), form->RenderBlock(0)) << "the editor shows what the block holds";
        EXPECT_FALSE(Edit().modified());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSearchNotation,
    ::testing::Values(
        // shown as x0~0001~y0
        NotationCase{"DigitInsideAnEscape", std::string("x0\x00\x01y0", 6), "0", "/",
                     std::string("x/\x00\x01y/", 6), 2},
        // shown as a~~~00~: the tilde byte is a tilde, the escape's are not
        NotationCase{"TildeBesideAnEscape", std::string("a~\x00", 3), "~", "-", std::string("a-\x00", 3), 1},
        // shown as A~00~~~00~~: an escape in the find string is the byte it
        // stands for, the tildes and digits shown as text are not it
        NotationCase{"EscapeInTheFindStringIsItsByte", std::string("A\x00", 2) + "~00~", "~00~", "Z",
                     "AZ~00~", 1},
        // an escape in the replacement writes its byte
        NotationCase{"EscapeInTheReplacementWritesItsByte", std::string("k\x01k", 3), "k", "~41~",
                     std::string("A\x01" "A", 3), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameSearch, ReplaceAtACaretInsideAnEscapeLeavesTheBytes)
{
    const std::string bytes("x\x00" "0y", 4); // shown as x~00~0y
    Open(bytes, "binary.dat");
    ASSERT_EQ(Edit().text(), "x~00~0y");
    ReplaceDialogWith("0", "/");
    Place(2); // the escape's first digit
    Click(Replace(), "ReplaceFind");
    EXPECT_EQ(Stored(), bytes);
    EXPECT_FALSE(form->Document1.DataChanged);
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{5}, std::int64_t{1}))
        << "the search passes the escape's digits and finds the plain one";
    Click(Replace(), "ReplaceFind");
    EXPECT_EQ(Stored(), std::string("x\x00/y", 4));
    EXPECT_EQ(Edit().text(), "x~00~/y");
}

TEST_F(FrameSearch, NotationTypedBeforeAReplaceIsShownAsTheBytesItBecame)
{
    Open(std::string("ab\x00", 3), "binary.dat"); // ab~00~
    Place(0);
    // The editor now holds "~41~ab~00~", which the block does not know yet. The replacement has to
    // store the typed text first, turning ~41~ into the byte "A", and then change "b"; the editor
    // is rebuilt from the result.
    Type(QStringLiteral("~41~"));
    ReplaceDialogWith("b", "c");
    Place(1, 0);
    Click(Replace(), "ReplaceAll");
    EXPECT_EQ(Stored(), std::string("Aac\x00", 4));
    EXPECT_EQ(Edit().text(), "Aac~00~");
}

TEST_F(FrameSearch, ViewsReplaceNothing)
{
    for (const char* mode : {"C1Click", "N10Click"}) {
        SCOPED_TRACE(mode);
        const std::string bytes("ab\x00 ab", 6);
        Open(bytes, "view.dat");
        Command(mode);
        ReplaceDialogWith("ab", "X");
        // With no selection the whole document is meant, and it holds "ab" twice, so a count of 0
        // can come only from the mode.
        Place(0);
        Click(Replace(), "ReplaceAll");
        EXPECT_EQ(form->PanelText(4), QStringLiteral("0 ｹ置換"));
        EXPECT_TRUE(form->PanelText(8).contains(QStringLiteral("表示専用"))) << form->PanelText(8).toStdString();
        Place(0);
        Click(Replace(), "ReplaceFind");
        EXPECT_EQ(Stored(), bytes);
        EXPECT_FALSE(form->Document1.DataChanged);
        EXPECT_EQ(Selected(), "ab") << "the search itself works in a view";
        Command("N9Click");
    }
}

TEST_F(FrameSearch, ReplaceAllWithALongerSelectionInADumpReplacesNothing)
{
    Open("ABAB", "d.txt");
    Command("D3Click");
    ReplaceDialogWith("41", "43");
    // The selection is longer than the two-byte find string, so it limits the replacement. It
    // covers both "41" pairs, at 10 and 16, so the 0 is not for want of a match.
    Place(0, 20);
    Click(Replace(), "ReplaceAll");
    EXPECT_EQ(form->PanelText(4), QStringLiteral("0 ｹ置換"));
    EXPECT_EQ(Stored(), "ABAB");
}

TEST_F(FrameSearch, ReplaceAllInADumpChangesTheBytesAndShowsTheDump)
{
    Open("ABAB", "d.txt");
    Command("D3Click");
    // The find string is matched against the document's bytes here, not against the digits of the
    // dump: "AB" stands twice in "ABAB" and leaves "CC".
    ReplaceDialogWith("AB", "C");
    Place(0);
    Click(Replace(), "ReplaceAll");
    EXPECT_EQ(Stored(), "CC");
    EXPECT_EQ(Edit().text(), form->RenderBlock(0));
    EXPECT_EQ(form->PanelText(4), QStringLiteral("2 ｹ置換"));
}

TEST_F(FrameSearch, ReplaceInADumpIsCommittedLikeATypedEdit)
{
    Open("AB", "d.txt");
    Command("D3Click");
    ReplaceDialogWith("41", "43");
    Place(10); // the first pair
    Click(Replace(), "ReplaceFind");
    EXPECT_EQ(Stored(), "CB");
    EXPECT_TRUE(form->Document1.DataChanged);

    // A replacement that is no pairs is refused like a paste of it: the
    // bytes and the dump stay, and the status bar says why.
    const std::string shown = Edit().text();
    ReplaceDialogWith("42", "4X");
    Place(13);
    Click(Replace(), "ReplaceFind");
    EXPECT_EQ(Stored(), "CB");
    EXPECT_EQ(Edit().text(), shown);
    EXPECT_FALSE(form->PanelText(8).isEmpty());
    EXPECT_FALSE(Edit().modified());
}

TEST_F(FrameSearch, ReplaceAllKeepsEveryByteItDoesNotReplace)
{
    // Pieces with line breaks of every kind, binary bytes, tildes and
    // notation-like text in plain blocks; "ab" stands only between them.
    const std::string pieces[] = {std::string("\r\n\r\x0A\x00\xFF", 6), "~41~", "~~", Sjis("表\\"),
                                  std::string("\x82\x0A", 2), "tail\r"};
    std::string before;
    std::string after;
    // Six pieces with their "ab" make 34 bytes, so 200 rounds give 1,136 bytes, just enough for a
    // second block. Changing the pieces or the number of rounds can undo that, which the checks on
    // the blocks would report.
    for (int round = 0; round < 200; ++round) {
        const std::string& piece = pieces[round % std::size(pieces)];
        before += piece + "ab";
        after += piece + "xyz";
    }
    OpenBlocks(before);
    ASSERT_GE(form->Document1.BlockCount, 2);
    // A match lying across two blocks would upset the count of 200, so no block but the last may
    // end in the "a" of an "ab".
    for (int i = 0; i + 1 < form->Document1.BlockCount; ++i)
        ASSERT_NE(form->Document1.InfoList1.View(i).back(), 'a') << "no match is cut by a block's end";
    ReplaceDialogWith("ab", "xyz");
    Place(0);
    Click(Replace(), "ReplaceAll");
    EXPECT_EQ(Stored(), after);
    EXPECT_EQ(form->PanelText(4), QStringLiteral("200 ｹ置換"));
}

// ---- characters, cases and halves of characters ---------------------------------------

// Typed into a box, a character that Shift-JIS cannot hold is refused and
// named, in the dialog and in the status bar; the rest of the string is
// taken. Nothing searches for or writes '?' in its place.
TEST_F(FrameSearch, UnencodableCharactersTypedIntoTheBoxesAreRefusedAndNamed)
{
    Open("a?y?b", "q.txt");
    const std::pair<const char*, const char*> finds[] = {{"😀", "😀"}, {"€", "€"}};
    for (const auto& [typed, named] : finds) {
        SCOPED_TRACE(typed);
        Place(0);
        FindDialogWith(typed);
        const QString message = platform::UnencodableMessage(QString::fromUtf8(named));
        EXPECT_EQ(Find().FindText(), "");
        EXPECT_EQ(Find().Refused(), message);
        EXPECT_EQ(form->PanelText(8), message);
        Click(Find(), "FindNext");
        EXPECT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{0})) << "no '?' is found";
    }

    Place(0);
    ReplaceDialogWith("y", "é😀x");
    EXPECT_EQ(Replace().ReplaceText(), "x");
    EXPECT_EQ(form->PanelText(8), platform::UnencodableMessage(QStringLiteral("😀"))) << "the last one typed";
    Click(Replace(), "ReplaceAll");
    EXPECT_EQ(Stored(), "a?x?b") << "the replacement is what was kept, never 3F 3F";
    EXPECT_EQ(form->PanelText(4), QStringLiteral("1 ｹ置換"));
}

// With 大文字と小文字を区別 off only letters of their own fold: the second
// byte of a double-byte character is compared as it is.
struct CaseBlindCase {
    const char* name;
    const char* text; // UTF-8, stored as Shift-JIS
    const char* find;
    const char* replacement;
    const char* expected;
    int count;
    friend void PrintTo(const CaseBlindCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("text", c.text)("find", c.find)("replacement", c.replacement)(
            "expected", c.expected)("count", c.count);
    }
};

class FrameSearchCaseBlind : public FrameSearch, public ::testing::WithParamInterface<CaseBlindCase> {};

TEST_P(FrameSearchCaseBlind, FindsAndReplacesOnlyWholeCharactersAndLetters)
{
    const CaseBlindCase& c = GetParam();
    Open(Sjis(c.text), "case.txt");
    form->Search.MatchCase = false;
    ReplaceDialogWith(c.find, c.replacement);
    Place(0);
    Click(Replace(), "FindNext");
    const std::string find = Sjis(c.find);
    if (c.count == 0) {
        EXPECT_EQ(form->Search.FoundPos, -1) << "nothing to find";
    } else {
        EXPECT_NE(form->Search.FoundPos, -1);
        EXPECT_EQ(Selection().second, static_cast<std::int64_t>(find.size()));
    }
    Place(0);
    Click(Replace(), "ReplaceAll");
    EXPECT_EQ(Stored(), Sjis(c.expected));
    EXPECT_EQ(form->PanelText(4), QString::number(c.count) + QStringLiteral(" ｹ置換"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameSearchCaseBlind,
    ::testing::Values(
        // 百 95 53 / 不 95 73, イ 83 43 / ツ 83 63, 記 8B 4C / 詰 8B 6C
        CaseBlindCase{"HundredIsNotNot", "不便", "百", "千", "不便", 0},
        CaseBlindCase{"IIsNotTsu", "ツアー", "イ", "エ", "ツアー", 0},
        CaseBlindCase{"KiIsNotTsume", "詰め", "記", "書", "詰め", 0},
        CaseBlindCase{"SameCharactersStillFound", "不百不", "百", "千", "不千不", 1},
        CaseBlindCase{"LettersStillFold", "ABC不abc", "b", "x", "AxC不axc", 2},
        CaseBlindCase{"LettersBesideKanjiFold", "百a不A百A", "百a", "z", "z不Az", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A find string that ends on the first byte of a double-byte character (a
// history entry 78 95, "x" and half of 表) finds nothing inside x表: neither
// searching nor replacing breaks the character.
TEST_F(FrameSearch, FindStringEndingInAFirstByteNeverSplitsACharacter)
{
    const std::string half = "x\x95";
    const std::string text = "x" + Sjis("表") + " x" + Sjis("表");
    for (const bool matchCase : {true, false}) {
        SCOPED_TRACE(matchCase ? "case" : "no case");
        Open(text, "half.txt");
        form->Search.MatchCase = matchCase;
        Command("Replace1Click");
        Replace().FindItems().Assign({half});
        Replace().SetFindItemIndex(0);
        TypeInto(Replace(), "ReplaceText", "Y");
        ASSERT_EQ(Replace().FindText(), half);
        Place(0);
        Click(Replace(), "FindNext");
        EXPECT_EQ(form->Search.FoundPos, -1) << "down";
        Place(static_cast<std::int64_t>(text.size()));
        Click(Replace(), "Up");
        Click(Replace(), "FindNext");
        EXPECT_EQ(form->Search.FoundPos, -1) << "up";
        Click(Replace(), "Down");
        Place(0);
        Click(Replace(), "ReplaceFind");
        Place(0);
        Click(Replace(), "ReplaceAll");
        EXPECT_EQ(form->PanelText(4), QStringLiteral("0 ｹ置換"));
        Edit().select(4, 6);
        Click(Replace(), "ReplaceAll"); // in a selection
        EXPECT_EQ(Stored(), text);
        EXPECT_FALSE(form->Document1.DataChanged);
    }
    // A whole character after the half is a match of its own.
    Open("x\x95" "A" + Sjis("表"), "whole.txt"); // x, the pair 95 41, 表
    Replace().SetFindText(half);
    Place(0);
    Click(Replace(), "ReplaceAll");
    EXPECT_EQ(Stored(), "x\x95" "A" + Sjis("表")) << "95 41 is a character too: still not cut";
}

TEST_F(FrameSearch, SharedStringCutInsideACharacterIsCutBeforeIt)
{
    ASSERT_TRUE(form->SharedFind);
    if (!form->SharedFind->Mapped())
        GTEST_SKIP() << "no shared memory here";
    const std::string head(1019, 'x');
    const std::string kanji = Sjis("漢");
    Open(head + kanji + "!", "long.txt");
    {
        // Another instance searched for the whole line; 1,020 bytes would end
        // inside 漢.
        TCommonMemory other(TFrameForm::SharedFindName(), 1024);
        other.WriteShared(head + kanji + "!");
    }
    form->AppActivate();
    const std::string adopted = form->Search.FindString;
    EXPECT_EQ(adopted, head);
    Command("Replace1Click");
    Replace().SetFindText(adopted);
    Replace().SetReplaceText("Y");
    Place(0);
    Click(Replace(), "ReplaceAll");
    EXPECT_EQ(Stored(), "Y" + kanji + "!");
}

// After a failed search the document's top or end starts the next search
// afresh, even where the caret's position has the same number.
TEST_F(FrameSearch, TopAndEndEndTheFailedState)
{
    OpenBlocks(Blocks({"ab", "zz"}));
    Command("D2Click");
    Place(0); // the last block's start
    FindDialogWith("ab");
    Click(Find(), "FindNext");
    ASSERT_EQ(form->Search.FoundPos, -1);
    Command("T1Click");
    ASSERT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{0}));
    Command("FindNext1Click");
    EXPECT_EQ(form->BlockIndex, 0) << "block 0 is searched, not passed over";
    EXPECT_EQ(Selected(), "ab");

    OpenBlocks(Blocks({"zz", "ab"}));
    Place(1024); // the first block's end: the same number as the last block's
    form->Search.FindString = "ab";
    Command("N7Click");
    ASSERT_EQ(form->Search.FoundPos, -1);
    Command("D2Click");
    ASSERT_EQ(Edit().selStart(), 1024);
    Command("N7Click");
    EXPECT_EQ(form->BlockIndex, 1) << "the last block is searched, not passed over";
    EXPECT_EQ(Selection(), std::make_pair(std::int64_t{0}, std::int64_t{2}));
}

TEST_F(FrameSearch, FailureInOneBlockIsNoRepeatInAnother)
{
    // The jump to line 1 leaves the caret at 0 as it was in block 1: the
    // failure there says nothing of block 0.
    OpenBlocks(Blocks({"ab", "zz"}));
    Command("D2Click");
    Place(0);
    FindDialogWith("ab");
    Click(Find(), "FindNext");
    ASSERT_EQ(form->Search.FoundPos, -1);
    questions.answerInput(QStringLiteral("1"));
    form->J1Click();
    ASSERT_EQ(form->BlockIndex, 0);
    ASSERT_EQ(Edit().selStart(), 0);
    Command("FindNext1Click");
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(Selected(), "ab");
}

// ---- the shared find string --------------------------------------------------------------

TEST_F(FrameSearch, LongFindStringIsSharedAsItsFirst1020Bytes)
{
    ASSERT_TRUE(form->SharedFind);
    if (!form->SharedFind->Mapped())
        GTEST_SKIP() << "no shared memory here";
    std::string find;
    for (int i = 0; i < 2000; ++i)
        find.push_back(static_cast<char>('a' + i % 26));
    Open("text", "a.txt");
    Command("Find2Click");
    Find().SetFindText(find);
    Click(Find(), "FindNext");
    EXPECT_EQ(form->Search.FindString, find) << "the window keeps it whole";
    TCommonMemory other(TFrameForm::SharedFindName(), 1024);
    EXPECT_EQ(other.ReadShared(), find.substr(0, 1020));
}

TEST_F(FrameSearch, StringFoundInAnotherInstanceIsAdoptedOnActivation)
{
    ASSERT_TRUE(form->SharedFind);
    if (!form->SharedFind->Mapped())
        GTEST_SKIP() << "no shared memory here";
    Open("abc", "a.txt");
    form->Search.FindString = "mine";
    // The second instance is this test program again, running only the
    // search below in a process of its own, on the same block.
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PERUKA_SHARED_FIND"), QString::fromStdString(SharedBlockName()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=SecondInstance.DISABLED_SearchesForAbc")});
    ASSERT_TRUE(second.waitForFinished(60000));
    ASSERT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    EXPECT_EQ(form->Search.FindString, "mine");
    form->AppActivate();
    EXPECT_EQ(form->Search.FindString, "abc");
}

// Run by the test above in a second process.
TEST(SecondInstance, DISABLED_SearchesForAbc)
{
    platform::ScriptedQuestions questions;
    TFrameForm form;
    form.InitState();
    form.show();
    form.Document1.Divide("xx abc");
    form.ShowBlock(0);
    form.FindDialogBox1->Execute();
    form.FindDialogBox1->SetFindText("abc");
    form.FindDialogBox1Find(*form.FindDialogBox1);
    ASSERT_EQ(form.RichEdit1->selText(), "abc");
    ASSERT_TRUE(form.SharedFind->Mapped());
    EXPECT_EQ(form.SharedFind->ReadShared(), "abc");
}

} // namespace
} // namespace peruka::testing
