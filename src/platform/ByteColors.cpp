// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ByteColors.h"

#include <algorithm>
#include <cmath>

namespace peruka::platform {

namespace {

double Linear(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

// The colour of `hue` (degrees) and `saturation` nearest the middle
// lightness that still stands out from `base` by `contrast`: darker on a
// light base, lighter on a dark one.
QColor Readable(int hue, double saturation, const QColor& base, double contrast)
{
    const bool darkBase = Luminance(base) < 0.18;
    double lightness = darkBase ? 0.55 : 0.45;
    const double step = darkBase ? 0.01 : -0.01;
    QColor c = QColor::fromHslF(hue / 360.0, saturation, lightness);
    while (ContrastRatio(c, base) < contrast && lightness > 0.0 && lightness < 1.0) {
        lightness = std::clamp(lightness + step, 0.0, 1.0);
        c = QColor::fromHslF(hue / 360.0, saturation, lightness);
    }
    return c;
}

QColor Mix(const QColor& a, const QColor& b, double t)
{
    const QColor x = a.toRgb(), y = b.toRgb();
    return QColor::fromRgbF(static_cast<float>(x.redF() + (y.redF() - x.redF()) * t),
                            static_cast<float>(x.greenF() + (y.greenF() - x.greenF()) * t),
                            static_cast<float>(x.blueF() + (y.blueF() - x.blueF()) * t));
}

// From `from` towards `to` until `contrast` against base is reached.
QColor TowardsUntil(const QColor& from, const QColor& to, const QColor& base, double contrast)
{
    for (int i = 0; i <= 100; ++i) {
        const QColor c = Mix(from, to, i / 100.0);
        if (ContrastRatio(c, base) >= contrast)
            return c;
    }
    return to;
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ByteColors ByteColors::FromPalette(const QPalette& palette)
{
    ByteColors c;
    c.base = palette.color(QPalette::Active, QPalette::Base);
    QColor text = palette.color(QPalette::Active, QPalette::Text);
    if (ContrastRatio(text, c.base) < kMinContrast)
        text = Luminance(c.base) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    const QColor opposite = Luminance(c.base) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    auto set = [&c](ByteClass k, const QColor& color) { c.foreground[static_cast<std::size_t>(k)] = color; };
    // Zero bytes: the base's own grey, just readable, so that padding recedes.
    set(ByteClass::Zero, TowardsUntil(Mix(c.base, text, 0.3), opposite, c.base, kDimContrast));
    set(ByteClass::Printable, text);
    set(ByteClass::Control, Readable(28, 0.9, c.base, kMinContrast));
    set(ByteClass::LineBreak, Readable(130, 0.7, c.base, kMinContrast));
    // The pairs stand on a faint tint of their own hue, and keep their
    // contrast on it (and so on the base, which is further from them).
    c.pairBackground = Mix(c.base, QColor::fromHslF(215 / 360.0, 0.85, 0.5), 0.10);
    set(ByteClass::Lead, Readable(215, 0.85, c.pairBackground, kMinContrast));
    set(ByteClass::Trail, c.of(ByteClass::Lead));
    set(ByteClass::Katakana, Readable(285, 0.6, c.base, kMinContrast));
    set(ByteClass::NoChar, Readable(355, 0.85, c.base, kMinContrast));
    c.escape = Readable(330, 0.75, c.base, kMinContrast);
    c.changed = Readable(40, 0.95, c.base, kDimContrast);
    return c;
}

} // namespace peruka::platform
