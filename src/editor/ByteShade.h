// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the byte colouring (platform/ByteHighlighter.h): the
// colouring of the editor control follows the window's mode and the
// ByteColors setting, and the bytes changed since the document was loaded
// or last saved are marked in every mode.
//
// What "changed" is measured against: the bytes of each block as the
// window first showed it since the load or the last save, kept here one
// copy a block (only of the blocks shown). While neither the document nor
// the editor holds an edit, every copy is given up: that is the state right
// after a load or a save, and the shown block is its own reference again.
#pragma once

#include "model/ChangedBytes.h"
#include "model/Notation.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <string>

namespace peruka {

class TFrameForm;

namespace platform {
class ByteColoring;
}

class TByteShade final : public QObject {
    Q_OBJECT

public:
    explicit TByteShade(TFrameForm& frame);

    // Brings the colouring to the window's mode, setting and shown bytes.
    // Cheap when nothing changed; called at every change of the editor's
    // text and after every command.
    void Follow();

    [[nodiscard]] platform::ByteColoring& Coloring() const { return *coloring_; }
    // The changed bytes shown now (offsets as ByteColoring::setChanged
    // takes them).
    [[nodiscard]] const ByteRanges& Changed() const;

private:
    struct Original {
        std::string bytes;
        // The rendering of `bytes` in `mode` (text and binary modes), made
        // when first needed.
        std::string rendering;
        TMode mode = TMode::Crystal;
    };
    [[nodiscard]] bool ColorsOn() const;
    [[nodiscard]] std::int64_t BlockKey() const;
    [[nodiscard]] unsigned char FollowingByte() const;

    TFrameForm& frame_;
    platform::ByteColoring* coloring_;
    std::map<std::int64_t, Original> originals_;
    std::int64_t shownKey_ = -1;
    // The dump and its revision the marks were last worked out for.
    const void* markedDump_ = nullptr;
    std::uint64_t markedRevision_ = 0;
};

} // namespace peruka
