// SPDX-License-Identifier: GPL-3.0-or-later
// The key-command window's place at program start: created hidden beside
// the main window and living as long as the program (a child of the main
// window, so it stays above it and goes with it).
#pragma once

#include "editor/Frame.h"
#include "editor/Key.h"

#include <QPointer>

namespace peruka::app {

inline QPointer<TKeyForm> CreateKeyForm(TFrameForm& form)
{
    auto* keys = new TKeyForm(form);
    ConnectKeyForm(form, *keys);
    return keys;
}

} // namespace peruka::app
