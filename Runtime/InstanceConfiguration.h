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
    // The URL scheme the desktop entry declares the app the handler of, in
    // lower case; none when the app handles no scheme of its own.
    std::optional<std::string> urlScheme;

    // The settings object of one plugin; empty when it has none.
    [[nodiscard]] JSObject pluginConfiguration(std::string_view jsName) const;

    // Parses a configuration file; relative folders are taken from the file's folder.
    [[nodiscard]] static std::expected<InstanceConfiguration, std::string> load(const std::filesystem::path& file);
    [[nodiscard]] static std::expected<InstanceConfiguration, std::string> parse(std::string_view text,
                                                                               const std::filesystem::path& baseDir);
};

// A URL scheme as URLs spell it: a letter, then letters, digits, '+', '-' and '.'.
[[nodiscard]] bool isValidURLScheme(std::string_view scheme) noexcept;

}  // namespace vek
