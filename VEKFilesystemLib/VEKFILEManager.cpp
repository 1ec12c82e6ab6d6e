#include "VEKFilesystemLib/VEKFILEManager.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <optional>
#include <string>
#include <utility>

#include <cerrno>

#include "Platform/Foundation/BeneathResolver.h"
#include "Platform/Foundation/FileLocation.h"
#include "Platform/Foundation/PercentEncoding.h"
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

// VEKFILEItemAttributeModel::create(FileManager::attributesOf(info)), without the
// dictionary between.
VEKFILEItemAttributeModel attributeModelOf(const struct statx& info)
{
    const Date creation = FileManager::dateOf(info.stx_btime);
    return VEKFILEItemAttributeModel::create(S_ISDIR(info.stx_mode) ? VEKFILEItemType::directory : VEKFILEItemType::file,
                                             info.stx_size, (info.stx_mask & STATX_BTIME) != 0 ? &creation : nullptr,
                                             FileManager::dateOf(info.stx_mtime));
}

// The part of `path` below `directory`, a view into `path`; none when it is not below it.
std::optional<std::string_view> textBelow(std::string_view path, std::string_view directory)
{
    if (!path.starts_with(directory)) {
        return std::nullopt;
    }
    std::string_view rest = path.substr(directory.size());
    if (rest.empty() || directory.ends_with('/')) {
        return rest;
    }
    if (rest.starts_with('/')) {
        return rest.substr(1);
    }
    return std::nullopt;
}

// Whether `path` is a path of plain names (isPlainNames) made only of characters a URL
// path keeps as they are: appended to a URL it is not escaped, and decoding the URL's
// path gives it back.
bool isPlainNamesPath(std::string_view path)
{
    return std::ranges::all_of(path, [](char c) { return urlPathAllowed.contains(c); }) && isPlainNames(path);
}

// Whether the last name of a path of plain names has an extension, as URL::pathExtension
// finds one.
bool lastNameHasExtension(std::string_view path)
{
    return !nameExtension(path.substr(path.rfind('/') + 1)).empty();
}

// Whether a standard folder's URL is plain (BaseDirectory::plain), `path` being its urlPath.
bool isPlainDirectoryURL(const URL& url, const std::string& path)
{
    const std::string& encoded = url.percentEncodedPath();
    if (!url.absoluteString().starts_with("file:///") || url.query() || url.fragment() || url.confinement()
        || !encoded.ends_with('/') || !checkPathString(path)) {
        return false;
    }
    // The root, or the path and a slash, spelled without an escape or a run of slashes.
    return encoded.size() == 1
           || (encoded.size() == path.size() + 1 && encoded.starts_with(path)
               && isPlainNamesPath(std::string_view(encoded).substr(1, encoded.size() - 2)));
}

}  // namespace

VEKFILEManager::VEKFILEManager(std::shared_ptr<const FileManager> fileManager)
    : fileManager_(std::move(fileManager)), bases_(standardBases(fileManager_))
{
}

std::optional<VEKFILEManager::BaseDirectory> VEKFILEManager::baseDirectory(std::optional<URL> url)
{
    if (!url) {
        return std::nullopt;
    }
    std::string path = urlPath(*url);
    const bool plain = isPlainDirectoryURL(*url, path);
    return BaseDirectory{std::move(*url), std::move(path), plain};
}

std::shared_ptr<const VEKFILEManager::StandardBases> VEKFILEManager::standardBases(
    const std::shared_ptr<const FileManager>& fileManager)
{
    assert(fileManager != nullptr);
    auto first = [&](SearchPathDirectory directory) -> std::optional<URL> {
        auto urls = fileManager->urls(directory, SearchPathDomainMask::user);
        if (urls.empty()) {
            return std::nullopt;
        }
        return std::move(urls.front());
    };
    auto bases = std::make_shared<StandardBases>();
    bases->caches = baseDirectory(first(SearchPathDirectory::caches));
    bases->documents = baseDirectory(first(SearchPathDirectory::document));
    bases->library = baseDirectory(first(SearchPathDirectory::library));
    if (bases->library) {
        bases->notSyncedLibrary = baseDirectory(bases->library->url.appendingPathComponent("NoCloud"));
    }
    return bases;
}

std::expected<URL, VEKFILEFileManagerError> VEKFILEManager::getFileURL(std::string_view path,
                                                                       const VEKFILESearchPath& searchPath) const
{
    return resolve(path, searchPath, Shortcuts::taken);
}

std::expected<URL, VEKFILEFileManagerError> VEKFILEManager::getFileURLTheLongWay(
    std::string_view path, const VEKFILESearchPath& searchPath) const
{
    return resolve(path, searchPath, Shortcuts::none);
}

std::expected<VEKFILEService::LocatedItem, VEKFILEFileManagerError> VEKFILEManager::locateItem(
    std::string_view path, const VEKFILESearchPath& searchPath) const
{
    std::optional<ItemAttributes> attributes;
    auto url = resolve(path, searchPath, Shortcuts::taken, &attributes);
    if (!url) {
        return std::unexpected(std::move(url.error()));
    }
    return LocatedItem{std::move(*url), std::move(attributes)};
}

std::expected<URL, VEKFILEFileManagerError> VEKFILEManager::resolve(
    std::string_view path, const VEKFILESearchPath& searchPath, Shortcuts shortcuts,
    std::optional<ItemAttributes>* attributes) const
{
    if (auto usable = checkUsable(path); !usable) {
        return std::unexpected(usable.error());
    }
    if (searchPath.directoryType()) {
        return resolveDirectoryURL(*searchPath.directoryType(), path, shortcuts, attributes);
    }
    auto url = resolveRawURL(path, shortcuts);
    if (url) {
        if (auto usable = checkUsable(urlPath(*url)); !usable) {
            return std::unexpected(usable.error());
        }
    }
    return url;
}

std::expected<URL, VEKFILEFileManagerError> VEKFILEManager::resolveDirectoryURL(
    VEKFILEDirectoryType type, std::string_view path, Shortcuts shortcuts,
    std::optional<ItemAttributes>* attributes) const
{
    auto held = [](const std::optional<BaseDirectory>& known) { return known ? &*known : nullptr; };
    const BaseDirectory* base = nullptr;
    std::optional<BaseDirectory> temporary;
    switch (type) {
    case VEKFILEDirectoryType::cache:
        base = held(bases_->caches);
        break;
    case VEKFILEDirectoryType::document:
        base = held(bases_->documents);
        break;
    case VEKFILEDirectoryType::library:
        base = held(bases_->library);
        break;
    case VEKFILEDirectoryType::notSyncedLibrary:
        base = held(bases_->notSyncedLibrary);
        if (base != nullptr) {
            // Marked on every resolution; the folder may not exist yet, and that is fine.
            (void)fileManager_->setExcludedFromBackup(base->url, true);
        }
        break;
    case VEKFILEDirectoryType::temporary:
        // Asked for each time: a shared temporary folder is checked on every use.
        temporary = baseDirectory(fileManager_->temporaryDirectory());
        base = held(temporary);
        break;
    }
    if (base == nullptr) {
        return std::unexpected(VEKFILEFileManagerError::directoryNotFound(std::string(path)));
    }
    return resolveBeneath(*base, path, shortcuts, attributes);
}

std::expected<URL, VEKFILEFileManagerError> VEKFILEManager::resolveBeneath(
    const BaseDirectory& base, std::string_view path, Shortcuts shortcuts,
    std::optional<ItemAttributes>* attributes) const
{
    if (shortcuts == Shortcuts::taken && base.plain && isPlainNamesPath(path)) {
        return resolvePlainNamesBeneath(base, path, attributes);
    }
    // The check above gives the documented answer now; the confinement keeps it true at
    // the moment of use, whatever links are swapped in meanwhile. Escapes decode to bytes
    // too ("%00"), and the base adds to the length: the path is checked again.
    auto confined = [&](URL&& url, const std::string& pathOfURL) -> std::expected<URL, VEKFILEFileManagerError> {
        if (auto usable = checkUsable(pathOfURL); !usable) {
            return std::unexpected(usable.error());
        }
        return std::move(url).confinedTo(base.path);
    };
    URL candidate = path.empty() ? base.url : base.url.appending(path);
    // An existing item opened beneath the directory answers the repair's folder question
    // from its descriptor, and is inside (as is a missing one that no link leads to, for
    // the question alone): when the repair changed no component, the
    // containment check would find what the open found. Where the open fails, the
    // containment check below does not try it again.
    std::optional<URL> repairedFromItem;
    if (shortcuts == Shortcuts::taken && candidate.isFileURL() && base.url.isFileURL()) {
        const std::string candidatePath = urlPath(candidate);
        if (auto below = textBelow(candidatePath, base.path)) {
            auto item = attributes == nullptr
                            ? inspectFolderQuestionBeneath(base.path, *below, !candidate.pathExtension().empty())
                            : inspectBeneath(base.path, *below);
            if (item) {
                // The answer's path is the candidate's, which names the item opened.
                auto ofTheItem = [&](URL&& url) {
                    auto answer = confined(std::move(url), candidatePath);
                    if (answer && attributes != nullptr) {
                        noteAttributes(*attributes, *item, urlPath(*answer));
                    }
                    return answer;
                };
                // At most a slash added.
                if (auto quick = quicklyRepairedPathComponents(std::move(candidate), item->exists, item->isDirectory)) {
                    return ofTheItem(std::move(*quick));
                }
                URL repaired = repairedPathComponents(candidate, item->exists, item->isDirectory);
                if (urlPath(repaired) == candidatePath) {
                    return ofTheItem(std::move(repaired));
                }
                repairedFromItem = std::move(repaired);
            }
        }
    }
    URL repaired = repairedFromItem ? std::move(*repairedFromItem) : fixPathComponentsIfNeeded(candidate, shortcuts);
    if (auto contained = assertContained(repaired, base); !contained) {
        return std::unexpected(contained.error());
    }
    const std::string repairedPath = urlPath(repaired);
    return confined(std::move(repaired), repairedPath);
}

std::expected<URL, VEKFILEFileManagerError> VEKFILEManager::resolvePlainNamesBeneath(
    const BaseDirectory& base, std::string_view path, std::optional<ItemAttributes>* attributes) const
{
    // The steps of resolveBeneath's quick ways, in its order, for what it would find: the
    // candidate's path is the base's and the names, in the URL and decoded alike, and
    // what is below the base is `path` itself. The repair adds at most the slash.
    const std::string& baseURLPath = base.url.percentEncodedPath();
    std::string itemPath;
    itemPath.reserve(baseURLPath.size() + path.size() + 1);
    itemPath.append(baseURLPath).append(path);
    const bool hasExtension = lastNameHasExtension(path);
    auto item = attributes == nullptr ? inspectFolderQuestionBeneath(base.path, path, hasExtension, &itemPath)
                                      : inspectBeneath(base.path, path);
    bool exists = item ? item->exists : false;
    bool isDirectory = item ? item->isDirectory : false;
    if (!item) {
        // Where the opener leaves the path to the walk: the long way's stat for the repair.
        exists = fileManager_->fileExists(itemPath, isDirectory);
    }
    const bool slash = isDirectory || (!exists && !hasExtension);
    if (!item && !BeneathResolver::staysBeneath(base.path, path)) {
        // And its containment check, which gives the canonical paths of the error.
        auto contained = assertCanonicallyContained(base.url.withPercentEncodedPath(slash ? itemPath + "/" : itemPath), base);
        if (!contained) {
            return std::unexpected(contained.error());
        }
    }
    // The base's path is usable (it is plain): the joined one is when it is short enough
    // and the names are, and no component of the one runs into the other.
    if (itemPath.size() >= PATH_MAX || !checkPathString(path)) {
        if (auto usable = checkUsable(itemPath); !usable) {
            return std::unexpected(usable.error());
        }
    }
    if (item && attributes != nullptr) {
        noteAttributes(*attributes, *item, itemPath);
    }
    if (slash) {
        itemPath.push_back('/');
    }
    return base.url.withPercentEncodedPath(std::move(itemPath)).confinedTo(base.path);
}

void VEKFILEManager::noteAttributes(std::optional<ItemAttributes>& attributes, const InspectedItem& item,
                                    std::string itemPath)
{
    if (item.attributes) {
        attributes = attributeModelOf(*item.attributes);
    } else if (!item.exists) {
        // What getItemAttributes answers when it finds no item.
        attributes = std::unexpected(VEKFILEFileManagerError::fileNotFound(std::move(itemPath)));
    }
}

std::optional<VEKFILEManager::InspectedItem> VEKFILEManager::inspectBeneath(
    const std::string& basePath, std::string_view relativePath, BeneathOpener::LinkFreeTry linkFreeTry) const
{
    // The item itself first: unless it is a link, the one descriptor answers both the
    // folder question and the attributes, as attributesOfItem reads them.
    const BeneathOpener& opener = fileManager_->beneathOpener();
    std::optional<std::expected<UniqueFd, int>> linkFree;
    if (linkFreeTry == BeneathOpener::LinkFreeTry::first) {
        linkFree = opener.openLinkFree(basePath, relativePath, FinalLink::keep);
    }
    if (linkFree && !*linkFree && linkFree->error() == ENOENT) {
        // No link on the way to a name that is not there: as the folder probe's `missing`.
        return InspectedItem{false, std::nullopt, false};
    }
    auto item = linkFree ? std::move(*linkFree)
                         : opener.open(basePath, relativePath, FinalLink::keep, BeneathOpener::LinkFreeTry::skipped);
    struct statx info {};
    if (!item || ::statx(item->get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, FileManager::attributesMask, &info) != 0) {
        return std::nullopt;
    }
    if (!S_ISLNK(info.stx_mode)) {
        return InspectedItem{S_ISDIR(info.stx_mode), info};
    }
    // A final link: the folder question is about where it leads, and a try without links
    // would only be refused.
    struct stat target {};
    auto followed = opener.open(basePath, relativePath, FinalLink::follow, BeneathOpener::LinkFreeTry::skipped);
    if (!followed || ::fstat(followed->get(), &target) != 0) {
        return std::nullopt;
    }
    return InspectedItem{S_ISDIR(target.st_mode), std::nullopt};
}

std::optional<VEKFILEManager::InspectedItem> VEKFILEManager::inspectFolderQuestionBeneath(
    const std::string& basePath, std::string_view relativePath, bool candidateHasExtension,
    const std::string* itemPath) const
{
    switch (fileManager_->beneathOpener().probeFolder(basePath, relativePath, itemPath)) {
    case BeneathOpener::FolderProbe::folder:
        return InspectedItem{true, std::nullopt};
    case BeneathOpener::FolderProbe::notFolder:
        // A missing item with an extension gets no slash either (needsSlash), and a
        // path of plain names below a file stays beneath the base, as the walk finds.
        if (candidateHasExtension) {
            return InspectedItem{false, std::nullopt};
        }
        break;
    case BeneathOpener::FolderProbe::missing:
        // Nothing there, and the names that are there hold no link: the path stays
        // beneath the base, as the walk finds when it decides a missing tail by its text.
        return InspectedItem{false, std::nullopt, false};
    case BeneathOpener::FolderProbe::link:
        return inspectBeneath(basePath, relativePath, BeneathOpener::LinkFreeTry::skipped);
    case BeneathOpener::FolderProbe::unknown:
        break;
    }
    return inspectBeneath(basePath, relativePath);
}

std::expected<URL, VEKFILEFileManagerError> VEKFILEManager::resolveRawURL(std::string_view path,
                                                                          Shortcuts shortcuts) const
{
    if (path.empty()) {
        return std::unexpected(VEKFILEFileManagerError::cantCreateURL(std::string(path)));
    }
    auto parsed = URL::fromString(path);
    URL candidate = parsed && parsed->scheme() ? *parsed : URL::fileURL(path);
    return fixPathComponentsIfNeeded(candidate, shortcuts);
}

URL VEKFILEManager::fixPathComponentsIfNeeded(const URL& url, Shortcuts shortcuts) const
{
    bool isDirectory = false;
    const bool exists = fileManager_->fileExists(urlPath(url), isDirectory);
    return fixPathComponents(url, exists, isDirectory, shortcuts);
}

URL VEKFILEManager::fixPathComponents(const URL& url, bool exists, bool isDirectory, Shortcuts shortcuts)
{
    if (shortcuts == Shortcuts::taken) {
        if (auto quick = quicklyRepairedPathComponents(URL(url), exists, isDirectory)) {
            return std::move(*quick);
        }
    }
    return repairedPathComponents(url, exists, isDirectory);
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
                                                                             const BaseDirectory& base) const
{
    const URL& directory = base.url;
    // One walk beneath the directory settles the usual case: a path it follows to the
    // end stays inside, and its canonical path is the one the textual resolution below
    // gives (resolveDirectoryURL has already tried the one-call open beneath the held
    // descriptor, which succeeds only where the walk would). A path the walk refuses (one
    // that leads out, a directory that does not exist yet, more links than the limit) is
    // decided textually, which also gives the canonical paths of the error, so that the
    // answer and its text stay what they were.
    if (url.isFileURL() && directory.isFileURL()) {
        const std::string itemPath = urlPath(url);
        if (auto below = textBelow(itemPath, base.path); below && BeneathResolver::staysBeneath(base.path, *below)) {
            return {};
        }
    }
    return assertCanonicallyContained(url, base);
}

std::expected<void, VEKFILEFileManagerError> VEKFILEManager::assertCanonicallyContained(const URL& url,
                                                                                        const BaseDirectory& base)
{
    const URL& directory = base.url;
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
