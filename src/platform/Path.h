// SPDX-License-Identifier: GPL-3.0-or-later
// File names are bytes. A name the file system holds (from the command line,
// a drop, the current folder) may be any byte string: UTF-8, Shift-JIS from
// a Windows archive, or anything else. Qt's own file name functions decode
// such bytes as UTF-8 and lose what does not decode, so the program keeps
// names in QStrings that map back to the exact bytes:
//
// - a valid UTF-8 sequence decodes to its character, as usual;
// - every other byte (never below 0x80) becomes the lone surrogate
//   U+DC80 + (byte - 0x80), which valid UTF-8 never yields.
//
// PathBytes undoes PathFromBytes for every byte string, so a name opens,
// saves and travels to a new instance as the bytes it was given as. Code
// that hands a name to the file system uses PathBytes and POSIX calls, never
// Qt's file classes; code that shows a name to a person uses DisplayPath.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace peruka::platform {

// The name for these bytes; lossless.
[[nodiscard]] QString PathFromBytes(std::string_view bytes);

// The bytes of a name: the escaped bytes as themselves, everything else as
// UTF-8. A surrogate that is neither one of the escapes nor half of a pair
// (no name read from the file system has one) becomes U+FFFD.
[[nodiscard]] std::string PathBytes(const QString& path);

// The name as a person reads it: each part between slashes decoded as
// UTF-8 when it is valid UTF-8, else as Shift-JIS (what a Windows archive
// gives), a byte that is neither shown as U+FFFD. Only for showing: the
// name's bytes stay what PathBytes gives.
[[nodiscard]] QString DisplayPath(const QString& path);

} // namespace peruka::platform
