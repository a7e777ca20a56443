// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Font.h"

#include "platform/Sjis.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPalette>

#include <mutex>

// The resource lives in a static library: nothing would pull it in otherwise.
static void InitPlatformResources()
{
    Q_INIT_RESOURCE(platform);
}

namespace peruka::platform {
namespace {

struct Substitution {
    const char16_t* face;
    const char* candidates[4];
};

// Fixed-pitch faces first map to fixed-pitch fonts: the dump notation's
// columns only line up in one.
const Substitution kSubstitutions[] = {
    {u"ＭＳ ゴシック", {"IPAGothic", "IPAゴシック", "Noto Sans Mono CJK JP", "VL Gothic"}},
    {u"ＭＳ Ｐゴシック", {"IPAPGothic", "IPAPゴシック", "Noto Sans CJK JP", "VL PGothic"}},
    {u"ＭＳ 明朝", {"IPAMincho", "IPA明朝", "Noto Serif CJK JP", nullptr}},
    {u"ＭＳ Ｐ明朝", {"IPAPMincho", "IPAP明朝", "Noto Serif CJK JP", nullptr}},
    {u"MS Gothic", {"IPAGothic", "Noto Sans Mono CJK JP", nullptr, nullptr}},
    {u"MS PGothic", {"IPAPGothic", "Noto Sans CJK JP", nullptr, nullptr}},
    {u"MS UI Gothic", {"IPAPGothic", "Noto Sans CJK JP", nullptr, nullptr}},
    {u"MS Mincho", {"IPAMincho", "Noto Serif CJK JP", nullptr, nullptr}},
};

// Faces that have the whole Control Pictures block, first choice first.
const char* const kControlPictureFaces[] = {"Noto Sans Symbols2", "Noto Sans Symbols 2"};

} // namespace

QString ControlPicturesFamily()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* face : kControlPictureFaces)
            for (const QString& installed : families)
                if (installed.compare(QLatin1String(face), Qt::CaseInsensitive) == 0)
                    return installed;
        return QString();
    }();
    return family;
}

QString MarksFamily()
{
    static const QString family = [] {
        InitPlatformResources();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/platform/PerukaMarks.ttf"));
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

void InstallFontSubstitutions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const Substitution& s : kSubstitutions) {
            QStringList list;
            for (const char* c : s.candidates)
                if (c)
                    list << QString::fromUtf8(c);
            QFont::insertSubstitutions(QString::fromUtf16(s.face), list);
        }
    });
}

QString ResolveFontFamily(const QString& face)
{
    InstallFontSubstitutions();
    // Our own mapping first: fontconfig may alias the same names to other
    // fonts, and the dump needs the fixed-pitch one.
    // QFont keeps substitutes in lower case; give back the family's own name.
    const QStringList families = QFontDatabase::families();
    for (const QString& candidate : QFont::substitutes(face))
        for (const QString& family : families)
            if (family.compare(candidate, Qt::CaseInsensitive) == 0)
                return family;
    return face;
}

QFont ToQFont(const FontSpec& spec)
{
    const QString family = ResolveFontFamily(SjisToQString(spec.name));
    QFont font(family);
    // The face shows what it has; the symbols it lacks come from the
    // Control Pictures face rather than whatever the system falls back on,
    // and the marks, substitutes and user-defined characters from our own
    // face: a character that no face has sends the layout through every
    // installed font, every time its line is laid out.
    QStringList families{family};
    if (const QString symbols = ControlPicturesFamily(); !symbols.isEmpty() && symbols != family)
        families << symbols;
    if (const QString marks = MarksFamily(); !marks.isEmpty())
        families << marks;
    if (families.size() > 1)
        font.setFamilies(families);
    if (spec.size > 0)
        font.setPointSize(spec.size);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    font.setStrikeOut(spec.strikeOut);
    return font;
}

FontSpec FromQFont(const QFont& font, std::int32_t color)
{
    FontSpec spec;
    spec.name = QStringToSjis(font.family());
    spec.size = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
    spec.bold = font.bold();
    spec.italic = font.italic();
    spec.underline = font.underline();
    spec.strikeOut = font.strikeOut();
    spec.color = color;
    return spec;
}

QColor ToQColor(std::int32_t color)
{
    const auto value = static_cast<std::uint32_t>(color);
    if (value & 0x80000000u) {
        const QPalette palette = QApplication::palette();
        switch (value & 0xFFu) {
        case 5: return palette.color(QPalette::Base);             // window background
        case 13: return palette.color(QPalette::Highlight);
        case 14: return palette.color(QPalette::HighlightedText);
        case 15: return palette.color(QPalette::Button);
        case 18: return palette.color(QPalette::ButtonText);
        case 8:
        default: return palette.color(QPalette::Text);
        }
    }
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

std::int32_t FromQColor(const QColor& color)
{
    if (!color.isValid() || color == QApplication::palette().color(QPalette::Text))
        return kColorWindowText;
    const QColor rgb = color.toRgb();
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(rgb.red())
                                     | (static_cast<std::uint32_t>(rgb.green()) << 8)
                                     | (static_cast<std::uint32_t>(rgb.blue()) << 16));
}

} // namespace peruka::platform
