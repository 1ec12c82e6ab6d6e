#pragma once

#include "Runtime/Bridge.h"

#include <vector>

namespace vek {

// A factory for every plugin announced with vek_register_plugin (the build
// generates the list): each makes its plugin with the plain initializer and
// attaches it to the bridge under the plugin's own identifier and name.
[[nodiscard]] std::vector<Bridge::PluginFactory> registeredPluginFactories();

}  // namespace vek
