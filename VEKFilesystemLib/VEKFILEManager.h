#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/BeneathOpener.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/URL.h"
#include "VEKFilesystemLib/VEKFILEManager+Protocols.h"

namespace vek {

// The sandbox file service: locations (path repair and the containment check), file
// operations and directory operations, all through one file manager. Besides that file
// manager it keeps only the URLs and paths of the standard folders, worked out once from
// it (its directories are fixed when it is made); copies share the file manager.
class VEKFILEManager final : public VEKFILEService {
public:
    explicit VEKFILEManager(std::shared_ptr<const FileManager> fileManager);

    [[nodiscard]] const std::shared_ptr<const FileManager>& fileManager() const noexcept { return fileManager_; }

    // Locations.
    [[nodiscard]] std::expected<URL, VEKFILEFileManagerError> getFileURL(
        std::string_view path, const VEKFILESearchPath& searchPath) const override;
    // getFileURL's answer worked out the long way: a stat of the whole path for the
    // repair, the repaired text read again, and the containment walk, where getFileURL
    // first tries one open beneath the folder and a repair without reading the text
    // again. Both give the same answer, byte for byte; this one is the reference.
    [[nodiscard]] std::expected<URL, VEKFILEFileManagerError> getFileURLTheLongWay(
        std::string_view path, const VEKFILESearchPath& searchPath) const;
    // Attributes come with an existing item that is no link, opened beneath its folder
    // by the quick way: read from the descriptor that answered the repair's question. A
    // missing item that no link leads to comes with getItemAttributes's fileNotFound.
    [[nodiscard]] std::expected<LocatedItem, VEKFILEFileManagerError> locateItem(
        std::string_view path, const VEKFILESearchPath& searchPath) const override;

    // File operations.
    [[nodiscard]] std::expected<VEKFILEEncodingValueMapper, FileServiceError> readEntireFile(
        const URL& url, const VEKFILEEncoding& encoding) const override;
    [[nodiscard]] std::expected<VEKFILEChunkPublisher, FileServiceError> readFileInChunks(
        const URL& url, const VEKFILEEncoding& encoding, std::int64_t chunkSize) const override;
    [[nodiscard]] std::expected<VEKFILEEncodingValueMapper, FileServiceError> readEntireFile(
        const URL& url, const VEKFILEEncoding& encoding, std::int64_t offset, std::int64_t length) const override;
    [[nodiscard]] std::expected<VEKFILEChunkPublisher, FileServiceError> readFileInChunks(
        const URL& url, const VEKFILEEncoding& encoding, std::int64_t chunkSize, std::int64_t offset,
        std::int64_t length) const override;
    // Places the leading whole pieces of a regular file with a few threads, each reading
    // into one buffer of its own. A file that gets shorter while they read fails the
    // read (ENODATA).
    [[nodiscard]] std::expected<void, FileServiceError> readEntireFileInPlacedPieces(
        const URL& url, std::int64_t offset, std::int64_t length, std::size_t pieceSize,
        const std::function<void(std::uint64_t)>& expectedSize, const PlacedPiece& placed,
        const std::function<void(std::span<const std::uint8_t>)>& piece) const override;
    // Reads with pread from one descriptor of the file, opened here.
    [[nodiscard]] std::expected<std::unique_ptr<const VEKFILERangeReader>, FileServiceError> openRange(
        const URL& url, std::int64_t offset, std::int64_t length) const override;
    [[nodiscard]] std::expected<void, FileServiceError> deleteFile(const URL& url) const override;
    [[nodiscard]] std::expected<void, FileServiceError> saveFile(
        const URL& url, const VEKFILEEncodingValueMapper& data, bool includeIntermediateDirectories) const override;
    [[nodiscard]] std::expected<void, FileServiceError> appendData(
        const VEKFILEEncodingValueMapper& data, const URL& url, bool includeIntermediateDirectories) const override;
    [[nodiscard]] std::expected<VEKFILEItemAttributeModel, FileServiceError> getItemAttributes(
        const URL& url) const override;
    [[nodiscard]] std::expected<void, FileServiceError> renameItem(const URL& from, const URL& to) const override;
    [[nodiscard]] std::expected<void, FileServiceError> copyItem(const URL& from, const URL& to) const override;

    // Directory operations.
    [[nodiscard]] std::expected<void, FileServiceError> createDirectory(
        const URL& url, bool includeIntermediateDirectories) const override;
    [[nodiscard]] std::expected<void, FileServiceError> removeDirectory(
        const URL& url, bool includeIntermediateDirectories) const override;
    [[nodiscard]] std::expected<std::vector<URL>, FileServiceError> listDirectory(const URL& url) const override;

private:
    // Whether a resolution may take the quick ways getFileURL takes.
    enum class Shortcuts { taken, none };

    // A standard folder: its directory URL and its path (urlPath of the URL). `plain`
    // when the URL is an unconfined "file:///" directory URL without query or fragment
    // whose path is `path` and a slash and holds only what a URL path keeps as it is
    // (no escape, no run of slashes), and the path is one the system takes: a plain
    // relative path appended to it is then the item's path and its URL's path alike.
    struct BaseDirectory {
        URL url;
        std::string path;
        bool plain = false;
    };
    struct StandardBases {
        std::optional<BaseDirectory> caches;
        std::optional<BaseDirectory> documents;
        std::optional<BaseDirectory> library;
        std::optional<BaseDirectory> notSyncedLibrary;
    };
    [[nodiscard]] static std::optional<BaseDirectory> baseDirectory(std::optional<URL> url);
    [[nodiscard]] static std::shared_ptr<const StandardBases> standardBases(
        const std::shared_ptr<const FileManager>& fileManager);

    // The resolutions fill in `attributes`, when it is given, where they find them out.
    [[nodiscard]] std::expected<URL, VEKFILEFileManagerError> resolve(
        std::string_view path, const VEKFILESearchPath& searchPath, Shortcuts shortcuts,
        std::optional<ItemAttributes>* attributes = nullptr) const;
    [[nodiscard]] std::expected<URL, VEKFILEFileManagerError> resolveDirectoryURL(
        VEKFILEDirectoryType type, std::string_view path, Shortcuts shortcuts,
        std::optional<ItemAttributes>* attributes) const;
    [[nodiscard]] std::expected<URL, VEKFILEFileManagerError> resolveBeneath(
        const BaseDirectory& base, std::string_view path, Shortcuts shortcuts,
        std::optional<ItemAttributes>* attributes) const;
    // resolveBeneath's quick ways for a plain base and a path of plain names made of
    // characters a URL path keeps as they are: the URL, its path and the item's path
    // are worked out once, by joining, instead of being read back from the URL.
    [[nodiscard]] std::expected<URL, VEKFILEFileManagerError> resolvePlainNamesBeneath(
        const BaseDirectory& base, std::string_view path, std::optional<ItemAttributes>* attributes) const;
    // An existing item opened beneath a folder by the opener: whether it is a folder (a
    // final link followed), and its own attributes unless it is a link; or an item the
    // link-free open found missing (`exists` false, no attributes). None when the opener
    // leaves the path to the walk.
    struct InspectedItem {
        bool isDirectory = false;
        std::optional<struct statx> attributes;
        bool exists = true;
    };
    // What locateItem tells of an inspected item at `itemPath` (its urlPath): its own
    // attributes, getItemAttributes's fileNotFound for a missing one, else nothing.
    static void noteAttributes(std::optional<ItemAttributes>& attributes, const InspectedItem& item,
                               std::string itemPath);
    [[nodiscard]] std::optional<InspectedItem> inspectBeneath(
        const std::string& basePath, std::string_view relativePath,
        BeneathOpener::LinkFreeTry linkFreeTry = BeneathOpener::LinkFreeTry::first) const;
    // The repair's folder question alone, for an answer without attributes, from one
    // open as a folder that keeps no descriptor: a folder is one; an ENOTDIR is taken as
    // "no folder" only when the candidate URL ends in an extension, since then the repair
    // adds no slash whether the item is a file or missing below one; an ENOENT is an item
    // that does not exist. Otherwise as inspectBeneath. `itemPath`, when given, is
    // basePath joined with relativePath, which the open then need not join again.
    [[nodiscard]] std::optional<InspectedItem> inspectFolderQuestionBeneath(
        const std::string& basePath, std::string_view relativePath, bool candidateHasExtension,
        const std::string* itemPath = nullptr) const;
    [[nodiscard]] std::expected<URL, VEKFILEFileManagerError> resolveRawURL(std::string_view path,
                                                                            Shortcuts shortcuts) const;
    [[nodiscard]] URL fixPathComponentsIfNeeded(const URL& url, Shortcuts shortcuts) const;
    // The repair with what it asks of the disk already known: whether the item exists and
    // is a folder.
    [[nodiscard]] static URL fixPathComponents(const URL& url, bool exists, bool isDirectory, Shortcuts shortcuts);
    [[nodiscard]] std::expected<void, VEKFILEFileManagerError> assertContained(const URL& url,
                                                                              const BaseDirectory& directory) const;
    // assertContained's answer from the canonical paths alone, without the walk: what it
    // answers for a path the walk refuses, with the canonical paths in the error.
    [[nodiscard]] static std::expected<void, VEKFILEFileManagerError> assertCanonicallyContained(
        const URL& url, const BaseDirectory& directory);
    [[nodiscard]] static URL canonicalize(const URL& url);

    [[nodiscard]] std::expected<VEKFILEEncodingValueMapper, FileServiceError> readPartialFile(
        const URL& url, const VEKFILEEncoding& encoding, std::int64_t offset, std::int64_t length) const;
    // renameItem and copyItem: the checks they share, then `transfer`
    // (FileManager::moveItemReplacingFile or FileManager::copyItemReplacingFile).
    using ItemTransfer = std::expected<void, Error> (FileManager::*)(const URL& from, const URL& to) const;
    [[nodiscard]] std::expected<void, FileServiceError> transferItem(const URL& from, const URL& to,
                                                                     ItemTransfer transfer) const;
    [[nodiscard]] std::expected<bool, FileServiceError> shouldPerformDualPathOperation(const URL& from, const URL& to) const;
    [[nodiscard]] bool isSameItem(const URL& a, const URL& b) const;

    std::shared_ptr<const FileManager> fileManager_;
    std::shared_ptr<const StandardBases> bases_;
};

}  // namespace vek
