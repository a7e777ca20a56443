// SPDX-License-Identifier: GPL-3.0-or-later
// The editor control against a bare QPlainTextEdit doing the same job, in
// the same run: filling, counting display lines, typing, reading back.
// Offscreen, 700 x 450, the editor's default font, word wrap on.
#include "support/BenchMain.h"
#include "platform/EditorText.h"
#include "platform/RichEdit.h"

#include "model/Notation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <benchmark/benchmark.h>

#include <random>

using peruka::platform::RichEdit;

namespace {

// Different seeds give different blocks of the same size, and the same seed gives the same dump,
// so the bare widget and the control can be filled with equal content.
std::string dumpBlock(unsigned seed)
{
    std::mt19937 rng(seed);
    std::string block(256 * 1024, '\0');
    for (char& c : block)
        c = static_cast<char>(rng() % 256);
    return peruka::BlockToDump(block, 0);
}

// About 256 KB of Japanese prose: kana and kanji with punctuation, lines
// of 10 to 150 characters.
std::string japaneseText(unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out;
    // The length is tested only between lines, so the text runs over 256 KB by less than one line.
    // It isn't trimmed, which keeps the last pair and the last CR LF whole.
    while (out.size() < 256 * 1024) {
        // 10 to 149 characters, all double-byte: the longest line takes 149 * 2 + 2 = 300 bytes.
        const int chars = 10 + static_cast<int>(rng() % 140);
        for (int i = 0; i < chars; ++i) {
            // Of 20 draws one is a comma, one a full stop, eight are hiragana and ten kanji.
            const unsigned r = rng() % 20;
            if (r == 0) {
                out += "\x81\x41"; // 、
            } else if (r == 1) {
                out += "\x81\x42"; // 。
            } else if (r < 10) {
                out += '\x82';
                out += static_cast<char>(0x9F + rng() % 83); // hiragana
            } else {
                out += static_cast<char>(0x88 + rng() % 8); // level-1 kanji
                out += static_cast<char>(0x9F + rng() % 90);
            }
        }
        out += "\r\n";
    }
    return out;
}

// The breaks are dropped because the bare widget's text is never converted back to bytes.
QString displayOf(const std::string& bytes)
{
    peruka::platform::edittext::Breaks breaks;
    return peruka::platform::edittext::ToDisplay(bytes, breaks);
}

struct Bare {
    QPlainTextEdit w;
    Bare()
    {
        w.resize(700, 450);
        // With both bars always shown, the viewport doesn't narrow when a text grows past the
        // window, so the wrap width stays the same for every fill.
        w.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        w.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Lives only to the end of the constructor; setFont keeps its own copy of the font.
        RichEdit sample; // the same font as the control
        w.setFont(sample.plainTextEdit()->font());
        w.show();
        // Lets the pending show and resize events run here, so that they don't fall into the first
        // timed round.
        QApplication::processEvents();
    }
    // Returns display lines, not paragraphs: a block wrapped in three counts as three.
    // QPlainTextEdit lays its blocks out on demand, so each one must be ensured before its line
    // count is read; a block not yet laid out would add none.
    int layOutAll()
    {
        auto* layout = qobject_cast<QPlainTextDocumentLayout*>(w.document()->documentLayout());
        int lines = 0;
        for (QTextBlock b = w.document()->firstBlock(); b.isValid(); b = b.next()) {
            layout->ensureBlockLayout(b);
            lines += b.layout()->lineCount();
        }
        return lines;
    }
};

struct Control {
    RichEdit edit;
    Control()
    {
        edit.resize(700, 450);
        edit.show();
        QApplication::processEvents();
    }
};

// sendEvent delivers at once and returns after the widget has handled the key, so the work lies
// within the timed round. It doesn't take ownership, which is why the events may live on the
// stack.
void sendKey(QWidget* w, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

void typeKey(QWidget* w)
{
    sendKey(w, Qt::Key_A, QStringLiteral("a"));
}

// Takes the typed key back, so that every round types into a line of the
// same length.
void backspace(QWidget* w)
{
    sendKey(w, Qt::Key_Backspace, QStringLiteral("\b"));
}

// ---- filling a 256 KB dump (1.28 M characters)

void BM_Bare_SetPlainText_Dump(benchmark::State& state)
{
    Bare bare;
    // Converted before the loop, so the bare widget is timed on a ready QString, while the control
    // below is handed the bytes.
    const QString text = displayOf(dumpBlock(1));
    for (auto _ : state) {
        bare.w.setPlainText(text);
        // Counts paragraphs, which forces no layout; layOutAll is the measure that includes
        // wrapping.
        benchmark::DoNotOptimize(bare.w.document()->blockCount());
    }
}
BENCHMARK(BM_Bare_SetPlainText_Dump)->Unit(benchmark::kMillisecond);

void BM_Control_SetTextAndLineCount_Dump(benchmark::State& state)
{
    Control c;
    const std::string text = dumpBlock(1);
    for (auto _ : state) {
        c.edit.setText(text);
        benchmark::DoNotOptimize(c.edit.lineCount());
    }
}
BENCHMARK(BM_Control_SetTextAndLineCount_Dump)->Unit(benchmark::kMillisecond);

// ---- counting four dump blocks without showing them

void BM_Control_CountFourDumps(benchmark::State& state)
{
    Control c;
    std::string texts[4] = {dumpBlock(1), dumpBlock(2), dumpBlock(3), dumpBlock(4)};
    unsigned round = 0;
    for (auto _ : state) {
        // A different byte each round, so no result comes from the cache.
        ++round;
        std::int64_t total = 0;
        for (std::string& t : texts) {
            // Overwrites one character and keeps the length. Round 1 writes '1', round 10 '0' and
            // round 11 '1' again, so a text differs from that of the round before and recurs after
            // ten.
            t[100] = static_cast<char>('0' + round % 10);
            total += c.edit.countDisplayLines(t);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Control_CountFourDumps)->Unit(benchmark::kMillisecond);

// A narrow window (500 pixels): every dump line wraps.
void BM_Control_CountFourDumps_Narrow(benchmark::State& state)
{
    Control c;
    c.edit.resize(500, 450);
    // The new width must have reached the control before the first count, since the wrap depends
    // on it.
    QApplication::processEvents();
    std::string texts[4] = {dumpBlock(1), dumpBlock(2), dumpBlock(3), dumpBlock(4)};
    unsigned round = 0;
    for (auto _ : state) {
        ++round;
        std::int64_t total = 0;
        for (std::string& t : texts) {
            t[100] = static_cast<char>('0' + round % 10);
            total += c.edit.countDisplayLines(t);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Control_CountFourDumps_Narrow)->Unit(benchmark::kMillisecond);

// Fills and lays out a single dump per round, against four counted by the control: multiply by
// four before comparing.
void BM_Bare_FillAndLayOut_Dump_Narrow(benchmark::State& state)
{
    Bare bare;
    bare.w.resize(500, 450);
    QApplication::processEvents();
    const QString text = displayOf(dumpBlock(1));
    for (auto _ : state) {
        bare.w.setPlainText(text);
        benchmark::DoNotOptimize(bare.layOutAll());
    }
}
BENCHMARK(BM_Bare_FillAndLayOut_Dump_Narrow)->Unit(benchmark::kMillisecond);

void BM_Control_CountFourDumps_Cached(benchmark::State& state)
{
    Control c;
    // Const and never altered, unlike the texts in the other counts, so from the second round on
    // each text has been counted before.
    const std::string texts[4] = {dumpBlock(1), dumpBlock(2), dumpBlock(3), dumpBlock(4)};
    for (auto _ : state) {
        std::int64_t total = 0;
        for (const std::string& t : texts)
            total += c.edit.countDisplayLines(t);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Control_CountFourDumps_Cached)->Unit(benchmark::kMillisecond);

// ---- 256 KB of Japanese text

void BM_Bare_FillAndLayOut_Japanese(benchmark::State& state)
{
    Bare bare;
    const QString text = displayOf(japaneseText(7));
    for (auto _ : state) {
        bare.w.setPlainText(text);
        benchmark::DoNotOptimize(bare.layOutAll());
    }
}
BENCHMARK(BM_Bare_FillAndLayOut_Japanese)->Unit(benchmark::kMillisecond);

void BM_Control_CountJapanese(benchmark::State& state)
{
    Control c;
    std::vector<std::string> texts;
    // Seeds 100 to 163 give 64 different texts, made before timing starts.
    for (unsigned s = 0; s < 64; ++s)
        texts.push_back(japaneseText(100 + s)); // a fresh text each round: nothing cached
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.edit.countDisplayLines(texts[i++ % texts.size()]));
    }
}
// The 20 rounds use 20 of the 64 texts. With more than 64 the index would wrap around and a text
// would come up again.
BENCHMARK(BM_Control_CountJapanese)->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- a typed key in the 1.28 M character dump, with the status queries
// (each round types a key and takes it back with Backspace)

void BM_Bare_KeyStroke_Dump(benchmark::State& state)
{
    Bare bare;
    bare.w.setPlainText(displayOf(dumpBlock(1)));
    // In the address column of the middle line, for both.
    QTextCursor cur = bare.w.textCursor();
    // Four characters into the paragraph halfway down, so the key lands inside a line with text
    // after it, not at the end of the document.
    cur.setPosition(bare.w.document()->findBlockByNumber(bare.w.document()->blockCount() / 2).position() + 4);
    bare.w.setTextCursor(cur);
    for (auto _ : state) {
        typeKey(&bare.w);
        const QTextCursor c = bare.w.textCursor();
        // The bare widget's answer to "which display line is the caret on": the first display line
        // of its block plus the wrapped line within that block.
        benchmark::DoNotOptimize(c.block().firstLineNumber() + c.block().layout()->lineForTextPosition(c.positionInBlock()).lineNumber());
        backspace(&bare.w);
    }
}
BENCHMARK(BM_Bare_KeyStroke_Dump)->Unit(benchmark::kMicrosecond);

void BM_Control_KeyStrokeWithStatus_Dump(benchmark::State& state)
{
    Control c;
    c.edit.setText(dumpBlock(1));
    // The caret can only be placed once the text is set, as the offset comes from the control's
    // own line count and line start.
    c.edit.setSelStart(c.edit.lineStart(c.edit.lineCount() / 2) + 4);
    for (auto _ : state) {
        typeKey(c.edit.plainTextEdit());
        // The queries stand between the key and the Backspace, so they see the document just after
        // an edit.
        const std::int64_t caret = c.edit.selStart();
        const std::int64_t line = c.edit.lineFromPos(-1);
        benchmark::DoNotOptimize(c.edit.lineStart(line));
        benchmark::DoNotOptimize(c.edit.bytesAt(caret, 2));
        backspace(c.edit.plainTextEdit());
    }
}
BENCHMARK(BM_Control_KeyStrokeWithStatus_Dump)->Unit(benchmark::kMicrosecond);

// ---- the text after one typed key

void BM_Control_TextAfterKey_Dump(benchmark::State& state)
{
    Control c;
    c.edit.setText(dumpBlock(1));
    c.edit.setSelStart(c.edit.textLength() / 2);
    // Typed once, outside the timing: the text read is an edited one, no longer what setText was
    // given, and it stays the same for all rounds.
    typeKey(c.edit.plainTextEdit());
    for (auto _ : state)
        benchmark::DoNotOptimize(c.edit.text());
}
BENCHMARK(BM_Control_TextAfterKey_Dump)->Unit(benchmark::kMillisecond);

} // namespace

// BENCHMARK only registers the functions before main starts; their widgets are made when they run,
// as a QWidget needs a QApplication first.
int main(int argc, char** argv)
{
    return peruka::bench::RunQtBenchmarks(argc, argv, peruka::bench::TFonts::AsQtHasThem);
}
