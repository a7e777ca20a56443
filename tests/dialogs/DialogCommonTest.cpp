// SPDX-License-Identifier: GPL-3.0-or-later
// The shared pieces of the dialogs: the layout rounding, the case-blind
// comparison of history entries, and the Shift-JIS history box that must give
// back the bytes it was given.
#include "dialogs/DialogCommon.h"

#include "model/CodePage.h"
#include "platform/Sjis.h"
#include "support/CasePrinter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using peruka::TComboItems;
using peruka::dialogs::ScaleByFont;
using peruka::dialogs::SameTextIgnoringCase;
using peruka::dialogs::TSjisComboBox;

namespace {

// Turns a readable UTF-8 literal into the Shift-JIS bytes the dialogs work with. Rows that need
// bytes with no decoding, or one particular code of a character that has two, spell them out as
// hex escapes instead.
std::string Sjis(const char* utf8)
{
    return peruka::codepage::Utf8ToSjis(utf8);
}

// Types one character into the focused box as a keyboard would, also one
// that QTest::keyClicks cannot send (it passes Latin-1 only).
void TypeText(QWidget* w, const QString& text)
{
    // The key code is 0, so the character travels in the event's text alone. sendEvent delivers
    // synchronously, so a caller can check the box as soon as TypeText returns.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// ---- ScaleByFont ------------------------------------------------------------

struct ScaleCase {
    // Becomes the suffix of the generated test name, so it must be unique in its table and made of
    // letters, digits or underscores.
    const char* name;
    int n, h, expected;
    // GoogleTest finds this by argument-dependent lookup and prints the fields when a case fails,
    // instead of a raw dump of the object's bytes.
    friend void PrintTo(const ScaleCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("n", c.n)("h", c.h)("expected", c.expected);
    }
};

class ScaleByFontTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleByFontTest, RoundsHalvesAwayFromZero)
{
    const ScaleCase& c = GetParam();
    EXPECT_EQ(ScaleByFont(c.n, c.h), c.expected) << c.n << " x " << c.h << " / 12";
}

// The expected value is n * h / 12, so a height of 12 changes nothing. 9 at 18 gives 13.5 and
// becomes 14, and -9 gives -13.5 and becomes -14, where adding a half and rounding down would give
// -13. Plain truncation would fail ReplaceClientAt20 with 666 and BelowHalfAt10 with 6.
INSTANTIATE_TEST_SUITE_P(Table, ScaleByFontTest,
                         ::testing::Values(ScaleCase{"Identity", 392, 12, 392},
                                           ScaleCase{"FindClientAt20", 392, 20, 653},  // 653.33
                                           ScaleCase{"ReplaceClientAt20", 400, 20, 667}, // 666.67
                                           ScaleCase{"ButtonAt20", 75, 20, 125},
                                           ScaleCase{"HalfUpAt18", 9, 18, 14},   // 13.5
                                           ScaleCase{"HalfUpAt14", 3, 14, 4},    // 3.5
                                           ScaleCase{"BelowHalfAt10", 8, 10, 7}, // 6.67
                                           ScaleCase{"QuarterAt15", 17, 15, 21}, // 21.25
                                           ScaleCase{"NegativeHalf", -9, 18, -14}, // -13.5
                                           ScaleCase{"Zero", 0, 20, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- SameTextIgnoringCase ---------------------------------------------------

struct CaseCompareCase {
    const char* name;
    std::string a, b;
    bool same;
    friend void PrintTo(const CaseCompareCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("a", c.a)("b", c.b)("same", c.same);
    }
};

class SameTextTest : public ::testing::TestWithParam<CaseCompareCase> {};

TEST_P(SameTextTest, ComparesWholeCharacters)
{
    const CaseCompareCase& c = GetParam();
    EXPECT_EQ(SameTextIgnoringCase(c.a, c.b), c.same);
    // The comparison must not depend on which side is folded, so each row is also run with its
    // arguments swapped.
    EXPECT_EQ(SameTextIgnoringCase(c.b, c.a), c.same);
}

// '@' and '`' (40 and 60 hex) differ by the same 20 hex as 'A' and 'a', and so do '[' and '{', so
// folding by that bit alone would wrongly match them. The two undecodable rows rule out comparing
// only decoded text, where different bad pairs could look the same.
INSTANTIATE_TEST_SUITE_P(
    Table, SameTextTest,
    ::testing::Values(
        CaseCompareCase{"AsciiLetters", "abc", "ABC", true},
        CaseCompareCase{"Prefix", "abc", "ab", false},
        CaseCompareCase{"AtAndBacktick", "@", "`", false},
        CaseCompareCase{"BracketAndBrace", "[", "{", false},
        CaseCompareCase{"Empty", "", "", true},
        CaseCompareCase{"FullWidthLetters", Sjis("ＡＢＣ"), Sjis("ａｂｃ"), true},
        CaseCompareCase{"FullAndHalfWidth", Sjis("ＡＢＣ"), "abc", false},
        CaseCompareCase{"Greek", Sjis("Α"), Sjis("α"), true},
        // Two katakana whose trail bytes are 'A' and 'a': not letters.
        CaseCompareCase{"TrailByteNotFolded", "\x83\x41", "\x83\x61", false},
        CaseCompareCase{"Kana", Sjis("カナ"), Sjis("カナ"), true},
        CaseCompareCase{"SameCharacterUnderTwoCodes", "\x87\x90", "\x81\xe0", false}, // both decode to U+2252
        CaseCompareCase{"ExtensionUnderTwoCodes", "\xed\x40", "\xfa\x5c", false},
        CaseCompareCase{"UndecodableSelf", "\x85\x40", "\x85\x40", true},
        CaseCompareCase{"UndecodableOther", "\x85\x40", "\x85\x41", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- TSjisComboBox -----------------------------------------------------------

class SjisBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window is the parent and deletes the box, so the fixture must not.
        box = new TSjisComboBox(&window);
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window. If activation fails, the fatal assertion ends
        // SetUp and GoogleTest skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        box->setFocus();
        box->OnUserChange = [this] { ++userChanges; };
    }

    QWidget window;
    TSjisComboBox* box = nullptr;
    // Counts calls of OnUserChange. GoogleTest builds a new fixture for each test, so it starts
    // from 0 every time.
    int userChanges = 0;
};

struct BytesCase {
    const char* name;
    // A std::string with its own length, because ControlBytes holds a zero byte in the middle; a
    // plain C string would end there and lose the "c".
    std::string bytes;
    friend void PrintTo(const BytesCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("bytes", c.bytes);
    }
};

// Takes WithParamInterface rather than TestWithParam, since SjisBoxTest already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class SjisBoxBytesTest : public SjisBoxTest, public ::testing::WithParamInterface<BytesCase> {};

// The box shows text through the code page; what comes back must be the
// bytes that went in, also where the code page cannot decode them or
// decodes them to a character that encodes to other bytes.
TEST_P(SjisBoxBytesTest, GivesBackTheBytesItWasGiven)
{
    const std::string& bytes = GetParam().bytes;
    box->SetText(bytes);
    EXPECT_EQ(box->Text(), bytes);

    // The second way in is through the list. The text is changed to "other" first, so that Select
    // has to bring the bytes back from the entry.
    box->Items().Add(bytes);
    box->SetText("other");
    box->Select(0);
    EXPECT_EQ(box->Text(), bytes);
    EXPECT_EQ(box->Items()[0], bytes);
}

TEST_P(SjisBoxBytesTest, KeepsUneditedBytesAroundTypedText)
{
    const std::string& bytes = GetParam().bytes;
    box->SetText(bytes);
    // Cursor positions count the characters shown, not bytes, so the end is taken from the line
    // edit's text and not from bytes.size().
    box->lineEdit()->setCursorPosition(box->lineEdit()->text().size());
    TypeText(box, QStringLiteral("語"));
    // For LoneLeadByteAtEnd the typed character's first byte lands right behind the lone 82.
    // Decoding the joined bytes afresh could pair the two, so the stray byte has to stay tied to
    // its own character.
    EXPECT_EQ(box->Text(), bytes + Sjis("語"));

    // Inserting at the front shifts every character by one, and the kept bytes must move along
    // with them.
    box->lineEdit()->setCursorPosition(0);
    QTest::keyClick(box, Qt::Key_X);
    EXPECT_EQ(box->Text(), "x" + bytes + Sjis("語"));

    QTest::keyClick(box, Qt::Key_End);
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->Text(), "x" + bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, SjisBoxBytesTest,
    ::testing::Values(BytesCase{"Ascii", "abc"}, BytesCase{"Kanji", "\x93\xfa\x96\x7b"},
                      BytesCase{"HalfWidthKana", "\xb6\xc5"},
                      BytesCase{"UndecodablePair", "a\x85\x40z"},
                      BytesCase{"DuplicateCharacter", "\xed\x40"}, // NEC-selected IBM 纊, also FA 5C
                      BytesCase{"LoneLeadByteAtEnd", "ab\x82"},
                      BytesCase{"ControlBytes", std::string("a\tb\x01\0c", 6)},
                      BytesCase{"TwoUndecodable", "\x85\x40\x85\x41"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SjisBoxTest, EditNextToAnUndecodablePairKeepsIt)
{
    box->SetText("\x85\x40\x85\x41");
    // Each undecodable pair is a single character in the line edit, so position 1 lies between the
    // two pairs.
    box->lineEdit()->setCursorPosition(1);
    QTest::keyClick(box, Qt::Key_A);
    // The literal is split because a hex escape swallows every hex digit after it: "\x40a" would
    // be read as one escape.
    EXPECT_EQ(box->Text(), "\x85\x40" "a\x85\x41");
    QTest::keyClick(box, Qt::Key_Backspace);
    // The first Backspace removes the "a", this one the whole first pair: both bytes go together,
    // with no half left behind.
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->Text(), "\x85\x41");
}

TEST_F(SjisBoxTest, TextCommittedByAnInputMethodIsEncoded)
{
    box->SetText("\x85\x40");
    box->lineEdit()->setCursorPosition(1);
    QInputMethodEvent composing(QStringLiteral("にほん"), {});
    QApplication::sendEvent(box, &composing);
    EXPECT_EQ(box->Text(), "\x85\x40") << "text still being composed is not the box's";
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    // A commit replaces the composed text, so only 日本 is added and nothing of にほん remains.
    QApplication::sendEvent(box, &commit);
    EXPECT_EQ(box->Text(), "\x85\x40" + Sjis("日本"));
    EXPECT_GE(userChanges, 1);
}

// Characters the code page cannot hold never become '?': they are taken out
// of the edit as it comes in, the rest of it stays, and the box names the
// first of them. Bytes the box was given (an undecodable pair shown as
// U+FFFD) stay whatever is typed beside them.
enum class Arrival { Typed, Pasted, Composed };

struct RefuseCase {
    const char* name;
    std::string before;
    int cursor;
    Arrival how;
    const char* incoming; // UTF-8
    std::string after;
    int cursorAfter;
    const char* named; // the character the message names
    friend void PrintTo(const RefuseCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("before", c.before)("cursor", c.cursor)("incoming", c.incoming)(
            "after", c.after)("cursorAfter", c.cursorAfter)("named", c.named);
    }
};

class SjisBoxRefuseTest : public SjisBoxTest, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(SjisBoxRefuseTest, TakesOutWhatTheCodePageCannotHoldAndKeepsTheRest)
{
    const RefuseCase& c = GetParam();
    std::vector<QString> messages;
    box->OnRefused = [&](const QString& message) { messages.push_back(message); };
    box->SetText(c.before);
    box->lineEdit()->setCursorPosition(c.cursor);
    const QString incoming = QString::fromUtf8(c.incoming);
    switch (c.how) {
    case Arrival::Typed:
        TypeText(box, incoming);
        break;
    case Arrival::Pasted:
        QApplication::clipboard()->setText(incoming);
        QTest::keyClick(box->lineEdit(), Qt::Key_V, Qt::ControlModifier);
        break;
    case Arrival::Composed: {
        QInputMethodEvent commit;
        commit.setCommitString(incoming);
        QApplication::sendEvent(box, &commit);
        break;
    }
    }
    EXPECT_EQ(box->Text(), c.after);
    EXPECT_EQ(box->lineEdit()->text(), peruka::platform::SjisToQString(c.after)) << "the box shows what it holds";
    EXPECT_EQ(box->lineEdit()->cursorPosition(), c.cursorAfter);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], peruka::platform::UnencodableMessage(QString::fromUtf8(c.named)));
    EXPECT_EQ(userChanges, 1) << "the rest of the edit is the user's change";

    // Typing on goes on from there, with the kept bytes intact.
    QTest::keyClick(box, Qt::Key_Q);
    std::string expected = c.after;
    std::size_t at = 0; // the bytes before the cursor: one character a unit
    for (int unit = 0; unit < c.cursorAfter; ++unit) {
        const auto b = static_cast<unsigned char>(expected[at]);
        at += (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && at + 1 < expected.size()) ? 2 : 1;
    }
    expected.insert(at, "q");
    EXPECT_EQ(box->Text(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SjisBoxRefuseTest,
    ::testing::Values(RefuseCase{"TypedEuro", "a", 1, Arrival::Typed, "€", "a", 1, "€"},
                      RefuseCase{"TypedEmojiBetweenLetters", "ab", 1, Arrival::Typed, "😀", "ab", 1, "😀"},
                      RefuseCase{"PastedAccentAndEmojiKeepTheRest", "y", 1, Arrival::Pasted, "é😀z", "yz", 2, "é"},
                      RefuseCase{"PastedBesideAnUndecodablePair", "\x85\x40", 1, Arrival::Pasted, "x😀€y",
                                 "\x85\x40xy", 3, "😀"},
                      RefuseCase{"PastedBeforeKeptText", "end", 0, Arrival::Pasted, "😀" "\xe6\xbc\xa2", // 漢
                                 Sjis("漢") + "end", 1, "😀"},
                      RefuseCase{"ComposedWithAnEmoji", "", 0, Arrival::Composed, "日😀本", Sjis("日本"), 2, "😀"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SjisBoxTest, EditsThatFitRaiseNoRefusal)
{
    int refusals = 0;
    box->OnRefused = [&](const QString&) { ++refusals; };
    box->SetText("\x85\x40");
    box->lineEdit()->setCursorPosition(1);
    TypeText(box, QStringLiteral("表"));
    QTest::keyClick(box, Qt::Key_Question);
    EXPECT_EQ(box->Text(), "\x85\x40" + Sjis("表") + "?") << "a typed question mark is one";
    EXPECT_EQ(refusals, 0);
}

TEST_F(SjisBoxTest, TypingSelectsNoEntryAndCountsAsUserChange)
{
    box->Items().Assign({"abc", "def"});
    box->Select(1);
    EXPECT_EQ(userChanges, 0) << "a programmatic selection is not the user's";
    // The edit makes the text differ from entry 1, so the selection must drop to -1 although
    // Select(1) had just set it.
    QTest::keyClick(box, Qt::Key_X);
    EXPECT_EQ(box->Selected(), -1);
    EXPECT_EQ(userChanges, 1);
}

TEST_F(SjisBoxTest, PickingAnEntryWithTheKeyboardShowsItsBytes)
{
    box->Items().Assign({"\x85\x40", "def"});
    box->Select(1);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->Selected(), 0);
    EXPECT_EQ(box->Text(), "\x85\x40");
    EXPECT_EQ(userChanges, 1);
}

TEST_F(SjisBoxTest, PickingAnEntryWithTheMouseShowsItsBytes)
{
    box->Items().Assign({"first", "\x85\x40" "second"});
    box->SetText("typed");
    box->showPopup();
    QAbstractItemView* list = box->view();
    // The popup must be on screen before the row's rectangle is asked for and clicked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect row = list->visualRect(list->model()->index(1, 0));
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the view
    // itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_EQ(box->Selected(), 1);
    EXPECT_EQ(box->Text(), "\x85\x40" "second");
    EXPECT_EQ(userChanges, 1);
}

TEST_F(SjisBoxTest, UndoAfterTypingGivesBackTheOriginalBytes)
{
    box->SetText("a\x85\x40z");
    // Four bytes but three characters, so 3 is the end of the text.
    box->lineEdit()->setCursorPosition(3);
    QTest::keyClicks(box, "xy");
    ASSERT_EQ(box->Text(), "a\x85\x40zxy");
    // The line edit joins the consecutive typing of "x" and "y" into one undo step, so a single
    // undo removes both.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box->Text(), "a\x85\x40z");
}

TEST_F(SjisBoxTest, WheelOverABoxWithoutFocusLeavesItsText)
{
    box->Items().Assign({"one", "two"});
    box->Select(0);
    auto spin = [&] {
        const QPointF at(box->width() / 2.0, box->height() / 2.0);
        // An angle delta of -120 is one notch of a usual wheel turned towards the user, which
        // moves to the next entry.
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
    };
    box->clearFocus();
    spin();
    EXPECT_EQ(box->Text(), "one");
    EXPECT_EQ(userChanges, 0);
    box->setFocus();
    spin();
    EXPECT_EQ(box->Text(), "two") << "with the focus the wheel picks the next entry";
    EXPECT_EQ(userChanges, 1);
}

TEST_F(SjisBoxTest, SelectingNoneEmptiesTheText)
{
    box->Items().Assign({"abc"});
    box->Select(0);
    box->Select(-1);
    EXPECT_EQ(box->Selected(), -1);
    EXPECT_EQ(box->Text(), "");
    // Gives the box a text again while nothing is selected, so that the emptying done by Select(5)
    // can be seen.
    box->SetText("t");
    box->Select(5);
    EXPECT_EQ(box->Selected(), -1) << "an index past the entries selects none";
    EXPECT_EQ(box->Text(), "");
}

TEST_F(SjisBoxTest, EnterKeyIsReportedAndAddsNothing)
{
    int enters = 0;
    box->OnEnterKey = [&] { ++enters; };
    // The text equals an entry other than the one Qt holds as current.
    box->Items().Assign({"other", "abc"});
    box->SetText("abc");
    QTest::keyClick(box, Qt::Key_Return);
    // Return and the keypad's Enter are different key codes in Qt, and both must reach OnEnterKey.
    QTest::keyClick(box, Qt::Key_Enter);
    EXPECT_EQ(enters, 2);
    EXPECT_EQ(box->Items().Count(), 2);
    EXPECT_EQ(box->Selected(), -1) << "Qt must not select the entry equal to the text";
    EXPECT_EQ(userChanges, 0);
}

TEST_F(SjisBoxTest, TypingIsNotCompletedFromTheEntries)
{
    box->Items().Assign({"abcdef"});
    box->SetText("");
    QTest::keyClicks(box, "ab");
    // Inline completion would have filled the text up to "abcdef" after the first letters.
    EXPECT_EQ(box->Text(), "ab");
}

// ---- TComboItems -------------------------------------------------------------

TEST_F(SjisBoxTest, ItemChangesKeepTheText)
{
    TComboItems& items = box->Items();
    box->SetText("typed");
    items.Add("first"); // Qt would select the first entry of an empty list
    EXPECT_EQ(box->Text(), "typed");
    items.Insert(0, "zero");
    // The list is now "zero", "first", so this removes the entry added first.
    items.Delete(1);
    items.Clear();
    EXPECT_EQ(box->Text(), "typed");
    EXPECT_EQ(items.Count(), 0);
}

TEST_F(SjisBoxTest, SelectionFollowsItsEntry)
{
    TComboItems& items = box->Items();
    items.Assign({"a", "b", "c"});
    box->Select(1);
    // The selection belongs to the entry "b", not to an index. The insert pushes it from 1 to 2,
    // the move takes it to 0, and deleting "a" behind it changes nothing. Only deleting "b" itself
    // clears the selection.
    items.Insert(0, "new");
    EXPECT_EQ(box->Selected(), 2);
    items.Move(2, 0);
    EXPECT_EQ(box->Selected(), 0);
    EXPECT_EQ(items.ToVector(), (std::vector<std::string>{"b", "new", "a", "c"}));
    items.Delete(2);
    EXPECT_EQ(box->Selected(), 0);
    items.Delete(0);
    EXPECT_EQ(box->Selected(), -1) << "the selected entry is gone";
    EXPECT_EQ(box->Text(), "b") << "deleting an entry leaves the text";
}

TEST_F(SjisBoxTest, ItemsRefuseIndexesOutsideTheList)
{
    TComboItems& items = box->Items();
    items.Assign({"a"});
    EXPECT_THROW((void)items.Strings(1), std::out_of_range);
    EXPECT_THROW((void)items.Strings(-1), std::out_of_range);
    EXPECT_THROW(items.Delete(1), std::out_of_range);
    // With one entry, 2 lies even beyond the place for appending.
    EXPECT_THROW(items.Insert(2, "x"), std::out_of_range);
    EXPECT_THROW(items.Move(0, 1), std::out_of_range);
    // A refused call must leave the list as it was.
    EXPECT_EQ(items.ToVector(), std::vector<std::string>{"a"});
}

TEST_F(SjisBoxTest, ItemsKeepDuplicatesAndExactBytes)
{
    TComboItems& items = box->Items();
    items.Assign({"abc", "ABC", "abc", ""});
    EXPECT_EQ(items.Count(), 4);
    EXPECT_EQ(items.IndexOf("ABC"), 1);
    EXPECT_EQ(items.IndexOf(""), 3);
    // Lookup compares exact bytes, unlike SameTextIgnoringCase, so "Abc" matches neither "abc" nor
    // "ABC".
    EXPECT_EQ(items.IndexOf("Abc"), -1);
}

} // namespace
