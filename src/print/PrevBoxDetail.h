// SPDX-License-Identifier: GPL-3.0-or-later
// Small pieces the preview control's source files share: PrevBox.cpp (the
// properties, the layout and the sheet images) and PrevBoxPages.cpp (the
// background count of a source, its windows of text, the pages and
// printing). Nothing outside src/print includes it.
#pragma once

#include <QWidget>

namespace peruka::print::prevbox {

inline bool InRange(int v, int lo, int hi) noexcept
{
    return v >= lo && v <= hi;
}

// Busy cursor over the control for the length of a layout or a redraw.
class TBusyCursor {
public:
    explicit TBusyCursor(QWidget* w) : w_(w) { w_->setCursor(Qt::WaitCursor); }
    ~TBusyCursor() { w_->unsetCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    QWidget* w_;
};

} // namespace peruka::print::prevbox
