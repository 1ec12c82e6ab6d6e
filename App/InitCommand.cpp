/*
 * Parses the command line, has writeNewApp create the app in the one folder named, and prints what
 * was made with the commands to run next.
 */
#include "App/AppTemplate.h"
#include "App/CommandLine.h"
#include "App/Commands.h"

#include <cstdio>

namespace vek {

int runInitCommand(int, char**, const std::vector<std::string>& arguments)
{
    auto options = CommandLine::parse(arguments, {"app-id", "name"}, {}, true);
    if (!options) {
        std::fprintf(stderr, "vekshell init: %s\n", options.error().c_str());
        return usageStatus;
    }
    // No folder and several folders are refused alike, before anything is written.
    if (options->operands().size() != 1) {
        std::fprintf(stderr, "vekshell init: name one folder for the new app\n");
        return usageStatus;
    }
    const std::string folder = options->operands().front();
    auto app = writeNewApp(folder, NewAppOptions{options->value("app-id"), options->value("name")});
    if (!app) {
        std::fprintf(stderr, "vekshell init: %s\n", app.error().c_str());
        return 1;
    }
    std::printf("Created %s, \"%s\", in %s", app->appId.c_str(), app->displayName.c_str(), folder.c_str());
    // Continues the sentence begun above, which has no newline yet; the last printf ends it with
    // its leading one.
    if (app->appIdDerived) {
        std::printf(" (app id from the folder name; choose your own with --app-id or in vekshell.json)");
    }
    std::printf("\nNext:\n  cd %s\n  vekshell run --watch\n  vekshell bundle\n", folder.c_str());
    return 0;
}

}  // namespace vek
