// SPDX-License-Identifier: GPL-3.0-or-later
// A large text set on a shown control goes in as its first screen at once
// and the rest after the first paint; its display lines are counted on idle.
// Whatever asks in between gets the answer for the whole text.
#include "platform/RichEdit.h"
#include "RichEditSupport.h"

#include "support/CasePrinter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using peruka::platform::RichEdit;
using namespace peruka::platform::edit_support;

namespace {

// Lines of ASCII and Shift-JIS kanji of varied lengths (some wrap at the
// control's width), ended by `lineBreak`.
std::string MixedLines(std::size_t bytes, const std::string& lineBreak, unsigned seed = 3)
{
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < bytes) {
        const int length = static_cast<int>(random() % 160);
        for (int i = 0; i < length; ++i) {
            if (random() % 4 == 0) {
                s += static_cast<char>(0x88 + random() % 0x10);
                s += static_cast<char>(0x40 + random() % 0x3E);
            } else {
                s += static_cast<char>('a' + random() % 26);
                if (random() % 7 == 0)
                    s += ' ';
            }
        }
        s += lineBreak;
    }
    return s;
}

// Short numbered CR LF lines, none of which wraps.
std::string NumberedLines(std::size_t bytes)
{
    std::string s;
    for (int i = 0; s.size() < bytes; ++i)
        s += "line " + std::to_string(i) + "\r\n";
    return s;
}

// Waits until the control has put the whole text in and counted it.
void WaitForCounts(RichEdit& edit)
{
    QElapsedTimer clock;
    clock.start();
    while (edit.linesPending() && clock.elapsed() < 20000)
        QApplication::processEvents();
}

class RichEditStaged : public ::testing::Test {
protected:
    void SetUp() override
    {
        shown.resize(700, 450);
        shown.show();
        QApplication::processEvents();
    }

    RichEdit shown;
};

// What the control answers about lines and positions.
struct Answers {
    std::vector<std::int64_t> lineOfPos, lengthAtPos, startOfLine;
    std::int64_t lines = 0;
    friend bool operator==(const Answers&, const Answers&) = default;
};

Answers Ask(RichEdit& edit, const std::vector<std::int64_t>& positions, const std::vector<std::int64_t>& lines)
{
    Answers a;
    for (const std::int64_t pos : positions) {
        a.lineOfPos.push_back(edit.lineFromPos(pos));
        a.lengthAtPos.push_back(edit.lineLength(pos));
    }
    for (const std::int64_t line : lines)
        a.startOfLine.push_back(edit.lineStart(line));
    a.lines = edit.lineCount();
    return a;
}

TEST_F(RichEditStaged, LargeTextIsCountedAfterTheFirstPaintAndAnswersAsWholeMeanwhile)
{
    const std::string bytes = MixedLines(400 * 1024, "\r\n");
    shown.setText(bytes);
    ASSERT_TRUE(shown.linesPending());
    // Before any event: the caret's line, its start and length, and
    // positions in the first screen.
    EXPECT_EQ(shown.selStart(), 0);
    EXPECT_EQ(shown.lineFromPos(-1), 0);
    EXPECT_EQ(shown.lineStart(0), 0);
    EXPECT_EQ(shown.textLength(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(shown.bytesAt(0, 16), bytes.substr(0, 16));
    EXPECT_FALSE(shown.modified());
    EXPECT_FALSE(shown.canUndo());
    // Lines and positions anywhere while the counts are pending are those
    // of the whole text counted.
    // Around the end of the first part too: after as many paragraphs as
    // the widget holds so far (the last block is the empty one after the
    // cut's break).
    const int firstPart = shown.findChild<QPlainTextEdit*>()->document()->blockCount() - 1;
    ASSERT_GT(firstPart, 0);
    std::size_t end = 0;
    for (int i = 0; i < firstPart; ++i)
        end = bytes.find("\r\n", end) + 2;
    const auto cut = static_cast<std::int64_t>(end);
    const std::vector<std::int64_t> positions{0,      5000,    cut - 3, cut - 2, cut,
                                              cut + 1, 70000, 300000, static_cast<std::int64_t>(bytes.size())};
    const std::vector<std::int64_t> lines{0, 3, 400, 2000, 5000, 100000};
    const Answers pending = Ask(shown, positions, lines);
    EXPECT_EQ(shown.text(), bytes);
    WaitForCounts(shown);
    EXPECT_EQ(pending, Ask(shown, positions, lines));
    EXPECT_EQ(shown.lineCount(), shown.countDisplayLines(bytes));
    EXPECT_EQ(widgetLaidOutLines(shown), shown.lineCount());
}

TEST_F(RichEditStaged, LinesFromTheFirstScreenNeedNoCountOfTheRest)
{
    const std::string bytes = MixedLines(400 * 1024, "\r\n");
    shown.setText(bytes);
    ASSERT_TRUE(shown.linesPending());
    const std::vector<std::int64_t> positions{0, 100, 2000};
    const std::vector<std::int64_t> lines{0, 1, 20};
    std::vector<std::int64_t> early;
    for (const std::int64_t pos : positions)
        early.push_back(shown.lineFromPos(pos));
    for (const std::int64_t line : lines)
        early.push_back(shown.lineStart(line));
    EXPECT_TRUE(shown.linesPending());
    WaitForCounts(shown);
    std::vector<std::int64_t> late;
    for (const std::int64_t pos : positions)
        late.push_back(shown.lineFromPos(pos));
    for (const std::int64_t line : lines)
        late.push_back(shown.lineStart(line));
    EXPECT_EQ(early, late);
}

TEST_F(RichEditStaged, RestGoesInAfterThePaintWithoutAnUndoStepOrAChange)
{
    const std::string bytes = MixedLines(300 * 1024, "\n");
    int changes = 0;
    int counted = 0;
    QObject::connect(&shown, &RichEdit::changed, [&] { ++changes; });
    QObject::connect(&shown, &RichEdit::linesCounted, [&] { ++counted; });
    shown.setText(bytes);
    ASSERT_TRUE(shown.linesPending());
    EXPECT_EQ(changes, 1);
    WaitForCounts(shown);
    EXPECT_FALSE(shown.linesPending());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(counted, 1);
    EXPECT_FALSE(shown.modified());
    EXPECT_FALSE(shown.canUndo());
    EXPECT_EQ(shown.text(), bytes);
    EXPECT_EQ(shown.lineCount(), shown.countDisplayLines(bytes));
}

// A caret put deep into a block just shown (a match found there) is shown
// without counting the lines before it, and stays shown, on the same
// line, when their counts (wrapped lines among them) come in.
TEST_F(RichEditStaged, CaretScrolledIntoViewBeforeTheCountsStaysInViewAfterThem)
{
    const std::string bytes = MixedLines(400 * 1024, "\r\n");
    shown.setText(bytes);
    ASSERT_TRUE(shown.linesPending());
    const auto pos = static_cast<std::int64_t>(bytes.find("\r\n", 300 * 1024) + 2);
    shown.setSelStart(pos);
    shown.scrollCaret();
    QPlainTextEdit* widget = shown.findChild<QPlainTextEdit*>();
    const auto caretShown = [&] { return widget->viewport()->rect().contains(widget->cursorRect()); };
    QApplication::processEvents();
    EXPECT_TRUE(caretShown());
    const auto topBlock = [&] { return widget->cursorForPosition(QPoint(0, 0)).block(); };
    const int top = topBlock().blockNumber();
    WaitForCounts(shown);
    EXPECT_TRUE(caretShown());
    EXPECT_EQ(topBlock().blockNumber(), top);
    EXPECT_EQ(shown.selStart(), pos);
    // The line at the top is one of the top block's (it may be scrolled
    // part of the way into a wrapped paragraph).
    const QTextBlock block = topBlock();
    EXPECT_GE(shown.firstVisibleLine(), block.firstLineNumber());
    EXPECT_LT(shown.firstVisibleLine(), block.firstLineNumber() + block.lineCount());
}

// The first part is what the first paint needs: a screenful however tall
// the control, and far less than the whole text.
TEST_F(RichEditStaged, FirstPartFillsTheScreenOfAnyHeight)
{
    const std::string bytes = NumberedLines(300 * 1024);
    const auto paragraphs = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
    for (const int height : {200, 450, 1600}) {
        shown.resize(700, height);
        QApplication::processEvents();
        shown.setText(bytes);
        ASSERT_TRUE(shown.linesPending()) << height;
        QPlainTextEdit* widget = shown.findChild<QPlainTextEdit*>();
        const int onScreen = widget->viewport()->height() / widget->fontMetrics().lineSpacing() + 1;
        const int firstPart = widget->document()->blockCount() - 1;
        EXPECT_GT(firstPart, onScreen) << height;
        EXPECT_LT(firstPart, paragraphs / 10) << height;
        WaitForCounts(shown);
        EXPECT_EQ(shown.text(), bytes) << height;
    }
}

// A line put at the top near the end of the first part has a screen of
// lines under it at once, not only after the paint.
TEST_F(RichEditStaged, LineScrolledToTheTopNearTheFirstPartsEndHasAScreenBelowIt)
{
    const std::string bytes = NumberedLines(300 * 1024);
    shown.setText(bytes);
    ASSERT_TRUE(shown.linesPending());
    auto* widget = shown.findChild<QPlainTextEdit*>();
    const int firstPart = widget->document()->blockCount();
    const int onScreen = widget->viewport()->height() / widget->fontMetrics().lineSpacing();
    shown.scrollLineToTop(firstPart - 3);
    EXPECT_GE(widget->document()->blockCount(), firstPart - 3 + onScreen);
    EXPECT_EQ(shown.firstVisibleLine(), firstPart - 3);
    WaitForCounts(shown);
    EXPECT_EQ(shown.text(), bytes);
}

TEST_F(RichEditStaged, ScrollBarHasItsWholeRangeBeforeTheRestIsIn)
{
    // Lines that never wrap, as a dump's: the bar is as it will be.
    const std::string bytes = NumberedLines(300 * 1024);
    shown.setText(bytes);
    ASSERT_TRUE(shown.linesPending());
    QScrollBar* bar = shown.findChild<QPlainTextEdit*>()->verticalScrollBar();
    const int early = bar->maximum();
    WaitForCounts(shown);
    EXPECT_EQ(bar->maximum(), early);
    EXPECT_GT(early, 10000);
}

struct StagedCase {
    const char* name;
    std::string bytes;
    friend void PrintTo(const StagedCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<StagedCase> StagedCases()
{
    const std::string head = MixedLines(80 * 1024, "\r\n", 5);
    const std::string tail = MixedLines(40 * 1024, "\r\n", 6);
    return {
        // Lone LF and CR after the cut: a second and a third kind of break
        // first met in the rest.
        {"KindsMetInTheRest", head + "a\nb\rc\r\nd\re\n" + tail},
        // A run long enough to be shown in pieces after the cut.
        {"LongRunInTheRest", head + std::string(50000, 'x') + "\r\n" + tail},
        // Long runs in the first screen, and long runs with other kinds of
        // break after the cut.
        {"LongRunFirst", std::string(20000, 'y') + "\r\n" + head + tail},
        {"LongRunAndKindsInTheRest", head + std::string(30000, 'z') + "\nq\rw\r\n" + std::string(9000, 'v') + tail},
        // The rest begins with a lead byte whose trail is a break.
        {"LeadBeforeBreak", head + "\x82\r\n\x82" + tail + "\x82"},
        {"EndsWithABreak", head + tail + "\r\n\r\n"},
        {"OnlyBreaks", std::string(200 * 1024, '\n')},
        {"LoneCrParagraphs", MixedLines(150 * 1024, "\r", 8)},
    };
}

class RichEditStagedCases : public RichEditStaged, public ::testing::WithParamInterface<StagedCase> {};

TEST_P(RichEditStagedCases, BytesAndLinesAreThoseOfTheWholeText)
{
    const std::string& bytes = GetParam().bytes;
    shown.setText(bytes);
    ASSERT_TRUE(shown.linesPending());
    WaitForCounts(shown);
    EXPECT_EQ(shown.text(), bytes);
    EXPECT_EQ(shown.lineCount(), shown.countDisplayLines(bytes));
    EXPECT_EQ(widgetLaidOutLines(shown), shown.lineCount());
    // An edit at the end and one undo.
    shown.select(shown.textLength(), 0);
    shown.setSelText("END");
    EXPECT_EQ(shown.text(), bytes + "END");
    shown.undo();
    EXPECT_EQ(shown.text(), bytes);
}

// The caret put on the last line of a block just shown (the way Page Up
// into the block before puts it) without counting the lines before it.
TEST_P(RichEditStagedCases, LastLineStartNeedsNoCountAndIsThatOfTheLastLine)
{
    const std::string& bytes = GetParam().bytes;
    shown.setText(bytes);
    ASSERT_TRUE(shown.linesPending());
    EXPECT_TRUE(shown.lineKnownAt(0));
    EXPECT_FALSE(shown.lineKnownAt(shown.textLength()));
    const std::int64_t early = shown.lastLineStart();
    EXPECT_TRUE(shown.linesPending()) << "the lines before it are counted later";
    WaitForCounts(shown);
    EXPECT_TRUE(shown.lineKnownAt(shown.textLength()));
    EXPECT_EQ(early, shown.lineStart(shown.lineCount() - 1));
}

INSTANTIATE_TEST_SUITE_P(Texts, RichEditStagedCases, ::testing::ValuesIn(StagedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A text put in at once, wrapped or not, ending in a break or not.
TEST(RichEditLastLine, LastLineStartIsThatOfTheLastLine)
{
    RichEdit edit;
    edit.resize(300, 200);
    edit.show();
    for (const bool wrap : {false, true}) {
        edit.setWordWrap(wrap);
        for (const std::string& bytes : {std::string(), std::string("one line"), std::string("a\r\nb\r\n"),
                                         std::string("a\r\n") + std::string(3000, 'w'), std::string(5000, 'x')}) {
            edit.setText(bytes);
            EXPECT_EQ(edit.lastLineStart(), edit.lineStart(edit.lineCount() - 1))
                << "wrap " << wrap << ", " << bytes.size() << " bytes";
        }
    }
}

// A text shown from its end (the block paged up into) goes in the other
// way round: its last screen first, the head before it after the paint.
std::vector<StagedCase> EndCases()
{
    const std::string head = MixedLines(100 * 1024, "\r\n", 9);
    const std::string tail = MixedLines(3 * 1024, "\r\n", 10);
    std::string thirds;
    while (thirds.size() < 120 * 1024)
        thirds += "abc\r\ndef\nghi\r";
    std::vector<StagedCase> cases = StagedCases();
    cases.insert(cases.end(), {
        // A second kind met in the head; the end holds it and a third kind.
        {"KindsMetInTheHead", "a\r\nb\nc\r\n" + head + "c\rd\ne\r\n" + tail},
        // The end holds a second kind that the head never met.
        {"SecondKindOnlyAtTheEnd", head + "c\nd\r\n" + tail},
        // Paragraphs of LF and of CR, each with a second kind in the head
        // and a third at the end.
        {"LfParagraphsCrLfInTheHead",
         "a\nb\r\nc\n" + MixedLines(100 * 1024, "\n", 12) + "d\re\r\nf\n" + MixedLines(3 * 1024, "\n", 13)},
        {"CrParagraphsLfInTheHead",
         "a\rb\nc\r" + MixedLines(100 * 1024, "\r", 14) + "d\r\ne\nf\r" + MixedLines(3 * 1024, "\r", 15)},
        {"ThirdKindsOnBothSides", thirds},
        // A run shown in pieces before the end, and one that is the end.
        {"LongRunInTheHead", head + std::string(50000, 'x') + "\r\n" + MixedLines(40 * 1024, "\r\n", 11)},
        {"LongRunIsTheEnd", head + std::string(50000, 'x')},
        {"WrappedLinesAtTheEnd", head + std::string(3000, 'w') + "\r\n" + std::string(2000, 'v') + "\r\n" + tail},
    });
    return cases;
}

class RichEditStagedEnd : public RichEditStaged, public ::testing::WithParamInterface<StagedCase> {};

// Before any event the control answers as for the whole text: the caret on
// the last line, the bytes there, the length; lines and positions anywhere
// (which put the head in); and after the counts the same, with the view
// that the whole text shown at once would have.
TEST_P(RichEditStagedEnd, AnswersAndViewAreThoseOfTheWholeText)
{
    const std::string& bytes = GetParam().bytes;
    RichEdit whole;
    whole.resize(shown.size());
    whole.show();
    QApplication::processEvents();
    whole.setText(bytes);
    WaitForCounts(whole);
    whole.setSelStart(whole.lineStart(whole.lineCount() - 1));
    whole.scrollCaret();
    QApplication::processEvents();

    shown.setTextAtEnd(bytes);
    ASSERT_TRUE(shown.linesPending());
    EXPECT_EQ(shown.selStart(), whole.selStart());
    EXPECT_EQ(shown.textLength(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(shown.bytesAt(shown.selStart(), 40), whole.bytesAt(whole.selStart(), 40));
    EXPECT_FALSE(shown.lineKnownAt(-1));
    EXPECT_FALSE(shown.modified());
    EXPECT_FALSE(shown.canUndo());
    QPlainTextEdit* widget = shown.findChild<QPlainTextEdit*>();
    ASSERT_LT(widget->document()->characterCount(), static_cast<int>(bytes.size()) / 2) << "only the end is in";
    QApplication::processEvents();
    WaitForCounts(shown);
    EXPECT_EQ(shown.text(), bytes);
    EXPECT_EQ(shown.selStart(), whole.selStart());
    EXPECT_EQ(shown.firstVisibleLine(), whole.firstVisibleLine());
    EXPECT_EQ(shown.lineCount(), shown.countDisplayLines(bytes));
    EXPECT_EQ(widgetLaidOutLines(shown), shown.lineCount());
    // The same kinds of break stand for paragraphs and for lines.
    EXPECT_EQ(widget->document()->blockCount(), whole.plainTextEdit()->document()->blockCount());
    EXPECT_FALSE(shown.modified());
    EXPECT_FALSE(shown.canUndo());

    // Asked before the head is in, anywhere in the text.
    const auto n = static_cast<std::int64_t>(bytes.size());
    const std::vector<std::int64_t> positions{0, 1, 5000, n / 2, n - 5000, n - 1, n};
    const std::vector<std::int64_t> lines{0, 3, 400, shown.lineCount() - 1, shown.lineCount() + 5};
    const Answers settled = Ask(shown, positions, lines);
    shown.setTextAtEnd(bytes);
    ASSERT_TRUE(shown.linesPending());
    EXPECT_EQ(Ask(shown, positions, lines), settled);
    EXPECT_EQ(shown.text(), bytes);
    // An edit at the end and one undo.
    shown.select(shown.textLength(), 0);
    shown.setSelText("END");
    EXPECT_EQ(shown.text(), bytes + "END");
    shown.undo();
    EXPECT_EQ(shown.text(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Texts, RichEditStagedEnd, ::testing::ValuesIn(EndCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RichEditStaged, HeadGoesInAfterThePaintWithTheViewKept)
{
    const std::string bytes = MixedLines(400 * 1024, "\r\n");
    int changes = 0;
    int counted = 0;
    QObject::connect(&shown, &RichEdit::changed, [&] { ++changes; });
    QObject::connect(&shown, &RichEdit::linesCounted, [&] { ++counted; });
    shown.setTextAtEnd(bytes);
    ASSERT_TRUE(shown.linesPending());
    QPlainTextEdit* widget = shown.findChild<QPlainTextEdit*>();
    const auto topText = [&] { return widget->cursorForPosition(QPoint(0, 0)).block().text(); };
    const auto caretShown = [&] { return widget->viewport()->rect().contains(widget->cursorRect()); };
    const QString top = topText();
    EXPECT_TRUE(caretShown());
    const std::int64_t caret = shown.selStart();
    WaitForCounts(shown);
    EXPECT_EQ(topText(), top);
    EXPECT_TRUE(caretShown());
    EXPECT_EQ(shown.selStart(), caret);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(shown.text(), bytes);
}

TEST_F(RichEditStaged, TypingBeforeTheHeadIsInEditsTheWholeText)
{
    const std::string bytes = MixedLines(200 * 1024, "\r\n") + "last";
    shown.setTextAtEnd(bytes);
    ASSERT_TRUE(shown.linesPending());
    auto* widget = shown.findChild<QPlainTextEdit*>();
    ASSERT_NE(widget, nullptr);
    QKeyEvent z(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Z"));
    QApplication::sendEvent(widget, &z);
    const std::size_t lastLine = bytes.size() - 4;
    EXPECT_EQ(shown.text(), bytes.substr(0, lastLine) + "Z" + "last");
    shown.undo();
    EXPECT_EQ(shown.text(), bytes);
}

// A short text, or one on a control not shown, goes in at once.
TEST(RichEditAtEnd, SmallTextGoesInAtOnceWithTheCaretOnTheLastLine)
{
    RichEdit edit;
    edit.resize(300, 200);
    edit.show();
    for (const std::string& bytes : {std::string(), std::string("one line"), std::string("a\r\nb\r\n"),
                                     std::string("a\r\n") + std::string(3000, 'w')}) {
        edit.setTextAtEnd(bytes);
        EXPECT_FALSE(edit.linesPending()) << bytes.size();
        EXPECT_EQ(edit.selStart(), edit.lineStart(edit.lineCount() - 1)) << bytes.size();
        EXPECT_EQ(edit.text(), bytes);
    }
}

TEST_F(RichEditStaged, TypingBeforeTheRestIsInEditsTheWholeText)
{
    const std::string bytes = MixedLines(200 * 1024, "\r\n");
    shown.setText(bytes);
    ASSERT_TRUE(shown.linesPending());
    // The widget itself, not through the control's accessor (which puts
    // the whole text in).
    auto* widget = shown.findChild<QPlainTextEdit*>();
    ASSERT_NE(widget, nullptr);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(widget, &end);
    QKeyEvent z(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Z"));
    QApplication::sendEvent(widget, &z);
    EXPECT_EQ(shown.text(), bytes + "Z");
    shown.undo();
    EXPECT_EQ(shown.text(), bytes);
}

// A new text in place of one of many paragraphs goes into a new document
// (the old one freed after the paint): laid out with the control's font,
// tabs and wrap, as in a control that never held the old text, and edited
// and undone as any.
TEST_F(RichEditStaged, NewTextInPlaceOfALargeOneIsLaidOutAsInAFreshControl)
{
    peruka::platform::FontSpec font;
    font.size = 15;
    const auto setUp = [&](RichEdit& edit) {
        edit.setFont(font);
        edit.setTabWidth(3);
        edit.setWordWrap(true);
    };
    setUp(shown);
    shown.setText(MixedLines(200 * 1024, "\r\n"));
    WaitForCounts(shown);
    auto* widget = shown.findChild<QPlainTextEdit*>();
    QPointer<QTextDocument> old = widget->document();
    ASSERT_GT(old->blockCount(), 1500);

    std::string next;
    for (int i = 0; next.size() < 100 * 1024; ++i)
        next += std::string(static_cast<std::size_t>(i % 9), '\t') + "x\t" + std::string(static_cast<std::size_t>(i % 131), 'w')
              + "\r\n";
    shown.setText(next);
    RichEdit fresh;
    fresh.resize(shown.size());
    setUp(fresh);
    fresh.show();
    QApplication::processEvents();
    fresh.setText(next);
    WaitForCounts(shown);
    WaitForCounts(fresh);
    EXPECT_TRUE(old.isNull()) << "the old document is freed";

    EXPECT_EQ(shown.text(), next);
    EXPECT_EQ(shown.lineCount(), fresh.lineCount());
    QTextDocument* mine = widget->document();
    QTextDocument* theirs = fresh.findChild<QPlainTextEdit*>()->document();
    ASSERT_EQ(mine->blockCount(), theirs->blockCount());
    auto* myLayout = qobject_cast<QPlainTextDocumentLayout*>(mine->documentLayout());
    auto* theirLayout = qobject_cast<QPlainTextDocumentLayout*>(theirs->documentLayout());
    for (int i = 0; i < 300; ++i) {
        const QTextBlock a = mine->findBlockByNumber(i);
        const QTextBlock b = theirs->findBlockByNumber(i);
        myLayout->ensureBlockLayout(a);
        theirLayout->ensureBlockLayout(b);
        ASSERT_EQ(a.layout()->lineCount(), b.layout()->lineCount()) << i;
        EXPECT_EQ(a.layout()->lineAt(0).naturalTextWidth(), b.layout()->lineAt(0).naturalTextWidth()) << i;
    }
    EXPECT_FALSE(shown.canUndo());
    EXPECT_FALSE(shown.modified());
    QKeyEvent z(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Z"));
    QApplication::sendEvent(widget, &z);
    EXPECT_EQ(shown.text(), "Z" + next);
    EXPECT_TRUE(shown.modified());
    shown.undo();
    EXPECT_EQ(shown.text(), next);
}

// Texts set one after another with no paint between hold one spare
// document, not one each.
TEST_F(RichEditStaged, TextsSetWithoutAPaintBetweenKeepOneOldDocumentAtMost)
{
    auto* widget = shown.findChild<QPlainTextEdit*>();
    const std::string bytes = NumberedLines(300 * 1024);
    shown.setText(bytes);
    WaitForCounts(shown);
    QPointer<QTextDocument> first = widget->document();
    shown.setText(bytes);
    EXPECT_EQ(shown.text(), bytes); // the whole text in, no paint
    QPointer<QTextDocument> second = widget->document();
    ASSERT_FALSE(first.isNull()) << "kept for after the paint";
    shown.setText(bytes);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(second.isNull());
    WaitForCounts(shown);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(shown.text(), bytes);
}

TEST_F(RichEditStaged, NewTextDropsTheRestOfTheOld)
{
    shown.setText(MixedLines(200 * 1024, "\r\n"));
    ASSERT_TRUE(shown.linesPending());
    shown.setText("short\r\ntext");
    EXPECT_FALSE(shown.linesPending());
    QApplication::processEvents();
    EXPECT_EQ(shown.text(), "short\r\ntext");
    EXPECT_EQ(shown.lineCount(), 2);
}

} // namespace
