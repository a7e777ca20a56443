// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox's file-removal service on Linux: the question the shell would
// ask, then the freedesktop trash (the user's own, else QFile::moveToTrash
// for another file system's) or permanent
// recursive deletion. Symbolic links are removed as links, never followed.
#pragma once

#include "toolbox/ToolBox.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

namespace peruka::platform {

class FileRemoval final : public toolbox::TFileRemovalService {
public:
    // `owner` is the window the question belongs to (may be null).
    explicit FileRemoval(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    // Paths must be absolute and may not end in "." or ".." or be the root;
    // a list holding such a path is refused as a whole, before any question.
    // Then one Yes/No question through Questions::current(); on Yes every
    // path is removed, also after one fails, and a notice names what could
    // not be removed. True when all went.
    bool RemovePaths(const std::vector<std::string>& paths, bool toTrash) override;

    // The question's caption and text for `paths`.
    [[nodiscard]] static QString questionCaption(const std::vector<std::string>& paths);
    [[nodiscard]] static QString questionText(const std::vector<std::string>& paths, bool toTrash);
    [[nodiscard]] static QString failureText(const std::vector<std::string>& failed, bool toTrash);

private:
    QPointer<QWidget> owner_;
};

// The process-wide service that toolbox::RemoveFiles uses: created and
// installed on the first call, its owner window updated on every call.
FileRemoval& InstallFileRemoval(QWidget* owner = nullptr);

} // namespace peruka::platform
