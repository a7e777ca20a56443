// SPDX-License-Identifier: GPL-3.0-or-later
// Editor and dialog fonts in the program's terms: a face name as the
// settings file stores it (Shift-JIS), a size in points, a style set and a
// colour in the settings file's colour notation.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <string>

namespace peruka::platform {

// The settings file's colour notation: 0x00BBGGRR for a plain colour,
// 0x80000000 | index for a system colour (0x80000008 is the window text).
inline constexpr std::int32_t kColorWindowText = static_cast<std::int32_t>(0x80000008u);

struct FontSpec {
    std::string name = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e"; // ＭＳ ゴシック
    int size = 12; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::int32_t color = kColorWindowText;

    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// Face names of the settings ("ＭＳ ゴシック", "ＭＳ Ｐゴシック", ...) are kept
// as they are; these map them onto installed Japanese fonts. Installs the
// substitutions once per process.
void InstallFontSubstitutions();
// The installed family that shows `face` (UTF-16 face name).
[[nodiscard]] QString ResolveFontFamily(const QString& face);

// The installed family that has the whole Control Pictures block
// (U+2400..U+2426, the symbols the editor control shows for control bytes
// and line breaks), empty when there is none.
[[nodiscard]] QString ControlPicturesFamily();

// Our own face (resources/fonts/PerukaMarks.ttf, made by
// scripts/make-marks-font.py) for what the editor control shows that the
// Japanese faces lack: the tag characters (U+E0000..U+E007F) it writes
// after a substitute and the user-defined characters U+E000..U+E757, empty
// and without width; the substitute U+FFFD and N-ARY SUMMATION U+2211, each
// a full-width cell. Empty when it could not be loaded.
[[nodiscard]] QString MarksFamily();

// The QFont for a spec at the screen's resolution: the face's family, then
// ControlPicturesFamily() for the symbols the face lacks, then
// MarksFamily() (family() stays the face's). Text colour is not part of a QFont: see ToQColor.
[[nodiscard]] QFont ToQFont(const FontSpec& spec);
// The description of a QFont (for instance the font dialog's choice); the face name
// is the family converted to Shift-JIS.
[[nodiscard]] FontSpec FromQFont(const QFont& font, std::int32_t color = kColorWindowText);

// Colour notation to QColor and back. System colours map to the
// application palette's roles; an unknown system index gives the window text.
[[nodiscard]] QColor ToQColor(std::int32_t color);
[[nodiscard]] std::int32_t FromQColor(const QColor& color);

} // namespace peruka::platform
