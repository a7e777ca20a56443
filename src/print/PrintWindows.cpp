// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrintWindows.h"

#include <algorithm>
#include <utility>

namespace peruka::print {

TWindowedLayout::TWindowedLayout(TPrintCanvas& canvas, const TRect& rect, const TPrintSettings& settings,
                                 std::size_t windowBytes, TSheets sheets)
    : canvas_(canvas), rect_(rect), settings_(settings), windowBytes_(std::max<std::size_t>(windowBytes, 1)),
      sheets_(std::move(sheets))
{
}

void TWindowedLayout::Add(std::string_view piece)
{
    if (ended_)
        return;
    window_.append(piece);
    taken_ += std::int64_t(piece.size());
    if (window_.size() >= windowBytes_ + carried_)
        Lay(false);
}

int TWindowedLayout::Finish()
{
    if (!ended_)
        Lay(true);
    return pageBase_;
}

TPageTable TWindowedLayout::LayOutAgain(TPrintCanvas& canvas, const TRect& rect, const TPrintSettings& settings,
                                        const TTextWindow& window, std::string_view text)
{
    TPaginator paginator(canvas, text.substr(0, std::size_t(window.Cut)), rect, settings.LineNumber,
                         settings.TabSize, window.FirstRow);
    return paginator.RunShared(LayoutThreads());
}

void TWindowedLayout::Lay(bool last)
{
    std::size_t cut = window_.size();
    bool insideLine = false;
    // A layout ends at a zero byte, as LayoutText ends the whole text.
    if (const std::size_t zero = window_.find('\0', carried_); zero != std::string::npos) {
        cut = zero;
        last = true;
    } else if (!last) {
        // After the last LF, or the last CR that is not the window's last
        // byte (the LF of its CR LF may be in the next piece).
        const std::size_t lf = window_.rfind('\n');
        const std::size_t cr = window_.size() >= 2 ? window_.rfind('\r', window_.size() - 2) : std::string::npos;
        const std::size_t end = std::max(lf == std::string::npos ? 0 : lf + 1, cr == std::string::npos ? 0 : cr + 1);
        if (end <= carried_) {
            carried_ = window_.size(); // one line longer than a window: wait for its end
            if (window_.size() < 4 * windowBytes_)
                return;
            insideLine = true;
        } else {
            cut = end;
        }
    }
    const std::string_view text(window_.data(), cut);
    TPaginator paginator(canvas_, text, rect_, settings_.LineNumber, settings_.TabSize, number_);
    const TPageTable table = paginator.RunShared(LayoutThreads());
    const int pages = table.Count();
    // A page that took nothing ends the whole layout there.
    if (std::size_t(table.PageStart.back()) < cut)
        last = true;
    int keep = last || pages == 0 ? pages : FirstPageOfSheet(pages, settings_.Partition) - 1;
    if (insideLine && !last) {
        // Only pages that end well before the cut: their rows saw their
        // line as it goes on.
        while (keep > 0 && std::size_t(table.PageStart[std::size_t(keep)]) + LongLineSlack > cut)
            keep = FirstPageOfSheet(keep, settings_.Partition) - 1;
        if (keep == 0)
            return; // wait for more of the line
    }
    TTextWindow window;
    window.TextStart = windowStart_;
    window.Cut = std::int64_t(cut);
    window.Bytes = table.PageStart[std::size_t(keep)];
    window.FirstPage = pageBase_;
    window.Pages = keep;
    window.FirstRow = number_;
    for (int p = 0; p < keep; ++p)
        window.LargestPage = std::max(window.LargestPage, table.PageStart[std::size_t(p) + 1] - table.PageStart[std::size_t(p)]);
    if (keep > 0)
        sheets_(window, text, table);
    pageBase_ += keep;
    if (last) {
        ended_ = true;
        std::string().swap(window_);
        return;
    }
    number_ = table.PageLine[std::size_t(keep)];
    window_.erase(0, std::size_t(window.Bytes));
    windowStart_ += window.Bytes;
    // Nothing kept (the text to the last line break fills no sheet before
    // the last): what was searched is not searched again, so that a long
    // line after it is found to be one and cut, instead of the window
    // growing with it and laid out again at every piece.
    carried_ = keep > 0 ? 0 : window_.size();
}

} // namespace peruka::print
