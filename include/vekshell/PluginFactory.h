#pragma once

#include "vekshell/Plugin.h"

#include <functional>
#include <memory>

namespace vek {

class BridgeProtocol;

// Makes one plugin for a bridge. A shell holds one factory per plugin it offers.
using PluginFactory = std::function<PluginPtr(std::weak_ptr<BridgeProtocol> bridge)>;

// The factory of a plugin class with a default constructor: the plugin is made
// with the plain initializer and attached to the bridge under its own
// identifier and JavaScript name.
template <class PluginClass>
[[nodiscard]] PluginFactory makePluginFactory()
{
    return [](std::weak_ptr<BridgeProtocol> bridge) -> PluginPtr {
        auto plugin = std::make_shared<PluginClass>();
        plugin->attach(std::move(bridge), plugin->identifier(), plugin->jsName());
        return plugin;
    };
}

}  // namespace vek
