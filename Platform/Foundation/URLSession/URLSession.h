#pragma once

#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/URLSession/HTTPURLResponse.h"
#include "Platform/Foundation/URLSession/URLRequest.h"
#include "Platform/Foundation/URLSession/URLSessionConfiguration.h"
#include "Platform/Foundation/URLSession/URLSessionDelegate.h"

#include <functional>
#include <memory>
#include <optional>

namespace vek {

class URLSessionDownloadTask;

// Downloads over HTTP and HTTPS, each into a temporary file, on a worker thread per
// transfer and one that writes its body. What a session reports, to its delegate or to a task's completion handler,
// arrives on the session's delegate queue, never on the main queue. Redirects are
// followed; certificates and host names are always verified; schemes other than http
// and https fail as unsupported.
//
// A session lives while someone holds it or one of its tasks runs, and holds its
// delegate as long as it lives.
class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    // The outcome of a task: the temporary file (removed when the handler returns), the
    // response if one came, and the error if the transfer failed.
    using CompletionHandler = std::function<void(const std::optional<URL>& location,
                                                 const std::shared_ptr<const HTTPURLResponse>& response,
                                                 const std::optional<Error>& error)>;

    // The process's session without delegate, with the default configuration and a
    // delegate queue of its own; made on first use and kept until the process ends.
    [[nodiscard]] static const std::shared_ptr<URLSession>& shared();

    // A session whose delegate queue is `delegateQueue`, or a serial queue of its own when
    // that is null.
    [[nodiscard]] static std::shared_ptr<URLSession> create(URLSessionConfiguration configuration,
                                                            std::shared_ptr<URLSessionDelegate> delegate = nullptr,
                                                            std::shared_ptr<SerialQueue> delegateQueue = nullptr);

    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // A suspended task that reports to the session's delegate.
    [[nodiscard]] std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request);
    // A suspended task that reports its outcome to `completion` alone (the delegate hears
    // only its progress).
    [[nodiscard]] std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request,
                                                                       CompletionHandler completion);

    [[nodiscard]] const URLSessionConfiguration& configuration() const noexcept { return configuration_; }
    [[nodiscard]] const std::shared_ptr<URLSessionDelegate>& delegate() const noexcept { return delegate_; }
    [[nodiscard]] SerialQueue& delegateQueue() const noexcept { return *delegateQueue_; }

private:
    URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
               std::shared_ptr<SerialQueue> delegateQueue);

    URLSessionConfiguration configuration_;
    std::shared_ptr<URLSessionDelegate> delegate_;
    std::shared_ptr<SerialQueue> delegateQueue_;
};

}  // namespace vek
