// SPDX-License-Identifier: GPL-3.0-or-later
// peruka-conv: the editor's notations, division and search on the command
// line, byte for byte as the editor gives them.
#include "cli/ConvArguments.h"
#include "cli/ConvCommands.h"
#include "cli/ConvIo.h"
#include "cli/ConvUsage.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace peruka::conv {
namespace {

// Picks a command by the first argument and turns what it throws into a message on standard error
// and an exit status. Run passes argc and argv on whole, and a command's return value becomes the
// status unless an exception reaches main.
int Run(int argc, char** argv)
{
    if (argc < 2)
        throw Usage{"no command given"};
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (command == "--version") {
        std::fputs(kVersion, stdout);
        return 0;
    }
    // A --help after the command wins before any file is opened. The scan stops at --, so find --
    // --help reaches Find.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(UsageText(), stdout);
            return 0;
        }
    }
    if (command == "render")
        return Render(argc, argv);
    if (command == "parse")
        return ParseCommand(argc, argv);
    if (command == "divide")
        return Divide(argc, argv);
    if (command == "find")
        return Find(argc, argv);
    if (command == "replace")
        return Replace(argc, argv);
    throw Usage{"unknown command '" + std::string(command) + "'"};
}

} // namespace
} // namespace peruka::conv

int main(int argc, char** argv)
{
    using namespace peruka::conv;
    try {
        return Run(argc, argv);
    } catch (const Usage& e) {
        std::fprintf(stderr, "peruka-conv: %s (see peruka-conv --help)\n", e.message.c_str());
    } catch (const BadDump& e) {
        std::fprintf(stderr, "peruka-conv: %s\n", e.message.c_str());
        return 1;
    } catch (const ConvError& e) {
        // Output may be partly written when this is thrown, so it is cut back before the message.
        CutBackOutput();
        std::fprintf(stderr, "peruka-conv: %s\n", e.message.c_str());
    } catch (const std::exception& e) {
        CutBackOutput();
        std::fprintf(stderr, "peruka-conv: %s\n", e.what());
    }
    // The handlers that do not return end here; status 1 stays reserved for results such as a
    // malformed dump.
    return 2;
}
