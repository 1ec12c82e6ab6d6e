#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"

#include <cstdint>
#include <optional>

namespace vek {

class URLSessionDownloadTask;

// What a session tells its delegate about its download tasks, on the session's delegate
// queue, one call at a time. For one task the order is: any number of didWriteData, then
// either didFinishDownloadingTo followed by didCompleteWithError with no error, or
// didCompleteWithError with the error alone.
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;

    // Bytes of the body written since the last call, in total, and the total the server
    // announced (-1 when it did not).
    virtual void didWriteData(URLSessionDownloadTask& /*task*/, std::int64_t /*bytesWritten*/,
                              std::int64_t /*totalBytesWritten*/, std::int64_t /*totalBytesExpectedToWrite*/)
    {
    }

    // The body is complete in a temporary file, which is removed when this returns: move
    // it away from within the call to keep it.
    virtual void didFinishDownloadingTo(URLSessionDownloadTask& /*task*/, const URL& /*location*/) {}

    virtual void didCompleteWithError(URLSessionDownloadTask& /*task*/, const std::optional<Error>& /*error*/) {}
};

}  // namespace vek
