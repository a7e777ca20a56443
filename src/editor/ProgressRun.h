// SPDX-License-Identifier: GPL-3.0-or-later
// A long job over the whole document run from the window: on a worker
// thread, the user-interface thread waiting and, once the job has taken
// `delayMs`, showing a progress window with キャンセル (over the active
// window, so that a dialog that stays on top does not hide it).
#pragma once

#include "editor/Document.h"

#include <QString>

class QWidget;

namespace peruka {

// A TLongRun for the document: the job's failure is raised again on the
// calling thread; false when the user cancelled. Until the progress window
// stands, no input of the user is taken (the document must not change
// under the job).
[[nodiscard]] TLongRun ProgressRunner(QWidget* owner, int delayMs, const QString& title);

} // namespace peruka
