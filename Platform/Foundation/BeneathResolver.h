#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "Platform/Foundation/UniqueFd.h"

namespace vek {

// What the last component of a path means when it is a symbolic link.
enum class FinalLink {
    follow,  // the item the link leads to (creating through a dangling link makes its target)
    keep,    // the link itself (removing, renaming, the attributes of the link)
};

// Where an operation acts: an item named `name` in the directory `directory`.
struct BeneathLocation {
    UniqueFd directory;  // O_PATH descriptor of the directory that holds the item
    std::string name;    // one component, never "." or ".."
};

// Resolves a path beneath a directory by descriptors, one component at a time, so that
// what is checked is what is used: each component is opened without following links
// relative to the descriptor of the one before, a link's text is spliced into what is
// left, ".." goes back to a descriptor already held and never above the base, and an
// absolute link target is taken only when it lies under the base's canonical path (it
// then goes on from the base). More than 40 links is ELOOP.
//
// The operation then runs with *at() calls on the location found; a name that becomes
// a link after this is refused there by O_NOFOLLOW (ELOOP), and the caller resolves
// again. The cost is linear in the length of the path and the links met.
class BeneathResolver {
public:
    enum class MissingDirectories {
        fail,    // a missing intermediate directory is ENOENT
        create,  // missing intermediate directories are made (mode 0777 less the umask)
    };

    // `basePath` is trusted as it is (links in it are followed). Resolving to the base
    // itself answers the base's place in its parent. Errors are errno values; EXDEV
    // means the path leads out of the base.
    [[nodiscard]] static std::expected<BeneathLocation, int> resolve(
        const std::string& basePath, std::string_view relativePath, FinalLink finalLink,
        MissingDirectories missing = MissingDirectories::fail);

    // The canonical path `relativePath` leads to beneath `basePath`, found by the same
    // walk and on the same terms: links followed (a final one too), ".." to the real
    // parent, and from the first component that is missing or no folder on, the rest as
    // written ("." dropped, ".." taking back a written one). Nothing is made. EXDEV when
    // the path leads out of the base; ELOOP past the link limit.
    [[nodiscard]] static std::expected<std::string, int> canonicalPath(const std::string& basePath,
                                                                      std::string_view relativePath);

    // Whether canonicalPath would find a path beneath the base, without building it.
    [[nodiscard]] static std::expected<void, int> staysBeneath(const std::string& basePath,
                                                              std::string_view relativePath);

    // The largest number of links one resolution follows.
    static constexpr int maximumLinks = 40;
};

}  // namespace vek
