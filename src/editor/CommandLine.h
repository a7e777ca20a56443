// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line: mode and division switches, file names, and
// the argument list that hands further files to a new instance.
//
// Arguments arrive as a list, never as one joined string, so a file name
// holding spaces, quotes, "$(...)", newlines or a leading "-" stays one
// argument all the way to the new instance.
//
// An argument is a switch when it starts with "-", or with "/" followed by a
// letter and holding no further "/" ("/D", "/N8" and "/S64" work as they do on
// Windows, while "/home/a.txt" is a file). "--" ends the switches; every
// argument after it is a file.
#pragma once

#include <QString>
#include "model/Notation.h"

#include <QStringList>

#include <optional>

namespace peruka {

struct TCommandLine {
    // The last mode switch.
    std::optional<TMode> Mode;
    // The last /N: -1..1024, or 0 when its number does not convert or lies
    // outside that range.
    std::optional<int> DivisionCount;
    // The last /S, in bytes: 1024 x 1..256, or 16384 when its number does
    // not convert or lies outside that range.
    std::optional<int> DivisionSize;
    // The file to open in this window (`TagStr`); empty when none was named.
    // Relative names are made absolute against the current folder (its
    // bytes, as the file system has them), so the title shows the full name
    // and "the same file as last time" compares like the open dialog's
    // names.
    QString FirstFile;
    // Every further file, in order, for one new instance.
    QStringList OtherFiles;
    bool Help = false;
    bool Version = false;
};

// The arguments after the program name, decoded losslessly as file names
// (platform::PathFromBytes: PathBytes of each gives back its bytes, whatever
// their encoding). Needs no application object, so --help and --version can
// be answered before a display is opened.
[[nodiscard]] QStringList ArgumentsFromArgv(int argc, const char* const* argv);

// Parses the arguments after the program name. Switches apply in argument
// order and a later switch of the same kind wins; unknown switches are
// ignored; empty arguments name nothing and are skipped.
[[nodiscard]] TCommandLine ParseCommandLine(const QStringList& arguments);

// The switch that names a mode as its own argument: "-T", "-C", "-D" or
// "-B".
[[nodiscard]] QString ModeSwitch(TMode mode);

// The argument list for StartInstance: the mode switch, "--", the files.
// ParseCommandLine of it gives back the mode and the same files (the first
// opens in the new window, the rest travel on). An empty list of files
// starts an untitled window in that mode.
[[nodiscard]] QStringList InstanceArguments(TMode mode, const QStringList& files);

// Files dropped on the window: on a window that holds no document and no
// text the first opens here, every other one (all of them otherwise) goes
// to one new instance, in the order dropped. Names are kept whole, however
// long.
struct TDroppedFiles {
    QString First;
    QStringList Others;
};
[[nodiscard]] TDroppedFiles SplitDroppedFiles(const QStringList& names, bool windowIsEmpty);

// What --help and --version print (UTF-8, ending with a line break).
[[nodiscard]] QString UsageText(const QString& programName);
[[nodiscard]] QString VersionText();

} // namespace peruka
