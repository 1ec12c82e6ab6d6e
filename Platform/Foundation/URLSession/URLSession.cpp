/*
 * Creates sessions and the download tasks that belong to them. A session only holds the
 * configuration, the delegate and the queue; a task takes a shared hold on its session when made
 * and reads all three through it.
 */
#include "Platform/Foundation/URLSession/URLSession.h"

#include "Platform/Foundation/URLSession/URLSessionDownloadTask.h"

#include <atomic>

namespace vek {
namespace {

std::uint64_t nextTaskIdentifier()
{
    // One counter serves every session, so identifiers are unique across the process and not just
    // within a session. The first is 1.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

}  // namespace

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       std::shared_ptr<SerialQueue> delegateQueue)
    : configuration_(std::move(configuration)), delegate_(std::move(delegate)), delegateQueue_(std::move(delegateQueue))
{
    // delegateQueue() dereferences this pointer without a check, so it must never stay null.
    if (!delegateQueue_) {
        delegateQueue_ = std::make_shared<SerialQueue>("vek.urlsession");
    }
}

const std::shared_ptr<URLSession>& URLSession::shared()
{
    // The default configuration is copied here on first use; observers installed after that do not
    // reach this session.
    static const std::shared_ptr<URLSession> session = create(URLSessionConfiguration::defaultConfiguration());
    return session;
}

std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration,
                                               std::shared_ptr<URLSessionDelegate> delegate,
                                               std::shared_ptr<SerialQueue> delegateQueue)
{
    // The constructor is private, which rules out make_shared. The session must be owned by a
    // shared_ptr, since downloadTask() calls shared_from_this().
    return std::shared_ptr<URLSession>(
        new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request)
{
    // The null handler is what sends the outcome to the delegate; an empty handler given to the
    // other overload has the same effect.
    return std::shared_ptr<URLSessionDownloadTask>(
        new URLSessionDownloadTask(shared_from_this(), nextTaskIdentifier(), std::move(request), nullptr));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request, CompletionHandler completion)
{
    return std::shared_ptr<URLSessionDownloadTask>(new URLSessionDownloadTask(
        shared_from_this(), nextTaskIdentifier(), std::move(request), std::move(completion)));
}

}  // namespace vek
