// SPDX-License-Identifier: GPL-3.0-or-later
// The paper information report ("紙情報") of the preview control.
#include "print/PrevBox.h"

#include "platform/Sjis.h"
#include "print/PrintSheet.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace peruka::print {
namespace {

// Builds a text report on paper, margins and font, and shows it in the preview box as the text to
// be previewed. MakePaperReport refreshes the printer data, prepares a canvas with the
// printer-sized font and passes the report to SetText. BuildPaperReport works out the pixel values
// first and then lists them together with their millimetres.
constexpr std::string_view LatinSample = "ABCDEFGHIJ";
// Written as escapes so that the canvas gets Shift-JIS bytes whatever the encoding of this source
// file.
constexpr std::string_view KanjiSample = "\x8a\xbf\x8e\x9a\x82\xcc\x97\xfb\x8f\x4b";  // 漢字の練習

} // namespace

std::string BuildPaperReport(const PaperInfo& paper, const TPrintSettings& margins,
                             const platform::FontSpec& font, int screenDpiY, TPrintCanvas& measure)
{
    QLocale locale = QLocale::system();
    // Millimetres follow the user's decimal sign but carry no group separator, so 1234.5 does not
    // come out as 1,234.50.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    auto f = [&](double v) { return locale.toString(v, 'f', 2); };
    auto d = [](long long v) { return QString::number(v); };
    const double scale = paper.Scale;
    // The printer's scaling is included here, unlike in the plain MM fields: 600 pixels at 600 dpi
    // and 50 % are 12.7 mm. The pixel values in the report stay unscaled.
    auto mmX = [&](double px) { return paper.DpiX > 0 ? px / paper.DpiX * 25.4 * scale / 100 : 0.0; };
    auto mmY = [&](double px) { return paper.DpiY > 0 ? px / paper.DpiY * 25.4 * scale / 100 : 0.0; };

    // Margins are hundredths of an inch. Multiplying first keeps the fraction: 600 * 55 / 100 is
    // 330, while 55 / 100 alone would be 0.
    const int lpx = paper.DpiX * margins.LeftMargin / 100;
    const int tpx = paper.DpiY * margins.TopMargin / 100;
    const int rpx = paper.DpiX * margins.RightMargin / 100;
    const int bpx = paper.DpiY * margins.BottomMargin / 100;
    // Edges counted from the paper's top left corner, not sizes: paper 4960 wide with a right
    // margin of 330 ends at 4630.
    const int areaRight = paper.PaperWidth - rpx;
    const int areaBottom = paper.PaperHeight - bpx;

    // The canvas must carry the font at the printer's resolution, because mmX and mmY read these
    // measurements as printer pixels.
    const int latinWidth = TextWidth(measure, LatinSample);
    const int latinHeight = measure.TextHeight(LatinSample);
    const int kanjiWidth = TextWidth(measure, KanjiSample);
    const int kanjiHeight = measure.TextHeight(KanjiSample);

    // The height value uses the screen's resolution, the pixel size in the report the printer's:
    // 12 points are -16 at 96 dpi on screen and 100 pixels at 600 dpi on paper.
    const int size = font.size;
    // The font description's height: negative, as for a size in points.
    const int heightValue = -int(std::lround(double(size) * screenDpiY / 72.0));

    const QString x = QStringLiteral("×");
    QStringList lines;
    lines << QStringLiteral("印刷可能領域のサイズ")
          << QStringLiteral("  ") + d(paper.Width) + x + d(paper.Height) + QStringLiteral(" pixel")
          << QStringLiteral("  ") + f(paper.ScaledWidthMM) + x + f(paper.ScaledHeightMM)
                 + QStringLiteral(" mm")
          << QStringLiteral("DPI")
          << QStringLiteral("  ") + d(paper.DpiX) + x + d(paper.DpiY) + QStringLiteral(" dot per inch")
          << QStringLiteral("スケールファクタ")
          << QStringLiteral("  ") + d(paper.Scale) + QStringLiteral(" %")
          << QStringLiteral("紙サイズ")
          << QStringLiteral("  ") + d(paper.PaperWidth) + x + d(paper.PaperHeight)
                 + QStringLiteral(" pixel")
          << QStringLiteral("  ") + f(paper.ScaledPaperWidthMM) + x + f(paper.ScaledPaperHeightMM)
                 + QStringLiteral(" mm")
          << QStringLiteral("左余白, 上余白")
          << QStringLiteral("  %1, %2 pixel").arg(d(lpx), d(tpx))
          << QStringLiteral("  %1, %2 mm").arg(f(mmX(lpx)), f(mmY(tpx)))
          << QStringLiteral("右余白, 下余白")
          << QStringLiteral("  %1, %2 pixel").arg(d(rpx), d(bpx))
          << QStringLiteral("  %1, %2 mm").arg(f(mmX(rpx)), f(mmY(bpx)))
          << QStringLiteral("紙上での実際の印刷領域(Left, Top, Right, Bottom)")
          << QStringLiteral("  (%1, %2, %3, %4) pixel").arg(d(lpx), d(tpx), d(areaRight), d(areaBottom))
          << QStringLiteral("  (%1, %2, %3, %4) mm")
                 .arg(f(mmX(lpx)), f(mmY(tpx)), f(mmX(areaRight)), f(mmY(areaBottom)))
          << QStringLiteral("フォント名")
          << QStringLiteral("  ") + platform::SjisToQString(font.name)
          << QStringLiteral("フォントサイズ")
          << QStringLiteral("  %1 point").arg(size)
          << QStringLiteral("  %1 pixel").arg(f(double(size) * paper.DpiY / 72))
          << QStringLiteral("  %1 mm").arg(f(double(size) * 25.4 / 72 * scale / 100))
          << QStringLiteral("フォントの高さ")
          << QStringLiteral("  %1").arg(heightValue)
          << QStringLiteral("テキストの高さ( 例 :「ABCDEFGHIJ」,「漢字の練習」)")
          << QStringLiteral("  %1, %2 pixel").arg(d(latinHeight), d(kanjiHeight))
          << QStringLiteral("  %1, %2 mm").arg(f(mmY(latinHeight)), f(mmY(kanjiHeight)))
          << QStringLiteral("テキストの幅( 例 :「ABCDEFGHIJ」,「漢字の練習」)")
          << QStringLiteral("  %1, %2 pixel").arg(d(latinWidth), d(kanjiWidth))
          << QStringLiteral("  %1, %2 mm").arg(f(mmX(latinWidth)), f(mmX(kanjiWidth)))
          << QStringLiteral("参考")
          << QStringLiteral("  1 point = 1/72 inch")
          << QStringLiteral("  1 inch = 25.4 mm");
    // Joined as Unicode and converted once, since SetText takes Shift-JIS bytes. The last line
    // gets no line break.
    return platform::QStringToSjis(lines.join(QStringLiteral("\r\n")));
}

void TPreviewBox::MakePaperReport()
{
    // Must come first: the font below is made for paper_.DpiY, and the report reads the screen
    // resolution set here.
    UpdatePaperInfo();
    TQtCanvas measure(MakeDeviceFont(font_, paper_.DpiY));
    // The report is complete before SetText runs, which drops the source and text shown so far and
    // lays out anew, reading the paper data again.
    SetText(BuildPaperReport(paper_, Settings(), font_, paper_.ScreenDpiY, measure));
}

} // namespace peruka::print
