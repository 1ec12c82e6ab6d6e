#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/BeneathResolver.h"
#include "Platform/Foundation/UniqueFd.h"

namespace vek {

// Whether every component of `path` is a name: no empty one (a leading, doubled or
// trailing slash), no "." and no "..".
[[nodiscard]] bool isPlainNames(std::string_view path);

// Opens a path beneath a base directory in one call, openat2(2) with RESOLVE_BENEATH from
// a descriptor of the base held open between calls: the quick way to what
// BeneathResolver finds by walking, for the paths the kernel settles on its own.
//
// A success is what the walk would give. RESOLVE_BENEATH refuses every ".." above the
// base and every absolute link target, so each component was reached from the base
// downwards and a ".." went back only to a directory already passed, as on the walk's
// stack; RESOLVE_NO_MAGICLINKS refuses the /proc links the walk reads as text; the
// kernel follows at most 40 links in one resolution, BeneathResolver::maximumLinks. A
// path whose last component is no plain name ("", ".", "..", a trailing slash, which
// makes the kernel follow a final link the walk keeps) is not tried. Whatever the kernel
// refuses (EXDEV, ELOOP, EAGAIN, ENOENT, ENOSYS on an old kernel ...) comes back as its
// errno, and the caller walks: ".." that comes back in through the base's own name, an
// absolute link under the base's real path, a missing item and every error text are the
// walk's alone.
//
// A path of plain names (no "", "." or ".."; a final link only kept) is first opened
// from the base's path in one call with RESOLVE_NO_SYMLINKS: the kernel walks the base
// path as it stands now and then the names, and refuses any link on the way (ELOOP), in
// the base's own path too. Such a walk meets no link and no "..": what it reaches is the
// item the names lead to beneath what the base path names at that moment, which is what
// the walk finds, and there is nothing to check afterwards, since no descriptor was kept
// (a base removed, made again, renamed or swapped for a link cannot leave a stale one).
// ENOENT and ENOTDIR from it are final: the walk stops at the same component. Any other
// refusal, and every other path, goes on as below.
//
// The held descriptor never goes stale: before each use one stat of the base path is
// compared by device and inode with it, and the base is opened again on a mismatch (a
// folder removed and made again, or swapped for a link). A base whose own path holds a
// link, found when it is opened, is held with a note of it, and its paths go there
// without the first try, which could only fail. Safe to use from any thread.
class BeneathOpener {
public:
    // Whether open() makes its first try, the path of plain names with no link allowed:
    // a caller that has just seen that try refused for a link on the way (a probe's
    // `link`) skips it, since it could only be refused again.
    enum class LinkFreeTry { first, skipped };

    // An O_PATH descriptor of the item, links followed; a final link only with
    // FinalLink::follow.
    [[nodiscard]] std::expected<UniqueFd, int> open(const std::string& basePath, std::string_view relativePath,
                                                    FinalLink finalLink,
                                                    LinkFreeTry linkFreeTry = LinkFreeTry::first) const;

    // What one open of a path of plain names as a folder tells, without a descriptor
    // kept: `folder`, the item is a folder and no link is on the way; `notFolder`, no
    // link is on the way to an item that is no folder, which is the item itself or one
    // of the names above it (ENOTDIR does not say which); `missing`, no link is on the
    // way to a name that does not exist, the item's own or one above it (ENOENT), so
    // the item does not exist; `link` for a link anywhere on the way, the base's own
    // path and a final link included (ELOOP); `unknown` for a path of another kind, a
    // base held with a link on its path, or any other refusal. open() answers the last
    // two, after `link` without its first try.
    // The open follows a final link only to refuse it (RESOLVE_NO_SYMLINKS), so a link
    // to a folder is never `notFolder`, and what it reaches is what openLinkFree would.
    // `joinedPath`, when given, is basePath, a slash unless it ends in one, and
    // relativePath: the path the open is made with, then not joined again.
    enum class FolderProbe { folder, notFolder, missing, link, unknown };
    [[nodiscard]] FolderProbe probeFolder(const std::string& basePath, std::string_view relativePath,
                                          const std::string* joinedPath = nullptr) const;

    // open()'s first try alone: a path of plain names opened from the base's path with no
    // link on the way. Its descriptor, ENOENT and ENOTDIR are open()'s answer (ENOENT:
    // no link on the way to a name that is not there); none when the path is of another
    // kind, a link is on the way or the kernel refused it otherwise, and then
    // open(..., LinkFreeTry::skipped) answers.
    [[nodiscard]] std::optional<std::expected<UniqueFd, int>> openLinkFree(const std::string& basePath,
                                                                          std::string_view relativePath,
                                                                          FinalLink finalLink) const;

    // The number of base directories held at once; the oldest is let go first.
    static constexpr std::size_t heldBases = 8;

private:
    struct HeldBase {
        std::string path;
        UniqueFd fd;
        dev_t device = 0;
        ino_t inode = 0;
        bool linkOnPath = false;  // the base's own path holds a link
    };

    // The held base for `basePath`, opened anew when it is missing or no longer the
    // directory the path names. Called with the mutex held.
    [[nodiscard]] std::expected<int, int> heldBase(const std::string& basePath) const;

    // openat2 of the base's path joined with a path of plain names, RESOLVE_NO_SYMLINKS;
    // none when the path is of another kind, the base's path holds a link or the kernel
    // has no openat2, else the descriptor or errno. `joinedPath` as for probeFolder.
    [[nodiscard]] std::optional<std::expected<UniqueFd, int>> openPlainNames(
        const std::string& basePath, std::string_view relativePath, int flags,
        const std::string* joinedPath = nullptr) const;
    void noteUnsupported(int error) const noexcept;
    // Whether the base is held with a link on its path: its paths skip the first try.
    [[nodiscard]] bool heldWithLinkOnPath(const std::string& basePath) const;
    // Sets the base's note, and keeps the count of bases noted. Called with the mutex held.
    void noteLinkOnPath(HeldBase& base, bool linkOnPath) const noexcept;

    mutable std::mutex mutex_;
    mutable std::vector<HeldBase> held_;
    // The number of held bases with a link on their path, written under the mutex and
    // read without it: while it is 0 the first try needs no lock.
    mutable std::atomic<std::ptrdiff_t> basesWithLinkOnPath_{0};
    // Set once the kernel has no openat2 (or a filter refuses it as unknown): every
    // path then goes to the walk without a try.
    mutable std::atomic<bool> unsupported_{false};
};

}  // namespace vek
