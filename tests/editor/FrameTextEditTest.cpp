// SPDX-License-Identifier: GPL-3.0-or-later
// Editing a text-mode block that shows binary bytes as ~HEX~: typed text
// goes into the file as typed, the notation's bytes stay, and an edit that
// leaves the notation unreadable is refused on every way out of the block.
#include "editor/FrameFixture.h"

#include <QAction>

namespace peruka {
namespace {

using testing::FrameFixture;
using testing::GetFile;

class FrameTextEdit : public FrameFixture {
protected:
    void Command(const char* handler)
    {
        QAction* action = form->MenuItem(handler);
        ASSERT_NE(action, nullptr) << handler;
        action->trigger();
    }

    std::vector<QString> Warnings() const
    {
        std::vector<QString> texts;
        for (const auto& asked : questions.asked())
            if (asked.kind == platform::ScriptedQuestions::Kind::Message && asked.caption == QStringLiteral("警告"))
                texts.push_back(asked.text);
        return texts;
    }
};

// AB 00 01 CD on the second line, shown "AB~0001~CD".
const std::string kBytes("line one\r\nAB\x00\x01" "CD\r\nend", 21);

TEST_F(FrameTextEdit, TypedTildeIsATildeAndTheEscapedBytesStay)
{
    const QString path = Open(kBytes);
    ASSERT_EQ(Edit().text(), "line one\r\nAB~0001~CD\r\nend");
    Edit().setSelStart(19); // between C and D
    Type(QStringLiteral("~"));
    Command("Save1Click");
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(GetFile(path), std::string("line one\r\nAB\x00\x01" "C~D\r\nend", 22));
    // Shown again, the tilde is written as the notation writes one.
    form->ShowBlock(0);
    EXPECT_EQ(Edit().text(), "line one\r\nAB~0001~C~~D\r\nend");
}

TEST_F(FrameTextEdit, BrokenNotationIsRefusedAndTheTextStays)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    const std::string bytes = kBytes + std::string(2000, 'x');
    const QString path = Open(bytes);
    ASSERT_GE(form->Document1.BlockCount, 2);
    Edit().setSelStart(13);
    Key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")); // the tilde that opens ~0001~
    const std::string typed = Edit().text();
    ASSERT_EQ(typed.substr(0, 19), "line one\r\nAB0001~CD");

    Command("Save1Click");
    const auto warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("テキストの 2 行目"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("~~"))) << warnings[0].toStdString();
    EXPECT_EQ(GetFile(path), bytes);
    EXPECT_EQ(Stored(), bytes);
    EXPECT_FALSE(form->Document1.DataChanged);
    EXPECT_EQ(Edit().text(), typed);
    EXPECT_EQ(Edit().lineFromPos(Edit().selStart()), 1);
    EXPECT_EQ(form->PanelText(2), QStringLiteral("変更あり"));

    // The block is not left while the edit stands.
    Command("D2Click");
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(Edit().text(), typed);
    EXPECT_EQ(Warnings().size(), 2u);

    // Mended, it is taken.
    Edit().setSelStart(12);
    Type(QStringLiteral("~"));
    Command("Save1Click");
    EXPECT_EQ(Warnings().size(), 2u);
    EXPECT_EQ(GetFile(path), bytes);
}

} // namespace
} // namespace peruka
