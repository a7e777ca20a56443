// A file larger than the window's store: every block of it is shown by the
// ways of moving, counted in the status bar, and saved.
#include "FrameFixture.h"

#include <QLabel>
#include <QStatusBar>

#include <cerrno>
#include <cstring>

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
    QString OpenSparse(std::int64_t size, const std::vector<std::pair<std::int64_t, std::string>>& marks)
    {
        const QString path = Path("big.txt");
        const int fd = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        for (const auto& [at, bytes] : marks)
            EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        form->LoadFileData(path);
        form->Document1.SetFileName(path);
        form->CheckBinaryData();
        form->ShowBlock(0);
        form->UpdateStatus();
        return path;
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
    for (int i = 0; i < 10000 && !form->Document1.BlocksCounted(); ++i)
        QApplication::processEvents();
    EXPECT_EQ(Panel(7), "1/17408");
    EXPECT_EQ(Panel(6), TFrameForm::SizePanelText(total));

    form->D2Click(); // 文書の末尾
    EXPECT_EQ(Panel(7), "17408/17408");
    EXPECT_TRUE(Shown().ends_with("the end\r\n") || Shown().ends_with("the end")) << Shown().substr(Shown().size() - 20);
    EXPECT_NE(Panel(0).indexOf(QStringLiteral("ﾌﾞﾛｯｸ17405から")), -1) << Panel(0).toStdString();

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

// A tab conversion takes the whole document into one block: refused for a
// file too large for memory, with the window, the division and the editor
// as they were (an edit typed afterwards goes into the block it shows).
TEST_F(FrameWholeFile, TabConversionOfAFileTooLargeIsRefusedAndChangesNothing)
{
    const std::int64_t total = std::int64_t(8192) * kLarge; // 2 GiB
    OpenSparse(total, {{4000 * kLarge, "x\ty\r\n"}});
    form->BringDocumentBlock(4000);
    form->ShowBlock(form->BlockIndex);
    form->TabSize = 4;
    EXPECT_THROW(form->N17Click(), EFOpenError); // ﾀﾌﾞをｽﾍﾟｰｽに変換
    EXPECT_EQ(form->Document1.DivisionCount, kLargeFileDivisionCount);
    EXPECT_EQ(form->Document1.DivisionSize, kLargeFileDivisionSize);
    EXPECT_EQ(form->Document1.FirstBlock(), 4000);
    EXPECT_EQ(Shown(), form->RenderBlock(form->BlockIndex));
    EXPECT_FALSE(form->Document1.DataChanged);
}

} // namespace
} // namespace peruka::testing
