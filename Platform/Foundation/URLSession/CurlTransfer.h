#pragma once

#include <memory>

namespace vek {

class URLSessionDownloadTask;

// Runs a task's transfer with libcurl on a new thread, which reports to the task and
// ends by itself.
void startCurlTransfer(std::shared_ptr<URLSessionDownloadTask> task);

}  // namespace vek
