// SPDX-License-Identifier: GPL-3.0-or-later
// The two errors a file command raises: a file that cannot be written and a
// file that cannot be read. Documents, backups and the settings store throw
// them; the window shows the message as it stands. Messages are UTF-8 and
// begin with the toolkit's own sentence, "ファイル %s を作成できません" or
// "ファイル %s は開けません", with the reason on the lines after it.
#pragma once

#include <stdexcept>

namespace peruka {

// A file could not be written: "ファイル %s を作成できません".
class EFCreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file exists but cannot be read: "ファイル %s は開けません".
class EFOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace peruka
