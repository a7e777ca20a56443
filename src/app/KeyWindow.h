// The key-command window's place at program start: created hidden beside
// the main window and living as long as the program. The window itself
// (its list of keys, F2 to show and hide it) comes with its own unit; until
// then there is nothing to create and the help menu shows it unchecked.
#pragma once

#include "editor/Frame.h"

#include <QWidget>

#include <memory>

namespace peruka::app {

inline std::unique_ptr<QWidget> CreateKeyForm(TFrameForm& form)
{
    form.KeyWindowVisible = [] { return false; };
    return nullptr;
}

} // namespace peruka::app
