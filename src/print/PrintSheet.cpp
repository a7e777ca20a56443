// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrintSheet.h"

#include "model/CodePage.h"
#include "platform/Sjis.h"

#include <QPainter>
#include <QPaintDevice>
#include <cmath>

namespace peruka::print {

// Draws laid-out text with Qt, in printer pixels. Font sizes come from the printer's vertical dpi,
// and a canvas turns Shift-JIS codes into characters and widths, both kept in tables by code. The
// sheet maker holds one canvas for the text and one for the options; they measure without a
// painter and are lent one while a sheet is drawn, either a picture's or the caller's. A recorded
// picture is later played onto a device at a chosen scale.
int FontPixelSize(int points, int dpi)
{
    // 12 points at 600 dpi give 12 x 600 / 72 = 100 pixels; the floor of 1 is there because QFont
    // refuses a pixel size of 0.
    return std::max(1, int(std::lround(double(points) * dpi / 72.0)));
}

QFont MakeDeviceFont(const platform::FontSpec& spec, int dpiY)
{
    QFont font = platform::ToQFont(spec);
    font.setPixelSize(FontPixelSize(spec.size > 0 ? spec.size : 12, dpiY));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

QColor PrintColor(std::int32_t color)
{
    if (static_cast<std::uint32_t>(color) & 0x80000000u)
        return Qt::black;
    return platform::ToQColor(color);
}

// The members are declared font_, metrics_, height_, so each initialiser finds what it reads. The
// 1e-6 absorbs rounding noise before the ceiling: 24.0000004 gives 24, 24.2 gives 25.
TQtCanvas::TQtCanvas(const QFont& font, QColor color)
    : font_(font), metrics_(font_), color_(color),
      height_(int(std::ceil(metrics_.ascent() + metrics_.descent() - 1e-6))),
      advances_(65536, -1.0f), chars_(65536, 0)
{
}

// A table entry of 0 means not decoded yet, so a code that decodes to 0 is stored as U+FFFD
// instead.
QChar TQtCanvas::CharOf(unsigned code)
{
    code &= 0xFFFF;
    if (chars_[code] == 0) {
        char bytes[2];
        std::string_view piece;
        if (code < 0x100) {
            bytes[0] = char(code);
            piece = std::string_view(bytes, 1);
        } else {
            // The lead byte goes first: 0x82A0 becomes the bytes 82 A0.
            bytes[0] = char(code >> 8);
            bytes[1] = char(code & 0xFF);
            piece = std::string_view(bytes, 2);
        }
        const std::u16string u = codepage::DecodeToUtf16(piece);
        // One code must yield one UTF-16 unit, since widths are kept per code; an empty or longer
        // result becomes the substitute.
        char16_t c = u.size() == 1 ? u[0] : char16_t(0xFFFD);
        // A user-defined character (the private-use code points) has no
        // face of its own: every face the layout may fall back on draws it
        // as nothing, the editor's marks face included, which holds them
        // empty for the screen. On paper it prints as the substitute, so
        // that the page shows a character stood there.
        if (c == 0 || (c >= 0xE000 && c <= 0xF8FF))
            c = 0xFFFD;
        chars_[code] = c;
    }
    return QChar(chars_[code]);
}

double TQtCanvas::CharAdvance(unsigned code)
{
    code &= 0xFFFF;
    float& a = advances_[code];
    if (a < 0)
        a = float(metrics_.horizontalAdvance(CharOf(code)));
    return a;
}

int TQtCanvas::TextHeight(std::string_view)
{
    return height_;
}

QString TQtCanvas::Decode(std::string_view sjis)
{
    QString s;
    s.reserve(qsizetype(sjis.size()));
    for (std::size_t i = 0; i < sjis.size();) {
        const TCharPiece c = CharAt(sjis, i);
        s.append(CharOf(c.Code));
        i += std::size_t(c.Length);
    }
    return s;
}

void TQtCanvas::TextOut(int x, int y, std::string_view sjis)
{
    StringOut(x, y, Decode(sjis));
}

int TQtCanvas::StringWidth(const QString& text)
{
    return int(std::ceil(metrics_.horizontalAdvance(text) - 1e-6));
}

void TQtCanvas::StringOut(int x, int y, const QString& text)
{
    if (painter_ == nullptr || text.isEmpty())
        return;
    painter_->setFont(font_);
    painter_->setPen(color_);
    // y is the top of the line, while drawText takes the baseline, hence the ascent.
    painter_->drawText(QPointF(x, y + metrics_.ascent()), text);
}

TSheetMaker::TSheetMaker(const PaperInfo& paper, const TPrintSettings& settings,
                         const platform::FontSpec& font, const platform::FontSpec& optionFont)
    : paper_(paper), settings_(settings), text_(MakeDeviceFont(font, paper.DpiY), PrintColor(font.color)),
      option_(MakeDeviceFont(optionFont, paper.DpiY), PrintColor(optionFont.color))
{
}

std::unique_ptr<QPicture> TSheetMaker::RenderSheet(const TSheetSource& source, int a)
{
    if (a < 1 || a > source.Count)
        return nullptr;
    auto picture = std::make_unique<QPicture>();
    picture->setBoundingRect(QRect(0, 0, paper_.Width, paper_.Height));
    QPainter painter(picture.get());
    text_.SetPainter(&painter);
    option_.SetPainter(&painter);
    DrawSheet(text_, option_, paper_, settings_, source, a);
    // The canvases outlive this painter, so they return to measuring before it is gone.
    text_.SetPainter(nullptr);
    option_.SetPainter(nullptr);
    painter.end();
    // Drawing may have grown the bounds; the sheet covers the printable area.
    picture->setBoundingRect(QRect(0, 0, paper_.Width, paper_.Height));
    return picture;
}

bool TSheetMaker::DrawSheetOn(QPainter& painter, const TSheetSource& source, int a)
{
    if (a < 1 || a > source.Count)
        return false;
    text_.SetPainter(&painter);
    option_.SetPainter(&painter);
    const bool drawn = DrawSheet(text_, option_, paper_, settings_, source, a);
    text_.SetPainter(nullptr);
    option_.SetPainter(nullptr);
    return drawn;
}

void PlaySheet(QPainter& painter, const QPaintDevice& device, const QPicture& picture, double kx,
               double ky, QPointF at)
{
    painter.save();
    painter.translate(at);
    // With the picture at 96 dpi, the device at 192 and kx 0.25, this scales by 0.125 and the
    // playing doubles it to 0.25.
    painter.scale(kx * picture.logicalDpiX() / double(device.logicalDpiX()),
                  ky * picture.logicalDpiY() / double(device.logicalDpiY()));
    painter.drawPicture(0, 0, picture);
    painter.restore();
}

} // namespace peruka::print
