// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Sjis.h"

#include "model/CodePage.h"

namespace peruka::platform {

// Converts between Shift-JIS bytes and QString through UTF-16, and reports or removes characters
// the code page cannot hold. UnencodableMessage and WithoutUnencodable both search with
// FirstUnencodable, which gives a position and a length in UTF-16 units, and word the hit through
// MessageFor.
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

namespace {

std::u16string_view View(QStringView text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

QString MessageFor(QStringView ch)
{
    // NUL and lone surrogates would not show: name them by their code.
    QString shown = ch.toString();
    // Two units, as in a surrogate pair, are shown as they are. A single NUL becomes U+0000, since
    // the padding fills up to four digits.
    if (ch.size() == 1 && (ch[0].unicode() == 0 || ch[0].isSurrogate()))
        shown = QStringLiteral("U+") + QString::number(ch[0].unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QStringLiteral("\"%1\" は Shift-JIS で表せません").arg(shown);
}

} // namespace

QString UnencodableMessage(QStringView text)
{
    const codepage::Unencodable bad = codepage::FirstUnencodable(View(text));
    if (bad.units == 0)
        return {};
    return MessageFor(text.mid(static_cast<qsizetype>(bad.at), static_cast<qsizetype>(bad.units)));
}

QString WithoutUnencodable(QStringView text, QString* refused)
{
    // Cleared before the search, so that the early return below cannot leave an older message in
    // place.
    if (refused)
        refused->clear();
    codepage::Unencodable bad = codepage::FirstUnencodable(View(text));
    if (bad.units == 0)
        return text.toString();
    if (refused)
        *refused = MessageFor(text.mid(static_cast<qsizetype>(bad.at), static_cast<qsizetype>(bad.units)));
    QString kept;
    kept.reserve(text.size());
    // Each position counts from the start of the shortened text: for "a😀b" the hit is at 1 with 2
    // units, "a" is kept, and the next search sees just "b".
    while (bad.units != 0) {
        kept += text.left(static_cast<qsizetype>(bad.at));
        text = text.mid(static_cast<qsizetype>(bad.at + bad.units));
        bad = codepage::FirstUnencodable(View(text));
    }
    kept += text;
    return kept;
}

} // namespace peruka::platform
