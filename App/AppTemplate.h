#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vek {

// What `vekshell init` is told about the new app.
struct NewAppOptions {
    std::optional<std::string> appId;  // --app-id; derived from the folder name when absent
    std::optional<std::string> displayName;  // --name; the folder name when absent
};

// The app `vekshell init` wrote.
struct NewApp {
    std::string appId;
    std::string displayName;
    bool appIdDerived = false;
};

// An application id made from a folder name: "org.example." and the name in
// lower case, every run of other characters than letters and digits one '-'.
[[nodiscard]] std::string appIdForFolderName(std::string_view folderName);

// Writes a new app into `folder` (made when missing): vekshell.json,
// www/index.html, vekshell.d.ts and README.md. Refuses a folder that holds
// anything, and an id or name the configuration would not accept.
[[nodiscard]] std::expected<NewApp, std::string> writeNewApp(const std::filesystem::path& folder,
                                                            const NewAppOptions& options);

// The embedded files (App/Templates, Runtime/js/vekshell.d.ts).
[[nodiscard]] std::string_view appTemplateIndexHtml();
[[nodiscard]] std::string_view appTemplateReadme();
[[nodiscard]] std::string_view bridgeTypeDefinitions();

}  // namespace vek
