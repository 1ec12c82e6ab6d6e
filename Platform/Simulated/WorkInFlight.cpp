/*
 * Counts running work under one mutex and posts waiting callbacks to the main queue when the count
 * reaches zero.
 */
#include "Platform/Simulated/WorkInFlight.h"

#include "Platform/Dispatch/DispatchQueue.h"

namespace vek {

void WorkInFlight::began()
{
    std::lock_guard lock(mutex_);
    ++running_;
}

void WorkInFlight::ended()
{
    std::vector<std::function<void()>> done;
    {
        std::lock_guard lock(mutex_);
        // With 2 running, the first call leaves 1 and posts nothing; a call at 0 is ignored, so
        // the unsigned count cannot wrap.
        if (running_ > 0 && --running_ == 0) {
            done.swap(waiting_);
        }
    }
    for (auto& block : done) {
        DispatchQueue::main().async(std::move(block));
    }
}

void WorkInFlight::whenNone(std::function<void()> done)
{
    {
        std::lock_guard lock(mutex_);
        if (running_ > 0) {
            waiting_.push_back(std::move(done));
            return;
        }
    }
    DispatchQueue::main().async(std::move(done));
}

bool WorkInFlight::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_ > 0;
}

}  // namespace vek
