// SPDX-License-Identifier: GPL-3.0-or-later
// The editor control: lossless bytes, positions in bytes, display lines that
// match the widget's own layout, and input that cannot smuggle in what the
// code page cannot store.
#include "platform/RichEdit.h"
#include "RichEditSupport.h"

#include "platform/EditorText.h"
#include "platform/Shell.h"

#include "model/Notation.h"
#include "support/CasePrinter.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QGlyphRun>
#include <QTextLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

using peruka::platform::RichEdit;
using namespace peruka::platform::edit_support;

namespace {

// Runs a real, shown editor control through byte, undo, line count and input checks, with a fresh
// control for each test. Tests set a text, act through the control's own calls or through key,
// input method, mouse and clipboard events sent to the inner widget, and compare the bytes read
// back. The parameterised suites below derive from this fixture, so they share its set-up and run
// one body over a table of cases. Display-line tests take the inner widget's own layout as the
// reference.
class RichEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The width matters: wrapping, and with it each display-line count, depends on it. Tests
        // that count lines set their own width and run the event loop again.
        edit.resize(700, 450);
        edit.show();
        // The show and resize events have to be handled before a test starts, or the widget would
        // still have the geometry it had before it was shown.
        QApplication::processEvents();
    }
    RichEdit edit;
};

// ---- lossless bytes

struct Trap {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    std::string bytes;
    // googletest finds this by argument-dependent lookup and uses it to describe the parameter.
    // Without it the parameter would be printed as a raw dump of the object.
    friend void PrintTo(const Trap& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("bytes", c.bytes);
    }
};

// The compiler passes the literal's length, so zero bytes inside it survive. Building a
// std::string from the bare pointer stops at the first zero: the "Controls" case, which starts
// with one, would become an empty text.
std::string operator""_b(const char* s, std::size_t n)
{
    return std::string(s, n);
}

// Each entry aims at one way to lose bytes: mixed break kinds, a lead byte with nothing valid
// after it, two codes that show the same character, or a second byte that equals an ASCII
// character. In "BackslashTrail", 0x5C occurs once as the second byte of a pair and once alone, so
// code that looks for single bytes without pairing would confuse the two.
const Trap kTraps[] = {
    {"CrLf", "ab\r\ncd\r\n"_b},
    {"LoneCr", "ab\rcd\r"_b},
    {"LoneLf", "ab\ncd\n"_b},
    {"CrLfThenLf", "a\r\nb\nc\r\nd\ne"_b},
    {"ThreeKinds", "a\r\nb\nc\rd\n\re\r\n"_b},
    {"LfCrIsTwoBreaks", "a\n\rb"_b},
    {"LoneLeadAtEnd", "abc\x82"_b},
    {"LoneLeadBeforeBreak", "abc\x82\r\nx"_b},
    {"UndecodablePairWithSpace", "\x81\x20x"_b},
    {"UnassignedPair", "\x85\x40\x85\x41"_b},
    {"DuplicateNec", "\x87\x90\x81\xE0"_b},
    {"DuplicateIbm", "\xED\x40\xFA\x40\xEE\xEF"_b},
    {"HalfWidthKatakana", "\xB1\xB2\xB3\xDF\xA1"_b},
    {"TildeTrail", "\x81\x7E~~\x81\x7E"_b},
    {"BackslashTrail", "\x95\x5C\\"_b},
    {"Controls", "\x00\x01\x08\x0B\x0C\x1B\x1F\x7F"_b},
    {"HighSingles", "\x80\xA0\xFD\xFE\xFF"_b},
    {"LeadThenLead", "\x81\x81\x81"_b},
    {"UserDefinedArea", "\xF0\x40\xF9\xFC"_b},
    {"TabsAndSpaces", "\t a\t\t b  \t"_b},
    {"OnlyBreaks", "\r\n\r\n\r\n"_b},
    {"Empty", ""_b},
    {"DumpLine", "00000000  41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\r\n"_b},
    {"Japanese", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\x81\x42\r\n"_b},
};

// Joins the shown control of the fixture with GetParam(), so each trap gets a control of its own.
class TrapTest : public RichEditTest, public ::testing::WithParamInterface<Trap> {};

TEST_P(TrapTest, ComesBackUnchangedAndAfterAnEditElsewhere)
{
    const std::string& bytes = GetParam().bytes;
    edit.setText(bytes);
    // Compared as hex, so that a failure shows control bytes and broken pairs legibly.
    EXPECT_EQ(hex(edit.text()), hex(bytes)) << "as set";
    // The length is counted in bytes, not in characters: two characters stored as pairs give 4.
    EXPECT_EQ(edit.textLength(), static_cast<std::int64_t>(bytes.size()));
    // Setting a text is loading, not editing, so it leaves the modified flag clear.
    EXPECT_FALSE(edit.modified());

    // An edit at the start shifts the whole text along. Bytes that cannot be decoded have to
    // travel with their characters, not stay behind at fixed offsets.
    edit.setSelStart(0);
    typeText(edit, QStringLiteral("X"));
    EXPECT_EQ(hex(edit.text()), hex("X" + bytes)) << "after typing at the start";

    edit.setSelStart(edit.textLength());
    typeText(edit, QStringLiteral("Y"));
    EXPECT_EQ(hex(edit.text()), hex("X" + bytes + "Y")) << "after typing at the end";
    EXPECT_TRUE(edit.modified());

    // Deleting what was typed gives the bytes back.
    edit.select(0, 1);
    edit.clearSelection();
    // For "LoneLeadAtEnd" the text now ends in 82 59, the lone lead and the typed Y. Selecting the
    // last byte has to take the 59 alone, so the two must stay separate units although they stand
    // side by side. If they were paired up afresh, the lead would be deleted too.
    edit.select(edit.textLength() - 1, 1);
    edit.clearSelection();
    EXPECT_EQ(hex(edit.text()), hex(bytes)) << "after deleting the typed letters";
}

TEST_P(TrapTest, SelectedTextIsTheBytesOfTheSelection)
{
    const std::string& bytes = GetParam().bytes;
    edit.setText(bytes);
    edit.selectAll();
    // The selection goes through a path of its own, so it is checked apart from text(): a copy
    // must carry the same bytes as a save.
    EXPECT_EQ(hex(edit.selText()), hex(bytes));
    EXPECT_EQ(edit.selLength(), static_cast<std::int64_t>(bytes.size()));
}

TEST_P(TrapTest, EveryUndoAndRedoStepGivesBackItsBytes)
{
    // Edits of every kind the user or the window makes, each checked back
    // byte for byte through the whole history in both directions.
    const std::string& bytes = GetParam().bytes;
    edit.setText(bytes);
    // The first entry is the text before any edit. Each done() adds the text after one edit group,
    // so neighbouring entries are meant to lie exactly one undo step apart.
    std::vector<std::string> states{edit.text()};
    auto done = [&] { states.push_back(edit.text()); };
    // Worked out at each call, because the text grows between the edits. The middle may fall
    // inside a pair, in which case the control moves to the start of that pair.
    const auto middle = [&] { return edit.textLength() / 2; };

    edit.setSelStart(middle());
    typeText(edit, QStringLiteral("a"));
    // No done() between the two letters: typed in a row, they form one step. The two backspaces
    // further down are grouped in the same way.
    typeText(edit, QStringLiteral("b"));
    done();
    edit.setSelText("\r\n\x81\x20|\n|\r|\x01"_b); // every break kind and substitutes
    done();
    edit.setSelStart(1);
    // Delete at byte 1 removes whatever unit begins there, or the one that covers it, so the bytes
    // that go differ from trap to trap.
    pressKey(edit, Qt::Key_Delete);
    done();
    edit.select(0, middle());
    edit.copy();
    edit.setSelStart(edit.textLength());
    // The paste comes from the control's own copy, so undecodable bytes are expected to arrive
    // unchanged and not as replacement characters.
    pressKey(edit, Qt::Key_V, Qt::ControlModifier);
    done();
    edit.setSelStart(edit.textLength());
    pressKey(edit, Qt::Key_Backspace);
    pressKey(edit, Qt::Key_Backspace);
    done();
    pressKey(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    done();

    // Walks back from the newest state. The unsigned index stops at 1, because the body reads
    // states[i - 1] and 0 has nothing before it. Six edit groups make seven states and so six
    // undos.
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(edit.canUndo()) << "step " << i;
        edit.undo();
        ASSERT_EQ(hex(edit.text()), hex(states[i - 1])) << "undo to step " << i - 1;
        // The reported length has to follow each step as well, not only the text that is read out.
        ASSERT_EQ(edit.textLength(), static_cast<std::int64_t>(states[i - 1].size()));
    }
    // Proves that no group was split: if one had made two steps, there would be history left here
    // or a comparison above would have failed.
    EXPECT_FALSE(edit.canUndo());
    for (std::size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(edit.canRedo()) << "step " << i;
        edit.redo();
        ASSERT_EQ(hex(edit.text()), hex(states[i])) << "redo to step " << i;
    }
    EXPECT_FALSE(edit.canRedo());
}

// The last argument names each instance after its trap in place of a running number, so a failing
// case can be picked out with a test filter.
INSTANTIATE_TEST_SUITE_P(Traps, TrapTest, ::testing::ValuesIn(kTraps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RichEditTest, EverySingleByteAndEveryPairRoundTrips)
{
    std::string bytes;
    // An int counter, since an unsigned char can never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
        bytes += ' '; // keeps lead bytes single
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        // Leaves out 0xA0 to 0xDF, which are single bytes in this code page and never begin a
        // pair. That leaves 31 + 29 = 60 lead bytes.
        if (lead > 0x9F && lead < 0xE0)
            continue;
        // The range is wider than the valid second bytes, so that pairs which cannot be decoded
        // are covered too. Each lead gives 221 pairs and a break, which is 444 bytes. With the 512
        // bytes of singles the text has 27,152.
        for (int trail = 0x20; trail <= 0xFC; ++trail) {
            bytes += static_cast<char>(lead);
            bytes += static_cast<char>(trail);
        }
        bytes += "\r\n";
    }
    edit.setText(bytes);
    // A plain comparison, not EXPECT_EQ, so that a failure does not print both long texts.
    EXPECT_TRUE(edit.text() == bytes);
    edit.setSelStart(edit.textLength() / 2);
    edit.setSelText("!");
    std::string expected = bytes;
    // The middle falls inside a pair or not; the control inserts at a unit
    // start, so compare against the position it took.
    const std::int64_t at = edit.selStart() - 1;
    // The caret stands just behind the inserted character, so one less than the caret is where it
    // went in.
    expected.insert(static_cast<std::size_t>(at), "!");
    EXPECT_TRUE(edit.text() == expected);
}

TEST_F(RichEditTest, RandomNotationTextsSurviveAnEditElsewhere)
{
    // A fixed seed makes each run use the same texts, so the round in a failure message is enough
    // to find the text again.
    std::mt19937 rng(4711);
    for (int round = 0; round < 40; ++round) {
        // The length runs from 0 to 599, so an empty block can come up as well.
        std::string block(static_cast<std::size_t>(rng() % 600), '\0');
        for (char& c : block) {
            // Weighted towards the bytes that make trouble.
            const unsigned r = rng() % 10;
            // Three draws in ten give any byte at all, two in ten one of eight break, lead or
            // special bytes, and the other five printable ASCII from 0x20 to 0x7E.
            c = static_cast<char>(r < 3 ? rng() % 256 : r < 5 ? "\r\n\x81\x82\x87\xED\x7E\x5C"[rng() % 8] : 0x20 + rng() % 95);
        }
        // The notation functions are given a byte that comes after the block. It is random here,
        // so that a block ending in a lead byte meets many different followers.
        const unsigned char following = static_cast<unsigned char>(rng() % 256);
        std::string text;
        switch (round % 4) {
        case 0: text = peruka::BlockToText(block, true, following); break;
        case 1: text = peruka::BlockToCrystal(block, following); break;
        case 2: text = peruka::BlockToDump(block, 0, following); break;
        default: text = peruka::BlockToBinary(block, following); break;
        }
        // Rounds 4 to 7 of every eight replace the notation just made with the raw block. Half of
        // the 40 rounds therefore test bytes that no notation has cleaned up.
        if (round % 8 >= 4)
            text = block; // text mode without the notation shows the raw bytes
        edit.setText(text);
        ASSERT_TRUE(edit.text() == text) << "round " << round;
        // An edit in the middle at a unit boundary.
        edit.setSelStart(static_cast<std::int64_t>(text.size() / 2));
        // Read back, not assumed: half the size may lie inside a pair, and the letter goes in
        // where the caret really is.
        const std::int64_t at = edit.selStart();
        typeText(edit, QStringLiteral("Z"));
        std::string expected = text;
        expected.insert(static_cast<std::size_t>(at), "Z");
        ASSERT_EQ(hex(edit.text()), hex(expected)) << "round " << round;
    }
}

TEST_F(RichEditTest, SubstitutesShowTheirCharacterAndActAsOne)
{
    // A duplicate shows its character, an undecodable pair the replacement
    // character; each is one character for the caret and the keys.
    edit.setText("a\x87\x90" "b\x85\x40" "c"_b);
    const QString shown = edit.plainTextEdit()->toPlainText();
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("a≒")));
    EXPECT_TRUE(shown.contains(QChar(0xFFFD)));
    edit.setSelStart(1);
    pressKey(edit, Qt::Key_Right);
    EXPECT_EQ(edit.selStart(), 3) << "the caret steps over the pair";
    pressKey(edit, Qt::Key_Right);
    pressKey(edit, Qt::Key_Right);
    // Two more steps: from 3 over b to 4, then over the undecodable pair to 6.
    EXPECT_EQ(edit.selStart(), 6);
    pressKey(edit, Qt::Key_Backspace);
    EXPECT_EQ(hex(edit.text()), hex("a\x87\x90" "bc"_b)) << "backspace takes the whole pair";
    edit.setSelStart(1);
    pressKey(edit, Qt::Key_Delete);
    EXPECT_EQ(hex(edit.text()), hex("abc"_b));
}

TEST_F(RichEditTest, ClipboardTextForOtherProgramsIsPlainUnicode)
{
    edit.setText("\x87\x90\x85\x40\r\nx"_b);
    edit.selectAll();
    edit.copy();
    // Each pair becomes one character and CR LF becomes a bare LF. U+FFFD no longer tells which
    // bytes it stood for, so this text alone is not enough for a lossless paste.
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("≒\uFFFD\nx"));
}

// ---- input

TEST_F(RichEditTest, TypedCharactersOutsideTheCodePageDoNotEnter)
{
    edit.setText("ab");
    edit.setSelStart(1);
    typeText(edit, QString::fromUtf8("é"));
    typeText(edit, QString::fromUtf8("あ"));
    // The emoji is two UTF-16 code units. Both have to be refused, or half a surrogate pair would
    // stay in the widget.
    typeText(edit, QString::fromUtf8("😀"));
    // Refused characters leave nothing at all, not even a question mark. Only あ went in, as 82 A0.
    EXPECT_EQ(hex(edit.text()), hex("a\x82\xA0" "b"_b));
    // What is shown is what is stored.
    EXPECT_EQ(edit.plainTextEdit()->toPlainText(), QString::fromUtf8("aあb"));
}

// Characters that reach the widget some other way read back the same.
TEST_F(RichEditTest, CharactersInTheWidgetOutsideTheCodePageReadBackAsQuestionMarks)
{
    edit.setText("ab\r\n"_b);
    // A cursor on the document goes past the filters on keys, paste and input method, so
    // characters that cannot be stored do get into the widget.
    QTextCursor c(edit.plainTextEdit()->document());
    c.setPosition(1);
    c.insertText(QString::fromUtf8("é😀ｱ\t"));
    // One question mark for é and one for the emoji, although the emoji takes two code units. The
    // half-width katakana has a single byte, B1, and the tab stays as it is.
    EXPECT_EQ(hex(edit.text()), hex("a??\xB1\tb\r\n"_b));
}

TEST_F(RichEditTest, InputMethodCommitIsFilteredLikeTyping)
{
    edit.setText("");
    // Text still being composed is only a preview. It must not count as stored, so the result
    // below holds the committed characters alone.
    QInputMethodEvent preedit(QString::fromUtf8("にほん"), {});
    QApplication::sendEvent(edit.plainTextEdit(), &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("日本é"));
    QApplication::sendEvent(edit.plainTextEdit(), &commit);
    // The commit is filtered character by character: the two kanji go in and only the é is
    // dropped, not the whole string.
    EXPECT_EQ(hex(edit.text()), hex("\x93\xFA\x96\x7B"_b));
}

TEST_F(RichEditTest, PastedBreaksTakeTheControlsKindAndNoNulEnters)
{
    // The existing LF decides the kind that pasted breaks are turned into.
    edit.setText("x\ny");
    edit.setSelStart(1);
    auto* mime = new QMimeData;
    // Five breaks in five spellings: CR LF, CR, LF, and Qt's line and paragraph separators. After
    // them come a zero character and an é, which both have to vanish.
    mime->setText(QString::fromUtf8("1\r\n2\r3\n4") + QChar(0x2028) + QStringLiteral("5") + QChar(0x2029)
                  + QStringLiteral("6") + QChar(0) + QString::fromUtf8("7é"));
    // The clipboard takes ownership of the data, so it is allocated with new and not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    edit.paste();
    EXPECT_EQ(hex(edit.text()), hex("x1\n2\n3\n4\n5\n67\ny"_b));
    // The widget shows one line per break: what is shown is what is stored.
    EXPECT_EQ(edit.plainTextEdit()->document()->blockCount(), 7);
}

TEST_F(RichEditTest, CopyAndPasteKeepUndecodableBytes)
{
    // Several different byte pairs may be shown as the same character, so the paste has to bring
    // back bytes and not just what is visible.
    const std::string bytes = "<\x81\x20\x87\x90\x85\x40\xFF>"_b;
    edit.setText(bytes + "|");
    edit.select(0, static_cast<std::int64_t>(bytes.size()));
    edit.copy();
    EXPECT_TRUE(edit.clipboardHasText());
    edit.setSelStart(edit.textLength());
    edit.paste();
    EXPECT_EQ(hex(edit.text()), hex(bytes + "|" + bytes));
}

TEST_F(RichEditTest, EnterTypesTheFirstBreakKindAndShiftEnterToo)
{
    edit.setText("a\nb\r\nc");
    edit.setSelStart(1);
    pressKey(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // In a plain Qt editor Shift+Enter inserts a line separator instead of a paragraph. Here both
    // have to give the same stored break.
    pressKey(edit, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
    EXPECT_EQ(hex(edit.text()), hex("a\n\n\nb\r\nc"_b));

    edit.setText("no break");
    edit.setSelStart(2);
    pressKey(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // With no break in the text to go by, Enter falls back to CR LF.
    EXPECT_EQ(hex(edit.text()), hex("no\r\n break"_b));
}

TEST_F(RichEditTest, ProgrammaticInsertKeepsItsBreakKinds)
{
    edit.setText("a\r\nb");
    edit.setSelStart(1);
    // Unlike a paste, this call stores the breaks as given. The text's first kind is CR LF, yet
    // the LF and the CR stay what they are.
    edit.setSelText("1\n2\r3\r\n");
    EXPECT_EQ(hex(edit.text()), hex("a1\n2\r3\r\n\r\nb"_b));
}

TEST_F(RichEditTest, UndoRestoresAMixedBreakExactly)
{
    edit.setText("a\r\nb\nc");
    // Delete the lone LF (byte 4) and undo.
    edit.select(4, 1);
    edit.clearSelection();
    EXPECT_EQ(hex(edit.text()), hex("a\r\nbc"_b));
    ASSERT_TRUE(edit.canUndo());
    edit.undo();
    // The LF has to return as an LF. A restored break that simply took the text's first kind would
    // read CR LF here.
    EXPECT_EQ(hex(edit.text()), hex("a\r\nb\nc"_b));
}

// ---- undo steps

struct InsertCase {
    const char* name;
    // The action under test, run on the control with the caret at the end of the typed letters.
    std::function<void(RichEdit&)> insert;
    // The text the action must add, used both to build the expected strings and to describe the
    // case.
    std::string inserted;
    friend void PrintTo(const InsertCase& c, std::ostream* os) { peruka::test::Fields(os, c.name)("inserted", c.inserted); }
};

void putOnClipboard(const std::string& bytes)
{
    // Offers plain text and nothing else, as another program would, so the paste cannot draw on
    // bytes kept by the control's own copy.
    auto* mime = new QMimeData;
    // Turns each byte into one character and stops at a zero byte. It is meant for ASCII such as
    // the two strings used here.
    mime->setText(QString::fromLatin1(bytes.c_str()));
    QApplication::clipboard()->setMimeData(mime);
}

const InsertCase kInserts[] = {
    {"DateAndTime", [](RichEdit& e) { e.setSelText("2026/12/21 0:38:28"); }, "2026/12/21 0:38:28"},
    {"Indent", [](RichEdit& e) { e.setSelText("\t  "); }, "\t  "},
    {"PasteCall", [](RichEdit& e) { putOnClipboard("pasted"); e.paste(); }, "pasted"},
    {"CtrlV",
     [](RichEdit& e) {
         putOnClipboard("keyed");
         pressKey(e, Qt::Key_V, Qt::ControlModifier);
     },
     "keyed"},
};

class InsertStepTest : public RichEditTest, public ::testing::WithParamInterface<InsertCase> {};

// Three steps are expected: the typed "abc", the insertion, then the typed "xy". The insertion
// must join neither the run before it nor the one after it, even though the caret never leaves the
// end of the text.
TEST_P(InsertStepTest, IsAStepOfItsOwnBetweenTypedRuns)
{
    const InsertCase& c = GetParam();
    edit.setText("0\r\n");
    edit.setSelStart(edit.textLength());
    typeText(edit, QStringLiteral("a"));
    typeText(edit, QStringLiteral("b"));
    typeText(edit, QStringLiteral("c"));
    c.insert(edit);
    ASSERT_EQ(edit.text(), "0\r\nabc" + c.inserted);
    typeText(edit, QStringLiteral("x"));
    typeText(edit, QStringLiteral("y"));

    edit.undo();
    EXPECT_EQ(edit.text(), "0\r\nabc" + c.inserted) << "the typing after";
    edit.undo();
    EXPECT_EQ(edit.text(), "0\r\nabc") << "the insertion alone; the typing before stays";
    edit.redo();
    EXPECT_EQ(edit.text(), "0\r\nabc" + c.inserted);
    // After the single redo two steps are in force, the typed run and the insertion, so two undos
    // lead back to the loaded text.
    edit.undo();
    edit.undo();
    EXPECT_EQ(edit.text(), "0\r\n") << "the typed run is one step";
    EXPECT_FALSE(edit.canUndo());
    // Three redos bring back all three steps, which shows that going back and forth did not merge
    // or lose one.
    edit.redo();
    edit.redo();
    edit.redo();
    EXPECT_EQ(edit.text(), "0\r\nabc" + c.inserted + "xy");
}

INSTANTIATE_TEST_SUITE_P(Inserts, InsertStepTest, ::testing::ValuesIn(kInserts),
                         [](const auto& info) { return std::string(info.param.name); });

// A run of typing goes on as long as the next letter follows at the same place. A change from
// typing to deleting, or an edit somewhere else, begins a new step. The history here is "abc",
// then two backspaces, then "z", so three undos empty it.
TEST_F(RichEditTest, TypingAndDeletingGroupAsTheWidgetDoes)
{
    edit.setText("0123");
    edit.setSelStart(4);
    typeText(edit, QStringLiteral("a"));
    typeText(edit, QStringLiteral("b"));
    pressKey(edit, Qt::Key_Left);
    pressKey(edit, Qt::Key_Right);
    typeText(edit, QStringLiteral("c")); // back at the same caret: the same run
    pressKey(edit, Qt::Key_Backspace);
    pressKey(edit, Qt::Key_Backspace);
    edit.setSelStart(0);
    typeText(edit, QStringLiteral("z")); // elsewhere: a run of its own
    EXPECT_EQ(edit.text(), "z0123a");
    edit.undo();
    EXPECT_EQ(edit.text(), "0123a");
    edit.undo();
    EXPECT_EQ(edit.text(), "0123abc") << "both backspaces at once";
    edit.undo();
    EXPECT_EQ(edit.text(), "0123");
    EXPECT_FALSE(edit.canUndo());

    // A save (modified cleared) starts a new step, as in the widget.
    edit.setSelStart(4);
    typeText(edit, QStringLiteral("p"));
    // The caret does not move between p and q, so only the cleared flag can separate them. One
    // undo therefore leads back exactly to the saved text.
    edit.setModified(false);
    typeText(edit, QStringLiteral("q"));
    edit.undo();
    EXPECT_EQ(edit.text(), "0123p");
}

TEST_F(RichEditTest, OverwriteTypingIsOneStepPerRun)
{
    edit.setText("abcdef");
    edit.setSelStart(1);
    edit.setOverwriteMode(true);
    typeText(edit, QStringLiteral("X"));
    typeText(edit, QStringLiteral("Y"));
    EXPECT_EQ(edit.text(), "aXYdef");
    // One undo has to take out the typed letters and also bring back the b and c they replaced.
    edit.undo();
    EXPECT_EQ(edit.text(), "abcdef");
}

// The window's refresh of a dump line's character column after the user
// edited its digits.
TEST_F(RichEditTest, ReplaceJoinedIsUndoneWithTheEditBeforeIt)
{
    // In this line the digits 41 are at bytes 10 and 11, 42 at 13 and 14, and the character column
    // AB at 17 and 18.
    const std::string line = "00000000  41 42  AB\r\nnext"_b;
    struct Edit {
        const char* name;
        std::function<void(RichEdit&)> act;
        std::string after; // the text after the edit, before the refresh
    };
    const Edit edits[] = {
        {"typing", [](RichEdit& e) { e.setSelStart(10); typeText(e, QStringLiteral("6")); typeText(e, QStringLiteral("1")); },
         "00000000  6141 42  AB\r\nnext"},
        {"backspace", [](RichEdit& e) { e.setSelStart(12); pressKey(e, Qt::Key_Backspace); },
         "00000000  4 42  AB\r\nnext"},
        {"command", [](RichEdit& e) { e.select(10, 2); e.setSelText("43"); }, "00000000  43 42  AB\r\nnext"},
    };
    for (const Edit& x : edits) {
        SCOPED_TRACE(x.name);
        edit.setText(line);
        edit.setSelStart(0);
        // Typing and deleting the # leaves two steps in the history with the text unchanged. An
        // undo that reached too far back would show the # again.
        typeText(edit, QStringLiteral("#")); // an earlier step that must stay
        edit.select(0, 1);
        edit.clearSelection();
        ASSERT_EQ(edit.text(), line);
        x.act(edit);
        ASSERT_EQ(edit.text(), x.after);
        // In each case the caret is left in the digits, in front of the column, so replacing the
        // column must not move it.
        const std::int64_t caret = edit.selStart();
        int changes = 0;
        // Connected only around the refresh, so that the edit before it is not counted.
        const auto connection = QObject::connect(&edit, &RichEdit::changed, [&] { ++changes; });
        // Looked up again for each case because the edits change the length: the column starts at
        // 19 after typing, at 16 after the backspace and at 17 after the command.
        const std::int64_t column = static_cast<std::int64_t>(x.after.find("AB"));
        // Two bytes are replaced by three, so the refresh also has to cope with a replacement of
        // another length, and with a pair in it.
        edit.replaceJoined(column, 2, "a\x82\xA0"_b);
        // The handler refers to a counter that ends with this pass of the loop, so it must not
        // stay connected to a control that lives on.
        QObject::disconnect(connection);
        const std::string refreshed = x.after.substr(0, static_cast<std::size_t>(column)) + "a\x82\xA0\r\nnext"_b;
        EXPECT_EQ(hex(edit.text()), hex(refreshed));
        EXPECT_EQ(changes, 0) << "no change notification";
        EXPECT_EQ(edit.selStart(), caret) << "the caret before the range stays";
        EXPECT_TRUE(edit.modified());

        edit.undo();
        EXPECT_EQ(hex(edit.text()), hex(line)) << "one undo takes back both";
        edit.redo();
        EXPECT_EQ(hex(edit.text()), hex(refreshed)) << "one redo brings back both";
    }
}

TEST_F(RichEditTest, ReplaceJoinedFromTheChangeHandlerJoinsTheTypedKey)
{
    // As the window does it: the refresh from inside the notification of
    // the user's edit; typing on joins the same step.
    edit.setText("30 0\r\n");
    edit.setSelStart(0);
    edit.setOverwriteMode(true);
    // Keeps the handler from running inside itself should the refresh notify as well. The counter
    // stands before the check, so such a nested call would still be counted and show up in the
    // total.
    bool refreshing = false;
    int changes = 0;
    QObject::connect(&edit, &RichEdit::changed, [&] {
        ++changes;
        if (refreshing)
            return;
        refreshing = true;
        const std::string digits = edit.bytesAt(0, 2);
        // After the first key the digits read "40", which gives 0x40 and an @ in the column. After
        // the second they read "42", which gives B. std::stoi throws if no hex digit is there, so
        // the text has to keep its digits in the first two bytes.
        const int value = std::stoi(digits, nullptr, 16);
        edit.replaceJoined(3, 1, std::string(1, static_cast<char>(value)));
        refreshing = false;
    });
    typeText(edit, QStringLiteral("4"));
    typeText(edit, QStringLiteral("2"));
    EXPECT_EQ(edit.text(), "42 B\r\n");
    EXPECT_EQ(changes, 2) << "one for each typed key, none for the refreshes";
    EXPECT_EQ(edit.selStart(), 2);
    // Takes back both keys and both refreshes at once. The undo notifies too, so the handler runs
    // again, reads "30" and puts a 0 where a 0 already stands. That must not add a step, or the
    // redo below would be lost.
    edit.undo();
    EXPECT_EQ(edit.text(), "30 0\r\n");
    EXPECT_FALSE(edit.canUndo()) << "the refresh after the undo changes nothing and adds no step";
    EXPECT_TRUE(edit.canRedo());
    edit.redo();
    EXPECT_EQ(edit.text(), "42 B\r\n");
}

TEST_F(RichEditTest, ReplaceJoinedMovesTheCaretOnlyWithTheText)
{
    edit.setText("abcdefgh");
    struct Case {
        // Positions and lengths are in bytes, and the expected value is the caret after the
        // replacement. For the caret at 7, three bytes give way to two, so it moves to 6. For the
        // caret at 3, inside the range, it is the start 2 plus the 4 new bytes.
        std::int64_t caret, from, length;
        std::string bytes;
        std::int64_t expected;
    };
    const Case cases[] = {
        {2, 2, 3, "XY", 2},   // at the start: stays
        {7, 2, 3, "XY", 6},   // after: moves with the text
        {3, 2, 3, "XYZW", 6}, // inside: to the end of the replacement
    };
    for (const Case& c : cases) {
        edit.setText("abcdefgh");
        edit.setSelStart(c.caret);
        edit.replaceJoined(c.from, c.length, c.bytes);
        EXPECT_EQ(edit.selStart(), c.expected) << "caret " << c.caret;
        EXPECT_EQ(edit.selLength(), 0);
    }
}

// ---- positions

TEST_F(RichEditTest, PositionsAreByteOffsets)
{
    edit.setText("a\x82\xA0" "b\r\nc"_b); // a あ b CR LF c
    edit.setSelStart(3);
    EXPECT_EQ(edit.selStart(), 3);
    EXPECT_EQ(edit.bytesAt(1, 2), "\x82\xA0"_b);
    // Reading bytes does not move to the start of a character, unlike placing the caret: it begins
    // at the second byte of あ if asked to.
    EXPECT_EQ(edit.bytesAt(2, 2), "\xA0" "b"_b) << "from a second byte";
    EXPECT_EQ(edit.bytesAt(4, 2), "\r\n"_b) << "the break at the end of a line";
    EXPECT_EQ(edit.bytesAt(6, 2), "c"_b) << "one byte left";
    // At the end of the text the answer is empty, not an error.
    EXPECT_EQ(edit.bytesAt(7, 2), ""_b);
    edit.setSelStart(2); // inside あ: its first byte
    EXPECT_EQ(edit.selStart(), 1);
    edit.select(1, 3);
    EXPECT_EQ(edit.selText(), "\x82\xA0" "b"_b);
    edit.select(4, 1); // inside CR LF: the break as a whole
    EXPECT_EQ(edit.selStart(), 4);
    EXPECT_EQ(edit.selLength(), 2);
    edit.setSelStart(100);
    // A position beyond the end is brought back to the text's length, 7 bytes.
    EXPECT_EQ(edit.selStart(), 7);
    EXPECT_EQ(edit.lineFromPos(6), 1);
    EXPECT_EQ(edit.lineStart(1), 6);
    // A line that does not exist gives -1, so a caller has to check before using the result as an
    // offset.
    EXPECT_EQ(edit.lineStart(2), -1);
    // The argument is a byte position and not a line number, and the break is not counted: a, the
    // two bytes of あ, and b make 4.
    EXPECT_EQ(edit.lineLength(0), 4);
    EXPECT_EQ(edit.lineLength(6), 1);
}

TEST_F(RichEditTest, PositionsStayRightThroughRandomEdits)
{
    std::mt19937 rng(99);
    std::string start;
    static const char* tokens[] = {"\x82\xA0", "z", "\r\n", "\x81\x20", "q"};
    for (int i = 0; i < 300; ++i)
        start += tokens[rng() % 5];
    edit.setText(start);
    QPlainTextEdit* w = edit.plainTextEdit();
    // The yardstick for the expected lengths: a paragraph break counts as CR LF and there is no
    // second kind. It holds because the text and the inserts contain no other break.
    const peruka::platform::edittext::Breaks breaks{peruka::platform::edittext::Break::CrLf,
                                                    peruka::platform::edittext::Break::None};
    for (int round = 0; round < 200; ++round) {
        QTextCursor c = w->textCursor();
        // Qt counts the final paragraph separator too, which is not part of the text.
        const int len = w->document()->characterCount() - 1;
        const int a = len ? static_cast<int>(rng() % static_cast<unsigned>(len + 1)) : 0;
        // Replaces up to five characters, cut off at the end of the text. With a equal to b
        // nothing is selected and the insert only adds.
        const int b = std::min(len, a + static_cast<int>(rng() % 6));
        c.setPosition(a);
        c.setPosition(b, QTextCursor::KeepAnchor);
        static const char* inserts[] = {"", "x", "\r\n", "\x82\xA0\r\n\r\n", "ab\r\ncd"};
        // The conversion gets a copy, so nothing it does to its argument can change the yardstick.
        peruka::platform::edittext::Breaks copy = breaks;
        c.insertText(peruka::platform::edittext::ToDisplay(inserts[rng() % 5], copy));
        // An undo made on the widget itself, behind the control's back, has to keep the byte
        // positions right as well.
        if (rng() % 7 == 0)
            w->undo();

        const QString raw = w->document()->toRawText();
        const int probe = static_cast<int>(rng() % static_cast<unsigned>(raw.size() + 1));
        QTextCursor p = w->textCursor();
        p.setPosition(probe);
        w->setTextCursor(p);
        // Read back because the caret may not have stayed at the probed position.
        const int at = w->textCursor().position();
        // Adds up the bytes from the start of the raw text each time, as a slow but independent
        // check on the position the control reports.
        const std::int64_t expected = peruka::platform::edittext::ByteLength(QStringView(raw).left(at), breaks);
        ASSERT_EQ(edit.selStart(), expected) << "round " << round;
        ASSERT_EQ(edit.textLength(), static_cast<std::int64_t>(edit.text().size())) << "round " << round;
    }
}

// ---- display lines

struct LineCase {
    const char* name;
    std::string text;
    // The width of the whole control in pixels. The text area is narrower, because the scroll bar
    // takes its share.
    int width;
    bool wrap;
    friend void PrintTo(const LineCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("text", c.text)("width", c.width)("wrap", c.wrap);
    }
};

std::string repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string dumpOf(int bytes)
{
    std::string block;
    // 37 is odd, so each run of 256 bytes contains all 256 values once. The dump thus shows every
    // kind of character, and the same ones in each run.
    for (int i = 0; i < bytes; ++i)
        block += static_cast<char>((i * 37) & 0xFF);
    return peruka::BlockToDump(block, 0);
}

// Widths are chosen so that most texts wrap. The 900 letters without a space have to break inside
// a word, and the "ThirdKind" texts hold three kinds of break, of which the third ends a display
// line without ending a widget paragraph.
const LineCase kLineCases[] = {
    {"DumpWide", dumpOf(2048), 700, true},
    {"DumpNarrow", dumpOf(512), 330, true},
    {"DumpNoWrap", dumpOf(512), 330, false},
    {"LongWordsWrap", repeat("word ", 400) + "\r\n" + repeat("x", 900), 500, true},
    {"JapaneseProse",
     repeat("\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\x82\xc5\x82\xb7\x81\x42", 40) + "\r\n"
         + repeat("\x81\x75\x82\xa0\x81\x76\x81\x41", 30),
     420, true},
    {"TabsAndKana", repeat("\t\xB1\xB2\t abc\r\n", 50) + repeat("\t", 60), 300, true},
    {"MixedBreaks", repeat("line one is here\nline two\r\n", 30), 150, true},
    {"UndecodableRuns", repeat("\x81\x20\x85\x40 ab ", 90), 260, true},
    {"EmptyLines", "\r\n\r\n\r\nx\r\n", 400, true},
    {"ThirdKindCr", repeat("a paragraph that wraps\r\nsecond\nthird kind\rnext ", 25), 220, true},
    {"ThirdKindLf", repeat("one\r\ntwo\rthree\nfour ", 40), 400, true},
    {"ThirdKindCrLf", repeat("one\ntwo\rthree\r\n", 40), 400, false},
    {"ControlBytesNarrow", repeat("\x01\x02" "ab\x1B\x7F \x1F\x0B", 60), 200, true},
};

class LineCountTest : public RichEditTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineCountTest, CountsWhatTheWidgetLaysOut)
{
    const LineCase& c = GetParam();
    edit.resize(c.width, 300);
    edit.setWordWrap(c.wrap);
    QApplication::processEvents();
    // Counted before the text is in the control, since the counter has to answer for texts that
    // are not shown. Width and wrap mode must be in place by then.
    const std::int64_t counted = edit.countDisplayLines(c.text);
    edit.setText(c.text);
    EXPECT_EQ(edit.lineCount(), counted) << "control against the counter";
    EXPECT_EQ(widgetLaidOutLines(edit), counted) << "the widget's own layout";
    // The bar counts in lines: its maximum is the top line when scrolled to the end, and a page is
    // what fits below. With 100 lines and a page of 20 the maximum is 80.
    EXPECT_EQ(edit.plainTextEdit()->verticalScrollBar()->maximum() + edit.plainTextEdit()->verticalScrollBar()->pageStep(),
              counted)
        << "the scroll bar spans every line";
}

INSTANTIATE_TEST_SUITE_P(Texts, LineCountTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RichEditTest, RandomTextWrapsExactlyAsTheWidgetDoes)
{
    // Narrow widths make most lines wrap, where the counter works out Qt's
    // breaks without a layout.
    std::mt19937 rng(getenv("WRAP_SEED") ? std::atoi(getenv("WRAP_SEED")) : 2024);
    // The environment can raise the number of rounds for a longer search, and another variable
    // sets the seed, so a failing run can be repeated.
    const int rounds = getenv("WRAP_ROUNDS") ? std::atoi(getenv("WRAP_ROUNDS")) : 30;
    static const char alphabet[] = "abcXYZ0123456789.,;:-/()[]{}!?%$#&*+=<>|'\"@~^_`\\";
    for (int round = 0; round < rounds; ++round) {
        std::string text;
        for (int line = 0; line < 80; ++line) {
            const int words = 1 + static_cast<int>(rng() % 14);
            for (int w = 0; w < words; ++w) {
                // One word in five may be up to 14 characters long, the others up to 6, so lines
                // break at ever different places.
                const int len = 1 + static_cast<int>(rng() % (rng() % 5 == 0 ? 14 : 6));
                for (int k = 0; k < len; ++k) {
                    // Kana, kanji, kinsoku punctuation and half-width kana too.
                    static const char* japanese[] = {"\x82\xA0", "\x93\xFA", "\x81\x42", "\x81\x41", "\x81\x75",
                                                     "\x81\x76", "\xB1", "\x83\x7B", "\x81\x5B", "\x81\x60",
                                                     "\x85\x40", "\x87\x90", "\x80"};
                    if (rng() % 4 == 0)
                        text += japanese[rng() % 13];
                    else
                        text += alphabet[rng() % (sizeof alphabet - 1)];
                }
                // Mostly one space, now and then up to four, and also at the end of a line. Runs
                // of spaces at the wrap edge are a case of their own.
                text += std::string(1 + (rng() % 4 == 0 ? rng() % 4 : 0), ' ');
            }
            text += "\r\n";
        }
        edit.resize(140 + static_cast<int>(rng() % 500), 300);
        QApplication::processEvents();
        edit.setText(text);
        // Lists the paragraphs whose counts differ, with the pieces Qt broke them into and their
        // widths, since the assertion below only compares totals.
        if (getenv("DEBUG_WRAP")) {
            QTextDocument* doc = edit.plainTextEdit()->document();
            auto* layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout());
            for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
                // Has to be read before the layout is forced, because laying the block out can
                // overwrite the stored count with Qt's own.
                const int ours = b.lineCount();
                layout->ensureBlockLayout(b);
                if (b.layout()->lineCount() != ours) {
                    fprintf(stderr, "width %d ours %d qt %d '%s'\n", edit.plainTextEdit()->viewport()->width(), ours, b.layout()->lineCount(), b.text().toUtf8().constData());
                    for (int l = 0; l < b.layout()->lineCount(); ++l) fprintf(stderr, "   [%s] w=%.2f\n", b.text().mid(b.layout()->lineAt(l).textStart(), b.layout()->lineAt(l).textLength()).toUtf8().constData(), b.layout()->lineAt(l).naturalTextWidth());
                }
            }
        }
        ASSERT_EQ(edit.lineCount(), widgetLaidOutLines(edit)) << "round " << round;
    }
}

// A break of the text's third kind: its own display line, its own bytes.
struct ThirdCase {
    const char* name;
    std::string text;
    std::int64_t after; // the byte after the third-kind break
    // Also tells the tests which break is meant: each symbol is three bytes in UTF-8, so more than
    // three bytes means CR LF.
    std::string mark;   // the break's Control Pictures
    friend void PrintTo(const ThirdCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("text", c.text)("after", c.after);
    }
};

// The first two kinds in each text are taken by earlier breaks, so the one that ends at byte 7 is
// the third. In "Cr", the CR LF is at 1 and 2, the LF at 4 and the CR at 6. In the last case a CR
// follows the LF directly and must remain a break of its own.
const ThirdCase kThirds[] = {
    {"Cr", "a\r\nb\nc\rd\r\n"_b, 7, "\u240D"},
    {"Lf", "a\r\nb\rc\nd"_b, 7, "\u240A"},
    {"CrLf", "a\rb\nc\r\nd\r"_b, 7, "\u240D\u240A"},
    {"LfBeforeParagraphCr", "a\rb\r\nc\n\rd"_b, 7, "\u240A"},
};

class ThirdKindTest : public RichEditTest, public ::testing::WithParamInterface<ThirdCase> {};

TEST_P(ThirdKindTest, BreaksTheLineAndKeepsItsBytes)
{
    const ThirdCase& c = GetParam();
    edit.setText(c.text);
    EXPECT_EQ(hex(edit.text()), hex(c.text));
    // The byte after the break begins a new display line, while the break's last byte still
    // belongs to the line before.
    const std::int64_t line = edit.lineFromPos(c.after);
    EXPECT_EQ(edit.lineFromPos(c.after - 1), line - 1) << "the break ends the line before";
    EXPECT_EQ(edit.lineStart(line), c.after);
    EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit));
    EXPECT_EQ(edit.lineCount(), edit.countDisplayLines(c.text));
    const std::string third = c.mark.size() > 3 ? "\r\n" : (c.mark == "\u240D" ? "\r" : "\n");
    const auto breakLength = static_cast<std::int64_t>(third.size());
    EXPECT_EQ(hex(edit.bytesAt(c.after - breakLength, breakLength)), hex(third));
    // Asks for one byte only. For CR LF the selection has to grow to both, so a break can never be
    // cut in half.
    edit.select(c.after - breakLength, 1);
    EXPECT_EQ(edit.selLength(), breakLength) << "selected as a whole";
    EXPECT_EQ(hex(edit.selText()), hex(third));
    // The widget holds no symbol for it: the mark is drawn, not text.
    EXPECT_FALSE(edit.plainTextEdit()->toPlainText().contains(QString::fromUtf8(c.mark.c_str())));
}

TEST_P(ThirdKindTest, EditsAroundItChangeOnlyTheirBytes)
{
    const ThirdCase& c = GetParam();
    const auto at = static_cast<std::size_t>(c.after);
    const std::size_t breakLength = c.mark.size() > 3 ? 2 : 1;
    edit.setText(c.text);

    // Enter at the start of the line after it types the paragraph kind.
    edit.setSelStart(c.after);
    pressKey(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    std::string expected = c.text;
    const std::size_t first = c.text.find_first_of("\r\n");
    // Works out the kind that Enter should type from the text's first break: CR LF if both bytes
    // stand there, otherwise the single byte.
    const std::string firstKind = c.text.compare(first, 2, "\r\n") == 0 ? "\r\n" : c.text.substr(first, 1);
    expected.insert(at, firstKind);
    EXPECT_EQ(hex(edit.text()), hex(expected)) << "Enter";
    edit.undo();
    ASSERT_EQ(hex(edit.text()), hex(c.text));

    // Typing at the end of the line before it, and Enter there.
    edit.setSelStart(c.after - static_cast<std::int64_t>(breakLength));
    typeText(edit, QStringLiteral("x"));
    pressKey(edit, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    expected = c.text;
    // When the first kind is CR and the third LF, the new CR lands directly in front of the LF.
    // The undo below must still take back just the CR.
    expected.insert(at - breakLength, "x" + firstKind);
    EXPECT_EQ(hex(edit.text()), hex(expected)) << "typing and Enter before it";
    // The letter and the Enter are steps of their own, so it takes two undos.
    edit.undo();
    edit.undo();
    ASSERT_EQ(hex(edit.text()), hex(c.text));

    // Deleting it joins the lines and takes exactly its bytes.
    const std::int64_t lines = edit.lineCount();
    edit.setSelStart(c.after);
    pressKey(edit, Qt::Key_Backspace);
    expected = c.text;
    expected.erase(at - breakLength, breakLength);
    EXPECT_EQ(hex(edit.text()), hex(expected)) << "backspace";
    // The lines are far too short to wrap, so losing one break costs exactly one display line.
    EXPECT_EQ(edit.lineCount(), lines - 1);
    edit.undo();
    EXPECT_EQ(hex(edit.text()), hex(c.text)) << "undone";
    EXPECT_EQ(edit.lineCount(), lines);

    // Copied and pasted inside the program, it keeps its kind.
    edit.select(c.after - 2, 3);
    // Three bytes around the break, without cutting a unit: in "Cr" this is c, CR, d, and in
    // "CrLf" it is CR, LF, d.
    const std::string piece = edit.selText();
    EXPECT_EQ(hex(piece), hex(c.text.substr(at - 2, 3)));
    edit.setSelText(piece); // through setSelText: kinds as given
    EXPECT_EQ(hex(edit.text()), hex(c.text));
    edit.setSelStart(0);
    edit.setSelText(piece);
    EXPECT_EQ(hex(edit.text()), hex(piece + c.text));
    EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit));
    // Putting the piece in front can change which kind comes first: in "CrLf" a CR LF now stands
    // before the CR. Counting the text afresh has to agree with the control all the same.
    EXPECT_EQ(edit.lineCount(), edit.countDisplayLines(edit.text()));
    edit.undo();
    edit.undo();
    EXPECT_EQ(hex(edit.text()), hex(c.text));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThirdKindTest, ::testing::ValuesIn(kThirds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RichEditTest, ThirdKindEnteringThroughSetSelTextBreaksTheLine)
{
    edit.setText("ab\r\ncd");
    edit.setSelStart(1);
    edit.setSelText("1\n2\r3"); // LF the second kind, CR the third
    EXPECT_EQ(hex(edit.text()), hex("a1\n2\r3b\r\ncd"_b));
    EXPECT_EQ(edit.lineCount(), 4);
    // The text is now a, 1, LF, 2, CR, 3, b and so on, with the CR at byte 4, so the third line
    // starts at 5.
    EXPECT_EQ(edit.lineStart(2), 5) << "the CR ends a display line";
    EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit));
    edit.undo();
    EXPECT_EQ(edit.text(), "ab\r\ncd");
    EXPECT_EQ(edit.lineCount(), 2);
}

TEST_F(RichEditTest, ControlPicturesHaveGlyphsInTheControlsFont)
{
    // Every symbol the control shows for a control byte or a break mark,
    // drawn from a face that has it (not the missing-glyph box).
    QString symbols;
    for (char16_t c = 0x2400; c <= 0x2421; ++c)
        symbols += QChar(c);
    // Laid out with the control's font, so Qt picks fallback faces the way it does for the shown
    // text.
    QTextLayout layout(symbols, edit.plainTextEdit()->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
            // Glyph 0 is the missing-glyph box in a font.
            EXPECT_NE(glyph, 0u) << "missing glyph in " << run.rawFont().familyName().toStdString();
            ++glyphs;
        }
    }
    // One glyph for each of the 34 symbols. Without this check an empty or merged layout would
    // pass the loop above.
    EXPECT_EQ(glyphs, symbols.size());
    const QRawFont fallback = QRawFont::fromFont(QFont(peruka::platform::ControlPicturesFamily()));
    for (const QChar c : symbols)
        EXPECT_TRUE(fallback.supportsCharacter(c)) << std::hex << static_cast<unsigned>(c.unicode());
}

TEST_F(RichEditTest, CountingSeveralTextsAtOnceGivesEachTextsOwnCount)
{
    // Every case above at once, plus binary data in the text notation, whose
    // tilde runs, mixed breaks and characters from fallback fonts are the
    // slow and the tricky case of a document's blocks.
    std::mt19937 rng(7);
    std::string binary(96 * 1024, '\0');
    for (char& b : binary)
        b = static_cast<char>(rng() & 0xFF);
    std::vector<std::string> owned;
    for (const LineCase& c : kLineCases)
        owned.push_back(c.text);
    owned.push_back(peruka::BlockToText(binary, false));
    // The same data begun 1000 bytes later, so two large texts share most of their content but
    // must not be taken for each other.
    owned.push_back(peruka::BlockToText(binary.substr(1000), false));
    for (int pass = 0; pass < 3; ++pass) {
        // Two widths, the second one twice (then from the cache).
        edit.resize(pass == 0 ? 420 : 233, 300);
        QApplication::processEvents();
        // The views point into the strings above, which must not change or move while they are in
        // use.
        std::vector<std::string_view> views(owned.begin(), owned.end());
        const std::vector<std::int64_t> together = edit.countDisplayLines(views);
        ASSERT_EQ(together.size(), owned.size());
        for (std::size_t i = 0; i < owned.size(); ++i) {
            edit.setText(owned[i]);
            // Results come in the order of the texts, so each is checked against the control once
            // it holds that text.
            EXPECT_EQ(together[i], edit.lineCount()) << "text " << i << ", pass " << pass;
            EXPECT_EQ(together[i], widgetLaidOutLines(edit)) << "text " << i << ", pass " << pass;
        }
    }
    EXPECT_TRUE(edit.countDisplayLines(std::vector<std::string_view>{}).empty());
}

TEST_F(RichEditTest, CountsFollowResizeFontWrapAndEdits)
{
    const std::string text = repeat("abc def ghi jkl mno pqr stu vwx yz ", 30) + "\r\n" + dumpOf(256);
    edit.setText(text);
    for (int width : {650, 400, 233}) {
        edit.resize(width, 300);
        QApplication::processEvents();
        EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit)) << "width " << width;
        EXPECT_EQ(edit.lineCount(), edit.countDisplayLines(edit.text())) << "width " << width;
    }
    peruka::platform::FontSpec big;
    big.size = 20;
    edit.setFont(big);
    // No events are processed in between: a new font has to be reflected in the count at once.
    EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit)) << "font";
    edit.setWordWrap(false);
    EXPECT_EQ(edit.lineCount(), edit.countDisplayLines(edit.text())) << "no wrap";
    edit.setWordWrap(true);
    // A paste of many lines far from the view.
    edit.setSelStart(edit.textLength());
    edit.setSelText("\r\n" + repeat("longer words that wrap around the edge ", 40));
    // The new lines lie outside the visible part, where a count that relied on painted lines would
    // miss them.
    EXPECT_EQ(edit.lineCount(), widgetLaidOutLines(edit)) << "after an insert";
}

TEST_F(RichEditTest, WrappedLineQueries)
{
    edit.resize(300, 300);
    QApplication::processEvents();
    const std::string text = repeat("abcdefghij ", 20) + "\r\nend";
    edit.setText(text);
    const std::int64_t lines = edit.lineCount();
    ASSERT_GT(lines, 3);
    // The last line is "end"; the one before is the wrapped paragraph's tail.
    EXPECT_EQ(edit.lineStart(lines - 1), static_cast<std::int64_t>(text.size()) - 3);
    EXPECT_EQ(edit.lineFromPos(static_cast<std::int64_t>(text.size())), lines - 1);
    std::int64_t sum = 0;
    for (std::int64_t l = 0; l < lines; ++l) {
        EXPECT_EQ(edit.lineStart(l), sum) << "line " << l;
        EXPECT_EQ(edit.lineFromPos(sum), l) << "line " << l;
        // A wrapped line's length includes the spaces at its end, so the lengths follow on from
        // each other without gaps. Only the real break before "end" is left out and has to be
        // added as 2 bytes.
        const std::int64_t len = edit.lineLength(sum);
        sum += len + (l == lines - 2 ? 2 : 0); // the paragraph's break
    }
    EXPECT_EQ(sum, static_cast<std::int64_t>(text.size()));
}

TEST_F(RichEditTest, MovingTheCaretUpFromBelowPutsItsLineAtTheTop)
{
    // The window scrolls a line to the top this way: caret to the last line,
    // then to the line wanted.
    edit.resize(700, 300);
    QApplication::processEvents();
    edit.setText(repeat("a line of text that wraps when the window is narrow enough\r\n", 300));
    edit.setSelStart(edit.lineStart(edit.lineCount() - 1));
    // The order matters: coming from below, the view scrolls just far enough to show the line,
    // which puts it at the top. Coming from above it would end up at the bottom.
    edit.setSelStart(edit.lineStart(119));
    EXPECT_EQ(edit.firstVisibleLine(), 119);
    // A position of -1 asks for the line of the caret.
    EXPECT_EQ(edit.lineFromPos(-1), 119);
}

TEST_F(RichEditTest, ScrollingCountsDisplayLines)
{
    edit.setText(repeat("0123456789\r\n", 300));
    edit.scrollLineToTop(120);
    EXPECT_EQ(edit.firstVisibleLine(), 120);
    edit.setSelStart(0);
    edit.scrollCaret();
    EXPECT_EQ(edit.firstVisibleLine(), 0);
}

// ---- keys and flags

TEST_F(RichEditTest, KeyNotificationsComeBeforeTheKeyActs)
{
    edit.setText("abc");
    edit.setSelStart(3);
    std::string seenAtKeyDown;
    int ups = 0;
    QObject::connect(&edit, &RichEdit::keyDown, [&](int, Qt::KeyboardModifiers) { seenAtKeyDown = edit.text(); });
    QObject::connect(&edit, &RichEdit::keyUp, [&](int, Qt::KeyboardModifiers) { ++ups; });
    pressKey(edit, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    // The handler still sees the text without the d, so a listener can rely on the state before
    // the key.
    EXPECT_EQ(seenAtKeyDown, "abc");
    EXPECT_EQ(edit.text(), "abcd");
    EXPECT_EQ(ups, 1);
}

TEST_F(RichEditTest, ClashingWidgetShortcutsDoNotAct)
{
    edit.setText("abc def");
    edit.setSelStart(0);
    // Sent one after the other with no text attached. Any that still acted as an editing command
    // could change the text compared below.
    for (Qt::Key k : {Qt::Key_K, Qt::Key_U, Qt::Key_W, Qt::Key_Y, Qt::Key_H, Qt::Key_D, Qt::Key_S})
        pressKey(edit, k, Qt::ControlModifier);
    pressKey(edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit.text(), "abc def");
    pressKey(edit, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A still selects all 7 bytes, so the keys above are blocked one by one and not Ctrl as a
    // whole.
    EXPECT_EQ(edit.selLength(), 7);
}

TEST_F(RichEditTest, InsertTogglesOverwriteTyping)
{
    edit.setText("abc");
    edit.setSelStart(0);
    pressKey(edit, Qt::Key_Insert);
    EXPECT_TRUE(edit.overwriteMode());
    typeText(edit, QStringLiteral("X"));
    typeText(edit, QString::fromUtf8("é")); // refused: overwrites nothing
    typeText(edit, QStringLiteral("Y"));
    // X replaced the a. The refused é must not use up the b, which is then replaced by Y.
    EXPECT_EQ(edit.text(), "XYc");
    pressKey(edit, Qt::Key_Insert);
    EXPECT_FALSE(edit.overwriteMode());
}

TEST_F(RichEditTest, ModifiedUndoAndChangeNotifications)
{
    int changes = 0;
    QObject::connect(&edit, &RichEdit::changed, [&] { ++changes; });
    edit.setText("abc");
    // Loading a text notifies as well, exactly once.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(edit.modified());
    EXPECT_FALSE(edit.canUndo());
    edit.setSelStart(3);
    typeText(edit, QStringLiteral("d"));
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(edit.modified());
    ASSERT_TRUE(edit.canUndo());
    edit.undo();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(edit.text(), "abc");
    // Undoing back to the loaded state clears the flag again, without a save.
    EXPECT_FALSE(edit.modified());
    edit.setSelText("x");
    // Drops the history but keeps the text, so the x can no longer be undone.
    edit.clearUndo();
    EXPECT_FALSE(edit.canUndo());
    edit.setModified(false);
    EXPECT_FALSE(edit.modified());
}

TEST_F(RichEditTest, TabKeyTypesATab)
{
    edit.setText("");
    pressKey(edit, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    // The key has to go into the text and not move the focus to the next widget.
    EXPECT_EQ(edit.text(), "\t");
}

TEST_F(RichEditTest, MouseDownComesAfterTheCaretMoved)
{
    edit.setText("abc\r\ndef");
    edit.setSelStart(0);
    // Starts at a value no caret can have, so a handler that never ran is told apart from one that
    // saw position 0.
    std::int64_t caretAtMouseDown = -1;
    QObject::connect(&edit, &RichEdit::mouseDown,
                     [&](Qt::MouseButton, Qt::KeyboardModifiers) { caretAtMouseDown = edit.selStart(); });
    QPlainTextEdit* w = edit.plainTextEdit();
    const QRect r = w->cursorRect(QTextCursor(w->document()->findBlockByNumber(1)));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(r.center()) + QPointF(1, 0), w->viewport()->mapToGlobal(r.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Mouse events go to the viewport, the child widget in which a Qt scroll area shows its
    // content.
    QApplication::sendEvent(w->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(r.center()), w->viewport()->mapToGlobal(r.center()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w->viewport(), &release);
    EXPECT_EQ(caretAtMouseDown, 5) << "the start of the second line";
}

TEST_F(RichEditTest, FilesDroppedOnTheEditorGoToTheWindow)
{
    QWidget window;
    // Declared after its parent, so it is destroyed first and the window does not try to delete an
    // object on the stack.
    RichEdit inner(&window);
    QStringList dropped;
    new peruka::platform::FileDropTarget(&window, [&](const QStringList& paths) { dropped = paths; });
    inner.setText("text");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/a.txt")});
    // With text on offer as well, an editor that took the drop would insert the path. The last
    // check makes sure it did not.
    mime.setText(QStringLiteral("file:///tmp/a.txt")); // file managers offer the names as text too
    QWidget* viewport = inner.plainTextEdit()->viewport();
    // The editor leaves file drags alone, so they reach the window.
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The enter has to come first: Qt hands the drop to the widget that accepted the drag.
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(dropped, QStringList({"/tmp/a.txt"}));
    EXPECT_EQ(inner.text(), "text");
}

TEST_F(RichEditTest, SelectionLooksTheSameWithoutFocus)
{
    const QPalette p = edit.plainTextEdit()->palette();
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::HighlightedText), p.color(QPalette::Active, QPalette::HighlightedText));
    // A bar that is always there keeps the text area's width, and so the wrapping, independent of
    // how long the text is.
    EXPECT_EQ(edit.plainTextEdit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(edit.plainTextEdit()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(RichEditTest, FontAndTabWidth)
{
    peruka::platform::FontSpec spec;
    spec.size = 12;
    spec.bold = true;
    edit.setFont(spec);
    EXPECT_EQ(edit.font(), spec);
    EXPECT_EQ(edit.fontHeight(), 16);
    edit.setTabWidth(4);
    const QFontMetricsF fm(edit.plainTextEdit()->font());
    // The tab width is given in characters and measured by the advance of an x in the current
    // font. Half a pixel is allowed for rounding.
    EXPECT_NEAR(edit.plainTextEdit()->tabStopDistance(), 4 * fm.horizontalAdvance(QLatin1Char('x')), 0.5);
}

} // namespace
