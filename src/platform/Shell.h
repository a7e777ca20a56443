// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop shell: opening files and folders, starting further instances
// of the program, files dropped on a window.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace peruka::platform {

// Opens a file or folder with the desktop's handler (xdg-open). False when
// no handler could be started. A missing file is left to the handler.
bool OpenWithShell(const QString& path);

// The same, and tells when the desktop could not open it after all: xdg-open
// is run and waited for without blocking, and `failed` is called (on the
// user-interface thread, while `owner` lives) with the reason in the user's
// words when it ends with an error, for instance when no application is set
// for the file's type. Without xdg-open the Qt desktop services are tried.
// False when nothing could be started (`failed` is not called then).
using ShellFailure = std::function<void(const QString& reason)>;
bool OpenWithShell(const QString& path, QObject* owner, ShellFailure failed);

// What the desktop is to open for the help file `helpText` (ReadmeP.txt):
// the help page beside it (ReadmeP.html, the same text with its encoding
// declared) when there is one, else the text itself. The text is UTF-8,
// which the desktop's handler of plain text cannot be trusted to read (the
// editor itself is one, and reads Shift-JIS); the page says what it is.
[[nodiscard]] QString HelpPage(const QString& helpText);

// Starts the program's own executable with `arguments`, each passed as one
// argument as it stands (no shell, no expansion), and does not wait.
// Arguments are names as platform/Path.h keeps them: each reaches the new
// process as its bytes (PathBytes), whatever their encoding.
bool StartInstance(const QStringList& arguments);

// What StartInstance does without a test hook, for any program: starts
// `program` (a path, not looked up on PATH, never through a shell) with
// `arguments` as argv[1..], each as its PathBytes, detached (a session of
// its own, no child left behind, nothing waited for but the exec). The
// standard streams are shared; no other descriptor is passed on. False when
// the program could not be executed (missing, not executable) or an
// argument holds a NUL character.
bool SpawnDetached(const QString& program, const QStringList& arguments);

// Splits an argument text the way a command line is split: blanks separate
// arguments, double quotes group (and are removed); nothing else is special.
[[nodiscard]] QStringList SplitArgumentText(const QString& text);

// Tests replace what the two functions above do. An empty function restores
// the real behaviour. Each returns the previous hook.
using OpenHook = std::function<bool(const QString& path)>;
using LaunchHook = std::function<bool(const QString& program, const QStringList& arguments)>;
OpenHook SetOpenHook(OpenHook hook);
LaunchHook SetLaunchHook(LaunchHook hook);

// The local files among the URLs of a drag (text/uri-list); others ignored.
// The percent escapes of each file URL are decoded to the path's bytes,
// kept whatever their encoding (platform/Path.h).
[[nodiscard]] QStringList LocalFiles(const QMimeData* mime);

// Accepts drops of local files on a widget (and its children) and hands the
// paths, in the order dropped, to `onDrop`. Lives as long as the widget.
class FileDropTarget : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QStringList& paths)>;
    FileDropTarget(QWidget* widget, Handler onDrop);
    // Installs the filter on a further widget (e.g. an editor that would
    // otherwise take the drop as text).
    void watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler onDrop_;
};

} // namespace peruka::platform
