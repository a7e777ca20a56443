// SPDX-License-Identifier: GPL-3.0-or-later
// A change of division of a large file with an edit, from the window: the
// copy of the document shows its progress window, a cancel there leaves
// everything as it was, and without one the new blocks hold the edit.
#include "FrameFixture.h"
#include "dialogs/Setting.h"
#include "editor/DocumentCopy.h"

#include <QProgressDialog>
#include <QTimer>

#include <chrono>
#include <random>
#include <thread>

namespace peruka::testing {
namespace {

constexpr std::int64_t kBlock = 262144;

class FrameRedivideProgress : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        // The settings dialog's OK writes the settings file: one of the
        // test's own.
        form->Parameter1.SetDir(Native(Folder()));
        form->Parameter1.SetFileName("peruka.ini");
        form->Parameter1.WriteFirstRunSettings();
        form->Parameter1.SaveSettings();
    }

    void TearDown() override
    {
        detail::SetCopyWriteHook({});
        FrameFixture::TearDown();
    }

    // Twelve blocks of text, the first one edited in the editor.
    void OpenEdited()
    {
        std::mt19937 random(3);
        std::string bytes;
        while (bytes.size() < static_cast<std::size_t>(12 * kBlock))
            bytes += std::string(1, static_cast<char>('a' + random() % 26)) + "\x82\xa0 line\r\n";
        Open(bytes, "large.txt");
        ASSERT_TRUE(form->Document1.Windowed());
        Edit().setSelStart(0);
        Type(QStringLiteral("X"));
        expected = "X" + bytes;
        // Slow enough that the progress window stands before the end.
        detail::SetCopyWriteHook([](std::int64_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return 0;
        });
        form->TransformProgressDelayMs = 0;
    }

    // The two ways into a new division of 8 blocks of 64 KB: the reload
    // with the fields set, and the settings dialog's OK.
    void Reload()
    {
        form->Document1.DivisionCount = 8;
        form->Document1.DivisionSize = 65536;
        form->Redivide(form->BlockIndex);
    }
    void Settings()
    {
        TSettingChoice choice;
        choice.Values = form->CurrentSettings();
        choice.Values.DivisionCount = 8;
        choice.Values.DivisionSizeKB = 64;
        EXPECT_TRUE(form->ApplySettings(choice));
    }

    std::string expected;
};

TEST_F(FrameRedivideProgress, CancelledInItsProgressWindowChangesNothing)
{
    for (const bool settings : {false, true}) {
        SCOPED_TRACE(settings ? "settings" : "reload");
        OpenEdited();
        bool cancelled = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* progress = qobject_cast<QProgressDialog*>(widget);
                    progress != nullptr && progress->objectName() == QStringLiteral("TransformProgress")
                    && progress->isVisible()) {
                    progress->cancel();
                    cancelled = true;
                }
            }
        });
        timer.start(30);
        if (settings)
            Settings();
        else
            Reload();
        timer.stop();
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(form->Document1.BlockSize, kBlock);
        EXPECT_EQ(form->Document1.DivisionCount, form->Document1.BlockCount);
        EXPECT_EQ(form->Document1.DivisionSize, kBlock);
        EXPECT_EQ(form->Document1.FirstBlock() + form->BlockIndex, 0);
        EXPECT_TRUE(form->Document1.DataChanged);
        EXPECT_TRUE(Edit().text().starts_with("X"));
        EXPECT_TRUE(form->Document1.WholeBytes() == expected);
    }
}

TEST_F(FrameRedivideProgress, NotCancelledTheNewBlocksHoldTheEdit)
{
    OpenEdited();
    Reload();
    EXPECT_EQ(form->findChild<QProgressDialog*>(QStringLiteral("TransformProgress")), nullptr);
    EXPECT_TRUE(form->Document1.Windowed());
    EXPECT_EQ(form->Document1.BlockSize, 65536);
    EXPECT_EQ(form->Document1.BlockCount, 8);
    EXPECT_EQ(form->Document1.FileBlocks().BlockSize(), 65536);
    EXPECT_TRUE(form->Document1.DataChanged);
    EXPECT_TRUE(Edit().text().starts_with("X"));
    EXPECT_FALSE(Edit().modified());
    EXPECT_TRUE(form->Document1.WholeBytes() == expected);
    // Saved: the file is the document.
    form->Document1.Save();
    EXPECT_TRUE(GetFile(form->Document1.FileName()) == expected);
}

} // namespace
} // namespace peruka::testing
