/*
 * Turns three required options into one writeDesktopEntryFor call and its outcome into an exit
 * status: usageStatus for a bad command line, 1 when no entry was written, 0 otherwise.
 */
#include "App/CommandLine.h"
#include "App/Commands.h"
#include "App/DesktopEntry.h"

#include <cstdio>

namespace vek {

int runDesktopEntryCommand(int, char**, const std::vector<std::string>& arguments)
{
    auto options = CommandLine::parse(arguments, {"config", "program", "output"}, {});
    // A missing option is turned into a parse error, so that both kinds of bad command line share
    // the report below.
    if (options && (!options->value("config") || !options->value("program") || !options->value("output"))) {
        options = std::unexpected(std::string("--config, --program and --output are needed"));
    }
    if (!options) {
        std::fprintf(stderr, "vekshell desktop-entry: %s\n", options.error().c_str());
        return usageStatus;
    }
    auto written = writeDesktopEntryFor(*options->value("config"), *options->value("program"),
                                        *options->value("output"));
    if (!written) {
        std::fprintf(stderr, "vekshell desktop-entry: %s\n", written.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace vek
