/*
 * Base behaviour of a plugin: a table of callable methods, and access to events and settings
 * through the bridge. exportMethod() binds a handler to the entry of the same name in the plugin's
 * identity, and route() returns the two together for a call by name. The bridge is held weakly, so
 * events are dropped and settings are empty when there is none. Both depend on jsName() to tell
 * the bridge which plugin is meant.
 */
#include "Runtime/Plugin.h"

#include "Runtime/BridgeProtocol.h"
#include "Runtime/InstanceConfiguration.h"

#include <algorithm>

namespace vek {

// Only the exact text "callback" selects the callback type; any other text, even an empty one,
// means promise.
PluginMethod::PluginMethod(std::string methodName, std::string_view returnTypeName, PluginMethodPace methodPace)
    : name(std::move(methodName)),
      returnType(returnTypeName == "callback" ? PluginReturnType::callback : PluginReturnType::promise),
      pace(methodPace)
{
}

Plugin::Plugin(PluginIdentity identity, std::weak_ptr<BridgeProtocol> bridge, std::string pluginId,
               std::string pluginName)
    : identity_(std::move(identity)),
      bridge_(std::move(bridge)),
      pluginId_(std::move(pluginId)),
      pluginName_(std::move(pluginName))
{
    exportMethod("checkPermissions", &Plugin::checkPermissions);
    exportMethod("requestPermissions", &Plugin::requestPermissions);
}

// Leaves the bridge and both names empty until attach() supplies them.
Plugin::Plugin(PluginIdentity identity) : Plugin(std::move(identity), {}, {}, {}) {}

void Plugin::attach(std::weak_ptr<BridgeProtocol> bridge, std::string pluginId, std::string pluginName)
{
    bridge_ = std::move(bridge);
    pluginId_ = std::move(pluginId);
    pluginName_ = std::move(pluginName);
}

void Plugin::checkPermissions(const PluginCallPtr& call)
{
    call->unimplemented("checkPermissions is not implemented by " + jsName());
}

void Plugin::requestPermissions(const PluginCallPtr& call)
{
    call->unimplemented("requestPermissions is not implemented by " + jsName());
}

// Exporting a name again replaces its earlier handler, so a plugin can export its own
// checkPermissions over the default one. The stored pointer refers into identity_.methods, so that
// list must not change afterwards. The lookup has to come before the name is moved into the map.
void Plugin::exportMethod(std::string name, Handler handler)
{
    const PluginMethod* method = methodEntry(name);
    exported_.insert_or_assign(std::move(name), Exported{std::move(handler), method});
}

const Plugin::Handler* Plugin::exportedMethod(std::string_view name) const
{
    auto it = exported_.find(name);
    return it == exported_.end() ? nullptr : &it->second.handler;
}

// Stricter than exportedMethod(): a handler whose name the identity doesn't list gives nullopt
// here, though exportedMethod() still finds it.
std::optional<Plugin::Route> Plugin::route(std::string_view name) const
{
    auto it = exported_.find(name);
    if (it == exported_.end() || it->second.method == nullptr) {
        return std::nullopt;
    }
    return Route{it->second.method, &it->second.handler};
}

const PluginMethod* Plugin::methodEntry(std::string_view name) const
{
    auto it = std::find_if(identity_.methods.begin(), identity_.methods.end(),
                           [&](const PluginMethod& m) { return m.name == name; });
    return it == identity_.methods.end() ? nullptr : &*it;
}

void Plugin::notifyListeners(const std::string& eventName, JSObject data, bool retainUntilConsumed)
{
    if (auto b = bridge()) {
        b->triggerEvent(jsName(), eventName, std::move(data), retainUntilConsumed);
    }
}

JSObject Plugin::getConfig() const
{
    auto b = bridge();
    return b ? b->config().pluginConfiguration(jsName()) : JSObject{};
}

// Each call fetches the plugin's settings anew and returns a copy, so nothing points into the
// temporary object.
std::optional<JSValue> Plugin::getConfigValue(std::string_view key) const
{
    auto config = getConfig();
    auto it = config.find(key);
    if (it == config.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<JSArray> Plugin::getConfigArray(std::string_view key) const
{
    auto value = getConfigValue(key);
    // A value of another type is treated like an absent key, so the overload with a default falls
    // back in both cases.
    if (!value || value->asArray() == nullptr) {
        return std::nullopt;
    }
    return *value->asArray();
}

JSArray Plugin::getConfigArray(std::string_view key, JSArray defaultValue) const
{
    return getConfigArray(key).value_or(std::move(defaultValue));
}

}  // namespace vek
