// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the settings keys, one constant each. The settings store's
// readers and writers take a TKeyName, which a string literal does not
// convert to, so that a misspelt key fails to compile instead of adding a
// line to the settings file. The key table (ParameterKeys in Param.cpp) is
// built from these constants: each key is spelt here and nowhere else.
#pragma once

#include <string_view>

namespace peruka {

class TKeyName {
public:
    // Only for the constants below: the name must be known when compiling,
    // and a name with anything else than the letters A-Z, a-z and the
    // digits (an '=', a space, a line break) does not compile.
    explicit consteval TKeyName(std::string_view name) : name_(Checked(name)) {}

    // A name made while running (one read from a file, the store's own
    // tests of names in general). The program's keys never come this way.
    [[nodiscard]] static constexpr TKeyName AtRunTime(std::string_view name) noexcept
    {
        return TKeyName(name, RunTime{});
    }

    [[nodiscard]] constexpr std::string_view Text() const noexcept { return name_; }
    // A key reads as its name wherever a text is wanted (a message, a
    // comparison); only the other way round is closed.
    constexpr operator std::string_view() const noexcept { return name_; }

private:
    struct RunTime {};
    constexpr TKeyName(std::string_view name, RunTime) noexcept : name_(name) {}

    static consteval std::string_view Checked(std::string_view name)
    {
        if (name.empty())
            throw "a settings key has a name";
        for (const char c : name) {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            if (!letter)
                throw "a settings key's name is letters and digits";
        }
        return name;
    }

    std::string_view name_;
};

// In the order of the key table, which is the order a first run writes them.
namespace key {
inline constexpr TKeyName WindowState{"WindowState"};
inline constexpr TKeyName ClientWidth{"ClientWidth"};
inline constexpr TKeyName ClientHeight{"ClientHeight"};
inline constexpr TKeyName FontName{"FontName"};
inline constexpr TKeyName FontSize{"FontSize"};
inline constexpr TKeyName FontStyle{"FontStyle"};
inline constexpr TKeyName FontColor{"FontColor"};
inline constexpr TKeyName WordWrap{"WordWrap"};
inline constexpr TKeyName BinaryOperation{"BinaryOperation"};
inline constexpr TKeyName BCount{"BCount"};
inline constexpr TKeyName BSize{"BSize"};
inline constexpr TKeyName TabSize{"TabSize"};
inline constexpr TKeyName DefaultExt{"DefaultExt"};
inline constexpr TKeyName MBackupFile{"MBackupFile"};
inline constexpr TKeyName MatchCase{"MatchCase"};
inline constexpr TKeyName Indent{"Indent"};
inline constexpr TKeyName EOption{"EOption"};
inline constexpr TKeyName FOption{"FOption"};
inline constexpr TKeyName FindStr{"FindStr"};
inline constexpr TKeyName FindOption{"FindOption"};
inline constexpr TKeyName OpenFile{"OpenFile"};
inline constexpr TKeyName SaveFile{"SaveFile"};
inline constexpr TKeyName LastBIndex{"LastBIndex"};
inline constexpr TKeyName LastViewTop{"LastViewTop"};
inline constexpr TKeyName LastSel{"LastSel"};
inline constexpr TKeyName LineNumber{"LineNumber"};
inline constexpr TKeyName Partition{"Partition"};
inline constexpr TKeyName PartitionGap{"PartitionGap"};
inline constexpr TKeyName PILeftMargin{"PILeftMargin"};
inline constexpr TKeyName PIRightMargin{"PIRightMargin"};
inline constexpr TKeyName PIBottomMargin{"PIBottomMargin"};
inline constexpr TKeyName PITopMargin{"PITopMargin"};
inline constexpr TKeyName PrintOption{"PrintOption"};
inline constexpr TKeyName ByteColors{"ByteColors"};
} // namespace key

} // namespace peruka
