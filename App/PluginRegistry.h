#pragma once

#include "vekshell/PluginFactory.h"

#include <vector>

namespace vek {

// A factory for every plugin announced with vek_register_plugin (the build
// generates the list).
[[nodiscard]] std::vector<PluginFactory> builtinPluginFactories();

// The plugins of this shell executable: the built-in ones, then those its
// build named (generated from ShellPlugins.cpp.in).
[[nodiscard]] std::vector<PluginFactory> registeredPluginFactories();

}  // namespace vek
