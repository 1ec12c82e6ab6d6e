#pragma once

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URLSession/HTTPURLResponse.h"
#include "Platform/Foundation/URLSession/URLRequest.h"
#include "Platform/Foundation/URLSession/URLSession.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vek {

class DownloadBodyFile;

// One download of a session. Made suspended; resume() starts the transfer on a worker
// thread of its own, which keeps the task and its session alive until the outcome has
// been reported on the delegate queue.
class URLSessionDownloadTask : public std::enable_shared_from_this<URLSessionDownloadTask> {
public:
    enum class State { suspended, running, completed };

    URLSessionDownloadTask(const URLSessionDownloadTask&) = delete;
    URLSessionDownloadTask& operator=(const URLSessionDownloadTask&) = delete;

    // Starts the transfer; later calls do nothing. The configuration's request observer
    // hears of the request first, on this thread.
    void resume();
    // A running transfer stops and fails as cancelled; a suspended task completes with
    // that error when resumed. Any thread.
    void cancel();

    [[nodiscard]] std::uint64_t taskIdentifier() const noexcept { return identifier_; }
    [[nodiscard]] const URLRequest& originalRequest() const noexcept { return request_; }
    // The response once its headers have come, as the delegate queue sees it.
    [[nodiscard]] std::shared_ptr<const HTTPURLResponse> response() const;
    [[nodiscard]] std::optional<Error> error() const;
    [[nodiscard]] State state() const;

    // Used by the body's writer, from one thread at a time: bytes written so far and the
    // size announced (-1 unknown). Reports are at least 5 ms apart and coalesce while one
    // is waiting on the delegate queue; nothing is reported to a session without delegate.
    void transferDidWrite(std::int64_t totalBytesWritten, std::int64_t totalBytesExpected);
    // Used by the transfer worker when the headers of a final response (not an interim or
    // a redirect followed) are complete, before any of its body: response() answers it
    // from then on, so that whoever hears of the body's bytes knows whose they are.
    void transferDidReceiveResponse(std::shared_ptr<const HTTPURLResponse> response);
    // Used by the transfer worker: called by cancel() (on the cancelling thread, so it
    // must return at once) to interrupt the transfer's wait; null stops that.
    void setCancelWaker(std::function<void()> waker);
    // Used by the transfer, once: the body file (none when the transfer failed
    // before it had one), the response and the error. Reports them on the delegate queue,
    // then removes the file and releases it.
    void transferDidEnd(std::shared_ptr<DownloadBodyFile> bodyFile, std::shared_ptr<const HTTPURLResponse> response,
                        std::optional<Error> error);
    [[nodiscard]] bool isCancelRequested() const noexcept { return cancelRequested_.load(); }
    [[nodiscard]] std::shared_ptr<URLSession> session() const;

private:
    friend class URLSession;
    URLSessionDownloadTask(std::shared_ptr<URLSession> session, std::uint64_t identifier, URLRequest request,
                           URLSession::CompletionHandler completion);

    // On the delegate queue.
    void deliverProgress();
    void deliverOutcome(const std::shared_ptr<URLSession>& session, DownloadBodyFile* bodyFile,
                        const std::optional<Error>& error);

    const std::uint64_t identifier_;
    const URLRequest request_;
    const URLSession::CompletionHandler completion_;
    // Set when the request went out; told once the outcome is delivered.
    URLSessionConfiguration::TaskEndObserver endObserver_;

    std::atomic<bool> started_{false};
    std::atomic<bool> cancelRequested_{false};
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> expected_{-1};
    std::atomic<bool> progressPending_{false};
    const bool hasDelegate_;
    static constexpr std::chrono::milliseconds minimumReportInterval{5};
    std::chrono::steady_clock::time_point lastReport_{};  // body writer only
    std::int64_t delivered_ = 0;  // delegate queue only

    mutable std::mutex mutex_;
    std::shared_ptr<URLSession> session_;  // released once the outcome is reported
    std::shared_ptr<const HTTPURLResponse> response_;
    std::optional<Error> error_;
    std::function<void()> cancelWaker_;
    State state_ = State::suspended;
};

}  // namespace vek
