/*
 * Matches the first argument against a table of commands and runs the entry found, handing it the
 * full argument vector and, apart from that, the arguments after the command's name. The usage
 * text is printed from the same table. Missing standard streams are opened first, before anything
 * is printed or a command can open a file.
 */
#include "App/Commands.h"
#include "App/Notifications/PushCommand.h"
#include "App/StandardStreams.h"
#include "App/WindowProgram.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Every command of the program; a new one is one more entry.
constexpr vek::Command commands[] = {
    {"init", "[--app-id ID] [--name NAME] DIR", vek::runInitCommand},
    {"run",
     "[--config FILE] [--web-root DIR] [--data-root DIR] [--dev-url URL] [--watch] [--inspect[=open]] [--verbose] "
     "[--automation] [URL...]",
     vek::execWindowProgram},
    {"sim", "[--config FILE] [--data-root DIR] [--idiom phone|pad] [--push-provider local|unifiedpush] [URL...]",
     vek::runSimulatorCommand},
    {"push", "[--data-root DIR] <app-id> <payload.json | ->",
     [](int, char**, const std::vector<std::string>& options) { return vek::runPushCommand(options); }},
    {"bundle", "[--config FILE] [--output DIR]", vek::runBundleCommand},
    {"desktop-entry", nullptr, vek::runDesktopEntryCommand},
};

void printUsage(std::FILE* to)
{
    std::fprintf(to, "usage:\n  vekshell --version\n");
    for (const auto& command : commands) {
        // A null usage leaves the command out of the listing, though it still runs when named;
        // "desktop-entry" is such a one.
        if (command.usage != nullptr) {
            std::fprintf(to, "  vekshell %s %s\n", command.name, command.usage);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    vek::openMissingStandardStreams();
    // Has to come before the comparisons below, which read argv[1] as a string.
    if (argc < 2) {
        printUsage(stderr);
        return vek::usageStatus;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        printUsage(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("vekshell %s\n", VEKSHELL_VERSION);
        return 0;
    }
    for (const auto& command : commands) {
        if (std::strcmp(argv[1], command.name) == 0) {
            // For "vekshell push app file" the options are "app" and "file"; with nothing after
            // the command's name the vector is empty.
            return command.run(argc, argv, std::vector<std::string>(argv + 2, argv + argc));
        }
    }
    std::fprintf(stderr, "vekshell: unknown command \"%s\"\n", argv[1]);
    printUsage(stderr);
    return vek::usageStatus;
}
