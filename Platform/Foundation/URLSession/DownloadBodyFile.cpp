#include "Platform/Foundation/URLSession/DownloadBodyFile.h"

#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/RandomBytes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace vek {
namespace {

constexpr std::string_view namePrefix = "vekdownload-";
constexpr std::size_t suffixLength = 6;
constexpr int nameAttempts = 8;
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isNameCharacter(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::expected<std::string, int> randomName()
{
    std::array<std::byte, suffixLength> random{};
    if (auto filled = fillRandomBytes(random); !filled) {
        return std::unexpected(filled.error());
    }
    std::string name(namePrefix);
    for (std::byte b : random) {
        name.push_back(alphabet[std::to_integer<unsigned>(b) % (sizeof alphabet - 1)]);
    }
    return name;
}

bool sameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `fd` is still the file at `name` in `directory`.
bool isAt(int fd, int directory, const char* name) noexcept
{
    struct stat held {};
    struct stat there {};
    return ::fstat(fd, &held) == 0 && ::fstatat(directory, name, &there, AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(held, there);
}

// The process's umask, read without changing it (umask(2) can only set it, and setting
// it for a moment would race with every other thread that creates a file). None when the
// kernel does not tell.
std::optional<mode_t> currentUmask()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) {
        return std::nullopt;
    }
    std::optional<mode_t> mask;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(line + 6, &end, 8);
            if (end != line + 6) {
                mask = static_cast<mode_t>(value & 0777);
            }
            break;
        }
    }
    std::fclose(status);
    return mask;
}

}  // namespace

std::expected<DownloadBodyFile, int> DownloadBodyFile::create(const std::string& folder, double slowWrites)
{
    bool madeFolder = false;
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        auto name = randomName();
        if (!name) {
            return std::unexpected(name.error());
        }
        const std::string path = folder + "/" + *name;
        UniqueFd writer(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!writer) {
            if (errno == EEXIST) {
                continue;
            }
            if (errno == ENOENT && !madeFolder) {
                madeFolder = true;
                if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
                    continue;
                }
            }
            return std::unexpected(errno);
        }
        UniqueFd lock(::fcntl(writer.get(), F_DUPFD_CLOEXEC, 0));
        if (!lock) {
            const int error = errno;
            ::unlink(path.c_str());
            return std::unexpected(error);
        }
        // A sweep that found the file before the lock was taken holds the lock while it
        // removes the file; once the lock is ours, the file is either still at its name,
        // and safe, or gone, and another name is tried.
        while (::flock(lock.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::unlink(path.c_str());
                return std::unexpected(error);
            }
        }
        if (!isAt(lock.get(), AT_FDCWD, path.c_str())) {
            continue;
        }
        return DownloadBodyFile(path, std::move(writer), std::move(lock), slowWrites);
    }
    return std::unexpected(EEXIST);
}

DownloadBodyFile::~DownloadBodyFile()
{
    remove();
}

std::expected<void, int> DownloadBodyFile::write(std::span<const char> bytes)
{
    const std::uint64_t end = written_ + bytes.size();
    if (reserving_ && end > reserved_) {
        reserveAhead(end);
    }
    const auto started = std::chrono::steady_clock::now();
    if (auto written = writeFully(writer_.get(), bytes.data(), bytes.size()); !written) {
        return written;
    }
    written_ = end;
    if (!warmer_ && reserving_) {
        noteWrite(bytes.size(), std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    return {};
}

void DownloadBodyFile::reserveAhead(std::uint64_t end)
{
    constexpr std::uint64_t mostAhead = std::uint64_t{64} << 20;
    const std::uint64_t to = end + std::min(std::max(written_, end - written_), mostAhead);
    // Without FALLOC_FL_KEEP_SIZE: a mapping of the run, which the warmer makes,
    // ends at the file's size.
    if (::fallocate(writer_.get(), 0, static_cast<off_t>(reserved_), static_cast<off_t>(to - reserved_)) != 0) {
        reserving_ = false;
        return;
    }
    if (warmer_) {
        warmer_->warm(reserved_, to - reserved_);
    }
    reserved_ = to;
}

void DownloadBodyFile::noteWrite(std::uint64_t bytes, double seconds)
{
    constexpr std::uint64_t stretch = std::uint64_t{32} << 20;
    // One slow stretch may be a stall of the file system (a journal commit); slow
    // memory makes every stretch slow.
    constexpr int slowStretchesToWarm = 2;
    stretchBytes_ += bytes;
    stretchSeconds_ += seconds;
    if (stretchBytes_ < stretch) {
        return;
    }
    const bool slow = static_cast<double>(stretchBytes_) < slowWrites_ * stretchSeconds_;
    stretchBytes_ = 0;
    stretchSeconds_ = 0;
    slowStretches_ = slow ? slowStretches_ + 1 : 0;
    if (slowStretches_ == slowStretchesToWarm) {
        warmer_ = std::make_unique<PageCacheWarmer>(writer_.get());
        warmer_->warm(written_, reserved_ - std::min(reserved_, written_));
    }
}

std::expected<void, int> DownloadBodyFile::finishWriting()
{
    if (!writer_) {
        return {};
    }
    warmer_.reset();
    // The reserved runs are in the file's size, also those of a reservation that
    // failed part-way.
    struct stat info {};
    if (::fstat(writer_.get(), &info) != 0) {
        return std::unexpected(errno);
    }
    if (static_cast<std::uint64_t>(info.st_size) != written_ &&
        ::ftruncate(writer_.get(), static_cast<off_t>(written_)) != 0) {
        return std::unexpected(errno);
    }
    if (auto mask = currentUmask()) {
        if (::fchmod(writer_.get(), 0666 & ~*mask) != 0) {
            return std::unexpected(errno);
        }
    }
    if (::close(writer_.release()) != 0 && errno != EINTR) {
        return std::unexpected(errno);
    }
    return {};
}

void DownloadBodyFile::remove() noexcept
{
    warmer_.reset();
    if (path_.empty() || !lock_) {
        return;
    }
    if (isAt(lock_.get(), AT_FDCWD, path_.c_str())) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

bool isDownloadBodyFileName(std::string_view name) noexcept
{
    if (name.size() != namePrefix.size() + suffixLength || !name.starts_with(namePrefix)) {
        return false;
    }
    for (char c : name.substr(namePrefix.size())) {
        if (!isNameCharacter(c)) {
            return false;
        }
    }
    return true;
}

void removeAbandonedDownloadFiles(const std::string& folder)
{
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        return;
    }
    const int directoryFd = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        if (!isDownloadBodyFileName(entry->d_name)) {
            continue;
        }
        UniqueFd fd(::openat(directoryFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        // Held: a download of some process is writing it, or is placing it.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Removed under the lock, so that a download that has just made a file of this
        // name sees it gone once it gets the lock, and makes another.
        if (isAt(fd.get(), directoryFd, entry->d_name)) {
            ::unlinkat(directoryFd, entry->d_name, 0);
        }
    }
    ::closedir(directory);
}

void removeAbandonedDownloadFiles()
{
    if (auto temporary = FileManager::defaultManager()->temporaryDirectory()) {
        removeAbandonedDownloadFiles(temporary->path());
    }
}

std::string defaultDownloadFolder()
{
    if (auto url = FileManager::defaultManager()->temporaryDirectory()) {
        return url->path();
    }
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace vek
