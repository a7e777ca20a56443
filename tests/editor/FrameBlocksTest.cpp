// SPDX-License-Identifier: GPL-3.0-or-later
// The editing state core on a shown window: loading and dividing, commits,
// crossing blocks, mode switches, line counts and the status bar.
#include "FrameFixture.h"

#include "model/CodePage.h"

#include <QLabel>
#include <QStatusBar>

#include <sys/stat.h>

namespace peruka {
namespace {

using testing::FrameFixture;
using testing::GetFile;
using testing::NumberedLines;

using FrameBlocks = FrameFixture;

// `size` bytes of lines of 99 letters and LF.
std::string Lines(std::size_t size)
{
    std::string bytes(size, 'a');
    // The last line is left unterminated unless `size` is a multiple of 100: Lines(1048577) has
    // its last LF at index 1048499, and 77 letters follow it.
    for (std::size_t i = 99; i < size; i += 100)
        bytes[i] = '\n';
    return bytes;
}

TEST_F(FrameBlocks, StatusBarHasNinePanelsWithTheirInitialTexts)
{
    // A form of its own, with no file opened in it, so the panels still hold the texts they are
    // created with.
    TFrameForm fresh;
    EXPECT_EQ(fresh.StatusBar1->height(), 19);
    const char* initial[9] = {"1,1", " : ", "", "挿入", "ﾃｷｽﾄﾓｰﾄﾞ", "ﾃｷｽﾄﾃﾞｰﾀ", "0 KB", "1/1", ""};
    const int widths[9] = {70, 62, 58, 46, 72, 72, 70, 62, 50};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(fresh.PanelText(i), QString::fromUtf8(initial[i])) << "panel " << i;
        auto* label = fresh.StatusBar1->findChild<QLabel*>(QStringLiteral("Panel%1").arg(i));
        // An assertion, not an expectation, because the label is dereferenced right after it.
        ASSERT_NE(label, nullptr);
        if (i < 8)
            EXPECT_EQ(label->width(), widths[i]) << "panel " << i;
        else
            EXPECT_GE(label->minimumWidth(), widths[i]);
    }
}

// One byte past 1 MiB is the smallest size that is cut down. Four blocks of 262144 bytes hold
// 1048576 bytes, so the last byte stays out of the store and WholeFile is false. The test after
// this one pins the other side of the limit.
TEST_F(FrameBlocks, LargeFileIsLimitedToFourBlocksOf256KB)
{
    Open(Lines(1048577));
    EXPECT_EQ(form->Document1.DivisionCount, 4);
    EXPECT_EQ(form->Document1.DivisionSize, 262144);
    EXPECT_EQ(form->Document1.BlockCount, 4);
    EXPECT_EQ(form->Document1.InfoList1.Size(), 1048576);
    EXPECT_FALSE(form->Document1.WholeFile);
    // Four blocks in the store; the panel counts every block of the file.
    EXPECT_EQ(form->PanelText(7), QStringLiteral("1/5"));
    // One entry for each block in the store, not for each of the five blocks that the panel
    // counts.
    EXPECT_EQ(form->LineCounts.size(), 4u);
}

TEST_F(FrameBlocks, OneMegabyteFileKeepsTheDivisionSettings)
{
    // Exactly 1 MiB is still within the limit. A DivisionCount of 0 means undivided: one block
    // holds the file, and the panel shows a word instead of a block number.
    Open(Lines(1048576));
    EXPECT_EQ(form->Document1.DivisionCount, 0);
    EXPECT_EQ(form->Document1.BlockCount, 1);
    EXPECT_TRUE(form->Document1.WholeFile);
    EXPECT_EQ(form->PanelText(7), QStringLiteral("連続"));
}

// A cut must not separate CR from LF, nor a Shift-JIS lead byte from its trail byte. With a size
// of 1024 the first block would end at index 1023, on the first half of such a pair. It therefore
// takes index 1024 as well, has 1025 bytes, and the second block starts with the plain 'x' at
// index 1025.
TEST_F(FrameBlocks, BlockEndingOnCarriageReturnOrLeadByteTakesOneMoreByte)
{
    for (const char last : {'\x0D', '\x82'}) {
        std::string bytes(3000, 'x');
        bytes[1023] = last;
        bytes[1024] = last == '\x0D' ? '\x0A' : '\xA0';
        // Loading divides by these settings, so they have to be in place before Open. A count of
        // -1 sets no limit: the file gets as many blocks as its size needs.
        form->Document1.DivisionCount = -1;
        form->Document1.DivisionSize = 1024;
        Open(bytes);
        ASSERT_EQ(form->Document1.BlockCount, 3);
        EXPECT_EQ(form->Document1.InfoList1.View(0).size(), 1025u) << int(last);
        EXPECT_EQ(form->Document1.InfoList1.View(1).substr(0, 1), "x");
        EXPECT_EQ(form->PanelText(7), QStringLiteral("1/3"));
    }
}

TEST_F(FrameBlocks, MissingFileOrFolderChangesNothing)
{
    Open("keep");
    // A failed load must leave the earlier document in the store, which is why "keep" is opened
    // first and compared afterwards.
    EXPECT_THROW(form->LoadFileData(Path("nothing-here")), EDocumentLoad);
    EXPECT_THROW(form->LoadFileData(Folder()), EDocumentLoad);
    EXPECT_EQ(Stored(), "keep");
    EXPECT_EQ(GetFileSize(Path("nothing-here")), -1);
    EXPECT_EQ(GetFileSize(Folder()), -1);
}

TEST_F(FrameBlocks, UnreadableFileRaisesTheOpenErrorAndChangesNothing)
{
    Open("keep");
    const QString fifo = Path("fifo");
    // A FIFO exists and its mode grants reading, so neither a check for a missing file nor one of
    // the permission bits would turn it down. This case has an exception type different from that
    // of a missing file or a folder.
    ASSERT_EQ(::mkfifo(testing::Native(fifo).c_str(), 0600), 0);
    EXPECT_THROW(form->LoadFileData(fifo), EFOpenError);
    EXPECT_EQ(Stored(), "keep");
}

TEST_F(FrameBlocks, DivisionValuesOutOfRangeAreTakenAsDefaults)
{
    // Both values are replaced, not clamped to the nearest limit: 5000 becomes 0 and 100 becomes
    // 16384. Cut at 16384, the 40000 bytes would make three blocks; the single block shows that
    // the count of 0 decides.
    form->Document1.DivisionCount = 5000;
    form->Document1.DivisionSize = 100;
    Open(std::string(40000, 'q'));
    EXPECT_EQ(form->Document1.DivisionCount, 0);
    EXPECT_EQ(form->Document1.DivisionSize, 16384);
    EXPECT_EQ(form->Document1.BlockCount, 1);
}

TEST_F(FrameBlocks, EmptyFileShowsOneEmptyBlockThatTakesTypedText)
{
    // Even without any bytes there has to be one block, since a commit needs a block to write the
    // typed text into.
    Open("");
    EXPECT_EQ(form->Document1.BlockCount, 1);
    EXPECT_EQ(form->Document1.InfoList1.Count(), 1);
    EXPECT_EQ(form->PanelText(6), QStringLiteral("0 KB"));
    Type(QStringLiteral("abc"));
    EXPECT_TRUE(form->CommitBlock());
    EXPECT_EQ(Stored(), "abc");
}

TEST_F(FrameBlocks, TextTypedInViewModesNeverReachesTheStore)
{
    // The explicit length keeps the NUL and what follows it; built from the literal alone, the
    // string would end after "text".
    Open(std::string("text\0bin", 8));
    for (TMode mode : {TMode::Crystal, TMode::Binary}) {
        form->SwitchMode(mode);
        Type(QStringLiteral("zz"));
        form->UpdateStatus();
        EXPECT_EQ(form->PanelText(2), QString()) << mode;
        EXPECT_FALSE(form->CommitBlock()) << mode;
        EXPECT_EQ(Stored(), std::string("text\0bin", 8)) << mode;
    }
    form->SwitchMode(TMode::Text);
    // Text mode is rendered from the store again, so the typed "zz" is gone and the NUL appears in
    // its ~00~ notation.
    EXPECT_EQ(Edit().text(), "text~00~bin");
}

TEST_F(FrameBlocks, EditsChangeExactlyTheBytesTheUserChanged)
{
    const std::string bytes("\x01\x02text\x82\xA0~\xFF", 10);
    Open(bytes);
    // Precondition for the rest: only with the binary operation on does a commit turn notation
    // such as ~01~ back into the byte it stands for.
    ASSERT_TRUE(form->Document1.InfoList1.BinaryOperation());
    // Text mode: a letter before the notation.
    Edit().setSelStart(0);
    Type(QStringLiteral("X"));
    form->CommitBlock();
    EXPECT_EQ(Stored(), "X" + bytes);
    // Dump mode: overtype the digits of byte 1 (0x01, columns 13-14).
    form->SwitchMode(TMode::Dump);
    // The digits of byte 0, now the X, are at columns 10-11 and a separator is at 12, so byte 1
    // starts at column 13. Replacing its two digits with 41 stores 0x41, the letter A, and leaves
    // the length of the block unchanged.
    Edit().select(13, 2);
    Edit().setSelText("41");
    form->CommitBlock();
    std::string expected = "X" + bytes;
    expected[1] = 'A';
    EXPECT_EQ(Stored(), expected);
    EXPECT_TRUE(form->Document1.DataChanged);
}

TEST_F(FrameBlocks, PlainTildesSurviveAnEditElsewhere)
{
    // A plain text holding what reads as notation: once binary data was
    // seen, commits decode notation, but these tildes are the file's own.
    const std::string bytes = "~~strike~~ and ~41~\r\nnext line";
    Open(bytes, "plain.txt");
    // Set by hand because this text has no binary data to turn it on. If the commit decoded the
    // whole text, the four characters ~41~ would shrink to the single byte 'A'.
    form->Document1.InfoList1.SetBinaryOperation(true);
    Edit().setSelStart(static_cast<std::int64_t>(bytes.size()));
    Type(QStringLiteral("!"));
    form->CommitBlock();
    EXPECT_EQ(Stored(), bytes + "!");
}

TEST_F(FrameBlocks, LineCountsAreWhatTheEditorShows)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    std::string text;
    while (text.size() < 3000)
        text += codepage::Utf8ToSjis("一行のテキスト that wraps at the right edge because it is long enough ");
    Open(text);
    ASSERT_EQ(form->Document1.BlockCount, 3);
    // Taken before any block but the first has been shown, so the counts for the others are worked
    // out without the editor displaying them. The text has no line breaks at all; every count
    // above 1 comes from wrapping alone.
    const std::vector<int> counts = form->BlockLineCounts();
    for (int k = 0; k < 3; ++k) {
        form->ShowBlock(k);
        EXPECT_EQ(form->EditorLineCount(), counts[static_cast<std::size_t>(k)]) << "block " << k;
        EXPECT_GT(counts[static_cast<std::size_t>(k)], 1);
    }
}

// Blocks large enough that the editor shows the first screen before it
// counts: the counts, the global line in the status bar and the jump are
// those of the counted text.
TEST_F(FrameBlocks, LargeBlocksCountTheirLinesAfterTheFirstScreen)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 128 * 1024;
    std::string text;
    while (text.size() < 400 * 1024)
        text += codepage::Utf8ToSjis("一行のテキスト that wraps at the right edge because it is long enough\r\n");
    Open(text);
    ASSERT_EQ(form->Document1.BlockCount, 4);
    form->ShowBlock(2);
    // Guards the purpose of the test: if the lines were already counted here, the checks below
    // would not reach the path with a pending count.
    ASSERT_TRUE(Edit().linesPending());
    // The status bar's line needs the blocks before, counted when asked.
    form->UpdateStatus();
    const std::vector<int> counts = form->BlockLineCounts();
    // The caret is at the top of block 2, so its line is one more than all lines of blocks 0 and
    // 1. The panel was filled before BlockLineCounts was called, so UpdateStatus had to obtain
    // both counts itself.
    EXPECT_EQ(form->PanelText(0), QStringLiteral("%1,1").arg(counts[0] + counts[1] + 1));
    for (int k = 0; k < 4; ++k) {
        const std::string rendered = form->RenderBlock(k);
        EXPECT_EQ(counts[static_cast<std::size_t>(k)], Edit().countDisplayLines(rendered)) << "block " << k;
        EXPECT_GT(counts[static_cast<std::size_t>(k)], 100) << "block " << k;
    }
    // Scrolling to a line in the part not yet counted lands on that line.
    form->ShowBlock(2);
    // Showing the block again starts its count anew, so the jump below really goes into uncounted
    // text.
    ASSERT_TRUE(Edit().linesPending());
    form->ScrollToLine(1500);
    const std::int64_t caret = Edit().selStart();
    EXPECT_EQ(Edit().firstVisibleLine(), 1499);
    EXPECT_EQ(Edit().lineFromPos(caret), 1499);
    // Called for its effect, not its value: it makes the editor finish counting, so the line start
    // below comes from the full count and can confirm the caret position found earlier.
    static_cast<void>(Edit().lineCount());
    EXPECT_EQ(Edit().lineStart(1499), caret);
    // Once the editor has counted, the window has the count without asking.
    form->ShowBlock(1);
    // The limit on rounds lets the test fail instead of hanging if the count never finishes. The
    // extra round after the loop gives the window a chance to take over the result before
    // LineCounts is read.
    for (int i = 0; i < 2000 && Edit().linesPending(); ++i)
        QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(form->LineCounts[1], form->EditorLineCount());
    EXPECT_EQ(form->LineCounts[3], counts[3]);
}

TEST_F(FrameBlocks, DownOnTheLastLineShowsTheNextBlockAndUpReturns)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    Open(NumberedLines(100)); // 2200 bytes: three blocks
    ASSERT_EQ(form->Document1.BlockCount, 3);
    const int lines0 = form->LineCounts[0];
    // Line indexes start at 0, so this is the start of the last line, from which Down has nowhere
    // to go within the block.
    Edit().setSelStart(Edit().lineStart(Edit().lineCount() - 1));
    Key(Qt::Key_Down);
    EXPECT_EQ(form->BlockIndex, 1);
    EXPECT_EQ(Edit().selStart(), 0);
    form->UpdateStatus();
    EXPECT_EQ(form->PanelText(0), QStringLiteral("%1,1").arg(lines0 + 1));
    EXPECT_EQ(form->PanelText(7), QStringLiteral("2/3"));
    Key(Qt::Key_Up);
    EXPECT_EQ(form->BlockIndex, 0);
    EXPECT_EQ(Edit().selStart(), Edit().lineStart(Edit().lineCount() - 1));
    // With Shift the arrow only selects.
    Edit().setSelStart(Edit().lineStart(Edit().lineCount() - 1));
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(form->BlockIndex, 0);
}

// Up from the top of a large block shows the last line of the one before
// at once; the status bar's line follows when that block's lines are in.
TEST_F(FrameBlocks, UpIntoTheBlockBeforeShowsItsLastLineBeforeItsLinesAreCounted)
{
    Open(Lines(1048577));
    ASSERT_EQ(form->Document1.BlockCount, 4);
    form->ShowBlock(1);
    // Block 1 has to be counted before the key is sent, so that the pending state seen afterwards
    // belongs to block 0 alone.
    for (int i = 0; i < 2000 && Edit().linesPending(); ++i)
        QApplication::processEvents();
    Edit().setSelStart(0);
    Key(Qt::Key_Up);
    ASSERT_EQ(form->BlockIndex, 0);
    EXPECT_TRUE(Edit().linesPending());
    EXPECT_EQ(form->PanelText(0), QString()) << "no line number until it is known";
    // Kept from before the count, to show below that the start of the last line was found
    // correctly without knowing its number.
    const std::int64_t caret = Edit().selStart();
    for (int i = 0; i < 2000 && Edit().linesPending(); ++i)
        QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(caret, Edit().lineStart(Edit().lineCount() - 1));
    // No UpdateStatus call comes before this: the window refreshes the panel by itself when the
    // count arrives.
    EXPECT_EQ(form->PanelText(0), QStringLiteral("%1,1").arg(Edit().lineCount()));
    EXPECT_EQ(form->LineCounts[0], Edit().lineCount());
}

TEST_F(FrameBlocks, SwitchModeMapsTheCaretProportionally)
{
    std::string bytes;
    for (int i = 0; i < 10; ++i)
        bytes += "0123456789ABCDEF";
    Open(bytes); // 160 bytes; dump text 10 x 78 - 2 = 778 characters
    Edit().setSelStart(40);
    // The caret keeps its share of the text length, rounded down, so a round trip may lose a
    // position: 40 becomes 194 and comes back as 39.
    form->SwitchMode(TMode::Dump);
    EXPECT_EQ(form->Mode, TMode::Dump);
    EXPECT_EQ(form->PanelText(4), QStringLiteral("ﾀﾞﾝﾌﾟﾓｰﾄﾞ"));
    EXPECT_EQ(Edit().textLength(), 778);
    EXPECT_EQ(Edit().selStart(), 194); // 40 x 778 / 160 = 194.5, truncated
    form->SwitchMode(TMode::Text);
    EXPECT_EQ(Edit().selStart(), 39); // 194 x 160 / 778 = 39.9
}

TEST_F(FrameBlocks, SwitchingModesOnAnEmptyEditorStaysAtTheTop)
{
    for (TMode mode : {TMode::Crystal, TMode::Dump, TMode::Binary, TMode::Text}) {
        form->SwitchMode(mode);
        EXPECT_EQ(Edit().selStart(), 0);
        EXPECT_EQ(form->TopLine(), 1);
    }
}

TEST_F(FrameBlocks, EveryModeRoundTripsRealDataByteForByte)
{
    // Japanese text made Shift-JIS, and a binary from the system.
    std::string japanese;
    // The 300 lines come to about 14,000 bytes in Shift-JIS, so blocks of 4096 cut the text at
    // several places.
    for (int i = 0; i < 300; ++i)
        japanese += "日本語のテキスト、半角ｶﾀｶﾅ、記号～＼ー\t行 " + std::to_string(i) + "\r\n";
    const std::string sjis = codepage::Utf8ToSjis(japanese);
    std::string binary = GetFile(QStringLiteral("/usr/bin/true"));
    if (binary.size() > 40000)
        binary.resize(40000);
    // The cast gives both pointers the same type, without which the element type of the braced
    // list could not be deduced.
    for (const std::string* data : {&sjis, static_cast<const std::string*>(&binary)}) {
        form->InitState();
        form->Document1.DivisionCount = -1;
        form->Document1.DivisionSize = 4096;
        const QString path = Open(*data);
        // Dump and Text come twice, so that each is entered from more than one other mode.
        for (TMode mode : {TMode::Dump, TMode::Crystal, TMode::Binary, TMode::Text, TMode::Dump, TMode::Text}) {
            form->SwitchMode(mode);
            for (int b = 0; b < form->Document1.BlockCount; ++b) {
                form->ShowBlock(b);
                // A character typed and removed again, with no commit in
                // between and with one (in a dump, a pair before the
                // first).
                const bool dump = mode == TMode::Dump;
                // Column 10 is where the digits of the first byte start in a dump. "5A" typed
                // there is the same byte as the "Z" typed in the other modes.
                const std::int64_t at = dump ? 10 : 0;
                const std::string typed = dump ? "5A" : "Z";
                const std::int64_t length = dump ? 2 : 1;
                Edit().setSelStart(at);
                Edit().setSelText(typed);
                Edit().select(at, length);
                Edit().setSelText("");
                // Here the text has been edited but equals what was shown. The two commits that
                // follow differ: in the editable modes the first stores the extra byte and the
                // second has to remove exactly that byte again.
                form->CommitBlock();
                Edit().setSelStart(at);
                Edit().setSelText(typed);
                form->CommitBlock();
                Edit().select(at, length);
                Edit().setSelText("");
                form->CommitBlock();
            }
            ASSERT_EQ(Stored(), *data) << "mode " << mode;
        }
        form->Document1.SaveAs(path + ".out");
        EXPECT_EQ(GetFile(path + ".out"), *data);
    }
}

TEST_F(FrameBlocks, RedivideWithASmallCountKeepsTheDroppedBytes)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    std::string bytes;
    // The pattern repeats every 26 bytes, which does not divide 1024, so blocks lost or put back
    // in the wrong order would show in the comparison.
    for (int i = 0; i < 5000; ++i)
        bytes.push_back(static_cast<char>('a' + i % 26));
    const QString path = Open(bytes);
    form->Document1.DivisionCount = 2;
    // The argument is the block to show afterwards. Two blocks keep 2048 of the 5000 bytes; the
    // other 2952 are held by the document, so Save still writes the full file and a later division
    // can take them back.
    form->Redivide(0);
    EXPECT_EQ(form->Document1.BlockCount, 2);
    EXPECT_EQ(form->Document1.InfoList1.Size(), 2048);
    EXPECT_EQ(form->Document1.HeldBytes(), bytes.substr(2048));
    form->Document1.Save();
    EXPECT_EQ(GetFile(path), bytes);
    form->Document1.DivisionCount = -1;
    form->Redivide(4);
    EXPECT_EQ(form->Document1.BlockCount, 5);
    EXPECT_EQ(form->BlockIndex, 4);
    EXPECT_EQ(Stored(), bytes);
    EXPECT_TRUE(form->Document1.HeldBytes().empty());
}

TEST_F(FrameBlocks, SavingAPartlyLoadedFileWritesItWhole)
{
    std::string bytes(1300000, 'a');
    for (std::size_t i = 0; i < bytes.size(); i += 1000)
        bytes[i] = '\n';
    const QString path = Open(bytes);
    // Four blocks hold 1048576 bytes, so 251424 bytes exist only in the file, and Save has to join
    // them to the store.
    ASSERT_FALSE(form->Document1.WholeFile);
    Edit().setSelStart(1);
    Type(QStringLiteral("Q"));
    form->CommitBlock();
    std::string expected = bytes;
    expected.insert(1, "Q");
    form->Document1.Save();
    EXPECT_EQ(GetFile(path), expected);
    // The rest now lies in the new file; a second save still writes it.
    Edit().setSelStart(0);
    Type(QStringLiteral("R"));
    form->CommitBlock();
    // The first save made the file one byte longer, so the part that is not loaded now starts at
    // 1048577. Read from the old offset 1048576, the second save would write one byte twice.
    form->Document1.Save();
    EXPECT_EQ(GetFile(path), "R" + expected);
}

TEST_F(FrameBlocks, BinaryCheckTurnsTheBinaryOperationOnAndRemembersIt)
{
    Open("plain text");
    EXPECT_FALSE(form->CheckBinaryData());
    EXPECT_EQ(form->PanelText(5), QStringLiteral("ﾃｷｽﾄﾃﾞｰﾀ"));
    Open(std::string("a\0b", 3));
    // Loading alone turns this on; CheckBinaryData is not called here for the second file. The
    // setting also goes into Parameter1, as the text "True".
    EXPECT_TRUE(form->Document1.InfoList1.BinaryOperation());
    EXPECT_EQ(form->Parameter1.ReadString(key::BinaryOperation), "True");
    EXPECT_EQ(form->PanelText(5), QStringLiteral("ﾊﾞｲﾅﾘﾃﾞｰﾀ"));
}

TEST_F(FrameBlocks, GlobalPositionsTreatAllBlocksAsOneText)
{
    form->Document1.DivisionCount = -1;
    form->Document1.DivisionSize = 1024;
    Open(std::string(2500, 'x')); // blocks of 1024, 1024, 452
    EXPECT_EQ(form->TotalTextLength(), 2500);
    EXPECT_EQ(form->FirstBlockTextLength(), 1024);
    EXPECT_EQ(form->BlockOfOffset(1500), 1);
    // 1500 - 1024 = 476.
    EXPECT_EQ(form->OffsetInBlock(1500), 476);
    // Offsets outside the text are clamped to its first or last character, not to the position
    // after the end: 99999 becomes 2499, which is 2499 - 2048 = 451 in block 2.
    EXPECT_EQ(form->BlockOfOffset(99999), 2);
    EXPECT_EQ(form->OffsetInBlock(99999), 451);
    EXPECT_EQ(form->BlockOfOffset(-5), 0);
    EXPECT_EQ(form->OffsetInBlock(-5), 0);
    // GlobalOffset counts from the start of the block on show, so the block matters here: 2048 +
    // 10 = 2058, and 5000 is clamped to 2499.
    form->ShowBlock(2);
    EXPECT_EQ(form->GlobalOffset(10), 2058);
    EXPECT_EQ(form->GlobalOffset(5000), 2499);
}

TEST_F(FrameBlocks, StatusShowsTheCaretsCharacterAndTheChange)
{
    Open(codepage::Utf8ToSjis("ab漢\r\n"), "k.txt");
    Edit().setSelStart(2);
    form->UpdateStatus();
    EXPECT_EQ(form->PanelText(0), QStringLiteral("1,3"));
    // The panel shows the character after the caret with its Shift-JIS code in hexadecimal.
    EXPECT_EQ(form->PanelText(1), QStringLiteral("漢: 8ABF"));
    EXPECT_EQ(form->PanelText(2), QString());
    Type(QStringLiteral("c"));
    form->UpdateStatus();
    // The change is reported as soon as the text is typed, before any commit.
    EXPECT_EQ(form->PanelText(2), QStringLiteral("変更あり"));
}

TEST_F(FrameBlocks, NotFoundMessageStaysUntilTheCaretMoves)
{
    Open("abc abc");
    // -1 stands for a search without a result; it is set directly, so no search has to run.
    form->Search.FoundPos = -1;
    form->UpdateStatus();
    EXPECT_EQ(form->PanelText(8), QStringLiteral("文字列が見つかりません。"));
    Edit().setSelStart(3);
    // The first UpdateStatus has to come before the caret moves, as the message is dropped only on
    // a move after it was shown. FoundPos then goes back to 0, so later updates do not bring it
    // back.
    form->UpdateStatus();
    EXPECT_EQ(form->PanelText(8), QString());
    EXPECT_EQ(form->Search.FoundPos, 0);
}

} // namespace
} // namespace peruka
