#include "Platform/Foundation/WriteFileAtomically.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/RandomBytes.h"
#include "Platform/Foundation/UniqueFd.h"

namespace vek {
namespace {

constexpr int nameAttempts = 8;
constexpr std::size_t suffixLength = 16;  // "." and hex digits

struct Place {
    UniqueFd owned;  // when the name was split off a longer path
    int directory;
    std::string name;
};

std::expected<Place, int> splitPlace(int directoryFd, const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return Place{UniqueFd(), directoryFd, path};
    }
    std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    UniqueFd fd(::openat(directoryFd, parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return std::unexpected(errno);
    }
    int raw = fd.get();
    return Place{std::move(fd), raw, path.substr(slash + 1)};
}

// Goes through links at the name to the item they end at.
std::expected<Place, int> followLinks(Place place)
{
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::fstatat(place.directory, place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
            return place;
        }
        if (links >= 40) {
            return std::unexpected(ELOOP);
        }
        std::array<char, PATH_MAX> target{};
        ssize_t length = ::readlinkat(place.directory, place.name.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return std::unexpected(length < 0 ? errno : ENAMETOOLONG);
        }
        auto next = splitPlace(place.directory, std::string(target.data(), static_cast<std::size_t>(length)));
        if (!next) {
            return next;
        }
        if (!next->owned && place.owned) {
            next->owned = std::move(place.owned);
        }
        place = std::move(*next);
    }
}

std::expected<std::pair<UniqueFd, std::string>, int> createTemporary(int directory, const std::string& name,
                                                                     mode_t mode)
{
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        auto random = randomHexDigits((suffixLength - 1) / 2);
        if (!random) {
            return std::unexpected(random.error());
        }
        // Hidden, and short enough for NAME_MAX whatever the name it stands beside.
        std::string candidate(1, '.');
        candidate.append(name, 0, NAME_MAX - suffixLength - 1).append(1, '.').append(*random);
        UniqueFd fd(::openat(directory, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd) {
            return std::pair(std::move(fd), std::move(candidate));
        }
        if (errno != EEXIST) {
            return std::unexpected(errno);
        }
    }
    return std::unexpected(EEXIST);
}


// Gives the temporary file the name; with `keep`, only where no name is yet.
std::expected<void, int> putInPlace(int directory, const std::string& temporaryName, const std::string& name,
                                    ExistingFile existing)
{
    if (existing == ExistingFile::replace) {
        if (::renameat(directory, temporaryName.c_str(), directory, name.c_str()) != 0) {
            return std::unexpected(errno);
        }
        return {};
    }
    if (::renameat2(directory, temporaryName.c_str(), directory, name.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return std::unexpected(errno);
    }
    // A file system without the flag: a hard link, too, is made only where no name is.
    if (::linkat(directory, temporaryName.c_str(), directory, name.c_str(), 0) != 0) {
        return std::unexpected(errno);
    }
    (void)::unlinkat(directory, temporaryName.c_str(), 0);
    return {};
}

}  // namespace

std::expected<void, int> replaceFileAtomically(int directoryFd, const std::string& name, const FileContentsWriter& write,
                                               FinalLinkPolicy links, const NewFileOptions& options)
{
    auto place = splitPlace(directoryFd, name);
    if (place && links == FinalLinkPolicy::follow) {
        place = followLinks(std::move(*place));
    }
    if (!place) {
        return std::unexpected(place.error());
    }
    // The permissions the file ends with; none: 0666 less the umask.
    std::optional<mode_t> mode = options.mode;
    if (struct stat existing {}; !mode && ::fstatat(place->directory, place->name.c_str(), &existing,
                                                    AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
    }
    if (!mode) {
        mode = options.newFileMode;
    }

    // Made with them (the umask may take more away, fchmod below sets them exactly),
    // so that the contents are never open to more.
    auto temporary = createTemporary(place->directory, place->name, mode ? *mode & 0777 : 0666);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    auto& [fd, temporaryName] = *temporary;
    auto fail = [&](int error) -> std::expected<void, int> {
        ::unlinkat(place->directory, temporaryName.c_str(), 0);
        return std::unexpected(error);
    };
    if (auto written = write(fd.get()); !written) {
        return fail(written.error());
    }
    if (mode && ::fchmod(fd.get(), *mode) != 0) {
        return fail(errno);
    }
    if (::fsync(fd.get()) != 0) {
        return fail(errno);
    }
    if (::close(fd.release()) != 0 && errno != EINTR) {
        return fail(errno);
    }
    if (auto placed = putInPlace(place->directory, temporaryName, place->name, options.existing); !placed) {
        return fail(placed.error());
    }
    // The rename is done; flushing the directory makes it last a power cut. A file
    // system that cannot flush directories loses nothing it promised.
    if (UniqueFd folder(::openat(place->directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder) {
        (void)::fsync(folder.get());
    }
    return {};
}

std::expected<void, int> writeFileAtomically(int directoryFd, const std::string& name, std::span<const std::uint8_t> bytes,
                                             FinalLinkPolicy links, const NewFileOptions& options)
{
    return replaceFileAtomically(
        directoryFd, name, [bytes](int fd) { return writeFully(fd, bytes.data(), bytes.size()); }, links, options);
}

}  // namespace vek
