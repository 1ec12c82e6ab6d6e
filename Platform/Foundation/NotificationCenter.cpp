/*
 * Keeps a mutex-guarded list of observations and runs the callbacks registered under a name when a
 * notification of that name is posted.
 */
#include "Platform/Foundation/NotificationCenter.h"

#include <algorithm>

namespace vek {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: plugins on worker threads may still remove their
    // observers while the process exits.
    static auto* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::addObserver(const void* observer, std::string name, Block block)
{
    std::lock_guard lock(mutex_);
    observations_.push_back(Observation{observer, std::move(name), std::move(block)});
}

void NotificationCenter::removeObserver(const void* observer)
{
    std::lock_guard lock(mutex_);
    // The pointer is only compared, never followed; without a match nothing changes.
    std::erase_if(observations_, [observer](const Observation& o) { return o.observer == observer; });
}

void NotificationCenter::post(Notification notification) const
{
    // The blocks are copied out because mutex_ is not recursive: a block that added an observer
    // under the lock would deadlock.
    std::vector<Block> blocks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& o : observations_) {
            if (o.name == notification.name) {
                blocks.push_back(o.block);
            }
        }
    }
    for (const auto& block : blocks) {
        // An exception from a block reaches the poster, and the blocks after it do not run.
        block(notification);
    }
}

void NotificationCenter::post(std::string name, std::any object) const
{
    post(Notification{std::move(name), std::move(object)});
}

std::size_t NotificationCenter::observationCount() const
{
    std::lock_guard lock(mutex_);
    return observations_.size();
}

}  // namespace vek
