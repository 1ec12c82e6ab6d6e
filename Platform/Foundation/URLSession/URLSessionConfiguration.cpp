#include "Platform/Foundation/URLSession/URLSessionConfiguration.h"

#include <mutex>

namespace vek {
namespace {

// Written once at start-up, read by every session afterwards.
struct DefaultObserver {
    std::mutex mutex;
    bool installed = false;
    URLSessionConfiguration::RequestObserver observer;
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
    std::lock_guard lock(shared.mutex);
    configuration.requestObserver = shared.observer;
    return configuration;
}

bool URLSessionConfiguration::installDefaultRequestObserver(RequestObserver observer)
{
    auto& shared = defaultObserver();
    std::lock_guard lock(shared.mutex);
    if (shared.installed) {
        return false;
    }
    shared.installed = true;
    shared.observer = std::move(observer);
    return true;
}

}  // namespace vek
