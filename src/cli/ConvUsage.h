// SPDX-License-Identifier: GPL-3.0-or-later
// What peruka-conv --help and --version print.
#pragma once

namespace peruka::conv {

// The usage, in Japanese when the first of LC_ALL, LC_MESSAGES and LANG
// that is set (and not empty) starts with "ja", as for the editor's --help.
[[nodiscard]] const char* UsageText();

// The version and the licence.
extern const char* const kVersion;

} // namespace peruka::conv
