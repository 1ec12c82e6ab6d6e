#pragma once

#include "Runtime/InstanceConfiguration.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vek {

// The Debian package name of an app id: lower case, '_' as '-'.
[[nodiscard]] std::string debianPackageName(std::string_view appId);

// The width and height a PNG file's header gives, or an error.
[[nodiscard]] std::expected<std::pair<unsigned, unsigned>, std::string> pngSize(const std::filesystem::path& file);

// Lays out the installed files of the app in `root` (which must be empty):
// the web root and a configuration for the installed paths under
// usr/share/<appId>/, the desktop entry, the icon under usr/share/icons/hicolor,
// the launcher usr/bin/<command> when the configuration names one, the
// copyright and changelog, and DEBIAN/control depending on vekshell of at
// least `shellVersion`. Needs the configuration's version.
[[nodiscard]] std::expected<void, std::string> stageAppPackage(const InstanceConfiguration& config,
                                                               const std::filesystem::path& configFile,
                                                               const std::filesystem::path& root,
                                                               std::string_view shellVersion);

// Bundles the app of `configFile` as <package>_<version>_all.deb in
// `outputDir` with dpkg-deb; the path of the package.
[[nodiscard]] std::expected<std::filesystem::path, std::string> bundleApp(const std::filesystem::path& configFile,
                                                                         const std::filesystem::path& outputDir,
                                                                         std::string_view shellVersion);

}  // namespace vek
