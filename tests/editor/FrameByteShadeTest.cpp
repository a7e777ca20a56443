// SPDX-License-Identifier: GPL-3.0-or-later
// The window's byte colouring: on from the first start, following the mode,
// and the bytes changed since the load or the last save marked, exactly
// those, in dump, binary and text modes.
#include "editor/FrameFixture.h"

#include "editor/ByteShade.h"
#include "model/ChangedBytes.h"
#include "dialogs/Setting.h"
#include "platform/ByteHighlighter.h"

#include <QAction>
#include <QTextBlock>
#include <QTextDocument>

namespace peruka {
namespace {

using testing::FrameFixture;
using testing::SessionFixture;

class FrameByteShade : public FrameFixture {
protected:
    platform::ByteColoring& Coloring() const { return form->ByteShade1->Coloring(); }

    void Command(const char* handler)
    {
        QAction* action = form->MenuItem(handler);
        ASSERT_NE(action, nullptr) << handler;
        action->trigger();
    }

    // Styles what is in view, as the next paint would.
    void Paint()
    {
        Edit().refreshDump();
        QApplication::processEvents();
        Coloring().restyleVisible();
    }

    QTextCharFormat FormatAt(int line, int column) const
    {
        return Coloring().formatAt(Edit().plainTextEdit()->document()->findBlockByNumber(line), column);
    }
    bool Marked(int line, int column) const
    {
        const QTextCharFormat f = FormatAt(line, column);
        return f.underlineStyle() == QTextCharFormat::SingleUnderline
            && f.underlineColor() == Coloring().colors().changed;
    }
    // The dump slots (line, slot 1..16) whose pair is underlined, on `lines`.
    std::vector<std::pair<int, int>> MarkedSlots(int lines) const
    {
        std::vector<std::pair<int, int>> out;
        for (int line = 0; line < lines; ++line)
            for (int slot = 1; slot <= 16; ++slot)
                if (Marked(line, 3 * slot + 7))
                    out.emplace_back(line, slot);
        return out;
    }

    void Caret(int line, int column)
    {
        Key(Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < line; ++i)
            Key(Qt::Key_Down);
        for (int i = 0; i < column; ++i)
            Key(Qt::Key_Right);
    }
};

std::string Letters48()
{
    std::string bytes;
    for (int i = 0; i < 48; ++i)
        bytes.push_back(static_cast<char>('@' + i % 32));
    return bytes;
}

using Slots = std::vector<std::pair<int, int>>;

TEST_F(FrameByteShade, DumpMarksExactlyTheChangedBytesUntilUndoOrSave)
{
    const QString path = Open(Letters48());
    form->SwitchMode(TMode::Dump);
    Paint();
    ASSERT_EQ(Coloring().mode(), platform::ByteColoring::Mode::Dump);
    EXPECT_EQ(MarkedSlots(3), Slots{});

    // Two bytes overtyped, one in each of two lines.
    Edit().setOverwriteMode(true);
    Caret(0, 10 + 3 * 2); // slot 3
    Type(QStringLiteral("00"));
    Caret(1, 10 + 3 * 15); // slot 16
    Type(QStringLiteral("7"));
    Paint();
    EXPECT_EQ(MarkedSlots(3), (Slots{{0, 3}, {1, 16}}));
    // The character of a marked byte is marked too.
    EXPECT_TRUE(Marked(0, 59 + 2));
    EXPECT_FALSE(Marked(0, 59 + 3));

    // Undone: the marks go with the edits.
    Command("Undo1Click");
    Paint();
    EXPECT_EQ(MarkedSlots(3), (Slots{{0, 3}}));
    while (Edit().canUndo())
        Command("Undo1Click");
    Paint();
    EXPECT_EQ(MarkedSlots(3), Slots{});

    // Changed again and saved: nothing marked; an edit after the save marks
    // its byte alone.
    Caret(2, 10);
    Type(QStringLiteral("41"));
    Paint();
    EXPECT_EQ(MarkedSlots(3), (Slots{{2, 1}}));
    Command("Save1Click");
    Paint();
    EXPECT_EQ(MarkedSlots(3), Slots{});
    Caret(0, 10);
    Type(QStringLiteral("5")); // 40 to 50
    Paint();
    EXPECT_EQ(MarkedSlots(3), (Slots{{0, 1}}));
}

TEST_F(FrameByteShade, DumpInsertionMarksTheInsertedBytesOnly)
{
    Open(Letters48());
    form->SwitchMode(TMode::Dump);
    Edit().setOverwriteMode(false);
    Caret(1, 10 + 3 * 4); // slot 5 of line 1
    Type(QStringLiteral("0102"));
    Paint();
    EXPECT_EQ(MarkedSlots(4), (Slots{{1, 5}, {1, 6}}));
}

TEST_F(FrameByteShade, BinaryModeColoursWithWordWrapAndMarksChanges)
{
    // Long lines that wrap; a zero byte on the second paragraph.
    std::string bytes(300, 'a');
    bytes += "\r\n";
    bytes += std::string(200, 'b');
    bytes[302 + 150] = '\0';
    Open(bytes);
    form->SwitchMode(TMode::Binary);
    ASSERT_TRUE(Edit().wordWrap());
    Paint();
    ASSERT_EQ(Coloring().mode(), platform::ByteColoring::Mode::Binary);
    const QTextCharFormat f = FormatAt(1, 150);
    ASSERT_TRUE(f.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(f.foreground().color(), Coloring().colors().of(ByteClass::Zero));
    EXPECT_FALSE(FormatAt(1, 149).hasProperty(QTextFormat::ForegroundBrush));

    // An overtyped character of the second paragraph is marked, alone.
    Edit().select(302 + 10, 1);
    Edit().setSelText("Z");
    Paint();
    for (int col : {9, 10, 11})
        EXPECT_EQ(Marked(1, col), col == 10) << col;
    EXPECT_FALSE(Marked(0, 10));
}

TEST_F(FrameByteShade, TextModeMarksTypedText)
{
    Open("first line\r\nsecond line\r\n", "doc.txt");
    Paint();
    EXPECT_EQ(Coloring().mode(), platform::ByteColoring::Mode::Text);
    Edit().setSelStart(12 + 7); // before "line" of the second line
    Type(QStringLiteral("new "));
    Paint();
    for (int col = 5; col <= 12; ++col)
        EXPECT_EQ(Marked(1, col), col >= 7 && col < 11) << col;
    EXPECT_FALSE(Marked(0, 0));
}

TEST_F(FrameByteShade, TurningColoursOnInBinaryModeColoursAtOnce)
{
    Open(std::string("ab\0cd", 5));
    form->Parameter1.WriteBool(key::ByteColors, false);
    form->SwitchMode(TMode::Binary);
    Paint();
    EXPECT_EQ(Coloring().mode(), platform::ByteColoring::Mode::Off);
    EXPECT_FALSE(FormatAt(0, 2).hasProperty(QTextFormat::ForegroundBrush));
    TSettingChoice choice;
    choice.Values = form->CurrentSettings();
    choice.Values.ByteColors = true;
    ASSERT_TRUE(form->ApplySettings(choice));
    Paint();
    EXPECT_EQ(Coloring().mode(), platform::ByteColoring::Mode::Binary);
    const QTextCharFormat f = FormatAt(0, 2);
    ASSERT_TRUE(f.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(f.foreground().color(), Coloring().colors().of(ByteClass::Zero));
}

// A run of lead-set bytes over several dump lines: a byte changed at its
// start pairs every line after it anew, far ones too.
TEST_F(FrameByteShade, DumpLeadRunChangedRecoloursLinesFarAway)
{
    std::string bytes(16 * 5, '\x88');
    bytes.push_back('\0'); // no trail
    Open(bytes);
    form->SwitchMode(TMode::Dump);
    Paint();
    const QColor pair = Coloring().colors().pairBackground;
    auto pairAt = [&](int line, int slot) {
        const QTextCharFormat f = FormatAt(line, 3 * slot + 7);
        return f.hasProperty(QTextFormat::BackgroundBrush) && f.background().color() == pair;
    };
    // 80 bytes of 88 pair up; the zero stands alone.
    EXPECT_TRUE(pairAt(4, 16));
    EXPECT_FALSE(pairAt(5, 1));
    // The first byte to 41: every pair moves by one, and the last 88 is
    // left without a trail.
    Edit().setOverwriteMode(true);
    Caret(0, 10);
    Type(QStringLiteral("41"));
    Paint();
    EXPECT_FALSE(pairAt(0, 1));
    EXPECT_TRUE(pairAt(4, 15));
    EXPECT_FALSE(pairAt(4, 16)) << "the last 88 is alone now";
    const QTextCharFormat last = FormatAt(4, 3 * 16 + 7);
    ASSERT_TRUE(last.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(last.foreground().color(), Coloring().colors().of(ByteClass::NoChar));
}

// The first start, with no settings file: the colouring is on.
class FrameByteShadeStart : public SessionFixture {};

TEST_F(FrameByteShadeStart, ColoursFromTheFirstStart)
{
    const QString path = Path("exe.bin");
    testing::PutFile(path, std::string(64, '\0'));
    ASSERT_TRUE(form->FormShow({QStringLiteral("/D"), path}));
    ASSERT_EQ(form->Mode, TMode::Dump);
    Edit().refreshDump();
    QApplication::processEvents();
    platform::ByteColoring& coloring = form->ByteShade1->Coloring();
    coloring.restyleVisible();
    EXPECT_EQ(coloring.mode(), platform::ByteColoring::Mode::Dump);
    const QTextCharFormat f
        = coloring.formatAt(Edit().plainTextEdit()->document()->findBlockByNumber(0), 10);
    ASSERT_TRUE(f.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(f.foreground().color(), coloring.colors().of(ByteClass::Zero));
}

} // namespace
} // namespace peruka
