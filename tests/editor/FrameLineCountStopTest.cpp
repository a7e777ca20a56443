// SPDX-License-Identifier: GPL-3.0-or-later
// The background count of a large file's lines, when the file changes under
// the document: the status bar says the count stopped instead of showing
// "still counting" for ever.
#include "FrameFixture.h"

#include <QLabel>
#include <QStatusBar>

#include <functional>

#include <unistd.h>

namespace peruka::testing {
namespace {

class FrameLineCountStop : public FrameFixture {
protected:
    QString Panel(int index) const
    {
        auto* label = form->StatusBar1->findChild<QLabel*>(QStringLiteral("Panel%1").arg(index));
        return label != nullptr ? label->text() : QStringLiteral("(no panel)");
    }

    static void Idle(const std::function<bool()>& done, int rounds = 200000)
    {
        for (int i = 0; i < rounds && !done(); ++i)
            QApplication::processEvents();
    }
};

TEST_F(FrameLineCountStop, AFileCutShortWhileItsLinesAreCountedSaysTheCountStopped)
{
    // Over 1 MB: the window holds four blocks of 256 KB, the rest is read
    // from the file when needed.
    const std::string bytes = NumberedLines(300000);
    const QString path = Open(bytes, "lines.txt");
    ASSERT_TRUE(form->Document1.Windowed());
    form->D2Click(); // 文書の末尾: the window holds the last blocks
    ASSERT_GT(form->Document1.FirstBlock(), 0);

    // Another program cuts the file short before the lines before the
    // window are counted.
    ASSERT_EQ(::truncate(Native(path).c_str(), 1000), 0);
    Idle([&] { return form->FileLinesStopped(); });
    form->UpdateStatus();

    EXPECT_TRUE(form->FileLinesStopped());
    EXPECT_TRUE(Panel(0).endsWith(QStringLiteral(" 計数中止"))) << Panel(0).toStdString();
    // The least the line can be, marked as such.
    EXPECT_TRUE(Panel(0).contains(QStringLiteral("+,"))) << Panel(0).toStdString();
}

} // namespace
} // namespace peruka::testing
