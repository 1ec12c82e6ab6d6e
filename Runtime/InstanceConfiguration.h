#pragma once

#include "Platform/Foundation/JSValue.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// The app window's settings ("window" in vekshell.json). Sizes are in
// pixels; an absent one leaves the shell's default.
struct WindowConfiguration {
    std::optional<std::string> title;  // the displayName when absent
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> minWidth;
    std::optional<int> minHeight;
    bool resizable = true;
    bool maximized = false;
    bool fullscreen = false;
    // Whether the size and maximized state are kept per app id between runs.
    bool rememberGeometry = true;
};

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
    // The app's version ("version"), needed to bundle it.
    std::optional<std::string> version;
    // Who the bundle names as its maintainer ("maintainer": "Name <mail>").
    std::optional<std::string> maintainer;
    // The launcher's name ("command") a bundle installs in /usr/bin.
    std::optional<std::string> command;
    // The app's icon (PNG or SVG), taken from the configuration file's folder.
    std::optional<std::filesystem::path> icon;
    // A dev server the window loads the app from instead of the web root:
    // scheme, loopback host and port, no path ("http://127.0.0.1:5173").
    std::optional<std::string> devUrl;
    // Whether the web inspector is enabled, and whether it opens at start.
    bool inspect = false;
    bool inspectOpen = false;
    // Whether the page's console messages go to standard error.
    bool verbose = false;
    // Whether the window reloads the page when a file under the web root changes.
    bool watch = false;
    WindowConfiguration window;

    // The settings object of one plugin; empty when it has none.
    [[nodiscard]] JSObject pluginConfiguration(std::string_view jsName) const;

    // Parses a configuration file; relative folders are taken from the file's folder.
    [[nodiscard]] static std::expected<InstanceConfiguration, std::string> load(const std::filesystem::path& file);
    [[nodiscard]] static std::expected<InstanceConfiguration, std::string> parse(std::string_view text,
                                                                               const std::filesystem::path& baseDir);
};

// The origin of a dev server URL ("http://127.0.0.1:5173/" gives
// "http://127.0.0.1:5173"), or why it is refused: only http and https on a
// loopback host (localhost, 127.0.0.0/8, [::1]) are accepted, since the
// bridge gives the page the user's files.
[[nodiscard]] std::expected<std::string, std::string> devServerOrigin(std::string_view url);

// Whether a name may be the launcher a bundle installs: letters, digits,
// '.', '-', '_' and '+', not starting with '.' or '-'.
[[nodiscard]] bool isValidCommandName(std::string_view name) noexcept;

}  // namespace vek
