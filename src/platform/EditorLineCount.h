// SPDX-License-Identifier: GPL-3.0-or-later
// EditorLineCount: the display lines of the control's widget blocks. The
// widget counts a block it has not laid out as one line; this gives such
// blocks the count their layout will have, counts the blocks of a staged
// text a slice at a time on idle, counts again after a change of width,
// font or wrap, and counts texts that are not put in (a document's other
// blocks) on worker threads. One generation counter, moved on by every new
// text, is what every piece of work put off until later is checked against.
#pragma once

#include "platform/LineMeasure.h"

#include <QStringView>
#include <QTextBlock>

#include <cstdint>
#include <string_view>
#include <vector>

namespace peruka::platform {

class EditorCore;

class EditorLineCount {
public:
    explicit EditorLineCount(EditorCore& core) : d(core) {}
    EditorLineCount(const EditorLineCount&) = delete;
    EditorLineCount& operator=(const EditorLineCount&) = delete;

    // Every layout was dropped (width, font, wrap, tab stops) and the
    // counts are to be worked out again; a pass to do so is queued.
    bool countsDirty = false;
    bool fixScheduled = false;
    // The blocks of a staged text still to be counted, from this one on
    // (-1: none); a slice of them is queued.
    int uncountedFrom = -1;
    bool countScheduled = false;

    // The text's generation: every new text moves it on, and work put off
    // until the event loop is back (a fill, a slice of counting) is dropped
    // unless its generation is still current.
    [[nodiscard]] int generation() const noexcept { return generation_; }
    [[nodiscard]] bool current(int generation) const noexcept { return generation == generation_; }
    // A new text: what was put off for the old one is stale, and nothing
    // is left to count.
    void restart() noexcept
    {
        ++generation_;
        countScheduled = false;
        uncountedFrom = -1;
    }

    bool fixBlock(QTextBlock block, QStringView text, LineMeasure& m);
    static bool setCount(QTextBlock block, int n);
    void fixRange(int fromChar, int toChar);
    void fixAll();
    void ensureRelaidOut();
    void relaidOut();
    void scheduleCounting();
    void countBlocks(int through, std::int64_t lines = -1);
    void countSlice();
    void ensureAllCounted();
    void countNewText(std::string_view sjis, const std::vector<int>& counts);
    // The display lines of texts not put in, counted side by side on
    // worker threads (see RichEdit::countDisplayLines).
    [[nodiscard]] std::vector<std::int64_t> countTexts(const std::vector<std::string_view>& texts) const;

private:
    EditorCore& d;
    int generation_ = 0;
};

} // namespace peruka::platform
