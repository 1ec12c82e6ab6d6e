#pragma once

#include "vekshell/JSValue.h"
#include "vekshell/PluginCall.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

class BridgeProtocol;

enum class PluginReturnType { promise, callback };

// How long a method may take. A quick method never blocks and is done in
// microseconds: when its plugin's queue has nothing to do, the bridge runs it
// at once on the thread that delivered the call (the main thread) instead of
// handing it to the queue, which is still one call after another and in call
// order. Anything that may wait (a large file, the network, the user) is not quick.
enum class PluginMethodPace { mayBlock, quick };

// One entry of a plugin's method table.
struct PluginMethod {
    std::string name;
    PluginReturnType returnType = PluginReturnType::promise;
    PluginMethodPace pace = PluginMethodPace::mayBlock;

    PluginMethod(std::string methodName, std::string_view returnTypeName,
                 PluginMethodPace methodPace = PluginMethodPace::mayBlock);
    PluginMethod(std::string methodName, PluginReturnType type, PluginMethodPace methodPace = PluginMethodPace::mayBlock)
        : name(std::move(methodName)), returnType(type), pace(methodPace)
    {
    }
    friend bool operator==(const PluginMethod&, const PluginMethod&) = default;
};

// Identity values every plugin sets before the base initializer runs.
struct PluginIdentity {
    std::string identifier;
    std::string jsName;
    std::vector<PluginMethod> methods;
};

// The base of every plugin. The bridge creates a plugin, runs its load hook
// once, then routes calls to the handlers the plugin exported, on the plugin's
// own serial queue.
class Plugin : public std::enable_shared_from_this<Plugin> {
public:
    using Handler = std::function<void(const PluginCallPtr&)>;

    // Created by a bridge, which the plugin holds weakly.
    Plugin(PluginIdentity identity, std::weak_ptr<BridgeProtocol> bridge, std::string pluginId,
           std::string pluginName);
    // Created plainly: no bridge until one attaches it.
    explicit Plugin(PluginIdentity identity);
    virtual ~Plugin() = default;

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    [[nodiscard]] const std::string& identifier() const noexcept { return identity_.identifier; }
    [[nodiscard]] const std::string& jsName() const noexcept { return identity_.jsName; }
    [[nodiscard]] const std::vector<PluginMethod>& pluginMethods() const noexcept { return identity_.methods; }
    [[nodiscard]] const std::string& pluginId() const noexcept { return pluginId_; }
    [[nodiscard]] const std::string& pluginName() const noexcept { return pluginName_; }

    // Runs once after the plugin is attached, before any call is routed to it.
    virtual void load() {}

    // Permission operations of the base: unimplemented unless a plugin replaces them.
    virtual void checkPermissions(const PluginCallPtr& call);
    virtual void requestPermissions(const PluginCallPtr& call);

    // The handler exported under a method name, or null.
    [[nodiscard]] const Handler* exportedMethod(std::string_view name) const;
    // The method table's entry for a name, or null.
    [[nodiscard]] const PluginMethod* methodEntry(std::string_view name) const;

    // A method the bridge can route: one with both a table entry and a handler.
    struct Route {
        const PluginMethod* method;
        const Handler* handler;
    };
    // The route of a method name, found with one look-up; none when the name
    // lacks a table entry or a handler.
    [[nodiscard]] std::optional<Route> route(std::string_view name) const;

    // Sends an event to the page's listeners; dropped when there is no bridge.
    void notifyListeners(const std::string& eventName, JSObject data, bool retainUntilConsumed = false);

    // This plugin's settings from the configuration, read afresh on every call.
    [[nodiscard]] JSObject getConfig() const;
    [[nodiscard]] std::optional<JSValue> getConfigValue(std::string_view key) const;
    [[nodiscard]] std::optional<JSArray> getConfigArray(std::string_view key) const;
    [[nodiscard]] JSArray getConfigArray(std::string_view key, JSArray defaultValue) const;

    // The bridge; null when the plugin was created plainly or the bridge is gone.
    [[nodiscard]] std::shared_ptr<BridgeProtocol> bridge() const { return bridge_.lock(); }

    // Used by a bridge adopting a plugin created with the plain initializer.
    void attach(std::weak_ptr<BridgeProtocol> bridge, std::string pluginId, std::string pluginName);

protected:
    void exportMethod(std::string name, Handler handler);

    // Exports a member function; the plugin outlives its own method table.
    template <class Derived>
    void exportMethod(std::string name, void (Derived::*member)(const PluginCallPtr&))
    {
        auto* self = static_cast<Derived*>(this);
        exportMethod(std::move(name), Handler([self, member](const PluginCallPtr& call) { (self->*member)(call); }));
    }

private:
    PluginIdentity identity_;
    std::weak_ptr<BridgeProtocol> bridge_;
    std::string pluginId_;
    std::string pluginName_;
    struct Exported {
        Handler handler;
        // The table's entry of the same name, or null; the table does not
        // change after construction.
        const PluginMethod* method;
    };
    // Names by length first: looking one up then compares the bytes of few.
    struct ShorterFirst {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept
        {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        }
    };
    std::map<std::string, Exported, ShorterFirst> exported_;
};

using PluginPtr = std::shared_ptr<Plugin>;

}  // namespace vek
