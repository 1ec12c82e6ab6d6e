#pragma once

#include "Runtime/Bridge.h"
#include "Runtime/InstanceConfiguration.h"
#include "Runtime/WebView.h"

#include <memory>
#include <vector>

namespace vek {

class SceneProxy;

// What the runtime works with, installed by main once before the application
// loop starts and never changed while it runs: the configuration, the factory
// of the web view each bridge view controller shows, the factories of the
// plugins each bridge gets, and the shared scene proxy.
struct RuntimeEnvironment {
    InstanceConfiguration configuration;
    WebViewFactory webViewFactory;
    std::vector<Bridge::PluginFactory> pluginFactories;
    std::shared_ptr<SceneProxy> sceneProxy;

    // The installed environment; an empty one (no web view, no plugins, a scene
    // proxy without observers) when none was installed.
    [[nodiscard]] static std::shared_ptr<const RuntimeEnvironment> current();

    // Main installs the environment before the loop; a test installs its own
    // before each case. Not for use while the loop runs.
    static void install(std::shared_ptr<const RuntimeEnvironment> environment);
};

}  // namespace vek
