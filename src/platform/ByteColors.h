// SPDX-License-Identifier: GPL-3.0-or-later
// The colours of the byte classes on screen, worked out from the desktop's
// palette: every class keeps a contrast of at least kMinContrast (zero
// bytes, dimmed on purpose, kDimContrast) against the palette's base
// colour, in a light theme and a dark one alike. Only colours: no class
// changes the font, so the widths and the line counts stay the text's own.
#pragma once

#include "model/ByteClass.h"

#include <QColor>
#include <QPalette>

#include <array>

namespace peruka::platform {

inline constexpr double kMinContrast = 4.5;
inline constexpr double kDimContrast = 3.0;

struct ByteColors {
    QColor base;                                          // the background they stand on
    std::array<QColor, kByteClassCount> foreground;       // by ByteClass
    QColor pairBackground; // behind the two bytes of one double-byte character in dump mode
    QColor escape;         // the ~hex~ of text mode
    // The underline of the bytes changed since the document was loaded or
    // last saved (an underline, not a tint: a tint would take contrast from
    // every class drawn on it).
    QColor changed;

    [[nodiscard]] const QColor& of(ByteClass c) const { return foreground[static_cast<std::size_t>(c)]; }
    [[nodiscard]] static ByteColors FromPalette(const QPalette& palette);
};

// The contrast ratio of two colours by their relative luminance, 1 to 21.
[[nodiscard]] double ContrastRatio(const QColor& a, const QColor& b);

} // namespace peruka::platform
