// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the settings keys, one constant each (key::FindStr). The
// settings store's readers and writers take a TKeyName, which a string
// literal does not convert to and only this list can make, so that a
// misspelt key fails to compile instead of adding a line to the settings
// file. The key table (ParameterKeys in Param.cpp) is built from these
// constants: each key is spelt here and nowhere else.
#pragma once

#include <string_view>

namespace peruka {

struct key;

class TKeyName {
public:
    // A name made while running: one that comes as text from a layer below
    // that cannot see this list (the print preview's reads), or a test's
    // names in general. The program's own code names its keys by key::.
    [[nodiscard]] static constexpr TKeyName AtRunTime(std::string_view name) noexcept
    {
        return TKeyName(name, RunTime{});
    }

    [[nodiscard]] constexpr std::string_view Text() const noexcept { return name_; }
    // A key reads as its name wherever a text is wanted (a message, a
    // comparison); only the other way round is closed.
    constexpr operator std::string_view() const noexcept { return name_; }

private:
    friend struct key;

    // Only the constants below spell a key: the name must be known when
    // compiling, and a name with anything else than the letters A-Z, a-z and
    // the digits (an '=', a space, a line break) does not compile.
    explicit consteval TKeyName(std::string_view name) : name_(Checked(name)) {}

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
// A struct rather than a namespace so that no other place can make a key.
struct key {
    static constexpr TKeyName WindowState{"WindowState"};
    static constexpr TKeyName ClientWidth{"ClientWidth"};
    static constexpr TKeyName ClientHeight{"ClientHeight"};
    static constexpr TKeyName FontName{"FontName"};
    static constexpr TKeyName FontSize{"FontSize"};
    static constexpr TKeyName FontStyle{"FontStyle"};
    static constexpr TKeyName FontColor{"FontColor"};
    static constexpr TKeyName WordWrap{"WordWrap"};
    static constexpr TKeyName BinaryOperation{"BinaryOperation"};
    static constexpr TKeyName BCount{"BCount"};
    static constexpr TKeyName BSize{"BSize"};
    static constexpr TKeyName TabSize{"TabSize"};
    static constexpr TKeyName DefaultExt{"DefaultExt"};
    static constexpr TKeyName MBackupFile{"MBackupFile"};
    static constexpr TKeyName MatchCase{"MatchCase"};
    static constexpr TKeyName Indent{"Indent"};
    static constexpr TKeyName EOption{"EOption"};
    static constexpr TKeyName FOption{"FOption"};
    static constexpr TKeyName FindStr{"FindStr"};
    static constexpr TKeyName FindOption{"FindOption"};
    static constexpr TKeyName OpenFile{"OpenFile"};
    static constexpr TKeyName SaveFile{"SaveFile"};
    static constexpr TKeyName LastBIndex{"LastBIndex"};
    static constexpr TKeyName LastViewTop{"LastViewTop"};
    static constexpr TKeyName LastSel{"LastSel"};
    static constexpr TKeyName LineNumber{"LineNumber"};
    static constexpr TKeyName Partition{"Partition"};
    static constexpr TKeyName PartitionGap{"PartitionGap"};
    static constexpr TKeyName PILeftMargin{"PILeftMargin"};
    static constexpr TKeyName PIRightMargin{"PIRightMargin"};
    static constexpr TKeyName PIBottomMargin{"PIBottomMargin"};
    static constexpr TKeyName PITopMargin{"PITopMargin"};
    static constexpr TKeyName PrintOption{"PrintOption"};
    static constexpr TKeyName ByteColors{"ByteColors"};
};

} // namespace peruka
