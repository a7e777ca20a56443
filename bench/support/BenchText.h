// SPDX-License-Identifier: GPL-3.0-or-later
// Japanese text of the shapes the benchmarks measure, the same bytes from
// run to run (fixed seeds).
#pragma once

#include "model/CodePage.h"
#include "platform/Sjis.h"

#include <QString>

#include <iterator>
#include <random>
#include <string>

namespace peruka::bench {

// About `bytes` of Japanese prose in Shift-JIS: lines of 10 to 70
// characters, kanji and kana with some ASCII, CR LF line breaks.
inline std::string JapaneseLines(std::size_t bytes)
{
    static const QString pieces[] = {
        QStringLiteral("日本語の文章"), QStringLiteral("を印刷します。"), QStringLiteral("東京都"),
        QStringLiteral("ページ"),       QStringLiteral("プレビュー"),   QStringLiteral("漢字とかな"),
        QStringLiteral("、"),           QStringLiteral("Shift-JIS "),    QStringLiteral("2026年"),
        QStringLiteral("ﾊﾝｶｸｶﾅ"),       QStringLiteral("（括弧）"),     QStringLiteral("テキスト"),
    };
    std::mt19937 rng(7);
    std::string out;
    while (out.size() < bytes) {
        QString line;
        const int chars = 10 + int(rng() % 61);
        while (line.size() < chars)
            line += pieces[rng() % std::size(pieces)];
        out += platform::QStringToSjis(line) + "\r\n";
    }
    return out;
}

// Japanese prose with ASCII words, half-width katakana and symbols, lines of
// 30 to 80 characters ended by CR LF, made from `utf8Bytes` of UTF-8 and
// given in Shift-JIS.
inline std::string JapaneseProse(std::size_t utf8Bytes)
{
    const char* pieces[] = {"日本語の文章を編集します。", "ファイルは", "ブロックに分けて表示され、",
                            "半角ｶﾀｶﾅ", "も全角カタカナも", "漢字仮名交じり文", "English words ",
                            "1234567890 ", "、", "。", "「かぎかっこ」", "（括弧）", "記号～＼ー"};
    std::mt19937 random(7);
    std::string utf8;
    std::string line;
    while (utf8.size() < utf8Bytes) {
        line += pieces[random() % std::size(pieces)];
        if (line.size() > 90 + random() % 150) {
            utf8 += line + "\r\n";
            line.clear();
        }
    }
    return codepage::Utf8ToSjis(utf8);
}

} // namespace peruka::bench
