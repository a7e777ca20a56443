#include "print/PrintLayout.h"

#include "model/Mbcs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace peruka::print {
namespace {

// Advances are summed in floating point; a width is that sum rounded up, so
// "wider than" compares the sum itself. The tolerance keeps a sum of exact
// binary fractions from rounding up by accident.
constexpr double WidthTolerance = 1e-6;

// Where the line that holds a position ends. Rows move forward through a
// text, so the end found once serves every row of a long line (and every
// page of it) instead of rescanning the line for each row.
struct TLineCache {
    std::size_t From = 1;
    std::size_t End = 0;
};

std::size_t LineEnd(std::string_view text, std::size_t pos, TLineCache& cache)
{
    if (cache.From <= pos && pos <= cache.End)
        return cache.End;
    std::size_t end = pos;
    const std::size_t n = text.size();
    while (end < n) {
        const char b = text[end];
        if (b == '\r' || b == '\n' || b == '\0')
            break;
        ++end;
    }
    cache.From = pos;
    cache.End = end;
    return end;
}

// Whether the tab-expanded form of text[pos, pos + n) is wider than avail,
// measured as TextWidth(ExpandRowTabs(...)) would, but stopping as soon as
// the answer is known so that a probe of a long line costs about one row.
bool ExpandedWiderThan(TPrintCanvas& canvas, std::string_view text, std::size_t pos,
                       std::size_t n, int tabSize, int avail)
{
    const double limit = avail + WidthTolerance;
    double sum = 0;
    std::size_t expandedLength = 0;
    int pendingLead = -1;
    auto add = [&](unsigned code) { sum += std::max(0.0, canvas.CharAdvance(code)); };
    auto put = [&](unsigned char b) {
        if (pendingLead >= 0) {
            const unsigned lead = unsigned(pendingLead);
            pendingLead = -1;
            if (IsTrailByte(b)) {
                add(lead << 8 | b);
                return;
            }
            add(lead);
        }
        if (IsLeadByte(b))
            pendingLead = b;
        else
            add(b);
    };
    for (std::size_t j = 0; j < n; ++j) {
        const unsigned char b = static_cast<unsigned char>(text[pos + j]);
        if (b == '\t') {
            if (tabSize == 0)
                continue;
            const std::size_t blanks =
                j + 1 == n ? 1 : std::size_t(tabSize) - expandedLength % std::size_t(tabSize);
            put(' ');
            if (blanks > 1)
                sum += double(blanks - 1) * std::max(0.0, canvas.CharAdvance(' '));
            expandedLength += blanks;
        } else {
            put(b);
            ++expandedLength;
        }
        if (sum > limit)
            return true;
    }
    if (pendingLead >= 0)
        add(unsigned(pendingLead));
    return sum > limit;
}

// Lead-byte rule: a byte of the lead set preceded, back to the row's first
// byte, by an even run of lead-set bytes.
bool IsLeadAt(std::string_view text, std::size_t pos, std::size_t i)
{
    if (!IsLeadByte(static_cast<unsigned char>(text[pos + i])))
        return false;
    std::size_t run = 0;
    while (run < i && IsLeadByte(static_cast<unsigned char>(text[pos + i - 1 - run])))
        ++run;
    return run % 2 == 0;
}

int RowHeight(TPrintCanvas& canvas)
{
    return std::max(1, canvas.TextHeight(RowHeightSample));
}

int Row(TPrintCanvas& canvas, std::string_view text, std::size_t pos, const TRect& rect,
        bool measureOnly, int number, int lineNumber, int tabSize, int rowIndex, int h,
        TLineCache& cache)
{
    if (pos >= text.size() || text[pos] == '\0')
        return 0;
    if (tabSize < 0 || tabSize > MaxTabSize || std::abs(lineNumber) > MaxLineNumber)
        return 0;
    const std::string prefix = LineNumberText(number, lineNumber);
    const int avail = rect.Right - rect.Left + 1 - TextWidth(canvas, prefix);
    if (TextWidth(canvas, WidestCharSample) > avail)
        return 0;
    const int y = (rowIndex - 1) * h;
    if (rect.Top + y + h - 1 > rect.Bottom)
        return 0;

    const std::size_t k = LineEnd(text, pos, cache) - pos;
    std::int64_t last;
    if (!ExpandedWiderThan(canvas, text, pos, k, tabSize, avail)) {
        last = std::int64_t(k) - 1;
    } else {
        std::int64_t lo = 0;
        std::int64_t hi = std::int64_t(k) - 1;
        while (hi - lo > 1) {
            const std::int64_t mid = (lo + hi) / 2;
            if (ExpandedWiderThan(canvas, text, pos, std::size_t(mid) + 1, tabSize, avail))
                hi = mid;
            else
                lo = mid;
        }
        last = lo;
    }

    // Never split a double-byte character. A lead byte that ends its line
    // has no partner to be split from and stays; stepping back over it would
    // leave a row that takes nothing and end the whole layout there. A first
    // character wider than the room (only a glyph wider than the sample
    // can be) is taken whole rather than dropping the rest of the text.
    if (last >= 0 && std::size_t(last) + 1 < k && IsLeadAt(text, pos, std::size_t(last))) {
        --last;
        if (last < 0)
            last = CharAt(text.substr(0, pos + k), pos).Length - 1;
    }

    std::size_t consumed = std::size_t(last + 1);
    const std::size_t q = pos + consumed;
    if (q < text.size()) {
        if (text[q] == '\r') {
            ++consumed;
            if (q + 1 < text.size() && text[q + 1] == '\n')
                ++consumed;
        } else if (text[q] == '\n') {
            ++consumed;
        }
    }

    if (!measureOnly)
        canvas.TextOut(rect.Left, rect.Top + y,
                       prefix + ExpandRowTabs(text.substr(pos, std::size_t(last + 1)), tabSize));
    return int(consumed);
}

TColumnResult Column(TPrintCanvas& canvas, std::string_view text, std::size_t pos,
                     const TRect& rect, bool measureOnly, int firstNumber, int lineNumber,
                     int tabSize, TLineCache& cache)
{
    TColumnResult result;
    const int h = RowHeight(canvas);
    const int rows = (rect.Bottom - rect.Top + 1) / h;
    for (int r = 1; r <= rows; ++r) {
        const int n = Row(canvas, text, pos, rect, measureOnly, firstNumber + r - 1, lineNumber,
                          tabSize, r, h, cache);
        if (n == 0)
            break;
        result.Bytes += n;
        result.Rows += 1;
        pos += std::size_t(n);
        if (pos >= text.size() || text[pos] == '\0')
            break;
    }
    return result;
}

} // namespace

TCharPiece CharAt(std::string_view s, std::size_t i) noexcept
{
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (IsLeadByte(b) && i + 1 < s.size()) {
        const unsigned char t = static_cast<unsigned char>(s[i + 1]);
        if (IsTrailByte(t))
            return {unsigned(b) << 8 | t, 2};
    }
    return {b, 1};
}

int TextWidth(TPrintCanvas& canvas, std::string_view sjis)
{
    double sum = 0;
    for (std::size_t i = 0; i < sjis.size();) {
        const TCharPiece c = CharAt(sjis, i);
        sum += std::max(0.0, canvas.CharAdvance(c.Code));
        i += std::size_t(c.Length);
    }
    const double rounded = std::ceil(sum - WidthTolerance);
    return rounded > double(INT_MAX) ? INT_MAX : int(std::max(0.0, rounded));
}

std::string LineNumberText(int Number, int LineNumber)
{
    const int n = std::abs(LineNumber);
    if (n == 0)
        return {};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%*d: ", n, Number);
    std::string s = buffer;
    if (s.size() > std::size_t(n) + 2)
        s.erase(0, s.size() - (std::size_t(n) + 2));
    if (LineNumber < 0)
        for (char& c : s) {
            if (c != ' ')
                break;
            c = '0';
        }
    return s;
}

std::string ExpandRowTabs(std::string_view Text, int TabSize)
{
    std::string out;
    out.reserve(Text.size());
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\t')
            continue;
        out.append(Text.substr(runStart, i - runStart));
        runStart = i + 1;
        if (TabSize <= 0)
            continue;
        if (i + 1 == Text.size())
            out.push_back(' ');
        else
            out.append(std::size_t(TabSize) - out.size() % std::size_t(TabSize), ' ');
    }
    out.append(Text.substr(runStart));
    return out;
}

int LineLength(std::string_view Text) noexcept
{
    std::size_t i = 0;
    while (i < Text.size() && Text[i] != '\r' && Text[i] != '\n' && Text[i] != '\0')
        ++i;
    return int(std::min<std::size_t>(i, INT_MAX));
}

int LayoutRow(TPrintCanvas& Canvas, std::string_view Text, const TRect& PageRect, bool MeasureOnly,
              int Number, int LineNumber, int TabSize, int RowIndex)
{
    TLineCache cache;
    return Row(Canvas, Text, 0, PageRect, MeasureOnly, Number, LineNumber, TabSize, RowIndex,
               RowHeight(Canvas), cache);
}

TColumnResult LayoutColumn(TPrintCanvas& Canvas, std::string_view Text, const TRect& PageRect,
                           bool MeasureOnly, int FirstNumber, int LineNumber, int TabSize)
{
    TLineCache cache;
    return Column(Canvas, Text, 0, PageRect, MeasureOnly, FirstNumber, LineNumber, TabSize, cache);
}

std::string_view LayoutText(std::string_view text) noexcept
{
    if (text.size() > std::size_t(INT32_MAX))
        text = text.substr(0, std::size_t(INT32_MAX));
    const void* zero = std::memchr(text.data(), 0, text.size());
    if (zero != nullptr)
        text = text.substr(0, std::size_t(static_cast<const char*>(zero) - text.data()));
    return text;
}

TPaginator::TPaginator(TPrintCanvas& canvas, std::string_view text, const TRect& pageRect,
                       int lineNumber, int tabSize)
    : canvas_(canvas), text_(LayoutText(text)), rect_(pageRect), lineNumber_(lineNumber),
      tabSize_(tabSize)
{
}

bool TPaginator::HasMore() const noexcept
{
    return !ended_ && offset_ < std::int64_t(text_.size());
}

int TPaginator::BeginPage()
{
    ++count_;
    table_.PageStart.push_back(std::int32_t(offset_));
    table_.PageLine.push_back(number_);
    return count_;
}

int TPaginator::FinishPage()
{
    TLineCache cache{lineFrom_, lineEnd_};
    const TColumnResult page = Column(canvas_, text_, std::size_t(offset_), rect_, true, number_,
                                      lineNumber_, tabSize_, cache);
    lineFrom_ = cache.From;
    lineEnd_ = cache.End;
    number_ += page.Rows;
    if (page.Bytes == 0)
        ended_ = true;
    else
        offset_ += page.Bytes;
    return page.Bytes;
}

TPageTable TPaginator::Run(int maxPages)
{
    while (HasMore() && (maxPages < 0 || count_ < maxPages)) {
        BeginPage();
        FinishPage();
    }
    return Table();
}

TPageTable TPaginator::Table() const
{
    TPageTable table = table_;
    table.PageStart.push_back(std::int32_t(offset_));
    table.PageLine.push_back(number_);
    return table;
}

TRect TSheetGeometry::Position(int k) const noexcept
{
    const int left = OriginX + k * (W + Gap);
    return {left, OriginY, left + W, OriginY + H};
}

TSheetGeometry SheetGeometry(const PaperInfo& paper, const TPrintSettings& settings)
{
    TSheetGeometry g;
    g.Lpx = paper.DpiX * settings.LeftMargin / 100;
    g.Rpx = paper.DpiX * settings.RightMargin / 100;
    g.Tpx = paper.DpiY * settings.TopMargin / 100;
    g.Bpx = paper.DpiY * settings.BottomMargin / 100;
    const int partition = std::max(1, settings.Partition);
    g.Gap = settings.PartitionGap;
    g.W = (paper.PaperWidth - g.Lpx - g.Rpx - (partition - 1) * g.Gap) / partition;
    g.H = paper.PaperHeight - g.Tpx - g.Bpx;
    g.OriginX = g.Lpx - paper.OffsetLeft;
    g.OriginY = g.Tpx - paper.OffsetTop;
    return g;
}

TPrintSettings ClampPrintMargins(const PaperInfo& paper, TPrintSettings s)
{
    s.LeftMargin = ClampPrintMargin(s.LeftMargin, paper.DpiX, paper.OffsetLeft);
    s.RightMargin = ClampPrintMargin(s.RightMargin, paper.DpiX, paper.OffsetRight);
    s.TopMargin = ClampPrintMargin(s.TopMargin, paper.DpiY, paper.OffsetTop);
    s.BottomMargin = ClampPrintMargin(s.BottomMargin, paper.DpiY, paper.OffsetBottom);
    return s;
}

QString FileNameWithoutFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

int FirstPageOfSheet(int a, int partition) noexcept
{
    partition = std::max(1, partition);
    return a - (a - 1) % partition;
}

int SheetsFor(int pages, int partition) noexcept
{
    partition = std::max(1, partition);
    if (pages <= 0)
        return 0;
    return pages / partition + (pages % partition != 0 ? 1 : 0);
}

bool DrawSheet(TPrintCanvas& textCanvas, TPrintCanvas& optionCanvas, const PaperInfo& paper,
               const TPrintSettings& settings, const TSheetSource& source, int a)
{
    if (source.Pages == nullptr || a < 1 || a > source.Count)
        return false;
    const TPageTable& pages = *source.Pages;
    const int partition = std::max(1, settings.Partition);
    const int first = FirstPageOfSheet(a, partition);
    int last = std::min(first + partition - 1, source.Count);
    // During pagination the page after the last finished one has no end yet.
    last = std::min(last, int(pages.PageStart.size()) - 1);
    const TSheetGeometry g = SheetGeometry(paper, settings);

    for (int p = a; p <= last; ++p) {
        const std::size_t from = std::size_t(pages.PageStart[std::size_t(p - 1)]);
        const std::size_t to = std::size_t(pages.PageStart[std::size_t(p)]);
        if (from > source.Text.size() || to < from)
            continue;
        const std::string_view pageText = source.Text.substr(from, to - from);
        TLineCache cache;
        Column(textCanvas, pageText, 0, g.Position(p - first), false,
               pages.PageLine[std::size_t(p - 1)], settings.LineNumber, settings.TabSize, cache);
    }

    if ((settings.PrintOption & (OptionFileName | OptionTimeStamp | OptionPageNumber)) == 0)
        return true;
    const int th = optionCanvas.TextHeight(RowHeightSample);
    const int headerY = (g.Tpx - paper.OffsetTop - th) / 2;
    if ((settings.PrintOption & OptionFileName) && headerY >= 0)
        optionCanvas.StringOut(g.Lpx - paper.OffsetLeft, headerY,
                               FileNameWithoutFolder(source.FileName));
    if ((settings.PrintOption & OptionTimeStamp) && headerY >= 0)
        optionCanvas.StringOut(paper.PaperWidth - paper.OffsetLeft - g.Rpx
                                   - optionCanvas.StringWidth(source.TimeStamp),
                               headerY, source.TimeStamp);
    if (settings.PrintOption & OptionPageNumber) {
        const int y0 = (g.Bpx - paper.OffsetBottom - th) / 2;
        if (y0 >= 0) {
            const int y = paper.PaperHeight - paper.OffsetTop - g.Bpx + y0;
            for (int p = a; p <= last; ++p) {
                const QString number = QStringLiteral("-%1-").arg(p);
                optionCanvas.StringOut(
                    g.Position(p - first).Left + (g.W - optionCanvas.StringWidth(number)) / 2, y,
                    number);
            }
        }
    }
    return true;
}

} // namespace peruka::print
