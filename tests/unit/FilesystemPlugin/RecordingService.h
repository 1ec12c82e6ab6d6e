/*
 * Stands between the code under test and a real file service, so that a test can check afterwards
 * which operations were asked for and in what order. Each service method adds one line of text to
 * a shared list, then returns what the wrapped service answers. Opening a range can go further:
 * once a failure position is set, the reader handed back is wrapped so that its later reads fail
 * part way. Set that position before the range is opened, because a reader takes its own copy when
 * it is made.
 */
#pragma once

#include "Platform/Foundation/PosixError.h"
#include "VEKFilesystemLib/VEKFILEManager.h"

#include <cerrno>
#include <optional>

#include <memory>
#include <string>
#include <vector>

namespace vek::test {

// A file service that notes every call, with its arguments, and passes it on
// to a real one: tests see what the plugin asked for and what it never asked.
class RecordingService final : public VEKFILEService {
public:
    // The service must not be null: the methods call through it without a check.
    explicit RecordingService(std::shared_ptr<const VEKFILEService> inner) : inner_(std::move(inner)) {}

    // Entries stand in call order. The list is mutable because the service interface is const, and
    // the methods must still add to it.
    mutable std::vector<std::string> calls;

    std::expected<URL, VEKFILEFileManagerError> getFileURL(std::string_view path,
                                                           const VEKFILESearchPath& searchPath) const override
    {
        // The entry is added before the call is passed on, so an operation that fails is still
        // listed. The other methods keep this order too.
        calls.push_back("getFileURL " + std::string(path));
        return inner_->getFileURL(path, searchPath);
    }
    std::expected<VEKFILEEncodingValueMapper, FileServiceError> readEntireFile(
        const URL& url, const VEKFILEEncoding& encoding) const override
    {
        // This overload logs the bare name, while the one with a range adds more words, so a test
        // can tell which of the two was called.
        calls.push_back("readEntireFile");
        return inner_->readEntireFile(url, encoding);
    }
    std::expected<VEKFILEChunkPublisher, FileServiceError> readFileInChunks(const URL& url,
                                                                           const VEKFILEEncoding& encoding,
                                                                           std::int64_t chunkSize) const override
    {
        calls.push_back("readFileInChunks " + std::to_string(chunkSize));
        return inner_->readFileInChunks(url, encoding, chunkSize);
    }
    std::expected<VEKFILEEncodingValueMapper, FileServiceError> readEntireFile(const URL& url,
                                                                              const VEKFILEEncoding& encoding,
                                                                              std::int64_t offset,
                                                                              std::int64_t length) const override
    {
        // For example, a byte read of 16 bytes at offset 4 gives "readEntireFile bytes 4 16"; any
        // encoding that is not a byte buffer is logged as "text".
        calls.push_back("readEntireFile " + std::string(encoding.isByteBuffer() ? "bytes" : "text") + " " +
                        std::to_string(offset) + " " + std::to_string(length));
        return inner_->readEntireFile(url, encoding, offset, length);
    }
    std::expected<VEKFILEChunkPublisher, FileServiceError> readFileInChunks(const URL& url,
                                                                           const VEKFILEEncoding& encoding,
                                                                           std::int64_t chunkSize,
                                                                           std::int64_t offset,
                                                                           std::int64_t length) const override
    {
        // The order is chunk size, offset, length, as in the parameters. The overload without a
        // range logs the chunk size alone.
        calls.push_back("readFileInChunks " + std::to_string(chunkSize) + " " + std::to_string(offset) + " " +
                        std::to_string(length));
        return inner_->readFileInChunks(url, encoding, chunkSize, offset, length);
    }
    // Reads of the ranges it opens fail (EIO) from this position in the range on.
    std::optional<std::uint64_t> failReadsFrom;

    std::expected<std::unique_ptr<const VEKFILERangeReader>, FileServiceError> openRange(
        const URL& url, std::int64_t offset, std::int64_t length) const override
    {
        // Only the opening is logged. Reads made through the returned reader add no entries.
        calls.push_back("openRange " + std::to_string(offset) + " " + std::to_string(length));
        auto reader = inner_->openRange(url, offset, length);
        // A failed open must return here, since the code below takes the reader out of the result.
        // With no failure position set, the caller gets the wrapped service's own reader.
        if (!reader || !failReadsFrom) {
            return reader;
        }
        // Ownership of the real reader moves into the wrapper, which keeps no reference to this
        // service. Changing failReadsFrom later affects only ranges opened after that.
        return std::make_unique<const FailingReader>(std::move(*reader), *failReadsFrom);
    }
    std::expected<void, FileServiceError> deleteFile(const URL& url) const override
    {
        // The URL is not part of the entry, so a test can check that a delete was asked for, but
        // not of which file.
        calls.push_back("deleteFile");
        return inner_->deleteFile(url);
    }
    std::expected<void, FileServiceError> saveFile(const URL& url, const VEKFILEEncodingValueMapper& data,
                                                   bool includeIntermediateDirectories) const override
    {
        // The flag is spelled out as a word, giving "saveFile true" or "saveFile false". The
        // std::string is needed because two string literals cannot be joined with +.
        calls.push_back("saveFile " + std::string(includeIntermediateDirectories ? "true" : "false"));
        return inner_->saveFile(url, data, includeIntermediateDirectories);
    }
    std::expected<void, FileServiceError> appendData(const VEKFILEEncodingValueMapper& data, const URL& url,
                                                     bool includeIntermediateDirectories) const override
    {
        calls.push_back("appendData " + std::string(includeIntermediateDirectories ? "true" : "false"));
        return inner_->appendData(data, url, includeIntermediateDirectories);
    }
    std::expected<VEKFILEItemAttributeModel, FileServiceError> getItemAttributes(const URL& url) const override
    {
        calls.push_back("getItemAttributes");
        return inner_->getItemAttributes(url);
    }
    std::expected<void, FileServiceError> renameItem(const URL& from, const URL& to) const override
    {
        calls.push_back("renameItem");
        return inner_->renameItem(from, to);
    }
    std::expected<void, FileServiceError> copyItem(const URL& from, const URL& to) const override
    {
        calls.push_back("copyItem");
        return inner_->copyItem(from, to);
    }
    std::expected<void, FileServiceError> createDirectory(const URL& url,
                                                          bool includeIntermediateDirectories) const override
    {
        calls.push_back("createDirectory " + std::string(includeIntermediateDirectories ? "true" : "false"));
        return inner_->createDirectory(url, includeIntermediateDirectories);
    }
    std::expected<void, FileServiceError> removeDirectory(const URL& url,
                                                          bool includeIntermediateDirectories) const override
    {
        calls.push_back("removeDirectory " + std::string(includeIntermediateDirectories ? "true" : "false"));
        return inner_->removeDirectory(url, includeIntermediateDirectories);
    }
    std::expected<std::vector<URL>, FileServiceError> listDirectory(const URL& url) const override
    {
        calls.push_back("listDirectory");
        return inner_->listDirectory(url);
    }

private:
    // Passes reads on, but fails those that reach `from`, as a disk that fails there would.
    class FailingReader final : public VEKFILERangeReader {
    public:
        FailingReader(std::unique_ptr<const VEKFILERangeReader> inner, std::uint64_t from)
            : inner_(std::move(inner)), from_(from)
        {
        }
        // The real size is still reported, so a caller can plan for the whole range and then meet
        // the error midway.
        std::optional<std::uint64_t> expectedSize() const override { return inner_->expectedSize(); }
        std::expected<std::size_t, FileServiceError> readAt(std::uint64_t position,
                                                            std::span<std::uint8_t> buffer) const override
        {
            // A read fails as a whole if its end passes the limit, with no bytes delivered before
            // it. With from_ at 8, a read of 4 bytes at position 4 ends at 8 and passes, while one
            // at position 5 ends at 9 and fails. With from_ at 0, even the first non-empty read
            // fails.
            if (position + buffer.size() > from_) {
                return std::unexpected(FileServiceError(posixError(EIO, "read", "the disk")));
            }
            return inner_->readAt(position, buffer);
        }

    private:
        std::unique_ptr<const VEKFILERangeReader> inner_;
        std::uint64_t from_;
    };

    std::shared_ptr<const VEKFILEService> inner_;
};

}  // namespace vek::test
