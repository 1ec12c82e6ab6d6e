#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Foundation/URL.h"
#include "Platform/Streams/Publisher.h"
#include "VEKFilesystemLib/VEKFILEManager+Enums.h"
#include "VEKFilesystemLib/VEKFILEManager+Errors.h"

namespace vek {

// Reads a file, or a byte range of it, in pieces of chunkSize bytes and hands each piece
// to the subscriber as soon as it is read; only one piece is held at a time.
//
// Nothing is read before the first request. A request for any demand above none then
// delivers, on the calling thread and before it returns, every remaining piece in file
// order followed by exactly one completion: finished at the end of the range or file,
// or a failure. Each piece is decoded on its own (pieces are not aligned to characters).
// Later requests are answered with the failure "Can't read file.". Each subscriber gets
// its own subscription with its own file handle, opened when it subscribes and closed
// when the subscription is cancelled or released.
class VEKFILEChunkPublisher final : public Publisher<VEKFILEEncodingValueMapper, FileServiceError> {
public:
    // offset 0 or less: from the start; length 0 or less: to the end of the file.
    VEKFILEChunkPublisher(URL url, std::int64_t chunkSize, VEKFILEEncoding encoding, std::int64_t offset,
                          std::int64_t length);

    void receive(std::shared_ptr<SubscriberType> subscriber) const override;

    [[nodiscard]] const URL& url() const noexcept { return url_; }
    [[nodiscard]] std::int64_t chunkSize() const noexcept { return chunkSize_; }
    [[nodiscard]] const VEKFILEEncoding& encoding() const noexcept { return encoding_; }
    [[nodiscard]] std::int64_t offset() const noexcept { return offset_; }
    [[nodiscard]] std::int64_t length() const noexcept { return length_; }

private:
    URL url_;
    std::int64_t chunkSize_;
    VEKFILEEncoding encoding_;
    std::int64_t offset_;
    std::int64_t length_;
};

}  // namespace vek
