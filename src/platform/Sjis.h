// Shift-JIS byte strings at the display boundary: labels, captions,
// messages. The editor control keeps its own lossless mapping.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace peruka::platform {

[[nodiscard]] QString SjisToQString(std::string_view sjis);
// Characters the code page cannot hold become '?'.
[[nodiscard]] std::string QStringToSjis(const QString& text);

} // namespace peruka::platform
