/*
 * Bridges Qt strings and the codepage converters by viewing QChar and char16_t, both 16 bits wide,
 * as one another, with lengths passed explicitly rather than terminators searched for.
 */
#include "platform/Sjis.h"

#include "model/CodePage.h"

namespace peruka::platform {

QString SjisToQString(std::string_view sjis)
{
    const std::u16string u = codepage::DecodeToUtf16(sjis);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string QStringToSjis(const QString& text)
{
    return codepage::EncodeFromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

} // namespace peruka::platform
