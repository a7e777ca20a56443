// SPDX-License-Identifier: GPL-3.0-or-later
// Replace all and the tab conversions in the window, over the whole
// document: every block, the part never loaded, all or nothing, one undo.
#include "FrameFixture.h"
#include "LargeFiles.h"

#include "dialogs/ReplaceDialog.h"
#include "editor/DocumentTransform.h"
#include "ReplaceReference.h"
#include "model/Mbcs.h"

#include <QProgressDialog>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace peruka::testing {
namespace {

// Files built from multiples of this are loaded only in part: 16 of them make 4 MiB, and the
// document is then windowed.
constexpr std::int64_t kLarge = 262144;

class FrameReplaceAll : public FrameFixture {
protected:
    // The hook outlives the test that set it, so it is cleared here, which also runs after a
    // failed ASSERT; a delay left in place would slow every later transform.
    void TearDown() override
    {
        detail::SetTransformReadHook({});
        FrameFixture::TearDown();
    }

    // Opened in blocks of `size` bytes, all of them in the store.
    QString OpenInBlocks(const std::string& bytes, int size)
    {
        // Both division fields are set before the open, because the open divides the file by them.
        form->Document1.DivisionCount = -1;
        form->Document1.DivisionSize = size;
        return Open(bytes, "doc.txt");
    }

    // A sparse file of `size` bytes with `marks` in it; loaded in part.
    QString OpenSparse(std::int64_t size, const TSparseMarks& marks)
    {
        // The qualified name is needed: inside the class the plain name finds this method, which
        // hides the free function.
        return peruka::testing::OpenSparse(*form, Path("big.txt"), size, marks);
    }

    // The bytes of the document, not the text shown: they include blocks that are not loaded and
    // edits not yet saved.
    std::string Whole() const { return form->Document1.WholeBytes(); }
};

TEST_F(FrameReplaceAll, EveryMatchInEveryBlockAndAcrossTheBoundaries)
{
    // Japanese lines with the pattern cut by almost every boundary of
    // 1 KB blocks, and 0x5C as the second byte of 表 and ソ.
    std::string text;
    // The run of 0 to 36 dots makes lines of 15 to 51 bytes, so the pattern drifts against the
    // block boundaries instead of meeting them at one fixed offset.
    for (int i = 0; text.size() < 20000; ++i)
        text += std::string(static_cast<std::size_t>(i % 37), '.') + "\x95\x5c\x83\x5c\\n-abc-\x82\xa0\r\n";
    OpenInBlocks(text, 1024);
    ASSERT_GE(form->Document1.BlockCount, 19);
    // A block other than the first is shown, so that a replace which moves the view or leaves
    // stale text in the editor is noticed.
    form->BringDocumentBlock(3);
    form->ShowBlock(form->BlockIndex);
    // The pairs work on each other's results, so their order matters. The first leaves <\> in each
    // line; the second may change only that lone backslash, not the 0x5C inside 表 and ソ; the third
    // needs the < that the first put after ソ.
    for (const auto& [find, replacement] : std::vector<std::pair<std::string, std::string>>{
             {"\\n-abc-", "<\\>"}, {"\\", "\x95\x5c"}, {"\x83\x5c<", "!"}, {"\r\n", "\n"}}) {
        std::int64_t expected = 0;
        // The reference is taken before the replace, from the current bytes, and also sets the
        // expected count. The check that it is above zero keeps a pair from passing without a
        // match.
        const std::string reference = ReferenceReplace(Whole(), find, replacement, expected);
        ASSERT_GT(expected, 0) << find;
        EXPECT_EQ(form->ReplaceInAllBlocks(find, replacement, true), expected) << find;
        EXPECT_TRUE(SameBytes(Whole(), reference)) << find;
        EXPECT_EQ(form->BlockIndex, 3) << find;
        EXPECT_EQ(Edit().text(), form->RenderBlock(3)) << find;
    }
    EXPECT_TRUE(form->Document1.DataChanged);
}

TEST_F(FrameReplaceAll, AllThreeWaysFollowTheMatchRule)
{
    // Shown as a~00~b~00~0~~: two zero bytes, a digit and a tilde.
    const std::string original("a\0b\0" "0~", 6);
    Open(original, "rule.txt");
    ASSERT_EQ(Edit().text(), "a~00~b~00~0~~");
    struct Case {
        const char* find;
        const char* replacement;
        int count;
        std::string expected;
    };
    // The count shows what may match: "0" finds only the digit, not the zeros of ~00~, and a
    // single tilde finds the tilde byte shown as ~~. A replacement of ~00~ writes one zero byte,
    // while ~zz~ is no escape and goes in as its four characters. The literals are split after \0
    // because "\00" would be read as one octal escape.
    const std::vector<Case> cases = {
        {"~00~", "-", 2, "a-b-0~"},
        {"0", "1", 1, std::string("a\0b\0" "1~", 6)},
        {"~", "~00~", 1, std::string("a\0b\0" "0\0", 6)},
        {"~~", "~zz~", 1, std::string("a\0b\0" "0~zz~", 9)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(form->ReplaceInAllBlocks(c.find, c.replacement, true), c.count) << c.find;
        EXPECT_TRUE(SameBytes(Whole(), c.expected)) << c.find;
        // Each case starts from the original bytes, so the undo must bring them back before the
        // next one.
        form->Undo1Click();
        ASSERT_TRUE(SameBytes(Whole(), original)) << c.find;
    }
    // In the selection, and at the caret on an escape's opening tilde.
    Edit().select(0, Edit().textLength());
    EXPECT_EQ(form->ReplaceInSelection("~00~", "-", true), 2);
    EXPECT_TRUE(SameBytes(Whole(), "a-b-0~"));
    Open(original, "rule.txt");
    // Position 1 counts characters as shown: it is just after the a, on the tilde that opens the
    // first ~00~. Only that zero byte is replaced, the second one stays.
    Edit().setSelStart(1);
    EXPECT_TRUE(form->ReplaceAtCaret("~00~", "=", true));
    EXPECT_TRUE(SameBytes(Whole(), std::string("a=b\0" "0~", 6)));
}

TEST_F(FrameReplaceAll, TheDialogSaysHowManyAndNothingFoundChangesNothing)
{
    // The last match starts at byte 2007, in the second 1 KB block, so the count of 3 is a sum
    // over blocks.
    OpenInBlocks("ab ab\r\n" + std::string(2000, 'x') + "ab", 1024);
    form->ReplaceDialogBox1->SetFindText("ab");
    form->ReplaceDialogBox1->SetReplaceText("c");
    form->ReplaceDialogBox1ReplaceAll(*form->ReplaceDialogBox1);
    EXPECT_EQ(form->PanelText(4), QStringLiteral("3 ｹ置換"));
    EXPECT_TRUE(SameBytes(Whole(), "c c\r\n" + std::string(2000, 'x') + "c"));
    // Cleared by hand, so that a flag set afterwards could only come from the second replace-all.
    form->Document1.DataChanged = false;
    form->ReplaceDialogBox1ReplaceAll(*form->ReplaceDialogBox1);
    EXPECT_EQ(form->PanelText(4), QStringLiteral("0 ｹ置換"));
    EXPECT_FALSE(form->Document1.DataChanged);
    // Nothing to undo but the first replace-all.
    form->Undo1Click();
    EXPECT_TRUE(SameBytes(Whole(), "ab ab\r\n" + std::string(2000, 'x') + "ab"));
}

TEST_F(FrameReplaceAll, RandomDocumentsBlocksAndPatternsMatchTheReferenceAndUndoRestoresEveryByte)
{
    // The fixed seed gives the same documents and patterns on every run, so a failing round can be
    // repeated.
    std::mt19937 random(4242);
    // The explicit lengths keep the final zero byte. Lead bytes mixed with bytes that are also
    // valid second bytes give whole, broken and cut double-byte characters.
    const std::string alphabet = std::string("ab\\~\r\n@", 7) + std::string("\x81\x82\x95\x9f\xe0\x00", 6);
    const auto bytes = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s)
            c = alphabet[random() % alphabet.size()];
        return s;
    };
    // Find texts of characters shown as themselves (no escape, no tilde),
    // lead runs among them; replacements of any bytes but the tilde.
    const std::vector<std::string> characters = {"a", "b", "\\", "@", "\r\n", "\x95\x5c", "\x81\x81", "\x82\xa0"};
    const auto pattern = [&] {
        std::string s;
        for (std::size_t n = 1 + random() % 3; n > 0; --n)
            s += characters[random() % characters.size()];
        return s;
    };
    // A tilde could open an escape in the replacement, so it becomes a hyphen. A length of 0 makes
    // the replace a deletion.
    const auto replacementOf = [&](std::size_t n) {
        std::string s = bytes(n);
        for (char& c : s)
            if (c == '~')
                c = '-';
        return s;
    };
    for (int round = 0; round < 30; ++round) {
        const std::string original = bytes(1000 + random() % 5000);
        OpenInBlocks(original, 1024 * static_cast<int>(1 + random() % 3));
        const std::string find = pattern();
        const std::string replacement = replacementOf(random() % 4);
        std::int64_t expected = 0;
        const std::string reference = ReferenceReplace(original, find, replacement, expected);
        // A round may have no match; the undo then has nothing to take back, and the bytes and the
        // flag must still be as after the open.
        EXPECT_EQ(form->ReplaceInAllBlocks(find, replacement, true), expected) << "round " << round;
        ASSERT_TRUE(SameBytes(Whole(), reference)) << "round " << round;
        form->Undo1Click();
        ASSERT_TRUE(SameBytes(Whole(), original)) << "round " << round;
        EXPECT_FALSE(form->Document1.DataChanged) << "round " << round;
    }
}

TEST_F(FrameReplaceAll, AMatchOnlyInThePartNeverLoadedIsReplacedSavedAndUndone)
{
    const std::int64_t total = 16 * kLarge;
    const QString path = OpenSparse(total, {{13 * kLarge + 100, "needle\r\n"}});
    ASSERT_TRUE(form->Document1.Windowed());
    const std::string original = test::GetFile(path);
    EXPECT_EQ(form->ReplaceInAllBlocks("needle", "pin", true), 1);
    EXPECT_EQ(form->Document1.FirstBlock(), 0); // the window stays where it was
    EXPECT_EQ(form->BlockIndex, 0);
    std::string expected = original;
    // The result is three bytes shorter, so everything after the match has to move up in the saved
    // file.
    expected.replace(static_cast<std::size_t>(13 * kLarge + 100), 6, "pin");
    EXPECT_TRUE(SameBytes(Whole(), expected));
    // Undone, then saved: the file as it was.
    form->Undo1Click();
    EXPECT_TRUE(SameBytes(Whole(), original));
    EXPECT_FALSE(form->Document1.DataChanged);
    EXPECT_EQ(form->ReplaceInAllBlocks("needle", "pin", true), 1);
    form->Document1.Save();
    EXPECT_TRUE(SameBytes(test::GetFile(path), expected));
}

TEST_F(FrameReplaceAll, CancelledChangesNothing)
{
    // The match lies 15 MiB into a 16 MiB file, far behind the point where the cancel comes.
    const QString path = OpenSparse(64 * kLarge, {{60 * kLarge, "needle"}});
    form->BringDocumentBlock(9);
    form->ShowBlock(form->BlockIndex);
    const std::int64_t first = form->Document1.FirstBlock();
    const std::string shown = Edit().text();
    form->TransformProgressDelayMs = 0;
    // Slow enough that the progress window stands before the end.
    detail::SetTransformReadHook([](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    bool cancelled = false;
    // The replace blocks its caller, so the cancel comes from a timer that fires while the replace
    // processes events, and the window is looked up by its object name.
    const auto cancel = [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* progress = qobject_cast<QProgressDialog*>(widget);
                progress != nullptr && progress->objectName() == QStringLiteral("TransformProgress")
                && progress->isVisible()) {
                progress->cancel();
                cancelled = true;
            }
        }
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, cancel);
    timer.start(30);
    // A cancel returns 0 although there is a match; the flag checked below tells this from a
    // search that ran to its end.
    EXPECT_EQ(form->ReplaceInAllBlocks("needle", "pin", true), 0);
    timer.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(form->Document1.DataChanged);
    EXPECT_EQ(form->Document1.FirstBlock(), first);
    EXPECT_EQ(Edit().text(), shown);
    EXPECT_TRUE(SameBytes(Whole(), test::GetFile(path)));
    form->Undo1Click(); // nothing to undo
    EXPECT_FALSE(form->Document1.DataChanged);
}

TEST_F(FrameReplaceAll, ATabConversionOfALargeFileIsUndoneAndTheSaveIsTheOriginal)
{
    const std::int64_t total = 12 * kLarge;
    // The second mark begins two bytes before a block boundary, so its line break ends the row of
    // zeros and "a" is the first byte of block 10, at column 0.
    const QString path = OpenSparse(total, {{2, "\tx\r\n"}, {10 * kLarge - 2, "\r\na\tb\r\n"}});
    const std::string original = test::GetFile(path);
    form->Editing.TabSize = 4;
    form->N17Click(); // ﾀﾌﾞをｽﾍﾟｰｽに変換
    std::string expected = original;
    // The later place is changed first, since the earlier one grows by a byte and would shift this
    // offset. With tabs of 4, the tab after "a" at column 1 becomes three spaces.
    expected.replace(static_cast<std::size_t>(10 * kLarge), 5, "a   b\r\n");
    // Each zero byte counts as one column, though it is shown as ~00~, so the tab at column 2
    // becomes two spaces.
    expected.replace(2, 4, "  x\r\n"); // two zero bytes before the tab
    EXPECT_TRUE(SameBytes(Whole(), expected));
    EXPECT_TRUE(form->Document1.DataChanged);
    EXPECT_EQ(Edit().text(), form->RenderBlock(0));
    form->Undo1Click();
    EXPECT_TRUE(SameBytes(Whole(), original));
    EXPECT_FALSE(form->Document1.DataChanged);
    // The undo has just cleared the flag; it is set again so that the save runs on a document
    // marked as changed.
    form->Document1.DataChanged = true;
    form->Document1.Save();
    EXPECT_TRUE(SameBytes(test::GetFile(path), original));
}

TEST_F(FrameReplaceAll, TypingAfterwardsIsUndoneFirst)
{
    OpenInBlocks("abc abc", 1024);
    ASSERT_EQ(form->ReplaceInAllBlocks("abc", "x", true), 2);
    // The typing makes "Tx x", an edit newer than the replace-all, so two undos must take them
    // back in reverse order.
    Edit().setSelStart(0);
    Type(QStringLiteral("T"));
    form->Undo1Click(); // the typing
    EXPECT_EQ(Edit().text(), "x x");
    form->Undo1Click(); // the replace-all
    EXPECT_TRUE(SameBytes(Whole(), "abc abc"));
}

} // namespace
} // namespace peruka::testing
