#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace vek::test {

// A tmpfs of a few hundred kilobytes mounted on a folder, for making a disk full on
// purpose. Root mounts it directly; anyone else tries a user and mount namespace of
// their own (the test process only: ctest runs every test in a process of its own).
// reason() says why not when neither works.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& mountPoint, std::size_t bytes) : mountPoint_(mountPoint)
    {
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
            return;
        }
        int direct = errno;
        if (enterOwnNamespace() && ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) == 0) {
            mounted_ = true;
            return;
        }
        reason_ = std::string("cannot mount a small tmpfs (") + std::strerror(direct)
            + "), nor in a user namespace of its own: the disk-full cases need either";
    }
    ~SmallFileSystem()
    {
        if (mounted_) {
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    [[nodiscard]] bool isMounted() const noexcept { return mounted_; }
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

private:
    static bool enterOwnNamespace()
    {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    std::string mountPoint_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace vek::test
