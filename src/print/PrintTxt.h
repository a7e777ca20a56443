// Printing a Shift-JIS text: every page, or a range of pages, as one job on
// the current printer.
#pragma once

#include "platform/Font.h"
#include "print/PaperInfo.h"
#include "print/PrintJob.h"
#include "print/PrintLayout.h"

#include <QDateTime>
#include <QString>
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

// The same on a given printer, with the settings in one record.
struct TPrintRequest {
    std::string_view Text;
    QString FileName;
    platform::FontSpec Font;
    platform::FontSpec OptionFont;
    TPrintSettings Settings;
};
int PrintText(QPrinter& printer, const TPrintRequest& request, int copies);
int PrintTextRange(QPrinter& printer, const TPrintRequest& request, int fromPage, int toPage,
                   int copies);

} // namespace peruka::print
