#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/BeneathOpener.h"
#include "Platform/Foundation/BeneathResolver.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UniqueFd.h"

namespace vek {

// The place a file URL names, ready for *at() calls. A confined URL is resolved beneath
// its directory (a descriptor of the parent and one name); any other is its path as it
// stands, taken from the working directory.
struct FileLocation {
    UniqueFd directory;  // none for an unconfined URL
    std::string name;    // one component when confined, else the whole path
    std::string path;    // the URL's path, for error texts

    [[nodiscard]] bool isConfined() const noexcept { return directory.isValid(); }
    [[nodiscard]] int directoryFd() const noexcept;
};

// errno for a string that cannot be a file-system path: EINVAL when it holds a NUL byte
// (the kernel would cut it there), ENAMETOOLONG past PATH_MAX bytes or NAME_MAX in one
// component.
[[nodiscard]] std::expected<void, int> checkPathString(std::string_view path) noexcept;

// `action` words the error ("open for reading", ...). An escape found here is a
// FoundationErrorCode::fileOutsideDirectory error.
[[nodiscard]] std::expected<FileLocation, Error> locateItem(
    const URL& url, FinalLink finalLink, std::string_view action,
    BeneathResolver::MissingDirectories missing = BeneathResolver::MissingDirectories::fail);

// An O_PATH descriptor of the item a confined URL names, opened by the opener in one
// call; none when the URL is not confined or the opener cannot settle the path, and the
// caller then locates the item with locateItem, which also words the errors.
[[nodiscard]] std::optional<UniqueFd> openConfinedItem(const URL& url, FinalLink finalLink,
                                                       const BeneathOpener& opener);

// open(2) of the item a URL names, links followed. For a confined URL the last name is
// opened with O_NOFOLLOW; when it turned into a link after resolution, it is resolved
// again (a few times) rather than followed.
[[nodiscard]] std::expected<UniqueFd, Error> openItem(const URL& url, int flags, mode_t mode, std::string_view action);

// The error for a path that left its directory at use time.
[[nodiscard]] Error outsideDirectoryError(std::string_view path, std::string_view directory);

}  // namespace vek
