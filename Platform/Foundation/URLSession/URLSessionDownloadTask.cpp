/*
 * Carries one download from resume() to its reported outcome. The transfer's threads call the
 * transferDid methods, which store what arrived and post to the session's delegate queue, where
 * deliverProgress() and deliverOutcome() call the delegate or the completion handler. Byte counts
 * cross threads in atomics; mutex_ guards the state, response, error, waker and session. The task
 * holds its session until the outcome is out, then lets it go.
 */
#include "Platform/Foundation/URLSession/URLSessionDownloadTask.h"

#include "Platform/Foundation/URLSession/CurlTransfer.h"
#include "Platform/Foundation/URLSession/DownloadBodyFile.h"
#include "Platform/Foundation/URLSession/URLError.h"

#include <utility>

namespace vek {

// hasDelegate_ is declared before session_ and so initialized first, while the session parameter
// has not been moved from yet. Swapping the two members would make it read an empty pointer.
URLSessionDownloadTask::URLSessionDownloadTask(std::shared_ptr<URLSession> session, std::uint64_t identifier,
                                               URLRequest request, URLSession::CompletionHandler completion)
    : identifier_(identifier), request_(std::move(request)), completion_(std::move(completion)),
      hasDelegate_(session && session->delegate()), session_(std::move(session))
{
}

void URLSessionDownloadTask::resume()
{
    // The exchange lets exactly one caller through, even when several threads resume at once.
    if (started_.exchange(true)) {
        return;
    }
    auto session = this->session();
    {
        std::lock_guard lock(mutex_);
        state_ = State::running;
    }
    // Cancelled while suspended: no request goes out, so neither observer is told, and the error
    // still arrives through the delegate queue.
    if (cancelRequested_.load()) {
        transferDidEnd(nullptr, nullptr, urlError(URLErrorCode::cancelled));
        return;
    }
    if (session && session->configuration().requestObserver) {
        session->configuration().requestObserver(request_);
        // Must be set before the transfer starts, because the delegate queue reads it without a
        // lock when the outcome is delivered.
        endObserver_ = session->configuration().taskEndObserver;
    }
    startCurlTransfer(shared_from_this());
}

void URLSessionDownloadTask::cancel()
{
    // The flag is set before the waker runs, so a transfer that wakes finds it. Without a waker
    // installed, the flag alone records the request.
    cancelRequested_.store(true);
    std::lock_guard lock(mutex_);
    if (cancelWaker_) {
        // Runs with mutex_ held, so the waker must not call methods of this task that lock it,
        // such as state(). In return, once setCancelWaker(nullptr) has returned, the old waker is
        // neither running nor called again.
        cancelWaker_();
    }
}

void URLSessionDownloadTask::setCancelWaker(std::function<void()> waker)
{
    std::lock_guard lock(mutex_);
    cancelWaker_ = std::move(waker);
}

std::shared_ptr<const HTTPURLResponse> URLSessionDownloadTask::response() const
{
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<Error> URLSessionDownloadTask::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

URLSessionDownloadTask::State URLSessionDownloadTask::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

std::shared_ptr<URLSession> URLSessionDownloadTask::session() const
{
    std::lock_guard lock(mutex_);
    return session_;
}

void URLSessionDownloadTask::transferDidWrite(std::int64_t totalBytesWritten, std::int64_t totalBytesExpected)
{
    // Stored before any early return, so counts that are not reported now are still there for the
    // next delivery.
    written_.store(totalBytesWritten);
    expected_.store(totalBytesExpected);
    if (!hasDelegate_) {
        return;  // nobody to tell; the outcome is reported on its own
    }
    // Reports are spaced a little so that a fast transfer does not wake the delegate queue
    // for every read; counts held back go out with the next report or before the outcome.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport_ < minimumReportInterval) {
        return;
    }
    if (progressPending_.exchange(true)) {
        return;  // the report already waiting will read the newest counts
    }
    lastReport_ = now;
    if (auto session = this->session()) {
        session->delegateQueue().async([self = shared_from_this()] { self->deliverProgress(); });
    }
}

void URLSessionDownloadTask::deliverProgress()
{
    // Clear the flag before reading, so that counts stored after the read post anew.
    progressPending_.store(false);
    const std::int64_t total = written_.load();
    const std::int64_t expected = expected_.load();
    if (total == delivered_) {
        return;
    }
    // The delegate gets the difference from the last report: with 1000 delivered and 5000 written,
    // it hears 4000 new bytes and 5000 in total.
    const std::int64_t delta = total - delivered_;
    delivered_ = total;
    auto session = this->session();
    if (session && session->delegate()) {
        session->delegate()->didWriteData(*this, delta, total, expected);
    }
}

void URLSessionDownloadTask::transferDidReceiveResponse(std::shared_ptr<const HTTPURLResponse> response)
{
    std::lock_guard lock(mutex_);
    response_ = std::move(response);
}

void URLSessionDownloadTask::transferDidEnd(std::shared_ptr<DownloadBodyFile> bodyFile,
                                            std::shared_ptr<const HTTPURLResponse> response,
                                            std::optional<Error> error)
{
    auto session = this->session();
    if (!session) {
        return;  // the body file goes with its last owner
    }
    // The closure holds both the task and the session, so they outlive the transfer's own threads
    // until the outcome is delivered.
    session->delegateQueue().async([self = shared_from_this(), session, bodyFile = std::move(bodyFile),
                                    response = std::move(response), error = std::move(error)] {
        {
            std::lock_guard lock(self->mutex_);
            // Replaces what transferDidReceiveResponse() stored, even with null.
            self->response_ = response;
        }
        self->deliverOutcome(session, bodyFile.get(), error);
    });
}

void URLSessionDownloadTask::deliverOutcome(const std::shared_ptr<URLSession>& session, DownloadBodyFile* bodyFile,
                                            const std::optional<Error>& error)
{
    // Sends out counts held back by the report interval, so the last progress call comes before
    // the outcome.
    deliverProgress();
    const auto& delegate = session->delegate();
    std::optional<URL> location;
    if (bodyFile && !error) {
        location = URL::fileURL(bodyFile->path());
    }
    // Takes the lock only for the two writes. Holding it during the callbacks would deadlock a
    // handler that calls state(), error() or response().
    auto finish = [&] {
        std::lock_guard lock(mutex_);
        error_ = error;
        state_ = State::completed;
    };
    if (completion_) {
        // The task already reads as completed inside the handler. On the delegate path it still
        // reads as running during didFinishDownloadingTo and as completed in didCompleteWithError.
        finish();
        completion_(location, response(), error);
    } else if (delegate) {
        if (location) {
            delegate->didFinishDownloadingTo(*this, *location);
        }
        finish();
        if (bodyFile) {
            bodyFile->remove();
        }
        delegate->didCompleteWithError(*this, error);
    } else {
        finish();
    }
    if (bodyFile) {
        bodyFile->remove();
    }
    {
        std::lock_guard lock(mutex_);
        // From here session() answers null and a further transferDidEnd() does nothing; the
        // session parameter keeps the object alive for the rest of this call.
        session_.reset();
    }
    // Comes last, after the callbacks and the file's removal, and empties the member so the
    // observer is told once.
    if (auto ended = std::exchange(endObserver_, nullptr)) {
        ended();
    }
}

}  // namespace vek
