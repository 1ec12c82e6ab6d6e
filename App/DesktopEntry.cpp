/*
 * Builds desktop entries, the files by which a Linux desktop lists and starts an app.
 * DesktopEntry::text joins the keys, quoting the command's arguments one by one with
 * desktopExecArgument. writeDesktopEntryFor fills an entry from a configuration file and writes it
 * under the app id.
 */
#include "App/DesktopEntry.h"

#include "App/TextFile.h"
#include "Runtime/InstanceConfiguration.h"

#include <algorithm>
#include <system_error>

namespace vek {
namespace {

// Characters that need no quotes in an Exec line. One other character, such as a space or '%',
// makes the whole argument quoted.
bool isPlainExecCharacter(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._+,:@=-_").find(c) != std::string_view::npos;
}

}  // namespace

std::string desktopStringValue(std::string_view text)
{
    std::string result;
    for (char c : text) {
        switch (c) {
        case '\\': result += "\\\\"; break;
        case '\n': result += "\\n"; break;
        case '\t': result += "\\t"; break;
        case '\r': result += "\\r"; break;
        default: result += c;
        }
    }
    return result;
}

std::string desktopExecArgument(std::string_view argument)
{
    std::string inner;
    // all_of is true for an empty argument, which without quotes would vanish from the line, hence
    // the extra test.
    const bool plain = !argument.empty() && std::ranges::all_of(argument, isPlainExecCharacter);
    for (char c : argument) {
        if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            inner += '\\';
        }
        inner += c;
        // '%' begins a field code in Exec, so a literal one is doubled: "50%" is written as
        // "50%%".
        if (c == '%') {
            inner += '%';
        }
    }
    // String escaping goes on top of the Exec quoting, because a reader undoes them in the
    // opposite order. One backslash becomes two above and four here.
    inner = desktopStringValue(inner);
    return plain ? inner : "\"" + inner + "\"";
}

std::string DesktopEntry::text() const
{
    std::string exec;
    for (const auto& argument : command) {
        exec += desktopExecArgument(argument);
        exec += ' ';
    }
    // Added without quoting, so that it stays a field code, which the desktop replaces with the
    // URLs to open.
    exec += "%U";
    std::string result = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
    result += "Name=" + desktopStringValue(name) + "\n";
    result += "Exec=" + exec + "\n";
    if (icon) {
        result += "Icon=" + desktopStringValue(*icon) + "\n";
    }
    result += "Terminal=false\nStartupNotify=true\n";
    // Offers the app for links of its scheme: "notes" gives x-scheme-handler/notes.
    if (urlScheme) {
        result += "MimeType=x-scheme-handler/" + *urlScheme + ";\n";
    }
    return result;
}

std::expected<std::filesystem::path, std::string> writeDesktopEntryFor(const std::filesystem::path& configFile,
                                                                      const std::filesystem::path& program,
                                                                      const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The entry is started from some other working directory, so it needs an absolute path.
    const fs::path config = fs::absolute(configFile, error);
    if (error) {
        return std::unexpected("cannot resolve " + configFile.string() + ": " + error.message());
    }
    auto loaded = InstanceConfiguration::load(config);
    if (!loaded) {
        return std::unexpected(loaded.error());
    }
    std::optional<std::string> icon;
    if (loaded->icon) {
        icon = loaded->icon->lexically_normal().string();
    }
    const DesktopEntry entry{loaded->displayName, {program.string(), "run", "--config", config.string()}, icon,
                             loaded->urlScheme};
    const fs::path file = folder / (loaded->appId + ".desktop");
    // An entry of an appId used before would start the app under its old name.
    for (const auto& existing : fs::directory_iterator(folder, error)) {
        // Removes the other .desktop files in the folder, so `folder` must not be one shared with
        // other programs' entries.
        if (existing.path().extension() == ".desktop" && existing.path() != file) {
            fs::remove(existing.path(), error);
        }
    }
    if (auto written = writeTextFile(file, entry.text()); !written) {
        return std::unexpected(written.error());
    }
    return file;
}

}  // namespace vek
