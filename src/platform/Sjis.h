// SPDX-License-Identifier: GPL-3.0-or-later
// Shift-JIS byte strings at the display boundary: labels, captions,
// messages. The editor control keeps its own lossless mapping.
#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace peruka::platform {

[[nodiscard]] QString SjisToQString(std::string_view sjis);
// Characters the code page cannot hold become '?'.
[[nodiscard]] std::string QStringToSjis(const QString& text);

// Text that comes in from outside (typed, pasted, dropped, composed, a
// find or replace string): the characters the code page cannot hold are
// taken out, never turned into '?'. `refused` (when given) receives the
// status message that names the first such character,
// "😀" は Shift-JIS で表せません, or stays empty when every one fits.
[[nodiscard]] QString WithoutUnencodable(QStringView text, QString* refused = nullptr);
// The message for a text that holds such a character, empty when none.
[[nodiscard]] QString UnencodableMessage(QStringView text);

} // namespace peruka::platform
