#include "FilesystemPlugin/ProgressDelegate.h"

#include "Platform/Foundation/URLSession/URLSessionDownloadTask.h"

#include <chrono>

namespace vek {

ProgressDelegate::ProgressDelegate(Handler handler, ProgressEmitter emitter, Clock clock)
    : handler_(std::move(handler)), emitter_(std::move(emitter)), clock_(std::move(clock))
{
}

double ProgressDelegate::systemTime()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void ProgressDelegate::didWriteData(URLSessionDownloadTask& /*task*/, std::int64_t /*bytesWritten*/,
                                    std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite)
{
    reportWritten(totalBytesWritten, totalBytesExpectedToWrite);
}

void ProgressDelegate::reportWritten(std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite)
{
    const double now = clock_();
    if (totalBytesExpectedToWrite < 1) {
        // Unknown size: nothing tells how far along the transfer is, so every report counts.
        emitter_(totalBytesWritten, 0);
    } else if (now - lastEmitTimestamp_ >= minimumEmitInterval) {
        emitter_(totalBytesWritten, totalBytesExpectedToWrite);
    } else {
        return;
    }
    lastEmitTimestamp_ = now;
}

void ProgressDelegate::didFinishDownloadingTo(URLSessionDownloadTask& task, const URL& location)
{
    downloadLocation_ = location;
    handler_(downloadLocation_, task.response(), task.error());
}

void ProgressDelegate::didCompleteWithError(URLSessionDownloadTask& task, const std::optional<Error>& error)
{
    if (!error) {
        return;
    }
    handler_(downloadLocation_, task.response(), error);
}

}  // namespace vek
