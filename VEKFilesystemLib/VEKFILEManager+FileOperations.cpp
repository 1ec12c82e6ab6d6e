#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/ConcurrentPerform.h"
#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/PosixError.h"
#include "Platform/Foundation/SecurityScopedAccess.h"
#include "Platform/Foundation/StringEncoding.h"
#include "VEKFilesystemLib/URL+Extension.h"
#include "VEKFilesystemLib/VEKFILEManager.h"

namespace vek {
namespace {

std::unexpected<FileServiceError> fileNotFound(const URL& url)
{
    return std::unexpected(FileServiceError(VEKFILEFileManagerError::fileNotFound(urlPath(url))));
}

template <class T>
std::unexpected<FileServiceError> failure(T error)
{
    return std::unexpected(FileServiceError(std::move(error)));
}

// The file at `url` opened for reading: fileNotFound when nothing is there, else
// the error of the open.
std::expected<FileHandle, FileServiceError> openExisting(const FileManager& fileManager, const URL& url)
{
    if (!fileManager.fileExists(url)) {
        return fileNotFound(url);
    }
    auto handle = FileHandle::forReadingFrom(url);
    if (!handle) {
        return failure(std::move(handle.error()));
    }
    return std::move(*handle);
}

// How many bytes a range of `length` holds at most: none for no limit (a length below 1).
std::optional<std::uint64_t> rangeLimit(std::int64_t length)
{
    return length >= 1 ? std::optional(static_cast<std::uint64_t>(length)) : std::nullopt;
}

// Fills `buffer` from `at` in the file; the file ending first is ENODATA.
std::expected<void, Error> readAllAt(int descriptor, const std::string& path, std::span<std::uint8_t> buffer,
                                     std::uint64_t at)
{
    auto got = readFullyAt(descriptor, buffer.data(), buffer.size(), at);
    if (!got || *got < buffer.size()) {
        return std::unexpected(posixError(got ? ENODATA : got.error(), "read", path));
    }
    return {};
}

// Threads that read the pieces of one file at once; more share the memory bandwidth
// without gaining.
constexpr std::size_t maxPieceReaders = 8;

// Hands pieces 0 .. count-1 of `pieceSize` bytes from `start` on to `placed`, read by a
// few threads (this one among them) that each take the next piece not yet taken, into a
// buffer of their own that they reuse: a piece is still in the reading core's cache
// when `placed` takes it. Answers how many bytes went out: none when fewer than two
// pieces or threads would share them.
std::expected<std::uint64_t, Error> readPiecesAtOnce(int descriptor, const std::string& path, std::uint64_t start,
                                                     std::size_t pieceSize, std::uint64_t count,
                                                     const VEKFILEService::PlacedPiece& placed)
{
    const std::size_t readers = threadsFor(static_cast<std::size_t>(count), 1, maxPieceReaders);
    if (readers < 2) {
        return 0;
    }
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::optional<Error>> errors(readers);
    auto read = [&](std::size_t reader) {
        auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize);
        for (std::uint64_t index = next++; index < count && !failed; index = next++) {
            const std::uint64_t position = index * pieceSize;
            if (auto got = readAllAt(descriptor, path, {buffer.get(), pieceSize}, start + position); !got) {
                errors[reader] = std::move(got.error());
                failed = true;
                return;
            }
            placed(position, {buffer.get(), pieceSize});
        }
    };
    // A reader whose thread cannot be started finds every piece taken.
    concurrentPerform(readers, read);
    for (auto& error : errors) {
        if (error) {
            return std::unexpected(std::move(*error));
        }
    }
    return count * pieceSize;
}

// Puts `handle` at `start` of its file for a read of a range: false when that is at or
// past the end, which reads nothing (a seek there may not even be possible).
std::expected<bool, Error> seekToRange(FileHandle& handle, std::uint64_t start)
{
    if (start == 0) {
        return true;
    }
    auto end = handle.seekToEnd();
    if (!end) {
        return std::unexpected(std::move(end.error()));
    }
    if (start >= *end) {
        return false;
    }
    if (auto sought = handle.seek(start); !sought) {
        return std::unexpected(std::move(sought.error()));
    }
    return true;
}

}  // namespace

std::expected<VEKFILEEncodingValueMapper, FileServiceError> VEKFILEManager::readEntireFile(
    const URL& url, const VEKFILEEncoding& encoding) const
{
    return readEntireFile(url, encoding, 0, -1);
}

std::expected<VEKFILEEncodingValueMapper, FileServiceError> VEKFILEManager::readEntireFile(
    const URL& url, const VEKFILEEncoding& encoding, std::int64_t offset, std::int64_t length) const
{
    SecurityScopedAccess access(url);
    if (!fileManager_->fileExists(url)) {
        return fileNotFound(url);
    }
    if (offset > 0 || length > 0) {
        return readPartialFile(url, encoding, offset, length);
    }
    if (auto textEncoding = encoding.stringEncoding()) {
        auto text = fileManager_->readString(url, platformEncoding(*textEncoding));
        if (!text) {
            return failure(std::move(text.error()));
        }
        return VEKFILEEncodingValueMapper::string(*textEncoding, std::move(*text));
    }
    auto bytes = fileManager_->readData(url);
    if (!bytes) {
        return failure(std::move(bytes.error()));
    }
    return VEKFILEEncodingValueMapper::byteBuffer(std::move(*bytes));
}

std::expected<VEKFILEEncodingValueMapper, FileServiceError> VEKFILEManager::readPartialFile(
    const URL& url, const VEKFILEEncoding& encoding, std::int64_t offset, std::int64_t length) const
{
    // The handle closes when it goes out of scope, on every way out.
    auto handle = FileHandle::forReadingFrom(url);
    if (!handle) {
        return failure(std::move(handle.error()));
    }
    auto inRange = seekToRange(*handle, static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)));
    if (!inRange) {
        return failure(std::move(inRange.error()));
    }
    const std::uint64_t count = rangeLimit(length).value_or(UINT64_MAX);
    const auto textEncoding = encoding.stringEncoding();
    // ASCII and UTF-8 are kept as they stand: read as text and checked in place.
    if (textEncoding && platformEncoding(*textEncoding) != StringEncoding::utf16) {
        std::expected<std::string, Error> text = std::string();
        if (*inRange) {
            text = handle->readText(count);
        }
        if (!text) {
            return failure(std::move(text.error()));
        }
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
        const bool valid =
            platformEncoding(*textEncoding) == StringEncoding::utf8 ? isValidUTF8(bytes) : isASCII(bytes);
        if (!valid) {
            return failure(VEKFILEFileManagerError::cantDecodeData(*textEncoding));
        }
        return VEKFILEEncodingValueMapper::string(*textEncoding, std::move(*text));
    }
    std::expected<Data, Error> bytes = Data();
    if (*inRange) {
        bytes = handle->read(count);
    }
    if (!bytes) {
        return failure(std::move(bytes.error()));
    }
    if (textEncoding) {
        auto text = decodeString(*bytes, platformEncoding(*textEncoding));
        if (!text) {
            return failure(VEKFILEFileManagerError::cantDecodeData(*textEncoding));
        }
        return VEKFILEEncodingValueMapper::string(*textEncoding, std::move(*text));
    }
    return VEKFILEEncodingValueMapper::byteBuffer(std::move(*bytes));
}

std::expected<void, FileServiceError> VEKFILEManager::readEntireFileInPlacedPieces(
    const URL& url, std::int64_t offset, std::int64_t length, std::size_t pieceSize,
    const std::function<void(std::uint64_t)>& expectedSize, const PlacedPiece& placed,
    const std::function<void(std::span<const std::uint8_t>)>& piece) const
{
    SecurityScopedAccess access(url);
    auto handle = openExisting(*fileManager_, url);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    const auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0));
    const std::optional<std::uint64_t> limit = rangeLimit(length);
    const std::optional<std::uint64_t> rangeSize = regularFileRangeSize(handle->fileDescriptor(), start, limit);
    const bool sized = rangeSize.has_value();
    auto inRange = seekToRange(*handle, start);
    if (!inRange) {
        return failure(std::move(inRange.error()));
    }
    if (!*inRange) {
        expectedSize(0);
        return {};
    }
    std::uint64_t remaining = limit.value_or(UINT64_MAX);
    std::uint64_t expected = rangeSize.value_or(0);
    expectedSize(expected);
    if (placed) {
        const std::uint64_t wholePieces = expected / pieceSize;
        auto read = readPiecesAtOnce(handle->fileDescriptor(), urlPath(url), start, pieceSize, wholePieces, placed);
        if (!read) {
            return failure(std::move(read.error()));
        }
        if (*read > 0) {
            if (auto sought = handle->seek(start + *read); !sought) {
                return failure(std::move(sought.error()));
            }
            remaining -= *read;
            expected -= *read;
        }
    }
    // One buffer for every piece. A file smaller than a piece gets a buffer one byte
    // larger than it, so that its first read already finds the end; should it have
    // grown, the buffer grows to a whole piece.
    std::size_t capacity = sized ? static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, expected + 1)) : pieceSize;
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    std::size_t filled = 0;
    while (remaining > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - filled, remaining));
        auto got = handle->readInto({buffer.get() + filled, want});
        if (!got) {
            return failure(std::move(got.error()));
        }
        filled += *got;
        remaining -= *got;
        const bool atEnd = *got < want || remaining == 0;
        if (!atEnd && filled == capacity && capacity < pieceSize) {
            auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize);
            std::copy_n(buffer.get(), filled, larger.get());
            buffer = std::move(larger);
            capacity = pieceSize;
            continue;
        }
        if (filled > 0 && (filled == pieceSize || atEnd)) {
            piece({buffer.get(), filled});
            filled = 0;
        }
        if (atEnd) {
            break;
        }
    }
    return {};
}

std::expected<std::unique_ptr<const VEKFILERangeReader>, FileServiceError> VEKFILEManager::openRange(
    const URL& url, std::int64_t offset, std::int64_t length) const
{
    SecurityScopedAccess access(url);
    auto handle = openExisting(*fileManager_, url);
    if (!handle) {
        return std::unexpected(std::move(handle.error()));
    }
    const std::optional<std::uint64_t> limit = rangeLimit(length);
    return std::make_unique<const VEKFILEFileRangeReader>(
        std::move(*handle), urlPath(url), static_cast<std::uint64_t>(std::max<std::int64_t>(offset, 0)), limit);
}

std::expected<VEKFILEChunkPublisher, FileServiceError> VEKFILEManager::readFileInChunks(
    const URL& url, const VEKFILEEncoding& encoding, std::int64_t chunkSize) const
{
    return readFileInChunks(url, encoding, chunkSize, 0, -1);
}

std::expected<VEKFILEChunkPublisher, FileServiceError> VEKFILEManager::readFileInChunks(
    const URL& url, const VEKFILEEncoding& encoding, std::int64_t chunkSize, std::int64_t offset,
    std::int64_t length) const
{
    SecurityScopedAccess access(url);
    if (!fileManager_->fileExists(url)) {
        return fileNotFound(url);
    }
    return VEKFILEChunkPublisher(url, chunkSize, encoding, offset, length);
}

std::expected<void, FileServiceError> VEKFILEManager::deleteFile(const URL& url) const
{
    SecurityScopedAccess access(url);
    if (!fileManager_->fileExists(url)) {
        return fileNotFound(url);
    }
    if (auto removed = fileManager_->removeItem(url); !removed) {
        return failure(std::move(removed.error()));
    }
    return {};
}

std::expected<void, FileServiceError> VEKFILEManager::saveFile(const URL& url, const VEKFILEEncodingValueMapper& data,
                                                               bool includeIntermediateDirectories) const
{
    SecurityScopedAccess access(url);
    URL parent = url.deletingLastPathComponent();
    if (!fileManager_->fileExists(parent)) {
        if (!includeIntermediateDirectories) {
            return failure(VEKFILEFileManagerError::missingParentFolder());
        }
        if (auto created = createDirectory(parent, true); !created) {
            return created;
        }
    }
    std::expected<void, Error> written;
    if (const auto* text = std::get_if<VEKFILEEncodingValueMapper::String>(&data.value())) {
        written = fileManager_->writeString(text->value, url, platformEncoding(text->encoding));
    } else {
        written = fileManager_->writeData(*data.bytes(), url);
    }
    if (!written) {
        return failure(std::move(written.error()));
    }
    return {};
}

std::expected<void, FileServiceError> VEKFILEManager::appendData(const VEKFILEEncodingValueMapper& data, const URL& url,
                                                                 bool includeIntermediateDirectories) const
{
    SecurityScopedAccess access(url);
    if (!fileManager_->fileExists(url)) {
        return saveFile(url, data, includeIntermediateDirectories);
    }
    // Only the new bytes are written, at the end. UTF-16 text goes without a byte-order
    // mark: the file already has its own, and a second one would read back as a character.
    Data encoded;
    std::span<const std::uint8_t> bytes;
    if (const auto* text = std::get_if<VEKFILEEncodingValueMapper::String>(&data.value())) {
        auto converted = encodeString(text->value, platformEncoding(text->encoding), ByteOrderMark::omit);
        if (!converted) {
            return failure(VEKFILEFileManagerError::cantDecodeData(text->encoding));
        }
        encoded = std::move(*converted);
        bytes = encoded;
    } else {
        bytes = *data.bytes();
    }
    if (auto appended = fileManager_->appendData(bytes, url); !appended) {
        return failure(std::move(appended.error()));
    }
    return {};
}

std::expected<VEKFILEItemAttributeModel, FileServiceError> VEKFILEManager::getItemAttributes(const URL& url) const
{
    SecurityScopedAccess access(url);
    // The item's own attributes, a link's included, in one walk. Only a link is looked
    // at a second time: one that leads nowhere names no existing item.
    auto attributes = fileManager_->attributesOfItem(url);
    if (!attributes) {
        return fileNotFound(url);
    }
    const auto* type = std::get_if<std::string>(&(*attributes)[FileAttributeKey::type]);
    if (type != nullptr && *type == FileAttributeType::symbolicLink && !fileManager_->fileExists(url)) {
        return fileNotFound(url);
    }
    return VEKFILEItemAttributeModel::create(*attributes);
}

std::expected<void, FileServiceError> VEKFILEManager::renameItem(const URL& from, const URL& to) const
{
    return transferItem(from, to, &FileManager::moveItemReplacingFile);
}

std::expected<void, FileServiceError> VEKFILEManager::copyItem(const URL& from, const URL& to) const
{
    return transferItem(from, to, &FileManager::copyItemReplacingFile);
}

std::expected<void, FileServiceError> VEKFILEManager::transferItem(const URL& from, const URL& to,
                                                                   ItemTransfer transfer) const
{
    SecurityScopedAccess sourceAccess(from);
    if (!fileManager_->fileExists(from)) {
        return fileNotFound(from);
    }
    SecurityScopedAccess destinationAccess(to);
    auto proceed = shouldPerformDualPathOperation(from, to);
    if (!proceed) {
        return std::unexpected(std::move(proceed.error()));
    }
    if (!*proceed) {
        return {};
    }
    if (auto transferred = std::invoke(transfer, *fileManager_, from, to); !transferred) {
        return failure(std::move(transferred.error()));
    }
    return {};
}

bool VEKFILEManager::isSameItem(const URL& a, const URL& b) const
{
    auto first = fileManager_->attributesOfItem(a);
    auto second = fileManager_->attributesOfItem(b);
    if (!first || !second) {
        return false;
    }
    auto number = [](const FileAttributes& attributes, FileAttributeKey key) -> std::optional<std::uint64_t> {
        auto it = attributes.find(key);
        if (it == attributes.end() || !std::holds_alternative<std::uint64_t>(it->second)) {
            return std::nullopt;
        }
        return std::get<std::uint64_t>(it->second);
    };
    auto device = number(*first, FileAttributeKey::systemNumber);
    auto inode = number(*first, FileAttributeKey::systemFileNumber);
    return device && inode && device == number(*second, FileAttributeKey::systemNumber)
        && inode == number(*second, FileAttributeKey::systemFileNumber);
}

std::expected<bool, FileServiceError> VEKFILEManager::shouldPerformDualPathOperation(const URL& from, const URL& to) const
{
    if (from == to) {
        return false;
    }
    // Two spellings of one item ("a.txt" and "b/../a.txt", or another name of the same
    // file): clearing the destination would delete the source itself, so there is
    // nothing to do. (Comparing the URLs alone would lose the file.)
    if (isSameItem(from, to)) {
        return false;
    }
    // A file at the destination is not deleted first: the transfer replaces it in one
    // rename, so that it is whole until the new item is.
    return true;
}

}  // namespace vek
