// SPDX-License-Identifier: GPL-3.0-or-later
// DocumentRetirer: a new text in place of a large one goes into a fresh
// document, and the old one is freed on idle after the paint.
#pragma once

#include <QTextDocument>

#include <vector>

namespace peruka::platform {

class EditorCore;

class DocumentRetirer {
public:
    explicit DocumentRetirer(EditorCore& core) : d(core) {}
    DocumentRetirer(const DocumentRetirer&) = delete;
    DocumentRetirer& operator=(const DocumentRetirer&) = delete;

    // Clearing a document of many blocks frees them one by one (16,000
    // blocks of a dump take longer than putting in the next block's first
    // screen): a new text in place of a large one goes into an empty
    // document of the same settings, and the old one is freed once the
    // event loop is back after the paint.
    static constexpr int kRenewBlocks = 1024;
    std::vector<QTextDocument*> retired;
    bool retireScheduled = false;
    void renewDocument();
    void freeRetired();
    void scheduleRetire();

private:
    EditorCore& d;
};

} // namespace peruka::platform
