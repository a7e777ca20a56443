// Shift-JIS (code page 932) to Unicode and back, for display only. Document
// bytes never pass through here on their way to disk.
#pragma once

#include <string>
#include <string_view>

namespace peruka::codepage {

// Decodes Shift-JIS bytes to UTF-16. A byte or pair that does not decode
// becomes U+FFFD.
[[nodiscard]] std::u16string DecodeToUtf16(std::string_view sjis);
// Encodes UTF-16 to Shift-JIS; a character the code page cannot hold becomes '?'.
[[nodiscard]] std::string EncodeFromUtf16(std::u16string_view text);

// UTF-8 forms, for the command line and messages.
[[nodiscard]] std::string SjisToUtf8(std::string_view sjis);
[[nodiscard]] std::string Utf8ToSjis(std::string_view utf8);

} // namespace peruka::codepage
