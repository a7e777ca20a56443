#include "platform/LineMeasure.h"

#include "platform/EditorText.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <functional>

namespace peruka::platform {
namespace {

bool sameConfig(const LayoutConfig& a, const LayoutConfig& b)
{
    return a.font == b.font && a.font.key() == b.font.key() && a.width == b.width && a.margin == b.margin
        && a.wrap == b.wrap && a.option.wrapMode() == b.option.wrapMode()
        && a.option.tabStopDistance() == b.option.tabStopDistance() && a.option.flags() == b.option.flags()
        && a.option.tabs() == b.option.tabs();
}

// Cached paragraph texts are dropped wholesale past this many characters.
constexpr qsizetype kParagraphCacheChars = 8 * 1024 * 1024;
constexpr std::size_t kTextCacheEntries = 256;

} // namespace

void LineMeasure::configure(const LayoutConfig& config)
{
    if (configured_ && sameConfig(config, config_))
        return;
    config_ = config;
    configured_ = true;
    // QPlainTextDocumentLayout: an unset width means no limit, and the line
    // width is the text width less the margin on either side.
    available_ = config.width > 0 ? config.width - 2 * config.margin : qreal(INT_MAX);
    // Below this the sum of the characters' advances fits whatever rounding
    // or kerning the layout applies.
    safeWidth_ = available_ - std::max<qreal>(2.0, available_ * 0.02);
    const qreal tab = config.option.tabStopDistance();
    tabAdvance_ = tab > 0 ? tab : 80;
    advances_.assign(65536, -1.0f);
    paragraphCache_.clear();
    paragraphCacheChars_ = 0;
    textCache_.clear();
    layoutsRun_ = 0;
}

qreal LineMeasure::advance(char16_t c)
{
    float& a = advances_[c];
    if (a < 0)
        a = static_cast<float>(QFontMetricsF(config_.font).horizontalAdvance(QChar(c)));
    return a;
}

int LineMeasure::layoutLines(QStringView text)
{
    const QString key = text.toString();
    if (auto it = paragraphCache_.constFind(key); it != paragraphCache_.constEnd())
        return it.value();
    ++layoutsRun_;
    // As QPlainTextDocumentLayout::layoutBlock does it.
    QTextLayout layout(key, config_.font);
    QTextOption option = config_.option;
    if (!config_.wrap)
        option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(available_);
        ++lines;
    }
    layout.endLayout();
    lines = std::max(lines, 1);
    if (paragraphCacheChars_ + key.size() > kParagraphCacheChars) {
        paragraphCache_.clear();
        paragraphCacheChars_ = 0;
    }
    paragraphCacheChars_ += key.size();
    paragraphCache_.insert(key, lines);
    return lines;
}

int LineMeasure::paragraphLines(QStringView text)
{
    if (text.isEmpty())
        return 1;
    const bool wrap = config_.wrap && config_.option.wrapMode() != QTextOption::NoWrap;
    qreal sum = 0;
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == edittext::kLineSeparator || QChar::isSurrogate(c))
            return layoutLines(text);
        if (!wrap)
            continue;
        // A tab advances at most one tab stop, so the sum stays an upper bound.
        sum += c == '\t' ? tabAdvance_ : advance(c);
        if (sum > safeWidth_)
            return layoutLines(text);
    }
    return 1;
}

std::int64_t LineMeasure::textLines(QStringView text, QChar separator)
{
    std::int64_t total = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(separator, start);
        total += paragraphLines(text.mid(start, (end < 0 ? text.size() : end) - start));
        if (end < 0)
            break;
        start = end + 1;
    }
    return total;
}

// The common case of the dump notation and plain ASCII text: a paragraph of
// printable ASCII bytes is measured on the bytes, without decoding.
std::int64_t LineMeasure::asciiParagraphLines(std::string_view bytes, bool& handled)
{
    handled = true;
    if (bytes.empty())
        return 1;
    const bool wrap = config_.wrap && config_.option.wrapMode() != QTextOption::NoWrap;
    if (!wrap) {
        for (char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (b >= 0x80 || (b < 0x20 && b != '\t') || b == 0x7F) {
                handled = false;
                return 0;
            }
        }
        return 1;
    }
    qreal sum = 0;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 || (b < 0x20 && b != '\t') || b == 0x7F) {
            handled = false;
            return 0;
        }
        sum += b == '\t' ? tabAdvance_ : advance(b);
        if (sum > safeWidth_) {
            handled = false;
            return 0;
        }
    }
    return 1;
}

std::int64_t LineMeasure::bytesLines(std::string_view sjis)
{
    const std::uint64_t key = std::hash<std::string_view>{}(sjis) ^ (static_cast<std::uint64_t>(sjis.size()) << 1);
    if (auto it = textCache_.find(key); it != textCache_.end())
        return it->second;

    // Paragraphs are what the control makes of the text: its first break
    // kind separates them, the second kind is a line break inside one, a
    // third kind is shown as symbols (see EditorText.h).
    const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
    const std::size_t n = sjis.size();
    edittext::Breaks breaks;
    for (std::size_t i = 0; i < n && breaks.line == edittext::Break::None; ++i) {
        const unsigned char b = p[i];
        if (b != '\r' && b != '\n')
            continue;
        edittext::Break kind = edittext::Break::Lf;
        if (b == '\r')
            kind = (i + 1 < n && p[i + 1] == '\n') ? edittext::Break::CrLf : edittext::Break::Cr;
        if (breaks.paragraph == edittext::Break::None)
            breaks.paragraph = kind;
        else if (kind != breaks.paragraph)
            breaks.line = kind;
        if (kind == edittext::Break::CrLf)
            ++i;
    }

    std::int64_t total = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = n, next = n;
        bool otherBreak = false;
        for (std::size_t i = start; i < n; ++i) {
            const unsigned char b = p[i];
            if (b != '\r' && b != '\n')
                continue;
            edittext::Break kind = edittext::Break::Lf;
            if (b == '\r')
                kind = (i + 1 < n && p[i + 1] == '\n') ? edittext::Break::CrLf : edittext::Break::Cr;
            if (kind == breaks.paragraph) {
                end = i;
                next = i + static_cast<std::size_t>(edittext::BreakLength(kind));
                break;
            }
            otherBreak = true;
            if (kind == edittext::Break::CrLf)
                ++i;
        }
        const std::string_view paragraph = sjis.substr(start, end - start);
        bool handled = false;
        if (!otherBreak) {
            const std::int64_t lines = asciiParagraphLines(paragraph, handled);
            if (handled)
                total += lines;
        }
        if (!handled) {
            edittext::Breaks local = breaks;
            total += paragraphLines(edittext::ToDisplay(paragraph, local));
        }
        if (end == n)
            break;
        start = next;
    }
    if (textCache_.size() >= kTextCacheEntries)
        textCache_.clear();
    textCache_.emplace(key, total);
    return total;
}

} // namespace peruka::platform
