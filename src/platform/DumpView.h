// SPDX-License-Identifier: GPL-3.0-or-later
// DumpView: byte editing. Every operation on a dump goes to the bytes (a
// TDumpEdit), and the lines it changes are shown again from them; lines
// that an insertion or deletion only moved are shown again when the view
// reaches them or on idle.
#pragma once

#include "model/DumpEdit.h"

#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QMimeData;
class QScrollBar;

namespace peruka::platform {

class EditorCore;

class DumpView {
public:
    explicit DumpView(EditorCore& core) : d(core) {}
    DumpView(const DumpView&) = delete;
    DumpView& operator=(const DumpView&) = delete;

    // Blocks still showing a line from before an insertion or deletion
    // (the same length in bytes as the line they stand for), by number.
    std::vector<char> stale;
    std::size_t staleCount = 0;
    bool staleScheduled = false;
    bool resyncScheduled = false;
    // Byte editing ends (setText and the like).
    void endDump();
    std::string renderSlice(std::int64_t from, std::int64_t to) const;
    void replaceBlocks(int from, int to, int added);
    std::pair<int, int> visibleBlocks() const;
    void refreshRange(int from, int to);
    void refreshVisible();
    void scheduleStale();
    void renderChange(const TDumpChange& change);

    // What a scroll bar shows: where its slider is, and whether it stands
    // at an end.
    struct ScrollBarLook {
        QRect slider;
        bool atMinimum = false;
        bool atMaximum = false;
        friend bool operator==(const ScrollBarLook&, const ScrollBarLook&) = default;
    };
    static ScrollBarLook lookOf(QScrollBar* bar);
    // The outcome of an operation on the bytes, shown; what the user does
    // in a dump comes through the three below and the control's own calls.
    void applyDump(const TDumpChange& change);
    void typeIntoDump(const QString& text);
    void pasteIntoDump(const QMimeData* source);
    std::string dumpCopy() const;
    void scheduleResync();

private:
    EditorCore& d;
};

} // namespace peruka::platform
