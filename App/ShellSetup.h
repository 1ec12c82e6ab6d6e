#pragma once

#include "Runtime/InstanceConfiguration.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vek {

// What every command that starts the shell takes from the command line.
struct ShellOptions {
    std::optional<std::filesystem::path> configFile;  // --config
    std::optional<std::filesystem::path> webRoot;  // --web-root
    std::optional<std::filesystem::path> dataRoot;  // --data-root
};

// The configuration the shell runs with: --config, else ./vekshell.json, else
// the project's vekshell.json (for a binary in its build folder), else the
// built-in defaults; --web-root replaces
// the web root; the data root is --data-root, else VEKSHELL_DATA_ROOT when set
// and not empty, else none (the XDG directories).
[[nodiscard]] std::expected<InstanceConfiguration, std::string> loadShellConfiguration(const ShellOptions& options);

// Fixes the process's file manager on the configuration's sandbox layout and
// creates the standard directories (documents, library, caches, temporary;
// the library's NoCloud folder comes into being when a caller makes it).
// Runs once, from main, before any other thread starts.
[[nodiscard]] std::expected<void, std::string> prepareSandbox(const InstanceConfiguration& configuration);

// What every command that starts the shell does first: loadShellConfiguration,
// then prepareSandbox.
[[nodiscard]] std::expected<InstanceConfiguration, std::string> startShell(const ShellOptions& options);

}  // namespace vek
