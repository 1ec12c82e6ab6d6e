#include "Platform/Foundation/BeneathResolver.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace vek {
namespace {

std::vector<std::string> splitComponents(std::string_view text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t slash = text.find('/', start);
        std::size_t end = slash == std::string_view::npos ? text.size() : slash;
        if (end > start) {
            parts.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// Pending components are kept last-first, so that taking the next one and splicing a
// link's text in front of the rest are both cheap. The text's components go on from its
// last to its first, empty ones left out.
void pushFront(std::vector<std::string>& pending, std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t slash = text.rfind('/', end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > start) {
            pending.emplace_back(text.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        end = slash;
    }
}

// The canonical path of an open directory: the kernel's name for it, one call. Without
// /proc (or for a directory the kernel cannot name from here) the path is resolved again.
std::expected<std::string, int> canonicalPathOf(int fd, const std::string& spelledPath)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t length = ::readlink(link, target, sizeof target);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof target && target[0] == '/') {
        std::string_view text(target, static_cast<std::size_t>(length));
        if (!text.ends_with(" (deleted)")) {
            return std::string(text);
        }
    }
    char* real = ::realpath(spelledPath.c_str(), nullptr);
    if (real == nullptr) {
        return std::unexpected(errno);
    }
    std::string path(real);
    std::free(real);
    return path;
}

struct HeldDirectory {
    UniqueFd fd;
    std::string name;  // its name in the directory below it on the stack
};

// What a component turned out to be.
enum class Kind { directory, link, other, missing };

class Walk {
public:
    enum class Mode {
        locate,  // hand back a descriptor of the parent and one name
        trace,   // only the canonical path reached; nothing is made
    };

    Walk(const std::string& basePath, FinalLink finalLink, BeneathResolver::MissingDirectories missing, Mode mode)
        : basePath_(basePath), finalLink_(finalLink), missing_(missing), mode_(mode)
    {
    }

    std::expected<BeneathLocation, int> locate(std::string_view relativePath)
    {
        if (auto walked = walk(relativePath); !walked) {
            return std::unexpected(walked.error());
        }
        if (last_) {
            return BeneathLocation{std::move(held_.back().fd), std::move(*last_)};
        }
        return currentDirectoryItself();
    }

    std::expected<void, int> check(std::string_view relativePath) { return walk(relativePath); }

    std::expected<std::string, int> trace(std::string_view relativePath)
    {
        if (auto walked = walk(relativePath); !walked) {
            return std::unexpected(walked.error());
        }
        auto canonical = canonicalBase();
        if (!canonical) {
            return std::unexpected(canonical.error());
        }
        std::string path;
        for (const auto& part : **canonical) {
            path.append("/").append(part);
        }
        for (std::size_t i = 1; i < held_.size(); ++i) {
            path.append("/").append(held_[i].name);
        }
        for (const auto& part : unreached_) {
            path.append("/").append(part);
        }
        if (last_) {
            path.append("/").append(*last_);
        }
        return path.empty() ? std::string("/") : path;
    }

private:
    // Walks every component; at the end either `last_` names the item in the top
    // directory, or the walk ended on the top directory itself.
    std::expected<void, int> walk(std::string_view relativePath)
    {
        UniqueFd base(::open(basePath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!base) {
            return std::unexpected(errno);
        }
        held_.push_back({std::move(base), {}});
        pushFront(pending_, relativePath);
        int budget = BeneathResolver::maximumLinks;  // links still to follow
        while (!pending_.empty()) {
            std::string component = std::move(pending_.back());
            pending_.pop_back();
            const bool last = pending_.empty();
            if (component == ".") {
                continue;
            }
            if (!unreached_.empty()) {
                // Below a component that could not be looked at, the rest is taken as written.
                if (component == "..") {
                    unreached_.pop_back();
                } else {
                    unreached_.push_back(std::move(component));
                }
                continue;
            }
            if (component == "..") {
                if (auto up = goUp(); !up) {
                    return std::unexpected(up.error());
                }
                continue;
            }
            if (above_ > 0) {
                // Above the base only the way back down to it is open.
                if (auto down = comeBack(component); !down) {
                    return std::unexpected(down.error());
                }
                continue;
            }
            if (component.size() > NAME_MAX) {
                return std::unexpected(ENAMETOOLONG);
            }
            auto kind = last ? lookAtLast(component) : enter(component);
            if (!kind) {
                return std::unexpected(kind.error());
            }
            if (*kind == Kind::link && !(last && finalLink_ == FinalLink::keep)) {
                if (budget-- <= 0) {
                    return std::unexpected(ELOOP);
                }
                if (auto spliced = splice(component); !spliced) {
                    return std::unexpected(spliced.error());
                }
                continue;
            }
            if (*kind == Kind::directory) {
                continue;  // entered: it is on the stack now
            }
            if (last) {
                if (above_ > 0) {
                    return std::unexpected(EXDEV);
                }
                last_ = std::move(component);
                return {};
            }
            // An intermediate component that is no directory, or is missing.
            if (mode_ == Mode::locate) {
                return std::unexpected(*kind == Kind::missing ? ENOENT : ENOTDIR);
            }
            unreached_.push_back(std::move(component));
        }
        if (above_ > 0) {
            return std::unexpected(EXDEV);
        }
        return {};
    }

    int top() const noexcept { return held_.back().fd.get(); }

    // Where a name in the top directory is looked at: by the top directory's descriptor
    // when locating; when tracing, by its path from the base, which spares opening (and
    // closing) each directory on the way for a walk that only looks.
    int at() const noexcept { return mode_ == Mode::trace ? held_.front().fd.get() : top(); }
    std::string named(const std::string& component) const
    {
        if (mode_ == Mode::locate) {
            return component;
        }
        std::string path;
        for (std::size_t i = 1; i < held_.size(); ++i) {
            path.append(held_[i].name).append("/");
        }
        return path.append(component);
    }

    // The last component is only looked at for being a link; for a kept link not even that.
    std::expected<Kind, int> lookAtLast(const std::string& component)
    {
        if (finalLink_ == FinalLink::keep) {
            return Kind::other;
        }
        char target[1];
        if (::readlinkat(at(), named(component).c_str(), target, sizeof target) >= 0) {
            return Kind::link;
        }
        if (errno == EINVAL || errno == ENOENT || mode_ == Mode::trace) {
            return Kind::other;  // a missing name is a place to make it
        }
        return std::unexpected(errno);
    }

    // Opens an intermediate directory onto the stack; one call when it is a directory.
    std::expected<Kind, int> enter(std::string& component)
    {
        if (mode_ == Mode::trace) {
            return look(component);
        }
        for (bool made = false;;) {
            UniqueFd fd(::openat(top(), component.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
            if (fd) {
                held_.push_back({std::move(fd), std::move(component)});
                return Kind::directory;
            }
            int error = errno;
            if (error == ENOTDIR) {
                // A link (followed by the caller) or something else that is no directory.
                char target[1];
                if (::readlinkat(top(), component.c_str(), target, sizeof target) >= 0) {
                    return Kind::link;
                }
                if (errno == EINVAL) {
                    return Kind::other;
                }
                return std::unexpected(errno);
            }
            if (error == ENOENT && !made && missing_ == BeneathResolver::MissingDirectories::create) {
                // Made, or made by someone else meanwhile; then opened like any other.
                if (::mkdirat(top(), component.c_str(), 0777) != 0 && errno != EEXIST) {
                    return std::unexpected(errno);
                }
                made = true;
                continue;
            }
            if (error == ENOENT) {
                return Kind::missing;
            }
            return std::unexpected(error);
        }
    }

    // Tracing: what an intermediate component is, by one stat from the base. A
    // directory goes on the stack by name only.
    Kind look(std::string& component)
    {
        struct stat info {};
        if (::fstatat(at(), named(component).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return Kind::missing;
        }
        if (S_ISDIR(info.st_mode)) {
            held_.push_back({UniqueFd(), std::move(component)});
            return Kind::directory;
        }
        return S_ISLNK(info.st_mode) ? Kind::link : Kind::other;
    }

    // The directory the walk ended on, named in its parent.
    std::expected<BeneathLocation, int> currentDirectoryItself()
    {
        if (held_.size() > 1) {
            std::string name = std::move(held_.back().name);
            held_.pop_back();
            return BeneathLocation{std::move(held_.back().fd), std::move(name)};
        }
        // The base by its canonical path, so that a base reached through a link is
        // still the directory itself and not the link.
        auto canonical = canonicalBase();
        if (!canonical) {
            return std::unexpected(canonical.error());
        }
        const auto& parts = **canonical;
        if (parts.empty()) {
            return std::unexpected(EINVAL);  // the root has no place in a parent
        }
        UniqueFd fd(::openat(held_.front().fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            return std::unexpected(errno);
        }
        return BeneathLocation{std::move(fd), parts.back()};
    }

    std::expected<void, int> goUp()
    {
        if (held_.size() > 1) {
            held_.pop_back();
            return {};
        }
        // Above the base the walk only follows the base's own canonical path, so that a
        // spelling such as "../Documents/x" comes back in while anything else is out.
        auto canonical = canonicalBase();
        if (!canonical) {
            return std::unexpected(canonical.error());
        }
        if (above_ < (*canonical)->size()) {
            ++above_;
        }
        return {};
    }

    std::expected<void, int> comeBack(const std::string& component)
    {
        auto canonical = canonicalBase();
        if (!canonical) {
            return std::unexpected(canonical.error());
        }
        const auto& parts = **canonical;
        if (component != parts[parts.size() - above_]) {
            return std::unexpected(EXDEV);
        }
        --above_;
        return {};
    }

    std::expected<void, int> splice(const std::string& component)
    {
        char target[PATH_MAX];
        ssize_t length = ::readlinkat(at(), named(component).c_str(), target, sizeof target);
        if (length < 0) {
            return std::unexpected(errno);
        }
        if (static_cast<std::size_t>(length) >= sizeof target) {
            return std::unexpected(ENAMETOOLONG);
        }
        std::string_view text(target, static_cast<std::size_t>(length));
        if (!text.starts_with('/')) {
            pushFront(pending_, text);
            return {};
        }
        auto canonical = canonicalBase();
        if (!canonical) {
            return std::unexpected(canonical.error());
        }
        const auto& baseParts = **canonical;
        auto parts = splitComponents(text);
        // Absolute targets count only under the base; they go on from the base.
        std::size_t matched = 0;
        while (matched < baseParts.size() && matched < parts.size() && parts[matched] == baseParts[matched]) {
            ++matched;
        }
        if (matched < baseParts.size()) {
            return std::unexpected(EXDEV);
        }
        held_.resize(1);
        above_ = 0;
        for (auto it = parts.rbegin(); it != parts.rend() - static_cast<std::ptrdiff_t>(matched); ++it) {
            pending_.push_back(std::move(*it));
        }
        return {};
    }

    // The base's canonical path, from the descriptor the walk holds, so that it is the
    // path of the very folder walked even when the folder was replaced meanwhile.
    std::expected<const std::vector<std::string>*, int> canonicalBase()
    {
        if (!canonical_) {
            auto path = canonicalPathOf(held_.front().fd.get(), basePath_);
            if (!path) {
                return std::unexpected(path.error());
            }
            canonical_ = splitComponents(*path);
        }
        return &*canonical_;
    }

    const std::string& basePath_;
    FinalLink finalLink_;
    BeneathResolver::MissingDirectories missing_;
    Mode mode_;
    std::vector<HeldDirectory> held_;
    std::vector<std::string> pending_;
    std::vector<std::string> unreached_;  // trace only: components below one that is missing or no folder
    std::optional<std::string> last_;
    std::optional<std::vector<std::string>> canonical_;
    std::size_t above_ = 0;  // levels above the base, only while coming back to it
};

}  // namespace

std::expected<BeneathLocation, int> BeneathResolver::resolve(const std::string& basePath, std::string_view relativePath,
                                                             FinalLink finalLink, MissingDirectories missing)
{
    return Walk(basePath, finalLink, missing, Walk::Mode::locate).locate(relativePath);
}

std::expected<void, int> BeneathResolver::staysBeneath(const std::string& basePath, std::string_view relativePath)
{
    return Walk(basePath, FinalLink::follow, MissingDirectories::fail, Walk::Mode::trace).check(relativePath);
}

std::expected<std::string, int> BeneathResolver::canonicalPath(const std::string& basePath,
                                                               std::string_view relativePath)
{
    return Walk(basePath, FinalLink::follow, MissingDirectories::fail, Walk::Mode::trace).trace(relativePath);
}

}  // namespace vek
