/*
 * Removes and copies trees of items by descriptor, one name in an open folder at a time. Both
 * walks recurse alike: stat the item without following links, deal with a file or link at once,
 * and for a folder read all names first, then open it and descend. Failures come back as errno
 * values and end the walk, except for entries that vanish during a removal. An upward walk to the
 * root keeps a folder from being copied into itself.
 */
#include "Platform/Foundation/FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <vector>

#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Foundation/WriteFileAtomically.h"

namespace vek {
namespace {

// The names in a folder, read at once so that no directory stream stays open while
// the tree below is worked on (a deep tree would run out of descriptors otherwise).
std::expected<std::vector<std::string>, int> entryNames(int directoryFd, const std::string& name)
{
    // O_NOFOLLOW with O_DIRECTORY makes the open fail if a link or a file has taken the name since
    // the caller's stat.
    UniqueFd fd(::openat(directoryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(errno);
    }
    // On success the stream owns the descriptor and closedir closes it, hence the release below;
    // on failure fd still closes it.
    DIR* stream = ::fdopendir(fd.get());
    if (stream == nullptr) {
        return std::unexpected(errno);
    }
    (void)fd.release();
    std::vector<std::string> names;
    // readdir answers null both at the end and on failure, so errno must be 0 before each call to
    // tell them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..") {
            names.emplace_back(entryName);
        }
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    int error = errno;
    ::closedir(stream);
    if (error != 0) {
        return std::unexpected(error);
    }
    return names;
}

std::expected<void, int> copyContents(int from, int to)
{
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        auto got = readFully(from, buffer.data(), buffer.size());
        if (!got) {
            return std::unexpected(got.error());
        }
        if (*got == 0) {
            return {};
        }
        if (auto put = writeFully(to, buffer.data(), *got); !put) {
            return put;
        }
    }
}

std::expected<void, int> copyLink(int fromDirectoryFd, const std::string& name, int toDirectoryFd,
                                  const std::string& toName)
{
    std::array<char, PATH_MAX> target{};
    // readlinkat adds no terminator, so one byte is held back for it.
    ssize_t length = ::readlinkat(fromDirectoryFd, name.c_str(), target.data(), target.size() - 1);
    if (length < 0) {
        return std::unexpected(errno);
    }
    target[static_cast<std::size_t>(length)] = '\0';
    if (::symlinkat(target.data(), toDirectoryFd, toName.c_str()) != 0) {
        return std::unexpected(errno);
    }
    return {};
}

// Inode numbers are unique only within one device, so it takes both to identify an item.
struct DeviceInode {
    dev_t device;
    ino_t inode;
};

std::expected<void, int> copyEntry(int fromDirectoryFd, const std::string& name, int toDirectoryFd,
                                  const std::string& toName, bool replaceFile, const DeviceInode* skip)
{
    struct stat source {};
    if (::fstatat(fromDirectoryFd, name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(errno);
    }
    // The copy being made is never copied again, even if it turns up in the source.
    if (skip != nullptr && source.st_dev == skip->device && source.st_ino == skip->inode) {
        return {};
    }
    // Checked first: the answer that says why beats "exists" for a folder copied onto itself.
    if (S_ISDIR(source.st_mode) && isWithin(toDirectoryFd, source.st_dev, source.st_ino)) {
        return std::unexpected(EINVAL);
    }
    struct stat existing {};
    const bool exists = ::fstatat(toDirectoryFd, toName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    // Even with replaceFile, a folder at the destination is never replaced.
    if (exists && (!replaceFile || S_ISDIR(existing.st_mode))) {
        return std::unexpected(EEXIST);
    }
    if (S_ISLNK(source.st_mode)) {
        if (!exists) {
            return copyLink(fromDirectoryFd, name, toDirectoryFd, toName);
        }
        return std::unexpected(EEXIST);
    }
    if (S_ISREG(source.st_mode)) {
        // Opened before the replacement starts, so an unreadable source leaves the destination
        // untouched.
        UniqueFd in(::openat(fromDirectoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in) {
            return std::unexpected(errno);
        }
        const mode_t mode = source.st_mode & 07777;
        return replaceFileAtomically(toDirectoryFd, toName, [&](int out) -> std::expected<void, int> {
            // Unlike a mode given at creation, one set by fchmod is not cut by the umask.
            if (::fchmod(out, mode) != 0) {
                return std::unexpected(errno);
            }
            return copyContents(in.get(), out);
        });
    }
    if (!S_ISDIR(source.st_mode)) {
        return std::unexpected(ENOTSUP);  // devices, sockets and pipes are not copied
    }
    // Read before mkdirat, so a folder that cannot be listed fails with nothing made.
    auto names = entryNames(fromDirectoryFd, name);
    if (!names) {
        return std::unexpected(names.error());
    }
    if (::mkdirat(toDirectoryFd, toName.c_str(), source.st_mode & 07777) != 0) {
        return std::unexpected(errno);
    }
    // O_PATH is enough for fstat and the *at calls, and needs no read permission. One such pair
    // stays open per level of depth.
    UniqueFd from(::openat(fromDirectoryFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd to(::openat(toDirectoryFd, toName.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from || !to) {
        return std::unexpected(errno);
    }
    struct stat made {};
    if (::fstat(to.get(), &made) != 0) {
        return std::unexpected(errno);
    }
    // The identity of the outermost new folder is handed down unchanged as skip.
    const DeviceInode copy{made.st_dev, made.st_ino};
    for (const std::string& entry : *names) {
        if (auto copied = copyEntry(from.get(), entry, to.get(), entry, false, skip != nullptr ? skip : &copy); !copied) {
            return copied;
        }
    }
    return {};
}

}  // namespace

std::expected<void, int> removeTree(int directoryFd, const std::string& name)
{
    struct stat info {};
    if (::fstatat(directoryFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(directoryFd, name.c_str(), 0) != 0) {
            return std::unexpected(errno);
        }
        return {};
    }
    auto names = entryNames(directoryFd, name);
    if (!names) {
        return std::unexpected(names.error());
    }
    UniqueFd folder(::openat(directoryFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        return std::unexpected(errno);
    }
    for (const std::string& entry : *names) {
        // An entry that somebody else removed meanwhile is gone as wanted; a missing top item is
        // still reported.
        if (auto removed = removeTree(folder.get(), entry); !removed && removed.error() != ENOENT) {
            return removed;
        }
    }
    // Comes last because AT_REMOVEDIR takes only an empty folder; an entry added after the listing
    // makes it fail.
    if (::unlinkat(directoryFd, name.c_str(), AT_REMOVEDIR) != 0) {
        return std::unexpected(errno);
    }
    return {};
}

std::expected<void, int> copyTree(int fromDirectoryFd, const std::string& name, int toDirectoryFd,
                                  const std::string& toName, bool replaceFile)
{
    return copyEntry(fromDirectoryFd, name, toDirectoryFd, toName, replaceFile, nullptr);
}

// Climbs through ".." comparing identities. For the folder /a/b/c and the item /a it checks c, b
// and a, then answers true. A step that cannot be opened or examined gives false.
bool isWithin(int directoryFd, dev_t device, ino_t inode)
{
    // A descriptor of its own, so that closing each step leaves the caller's open.
    UniqueFd current(::openat(directoryFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (current) {
        struct stat here {};
        if (::fstat(current.get(), &here) != 0) {
            return false;
        }
        if (here.st_dev == device && here.st_ino == inode) {
            return true;
        }
        // At the root ".." leads back to the same folder, which ends the climb.
        UniqueFd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!parent || ::fstat(parent.get(), &above) != 0 || (above.st_dev == here.st_dev && above.st_ino == here.st_ino)) {
            return false;  // the root
        }
        current = std::move(parent);
    }
    return false;
}

}  // namespace vek
