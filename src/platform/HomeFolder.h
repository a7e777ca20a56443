// The program's home folder (the settings file, Find.txt, the Backup folder)
// and the places its own read-only files (ReadmeP.txt) are found.
#pragma once

#include <QString>

namespace peruka::platform {

// PERUKA_HOME when set; else the executable's folder when it is writable and
// not an installed program's bin folder (see InstalledDataFolder); else
// $XDG_CONFIG_HOME/peruka (~/.config/peruka). A missing folder is created,
// the missing parts with mode 0700. Never ends with a separator.
[[nodiscard]] QString HomeFolder();

// The executable's own folder.
[[nodiscard]] QString ExecutableFolder();

// For an installed program, <prefix>/share/peruka: the executable's folder is
// <prefix>/bin and that data folder exists. Empty for a program run from its
// build folder.
[[nodiscard]] QString InstalledDataFolder();

// Where the program's own file `name` is read from: the home folder, else the
// executable's folder, else the installed data folder, the first that holds
// it. When none does, the name it would have in the installed data folder
// (installed) or beside the executable (build folder), so that a message can
// name the place it belongs.
[[nodiscard]] QString ProgramFile(const QString& name);

// The same choices for an executable in exeFolder.
[[nodiscard]] QString HomeFolderFor(const QString& exeFolder);
[[nodiscard]] QString InstalledDataFolderFor(const QString& exeFolder);
[[nodiscard]] QString ProgramFileFor(const QString& name, const QString& home, const QString& exeFolder);

} // namespace peruka::platform
