// SPDX-License-Identifier: GPL-3.0-or-later
// Printing a Shift-JIS text: every page, or a range of pages, as one job on
// the current printer.
#pragma once

#include "platform/Font.h"
#include "print/PaperInfo.h"
#include "print/PrintJob.h"
#include "print/PrintLayout.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <stdexcept>
#include <string_view>

class QPrinter;

namespace peruka::print {

inline constexpr int MaxCopies = 1000;
inline constexpr int MaxPartition = 256;
inline constexpr int MaxPartitionGap = 1024;

// Date and time for the header: the user's short date, a blank and the long
// time (the time left out at exactly midnight).
[[nodiscard]] QString TimeStampText(const QDateTime& when);

// Whether a print call takes these settings and copies.
[[nodiscard]] bool PrintArgumentsValid(const TPrintSettings& settings, int copies) noexcept;
// Why a print call would not take them: the first value out of its range,
// named as the settings dialog names it, with its range; empty when they
// are taken.
[[nodiscard]] QString PrintArgumentsProblem(const TPrintSettings& settings, int copies);

// Prints every page of Text; returns the pages laid out, 0 without printing
// when an argument is out of range. Errors of the job are EPrintError.
int PrintText(std::string_view Text, const QString& FileName, const platform::FontSpec& Font,
              int TabSize, int LineNumber, int LeftMargin, int RightMargin, int TopMargin,
              int BottomMargin, int Partition, int PartitionGap, int PrintOption,
              const platform::FontSpec& OptionFont, int Copies);

// Prints pages FromPage..ToPage; returns the pages from FromPage on that
// were laid out (0 when none, or when an argument is out of range).
int PrintTextRange(std::string_view Text, const QString& FileName, const platform::FontSpec& Font,
                   int TabSize, int LineNumber, int LeftMargin, int RightMargin, int TopMargin,
                   int BottomMargin, int Partition, int PartitionGap, int PrintOption,
                   const platform::FontSpec& OptionFont, int FromPage, int ToPage, int Copies);

// Where a job stands, for a progress display: laying out (Done bytes of
// Total laid out) or printing (Done sheets of Total played, copies
// counted).
struct TPrintProgress {
    enum class TStage { Layout, Sheets };
    TStage Stage = TStage::Layout;
    std::int64_t Done = 0;
    std::int64_t Total = 0;
};
// Called every few pages and after every sheet; false cancels the job.
using TPrintProgressFn = std::function<bool(const TPrintProgress&)>;

// A job the user cancelled through its progress: nothing was printed, and a
// PDF file of that name was left as it was.
class EPrintCancelled : public std::runtime_error {
public:
    EPrintCancelled() : std::runtime_error("print job cancelled") {}
};

// The same on a given printer, with the settings in one record.
struct TPrintRequest {
    std::string_view Text;
    QString FileName;
    platform::FontSpec Font;
    platform::FontSpec OptionFont;
    TPrintSettings Settings;
    TPrintProgressFn Progress; // may be empty
};
int PrintText(QPrinter& printer, const TPrintRequest& request, int copies);

// A text too large to hold at once, read a part at a time from any place
// in it (it is made again from what it stands for: a whole document's
// notation).
class TTextSource {
public:
    virtual ~TTextSource() = default;
    // Appends up to `length` bytes of the text from byte `from` on to `out`;
    // fewer only where the text ends.
    virtual void Read(std::int64_t from, std::size_t length, std::string& out) = 0;
    // About how many bytes the text has, for the progress.
    [[nodiscard]] virtual std::int64_t SizeHint() const = 0;
};
// A text held whole, as a source.
class TStringSource final : public TTextSource {
public:
    explicit TStringSource(std::string_view text) : text_(text) {}
    void Read(std::int64_t from, std::size_t length, std::string& out) override;
    [[nodiscard]] std::int64_t SizeHint() const override { return std::int64_t(text_.size()); }

private:
    std::string_view text_;
};
inline constexpr std::size_t TextWindowBytes = std::size_t(4) << 20;
// Prints the pages of the text the source gives, the sheets PrintText or
// PrintTextRange prints for that text whole, while holding about
// `windowBytes` of it at a time: one pass counts the pages (up to the last
// of a range), one more for every copy draws the sheets. request.Text is
// not used. A range is fromPage..toPage; all pages when fromPage is 0. A
// range whose first page is past the text's last prints nothing and begins
// no job; `pagesLaidOut`, when given, gets the pages laid out.
int PrintTextSource(QPrinter& printer, const TPrintRequest& request, TTextSource& source, int copies,
                    int fromPage = 0, int toPage = 0, int* pagesLaidOut = nullptr,
                    std::size_t windowBytes = TextWindowBytes);
// A range whose first page is past the text's last prints no sheet and
// begins no job (a PDF is not written); `pagesLaidOut`, when given, gets the
// pages the text has up to toPage, so that the caller can say so.
int PrintTextRange(QPrinter& printer, const TPrintRequest& request, int fromPage, int toPage,
                   int copies, int* pagesLaidOut = nullptr);

} // namespace peruka::print
