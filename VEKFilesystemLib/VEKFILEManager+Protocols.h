#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "VEKFilesystemLib/VEKFILEChunkPublisher.h"
#include "VEKFilesystemLib/VEKFILEItemAttributeModel.h"
#include "VEKFilesystemLib/VEKFILERangeReader.h"
#include "VEKFilesystemLib/VEKFILEManager+Enums.h"
#include "VEKFilesystemLib/VEKFILEManager+Errors.h"

namespace vek {

// File work on URLs. Every failure is a library error or a platform error passed on.
class VEKFILEFileManager {
public:
    virtual ~VEKFILEFileManager() = default;

    // The whole file.
    [[nodiscard]] virtual std::expected<VEKFILEEncodingValueMapper, FileServiceError> readEntireFile(
        const URL& url, const VEKFILEEncoding& encoding) const = 0;
    // A publisher that reads the whole file in pieces once a subscriber asks.
    [[nodiscard]] virtual std::expected<VEKFILEChunkPublisher, FileServiceError> readFileInChunks(
        const URL& url, const VEKFILEEncoding& encoding, std::int64_t chunkSize) const = 0;
    // The bytes from offset (0 or less: the start) for length bytes (0 or less: to the
    // end); both 0 or less reads the whole file.
    [[nodiscard]] virtual std::expected<VEKFILEEncodingValueMapper, FileServiceError> readEntireFile(
        const URL& url, const VEKFILEEncoding& encoding, std::int64_t offset, std::int64_t length) const = 0;
    [[nodiscard]] virtual std::expected<VEKFILEChunkPublisher, FileServiceError> readFileInChunks(
        const URL& url, const VEKFILEEncoding& encoding, std::int64_t chunkSize, std::int64_t offset,
        std::int64_t length) const = 0;
    // Where readEntireFileInPlacedPieces may hand a piece out of order: its distance from
    // the start of the range (a multiple of pieceSize) and its bytes.
    using PlacedPiece = std::function<void(std::uint64_t position, std::span<const std::uint8_t>)>;
    // The bytes readEntireFile(url, byteBuffer, offset, length) gives, handed to `piece`
    // in file order in pieces of `pieceSize` bytes (the last may be shorter); a piece is
    // valid only during its call. `expectedSize` hears first how many bytes there are,
    // as far as known when reading starts (the file may still change). When `placed` is
    // set, the leading whole pieces (as many as that size holds) may go to it instead:
    // from several threads at once, in any order, each piece once, all of them before
    // `piece` hears of the bytes after them. This version hands on what readEntireFile
    // gives and places nothing; a service that reads in pieces holds no more than one
    // piece of the file at a time.
    [[nodiscard]] virtual std::expected<void, FileServiceError> readEntireFileInPlacedPieces(
        const URL& url, std::int64_t offset, std::int64_t length, std::size_t pieceSize,
        const std::function<void(std::uint64_t)>& expectedSize, const PlacedPiece& placed,
        const std::function<void(std::span<const std::uint8_t>)>& piece) const
    {
        (void)placed;
        auto contents = readEntireFile(url, VEKFILEEncoding::byteBuffer(), offset, length);
        if (!contents) {
            return std::unexpected(std::move(contents.error()));
        }
        std::span<const std::uint8_t> bytes = *contents->bytes();
        expectedSize(bytes.size());
        for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
            piece(bytes.subspan(at, std::min(pieceSize, bytes.size() - at)));
        }
        return {};
    }
    // The range readEntireFile(url, byteBuffer, offset, length) reads, open for
    // reads from several threads at once; fails as that read fails when the file
    // cannot be opened. This version reads the range at once and holds it.
    [[nodiscard]] virtual std::expected<std::unique_ptr<const VEKFILERangeReader>, FileServiceError> openRange(
        const URL& url, std::int64_t offset, std::int64_t length) const
    {
        auto contents = readEntireFile(url, VEKFILEEncoding::byteBuffer(), offset, length);
        if (!contents) {
            return std::unexpected(std::move(contents.error()));
        }
        return std::make_unique<const VEKFILEDataRangeReader>(*contents->bytes());
    }
    // Every piece in file order, none placed.
    [[nodiscard]] std::expected<void, FileServiceError> readEntireFileInPieces(
        const URL& url, std::int64_t offset, std::int64_t length, std::size_t pieceSize,
        const std::function<void(std::uint64_t)>& expectedSize,
        const std::function<void(std::span<const std::uint8_t>)>& piece) const
    {
        return readEntireFileInPlacedPieces(url, offset, length, pieceSize, expectedSize, nullptr, piece);
    }
    // The file URL a path names; a path relative to a sandbox directory must stay in it.
    [[nodiscard]] virtual std::expected<URL, VEKFILEFileManagerError> getFileURL(
        std::string_view path, const VEKFILESearchPath& searchPath) const = 0;
    // getFileURL's URL, with getItemAttributes's answer for it when the resolution found
    // that out on the way (the item's attributes it read, or that there is no item): then
    // it is what getItemAttributes of that URL gives at that moment. Without it the caller
    // asks getItemAttributes. This version finds out nothing.
    using ItemAttributes = std::expected<VEKFILEItemAttributeModel, FileServiceError>;
    struct LocatedItem {
        URL url;
        std::optional<ItemAttributes> attributes;
    };
    [[nodiscard]] virtual std::expected<LocatedItem, VEKFILEFileManagerError> locateItem(
        std::string_view path, const VEKFILESearchPath& searchPath) const
    {
        auto url = getFileURL(path, searchPath);
        if (!url) {
            return std::unexpected(std::move(url.error()));
        }
        return LocatedItem{std::move(*url), std::nullopt};
    }
    [[nodiscard]] virtual std::expected<void, FileServiceError> deleteFile(const URL& url) const = 0;
    [[nodiscard]] virtual std::expected<void, FileServiceError> saveFile(
        const URL& url, const VEKFILEEncodingValueMapper& data, bool includeIntermediateDirectories) const = 0;
    [[nodiscard]] virtual std::expected<void, FileServiceError> appendData(
        const VEKFILEEncodingValueMapper& data, const URL& url, bool includeIntermediateDirectories) const = 0;
    [[nodiscard]] virtual std::expected<VEKFILEItemAttributeModel, FileServiceError> getItemAttributes(
        const URL& url) const = 0;
    [[nodiscard]] virtual std::expected<void, FileServiceError> renameItem(const URL& from, const URL& to) const = 0;
    [[nodiscard]] virtual std::expected<void, FileServiceError> copyItem(const URL& from, const URL& to) const = 0;
};

// Directory work on URLs.
class VEKFILEDirectoryManager {
public:
    virtual ~VEKFILEDirectoryManager() = default;

    [[nodiscard]] virtual std::expected<void, FileServiceError> createDirectory(
        const URL& url, bool includeIntermediateDirectories) const = 0;
    // The flag is the recursion flag: true removes the directory with its contents.
    [[nodiscard]] virtual std::expected<void, FileServiceError> removeDirectory(
        const URL& url, bool includeIntermediateDirectories) const = 0;
    // The direct entries, hidden ones included, in no particular order.
    [[nodiscard]] virtual std::expected<std::vector<URL>, FileServiceError> listDirectory(const URL& url) const = 0;
};

// Both halves: what the file plugin holds.
class VEKFILEService : public VEKFILEFileManager, public VEKFILEDirectoryManager {};

}  // namespace vek
