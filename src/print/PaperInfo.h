// SPDX-License-Identifier: GPL-3.0-or-later
// The current printer's geometry in printer pixels and millimetres, and the
// margin rules that depend on it.
#pragma once

#include <cstdint>

class QPrinter;

namespace peruka::print {

struct PaperInfo {
    std::int32_t Width = 0;  // printable area, printer pixels
    std::int32_t Height = 0;
    double WidthMM = 0;
    double HeightMM = 0;
    std::int32_t PaperWidth = 0;  // physical paper, printer pixels
    std::int32_t PaperHeight = 0;
    double PaperWidthMM = 0;
    double PaperHeightMM = 0;
    std::int32_t DpiX = 0;
    std::int32_t DpiY = 0;
    std::int32_t ScreenDpiX = 0;  // preview control only
    std::int32_t ScreenDpiY = 0;
    std::int32_t OffsetLeft = 0;  // unprintable strips, printer pixels
    std::int32_t OffsetTop = 0;
    std::int32_t OffsetRight = 0;
    std::int32_t OffsetBottom = 0;
    std::int32_t MinLeftMargin = 0;  // the strips in 1/100 inch, rounded up
    std::int32_t MinTopMargin = 0;
    std::int32_t MinRightMargin = 0;
    std::int32_t MinBottomMargin = 0;
    double OffsetLeftMM = 0;
    double OffsetTopMM = 0;
    double OffsetRightMM = 0;
    double OffsetBottomMM = 0;
    std::int32_t Scale = 100;  // printer's scaling percentage
    std::int32_t PictureRatioX = 0;  // preview control only
    std::int32_t PictureRatioY = 0;
    double ScaledWidthMM = 0;
    double ScaledHeightMM = 0;
    double ScaledPaperWidthMM = 0;
    double ScaledPaperHeightMM = 0;
    double ScaledOffsetLeftMM = 0;
    double ScaledOffsetTopMM = 0;
    double ScaledOffsetRightMM = 0;
    double ScaledOffsetBottomMM = 0;
};

// Derives every field but the screen and picture ones from the device
// quantities a printer reports.
[[nodiscard]] PaperInfo ComputePaperInfo(int dpiX, int dpiY, int paperWidth, int paperHeight,
                                         int width, int height, int offsetLeft, int offsetTop,
                                         int scale = 100);

// From the given printer: its resolution, its paper and the minimum margins
// of its page layout as the unprintable strips. Qt's own soft page margins
// play no part.
[[nodiscard]] PaperInfo GetPaperInfo(const QPrinter& printer);
// From the current printer.
void GetPaperInfo(PaperInfo& info);

// The process's current printer, the one the print and printer-setup dialogs
// change. Made at first use at high resolution; without any installed
// printer it is Qt's PDF printer.
[[nodiscard]] QPrinter& CurrentPrinter();

// A strip in printer pixels as hundredths of an inch, rounded up.
[[nodiscard]] int MinimumMargin(int strip, int dpi);

// Margin rule of the print calls: a margin reaching into the unprintable
// strip is raised to the strip (rounded up, so that no printed pixel falls
// into it), a margin above 3 inches becomes 300.
[[nodiscard]] int ClampPrintMargin(int margin, int dpi, int strip);

// Margin rule of the preview control's setters.
[[nodiscard]] int ClampPreviewMargin(int margin, int minimum);

inline constexpr int MaxMargin = 300;

} // namespace peruka::print
