/*
 * Keeps the process-wide observers and copies them into each default configuration. Installation
 * has to come first: a configuration made earlier keeps its empty observers, because it holds
 * copies.
 */
#include "Platform/Foundation/URLSession/URLSessionConfiguration.h"

#include <mutex>

namespace vek {
namespace {

// Written once at start-up, read by every session afterwards.
struct DefaultObserver {
    std::mutex mutex;
    // Kept apart from the observer itself, so that installing an empty observer still uses up the
    // one installation.
    bool installed = false;
    URLSessionConfiguration::RequestObserver observer;
    URLSessionConfiguration::TaskEndObserver ended;
};

DefaultObserver& defaultObserver()
{
    // Never destroyed: transfers on worker threads may outlive main().
    static auto* instance = new DefaultObserver;
    return *instance;
}

}  // namespace

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration()
{
    URLSessionConfiguration configuration;
    auto& shared = defaultObserver();
    // Both observers are copied under one lock, so a configuration never gets one of the pair
    // without the other.
    std::lock_guard lock(shared.mutex);
    configuration.requestObserver = shared.observer;
    configuration.taskEndObserver = shared.ended;
    return configuration;
}

bool URLSessionConfiguration::installDefaultRequestObserver(RequestObserver observer, TaskEndObserver ended)
{
    auto& shared = defaultObserver();
    std::lock_guard lock(shared.mutex);
    if (shared.installed) {
        return false;
    }
    shared.installed = true;
    shared.observer = std::move(observer);
    shared.ended = std::move(ended);
    return true;
}

}  // namespace vek
