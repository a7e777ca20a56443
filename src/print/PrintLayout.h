// SPDX-License-Identifier: GPL-3.0-or-later
// Text laid out on printer pages: row numbers, tab expansion, Shift-JIS-safe
// wrapping, pagination and the drawing of one sheet. A plain computation on a
// measuring canvas, so that tests run it on known metrics and the printer and
// the preview share it.
#pragma once

#include "print/PaperInfo.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peruka::print {

// Measures and draws in one font. Text is Shift-JIS.
class TPrintCanvas {
public:
    virtual ~TPrintCanvas() = default;
    // Advance of one character: a single byte (code < 0x100) or a lead byte
    // with its trail byte (lead << 8 | trail), as SplitChars forms them.
    [[nodiscard]] virtual double CharAdvance(unsigned code) = 0;
    // Height of a line of text in this font.
    [[nodiscard]] virtual int TextHeight(std::string_view sjis) = 0;
    // Draws with the text's top-left corner at (x, y).
    virtual void TextOut(int x, int y, std::string_view sjis) = 0;
    // The same for program texts (file name, time stamp, page numbers).
    [[nodiscard]] virtual int StringWidth(const QString& text) = 0;
    virtual void StringOut(int x, int y, const QString& text) = 0;
};

// The character code of the piece of `s` that starts at `i`, and its length
// in bytes: a lead byte followed by a trail byte is one character, any other
// byte stands alone.
struct TCharPiece {
    unsigned Code;
    int Length;
};
[[nodiscard]] TCharPiece CharAt(std::string_view s, std::size_t i) noexcept;

// Width of a Shift-JIS text: the sum of its advances, rounded up.
[[nodiscard]] int TextWidth(TPrintCanvas& canvas, std::string_view sjis);

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

inline constexpr int MaxTabSize = 32;
inline constexpr int MaxLineNumber = 8;
// The sample whose height is the row height, and the character that every
// row must have room for, in Shift-JIS.
inline constexpr std::string_view RowHeightSample = "\x8a\xbf\x8e\x9a";  // 漢字
inline constexpr std::string_view WidestCharSample = "\x8a\xbf";         // 漢

// The row-number prefix: Number right-aligned in |LineNumber| digits, ": "
// after it; leading digits that do not fit are dropped; a negative
// LineNumber pads with zeros.
[[nodiscard]] std::string LineNumberText(int Number, int LineNumber);
[[nodiscard]] std::string ExpandRowTabs(std::string_view Text, int TabSize);
// Bytes before the first CR, LF or zero byte.
[[nodiscard]] int LineLength(std::string_view Text) noexcept;

// One row from the first byte of Text: the bytes consumed (with a line
// break that ends the row), 0 when nothing could be placed. Draws unless
// MeasureOnly. RowIndex is 1 for the page's first row.
int LayoutRow(TPrintCanvas& Canvas, std::string_view Text, const TRect& PageRect, bool MeasureOnly,
              int Number, int LineNumber, int TabSize, int RowIndex);

struct TColumnResult {
    int Bytes = 0;
    int Rows = 0;
};
// One page from the first byte of Text.
TColumnResult LayoutColumn(TPrintCanvas& Canvas, std::string_view Text, const TRect& PageRect,
                           bool MeasureOnly, int FirstNumber, int LineNumber, int TabSize);

// Pages of a laid-out text: entry i is where page i + 1 begins (byte offset
// and row number); the entry after the last page holds where the layout
// ended.
struct TPageTable {
    std::vector<std::int32_t> PageStart;
    std::vector<std::int32_t> PageLine;
    [[nodiscard]] int Count() const noexcept
    {
        return PageStart.empty() ? 0 : int(PageStart.size()) - 1;
    }
};

// The text a layout works on: up to the first zero byte (and 2 GB).
[[nodiscard]] std::string_view LayoutText(std::string_view text) noexcept;

// Pagination one page at a time, so that a caller can act between pages.
class TPaginator {
public:
    // Rows are numbered from firstNumber (a text that goes on from rows
    // laid out before it).
    TPaginator(TPrintCanvas& canvas, std::string_view text, const TRect& pageRect, int lineNumber,
               int tabSize, int firstNumber = 1);

    // Whether another page begins (before its layout).
    [[nodiscard]] bool HasMore() const noexcept;
    // Opens the next page; returns its number (1-based).
    int BeginPage();
    // Lays out the page opened last; returns the bytes it took. A page that
    // takes nothing ends the layout.
    int FinishPage();
    // Runs to the end, at most maxPages pages (negative: no limit), and
    // closes the table.
    TPageTable Run(int maxPages = -1);
    // Runs to the end as Run() does and closes the table, with the rows of
    // a long rest found by up to `threads` threads: the rest is cut at line
    // starts into pieces of at least `pieceBytes`, each piece's rows are
    // found on their own from advances measured beforehand on this thread,
    // and the pages are counted from the rows. The table is the one Run()
    // gives; where a row could depend on the rows before it (row numbers in
    // a font whose digits and blank differ in width) or the rest is short,
    // this is Run().
    TPageTable RunShared(std::size_t threads, std::size_t pieceBytes = SharedPieceBytes);
    // Closes the table with the entry after the last page.
    [[nodiscard]] TPageTable Table() const;

    static constexpr std::size_t SharedPieceBytes = std::size_t(32) << 10;
    [[nodiscard]] int Count() const noexcept { return count_; }
    // The pages opened so far, without the closing entry.
    [[nodiscard]] const TPageTable& Live() const noexcept { return table_; }

private:
    TPrintCanvas& canvas_;
    std::string_view text_;
    TRect rect_;
    int lineNumber_;
    int tabSize_;
    int count_ = 0;
    std::int64_t offset_ = 0;
    int number_ = 1;
    bool ended_ = false;
    std::size_t lineFrom_ = 1;  // From > End: nothing known yet
    std::size_t lineEnd_ = 0;
    TPageTable table_;
};

// Threads a shared layout may use: the processors this process may run on
// (fewer than the machine has when it is pinned), at most eight.
[[nodiscard]] std::size_t LayoutThreads() noexcept;

// Print settings as the print calls and the preview control take them.
struct TPrintSettings {
    int TabSize = 8;
    int LineNumber = 0;
    int LeftMargin = 76;  // hundredths of an inch
    int TopMargin = 76;
    int RightMargin = 76;
    int BottomMargin = 92;
    int Partition = 1;
    int PartitionGap = 32;  // printer pixels
    int PrintOption = 4;
};

inline constexpr int OptionFileName = 1;
inline constexpr int OptionTimeStamp = 2;
inline constexpr int OptionPageNumber = 4;

struct TSheetGeometry {
    int Lpx = 0;
    int Rpx = 0;
    int Tpx = 0;
    int Bpx = 0;
    int W = 0;  // page width
    int H = 0;  // page height
    int OriginX = 0;  // first page position in sheet-picture coordinates
    int OriginY = 0;
    int Gap = 0;

    [[nodiscard]] TRect LayoutRect() const noexcept { return {0, 0, W, H}; }
    // Drawing rectangle of position k (from 0) on a sheet.
    [[nodiscard]] TRect Position(int k) const noexcept;
};
[[nodiscard]] TSheetGeometry SheetGeometry(const PaperInfo& paper, const TPrintSettings& settings);

// The margins of a print call after the clamp to the printer.
[[nodiscard]] TPrintSettings ClampPrintMargins(const PaperInfo& paper, TPrintSettings settings);

// The last path component.
[[nodiscard]] QString FileNameWithoutFolder(const QString& path);

// Everything one sheet is drawn from.
struct TSheetSource {
    std::string_view Text;
    const TPageTable* Pages = nullptr;
    int Count = 0;  // pages that exist for this drawing (a print range may lower it)
    QString FileName;
    QString TimeStamp;
    int PageBase = 0;  // pages of the job before this text's first, for the page numbers
};

// The first page of the sheet that holds page a.
[[nodiscard]] int FirstPageOfSheet(int a, int partition) noexcept;
// Sheets needed for n pages.
[[nodiscard]] int SheetsFor(int pages, int partition) noexcept;

// Draws the sheet that starts at page a: pages a .. the sheet's last on
// their positions (positions before a stay blank), then the header and
// footer items in the option canvas. False when a is not a page.
bool DrawSheet(TPrintCanvas& textCanvas, TPrintCanvas& optionCanvas, const PaperInfo& paper,
               const TPrintSettings& settings, const TSheetSource& source, int a);

} // namespace peruka::print
