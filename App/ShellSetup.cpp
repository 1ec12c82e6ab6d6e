/*
 * Settles the configuration a shell starts with, then makes the process's sandbox ready for it.
 * The order matters because the sandbox layout takes its app id and data root from the loaded
 * configuration; an error from either half comes back as text for the caller to print. Paths from
 * the options are resolved against the current directory during loading, so a later change of
 * directory doesn't move them.
 */
#include "App/ShellSetup.h"

#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/RunningProgram.h"
#include "Platform/Foundation/SandboxLayout.h"
#include "Platform/Foundation/URLSession/DownloadBodyFile.h"

#include <cstdlib>
#include <system_error>
#include <utility>

namespace vek {
namespace {

// Works on the text of the path alone: from /home/app, "../www/./a" becomes /home/www/a, whether
// or not it exists, and symbolic links are not followed. If the path can't be made absolute, it
// comes back as given.
std::filesystem::path absolutePath(const std::filesystem::path& path)
{
    std::error_code error;
    auto result = std::filesystem::absolute(path, error);
    return error ? path : result.lexically_normal();
}

// Whether this binary runs from the build folder it was built in, where the
// project's vekshell.json is the fallback configuration; an installed shell
// never reads the source tree it was built from.
bool runsFromBuildTree()
{
    const auto self = runningProgramPath();
    // With no known program path the answer is false, and the project's configuration is left
    // alone.
    return self && liesWithin(*self, VEKSHELL_BUILD_DIR);
}

}  // namespace

std::expected<InstanceConfiguration, std::string> loadShellConfiguration(const ShellOptions& options)
{
    // A given --config goes to load without an existence check, so it never falls back to another
    // file.
    std::optional<std::filesystem::path> file = options.configFile;
    if (!file) {
        std::error_code error;
        // The error_code overload makes a failed lookup count as absent instead of throwing.
        if (std::filesystem::exists("vekshell.json", error)) {
            file = "vekshell.json";
        } else if (std::filesystem::path project = VEKSHELL_PROJECT_CONFIG;
                   runsFromBuildTree() && std::filesystem::exists(project, error)) {
            file = project;
        }
    }
    InstanceConfiguration configuration;
    if (file) {
        auto loaded = InstanceConfiguration::load(absolutePath(*file));
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
        configuration = std::move(*loaded);
    } else {
        configuration.webRoot = absolutePath("www");
    }
    if (options.webRoot) {
        configuration.webRoot = absolutePath(*options.webRoot);
    }
    // With neither the option nor the variable, dataRoot keeps what the configuration holds.
    if (options.dataRoot) {
        configuration.dataRoot = absolutePath(*options.dataRoot);
    } else if (const char* root = std::getenv("VEKSHELL_DATA_ROOT"); root != nullptr && *root != '\0') {
        configuration.dataRoot = absolutePath(root);
    }
    return configuration;
}

std::expected<void, std::string> prepareSandbox(const InstanceConfiguration& configuration)
{
    SandboxLayout layout{configuration.appId, std::nullopt};
    if (configuration.dataRoot) {
        layout.dataRoot = configuration.dataRoot->string();
    }
    // Must come before defaultManager() is used below, since this sets the layout whose
    // directories are created.
    FileManager::configureDefault(layout);
    auto created = FileManager::defaultManager()->createStandardDirectories();
    if (!created) {
        return std::unexpected("cannot create the sandbox directories: " + created.error().localizedDescription());
    }
    removeAbandonedDownloadFiles();
    return {};
}

std::expected<InstanceConfiguration, std::string> startShell(const ShellOptions& options)
{
    auto configuration = loadShellConfiguration(options);
    if (!configuration) {
        return configuration;
    }
    if (auto prepared = prepareSandbox(*configuration); !prepared) {
        return std::unexpected(std::move(prepared.error()));
    }
    return configuration;
}

}  // namespace vek
