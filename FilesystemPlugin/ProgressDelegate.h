#pragma once

#include "FilesystemPlugin/LegacyFilesystemImplementation.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/URLSession/HTTPURLResponse.h"
#include "Platform/Foundation/URLSession/URLSessionDelegate.h"

#include <functional>
#include <memory>
#include <optional>

namespace vek {

// The session delegate of a download that reports progress: passes the written byte
// counts to the emitter, at most one event per 0.1 s while the size is known and every
// one while it is not, and hands the outcome to the completion routine. Only a body that
// the download keeps is counted: none of a response outside 200-299. When the body is
// complete, a count the throttle held back goes out before the completion routine runs,
// so the last event reports every byte written. Its callbacks come from the session's
// delegate queue one at a time, so its fields need no lock.
class ProgressDelegate final : public URLSessionDelegate {
public:
    using Handler = std::function<void(const std::optional<URL>& location,
                                       const std::shared_ptr<const HTTPURLResponse>& response,
                                       const std::optional<Error>& error)>;
    // Seconds since 1970, fractional.
    using Clock = std::function<double()>;

    static constexpr double minimumEmitInterval = 0.1;

    ProgressDelegate(Handler handler, ProgressEmitter emitter, Clock clock = systemTime);

    void didWriteData(URLSessionDownloadTask& task, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                      std::int64_t totalBytesExpectedToWrite) override;
    // Sends what the throttle held back, then calls the handler at once, while the
    // temporary file still exists.
    void didFinishDownloadingTo(URLSessionDownloadTask& task, const URL& location) override;
    // Calls the handler only for an error; success was handled when the file came.
    void didCompleteWithError(URLSessionDownloadTask& task, const std::optional<Error>& error) override;

    // What the fields hold, for tests.
    [[nodiscard]] const std::optional<URL>& downloadLocation() const noexcept { return downloadLocation_; }
    [[nodiscard]] double lastEmitTimestamp() const noexcept { return lastEmitTimestamp_; }

    // Progress after a given number of bytes, with the throttle as the delegate applies
    // it: (total written, total expected).
    void reportWritten(std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);
    // The last count reported, if the throttle held it back.
    void reportHeldBack();

    // Whether the download keeps the body of `response`: one of 200-299, or a response
    // that is not HTTP.
    [[nodiscard]] static bool keepsBody(const HTTPURLResponse* response) noexcept;

    [[nodiscard]] static double systemTime();

private:
    Handler handler_;
    std::optional<URL> downloadLocation_;
    ProgressEmitter emitter_;
    double lastEmitTimestamp_ = 0;
    // The newest counts reported, and whether an event has carried them.
    std::int64_t latestWritten_ = 0;
    std::int64_t latestExpected_ = 0;
    bool latestSent_ = true;
    Clock clock_;
};

}  // namespace vek
