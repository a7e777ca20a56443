// SPDX-License-Identifier: GPL-3.0-or-later
// A canvas with known metrics: every single byte 10 pixels wide, every
// double-byte character 20, rows `height` pixels high. It records what is
// drawn.
#pragma once

#include "print/PrintLayout.h"

#include <QString>
#include <string>
#include <vector>

namespace peruka::print::testing {

struct TDrawn {
    int X;
    int Y;
    std::string Text;  // Shift-JIS for rows, UTF-8 for program texts
    bool operator==(const TDrawn&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TDrawn& d)
{
    return os << "(" << d.X << ", " << d.Y << ", \"" << d.Text << "\")";
}

class TFakeCanvas final : public TPrintCanvas {
public:
    explicit TFakeCanvas(int height = 30) : height_(height) {}

    double CharAdvance(unsigned code) override
    {
        ++advanceCalls;
        if (code == wideCode)
            return wideWidth;
        return code < 0x100 ? 10 : 20;
    }
    int TextHeight(std::string_view) override { return height_; }
    void TextOut(int x, int y, std::string_view sjis) override
    {
        drawn.push_back({x, y, std::string(sjis)});
    }
    int StringWidth(const QString& text) override
    {
        int w = 0;
        for (QChar c : text)
            w += c.unicode() < 0x100 ? 10 : 20;
        return w;
    }
    void StringOut(int x, int y, const QString& text) override
    {
        drawn.push_back({x, y, text.toStdString()});
    }

    std::vector<TDrawn> drawn;
    long long advanceCalls = 0;
    // One character may be given another width (a glyph wider than the sample).
    unsigned wideCode = 0xFFFFFFFF;
    double wideWidth = 0;

private:
    int height_;
};

} // namespace peruka::print::testing
