/*
 * Works out the paths of an application's standard directories from its id, an optional data root
 * and the environment. It only builds text and creates no folder. The environment is read on each
 * call of directories(), except for the data root, which fromEnvironment stores in the layout.
 */
#include "Platform/Foundation/SandboxLayout.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace vek {
namespace {

std::optional<std::string> absoluteEnvironmentPath(const char* name)
{
    const char* value = std::getenv(name);
    // Relative values are invalid for the XDG variables and are ignored.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> homeDirectory()
{
    if (auto home = absoluteEnvironmentPath("HOME")) {
        return home;
    }
    // HOME is unset or not absolute, so the password database decides. The folder is copied at
    // once, since getpwuid returns storage that a later call may overwrite.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr
        && entry->pw_dir[0] == '/') {
        return std::string(entry->pw_dir);
    }
    return std::nullopt;
}

// Lets callers append "/name" without doubling the slash; a lone "/" is kept.
std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

SandboxLayout SandboxLayout::fromEnvironment(std::string applicationId)
{
    SandboxLayout layout{std::move(applicationId), std::nullopt};
    if (const char* root = std::getenv("VEKSHELL_DATA_ROOT"); root != nullptr && *root != '\0') {
        layout.dataRoot = root;
    }
    return layout;
}

SandboxDirectories SandboxLayout::directories() const
{
    SandboxDirectories directories;
    // The id names folders: one the configuration would refuse gets none.
    if (!isValidApplicationId(applicationId) && !dataRoot) {
        // Every path stays empty. With a data root the id is part of no path, so it isn't checked
        // there.
        return directories;
    }
    if (dataRoot) {
        // Normalizing keeps a trailing slash, so it is removed afterwards: /srv/./app/ becomes
        // /srv/app.
        std::string root = withoutTrailingSlashes(std::filesystem::absolute(*dataRoot).lexically_normal().string());
        directories.documents = root + "/Documents";
        directories.library = root + "/Library";
        directories.caches = root + "/Library/Caches";
        directories.temporary = root + "/tmp";
        return directories;
    }
    auto home = homeDirectory();
    auto dataHome = absoluteEnvironmentPath("XDG_DATA_HOME");
    // Without a home folder an absolute XDG value still counts, so one directory may have a place
    // while another has none.
    if (!dataHome && home) {
        dataHome = *home + "/.local/share";
    }
    auto cacheHome = absoluteEnvironmentPath("XDG_CACHE_HOME");
    if (!cacheHome && home) {
        cacheHome = *home + "/.cache";
    }
    if (dataHome) {
        directories.documents = withoutTrailingSlashes(*dataHome) + "/" + applicationId + "/Documents";
        directories.library = withoutTrailingSlashes(*dataHome) + "/" + applicationId + "/Library";
    }
    if (cacheHome) {
        directories.caches = withoutTrailingSlashes(*cacheHome) + "/" + applicationId;
    }
    const std::string temporaryBase = absoluteEnvironmentPath("TMPDIR").value_or("/tmp");
    // The user id keeps users apart in a common /tmp: org.example.app run by user 1000 gets
    // /tmp/org.example.app-1000.
    directories.temporary = withoutTrailingSlashes(temporaryBase) + "/" + applicationId + "-" + std::to_string(::geteuid());
    directories.temporaryIsShared = true;
    return directories;
}

bool isValidApplicationId(std::string_view id) noexcept
{
    if (id.empty() || id.front() == '.' || id.find("..") != std::string_view::npos) {
        return false;
    }
    // A slash fails this test too, so a valid id is a single path component.
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace vek
