// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PaperInfo.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPrinter>
#include <cmath>

namespace peruka::print {

// Turns what a printer reports into one PaperInfo and applies the margin rules that depend on it.
// GetPaperInfo reads resolution, paper and minimum margins from a QPrinter and passes them to
// ComputePaperInfo, which does the arithmetic without touching a device. CurrentPrinter holds the
// shared printer behind the overload that takes no printer.
PaperInfo ComputePaperInfo(int dpiX, int dpiY, int paperWidth, int paperHeight, int width,
                           int height, int offsetLeft, int offsetTop, int scale)
{
    PaperInfo p;
    p.DpiX = dpiX;
    p.DpiY = dpiY;
    p.Width = width;
    p.Height = height;
    p.PaperWidth = paperWidth;
    p.PaperHeight = paperHeight;
    p.OffsetLeft = offsetLeft;
    p.OffsetTop = offsetTop;
    // The right and bottom strips are what remains: paper 5000 wide with 4800 printable and 100 at
    // the left leaves 100 at the right.
    p.OffsetRight = paperWidth - width - offsetLeft;
    p.OffsetBottom = paperHeight - height - offsetTop;
    p.Scale = scale;

    // 300 pixels at 600 dpi are 12.7 mm. A resolution of 0 gives 0 mm instead of a division by
    // zero.
    auto mmX = [&](int px) { return dpiX > 0 ? double(px) / dpiX * 25.4 : 0.0; };
    auto mmY = [&](int px) { return dpiY > 0 ? double(px) / dpiY * 25.4 : 0.0; };
    p.WidthMM = mmX(width);
    p.HeightMM = mmY(height);
    p.PaperWidthMM = mmX(paperWidth);
    p.PaperHeightMM = mmY(paperHeight);
    p.OffsetLeftMM = mmX(p.OffsetLeft);
    p.OffsetTopMM = mmY(p.OffsetTop);
    p.OffsetRightMM = mmX(p.OffsetRight);
    p.OffsetBottomMM = mmY(p.OffsetBottom);

    p.MinLeftMargin = MinimumMargin(p.OffsetLeft, dpiX);
    p.MinTopMargin = MinimumMargin(p.OffsetTop, dpiY);
    p.MinRightMargin = MinimumMargin(p.OffsetRight, dpiX);
    p.MinBottomMargin = MinimumMargin(p.OffsetBottom, dpiY);

    const double s = scale;
    p.ScaledWidthMM = s * p.WidthMM / 100;
    p.ScaledHeightMM = s * p.HeightMM / 100;
    p.ScaledPaperWidthMM = s * p.PaperWidthMM / 100;
    p.ScaledPaperHeightMM = s * p.PaperHeightMM / 100;
    p.ScaledOffsetLeftMM = s * p.OffsetLeftMM / 100;
    p.ScaledOffsetTopMM = s * p.OffsetTopMM / 100;
    p.ScaledOffsetRightMM = s * p.OffsetRightMM / 100;
    p.ScaledOffsetBottomMM = s * p.OffsetBottomMM / 100;
    return p;
}

PaperInfo GetPaperInfo(const QPrinter& printer)
{
    const int dpiX = printer.logicalDpiX();
    const int dpiY = printer.logicalDpiY();
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const int paperWidth = int(std::lround(paper.width()));
    const int paperHeight = int(std::lround(paper.height()));

    // The unprintable strips are the layout's minimum margins; the margins the
    // user or Qt set on the layout are soft and belong to nobody here.
    QPageLayout layout = printer.pageLayout();
    // The layout is a copy, so the printer keeps its own margins.
    layout.setMode(QPageLayout::FullPageMode);
    layout.setMargins(layout.minimumMargins());
    // marginsPixels applies one resolution to all four sides, so each axis needs its own call, and
    // just the sides of that axis are read from the result.
    const QMargins horizontal = layout.marginsPixels(dpiX);
    const QMargins vertical = layout.marginsPixels(dpiY);
    const int left = horizontal.left();
    const int right = horizontal.right();
    const int top = vertical.top();
    const int bottom = vertical.bottom();
    // ComputePaperInfo gets no right or bottom strip; subtracting both here makes its remainders
    // come out as these same values.
    return ComputePaperInfo(dpiX, dpiY, paperWidth, paperHeight, paperWidth - left - right,
                            paperHeight - top - bottom, left, top, 100);
}

void GetPaperInfo(PaperInfo& info)
{
    // Replaces the whole struct: screen resolutions and picture ratios filled in earlier go back
    // to 0.
    info = GetPaperInfo(CurrentPrinter());
}

namespace {
QPrinter* currentPrinter = nullptr;
}

QPrinter& CurrentPrinter()
{
    // Freed with the application, not at static destruction: a printer's
    // engine may need the platform that the application takes down.
    if (currentPrinter == nullptr) {
        currentPrinter = new QPrinter(QPrinter::HighResolution);
        qAddPostRoutine([] {
            // Runs when the application object is destroyed; references handed out by
            // CurrentPrinter end there.
            delete currentPrinter;
            currentPrinter = nullptr;
        });
    }
    return *currentPrinter;
}

int MinimumMargin(int strip, int dpi)
{
    if (dpi <= 0)
        return 0;
    // 118 pixels at 600 dpi give 19 with a remainder of 400, hence 20. Plain division would leave
    // the margin 4 pixels inside the strip.
    const int m = strip * 100 / dpi;
    return strip * 100 % dpi != 0 ? m + 1 : m;
}

int ClampPrintMargin(int margin, int dpi, int strip)
{
    // Compared in pixels: at 600 dpi a margin of 19 is 114 pixels, short of a strip of 118, and
    // becomes 20. Without a resolution just the upper limit applies.
    if (dpi > 0 && margin * dpi / 100 < strip)
        return MinimumMargin(strip, dpi);
    return margin > MaxMargin ? MaxMargin : margin;
}

int ClampPreviewMargin(int margin, int minimum)
{
    // The minimum is already in hundredths of an inch, as in the Min margin fields, so no
    // resolution is needed.
    if (margin < minimum)
        return minimum;
    return margin > MaxMargin ? MaxMargin : margin;
}

} // namespace peruka::print
