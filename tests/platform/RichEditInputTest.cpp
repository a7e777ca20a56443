// SPDX-License-Identifier: GPL-3.0-or-later
// Text that comes into the editor control from the user (typed, composed,
// pasted, dropped): what the code page cannot store is left out and named,
// the rest enters as the bytes it will be stored as.
#include "platform/RichEdit.h"
#include "RichEditSupport.h"

#include "support/CasePrinter.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using peruka::platform::RichEdit;
using namespace peruka::platform::edit_support;

namespace {

QString refusal(const QString& shown)
{
    return QStringLiteral("\"%1\" は Shift-JIS で表せません").arg(shown);
}

// ---- the ways text comes in

void putText(const QString& text)
{
    auto* mime = new QMimeData;
    mime->setText(text);
    QApplication::clipboard()->setMimeData(mime);
}

void typeKey(RichEdit& edit, const QString& text)
{
    typeText(edit, text);
}

// AltGr on some layouts arrives as Ctrl+Alt with the character's text.
void typeCtrlAlt(RichEdit& edit, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::ControlModifier | Qt::AltModifier, text);
    QApplication::sendEvent(edit.plainTextEdit(), &press);
}

void commitComposed(RichEdit& edit, const QString& text)
{
    QInputMethodEvent preedit(QStringLiteral("x"), {});
    QApplication::sendEvent(edit.plainTextEdit(), &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit.plainTextEdit(), &commit);
}

// A commit with no composing before it, as a character picker sends.
void commitAtOnce(RichEdit& edit, const QString& text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit.plainTextEdit(), &commit);
}

void paste(RichEdit& edit, const QString& text)
{
    putText(text);
    edit.paste();
}

// Dropped at the top left corner, on the first line.
void drop(RichEdit& edit, const QString& text)
{
    QMimeData mime;
    mime.setText(text);
    QWidget* viewport = edit.plainTextEdit()->viewport();
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent dropped(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dropped);
}

struct Way {
    const char* name;
    void (*enter)(RichEdit&, const QString&);
};

const Way kWays[] = {
    {"Typed", typeKey},
    {"TypedWithCtrlAlt", typeCtrlAlt},
    {"Composed", commitComposed},
    {"CommittedAtOnce", commitAtOnce},
    {"Pasted", paste},
    {"Dropped", drop},
};

// ---- what comes in

struct Input {
    const char* name;
    std::u16string text;
    std::string bytes;     // what enters
    const char16_t* named; // the character the message names; nullptr: no message
};

std::string operator""_b(const char* s, std::size_t n)
{
    return std::string(s, n);
}

const Input kInputs[] = {
    {"AllFit", u"日本ｱa\t", "\x93\xFA\x96\x7B\xB1" "a\t"_b, nullptr},
    {"Emoji", u"a\U0001F600b", "ab", u"\U0001F600"},
    {"Euro", u"\u20AC100", "100", u"\u20AC"},
    {"FirstOfSeveralIsNamed", u"caf\u00E9\U0001F600!", "caf!", u"\u00E9"},
    {"LoneHighSurrogate", u"x\xD800y", "xy", u"U+D800"},
    {"LoneLowSurrogate", u"\xDC00z", "z", u"U+DC00"},
    {"Nul", std::u16string(u"6\0" "7", 3), "67", u"U+0000"},
    {"NothingLeft", u"\U0001F600\u20AC", "", u"\U0001F600"},
};

struct Case {
    Way way;
    Input input;
    friend void PrintTo(const Case& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.way.name)("input", c.input.name)("bytes", c.input.bytes);
    }
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const Way& way : kWays)
        for (const Input& input : kInputs)
            cases.push_back({way, input});
    return cases;
}

QString textOf(const Input& input)
{
    return QString::fromUtf16(input.text.data(), static_cast<qsizetype>(input.text.size()));
}

class RichEditInputTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        edit.resize(500, 300);
        edit.show();
        QApplication::processEvents();
        QObject::connect(&edit, &RichEdit::inputRefused, [this](const QString& m) { messages.push_back(m); });
    }
    RichEdit edit;
    std::vector<QString> messages;
};

TEST_P(RichEditInputTest, KeepsWhatFitsAndNamesTheFirstCharacterLeftOut)
{
    const Case& c = GetParam();
    // An empty first line, so that the drop lands where the caret is.
    const std::string before = "\r\nend";
    edit.setText(before);
    c.way.enter(edit, textOf(c.input));

    EXPECT_EQ(hex(edit.text()), hex(c.input.bytes + before));
    std::vector<QString> expected;
    if (c.input.named)
        expected.push_back(refusal(QString::fromUtf16(c.input.named)));
    EXPECT_EQ(messages, expected);

    // What entered is one step, undone as any other.
    if (c.input.bytes.empty()) {
        EXPECT_FALSE(edit.canUndo()) << "nothing entered, nothing to undo";
        EXPECT_FALSE(edit.modified());
    } else {
        ASSERT_TRUE(edit.canUndo());
        edit.undo();
        EXPECT_EQ(hex(edit.text()), hex(before));
        edit.redo();
        EXPECT_EQ(hex(edit.text()), hex(c.input.bytes + before));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, RichEditInputTest, ::testing::ValuesIn(allCases()), [](const auto& info) {
    return std::string(info.param.way.name) + "_" + info.param.input.name;
});

// ---- input with nothing left

class RichEditRefusedTest : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override
    {
        edit.resize(500, 300);
        edit.show();
        QApplication::processEvents();
        QObject::connect(&edit, &RichEdit::inputRefused, [this](const QString& m) { messages.push_back(m); });
    }
    RichEdit edit;
    std::vector<QString> messages;
};

// The selection would have been replaced by what entered; with nothing
// left it stays, selected, and the overwrite mode overwrites nothing.
TEST_P(RichEditRefusedTest, LeavesTheSelectionAndTheCharacterAfterTheCaret)
{
    const Way& way = GetParam();
    edit.setText("keep this");
    edit.select(5, 4);
    way.enter(edit, QString::fromUtf8("😀"));
    EXPECT_EQ(edit.text(), "keep this");
    EXPECT_EQ(edit.selStart(), 5);
    EXPECT_EQ(edit.selLength(), 4);
    EXPECT_FALSE(edit.canUndo());
    EXPECT_EQ(messages, std::vector<QString>{refusal(QString::fromUtf8("😀"))});

    edit.setText("abc");
    edit.setSelStart(1);
    edit.setOverwriteMode(true);
    way.enter(edit, QString::fromUtf8("é"));
    EXPECT_EQ(edit.text(), "abc");
    EXPECT_EQ(edit.selStart(), 1);
}

// Dropping puts the caret where the text lands, and composing replaces the
// selection as it starts, so neither has a selection of its own to keep.
const Way kSelectingWays[] = {kWays[0], kWays[1], kWays[3], kWays[4]};

INSTANTIATE_TEST_SUITE_P(Ways, RichEditRefusedTest, ::testing::ValuesIn(kSelectingWays),
                         [](const auto& info) { return std::string(info.param.name); });

class RichEditInputMiscTest : public RichEditRefusedTest {};

// A view takes nothing, so it refuses nothing either.
TEST_F(RichEditInputMiscTest, AViewTakesNoInputAndNamesNothing)
{
    edit.setText("view");
    edit.setViewOnly(true);
    for (const Way& way : kWays) {
        way.enter(edit, QString::fromUtf8("a😀"));
        EXPECT_EQ(edit.text(), "view") << way.name;
    }
    EXPECT_TRUE(messages.empty());
}

// A copy inside the program carries the exact bytes, substitutes and all,
// beside the plain text for other programs, and its paste takes the bytes:
// nothing of it is refused.
TEST_F(RichEditInputMiscTest, ACopyFromTheControlPastesBackWithoutARefusal)
{
    const std::string bytes = "<\x81\x20\x87\x90\x85\x40\xFF\x01>"_b;
    edit.setText(bytes);
    edit.selectAll();
    edit.copy();
    ASSERT_TRUE(QApplication::clipboard()->text().contains(QChar(0xFFFD)));
    edit.setSelStart(edit.textLength());
    edit.paste();
    EXPECT_EQ(hex(edit.text()), hex(bytes + bytes));
    EXPECT_TRUE(messages.empty());
}

// Line breaks are no characters of their own: every kind enters as the
// text's paragraph break, never refused.
TEST_F(RichEditInputMiscTest, LineBreaksOfEveryKindEnterBesideARefusal)
{
    edit.setText("x\r\ny");
    edit.setSelStart(1);
    paste(edit, QStringLiteral("1\n2\r3") + QChar(0x2028) + QStringLiteral("4") + QChar(0x2029)
                    + QString::fromUtf8("😀5"));
    EXPECT_EQ(hex(edit.text()), hex("x1\r\n2\r\n3\r\n4\r\n5\r\ny"_b));
    EXPECT_EQ(messages, std::vector<QString>{refusal(QString::fromUtf8("😀"))});
}

// A text with a break of a third kind takes a composed break in blocks of
// the control's own; the refusal is the same.
TEST_F(RichEditInputMiscTest, ACommitWithABreakIntoAThirdKindTextRefusesAlike)
{
    const std::string before = "a\r\nb\nc\rd"_b;
    edit.setText(before);
    edit.setSelStart(0);
    commitComposed(edit, QString::fromUtf8("1\n😀2"));
    EXPECT_EQ(hex(edit.text()), hex("1\r\n2"_b + before));
    EXPECT_EQ(messages, std::vector<QString>{refusal(QString::fromUtf8("😀"))});
    edit.undo();
    EXPECT_EQ(hex(edit.text()), hex(before));
}

} // namespace
