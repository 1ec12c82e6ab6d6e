#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace vek {

// Writes a file's new contents to a descriptor; errno on failure.
using FileContentsWriter = std::function<std::expected<void, int>(int fd)>;

enum class FinalLinkPolicy {
    follow,   // a link at the name is replaced through: its target gets the new file
    replace,  // whatever is at the name itself is replaced (for names resolved already)
};

// What becomes of a file already at the name.
enum class ExistingFile {
    replace,  // the new file takes its place
    keep,     // it stays: the write answers EEXIST and leaves nothing behind, so that of
              // several processes making the same file the first one's stays
};

struct NewFileOptions {
    // Exactly these permissions (the umask does not apply); without, the replaced
    // file's, or for a new one newFileMode, else 0666 less the umask.
    std::optional<mode_t> mode;
    ExistingFile existing = ExistingFile::replace;
    // Exactly these permissions when no file is at the name yet (a private file
    // that keeps whatever mode its owner later gives it).
    std::optional<mode_t> newFileMode;
};

// Replaces `name` in `directoryFd` (AT_FDCWD with a path works too) so that whoever
// looks finds the old file whole or the new one whole, never a part: the contents go to
// a new file of a unique name beside it, are flushed to disk, and one rename(2) puts it
// in place, after which the directory is flushed. Permissions and an existing file as
// `options` say; the contents are never open to more than the permissions the file ends
// with, even before it has its name. On failure the temporary file is gone and the old
// file untouched.
// Answers errno.
[[nodiscard]] std::expected<void, int> replaceFileAtomically(int directoryFd, const std::string& name,
                                                             const FileContentsWriter& write,
                                                             FinalLinkPolicy links = FinalLinkPolicy::replace,
                                                             const NewFileOptions& options = {});

[[nodiscard]] std::expected<void, int> writeFileAtomically(int directoryFd, const std::string& name,
                                                           std::span<const std::uint8_t> bytes,
                                                           FinalLinkPolicy links = FinalLinkPolicy::replace,
                                                           const NewFileOptions& options = {});

}  // namespace vek
