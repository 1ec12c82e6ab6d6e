/*
 * Creates a new app folder from embedded templates. writeNewApp refuses a folder in use, settles
 * the id and display name, fills them into the texts and writes the files last, so a refused
 * folder or id leaves the disk as it was. appIdForFolderName supplies the id when the options give
 * none.
 */
#include "App/AppTemplate.h"

#include "App/TextFile.h"

#include "Platform/Foundation/SandboxLayout.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace vek {
namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty, as an empty text matches everywhere.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The text as it may stand in HTML content and in a Markdown heading.
std::string escapedHtml(std::string_view text)
{
    std::string result;
    // A single pass over the input, so the '&' of an inserted entity is not escaped a second time.
    for (char c : text) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        default: result += c;
        }
    }
    return result;
}

}  // namespace

std::string appIdForFolderName(std::string_view folderName)
{
    std::string slug;
    bool gap = false;
    for (char c : folderName) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool upper = c >= 'A' && c <= 'Z';
        if (letter || upper) {
            // A gap is only noted when met and written before the next kept character, so no '-'
            // stands at either end: " My  App!" gives "my-app".
            if (gap && !slug.empty()) {
                slug += '-';
            }
            gap = false;
            slug += upper ? char(c - 'A' + 'a') : c;
        } else {
            gap = true;
        }
    }
    // A name without ASCII letters or digits, such as "---", leaves the slug empty and gives
    // "org.example.app".
    return "org.example." + (slug.empty() ? std::string("app") : slug);
}

std::expected<NewApp, std::string> writeNewApp(const std::filesystem::path& folder, const NewAppOptions& options)
{
    std::error_code error;
    if (std::filesystem::exists(folder, error)) {
        if (!std::filesystem::is_directory(folder, error)) {
            return std::unexpected(folder.string() + " exists and is not a folder");
        }
        // A folder that cannot be read is refused like a full one, since it may hold files.
        if (!std::filesystem::is_empty(folder, error) || error) {
            return std::unexpected(folder.string() + " already holds files; init writes only into a new or empty "
                                                     "folder");
        }
    }
    // Made absolute so that "." yields the folder's real name. After a trailing slash there is no
    // file name, so the parent path supplies it: "notes/" gives "notes".
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error).lexically_normal();
    std::string folderName = (absolute.has_filename() ? absolute : absolute.parent_path()).filename().string();

    NewApp app;
    app.appIdDerived = !options.appId;
    app.appId = options.appId ? *options.appId : appIdForFolderName(folderName);
    if (!isValidApplicationId(app.appId)) {
        return std::unexpected("\"" + app.appId + "\" is not an application id: use only letters, digits, '.', '-' "
                                                  "and '_'");
    }
    app.displayName = options.displayName ? *options.displayName : folderName;

    nlohmann::ordered_json config = {
        {"appId", app.appId},
        {"displayName", app.displayName},
        {"version", "0.1.0"},
        {"webRoot", "www"},
        {"window", {{"width", 960}, {"height", 720}}},
        {"plugins", nlohmann::ordered_json::object()},
    };
    const std::string html = replaceAll(std::string(appTemplateIndexHtml()), "@DISPLAY_NAME@",
                                        escapedHtml(app.displayName));
    std::string readme = replaceAll(std::string(appTemplateReadme()), "@DISPLAY_NAME@", app.displayName);
    readme = replaceAll(std::move(readme), "@APP_ID@", app.appId);

    const std::pair<std::filesystem::path, std::string> files[] = {
        {folder / "vekshell.json", config.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n"},
        {folder / "www" / "index.html", html},
        {folder / "vekshell.d.ts", std::string(bridgeTypeDefinitions())},
        {folder / "README.md", readme},
    };
    for (const auto& [file, text] : files) {
        // Files written before a failure stay, and a second try is then refused until the folder
        // is empty.
        if (auto written = writeTextFile(file, text); !written) {
            return std::unexpected(written.error());
        }
    }
    return app;
}

}  // namespace vek
