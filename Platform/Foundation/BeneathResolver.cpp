#include "Platform/Foundation/BeneathResolver.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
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
// link's text in front of the rest are both cheap.
void pushFront(std::vector<std::string>& pending, std::string_view text)
{
    auto parts = splitComponents(text);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        pending.push_back(std::move(*it));
    }
}

struct HeldDirectory {
    UniqueFd fd;
    std::string name;  // its name in the directory below it on the stack
};

class Walk {
public:
    Walk(const std::string& basePath, FinalLink finalLink, BeneathResolver::MissingDirectories missing)
        : basePath_(basePath), finalLink_(finalLink), missing_(missing)
    {
    }

    std::expected<BeneathLocation, int> run(std::string_view relativePath)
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
            UniqueFd fd(::openat(top(), component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!fd && errno == ENOENT && last) {
                return here(std::move(component));
            }
            if (!fd && errno == ENOENT && missing_ == BeneathResolver::MissingDirectories::create) {
                // Made, or made by someone else meanwhile; then opened like any other.
                if (::mkdirat(top(), component.c_str(), 0777) != 0 && errno != EEXIST) {
                    return std::unexpected(errno);
                }
                fd.reset(::openat(top(), component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            }
            if (!fd) {
                return std::unexpected(errno);
            }
            struct stat info {};
            if (::fstat(fd.get(), &info) != 0) {
                return std::unexpected(errno);
            }
            if (S_ISLNK(info.st_mode)) {
                if (last && finalLink_ == FinalLink::keep) {
                    return here(std::move(component));
                }
                if (budget-- <= 0) {
                    return std::unexpected(ELOOP);
                }
                if (auto spliced = splice(fd.get()); !spliced) {
                    return std::unexpected(spliced.error());
                }
                continue;
            }
            if (last) {
                return here(std::move(component));
            }
            if (!S_ISDIR(info.st_mode)) {
                return std::unexpected(ENOTDIR);
            }
            held_.push_back({std::move(fd), std::move(component)});
        }
        if (above_ > 0) {
            return std::unexpected(EXDEV);
        }
        return currentDirectoryItself();
    }

private:
    int top() const noexcept { return held_.back().fd.get(); }

    std::expected<BeneathLocation, int> here(std::string name)
    {
        if (above_ > 0) {
            return std::unexpected(EXDEV);
        }
        return BeneathLocation{std::move(held_.back().fd), std::move(name)};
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
        std::string parent = "/";
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            parent.append(parts[i]).append("/");
        }
        UniqueFd fd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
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

    std::expected<void, int> splice(int linkFd)
    {
        char target[PATH_MAX];
        ssize_t length = ::readlinkat(linkFd, "", target, sizeof target);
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

    std::expected<const std::vector<std::string>*, int> canonicalBase()
    {
        if (!canonical_) {
            char* real = ::realpath(basePath_.c_str(), nullptr);
            if (real == nullptr) {
                return std::unexpected(errno);
            }
            canonical_ = splitComponents(real);
            std::free(real);
        }
        return &*canonical_;
    }

    const std::string& basePath_;
    FinalLink finalLink_;
    BeneathResolver::MissingDirectories missing_;
    std::vector<HeldDirectory> held_;
    std::vector<std::string> pending_;
    std::optional<std::vector<std::string>> canonical_;
    std::size_t above_ = 0;  // levels above the base, only while coming back to it
};

}  // namespace

std::expected<BeneathLocation, int> BeneathResolver::resolve(const std::string& basePath, std::string_view relativePath,
                                                             FinalLink finalLink, MissingDirectories missing)
{
    return Walk(basePath, finalLink, missing).run(relativePath);
}

}  // namespace vek
