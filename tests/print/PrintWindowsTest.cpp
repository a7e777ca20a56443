// SPDX-License-Identifier: GPL-3.0-or-later
// A text laid out a window at a time: its pages are those of the whole text
// laid out at once, and no window holds much more than a few windows of the
// text, whatever its lines are like.
#include "print/PrintWindows.h"

#include "FakeCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace peruka::print {
namespace {

using testing::TFakeCanvas;

std::string Lines(int count, const char* word)
{
    std::string s;
    for (int i = 1; i <= count; ++i)
        s += word + std::to_string(i) + "\r\n";
    return s;
}

TEST(WindowedLayoutTest, PagesAreTheWholeTextsAndNoWindowGrowsWithALongLine)
{
    constexpr std::size_t kWindow = std::size_t(32) << 10;
    const std::string longLine(std::size_t(1) << 20, '0'); // 32 windows
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        // Fewer lines than a sheet before the long line: the window must
        // not keep waiting for a page it can keep while the line grows.
        {"a few short lines, then a long line", Lines(3, "line ") + longLine},
        {"a long line first", longLine + "\r\n" + Lines(50, "after ")},
        {"a long line between many short ones", Lines(400, "before ") + longLine + "\r\n" + Lines(400, "after ")},
        {"short lines only", Lines(20000, "line ")},
    };
    const TRect rect{0, 0, 299, 299}; // thirty columns, ten rows
    for (const int partition : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", partition " + std::to_string(partition));
            TFakeCanvas canvas;
            TPrintSettings settings;
            settings.Partition = partition;
            settings.LineNumber = 4;
            TPaginator whole(canvas, c.text, rect, settings.LineNumber, settings.TabSize);
            const TPageTable expected = whole.Run();

            std::vector<std::int64_t> starts;
            std::vector<int> lines;
            std::size_t largest = 0;
            TWindowedLayout layout(canvas, rect, settings, kWindow,
                                   [&](const TTextWindow& window, std::string_view text, const TPageTable& table) {
                                       largest = std::max(largest, text.size());
                                       for (int p = 0; p < window.Pages; ++p) {
                                           starts.push_back(window.TextStart + table.PageStart[std::size_t(p)]);
                                           lines.push_back(table.PageLine[std::size_t(p)]);
                                       }
                                   });
            for (std::size_t at = 0; at < c.text.size(); at += 4096)
                layout.Add(std::string_view(c.text).substr(at, 4096));
            ASSERT_EQ(layout.Finish(), expected.Count());
            ASSERT_EQ(starts.size(), std::size_t(expected.Count()));
            for (std::size_t p = 0; p < starts.size(); ++p) {
                ASSERT_EQ(starts[p], expected.PageStart[p]) << "page " << p + 1;
                ASSERT_EQ(lines[p], expected.PageLine[p]) << "page " << p + 1;
            }
            EXPECT_LE(largest, 6 * kWindow) << "a window grew with the text";
        }
    }
}

} // namespace
} // namespace peruka::print
