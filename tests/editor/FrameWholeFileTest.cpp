// SPDX-License-Identifier: GPL-3.0-or-later
// A file larger than the window's store: every block of it is shown by the
// ways of moving, counted in the status bar, and saved.
#include "FrameFixture.h"
#include "LargeFiles.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>
#include <QStatusBar>

#include <cerrno>
#include <cstring>
#include <functional>
#include <numeric>

#include <fcntl.h>
#include <unistd.h>

namespace peruka::testing {
namespace {

constexpr std::int64_t kLarge = 262144;

class FrameWholeFile : public FrameFixture {
protected:
    QString Panel(int index) const
    {
        auto* label = form->StatusBar1->findChild<QLabel*>(QStringLiteral("Panel%1").arg(index));
        return label != nullptr ? label->text() : QStringLiteral("(no panel)");
    }

    // A sparse file of `size` bytes with `marks` in it, opened as Open does.
    QString OpenSparse(std::int64_t size, const TSparseMarks& marks)
    {
        return peruka::testing::OpenSparse(*form, Path("big.txt"), size, marks);
    }

    std::string Shown() const { return Edit().text(); }
};

TEST_F(FrameWholeFile, EveryBlockPastFourGigabytesIsReachedAndCounted)
{
    const std::int64_t total = std::int64_t(17408) * kLarge;
    OpenSparse(total, {{9000 * kLarge, "past two gigabytes\r\n"}, {total - 9, "the end\r\n"}});
    // The first screen does not wait for the count: the blocks known so
    // far, then the whole count once the idle loop has worked it out.
    EXPECT_TRUE(Panel(7).startsWith("1/") && Panel(7).endsWith('+')) << Panel(7).toStdString();
    QElapsedTimer waited;
    waited.start();
    while (!form->Document1.BlocksCounted() && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(Panel(7), "1/17408");
    EXPECT_EQ(Panel(6), TFrameForm::SizePanelText(total));

    form->D2Click(); // 文書の末尾
    EXPECT_EQ(Panel(7), "17408/17408");
    EXPECT_TRUE(Shown().ends_with("the end\r\n") || Shown().ends_with("the end")) << Shown().substr(Shown().size() - 20);
    // The lines before the store are still being counted, or are in.
    EXPECT_TRUE(Panel(0).endsWith(QStringLiteral("+,1 計数中")) || !Panel(0).contains(u'+'))
        << Panel(0).toStdString();

    form->T1Click(); // 文書の先頭
    EXPECT_EQ(Panel(7), "1/17408");
    EXPECT_EQ(Panel(0), "1,1");

    // Across the store's last block into the file's next one, and back.
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(form->NextBlock());
    form->UpdateStatus();
    EXPECT_EQ(Panel(7), "5/17408");
    ASSERT_TRUE(form->PreviousBlock());
    form->UpdateStatus();
    EXPECT_EQ(Panel(7), "4/17408");

    // A block past 2 GiB through the window, shown in every mode.
    form->BringDocumentBlock(9000);
    form->ShowBlock(form->BlockIndex);
    form->UpdateStatus();
    EXPECT_EQ(Panel(7), "9001/17408");
    EXPECT_TRUE(Shown().starts_with("past two gigabytes"));
    form->SwitchMode(TMode::Dump);
    form->UpdateStatus();
    EXPECT_EQ(Panel(7), "9001/17408");
    // Its dump's addresses are the file's offsets (9000 x 256 KB).
    EXPECT_TRUE(Shown().starts_with("8CA00000 ")) << Shown().substr(0, 20);
    form->SwitchMode(TMode::Text);
    EXPECT_TRUE(Shown().starts_with("past two gigabytes"));
}

TEST_F(FrameWholeFile, DownAtTheLastLineCrossesIntoTheFilesNextBlock)
{
    std::string bytes;
    while (bytes.size() < 6 * 1048576)
        bytes += "line " + std::to_string(bytes.size()) + "\r\n";
    const QString path = Open(bytes, "lines.txt");
    ASSERT_TRUE(form->Document1.Windowed());
    form->D2Click();
    const std::int64_t total = form->Document1.TotalBlocks();
    EXPECT_EQ(Panel(7), QStringLiteral("%1/%1").arg(total));

    // Edits in the last block and in one in the middle, by typing.
    Edit().setSelStart(Edit().textLength());
    Type(QStringLiteral("END"));
    form->CommitBlock();
    form->BringDocumentBlock(10);
    form->ShowBlock(form->BlockIndex);
    Edit().setSelStart(0);
    Type(QStringLiteral("TEN"));
    form->T1Click();
    Edit().setSelStart(0);
    Key(Qt::Key_Down); // a line down inside the block: no crossing
    EXPECT_EQ(Panel(7), QStringLiteral("1/%1").arg(total));
    // Down at the store's last line brings the file's next block.
    form->ShowBlock(3);
    Edit().setSelStart(Edit().textLength());
    Key(Qt::Key_Down);
    EXPECT_EQ(Panel(7), QStringLiteral("5/%1").arg(total));
    EXPECT_EQ(form->Document1.FirstBlock(), 4);
    Key(Qt::Key_Up);
    EXPECT_EQ(Panel(7), QStringLiteral("4/%1").arg(total));
    form->CommitBlock();
    form->Document1.Save();

    std::string expected = bytes + "END";
    const std::int64_t tenth = [&] {
        // Block 10 starts where the division puts it: the blocks before
        // it are whole lines of this file, cut at 256 KB.
        std::int64_t at = 0;
        for (int k = 0; k < 10; ++k)
            at += kLarge + (bytes[static_cast<std::size_t>(at + kLarge - 1)] == '\r' ? 1 : 0);
        return at;
    }();
    expected.insert(static_cast<std::size_t>(tenth), "TEN");
    EXPECT_TRUE(GetFile(path) == expected);
    EXPECT_FALSE(form->Document1.DataChanged);
}

} // namespace
} // namespace peruka::testing

namespace peruka::testing {
namespace {

// Lines of every length up to a few screen widths, Japanese and ASCII, so
// that with wrapping a block's display lines are not its line breaks.
std::string WrappingLines(std::size_t size)
{
    std::string bytes;
    for (int i = 0; bytes.size() < size; ++i) {
        bytes += std::to_string(i) + ":";
        const int length = (i * 37) % 230;
        for (int c = 0; c < length; ++c)
            bytes += (i % 3 == 0) ? std::string("\x82\xa0") : std::string(1, char('a' + c % 26));
        bytes += "\r\n";
    }
    return bytes;
}

// Waits while the idle loop counts, at most about `rounds` turns.
void Idle(const std::function<bool()>& done, int rounds = 200000)
{
    for (int i = 0; i < rounds && !done(); ++i)
        QApplication::processEvents();
}

class FrameWholeFileLines : public FrameWholeFile {
protected:
    // The display lines of each of the file's blocks as the editor shows
    // them, block by block (the reference for the background count).
    std::vector<std::int64_t> ShownLinesOfEveryBlock()
    {
        std::vector<std::int64_t> lines;
        for (std::int64_t k = 0; k < form->Document1.TotalBlocks(); ++k) {
            form->BringDocumentBlock(k);
            form->ShowBlock(form->BlockIndex);
            lines.push_back(form->RichEdit1->lineCount());
        }
        return lines;
    }

    void Jump(std::int64_t line)
    {
        questions.answerInput(QString::number(line));
        form->J1Click();
    }
};

TEST_F(FrameWholeFileLines, PanelZeroCountsTheLinesBeforeTheStoreAndTheJumpReachesABlockNeverShown)
{
    const std::string bytes = WrappingLines(5 * 1048576);
    Edit().setWordWrap(true);
    Open(bytes, "wrap.txt");
    ASSERT_TRUE(form->Document1.Windowed());
    const std::vector<std::int64_t> reference = ShownLinesOfEveryBlock();
    const auto before = [&](std::size_t k) {
        return std::accumulate(reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(k), std::int64_t{0});
    };
    const std::size_t last = reference.size() - 1;
    ASSERT_GE(last, 12u);

    // Opened again: nothing counted yet.
    Open(bytes, "wrap.txt");
    form->D2Click();
    const QString exact = QStringLiteral("%1,1").arg(before(last) + reference[last]);
    if (Panel(0) != exact) {
        // Still counting: the least the line can be, and says so.
        ASSERT_TRUE(Panel(0).endsWith(QStringLiteral("+,1 計数中"))) << Panel(0).toStdString();
        EXPECT_LE(Panel(0).section(u'+', 0, 0).toLongLong(), before(last) + reference[last]);
    }
    Idle([&] { return !Panel(0).contains(QStringLiteral("計数中")); });
    EXPECT_EQ(Panel(0), exact);

    // Jumps from the top into blocks not in the store, each to its line.
    for (const std::size_t k : {std::size_t(9), std::size_t(1), last - 1}) {
        Open(bytes, "wrap.txt");
        const std::int64_t line = before(k) + std::min<std::int64_t>(7, reference[k]);
        Jump(line);
        EXPECT_EQ(Panel(7).section(u'/', 0, 0).toLongLong(), std::int64_t(k) + 1) << "line " << line;
        EXPECT_EQ(Panel(0), QStringLiteral("%1,1").arg(line));
        EXPECT_EQ(form->Editing.JumpText, std::to_string(line));
    }

    // An edit in a block outside the store adds lines there: the count
    // after it follows.
    Open(bytes, "wrap.txt");
    form->BringDocumentBlock(6);
    form->ShowBlock(form->BlockIndex);
    Edit().setSelStart(0);
    for (int i = 0; i < 3; ++i) {
        Type(QStringLiteral("new"));
        Key(Qt::Key_Return);
    }
    form->CommitBlock();
    form->D2Click();
    Idle([&] { return !Panel(0).contains(QStringLiteral("計数中")); });
    EXPECT_EQ(Panel(0), QStringLiteral("%1,1").arg(before(last) + reference[last] + 3));
}

TEST_F(FrameWholeFileLines, AJumpPastTheLinesCountedWaitsWithAProgressThatCanBeCancelled)
{
    const std::int64_t total = std::int64_t(17408) * kLarge;
    Edit().setWordWrap(true);
    OpenSparse(total, {{9000 * kLarge, "past two gigabytes\r\n"}, {total - 9, "the end\r\n"}});
    // A block of the hole, as the editor shows it.
    form->ShowBlock(1);
    const std::int64_t hole = form->RichEdit1->lineCount();
    form->ShowBlock(0);
    form->JumpProgressDelayMs = 0;

    bool sawProgress = false;
    std::function<void()> cancelWhenShown = [&] {
        auto* progress = form->findChild<QProgressDialog*>(QStringLiteral("JumpProgress"));
        if (progress == nullptr) {
            QTimer::singleShot(5, cancelWhenShown);
            return;
        }
        sawProgress = true;
        progress->cancel();
    };
    QTimer::singleShot(0, cancelWhenShown);
    const std::int64_t target = 9000 * hole + 1;
    Jump(target);
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(form->Document1.FirstBlock(), 0);
    EXPECT_EQ(Panel(7).section(u'/', 0, 0), "1");
    EXPECT_EQ(Panel(0), "1,1");
    EXPECT_EQ(form->Editing.JumpText, "1") << "a cancelled jump is not remembered";

    // Not cancelled: it waits for the count and lands on the line.
    Jump(target);
    EXPECT_EQ(Panel(7).section(u'/', 0, 0), "9001");
    EXPECT_TRUE(Shown().starts_with("past two gigabytes"));
    EXPECT_EQ(Panel(0), QStringLiteral("%1,1").arg(target));
    EXPECT_EQ(form->findChild<QProgressDialog*>(QStringLiteral("JumpProgress")), nullptr);

    // Past the end: the last line.
    Jump(std::int64_t(1) << 50);
    EXPECT_EQ(Panel(7), "17408/17408");
    EXPECT_EQ(Panel(0), QString::fromStdString(form->Editing.JumpText) + QStringLiteral(",1"));
    EXPECT_LT(std::stoll(form->Editing.JumpText), std::int64_t(1) << 50);
}

} // namespace
} // namespace peruka::testing

namespace peruka::testing {
namespace {

// Commands that take the whole document into memory, on a file over the
// limit: each refused with a message that names the file, its size and the
// limit, before anything changes.
TEST_F(FrameWholeFile, WholeDocumentCommandsOverTheLimitSayTheSizeAndWhy)
{
    const std::int64_t total = kWholeInMemory + 3 * kLarge;
    const QString path = OpenSparse(total, {{total - 4, "end\n"}});
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"the whole text (print and preview of all)", [&] { (void)form->WholeDocumentText(); }},
    };
    for (const auto& [name, run] : commands) {
        try {
            run();
            ADD_FAILURE() << name << ": not refused";
        } catch (const EFOpenError& error) {
            const QString text = QString::fromUtf8(error.what());
            EXPECT_TRUE(text.startsWith(QStringLiteral("ファイル %1 は %2 バイトあり、").arg(path).arg(total)))
                << name << ": " << error.what();
            EXPECT_TRUE(text.contains(QStringLiteral("メモリに読み込むため、%1 バイトまで").arg(kWholeInMemory)))
                << name << ": " << error.what();
        }
        EXPECT_FALSE(form->Document1.DataChanged) << name;
        EXPECT_EQ(form->Document1.FirstBlock(), 0) << name;
    }
}

} // namespace
} // namespace peruka::testing
