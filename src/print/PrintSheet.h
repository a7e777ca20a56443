// SPDX-License-Identifier: GPL-3.0-or-later
// The layout's canvas on Qt, and sheet pictures: recorded in printer pixels
// and played onto the printer or, scaled, onto the screen.
#pragma once

#include "platform/Font.h"
#include "print/PrintLayout.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPicture>
#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;

namespace peruka::print {

// The font at a device's resolution. Sized in pixels (points x dpi / 72) and
// without hinting, so that its metrics are the same on the printer, in a
// picture recorded for it and when that picture is played to a screen.
[[nodiscard]] QFont MakeDeviceFont(const platform::FontSpec& spec, int dpiY);
// Pixel size of a font of `points` at `dpi`, rounded as the device does.
[[nodiscard]] int FontPixelSize(int points, int dpi);
// Ink for paper: the system's window-text colour is black here whatever
// the screen's theme is.
[[nodiscard]] QColor PrintColor(std::int32_t color);

// Measures with the font's own advances, one per character and cached (the
// fonts in use have no kerning, so a row's width is the sum of its
// characters'); draws on the painter when one is set.
class TQtCanvas final : public TPrintCanvas {
public:
    explicit TQtCanvas(const QFont& font, QColor color = Qt::black);
    TQtCanvas(const TQtCanvas&) = delete;
    TQtCanvas& operator=(const TQtCanvas&) = delete;

    // nullptr: measure only.
    void SetPainter(QPainter* painter) noexcept { painter_ = painter; }
    [[nodiscard]] const QFont& Font() const noexcept { return font_; }

    [[nodiscard]] double CharAdvance(unsigned code) override;
    [[nodiscard]] int TextHeight(std::string_view sjis) override;
    void TextOut(int x, int y, std::string_view sjis) override;
    [[nodiscard]] int StringWidth(const QString& text) override;
    void StringOut(int x, int y, const QString& text) override;

    // The characters as this canvas draws them.
    [[nodiscard]] QString Decode(std::string_view sjis);

private:
    QChar CharOf(unsigned code);

    QFont font_;
    QFontMetricsF metrics_;
    QColor color_;
    QPainter* painter_ = nullptr;
    int height_;
    std::vector<float> advances_;  // by code; negative: not measured yet
    std::vector<char16_t> chars_;  // by code; 0: not decoded yet
};

// Records the sheets of one laid-out text with fixed settings and fonts.
class TSheetMaker {
public:
    TSheetMaker(const PaperInfo& paper, const TPrintSettings& settings,
                const platform::FontSpec& font, const platform::FontSpec& optionFont);
    TSheetMaker(const TSheetMaker&) = delete;
    TSheetMaker& operator=(const TSheetMaker&) = delete;

    // The text font's canvas (measure only), for pagination.
    [[nodiscard]] TQtCanvas& TextCanvas() noexcept { return text_; }
    [[nodiscard]] TQtCanvas& OptionCanvas() noexcept { return option_; }
    [[nodiscard]] const PaperInfo& Paper() const noexcept { return paper_; }
    [[nodiscard]] const TPrintSettings& Settings() const noexcept { return settings_; }

    // The sheet that starts at page a, covering the printable area;
    // nullptr when a is not a page of the source.
    [[nodiscard]] std::unique_ptr<QPicture> RenderSheet(const TSheetSource& source, int a);
    // The same sheet drawn straight onto a painter whose origin is the
    // printable area's corner; false when a is not a page. A print job draws
    // this way: a picture recorded only to be played once costs the drawing
    // twice over.
    bool DrawSheetOn(QPainter& painter, const TSheetSource& source, int a);

private:
    PaperInfo paper_;
    TPrintSettings settings_;
    TQtCanvas text_;
    TQtCanvas option_;
};

// Plays a picture recorded in printer pixels onto `device` through `painter`
// at `at` (device coordinates), kx and ky device pixels per printer pixel.
// QPicture::play scales by the device's dpi over the picture's own, which
// the scale here undoes.
void PlaySheet(QPainter& painter, const QPaintDevice& device, const QPicture& picture, double kx,
               double ky, QPointF at);

} // namespace peruka::print
