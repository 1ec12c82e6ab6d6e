#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/FileAttributes.h"
#include "Platform/Foundation/SandboxLayout.h"
#include "Platform/Foundation/StringEncoding.h"
#include "Platform/Foundation/URL.h"

namespace vek {

enum class SearchPathDirectory : long {
    library = 5,
    document = 9,
    caches = 13,
};

enum class SearchPathDomainMask : unsigned {
    user = 1,
    local = 2,
    network = 4,
    system = 8,
};

// File-system work over POSIX for one application's standard directories.
//
// A FileManager holds nothing that changes after construction (the directories are
// worked out from the layout and the environment then), so one instance can be shared
// between threads. Every operation is virtual so that a test can put a failing or
// recording file manager in the place of the real one.
//
// Paths given as strings are file-system paths; URLs are file URLs whose decoded path
// (without its trailing slash) is the one used.
class FileManager {
public:
    explicit FileManager(SandboxLayout layout);
    virtual ~FileManager() = default;
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // The process's file manager. The shell calls configureDefault() once from main,
    // before any other thread starts and before the first defaultManager(); it answers
    // false (and changes nothing) when the default was already fixed, by an earlier call
    // or by a defaultManager() that came first. Unconfigured, the default is
    // SandboxLayout::fromEnvironment() for the program's name.
    static bool configureDefault(SandboxLayout layout);
    [[nodiscard]] static const std::shared_ptr<const FileManager>& defaultManager();

    [[nodiscard]] const SandboxLayout& layout() const noexcept { return layout_; }

    // Creates documents, library, caches and temporary (0700) when they are missing, and
    // checks that the temporary directory is a directory of this user that nobody else
    // can enter (tightening its mode when it is ours).
    [[nodiscard]] std::expected<void, Error> createStandardDirectories() const;

    // Existence follows symbolic links: a dangling link does not exist.
    [[nodiscard]] virtual bool fileExists(const std::string& path) const;
    [[nodiscard]] virtual bool fileExists(const std::string& path, bool& isDirectory) const;

    // The directory URLs (with a trailing slash) of a standard directory; empty when
    // there is none (another domain, or an application id that cannot be a folder name).
    [[nodiscard]] virtual std::vector<URL> urls(SearchPathDirectory directory, SearchPathDomainMask domains) const;
    // None when no usable location exists, or when the shared temporary folder exists
    // but is not a private directory of this user.
    [[nodiscard]] virtual std::optional<URL> temporaryDirectory() const;

    [[nodiscard]] virtual std::expected<void, Error> createDirectory(const URL& url, bool withIntermediateDirectories) const;
    // A file, a link (not what it points to), or a directory with everything in it.
    [[nodiscard]] virtual std::expected<void, Error> removeItem(const URL& url) const;
    // The direct entries, hidden ones included, in the order the system lists them;
    // entries that are directories get a trailing slash.
    [[nodiscard]] virtual std::expected<std::vector<URL>, Error> contentsOfDirectory(const URL& url) const;
    // Attributes of the item itself (a link is not followed).
    [[nodiscard]] virtual std::expected<FileAttributes, Error> attributesOfItem(const std::string& path) const;
    // Both fail when something exists at the destination.
    [[nodiscard]] virtual std::expected<void, Error> moveItem(const URL& from, const URL& to) const;
    [[nodiscard]] virtual std::expected<void, Error> copyItem(const URL& from, const URL& to) const;
    // Recorded as the extended attribute user.xdg.robots.backup = "false", which backup
    // tools honour; fails when the item does not exist.
    [[nodiscard]] virtual std::expected<void, Error> setExcludedFromBackup(const URL& url, bool excluded) const;
    [[nodiscard]] std::expected<bool, Error> isExcludedFromBackup(const URL& url) const;

    // Whole-file contents, in one read into a buffer sized from the file.
    [[nodiscard]] virtual std::expected<Data, Error> readData(const URL& url) const;
    [[nodiscard]] virtual std::expected<std::string, Error> readString(const URL& url, StringEncoding encoding) const;
    // Creates or replaces the file in place (not atomically).
    [[nodiscard]] virtual std::expected<void, Error> writeData(std::span<const std::uint8_t> bytes, const URL& url) const;
    [[nodiscard]] virtual std::expected<void, Error> writeString(std::string_view text, const URL& url,
                                                                 StringEncoding encoding) const;

private:
    SandboxLayout layout_;
    std::optional<std::string> documents_;
    std::optional<std::string> library_;
    std::optional<std::string> caches_;
    std::optional<std::string> temporary_;
    bool temporaryIsShared_ = false;  // in a folder other users can write to
};

}  // namespace vek
