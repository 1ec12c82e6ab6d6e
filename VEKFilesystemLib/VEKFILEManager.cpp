#include "VEKFilesystemLib/VEKFILEManager.h"

#include <sys/stat.h>

#include <cassert>
#include <optional>
#include <string>
#include <utility>

#include <cerrno>

#include "Platform/Foundation/BeneathResolver.h"
#include "Platform/Foundation/FileLocation.h"
#include "VEKFilesystemLib/URL+Extension.h"

namespace vek {
namespace {

// Refuses a string that cannot name a file before anything looks at the disk: the
// kernel would cut it at a NUL byte (and act on another place than the one checked),
// and an overlong one costs time for nothing.
std::expected<void, VEKFILEFileManagerError> checkUsable(std::string_view path)
{
    auto usable = checkPathString(path);
    if (usable) {
        return {};
    }
    std::string reason = usable.error() == EINVAL ? "it holds a NUL byte"
                                                  : "it is longer than the system allows (PATH_MAX bytes, NAME_MAX in a component)";
    return std::unexpected(VEKFILEFileManagerError::unusablePath(std::string(path), std::move(reason)));
}

// Every run of two or more slashes collapses to one, except that a run right after a
// colon keeps its first slash ("file:///a//b" -> "file://a/b"; the caller puts the
// third slash of the scheme back).
std::string collapseSlashRuns(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '/') {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t run = 0;
        while (i + run < text.size() && text[i + run] == '/') {
            ++run;
        }
        bool afterColon = i > 0 && text[i - 1] == ':';
        if (afterColon) {
            out.push_back('/');
            if (run - 1 >= 2) {
                out.push_back('/');
            } else {
                out.append(run - 1, '/');
            }
        } else {
            out.push_back('/');
        }
        i += run;
    }
    return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// The part of `path` below `directory` as text; none when it is not below it.
std::optional<std::string> textBelow(const std::string& path, const std::string& directory)
{
    if (path == directory) {
        return std::string();
    }
    std::string prefix = directory.ends_with('/') ? directory : directory + "/";
    if (path.starts_with(prefix)) {
        return path.substr(prefix.size());
    }
    return std::nullopt;
}

}  // namespace

VEKFILEManager::VEKFILEManager(std::shared_ptr<const FileManager> fileManager) : fileManager_(std::move(fileManager))
{
    assert(fileManager_ != nullptr);
}

std::expected<URL, VEKFILEFileManagerError> VEKFILEManager::getFileURL(std::string_view path,
                                                                       const VEKFILESearchPath& searchPath) const
{
    if (auto usable = checkUsable(path); !usable) {
        return std::unexpected(usable.error());
    }
    auto url = searchPath.directoryType() ? resolveDirectoryURL(*searchPath.directoryType(), path) : resolveRawURL(path);
    if (url) {
        // Escapes decode to bytes too ("%00"), and the base adds to the length.
        if (auto usable = checkUsable(urlPath(*url)); !usable) {
            return std::unexpected(usable.error());
        }
    }
    return url;
}

std::optional<URL> VEKFILEManager::fetchURL(VEKFILEDirectoryType type) const
{
    auto first = [this](SearchPathDirectory directory) -> std::optional<URL> {
        auto urls = fileManager_->urls(directory, SearchPathDomainMask::user);
        if (urls.empty()) {
            return std::nullopt;
        }
        return urls.front();
    };
    switch (type) {
    case VEKFILEDirectoryType::cache:
        return first(SearchPathDirectory::caches);
    case VEKFILEDirectoryType::document:
        return first(SearchPathDirectory::document);
    case VEKFILEDirectoryType::library:
        return first(SearchPathDirectory::library);
    case VEKFILEDirectoryType::notSyncedLibrary:
        return fetchNotSyncedLibrary();
    case VEKFILEDirectoryType::temporary:
        return fileManager_->temporaryDirectory();
    }
    return std::nullopt;
}

std::optional<URL> VEKFILEManager::fetchNotSyncedLibrary() const
{
    auto library = fetchURL(VEKFILEDirectoryType::library);
    if (!library) {
        return std::nullopt;
    }
    URL noCloud = library->appendingPathComponent("NoCloud");
    // Marked on every resolution; the folder may not exist yet, and that is fine.
    (void)fileManager_->setExcludedFromBackup(noCloud, true);
    return noCloud;
}

std::expected<URL, VEKFILEFileManagerError> VEKFILEManager::resolveDirectoryURL(VEKFILEDirectoryType type,
                                                                                std::string_view path) const
{
    auto base = fetchURL(type);
    if (!base) {
        return std::unexpected(VEKFILEFileManagerError::directoryNotFound(std::string(path)));
    }
    URL candidate = path.empty() ? *base : base->appending(path);
    const std::string directoryPath = urlPath(*base);
    // An existing item opened beneath the directory answers the repair's folder question
    // from its descriptor, and is inside: when the repair changed no component, the
    // containment check would find what the open found. Where the open fails, the
    // containment check below does not try it again.
    std::optional<URL> repairedFromItem;
    if (candidate.isFileURL() && base->isFileURL()) {
        if (auto below = textBelow(urlPath(candidate), directoryPath)) {
            struct stat info {};
            if (auto item = fileManager_->beneathOpener().open(directoryPath, *below, FinalLink::follow);
                item && ::fstat(item->get(), &info) == 0) {
                URL repaired = fixPathComponents(candidate, true, S_ISDIR(info.st_mode));
                if (urlPath(repaired) == urlPath(candidate)) {
                    return repaired.confinedTo(directoryPath);
                }
                repairedFromItem = std::move(repaired);
            }
        }
    }
    URL repaired = repairedFromItem ? std::move(*repairedFromItem) : fixPathComponentsIfNeeded(candidate);
    if (auto contained = assertContained(repaired, *base); !contained) {
        return std::unexpected(contained.error());
    }
    // The check above gives the documented answer now; the confinement keeps it true at
    // the moment of use, whatever links are swapped in meanwhile.
    return repaired.confinedTo(directoryPath);
}

std::expected<URL, VEKFILEFileManagerError> VEKFILEManager::resolveRawURL(std::string_view path) const
{
    if (path.empty()) {
        return std::unexpected(VEKFILEFileManagerError::cantCreateURL(std::string(path)));
    }
    auto parsed = URL::fromString(path);
    URL candidate = parsed && parsed->scheme() ? *parsed : URL::fileURL(path);
    return fixPathComponentsIfNeeded(candidate);
}

URL VEKFILEManager::fixPathComponentsIfNeeded(const URL& url) const
{
    bool isDirectory = false;
    const bool exists = fileManager_->fileExists(urlPath(url), isDirectory);
    return fixPathComponents(url, exists, isDirectory);
}

URL VEKFILEManager::fixPathComponents(const URL& url, bool exists, bool isDirectory)
{
    URL result = url;
    if (!result.absoluteString().ends_with('/') && (isDirectory || (!exists && url.pathExtension().empty()))) {
        result = result.appendingPathComponent("");
    }
    std::string repaired = collapseSlashRuns(result.absoluteString());
    if (result.absoluteString().find(":///") != std::string::npos) {
        repaired = replaceAll(repaired, "://", ":///");
    }
    if (auto parsed = URL::fromString(repaired)) {
        result = std::move(*parsed);
    }
    return result;
}

URL VEKFILEManager::canonicalize(const URL& url)
{
    // The location the kernel will reach through this path: links in the existing part
    // are followed (dangling ones too, since writing through them creates their target),
    // ".." goes to the real parent of what precedes it, and a missing tail is appended
    // as written. Resolving ".." by text first would let "link/../x" pass as inside
    // while the kernel goes to the parent of the link's target.
    return url.resolvingSymlinksInPath();
}

std::expected<void, VEKFILEFileManagerError> VEKFILEManager::assertContained(const URL& url,
                                                                             const URL& directory) const
{
    // One walk beneath the directory settles the usual case: a path it follows to the
    // end stays inside, and its canonical path is the one the textual resolution below
    // gives (resolveDirectoryURL has already tried the one-call open beneath the held
    // descriptor, which succeeds only where the walk would). A path the walk refuses (one
    // that leads out, a directory that does not exist yet, more links than the limit) is
    // decided textually, which also gives the canonical paths of the error, so that the
    // answer and its text stay what they were.
    if (url.isFileURL() && directory.isFileURL()) {
        std::string directoryPath = urlPath(directory);
        if (auto below = textBelow(urlPath(url), directoryPath);
            below && BeneathResolver::staysBeneath(directoryPath, *below)) {
            return {};
        }
    }
    // urlPath drops a trailing slash, so both forms of a directory path compare alike.
    std::string itemPath = urlPath(canonicalize(url));
    std::string directoryPath = urlPath(canonicalize(directory));
    // The slash keeps a sibling such as .../Documents2 from passing as inside .../Documents.
    std::string prefix = directoryPath.ends_with('/') ? directoryPath : directoryPath + "/";
    if (itemPath == directoryPath || itemPath.starts_with(prefix)) {
        return {};
    }
    return std::unexpected(VEKFILEFileManagerError::pathEscapesDirectory(std::move(itemPath), std::move(directoryPath)));
}

}  // namespace vek
