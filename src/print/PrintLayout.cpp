// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrintLayout.h"

#include "model/Mbcs.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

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

constexpr std::size_t MostLayoutThreads = 8;
constexpr std::size_t CodeCount = 0x10000;

// Advances measured beforehand, for the threads that share a layout: they
// only read. A code that was not measured spoils the shared result, and
// the layout is done again without threads.
class TMeasuredCanvas final : public TPrintCanvas {
public:
    TMeasuredCanvas(const std::vector<double>& advances, int height) : advances_(advances), height_(height) {}

    double CharAdvance(unsigned code) override
    {
        const double a = advances_[code & (CodeCount - 1)];
        if (std::isnan(a)) {
            missed = true;
            return 0;
        }
        return a;
    }
    int TextHeight(std::string_view) override { return height_; }
    void TextOut(int, int, std::string_view) override {}
    int StringWidth(const QString&) override { return 0; }
    void StringOut(int, int, const QString&) override {}

    bool missed = false;

private:
    const std::vector<double>& advances_;
    int height_;
};

// The first line start at or after `at`, the end when there is none. A row
// never runs over a line break, so a row starts there whatever came before.
std::size_t LineStartFrom(std::string_view text, std::size_t at) noexcept
{
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] == '\n')
            return i + 1;
        if (text[i] == '\r')
            return i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
    }
    return text.size();
}

void NoteCode(std::vector<std::uint64_t>& seen, unsigned code) noexcept
{
    seen[code >> 6] |= std::uint64_t(1) << (code & 63);
}

// Marks every code a row of text[from, to) can measure: every byte alone,
// and every lead byte with the trail byte after it, whichever way the rows
// pair them.
void NoteCodes(std::string_view text, std::size_t from, std::size_t to, std::vector<std::uint64_t>& seen)
{
    for (std::size_t i = from; i < to; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        NoteCode(seen, b);
        if (!IsLeadByte(b) || i + 1 >= text.size())
            continue;
        const auto t = static_cast<unsigned char>(text[i + 1]);
        if (IsTrailByte(t))
            NoteCode(seen, unsigned(b) << 8 | t);
    }
}

// What the threads of one shared layout work on. The caller cuts the
// pieces, lets helpers in, scans and finds rows with them, and waits only
// for the pieces, never for a helper: a helper that starts after the last
// piece is taken leaves at once. Each piece is marked done as the last
// step that reads the text, so the caller may return as soon as all are.
struct TSharedRows {
    TSharedRows(std::string_view text, const TRect& rect, int lineNumber, int tabSize, int h)
        : text(text), rect(rect), lineNumber(lineNumber), tabSize(tabSize), h(h)
    {
    }

    void Prepare(std::size_t threads)
    {
        seen.assign(threads, std::vector<std::uint64_t>(CodeCount / 64));
        rowStarts.resize(cuts.size() - 1);
        advances.assign(CodeCount, std::numeric_limits<double>::quiet_NaN());
    }

    [[nodiscard]] std::size_t Pieces() const noexcept { return cuts.size() - 1; }

    void Work(std::size_t t)
    {
        ScanPieces(t);
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return measured; });
        }
        FindPieceRows();
    }

    void ScanPieces(std::size_t t)
    {
        for (std::size_t k = nextScan++; k < Pieces(); k = nextScan++) {
            NoteCodes(text, cuts[k], cuts[k + 1], seen[t]);
            Done(scanned);
        }
    }

    // The rows of each piece, from the measured advances only.
    void FindPieceRows()
    {
        TMeasuredCanvas canvas(advances, h);
        for (std::size_t k = nextRows++; k < Pieces(); k = nextRows++) {
            if (!failed) {
                try {
                    TLineCache cache;
                    std::vector<std::int32_t>& out = rowStarts[k];
                    std::size_t pos = cuts[k];
                    while (pos < cuts[k + 1]) {
                        const int n = Row(canvas, text, pos, rect, true, 1, lineNumber, tabSize, 1, h, cache);
                        if (n <= 0)
                            break;
                        out.push_back(std::int32_t(pos));
                        pos += std::size_t(n);
                    }
                    if (pos != cuts[k + 1] || canvas.missed)
                        failed = true;
                } catch (...) {
                    failed = true;
                }
            }
            Done(rowed);
        }
    }

    void Release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            measured = true;
        }
        changed.notify_all();
    }

    void Done(std::size_t& count)
    {
        bool all = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            all = ++count == Pieces();
        }
        if (all)
            changed.notify_all();
    }

    void WaitFor(const std::size_t& count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return count == Pieces(); });
    }

    const std::string_view text;
    const TRect rect;
    const int lineNumber;
    const int tabSize;
    const int h;
    std::vector<std::size_t> cuts;
    std::vector<std::vector<std::uint64_t>> seen;  // by thread, 0 the caller's
    std::vector<std::vector<std::int32_t>> rowStarts;  // by piece
    std::vector<double> advances;
    std::atomic<std::size_t> nextScan{0};
    std::atomic<std::size_t> nextRows{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t scanned = 0;
    std::size_t rowed = 0;
    bool measured = false;
};

// Measured on the caller's thread, where the canvas lives: every code a
// row can ask for, and besides the text's own the blank of a tab, the row
// number's characters and the sample every row must have room for. A
// measure that fails, or row number digits that would make a row's room
// depend on the rows before it, mark the shared rows failed.
void MeasureSeenCodes(TSharedRows& rows, TPrintCanvas& canvas, int lineNumber)
{
    try {
        std::vector<std::uint64_t>& seen = rows.seen[0];
        NoteCode(seen, ' ');
        if (lineNumber != 0)
            for (const char c : std::string_view("0123456789:"))
                NoteCode(seen, unsigned(c));
        NoteCode(seen, CharAt(WidestCharSample, 0).Code);
        for (std::size_t w = 0; w < CodeCount / 64; ++w) {
            std::uint64_t bits = 0;
            for (const std::vector<std::uint64_t>& mine : rows.seen)
                bits |= mine[w];
            for (; bits != 0; bits &= bits - 1) {
                const unsigned code = unsigned(w * 64) + unsigned(std::countr_zero(bits));
                rows.advances[code] = canvas.CharAdvance(code);
            }
        }
        // A row number whose digits or blank differ in width from one
        // another makes a row's room depend on the rows before it.
        if (lineNumber != 0)
            for (const char digit : std::string_view("0123456789"))
                if (rows.advances[unsigned(digit)] != rows.advances[unsigned(' ')])
                    rows.failed = true;
    } catch (...) {
        rows.failed = true;
    }
}

// Helpers kept for the life of the program: starting threads for every
// layout would cost about as much as a megabyte's rows on a busy machine.
QThreadPool& SharedLayoutPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setExpiryTimeout(-1);
        p->setMaxThreadCount(int(MostLayoutThreads) - 1);
        return p;
    }();
    return *pool;
}

} // namespace

std::size_t LayoutThreads() noexcept
{
    std::size_t n = std::thread::hardware_concurrency();
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        n = std::size_t(CPU_COUNT(&set));
#endif
    return std::clamp<std::size_t>(n, 1, MostLayoutThreads);
}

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
                       int lineNumber, int tabSize, int firstNumber)
    : canvas_(canvas), text_(LayoutText(text)), rect_(pageRect), lineNumber_(lineNumber),
      tabSize_(tabSize), number_(firstNumber)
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

TPageTable TPaginator::RunShared(std::size_t threads, std::size_t pieceBytes)
{
    const std::size_t from = std::size_t(offset_);
    const std::size_t end = text_.size();
    if (threads < 2 || !HasMore() || end - from < 2 * std::max<std::size_t>(pieceBytes, 1))
        return Run();
    const int h = RowHeight(canvas_);
    if ((rect_.Bottom - rect_.Top + 1) / h < 1)
        return Run();

    // Pieces from line start to line start, a few for every thread so that
    // one slow piece does not keep the others waiting.
    auto shared = std::make_shared<TSharedRows>(text_, rect_, lineNumber_, tabSize_, h);
    TSharedRows& rows = *shared;
    const std::size_t piece = std::max({pieceBytes, std::size_t(1), (end - from) / (threads * 4)});
    rows.cuts.push_back(from);
    while (rows.cuts.back() < end)
        rows.cuts.push_back(LineStartFrom(text_, std::min(end, rows.cuts.back() + piece)));
    const std::size_t pieces = rows.cuts.size() - 1;
    if (pieces < 2)
        return Run();
    rows.Prepare(std::min(threads, pieces));

    // Helpers take pieces while there are any; one that starts late finds
    // none and touches nothing of the text.
    for (std::size_t t = 1; t < rows.seen.size(); ++t)
        if (!SharedLayoutPool().tryStart([shared, t] { shared->Work(t); }))
            break;
    rows.ScanPieces(0);
    rows.WaitFor(rows.scanned);

    MeasureSeenCodes(rows, canvas_, lineNumber_);
    rows.Release();
    rows.FindPieceRows();
    rows.WaitFor(rows.rowed);
    if (rows.failed)
        return Run();

    // Every page opens at one row of rowsPerPage, as one page after the
    // other would have it.
    const auto rowsPerPage = std::size_t((rect_.Bottom - rect_.Top + 1) / h);
    std::size_t row = 0;
    for (const std::vector<std::int32_t>& starts : rows.rowStarts) {
        for (const std::int32_t start : starts) {
            if (row % rowsPerPage == 0) {
                ++count_;
                table_.PageStart.push_back(start);
                table_.PageLine.push_back(number_ + int(row));
            }
            ++row;
        }
    }
    number_ += int(row);
    offset_ = std::int64_t(end);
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
                const QString number = QStringLiteral("-%1-").arg(p + source.PageBase);
                optionCanvas.StringOut(
                    g.Position(p - first).Left + (g.W - optionCanvas.StringWidth(number)) / 2, y,
                    number);
            }
        }
    }
    return true;
}

} // namespace peruka::print
