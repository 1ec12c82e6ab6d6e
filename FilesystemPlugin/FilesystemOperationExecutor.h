#pragma once

#include "FilesystemPlugin/FilesystemError.h"
#include "FilesystemPlugin/FilesystemOperation.h"
#include "Platform/Streams/AnyCancellable.h"
#include "vekshell/PluginCall.h"
#include "VEKFilesystemLib/VEKFILEManager+Protocols.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vek {

// Performs one operation through the file service and settles its call: on
// success the keep-alive flag is set to false and the call resolved with the
// operation's result; a failure is mapped to a FilesystemError and rejects
// the call, leaving the flag alone. Everything happens on the calling thread.
//
// A chunked read resolves the call once per piece (keep-alive true), then once
// with {"data": ""} (keep-alive false), or rejects it; its subscription is kept
// in the executor, and the stream's completion handler keeps the executor alive
// until the stream has ended.
class FilesystemOperationExecutor final : public std::enable_shared_from_this<FilesystemOperationExecutor> {
public:
    [[nodiscard]] static std::shared_ptr<FilesystemOperationExecutor> create(
        std::shared_ptr<const VEKFILEService> service);

    void execute(FilesystemOperation operation, const PluginCallPtr& call);

    // execute() without an executor made for each call: only a chunked read, whose
    // stream keeps its executor alive, gets one; every other operation is performed and
    // its call settled right away.
    static void run(const std::shared_ptr<const VEKFILEService>& service, FilesystemOperation operation,
                    const PluginCallPtr& call);

    // The chunk size a chunked read asks the file service for. Base64 pieces
    // must hold a multiple of three bytes so that their texts join into the
    // text of the whole range: c becomes c - c % 3 + 3 (so 3 gives 6, 4 gives
    // 6, 0 gives 3, -3 gives 0). Text reads keep c. None when the result
    // would not fit in 64 bits.
    [[nodiscard]] static std::optional<std::int64_t> adjustedChunkSize(std::int64_t chunkSize,
                                                                       const VEKFILEEncoding& encoding) noexcept;

    // The plugin error for a failure of an operation: the operation's method
    // and the absolute string of the URL it reports (the source of a rename or
    // copy, the directory of a listing).
    [[nodiscard]] static FilesystemError mapError(const FileServiceError& error, const FilesystemOperation& operation);
    [[nodiscard]] static FilesystemError mapError(const FileServiceError& error, std::string path, VEKFileMethod method);

    // The subscriptions of chunked reads run by this executor.
    [[nodiscard]] std::size_t subscriptionCount() const noexcept { return cancellables_.size(); }

private:
    explicit FilesystemOperationExecutor(std::shared_ptr<const VEKFILEService> service) : service_(std::move(service)) {}

    // The result object of a successful operation; none for "resolve with no data".
    [[nodiscard]] static std::expected<std::optional<JSObject>, FileServiceError> perform(
        const VEKFILEService& service, const FilesystemOperation& operation);
    // Performs an operation other than a chunked read and settles its call.
    static void settle(const VEKFILEService& service, const FilesystemOperation& operation, const PluginCallPtr& call);
    [[nodiscard]] std::expected<void, FilesystemError> processFileInChunks(
        const FilesystemOperation::ReadFileInChunks& read, const FilesystemOperation& operation,
        const PluginCallPtr& call);

    std::shared_ptr<const VEKFILEService> service_;
    std::vector<AnyCancellable> cancellables_;
};

}  // namespace vek
