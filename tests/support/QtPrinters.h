// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest printers for Qt strings, so that a failing expectation or a
// table case shows the text instead of the object's bytes: u"日本語\r\n".
// Controls are escaped; the rest is written as UTF-8. QStringList prints as
// a container of these.
#pragma once

#include <QString>

#include <cstdio>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << "u\"";
    qsizetype plain = 0; // start of the run of characters written as they are
    auto flush = [&](qsizetype end) {
        if (end > plain)
            *os << s.mid(plain, end - plain).toStdString();
        plain = end + 1;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (u == u'"' || u == u'\\') {
            flush(i);
            *os << '\\' << static_cast<char>(u);
        } else if (u == u'\r') {
            flush(i);
            *os << "\\r";
        } else if (u == u'\n') {
            flush(i);
            *os << "\\n";
        } else if (u == u'\t') {
            flush(i);
            *os << "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            flush(i);
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(u));
            *os << escaped;
        }
    }
    flush(s.size());
    *os << '"';
}
