#pragma once

#include "Runtime/JSValue.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// The shell's settings, read from vekshell.json (see docs/configuration.md)
// and the command line.
struct InstanceConfiguration {
    std::string appId = "dev.vekshell.demo";
    std::string displayName = "VEK Shell Demo";
    // The folder the web application is served from.
    std::filesystem::path webRoot;
    // When set, every sandbox directory lives below this folder.
    std::optional<std::filesystem::path> dataRoot;
    // Per-plugin settings, keyed by the plugin's JavaScript name.
    JSObject plugins;

    // The settings object of one plugin; empty when it has none.
    [[nodiscard]] JSObject pluginConfiguration(std::string_view jsName) const;

    // Parses a configuration file; relative folders are taken from the file's folder.
    [[nodiscard]] static std::expected<InstanceConfiguration, std::string> load(const std::filesystem::path& file);
    [[nodiscard]] static std::expected<InstanceConfiguration, std::string> parse(std::string_view text,
                                                                               const std::filesystem::path& baseDir);
};

}  // namespace vek
