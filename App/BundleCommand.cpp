/*
 * Handles `vekshell bundle`: it reads the options, checks that the configuration file exists,
 * calls bundleApp and prints the package's path. Messages go to standard error, so standard output
 * holds only that path. The status is 0 on success, usageStatus for bad options and 1 for other
 * failures.
 */
#include "App/AppBundle.h"
#include "App/CommandLine.h"
#include "App/Commands.h"

#include <cstdio>
#include <filesystem>

namespace vek {

int runBundleCommand(int, char**, const std::vector<std::string>& arguments)
{
    auto options = CommandLine::parse(arguments, {"config", "output"}, {});
    if (!options) {
        std::fprintf(stderr, "vekshell bundle: %s\n", options.error().c_str());
        return usageStatus;
    }
    std::error_code error;
    const auto config = std::filesystem::absolute(options->value("config").value_or("vekshell.json"), error);
    if (!std::filesystem::exists(config, error)) {
        std::fprintf(stderr, "vekshell bundle: no %s (run it in an app folder, or give --config)\n",
                     config.c_str());
        return 1;
    }
    // Normalizing keeps the default "." out of the printed path.
    const auto output = std::filesystem::absolute(options->value("output").value_or("."), error).lexically_normal();
    auto package = bundleApp(config.lexically_normal(), output, VEKSHELL_VERSION);
    if (!package) {
        std::fprintf(stderr, "vekshell bundle: %s\n", package.error().c_str());
        return 1;
    }
    std::printf("%s\n", package->c_str());
    return 0;
}

}  // namespace vek
