// SPDX-License-Identifier: GPL-3.0-or-later
// EditorFill: the staged fill of a large text. The first screen goes in at
// once, the rest (or, for a text shown from its end, the head) after the
// first paint or as soon as anything needs it.
#pragma once

#include "platform/EditorText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace peruka::platform {

class EditorCore;

class EditorFill {
public:
    explicit EditorFill(EditorCore& core) : d(core) {}
    EditorFill(const EditorFill&) = delete;
    EditorFill& operator=(const EditorFill&) = delete;

    // A large text set while the control is shown goes in as its first
    // screenful or so, cut after a paragraph break; the rest follows right
    // after the first paint (or at once when anything asks for it), and
    // the display lines of the rest are counted a slice at a time on idle
    // after that. Every operation and every input event puts the whole text
    // in first, so nothing but a paint ever sees the short document. A text
    // shown from its end goes in the other way round: its last screenful
    // first, the head before it after the paint. While the head is out, the
    // document's positions start at its length: the few queries that
    // answer without it (the caret, the bytes there, the text's length)
    // add it, the others put it in first.
    static constexpr std::size_t kStageBytes = 32 * 1024;
    static constexpr int kStageMinParagraphs = 16;
    std::string stagedRest; // bytes after the document's, not yet in it
    std::string stagedHead; // bytes before the document's, not yet in it
    bool fillScheduled = false;
    bool stageable(std::string_view sjis) const;

    // Every paragraph takes a display line at least: a screen of paragraphs
    // and two more fill the screen wherever the caller puts the caret in
    // them (the view goes no further than to show the caret's line at its
    // foot). No more: the widget lays out the document's last screen to
    // find the scroll bar's range, which for more would be lines no one
    // sees before the paint.
    int stageParagraphs() const { return std::max(kStageMinParagraphs, screenLines() + 2); }
    int screenLines() const;
    std::size_t stageCut(std::string_view sjis) const;
    std::size_t tailCut(std::string_view sjis, edittext::Breaks& kinds) const;
    void dropStaged();

    // The bytes before the document's own (the head of a text shown from
    // its end, while it is out): a position of the text is this much more
    // than the document's.
    std::int64_t base() const { return static_cast<std::int64_t>(stagedHead.size()); }
    void ensureHead();
    void ensureRest();
    // Whatever is out, in: on idle after the first paint, or at once.
    void scheduleFill();
    void ensureFull();
    void fillRest();
    void fillHead();
    void reserveScrollRange();

private:
    EditorCore& d;
};

} // namespace peruka::platform
