// SPDX-License-Identifier: GPL-3.0-or-later
// A long text laid out a window at a time: the pages of the whole text,
// found with a few megabytes of it in memory, and where each window lies in
// the text so that its pages can be laid out again later from there alone.
#pragma once

#include "print/PrintLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace peruka::print {

// One window of a layout: its text is [TextStart, TextStart + Cut) of the
// whole, and its first Pages pages (whole sheets, but for the text's last)
// are pages FirstPage + 1 .. FirstPage + Pages of the whole, their rows
// numbered from FirstRow. The window's pages end at TextStart + Bytes,
// where the next window starts.
struct TTextWindow {
    std::int64_t TextStart = 0;
    std::int64_t Cut = 0;
    std::int64_t Bytes = 0;
    int FirstPage = 0;
    int Pages = 0;
    int FirstRow = 1;
    int LargestPage = 0; // the most bytes one of its pages took
};

// One pass over a text handed in pieces in order, laid out a window at a
// time. A window is cut after its last line break and starts where a page
// starts, so its pages are those of the whole text (a row never runs over a
// line break), but for its last sheet, which may go on in the next window:
// that sheet's text is carried into it. A line longer than four windows is
// cut where it stands, its pages kept up to a good way before the cut, so
// that the rows kept never saw the cut. Each window's whole sheets go to
// `sheets` with the window's own text and page table.
class TWindowedLayout {
public:
    using TSheets = std::function<void(const TTextWindow& window, std::string_view text, const TPageTable& table)>;

    TWindowedLayout(TPrintCanvas& canvas, const TRect& rect, const TPrintSettings& settings, std::size_t windowBytes,
                    TSheets sheets);

    void Add(std::string_view piece);
    // Lays out what is left; the pages of the whole text.
    int Finish();

    [[nodiscard]] std::int64_t Taken() const noexcept { return taken_; }
    [[nodiscard]] bool Ended() const noexcept { return ended_; }
    // The pages of the windows laid out so far.
    [[nodiscard]] int Pages() const noexcept { return pageBase_; }
    // The next row number.
    [[nodiscard]] int NextRow() const noexcept { return number_; }

    // The pages of one window again, from its text alone: the table of the
    // window's text [0, Cut), as the pass made it.
    static TPageTable LayOutAgain(TPrintCanvas& canvas, const TRect& rect, const TPrintSettings& settings,
                                  const TTextWindow& window, std::string_view text);

private:
    void Lay(bool last);

    TPrintCanvas& canvas_;
    TRect rect_;
    TPrintSettings settings_;
    std::size_t windowBytes_;
    TSheets sheets_;
    std::string window_;
    std::size_t carried_ = 0; // bytes of the window already searched for a cut
    std::int64_t windowStart_ = 0;
    int pageBase_ = 0;
    int number_ = 1;
    bool ended_ = false;
    std::int64_t taken_ = 0;
};

// How far before a cut inside a line the pages kept must end.
inline constexpr std::size_t LongLineSlack = std::size_t(64) << 10;

} // namespace peruka::print
