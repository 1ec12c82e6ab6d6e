#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// A desktop entry that starts the shell for one app.
struct DesktopEntry {
    std::string name;
    // The program and its arguments before the URLs ("%U" follows them).
    std::vector<std::string> command;
    std::optional<std::string> icon;  // an icon name or an absolute path
    std::optional<std::string> urlScheme;  // lower case

    // The entry's text.
    [[nodiscard]] std::string text() const;
};

// One argument of Exec. Plain when it holds only characters no launcher
// treats specially (letters, digits and "/._+,:@=-_"), since some launchers
// split Exec on blanks without reading quotes; quoted, with '"', '`', '$' and
// '\' escaped inside the quotes, otherwise. Either way escaped as a string
// value, and '%' doubled (not a field code).
[[nodiscard]] std::string desktopExecArgument(std::string_view argument);

// A value of type string: backslash and control characters escaped.
[[nodiscard]] std::string desktopStringValue(std::string_view text);

// Writes the entry that starts `program` with the configuration `configFile`
// as <folder>/<appId>.desktop and removes the other entries there, so that the
// folder holds this app's alone: Name is the displayName, Icon the icon file's
// absolute path, Exec `program run --config <configFile> %U`, and with a
// urlScheme the entry declares the app the handler of it. For the build
// tree's entry (`vekshell desktop-entry`); answers the file written, or why
// the configuration gives no entry.
[[nodiscard]] std::expected<std::filesystem::path, std::string> writeDesktopEntryFor(
    const std::filesystem::path& configFile, const std::filesystem::path& program, const std::filesystem::path& folder);

}  // namespace vek
