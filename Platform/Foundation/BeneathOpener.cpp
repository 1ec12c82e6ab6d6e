#include "Platform/Foundation/BeneathOpener.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vek {
namespace {

// Whether the last component is an item's own name, which the kernel and the walk
// treat alike whether a final link is kept or followed.
bool endsInPlainName(std::string_view path)
{
    if (path.empty() || path.ends_with('/')) {
        return false;
    }
    auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return last != "." && last != "..";
}

long openat2(int directory, const char* path, int flags, decltype(open_how::resolve) resolve)
{
    open_how how{};
    how.flags = static_cast<decltype(open_how::flags)>(flags);
    how.resolve = resolve;
    return ::syscall(SYS_openat2, directory, path, &how, sizeof how);
}

// A path with ".." opened beneath a descriptor fails with EAGAIN when any rename or
// mount happened on the system while the kernel walked it (it then cannot tell that
// the ".." stayed beneath); the call is made again a few times before the path goes
// to the walk, which answers the same, only slower.
constexpr int dotDotAttempts = 4;

int pathFlags(FinalLink finalLink)
{
    return O_PATH | O_CLOEXEC | (finalLink == FinalLink::keep ? O_NOFOLLOW : 0);
}

}  // namespace

bool isPlainNames(std::string_view path)
{
    if (path.empty()) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        auto slash = path.find('/', start);
        std::string_view name = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

void BeneathOpener::noteUnsupported(int error) const noexcept
{
    if (error == ENOSYS || error == E2BIG) {
        unsupported_.store(true, std::memory_order_relaxed);
    }
}

void BeneathOpener::noteLinkOnPath(HeldBase& base, bool linkOnPath) const noexcept
{
    if (base.linkOnPath != linkOnPath) {
        basesWithLinkOnPath_.fetch_add(linkOnPath ? 1 : -1, std::memory_order_release);
        base.linkOnPath = linkOnPath;
    }
}

bool BeneathOpener::heldWithLinkOnPath(const std::string& basePath) const
{
    // Bases with a link on their path are rare: while none is held, no lock is taken.
    if (basesWithLinkOnPath_.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard lock(mutex_);
    auto it = std::find_if(held_.begin(), held_.end(), [&](const HeldBase& base) { return base.path == basePath; });
    return it != held_.end() && it->linkOnPath;
}

std::optional<std::expected<UniqueFd, int>> BeneathOpener::openPlainNames(const std::string& basePath,
                                                                          std::string_view relativePath, int flags,
                                                                          const std::string* joinedPath) const
{
    if (basePath.empty() || !isPlainNames(relativePath) || relativePath.find('\0') != std::string_view::npos
        || unsupported_.load(std::memory_order_relaxed) || heldWithLinkOnPath(basePath)) {
        return std::nullopt;
    }
    std::string joined;
    if (joinedPath == nullptr) {
        joined.reserve(basePath.size() + 1 + relativePath.size());
        joined.append(basePath);
        if (!joined.ends_with('/')) {
            joined.push_back('/');
        }
        joined.append(relativePath);
        joinedPath = &joined;
    }
    long fd = openat2(AT_FDCWD, joinedPath->c_str(), flags, RESOLVE_NO_SYMLINKS);
    if (fd >= 0) {
        return UniqueFd(static_cast<int>(fd));
    }
    int error = errno;
    noteUnsupported(error);
    return std::unexpected(error);
}

std::optional<std::expected<UniqueFd, int>> BeneathOpener::openLinkFree(const std::string& basePath,
                                                                        std::string_view relativePath,
                                                                        FinalLink finalLink) const
{
    auto opened = openPlainNames(basePath, relativePath, pathFlags(finalLink));
    if (!opened || *opened || opened->error() == ENOENT || opened->error() == ENOTDIR) {
        return opened;
    }
    return std::nullopt;
}

BeneathOpener::FolderProbe BeneathOpener::probeFolder(const std::string& basePath, std::string_view relativePath,
                                                      const std::string* joinedPath) const
{
    // No O_NOFOLLOW: a final link is followed, and so refused, rather than kept and
    // taken for a file. Asked for writing, a folder is refused too, with EISDIR, so that
    // no descriptor is made to be closed again: the kernel refuses anything but a folder
    // with O_DIRECTORY (ENOTDIR), and then a folder opened for writing, before it looks
    // at permissions, so nothing is ever opened (a FIFO or a device neither).
    auto opened = openPlainNames(basePath, relativePath, O_WRONLY | O_DIRECTORY | O_CLOEXEC, joinedPath);
    if (!opened) {
        return FolderProbe::unknown;
    }
    if (*opened) {
        return FolderProbe::folder;  // only a folder passes O_DIRECTORY
    }
    switch (opened->error()) {
    case EISDIR:
        return FolderProbe::folder;
    case ENOTDIR:
        return FolderProbe::notFolder;
    case ENOENT:
        return FolderProbe::missing;
    case ELOOP:
        return FolderProbe::link;
    default:
        return FolderProbe::unknown;
    }
}

std::expected<int, int> BeneathOpener::heldBase(const std::string& basePath) const
{
    struct stat now {};
    if (::stat(basePath.c_str(), &now) != 0) {
        return std::unexpected(errno);
    }
    auto it = std::find_if(held_.begin(), held_.end(), [&](const HeldBase& base) { return base.path == basePath; });
    if (it != held_.end() && it->device == now.st_dev && it->inode == now.st_ino) {
        return it->fd.get();
    }
    UniqueFd fd(::open(basePath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0) {
        return std::unexpected(errno);
    }
    if (it == held_.end()) {
        if (held_.size() >= heldBases) {
            noteLinkOnPath(held_.front(), false);
            held_.erase(held_.begin());
        }
        it = held_.insert(held_.end(), HeldBase{basePath, UniqueFd(), 0, 0});
    }
    it->fd = std::move(fd);
    it->device = opened.st_dev;
    it->inode = opened.st_ino;
    UniqueFd linkFree(static_cast<int>(openat2(AT_FDCWD, basePath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC,
                                               RESOLVE_NO_SYMLINKS)));
    noteLinkOnPath(*it, !linkFree && errno == ELOOP);
    return it->fd.get();
}

std::expected<UniqueFd, int> BeneathOpener::open(const std::string& basePath, std::string_view relativePath,
                                                 FinalLink finalLink, LinkFreeTry linkFreeTry) const
{
    if (!endsInPlainName(relativePath) || relativePath.starts_with('/')
        || relativePath.find('\0') != std::string_view::npos) {
        return std::unexpected(EINVAL);
    }
    if (unsupported_.load(std::memory_order_relaxed)) {
        return std::unexpected(ENOSYS);
    }
    if (linkFreeTry == LinkFreeTry::first) {
        if (auto opened = openLinkFree(basePath, relativePath, finalLink)) {
            return std::move(*opened);
        }
    }
    const std::string relative(relativePath);
    // The base's descriptor is used under the lock, so that no other thread closes it
    // meanwhile by opening the base again.
    std::lock_guard lock(mutex_);
    auto base = heldBase(basePath);
    if (!base) {
        return std::unexpected(base.error());
    }
    long fd = -1;
    for (int attempt = 0; attempt < dotDotAttempts; ++attempt) {
        fd = openat2(*base, relative.c_str(), pathFlags(finalLink), RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
        if (fd >= 0 || errno != EAGAIN) {
            break;
        }
    }
    if (fd < 0) {
        int error = errno;
        noteUnsupported(error);
        return std::unexpected(error);
    }
    return UniqueFd(static_cast<int>(fd));
}

}  // namespace vek
