// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ConvArguments.h"

#include <charconv>
#include <system_error>

namespace peruka::conv {

// from_chars skips no blanks and takes no plus sign, and it reports empty text and overflow as
// errors. The end check refuses leftovers: "12k" stops at the k. A minus sign is accepted; ranges
// are left to the caller.
std::int64_t Number(std::string_view option, std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw Usage{std::string(option) + " needs a whole number, not '" + std::string(text) + "'"};
    return value;
}

// Options must match a whole argument, so "-n4" is unknown and the value has to be the next
// argument. Repeats are all stored, and Arguments::Value returns the last.
Arguments Parse(int argc, char** argv, int first, const std::vector<std::string_view>& flags,
                const std::vector<std::string_view>& valued)
{
    Arguments args;
    bool options = true;
    for (int i = first; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Only the first "--" is dropped; a later one is positional because `options` is already
        // false.
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (options && a.size() > 1 && a[0] == '-') {
            bool known = false;
            for (std::string_view f : flags)
                if (a == f) {
                    args.flags.emplace_back(a);
                    known = true;
                }
            for (std::string_view v : valued)
                if (a == v) {
                    if (i + 1 >= argc)
                        throw Usage{std::string(a) + " needs a value"};
                    // The value is taken unexamined, which lets "-n -1" work and makes "-n --"
                    // store "--". Advancing i here keeps the outer loop from reading the value as
                    // an option.
                    args.values.emplace_back(std::string(a), std::string(argv[++i]));
                    known = true;
                }
            if (!known)
                throw Usage{"unknown option '" + std::string(a) + "'"};
            continue;
        }
        args.positional.emplace_back(a);
    }
    return args;
}

// With index 0, two positional arguments throw, one is returned and none gives an empty string.
std::string FileArgument(const Arguments& args, std::size_t index)
{
    if (args.positional.size() > index + 1)
        throw Usage{"too many arguments"};
    return args.positional.size() == index + 1 ? args.positional[index] : std::string();
}

TMode ParseMode(std::string_view text)
{
    if (text == "text" || text == "0")
        return TMode::Text;
    if (text == "crystal" || text == "1")
        return TMode::Crystal;
    if (text == "dump" || text == "2")
        return TMode::Dump;
    if (text == "binary" || text == "3")
        return TMode::Binary;
    throw Usage{"unknown mode '" + std::string(text) + "'"};
}

Division ParseDivision(const Arguments& args)
{
    Division d;
    if (const auto n = args.Value("-n")) {
        const std::int64_t count = Number("-n", *n);
        // Checked in 64 bits before the narrowing below; otherwise 4294967297 would pass as 1.
        if (count < -1 || count > 1024)
            throw Usage{"-n takes a division count from -1 to 1024"};
        d.count = static_cast<std::int32_t>(count);
    }
    if (const auto s = args.Value("-s")) {
        const std::int64_t kb = Number("-s", *s);
        if (kb < 1 || kb > 256)
            throw Usage{"-s takes a division size from 1 to 256 KB"};
        // The range check comes first, so the product is at most 256 * 1024 = 262144 and fits 32
        // bits.
        d.size = static_cast<std::int32_t>(kb * 1024);
    }
    return d;
}

} // namespace peruka::conv
