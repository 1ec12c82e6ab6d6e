#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace vek {

// Writes a file's new contents to a descriptor; errno on failure.
using FileContentsWriter = std::function<std::expected<void, int>(int fd)>;

enum class FinalLinkPolicy {
    follow,   // a link at the name is replaced through: its target gets the new file
    replace,  // whatever is at the name itself is replaced (for names resolved already)
};

// Replaces `name` in `directoryFd` (AT_FDCWD with a path works too) so that whoever
// looks finds the old file whole or the new one whole, never a part: the contents go to
// a new file of a unique name beside it, are flushed to disk, and one rename(2) puts it
// in place, after which the directory is flushed. The existing file's permissions are
// kept; a new file gets 0666 less the umask. On failure the temporary file is gone and
// the old file untouched. Answers errno.
[[nodiscard]] std::expected<void, int> replaceFileAtomically(int directoryFd, const std::string& name,
                                                             const FileContentsWriter& write,
                                                             FinalLinkPolicy links = FinalLinkPolicy::replace);

[[nodiscard]] std::expected<void, int> writeFileAtomically(int directoryFd, const std::string& name,
                                                           std::span<const std::uint8_t> bytes,
                                                           FinalLinkPolicy links = FinalLinkPolicy::replace);

}  // namespace vek
