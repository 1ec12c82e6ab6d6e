#include "Runtime/RuntimeEnvironment.h"

#include "Runtime/SceneProxy.h"

#include <mutex>

namespace vek {
namespace {

// Installed by main before the loop starts (tests: before each case) and read
// from then on; the mutex only orders that hand-over.
std::mutex environmentMutex;
std::shared_ptr<const RuntimeEnvironment> installedEnvironment;

std::shared_ptr<const RuntimeEnvironment> emptyEnvironment()
{
    auto environment = std::make_shared<RuntimeEnvironment>();
    environment->sceneProxy = std::make_shared<SceneProxy>();
    return environment;
}

}  // namespace

std::shared_ptr<const RuntimeEnvironment> RuntimeEnvironment::current()
{
    std::lock_guard lock(environmentMutex);
    if (!installedEnvironment) {
        installedEnvironment = emptyEnvironment();
    }
    return installedEnvironment;
}

void RuntimeEnvironment::install(std::shared_ptr<const RuntimeEnvironment> environment)
{
    if (environment && !environment->sceneProxy) {
        auto copy = std::make_shared<RuntimeEnvironment>(*environment);
        copy->sceneProxy = std::make_shared<SceneProxy>();
        environment = std::move(copy);
    }
    std::lock_guard lock(environmentMutex);
    installedEnvironment = environment ? std::move(environment) : emptyEnvironment();
}

}  // namespace vek
