/*
 * Turns a download task's callbacks into throttled progress events and a completion call. Each
 * counted write report replaces the latest counts and is either emitted or left pending, and the
 * finish callback flushes a pending one before it calls the handler. The error callback passes on
 * the location stored by the finish callback, or none if no file came.
 */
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

void ProgressDelegate::didWriteData(URLSessionDownloadTask& task, std::int64_t /*bytesWritten*/,
                                    std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite)
{
    if (!keepsBody(task.response().get())) {
        return;  // an error page: it is not stored, so it is no progress
    }
    reportWritten(totalBytesWritten, totalBytesExpectedToWrite);
}

void ProgressDelegate::reportWritten(std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite)
{
    latestWritten_ = totalBytesWritten;
    latestExpected_ = totalBytesExpectedToWrite;
    latestSent_ = false;
    const double now = clock_();
    if (totalBytesExpectedToWrite < 1) {
        // Unknown size: nothing tells how far along the transfer is, so every report counts.
        emitter_(totalBytesWritten, 0);
    } else if (now - lastEmitTimestamp_ >= minimumEmitInterval) {
        // After an event at 10.00 s, a report at 10.04 is held and one at 10.12 goes out. The
        // timestamp starts at 0, so with the system clock the first report passes.
        emitter_(totalBytesWritten, totalBytesExpectedToWrite);
    } else {
        // The counts stay marked unsent, so reportHeldBack can still deliver them.
        return;
    }
    latestSent_ = true;
    lastEmitTimestamp_ = now;
}

void ProgressDelegate::reportHeldBack()
{
    // True from the start, so a download without any counted write emits nothing here.
    if (latestSent_) {
        return;
    }
    emitter_(latestWritten_, latestExpected_ < 1 ? 0 : latestExpected_);
    latestSent_ = true;
    lastEmitTimestamp_ = clock_();
}

bool ProgressDelegate::keepsBody(const HTTPURLResponse* response) noexcept
{
    return response == nullptr || (response->statusCode() >= 200 && response->statusCode() <= 299);
}

void ProgressDelegate::didFinishDownloadingTo(URLSessionDownloadTask& task, const URL& location)
{
    downloadLocation_ = location;
    const auto response = task.response();
    if (keepsBody(response.get())) {
        reportHeldBack();
    }
    handler_(downloadLocation_, response, task.error());
}

void ProgressDelegate::didCompleteWithError(URLSessionDownloadTask& task, const std::optional<Error>& error)
{
    // Without this return, a success would run the handler again after didFinishDownloadingTo.
    if (!error) {
        return;
    }
    handler_(downloadLocation_, task.response(), error);
}

}  // namespace vek
