// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LineMeasure.h"

#include "platform/EditorText.h"

#include "model/Mbcs.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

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

// Flags of a unit in the emulated wrap.
constexpr std::uint8_t kInside = 1;      // after the first unit of its grapheme
constexpr std::uint8_t kOpportunity = 2; // a break opportunity before the unit

// The lines (and their starts) of n units with these advances and flags,
// in lines of `width` with spaces of `spaceAdvance64`, all in 1/64 pixel.
// QTextLine measures in chunks: runs of non-space characters cut at
// every break opportunity, each followed by its spaces. A chunk that
// does not fit with the spaces before it starts a new line (even where
// the rules would not break before it), and those spaces hang at the
// end of the line before. A chunk wider than a line starts a line of
// its own and is broken between graphemes, each line taking what fits.
int wrapChunks(const char16_t* u, qsizetype n, const std::int64_t* advance64, const std::uint8_t* flags,
               std::int64_t width, std::int64_t spaceAdvance64, std::vector<qsizetype>* starts)
{
    if (starts) {
        starts->clear();
        starts->push_back(0);
    }
    int lines = 1;
    std::int64_t lineWidth = 0;
    bool lineEmpty = true;
    std::int64_t pendingSpace = 0;
    qsizetype i = 0;
    const auto newLine = [&](qsizetype at) {
        ++lines;
        if (starts)
            starts->push_back(at);
    };
    while (i < n) {
        qsizetype j = i + 1;
        while (j < n && u[j] != ' ' && !(flags[j] & kOpportunity))
            ++j;
        qsizetype k = j;
        while (k < n && u[k] == ' ')
            ++k;
        std::int64_t chunk = 0;
        for (qsizetype x = i; x < j; ++x)
            chunk += advance64[x];
        if (chunk > width) {
            if (!lineEmpty)
                newLine(i);
            lineWidth = 0;
            for (qsizetype x = i; x < j; ++x) {
                if (flags[x] & kInside)
                    continue;
                if (lineWidth > 0 && lineWidth + advance64[x] > width) {
                    newLine(x);
                    lineWidth = 0;
                }
                lineWidth += advance64[x];
            }
        } else if (!lineEmpty && lineWidth + pendingSpace + chunk > width) {
            newLine(i);
            lineWidth = chunk;
        } else {
            lineWidth += pendingSpace + chunk;
        }
        lineEmpty = false;
        pendingSpace = (k - j) * spaceAdvance64;
        i = k;
    }
    return lines;
}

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
    monoAdvance64_ = 0;
    if (config.wrap && config.option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere && config.width > 0) {
        const QFontMetricsF fm(config.font);
        const qreal a = fm.horizontalAdvance(QLatin1Char(' '));
        bool same = a > 0 && a * 64 == std::floor(a * 64);
        for (char16_t c = 0x21; same && c < 0x7F; ++c)
            same = fm.horizontalAdvance(QChar(c)) == a;
        if (same && config.font.letterSpacing() == 0 && config.font.wordSpacing() == 0)
            monoAdvance64_ = static_cast<std::int64_t>(a * 64);
        available64_ = static_cast<std::int64_t>(std::llround(available_ * 64));
    }
    const qreal tab = config.option.tabStopDistance();
    tabAdvance_ = tab > 0 ? tab : 80;
    advances_.assign(65536, -1.0f);
    inFont_.assign(65536, 0);
    clusterAdvances_.clear();
    unitAdvances_.assign(65536, -1.0f);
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

bool LineMeasure::inPrimaryFont(char16_t c)
{
    std::uint8_t& known = inFont_[c];
    if (known == 0)
        known = QFontMetricsF(config_.font).inFont(QChar(c)) ? 1 : 2;
    return known == 1;
}

qreal LineMeasure::clusterAdvance(QStringView cluster)
{
    const QString key = cluster.toString();
    auto it = clusterAdvances_.constFind(key);
    if (it == clusterAdvances_.constEnd())
        it = clusterAdvances_.insert(key, QFontMetricsF(config_.font).horizontalAdvance(key));
    return it.value();
}

// A paragraph in a fixed-pitch font, wrapped the way QTextLine does it
// (greedy, at Qt's own line-break opportunities, trailing spaces hanging,
// a run longer than a line broken after its last character that fits):
// the count without a layout. -1 where the case is not that simple.
int LineMeasure::emulatedWrap(QStringView text, std::vector<qsizetype>* starts)
{
    if (monoAdvance64_ <= 0 || text.isEmpty() || text.front() == QLatin1Char(' '))
        return -1;
    const qsizetype n = text.size();
    // Advance of every character in 1/64 pixel, as QTextLine adds them up;
    // only characters that are one grapheme each and no other space.
    // Flags: 1 a unit after the first of its grapheme, 2 a break
    // opportunity before the unit.
    emulatedAdvances_.resize(static_cast<std::size_t>(n));
    emulatedFlags_.assign(static_cast<std::size_t>(n), 0);
    std::int64_t* advance64 = emulatedAdvances_.data();
    std::uint8_t* flags = emulatedFlags_.data();
    const auto* u = reinterpret_cast<const char16_t*>(text.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c >= 0x20 && c <= 0x7E) {
            advance64[i] = monoAdvance64_;
            continue;
        }
        if (const qsizetype len = edittext::ClusterLength(text, i); len > 1) {
            // A substitute with its tags: one grapheme, measured whole.
            const qreal a = clusterAdvance(text.mid(i, len)) * 64;
            if (QChar::isSurrogate(c) || a <= 0 || a != std::floor(a))
                return -1;
            advance64[i] = static_cast<std::int64_t>(a);
            for (qsizetype k = 1; k < len; ++k) {
                advance64[i + k] = 0;
                flags[i + k] = kInside;
            }
            i += len - 1;
            continue;
        }
        const QChar ch(c);
        if (c < 0x80 || ch.isSurrogate() || ch.isSpace() || ch.isMark() || ch.category() == QChar::Other_Format
            || c == edittext::kLineSeparator)
            return -1;
        // A character the font lacks is drawn from a fallback font, whose
        // advance QFontMetricsF does not report as the layout uses it.
        if (!inPrimaryFont(c))
            return -1;
        const qreal a = advance(c) * 64;
        if (a <= 0 || a != std::floor(a))
            return -1;
        advance64[i] = static_cast<std::int64_t>(a);
    }
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        for (qsizetype p = finder.toNextBoundary(); p > 0 && p < n; p = finder.toNextBoundary()) {
            if (flags[p] & kInside)
                return -1;
            flags[p] |= kOpportunity;
        }
    }
    return wrapChunks(u, n, advance64, flags, available64_, monoAdvance64_, starts);
}

int LineMeasure::layoutLines(QStringView text)
{
    const QString key = text.toString();
    if (auto it = paragraphCache_.constFind(key); it != paragraphCache_.constEnd())
        return it.value();
    if (const int emulated = emulatedWrap(text, nullptr); emulated > 0)
        return emulated;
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

namespace {

// Whether a piece may end before text[p]: not inside a surrogate pair, nor
// between a character and the tags that carry its unit's code.
bool cutAllowed(const char16_t* u, qsizetype n, qsizetype p)
{
    if (p <= 0 || p >= n)
        return true;
    return !QChar::isLowSurrogate(u[p]) && !(u[p] == 0xDB40 && p + 1 < n && QChar::isLowSurrogate(u[p + 1]));
}

} // namespace

LineMeasure::Pieces LineMeasure::splitParagraph(QStringView text)
{
    Pieces pieces;
    const qsizetype n = text.size();
    const auto* u = reinterpret_cast<const char16_t*>(text.utf16());
    const bool wrap = config_.wrap && config_.option.wrapMode() != QTextOption::NoWrap && config_.width > 0;
    std::vector<qsizetype> starts;
    if (wrap && emulatedWrap(text, &starts) > 0) {
        // Whole display lines, as many as fit in a piece, at least one.
        starts.push_back(n);
        std::size_t first = 0;
        while (first + 1 < starts.size()) {
            std::size_t last = first + 1;
            while (last + 1 < starts.size() && starts[last + 1] - starts[first] <= kPieceUnits)
                ++last;
            pieces.ends.push_back(starts[last]);
            pieces.lines.push_back(static_cast<int>(last - first));
            first = last;
        }
        return pieces;
    }
    const qsizetype limit = config_.wrap && config_.option.wrapMode() != QTextOption::NoWrap ? kPieceUnits
                                                                                          : kNoWrapPieceUnits;
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = n;
        if (n - start > limit) {
            end = start + limit;
            // After the last space of the second half, where a wrap would
            // break the line anyway.
            qsizetype after = end;
            while (after > start + limit / 2 && !(u[after - 1] == ' ' && u[after] != ' '))
                --after;
            if (after > start + limit / 2)
                end = after;
            while (end > start + 1 && !cutAllowed(u, n, end))
                --end;
            if (!cutAllowed(u, n, end)) // one character of more units than a piece
                end = start + edittext::ClusterLength(text, start);
        }
        pieces.ends.push_back(end);
        pieces.lines.push_back(paragraphLines(text.mid(start, end - start)));
        start = end;
    }
    if (pieces.ends.empty()) {
        pieces.ends.push_back(0);
        pieces.lines.push_back(1);
    }
    return pieces;
}

int LineMeasure::paragraphLines(QStringView text)
{
    if (text.isEmpty())
        return 1;
    const bool wrap = config_.wrap && config_.option.wrapMode() != QTextOption::NoWrap;
    qreal sum = 0;
    const auto* u = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c == edittext::kLineSeparator)
            return layoutLines(text);
        if (!wrap)
            continue;
        const qsizetype len = edittext::ClusterLength(text, i);
        if (len > 1) {
            // A character with tags, or one beyond the BMP: measured whole.
            sum += clusterAdvance(text.mid(i, len));
            i += len - 1;
        } else if (QChar::isSurrogate(c)) {
            return layoutLines(text);
        } else {
            // A tab advances at most one tab stop, so the sum stays an upper
            // bound.
            sum += c == '\t' ? tabAdvance_ : advance(c);
        }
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

qreal LineMeasure::unitAdvance(unsigned code)
{
    float& a = unitAdvances_[code];
    if (a < 0) {
        char bytes[2];
        std::size_t n = 0;
        if (code > 0xFF)
            bytes[n++] = static_cast<char>(code >> 8);
        bytes[n++] = static_cast<char>(code & 0xFF);
        edittext::Breaks breaks;
        a = static_cast<float>(
            QFontMetricsF(config_.font).horizontalAdvance(edittext::ToDisplay(std::string_view(bytes, n), breaks)));
    }
    return a;
}

int LineMeasure::layoutBytes(std::string_view bytes, const edittext::Breaks& breaks)
{
    edittext::Breaks local = breaks;
    return layoutLines(edittext::ToDisplay(bytes, local));
}

// A long paragraph has the lines of the pieces the control shows it in.
int LineMeasure::longParagraphLines(std::string_view bytes, const edittext::Breaks& breaks)
{
    edittext::Breaks local = breaks;
    const Pieces pieces = splitParagraph(edittext::ToDisplay(bytes, local));
    std::int64_t total = 0;
    for (const int lines : pieces.lines)
        total += lines;
    return static_cast<int>(std::min<std::int64_t>(total, INT_MAX));
}

// Sums the advances of the units straight from the bytes: the common case
// of a paragraph that fits on one line needs no decoding at all.
int LineMeasure::paragraphLines(std::string_view bytes, const edittext::Breaks& breaks)
{
    if (bytes.empty())
        return 1;
    const bool wrap = config_.wrap && config_.option.wrapMode() != QTextOption::NoWrap;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    if (n > kLongParagraphBytes) {
        // Pieces, unless a break that ends a widget block cuts it shorter.
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char b = p[i];
            if (b != '\r' && b != '\n')
                continue;
            const edittext::Break kind = edittext::BreakAt(p, n, i);
            const std::size_t next = i + static_cast<std::size_t>(edittext::BreakLength(kind));
            if (kind != breaks.line)
                return paragraphLines(bytes.substr(0, i), breaks) + paragraphLines(bytes.substr(next), breaks);
            i = next - 1;
        }
        return longParagraphLines(bytes, breaks);
    }
    const float* known = unitAdvances_.data();
    auto adv = [&](unsigned code) -> qreal {
        const float a = known[code];
        return a >= 0 ? a : unitAdvance(code);
    };
    // The common case, printable ASCII, in a loop of its own.
    float fast = 0;
    std::size_t i = 0;
    if (wrap) {
        const float limit = static_cast<float>(safeWidth_);
        for (; i < n; ++i) {
            const unsigned char b = p[i];
            const float a = known[b];
            if (b < 0x20 || b >= 0x7F || a < 0)
                break;
            fast += a;
            if (fast > limit)
                return layoutBytes(bytes, breaks);
        }
        if (i == n)
            return 1;
    }
    qreal sum = fast;
    for (; i < n; ++i) {
        const unsigned char b = p[i];
        if (b == '\r' || b == '\n') {
            const edittext::Break kind = edittext::BreakAt(p, n, i);
            // A break of the second kind breaks the line inside the paragraph.
            if (kind == breaks.line)
                return layoutBytes(bytes, breaks);
            // Any other kind ends a widget block: the lines of both sides.
            const std::size_t next = i + static_cast<std::size_t>(edittext::BreakLength(kind));
            return paragraphLines(bytes.substr(0, i), breaks) + paragraphLines(bytes.substr(next), breaks);
        } else if (IsLeadByte(b) && i + 1 < n && IsTrailByte(p[i + 1])) {
            sum += adv((static_cast<unsigned>(b) << 8) | p[i + 1]);
            ++i;
        } else if (b == '\t') {
            // A tab advances at most one tab stop: the sum stays an upper bound.
            sum += tabAdvance_;
        } else {
            sum += adv(b);
        }
        if (wrap && sum > safeWidth_)
            return layoutBytes(bytes, breaks);
    }
    return 1;
}

std::uint64_t LineMeasure::textKey(std::string_view sjis)
{
    return std::hash<std::string_view>{}(sjis) ^ (static_cast<std::uint64_t>(sjis.size()) << 1);
}

std::int64_t LineMeasure::cachedBytesLines(std::string_view sjis) const
{
    const auto it = textCache_.find(textKey(sjis));
    return it == textCache_.end() ? -1 : it->second;
}

void LineMeasure::rememberBytesLines(std::string_view sjis, std::int64_t lines)
{
    if (textCache_.size() >= kTextCacheEntries)
        textCache_.clear();
    textCache_[textKey(sjis)] = lines;
}

std::int64_t LineMeasure::bytesLines(std::string_view sjis)
{
    const std::uint64_t key = textKey(sjis);
    if (auto it = textCache_.find(key); it != textCache_.end())
        return it->second;

    // Paragraphs are what the control makes of the text: its first and
    // third break kinds separate them, the second kind is a line break
    // inside one (see EditorText.h).
    const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
    const std::size_t n = sjis.size();
    edittext::Breaks breaks;
    for (std::size_t i = 0; i < n && breaks.line == edittext::Break::None; ++i) {
        const unsigned char b = p[i];
        if (b != '\r' && b != '\n')
            continue;
        const edittext::Break kind = edittext::BreakAt(p, n, i);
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
        for (std::size_t i = start; i < n; ++i) {
            const unsigned char b = p[i];
            if (b != '\r' && b != '\n')
                continue;
            const edittext::Break kind = edittext::BreakAt(p, n, i);
            if (kind != breaks.line) {
                end = i;
                next = i + static_cast<std::size_t>(edittext::BreakLength(kind));
                break;
            }
            if (kind == edittext::Break::CrLf)
                ++i;
        }
        total += paragraphLines(sjis.substr(start, end - start), breaks);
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
