// SPDX-License-Identifier: GPL-3.0-or-later
// Internal to the toolbox: the portable search paths, exposed so that tests
// run them on machines where the vector paths are taken.
#pragma once

#include <cstddef>
#include <string_view>

namespace peruka::toolbox::detail {

// 0-based start of the leftmost / rightmost occurrence, or -1. The pattern
// is not empty and not longer than the text.
[[nodiscard]] std::ptrdiff_t FindFirstPortable(std::string_view pattern, std::string_view text,
                                               bool fold) noexcept;
[[nodiscard]] std::ptrdiff_t FindLastPortable(std::string_view pattern, std::string_view text,
                                              bool fold) noexcept;

} // namespace peruka::toolbox::detail
