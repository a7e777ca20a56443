// SPDX-License-Identifier: GPL-3.0-or-later
// What a transform's undo keeps, shared by the files that make up TDocument
// (every one of them lets the undo go, which needs the whole type).
#pragma once

#include "editor/Document.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peruka {

// The document's content, division and flags before a transform, and what
// the transform left, to tell later that nothing changed since.
struct TDocument::TUndoState {
    TInfoList store;
    std::int64_t baseOffset = 0;
    TDivision division;
    bool dataChanged = false;
    bool wholeFile = true;
    std::string held;
    TDocumentRest rest;
    bool windowed = false;
    TFileBlocks blocks;
    std::int64_t window = 0;
    std::vector<std::shared_ptr<const std::string>> windowBytes;
    std::int64_t shownBlock = 0;
    // After the transform: its file (a windowed result), or the size and
    // hash of the bytes in memory.
    const TSourceFile* afterFile = nullptr;
    std::int64_t afterSize = 0;
    std::size_t afterHash = 0;
};

} // namespace peruka
