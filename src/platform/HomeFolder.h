// The program's home folder: where the settings file, Find.txt, the Backup
// folder and ReadmeP.txt live.
#pragma once

#include <QString>

namespace peruka::platform {

// PERUKA_HOME when set; else the executable's folder when it is writable;
// else $XDG_CONFIG_HOME/peruka (~/.config/peruka), created when missing.
// Never ends with a separator.
[[nodiscard]] QString HomeFolder();

// The executable's own folder (where ReadmeP.txt is installed).
[[nodiscard]] QString ExecutableFolder();

} // namespace peruka::platform
