// Counts display lines the way QPlainTextEdit's document layout breaks
// them, without laying the text out in the widget: the same font, text
// option and width, with QTextLayout where it must, by arithmetic where
// that is exact.
#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QTextOption>

#include "platform/EditorText.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace peruka::platform {

struct LayoutConfig {
    QFont font;
    QTextOption option;
    qreal width = 0; // the document layout's text width; 0 or less: unbounded
    qreal margin = 4; // the document margin
    bool wrap = true;
};

class LineMeasure {
public:
    // Drops every cached result when the configuration differs.
    void configure(const LayoutConfig& config);

    // Lines of one paragraph (the text of one widget block, no break in it).
    [[nodiscard]] int paragraphLines(QStringView text);
    // Lines of a display text whose paragraphs are separated by `separator`.
    [[nodiscard]] std::int64_t textLines(QStringView text, QChar separator = QLatin1Char('\n'));
    // Lines of one paragraph given as Shift-JIS bytes, with the break kinds
    // the control uses; a break other than the line kind in it is counted
    // as the paragraph break it is in the control.
    [[nodiscard]] int paragraphLines(std::string_view bytes, const edittext::Breaks& breaks);
    // Lines of Shift-JIS bytes as the control would show them; cached by
    // content.
    [[nodiscard]] std::int64_t bytesLines(std::string_view sjis);
    // The cached result of bytesLines, or -1; and a result counted by
    // another measurer of the same configuration, kept as if counted here.
    [[nodiscard]] std::int64_t cachedBytesLines(std::string_view sjis) const;
    void rememberBytesLines(std::string_view sjis, std::int64_t lines);

    // Paragraphs counted by QTextLayout since the last configure (for tests
    // and benchmarks).
    [[nodiscard]] std::int64_t layoutsRun() const { return layoutsRun_; }

private:
    static std::uint64_t textKey(std::string_view sjis);
    int layoutLines(QStringView text);
    int emulatedLines(QStringView text);
    qreal advance(char16_t c);
    bool inPrimaryFont(char16_t c);
    qreal clusterAdvance(QStringView cluster);
    qreal unitAdvance(unsigned code);
    int layoutBytes(std::string_view bytes, const edittext::Breaks& breaks);

    LayoutConfig config_;
    bool configured_ = false;
    qreal available_ = 0;   // line width for the text
    qreal safeWidth_ = 0;   // below this the sum of advances surely fits
    qreal tabAdvance_ = 0;
    // Every printable ASCII character's advance in 1/64 pixel when they
    // are all the same (a fixed-pitch font), else 0.
    std::int64_t monoAdvance64_ = 0;
    std::int64_t available64_ = 0;
    std::vector<float> advances_; // per UTF-16 unit, < 0 unknown
    std::vector<std::uint8_t> inFont_; // per UTF-16 unit: 0 unknown, 1 in the font, 2 not
    QHash<QString, qreal> clusterAdvances_; // characters with tags, characters beyond the BMP
    std::vector<float> unitAdvances_; // per unit code (see codepage::Units), < 0 unknown
    QHash<QString, int> paragraphCache_;
    qsizetype paragraphCacheChars_ = 0;
    std::unordered_map<std::uint64_t, std::int64_t> textCache_;
    std::int64_t layoutsRun_ = 0;
};

} // namespace peruka::platform
