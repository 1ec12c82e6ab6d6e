/*
 * Turns a file URL into something the *at() calls can use: a parent descriptor with one name when
 * the URL is confined, or the plain path when it is not. locateItem checks the path as a string,
 * cuts off the confining directory and lets BeneathResolver walk the rest. openItem builds on it
 * and opens the result. openConfinedItem is a quicker way that gives no reasons for failing, so
 * its callers fall back to locateItem for both the answer and the error.
 */
#include "Platform/Foundation/FileLocation.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "Platform/Foundation/FoundationError.h"
#include "Platform/Foundation/PosixError.h"

namespace vek {
namespace {

// The number of times a name that turned into a link is resolved again.
constexpr int relinkAttempts = 4;

// Error texts show a NUL as an escape: the text goes on to places that would cut it.
std::string printable(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\0') {
            out.append("\\0");
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The part of `path` below `directory`; none when the path is not below it as text.
std::optional<std::string> relativeTo(const std::string& path, const std::string& directory)
{
    if (path == directory) {
        return std::string();
    }
    // The root already ends in a slash, so the separator test below would miss its children:
    // "/etc" below "/" gives "etc".
    if (directory == "/") {
        return path.substr(1);
    }
    // The byte after the directory must be a slash, or a sibling would match: "/data/app" holds
    // "/data/app/x" as "x", but not "/data/apple".
    if (path.size() > directory.size() && path.starts_with(directory) && path[directory.size()] == '/') {
        return path.substr(directory.size() + 1);
    }
    return std::nullopt;
}

}  // namespace

int FileLocation::directoryFd() const noexcept
{
    return directory ? directory.get() : AT_FDCWD;
}

std::expected<void, int> checkPathString(std::string_view path) noexcept
{
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(EINVAL);
    }
    // PATH_MAX counts the closing NUL, so a path of exactly that many bytes is already too long.
    if (path.size() >= PATH_MAX) {
        return std::unexpected(ENAMETOOLONG);
    }
    std::size_t run = 0;
    for (char c : path) {
        // Bytes since the last slash; a component of NAME_MAX bytes still passes, one more fails.
        run = c == '/' ? 0 : run + 1;
        if (run > NAME_MAX) {
            return std::unexpected(ENAMETOOLONG);
        }
    }
    return {};
}

Error outsideDirectoryError(std::string_view path, std::string_view directory)
{
    return foundationError(FoundationErrorCode::fileOutsideDirectory,
                           "Resolved path '" + std::string(path) + "' is outside of directory '" + std::string(directory) + "'.");
}

std::expected<FileLocation, Error> locateItem(const URL& url, FinalLink finalLink, std::string_view action,
                                              BeneathResolver::MissingDirectories missing)
{
    std::string path = url.path();
    if (auto usable = checkPathString(path); !usable) {
        return std::unexpected(posixError(usable.error(), action, printable(path)));
    }
    const auto& confinement = url.confinement();
    if (!confinement) {
        return FileLocation{UniqueFd(), path, path};
    }
    auto below = relativeTo(path, *confinement);
    if (!below) {
        return std::unexpected(outsideDirectoryError(path, *confinement));
    }
    std::string relative = std::move(*below);
    auto found = BeneathResolver::resolve(*confinement, relative, finalLink, missing);
    struct stat info {};
    // ENOENT may also mean that just the item is missing, so the directory itself is checked
    // before the climb.
    if (!found && found.error() == ENOENT && ::stat(confinement->c_str(), &info) != 0 && errno == ENOENT) {
        // A directory that does not exist yet (a folder made on first use) is reached
        // from the nearest of its parents that does: the path to it is walked like the rest.
        std::string base = *confinement;
        // Names move from base to relative until base exists. With "/data" present,
        // "/data/app/cache" and "x" become "/data" and "app/cache/x".
        while (base.size() > 1 && ::stat(base.c_str(), &info) != 0 && errno == ENOENT) {
            auto slash = base.rfind('/');
            relative = base.substr(slash + 1) + (relative.empty() ? "" : "/") + relative;
            base = slash == 0 ? std::string("/") : base.substr(0, slash);
        }
        found = BeneathResolver::resolve(base, relative, finalLink, missing);
    }
    if (!found) {
        // EXDEV from the resolver stands for a path that left the directory.
        if (found.error() == EXDEV) {
            return std::unexpected(outsideDirectoryError(path, *confinement));
        }
        return std::unexpected(posixError(found.error(), action, path));
    }
    return FileLocation{std::move(found->directory), std::move(found->name), std::move(path)};
}

std::optional<UniqueFd> openConfinedItem(const URL& url, FinalLink finalLink, const BeneathOpener& opener)
{
    const auto& confinement = url.confinement();
    if (!confinement) {
        return std::nullopt;
    }
    std::string path = url.path();
    if (!checkPathString(path)) {
        return std::nullopt;
    }
    auto below = relativeTo(path, *confinement);
    if (!below) {
        return std::nullopt;
    }
    auto opened = opener.open(*confinement, *below, finalLink);
    if (!opened) {
        return std::nullopt;
    }
    return std::move(*opened);
}

std::expected<UniqueFd, Error> openItem(const URL& url, int flags, mode_t mode, std::string_view action)
{
    for (int attempt = 0;; ++attempt) {
        auto location = locateItem(url, FinalLink::follow, action);
        if (!location) {
            return std::unexpected(location.error());
        }
        int extra = location->isConfined() ? O_NOFOLLOW : 0;
        UniqueFd fd(::openat(location->directoryFd(), location->name.c_str(), flags | extra | O_CLOEXEC, mode));
        if (fd) {
            return fd;
        }
        int error = errno;
        // ELOOP under O_NOFOLLOW means the resolved name is a link by now. The fourth failure is
        // reported, so a name that keeps changing cannot hold the loop forever.
        if (error == ELOOP && location->isConfined() && attempt + 1 < relinkAttempts) {
            continue;
        }
        return std::unexpected(posixError(error, action, location->path));
    }
}

}  // namespace vek
