// SPDX-License-Identifier: GPL-3.0-or-later
// Find next and find previous over the whole document: matches that run on
// across a block boundary (shown whole, the document's bytes unchanged),
// matches in the part of a large file never loaded, going up across
// blocks, the escapes of text mode, a cancelled search, and the window's
// finds against a plain reference over random small documents.
#include "FrameFixture.h"

#include "editor/DocumentSearch.h"
#include "model/Mbcs.h"
#include "support/CasePrinter.h"

#include <QProgressDialog>
#include <QTimer>

#include <random>
#include <string>
#include <vector>

namespace peruka::testing {
namespace {

class FrameFind : public FrameFixture {
protected:
    void SetUp() override
    {
        ::setenv("PERUKA_SHARED_FIND", ("peruka-test-find-" + std::to_string(::getpid())).c_str(), 1);
        FrameFixture::SetUp();
    }
    void TearDown() override
    {
        FrameFixture::TearDown();
        ::unsetenv("PERUKA_SHARED_FIND");
    }

    void OpenDivided(std::string_view bytes, int size)
    {
        form->Document1.DivisionCount = -1;
        form->Document1.DivisionSize = size;
        Open(bytes, "blocks.bin");
    }

    // The document's block shown, counted over the whole file.
    std::int64_t ShownBlock() const { return form->Document1.FirstBlock() + form->BlockIndex; }
    std::string Selected() const { return Edit().selText(); }
    std::string WholeBytes() const { return form->Document1.WholeBytes(); }
};

// A text of `size` bytes of numbered lines, with `marker` written over it
// at `at`.
std::string LinesWith(std::size_t size, std::size_t at, const std::string& marker)
{
    std::string bytes;
    while (bytes.size() < size)
        bytes += "line " + std::to_string(bytes.size()) + "\r\n";
    bytes.resize(size);
    bytes.replace(at, marker.size(), marker);
    return bytes;
}

struct StraddleCase {
    const char* name;
    TMode mode;
    std::string before; // the end of the first block
    std::string after;  // the start of the second
    std::string find;
    std::string selected;
    friend void PrintTo(const StraddleCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("mode", c.mode)("before", c.before)("after", c.after)("find", c.find);
    }
};

class FrameFindStraddle : public FrameFind, public ::testing::WithParamInterface<StraddleCase> {};

TEST_P(FrameFindStraddle, MatchAcrossABoundaryIsShownWholeAndTheBytesStay)
{
    const StraddleCase& c = GetParam();
    std::string bytes(1024 - c.before.size(), '.');
    bytes += c.before + c.after + std::string(2000, '-');
    OpenDivided(bytes, 1024);
    ASSERT_GE(form->Document1.BlockCount, 2);
    ASSERT_EQ(form->Document1.InfoList1.View(0).size(), 1024u) << "the match is cut by the boundary";
    form->SwitchMode(c.mode);
    form->SearchText(c.find, true);
    EXPECT_EQ(ShownBlock(), 0);
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(WholeBytes(), bytes) << "showing the match changes no byte";
    EXPECT_FALSE(form->Document1.DataChanged);
    // The next search goes on after it, in the blocks as they are now.
    form->SearchText(c.find, true);
    EXPECT_EQ(form->Search.FoundPos, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FrameFindStraddle,
    ::testing::Values(StraddleCase{"Text", TMode::Text, "ab", "c", "abc", "abc"},
                    // x 00 a | b: shown x~00~a and b; the escape counts as one unit.
                    StraddleCase{"TextWithAnEscape", TMode::Text, std::string("x\0a", 3), "b", "~00~ab", "~00~ab"},
                    // 01 ab | c: the binary view shows .ab and c.
                    StraddleCase{"Binary", TMode::Binary, "\x01" "ab", "c", ".abc", ".abc"},
                    // A character's two bytes on both sides of a boundary
                    // cannot happen (the division keeps them together):
                    // the character before it and the one after.
                    StraddleCase{"DoubleByte", TMode::Text, "\x82\xA0", "\x82\xA2", "\x82\xA0\x82\xA2",
                                 "\x82\xA0\x82\xA2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameFind, DumpFindGoesThroughTheBlocksWithTheirAddresses)
{
    std::string bytes(3 * 1024, '.');
    bytes.replace(2 * 1024 + 16, 3, "abc");
    OpenDivided(bytes, 1024);
    form->SwitchMode(TMode::Dump);
    form->SearchText("61 62 63", true);
    EXPECT_EQ(ShownBlock(), 2);
    EXPECT_EQ(Selected(), "61 62 63");
    // The line's address is the document's offset.
    const std::int64_t start = Edit().lineStart(Edit().lineFromPos(Edit().selStart()));
    EXPECT_EQ(Edit().text().substr(static_cast<std::size_t>(start), 8), "00000810");
}

TEST_F(FrameFind, MatchOnlyInThePartNeverLoaded)
{
    // Over 1 MB: four blocks of 256 KB are loaded, the rest read on demand.
    const std::size_t at = 3 * 1048576 + 1000;
    const std::string bytes = LinesWith(3 * 1048576 + 300000, at, "MARKER");
    Open(bytes, "large.txt");
    ASSERT_TRUE(form->Document1.Windowed());
    ASSERT_EQ(form->Document1.InfoList1.Count(), 4);
    form->SearchText("MARKER", true);
    EXPECT_EQ(Selected(), "MARKER");
    EXPECT_EQ(ShownBlock(), static_cast<std::int64_t>(at / 262144));
    EXPECT_EQ(form->Document1.InfoList1.BaseOffset() + form->Document1.InfoList1.GetOffset(form->BlockIndex)
                  + Edit().selStart(),
              static_cast<std::int64_t>(at));
    EXPECT_EQ(WholeBytes(), bytes);
}

TEST_F(FrameFind, MatchAcrossABoundaryInThePartNeverLoaded)
{
    // 256 KB blocks: the marker's first half ends block 6.
    const std::size_t at = 7 * 262144 - 3;
    std::string bytes(8 * 262144, 'x');
    bytes.replace(at, 6, "MARKER");
    Open(bytes, "large.txt");
    ASSERT_TRUE(form->Document1.Windowed());
    form->SearchText("MARKER", true);
    EXPECT_EQ(Selected(), "MARKER");
    EXPECT_EQ(ShownBlock(), 6);
    EXPECT_EQ(WholeBytes(), bytes);
    EXPECT_FALSE(form->Document1.DataChanged);
}

TEST_F(FrameFind, MatchAcrossABoundaryFoundGoingUpIsShownWhole)
{
    // Going up, the window that brings block 6 ends with it: block 7, which
    // holds the marker's end, comes in too.
    const std::size_t at = 7 * 262144 - 3;
    std::string bytes(16 * 262144, 'x');
    bytes.replace(at, 6, "MARKER");
    Open(bytes, "large.txt");
    form->D2Click();
    ASSERT_GT(ShownBlock(), 10);
    form->SearchText("MARKER", false);
    EXPECT_EQ(Selected(), "MARKER");
    EXPECT_EQ(ShownBlock(), 6);
    EXPECT_EQ(WholeBytes(), bytes);
    EXPECT_FALSE(form->Document1.DataChanged);
}

TEST_F(FrameFind, FindPreviousGoesBackThroughEveryBlock)
{
    const std::string bytes = LinesWith(3 * 1048576, 100, "MARKER");
    Open(bytes, "large.txt");
    ASSERT_TRUE(form->Document1.Windowed());
    form->D2Click(); // the document's end
    ASSERT_GT(ShownBlock(), 4);
    form->SearchText("MARKER", false);
    EXPECT_EQ(ShownBlock(), 0);
    EXPECT_EQ(Selected(), "MARKER");
    EXPECT_EQ(Edit().selStart(), 100);
    form->SearchText("MARKER", false);
    EXPECT_EQ(form->Search.FoundPos, -1) << "nothing before it";
    EXPECT_EQ(Edit().selStart(), 100);
}

TEST_F(FrameFind, EscapesAreUnitsAndDigitsNeverMatchInsideThem)
{
    // Shown as x~000102~0y~00~.
    const std::string bytes("x\0\1\2" "0y\0", 7);
    Open(bytes, "escapes.bin");
    ASSERT_EQ(Edit().text(), "x~000102~0y~00~");
    form->SearchText("0", true);
    EXPECT_EQ(Edit().selStart(), 9) << "the plain digit after the run";
    EXPECT_EQ(Selected(), "0");
    Edit().setSelStart(0);
    form->SearchText("~00~", true);
    EXPECT_EQ(Edit().selStart(), 2) << "the zero byte in the run, its digits selected";
    EXPECT_EQ(Selected(), "00");
    form->SearchText("~00~", true);
    EXPECT_EQ(Selected(), "~00~") << "a whole escape with its tildes";
    Edit().setSelStart(0);
    form->SearchText("~000102~0", true);
    EXPECT_EQ(Selected(), "~000102~0");
    // An unfinished escape is its own characters: nothing here.
    Edit().setSelStart(0);
    form->SearchText("~0", true);
    EXPECT_EQ(form->Search.FoundPos, -1);
}

TEST_F(FrameFind, CancelLeavesTheCaretAndTheViewWhereTheyWere)
{
    const std::string bytes = LinesWith(12 * 1048576, 12 * 1048576 - 100, "MARKER");
    Open(bytes, "large.txt");
    form->Search.FindProgressDelayMs = 0;
    form->Search.FindThreads = 1;
    Edit().setSelStart(30);
    const std::string text = Edit().text();
    bool shown = false;
    QTimer::singleShot(0, form.get(), [&] {
        if (auto* progress = form->findChild<QProgressDialog*>(QStringLiteral("FindProgress"))) {
            shown = true;
            progress->cancel();
        }
    });
    form->SearchText("MARKER", true);
    EXPECT_TRUE(shown);
    EXPECT_EQ(ShownBlock(), 0);
    EXPECT_EQ(Edit().selStart(), 30);
    EXPECT_EQ(Edit().selLength(), 0);
    EXPECT_EQ(Edit().text(), text);
    EXPECT_NE(form->Search.FoundPos, -1) << "a cancel is no failure";
    EXPECT_EQ(form->findChild<QProgressDialog*>(QStringLiteral("FindProgress")), nullptr);
    // Without the cancel it finds the marker.
    form->SearchText("MARKER", true);
    EXPECT_EQ(Selected(), "MARKER");
}

// Random small documents of text, cut into blocks of 1 or 2 KB: every find going
// down from the start, in text and binary mode, against every match of the
// concatenated blocks (their renderings are their bytes here), block by
// block and across boundaries.
TEST_F(FrameFind, FindsWhatAPlainSearchOfTheDocumentFinds)
{
    std::mt19937 random(77);
    form->Search.FindThreads = 2; // thousands of small finds: a pool of every processor each would cost more than they do
    const std::string letters = "abb\r\n";
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 30; ++round) {
        std::string bytes;
        for (std::size_t n = 1024 * (1 + pick(4)) + pick(1024); n > 0; --n) {
            if (pick(6) == 0)
                bytes += "\x82\xA0"; // あ
            else
                bytes.push_back(letters[pick(letters.size())]);
        }
        const TMode mode = pick(2) == 0 ? TMode::Text : TMode::Binary;
        const int size = 1024 * (1 + static_cast<int>(pick(2)));
        OpenDivided(bytes, size);
        form->SwitchMode(mode);
        // Every other round the find text is taken across a boundary.
        std::size_t from = pick(bytes.size() - 6);
        const int blocks = form->Document1.BlockCount;
        if (round % 2 == 0 && blocks > 1) {
            const auto boundary = static_cast<std::size_t>(
                form->Document1.InfoList1.GetOffset(1 + static_cast<int>(pick(static_cast<std::size_t>(blocks - 1)))));
            from = std::min(boundary - std::min<std::size_t>(boundary, 1 + pick(3)), bytes.size() - 6);
        }
        std::string find = bytes.substr(from, 3 + pick(3));
        // The editor puts no caret between CR and LF: a find text that
        // starts or ends there is not one a selection can show.
        if (find.front() == '\n' || find.back() == '\r')
            find = "a";
        SCOPED_TRACE(::testing::PrintToString(bytes) + " find " + ::testing::PrintToString(find) + " size "
                     + std::to_string(size));
        std::vector<std::int64_t> expected;
        for (std::size_t p = bytes.find(find); p != std::string::npos; p = bytes.find(find, p + 1))
            if (!MbcsCutsCharacter(bytes, static_cast<std::int64_t>(p), static_cast<std::int64_t>(find.size())))
                expected.push_back(static_cast<std::int64_t>(p));
        std::vector<std::int64_t> found;
        form->ShowBlock(0);
        form->Search.FoundPos = 0;
        for (std::size_t guard = 0; guard <= expected.size(); ++guard) {
            form->SearchText(find, true);
            if (form->Search.FoundPos == -1)
                break;
            ASSERT_EQ(Selected(), find);
            found.push_back(form->Document1.InfoList1.GetOffset(form->BlockIndex) + Edit().selStart());
        }
        EXPECT_EQ(found, expected);
        EXPECT_EQ(WholeBytes(), bytes);
    }
}

// The same in dump and crystal mode, where a block's rendering is not its
// bytes: every find going down against the matches of each block's
// rendering as the window shows it, joined to the renderings after it.
TEST_F(FrameFind, FindsWhatTheRenderingsOfTheBlocksHold)
{
    std::mt19937 random(78);
    form->Search.FindThreads = 2;
    const std::string bytes_ = std::string("ab \x01\x00", 5);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 30; ++round) {
        std::string bytes;
        for (std::size_t n = 1024 * (1 + pick(3)) + pick(1024); n > 0; --n)
            bytes.push_back(bytes_[pick(bytes_.size())]);
        const TMode mode = pick(2) == 0 ? TMode::Dump : TMode::Crystal;
        const int size = 1024 * (1 + static_cast<int>(pick(2)));
        OpenDivided(bytes, size);
        form->SwitchMode(mode);
        std::vector<std::string> rendered;
        for (int k = 0; k < form->Document1.BlockCount; ++k)
            rendered.push_back(form->RenderBlock(k));
        std::string all;
        for (const std::string& r : rendered)
            all += r;
        // Every other round the find text is taken across a boundary.
        std::size_t from = pick(all.size() - 7);
        if (round % 2 == 0 && rendered.size() > 1) {
            std::size_t boundary = 0;
            const std::size_t k = 1 + pick(rendered.size() - 1);
            for (std::size_t j = 0; j < k; ++j)
                boundary += rendered[j].size();
            from = std::min(boundary - std::min<std::size_t>(boundary, 1 + pick(3)), all.size() - 7);
        }
        const std::string find = all.substr(from, 4 + pick(3));
        SCOPED_TRACE(::testing::PrintToString(bytes) + " find " + ::testing::PrintToString(find) + " size "
                     + std::to_string(size) + " mode " + ::testing::PrintToString(mode));
        std::vector<std::pair<int, std::int64_t>> expected;
        for (std::size_t k = 0; k < rendered.size(); ++k) {
            std::string joined = rendered[k];
            for (std::size_t j = k + 1; j < rendered.size() && joined.size() < rendered[k].size() + find.size(); ++j)
                joined += rendered[j];
            for (std::size_t p = joined.find(find); p != std::string::npos && p < rendered[k].size();
                 p = joined.find(find, p + 1))
                if (!MbcsCutsCharacter(joined, static_cast<std::int64_t>(p), static_cast<std::int64_t>(find.size())))
                    expected.emplace_back(static_cast<int>(k), static_cast<std::int64_t>(p));
        }
        std::vector<std::pair<int, std::int64_t>> found;
        form->ShowBlock(0);
        Edit().setSelStart(0);
        form->Search.FoundPos = 0;
        for (std::size_t guard = 0; guard <= expected.size(); ++guard) {
            form->SearchText(find, true);
            if (form->Search.FoundPos == -1)
                break;
            found.emplace_back(form->BlockIndex, Edit().selStart());
        }
        EXPECT_EQ(found, expected);
        EXPECT_EQ(WholeBytes(), bytes);
    }
}

} // namespace
} // namespace peruka::testing
