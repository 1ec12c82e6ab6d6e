#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

namespace vek {

// Whole trees of items, walked by descriptors (never by path strings), so that a link
// put in the tree meanwhile is removed or copied as a link and never entered.

// Removes the item `name` in `directoryFd`: a file, a link, or a folder with everything
// in it. Answers errno.
[[nodiscard]] std::expected<void, int> removeTree(int directoryFd, const std::string& name);

// Copies the item `name` of `fromDirectoryFd` to `toName` in `toDirectoryFd`: a file's
// contents and permissions, a link as a link, a folder with everything in it. A file
// (not a folder) already at the destination is replaced atomically when
// `replaceFile`; otherwise anything there is EEXIST. A folder copied into itself is
// EINVAL before anything is made. Answers errno.
[[nodiscard]] std::expected<void, int> copyTree(int fromDirectoryFd, const std::string& name, int toDirectoryFd,
                                                const std::string& toName, bool replaceFile);

// Whether the folder `directoryFd` is the item (device, inode) or lies anywhere below it.
[[nodiscard]] bool isWithin(int directoryFd, dev_t device, ino_t inode);

}  // namespace vek
