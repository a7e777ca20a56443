// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of peruka-conv's commands: options, numbers, modes and
// the division, and the two ways a command is refused before it runs.
#pragma once

#include "cli/ConvDivide.h"
#include "model/Notation.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace peruka::conv {

// A command line the tool does not take: exit status 2, the message and a
// pointer to --help.
struct Usage {
    std::string message;
};

// Input that the editor would refuse, refused the same way: exit status 1.
struct BadDump {
    std::string message;
};

// Options of one command: flags, options with a value, and the positional
// arguments (FILE, PATTERN) in their order. "--" ends the options; "-" is a
// positional argument (standard input).
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, std::string>> values;

    [[nodiscard]] bool Has(std::string_view flag) const
    {
        for (const auto& f : flags)
            if (f == flag)
                return true;
        return false;
    }
    [[nodiscard]] std::optional<std::string> Value(std::string_view option) const
    {
        std::optional<std::string> last;
        for (const auto& [name, value] : values)
            if (name == option)
                last = value;
        return last;
    }
};

// The arguments of a command from argv[first] on: `flags` take no value,
// `valued` options take the next argument. Throws Usage for an unknown
// option or a missing value.
Arguments Parse(int argc, char** argv, int first, const std::vector<std::string_view>& flags,
                const std::vector<std::string_view>& valued);

// The FILE argument, positional argument `index` ("" when absent); throws
// Usage when more follow.
std::string FileArgument(const Arguments& args, std::size_t index);

// A whole number given to `option`; throws Usage for anything else.
[[nodiscard]] std::int64_t Number(std::string_view option, std::string_view text);

// text, crystal, dump, binary or 0 to 3.
TMode ParseMode(std::string_view text);

// -n COUNT and -s KB.
Division ParseDivision(const Arguments& args);

} // namespace peruka::conv
