// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of peruka-conv, each given the whole command line (argv[1]
// is the command's name). Each returns the exit status, and throws Usage,
// BadDump (ConvArguments.h) or ConvError (ConvIo.h) for main to report.
#pragma once

namespace peruka::conv {

// ConvBlockCommands.cpp: the notations and the division.
int Render(int argc, char** argv);
int ParseCommand(int argc, char** argv);
int Divide(int argc, char** argv);

// ConvSearchCommands.cpp
int Find(int argc, char** argv);
int Replace(int argc, char** argv);

} // namespace peruka::conv
