// SPDX-License-Identifier: GPL-3.0-or-later
// Text typed, composed or pasted into the window's editor that holds
// characters Shift-JIS cannot store: the status bar names the first one,
// and the rest of the text is what gets saved.
#include "FrameFixture.h"

#include <QAction>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>

namespace peruka {
namespace {

using testing::FrameFixture;
using testing::GetFile;

using FrameInput = FrameFixture;

QString refusal(const char* shown)
{
    return QStringLiteral("\"%1\" は Shift-JIS で表せません").arg(QString::fromUtf8(shown));
}

TEST_F(FrameInput, TypedCharacterLeftOutIsNamedInTheStatusBarAndTheRestIsSaved)
{
    const QString path = Open("ab\r\n", "a.txt");
    Edit().setSelStart(1);
    Key(0, Qt::NoModifier, QString::fromUtf8("x😀y"));
    EXPECT_EQ(Edit().text(), "axyb\r\n");
    EXPECT_EQ(form->PanelText(8), refusal("😀"));
    // The status bar's idle refresh keeps the note while the caret stays.
    QApplication::processEvents();
    form->UpdateStatus();
    EXPECT_EQ(form->PanelText(8), refusal("😀"));

    form->MenuItem("Save1Click")->trigger();
    EXPECT_EQ(GetFile(path), "axyb\r\n");

    // The note goes with the caret, as the window's other notes do.
    Key(Qt::Key_Right);
    form->UpdateStatus();
    EXPECT_EQ(form->PanelText(8), QString());
}

TEST_F(FrameInput, ComposedAndPastedTextAreRefusedAlike)
{
    Open("keep\r\n", "a.txt");
    Edit().setSelStart(4);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("日本\u20AC"));
    QApplication::sendEvent(Edit().plainTextEdit(), &commit);
    EXPECT_EQ(Edit().text(), "keep\x93\xFA\x96\x7B\r\n");
    EXPECT_EQ(form->PanelText(8), refusal("\u20AC"));

    // A paste with nothing left changes nothing, the selection included.
    auto* mime = new QMimeData;
    mime->setText(QString::fromUtf8("é"));
    QApplication::clipboard()->setMimeData(mime);
    Edit().select(0, 4);
    form->MenuItem("P1Click")->trigger();
    EXPECT_EQ(Edit().text(), "keep\x93\xFA\x96\x7B\r\n");
    EXPECT_EQ(Edit().selLength(), 4);
    EXPECT_EQ(form->PanelText(8), refusal("é"));
}

TEST_F(FrameInput, TextThatFitsLeavesTheStatusBarAlone)
{
    Open("ab\r\n", "a.txt");
    Edit().setSelStart(1);
    Key(0, Qt::NoModifier, QString::fromUtf8("ｱあ"));
    form->UpdateStatus();
    EXPECT_EQ(Edit().text(), "a\xB1\x82\xA0" "b\r\n");
    EXPECT_EQ(form->PanelText(8), QString());
}

} // namespace
} // namespace peruka
