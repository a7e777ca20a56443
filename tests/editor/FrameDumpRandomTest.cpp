// SPDX-License-Identifier: GPL-3.0-or-later
// Random keystrokes on random dump blocks in the window, in insert and
// overtype mode: after every key the editor shows exactly the rendering of
// the block's bytes (once the lines left for later are rendered), and the
// bytes are those a plain model of the same keys gives.
#include "editor/FrameFixture.h"

#include "../../fuzz/model/DumpEditOracle.h"
#include "platform/EditorText.h"

#include <QAction>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <random>

namespace peruka {
namespace {

using testing::FrameFixture;

// Gives the random test two helpers: one reads the whole document back as dump bytes, the other
// triggers a menu action by its handler name, so cut, paste and undo go through the window's own
// commands.
class FrameDumpRandom : public FrameFixture {
protected:
    std::string Shown()
    {
        // The refresh has to come first: an edit may leave some lines to be rendered later, and
        // the text read next would still hold their old contents.
        Edit().refreshDump();
        const QString display = Edit().plainTextEdit()->document()->toPlainText();
        return platform::edittext::FromDisplay(display,
                                               {platform::edittext::Break::CrLf, platform::edittext::Break::None});
    }

    void Command(const char* handler)
    {
        QAction* action = form->MenuItem(handler);
        // A failed ASSERT returns from this helper only, so the test itself goes on; it just keeps
        // a null action from being triggered.
        ASSERT_NE(action, nullptr) << handler;
        action->trigger();
    }
};

// Keeps a model beside the editor: `bytes` is what the block should hold, `undo` the states to go
// back to. Each step moves the caret, sends keys or a command and makes the same change to the
// model. It then compares the bytes, the lines in view and the whole dump, in that order.
TEST_F(FrameDumpRandom, ShownDumpAndBytesStayExact)
{
    for (unsigned seed = 1; seed <= 16; ++seed) {
        // All random choices of a round go through this generator, so the seed and step in a
        // failure message are enough to replay it. Adding, dropping or reordering a `pick` call
        // changes the keys that follow.
        std::mt19937 rng(seed);
        auto pick = [&](unsigned n) { return n == 0 ? 0u : static_cast<unsigned>(rng() % n); };
        form->Document1.DivisionCount = -1;
        form->Document1.DivisionSize = 1;
        std::string file;
        const unsigned size = pick(3) == 0 ? pick(40) : pick(2600);
        for (unsigned i = 0; i < size; ++i)
            file += oracle::PickByte(pick);
        // Line breaks now and then, so that the division cuts lines at
        // places that are no multiple of 16.
        Open(file, "random.bin");
        form->SwitchMode(TMode::Dump);
        const int block = static_cast<int>(pick(static_cast<unsigned>(std::max(1, form->Document1.BlockCount))));
        form->ShowBlock(block);
        const TInfoList& list = form->Document1.InfoList1;
        const std::int64_t start = list.Count() > 0 ? list.GetOffset(block) : 0;
        // Copied, because the model must stay apart from the list, which takes the edited bytes at
        // a commit.
        std::string bytes = list.Count() > 0 ? std::string(list.View(block)) : std::string();
        // The byte right after the block, read before any edit. The keys of a round touch this
        // block only, so the same byte follows it in every later rendering.
        const auto following = static_cast<unsigned char>(
            list.Memory().data()[start + static_cast<std::int64_t>(bytes.size())]);
        // A block at offset 1025 starts in the second slot of its first line, since 1025 % 16 is
        // 1. Without this shift every place computed below would be off.
        const auto first = static_cast<std::size_t>(start % 16);
        std::vector<std::string> undo;
        ASSERT_EQ(Shown(), oracle::ShownDump(bytes, start, following)) << "seed " << seed;

        for (int step = 0; step < 50; ++step) {
            const std::size_t n = bytes.size();
            const auto line = [&](std::size_t b) { return (b + first) / 16; };
            const auto slot = [&](std::size_t b) { return (b + first) % 16 + 1; };
            const auto high = [&](std::size_t b) { return 78 * line(b) + 3 * slot(b) + 7; };
            const auto character = [&](std::size_t b) { return 78 * line(b) + 58 + slot(b); };
            // The place just after the last pair, where new pairs are appended. An empty block has
            // no last pair, so column 10 is used, where the high digit of slot 1 goes.
            const std::size_t hexEnd = n > 0 ? high(n - 1) + 2 : 10;
            const std::size_t characterEnd = n > 0 ? character(n - 1) + 1 : 10;
            const bool insert = pick(2) != 0;
            // The two flags have opposite meanings, so being equal means the editor is in the
            // wrong mode, and one press of Insert flips it.
            if (Edit().overwriteMode() == insert)
                Key(Qt::Key_Insert);
            const auto caret = [&](std::size_t at) { Edit().setSelStart(static_cast<std::int64_t>(at)); };
            const auto digit = [&] { return pick(16); };
            const auto typeDigit = [&](unsigned d) { Type(QString::number(d, 16)); };
            const std::string before = bytes;
            std::string stepBefore = before; // what the last undo step goes back to
            std::string what;
            bool changes = true; // a step of the undo list
            // With no bytes only typing a digit or pasting is drawn, since the other operations
            // need an existing byte to aim at.
            const unsigned op = n == 0 ? (pick(2) ? 0 : 7) : pick(12);
            switch (op) {
            case 0: { // a digit before a pair or after the last, maybe a second
                const std::size_t b = pick(static_cast<unsigned>(n) + 1);
                const unsigned d = digit();
                caret(b < n ? high(b) : hexEnd);
                typeDigit(d);
                if (b < n && !insert) {
                    // Overtyping keeps the low digit: 6 over 4A gives 6A. A digit typed over
                    // itself still counts as an undo step, although no byte differs.
                    bytes[b] = static_cast<char>((d << 4) | (static_cast<unsigned char>(bytes[b]) & 0x0F));
                } else {
                    // The first digit makes a whole byte with a zero low digit, so 6 gives 60.
                    // After the last pair this happens in overtype mode too.
                    bytes.insert(b, 1, static_cast<char>(d << 4));
                    if (pick(2)) {
                        // Two keys are two undo steps. For 6 then c, the first undo goes from 6C
                        // back to 60 and the second takes the byte out, so the state before the
                        // pair is pushed here and the half-typed one after the switch.
                        undo.push_back(before);
                        stepBefore = bytes;
                        const unsigned e = digit();
                        typeDigit(e);
                        bytes[b] = static_cast<char>((d << 4) | e);
                        what = "new pair " + std::to_string(b) + " two digits";
                        break;
                    }
                }
                what = "digit at " + std::to_string(b);
                break;
            }
            case 1: { // a digit at the low digit
                const std::size_t b = pick(static_cast<unsigned>(n));
                const unsigned d = digit();
                caret(high(b) + 1);
                typeDigit(d);
                bytes[b] = static_cast<char>((static_cast<unsigned char>(bytes[b]) & 0xF0) | d);
                what = "low digit at " + std::to_string(b);
                break;
            }
            case 2: // a space after a pair changes nothing
                caret(high(pick(static_cast<unsigned>(n))) + 2);
                Type(QStringLiteral(" "));
                changes = false;
                what = "space";
                break;
            case 3: { // Backspace before a pair
                const std::size_t b = pick(static_cast<unsigned>(n) + 1);
                caret(b < n ? high(b) : hexEnd);
                Key(Qt::Key_Backspace);
                // Both erasures remove the byte before the caret. At byte 0 there is none, so
                // nothing changes and no undo step is recorded.
                if (b == n && n > 0)
                    bytes.erase(n - 1, 1);
                else if (b > 0 && b < n)
                    bytes.erase(b - 1, 1);
                else
                    changes = b == n && n > 0;
                what = "backspace at " + std::to_string(b);
                break;
            }
            case 4: { // Delete at a pair
                const std::size_t b = pick(static_cast<unsigned>(n));
                // On either digit of the pair, Delete removes the whole byte.
                caret(high(b) + pick(2));
                Key(Qt::Key_Delete);
                bytes.erase(b, 1);
                what = "delete at " + std::to_string(b);
                break;
            }
            case 5: // Enter anywhere changes nothing
                caret(pick(static_cast<unsigned>(Edit().textLength()) + 1));
                Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                changes = false;
                what = "enter";
                break;
            case 6: { // a selection of pairs: Delete, Backspace, a digit or Cut
                std::size_t i = pick(static_cast<unsigned>(n));
                std::size_t j = pick(static_cast<unsigned>(n));
                if (i > j)
                    std::swap(i, j);
                const std::size_t from = high(i) + pick(2);
                // The end is exclusive and may cover one digit of the last pair, both, or the
                // place after it too. A pair touched by even one digit counts whole. The lower
                // bound of `from + 1` keeps the selection from being empty when i equals j and it
                // starts at the low digit.
                const std::size_t to = std::max(high(j) + 1 + pick(3), from + 1);
                Edit().select(static_cast<std::int64_t>(from), static_cast<std::int64_t>(to - from));
                switch (pick(4)) {
                case 0: Key(Qt::Key_Delete); bytes.erase(i, j + 1 - i); break;
                case 1: Key(Qt::Key_Backspace); bytes.erase(i, j + 1 - i); break;
                case 2: Command("Cut1Click"); bytes.erase(i, j + 1 - i); break;
                default: {
                    const unsigned d = digit();
                    typeDigit(d);
                    // The typed digit replaces the whole selection with one byte in both modes: 5
                    // over three pairs leaves a single 50.
                    bytes.replace(i, j + 1 - i, std::string(1, static_cast<char>(d << 4)));
                    break;
                }
                }
                what = "selection " + std::to_string(i) + ".." + std::to_string(j);
                break;
            }
            case 7: { // pairs pasted before a pair or after the last
                const std::size_t b = pick(static_cast<unsigned>(n) + 1);
                std::string pasted = oracle::PickBytes(pick, 24);
                if (pasted.empty())
                    pasted = "A";
                QApplication::clipboard()->setText(
                    QString::fromLatin1(oracle::PasteForm(pasted, pick)));
                caret(b < n ? high(b) : hexEnd);
                Command("P1Click");
                // Overtyping replaces only the bytes that exist and appends the rest: five bytes
                // pasted two before the end replace two and lengthen the block by three.
                bytes.replace(b, insert ? 0 : std::min(pasted.size(), n - b), pasted);
                what = "paste at " + std::to_string(b);
                break;
            }
            case 8: { // a character typed in the character column
                // A second byte in slot 1 keeps its own place, because its first byte stands at
                // the end of the line above.
                std::size_t b = pick(static_cast<unsigned>(n) + 1);
                // The second byte of a character shown whole is no place of
                // its own: the caret stands before the character.
                if (b < n && slot(b) != 1 && MbcsByteKind(bytes, static_cast<std::int64_t>(b)) == 2)
                    --b;
                // Gives 0x21 to 0x7E, the printable ASCII characters without the space, so each
                // goes in as one byte.
                const char c = static_cast<char>(0x21 + pick(0x5E));
                caret(b < n ? character(b) : characterEnd);
                Type(QString(QLatin1Char(c)));
                bytes.replace(b, insert ? 0 : std::min<std::size_t>(1, n - b), 1, c);
                what = std::string("character ") + c + " at " + std::to_string(b);
                break;
            }
            case 9: // text that is no pairs, pasted
                QApplication::clipboard()->setText(QStringLiteral("hello"));
                caret(high(pick(static_cast<unsigned>(n))));
                Command("P1Click");
                changes = false;
                what = "bad paste";
                break;
            case 10: // a letter among the pairs
                // Aims at the high digit, the low digit or the place after the pair; the letter is
                // refused at all three.
                caret(high(pick(static_cast<unsigned>(n))) + pick(3));
                Type(QStringLiteral("G"));
                changes = false;
                what = "letter";
                break;
            default: // the window's undo
                Command("Undo1Click");
                changes = false;
                // An undo takes a state off the list instead of adding one. With nothing left to
                // undo, the bytes must stay as they are.
                if (!undo.empty()) {
                    bytes = undo.back();
                    undo.pop_back();
                }
                what = "undo";
                break;
            }
            if (changes)
                undo.push_back(stepBefore);
            // Compared first, so that a wrong byte is reported as such and not as a wrong
            // rendering.
            ASSERT_EQ(Edit().dump()->Bytes(), bytes) << "seed " << seed << " step " << step << " " << what;
            // The lines in view are right at once, before the rest is shown
            // again.
            {
                const std::string expected = oracle::ShownDump(bytes, start, following);
                QPlainTextEdit* w = Edit().plainTextEdit();
                // Each dump line is one text block of the document, so block numbers are dump line
                // numbers even when a line is wrapped on screen.
                const int top = w->cursorForPosition(QPoint(0, 0)).blockNumber();
                const int bottom = w->cursorForPosition(QPoint(0, w->viewport()->height() - 1)).blockNumber();
                for (int k = top; k <= bottom; ++k) {
                    const std::size_t from = 78 * static_cast<std::size_t>(k);
                    // 76 is the line without its CR LF; the minimum stops at the end of the dump
                    // on the last line.
                    const std::string line = expected.substr(from, std::min<std::size_t>(76, expected.size() - from));
                    ASSERT_EQ(platform::edittext::FromDisplay(w->document()->findBlockByNumber(k).text(),
                                                              {platform::edittext::Break::CrLf,
                                                               platform::edittext::Break::None}),
                              line)
                        << "seed " << seed << " step " << step << " " << what << " line " << k;
                }
            }
            // Must follow the check of the lines in view: `Shown` refreshes the dump and would
            // hide a visible line left stale by the edit.
            ASSERT_EQ(Shown(), oracle::ShownDump(bytes, start, following))
                << "seed " << seed << " step " << step << " " << what;
        }
        // Hands the edited bytes to the block list, which must then hold exactly what the model
        // has.
        form->CommitBlock();
        if (list.Count() > 0) {
            EXPECT_EQ(std::string(list.View(block)), bytes) << "seed " << seed;
        }
    }
}

} // namespace
} // namespace peruka
