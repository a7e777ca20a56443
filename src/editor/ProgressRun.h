// SPDX-License-Identifier: GPL-3.0-or-later
// A long job over the whole document run from the window: on a worker
// thread, the user-interface thread waiting and, once the job has taken
// `delayMs`, showing a progress window with キャンセル (over the active
// window, so that a dialog that stays on top does not hide it).
#pragma once

#include "editor/Document.h"

#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

namespace peruka {

// The progress window of a long run, from 0 to 1000 with キャンセル,
// application modal, neither closing nor resetting itself; not shown yet.
// It stands over the active window when there is one (a find or replace
// dialog stays above the main window and would hide Cancel), else over
// `window`.
[[nodiscard]] std::unique_ptr<QProgressDialog> MakeProgressDialog(QWidget* window, const QString& objectName,
                                                                  const QString& title, const QString& label);

// A TLongRun for the document: the job's failure is raised again on the
// calling thread; false when the user cancelled. Until the progress window
// stands, no input of the user is taken (the document must not change
// under the job).
[[nodiscard]] TLongRun ProgressRunner(QWidget* owner, int delayMs, const QString& title);

} // namespace peruka
