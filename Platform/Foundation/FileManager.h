#pragma once

#include <sys/stat.h>

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/BeneathOpener.h"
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
// (without its trailing slash) is the one used. A confined URL (URL::confinedTo) is
// resolved beneath its directory by descriptors at the moment of use, so that no link
// put in its way takes the operation outside; other URLs are taken as plain paths. A
// path holding a NUL byte, longer than PATH_MAX or with a component longer than
// NAME_MAX is refused before the disk is touched.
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
    // Opens confined paths in one call where the kernel can settle them.
    [[nodiscard]] const BeneathOpener& beneathOpener() const noexcept { return beneathOpener_; }

    // Creates documents, library, caches and temporary (0700) when they are missing, and
    // checks that the temporary directory is a directory of this user that nobody else
    // can enter (tightening its mode when it is ours).
    [[nodiscard]] std::expected<void, Error> createStandardDirectories() const;

    // Existence follows symbolic links: a dangling link does not exist.
    [[nodiscard]] virtual bool fileExists(const std::string& path) const;
    [[nodiscard]] virtual bool fileExists(const std::string& path, bool& isDirectory) const;
    [[nodiscard]] virtual bool fileExists(const URL& url) const;
    [[nodiscard]] virtual bool fileExists(const URL& url, bool& isDirectory) const;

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
    [[nodiscard]] virtual std::expected<FileAttributes, Error> attributesOfItem(const URL& url) const;
    // What attributesOfItem asks statx(2) for, and the attributes it makes of the answer.
    static constexpr unsigned attributesMask = STATX_BASIC_STATS | STATX_BTIME;
    [[nodiscard]] static FileAttributes attributesOf(const struct statx& info);
    // The date attributesOf gives for one of statx's times.
    [[nodiscard]] static Date dateOf(const statx_timestamp& time);
    // Both fail when something exists at the destination. A folder is never copied into
    // itself (nor anywhere below itself).
    [[nodiscard]] virtual std::expected<void, Error> moveItem(const URL& from, const URL& to) const;
    [[nodiscard]] virtual std::expected<void, Error> copyItem(const URL& from, const URL& to) const;
    // As moveItem and copyItem, except that a file (anything but a folder) at the
    // destination is replaced by one rename(2): it stays whole until the new item is
    // complete, whatever happens meanwhile.
    [[nodiscard]] virtual std::expected<void, Error> moveItemReplacingFile(const URL& from, const URL& to) const;
    [[nodiscard]] virtual std::expected<void, Error> copyItemReplacingFile(const URL& from, const URL& to) const;
    // Recorded as the extended attribute user.xdg.robots.backup = "false", which backup
    // tools honour; fails when the item does not exist.
    [[nodiscard]] virtual std::expected<void, Error> setExcludedFromBackup(const URL& url, bool excluded) const;
    [[nodiscard]] std::expected<bool, Error> isExcludedFromBackup(const URL& url) const;

    // Whole-file contents, in one read into a buffer sized from the file.
    [[nodiscard]] virtual std::expected<Data, Error> readData(const URL& url) const;
    [[nodiscard]] virtual std::expected<std::string, Error> readString(const URL& url, StringEncoding encoding) const;
    // Creates or replaces the file atomically (writeFileAtomically): a failure or a crash
    // leaves the old file as it was.
    [[nodiscard]] virtual std::expected<void, Error> writeData(std::span<const std::uint8_t> bytes, const URL& url) const;
    // Adds the bytes at the end of an existing file; when they cannot all be written the
    // file is cut back to its old length.
    [[nodiscard]] virtual std::expected<void, Error> appendData(std::span<const std::uint8_t> bytes, const URL& url) const;
    [[nodiscard]] virtual std::expected<void, Error> writeString(std::string_view text, const URL& url,
                                                                 StringEncoding encoding) const;

private:
    [[nodiscard]] std::expected<void, Error> transfer(const URL& from, const URL& to, bool move, bool replaceFile) const;

    SandboxLayout layout_;
    SandboxDirectories directories_;
    BeneathOpener beneathOpener_;
};

}  // namespace vek
