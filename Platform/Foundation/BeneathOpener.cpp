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

}  // namespace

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
            held_.erase(held_.begin());
        }
        it = held_.insert(held_.end(), HeldBase{basePath, UniqueFd(), 0, 0});
    }
    it->fd = std::move(fd);
    it->device = opened.st_dev;
    it->inode = opened.st_ino;
    return it->fd.get();
}

std::expected<UniqueFd, int> BeneathOpener::open(const std::string& basePath, std::string_view relativePath,
                                                 FinalLink finalLink) const
{
    if (!endsInPlainName(relativePath) || relativePath.starts_with('/')
        || relativePath.find('\0') != std::string_view::npos) {
        return std::unexpected(EINVAL);
    }
    const std::string relative(relativePath);
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | (finalLink == FinalLink::keep ? O_NOFOLLOW : 0);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // The base's descriptor is used under the lock, so that no other thread closes it
    // meanwhile by opening the base again.
    std::lock_guard lock(mutex_);
    if (unsupported_) {
        return std::unexpected(ENOSYS);
    }
    auto base = heldBase(basePath);
    if (!base) {
        return std::unexpected(base.error());
    }
    long fd = ::syscall(SYS_openat2, *base, relative.c_str(), &how, sizeof how);
    if (fd < 0) {
        int error = errno;
        unsupported_ = error == ENOSYS || error == E2BIG;
        return std::unexpected(error);
    }
    return UniqueFd(static_cast<int>(fd));
}

}  // namespace vek
