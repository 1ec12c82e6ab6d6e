#pragma once

#include "Platform/Dispatch/SerialQueue.h"
#include "Runtime/BridgeProtocol.h"
#include "Runtime/BridgeTransport.h"
#include "Runtime/CallMessage.h"
#include "Runtime/InstanceConfiguration.h"
#include "Runtime/NotificationRouter.h"
#include "Runtime/Plugin.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// Routes the page's calls to plugins and their answers back. Every plugin has
// its own serial queue: its calls run there, one after another, in arrival
// order. Every message is answered: unknown plugins and methods are settled as
// unimplemented, malformed messages with an error.
class Bridge final : public BridgeProtocol, public std::enable_shared_from_this<Bridge> {
public:
    // Makes a plugin attached to a bridge.
    using PluginFactory = std::function<PluginPtr(std::weak_ptr<BridgeProtocol> bridge)>;

    [[nodiscard]] static std::shared_ptr<Bridge> create(InstanceConfiguration config,
                                                        std::shared_ptr<BridgeTransport> transport);
    ~Bridge() override;

    // Creates the plugin, runs its load hook on the calling thread and makes it
    // reachable under its JavaScript name. A later plugin of the same name
    // replaces the earlier one.
    PluginPtr registerPlugin(const PluginFactory& factory);
    // Adopts a plugin made with the plain initializer.
    void registerPlugin(PluginPtr plugin);

    [[nodiscard]] PluginPtr plugin(std::string_view jsName) const;
    [[nodiscard]] std::vector<std::string> pluginNames() const;

    // A message from the page: JSON text, or the value already parsed.
    void handleMessage(std::string_view text);
    void handleMessage(const JSValue& message);
    void dispatch(CallMessage message);

    // Runs `done` on the main queue once everything submitted so far to the
    // plugin queues and to the main queue has run, following work those
    // blocks passed on between the queues.
    void whenIdle(std::function<void()> done);

    // Forgets the page's listeners (a new page has none); retained events stay.
    void resetListeners();

    void setViewController(std::weak_ptr<UIViewController> viewController);

    // BridgeProtocol
    [[nodiscard]] std::shared_ptr<UIViewController> viewController() const override;
    [[nodiscard]] const InstanceConfiguration& config() const override { return config_; }
    [[nodiscard]] NotificationRouter& notificationRouter() override { return router_; }
    void triggerEvent(const std::string& pluginJsName, const std::string& eventName, JSObject data,
                      bool retainUntilConsumed) override;
    void log(std::string_view line) override;

    [[nodiscard]] BridgeTransport& transport() const { return *transport_; }

private:
    Bridge(InstanceConfiguration config, std::shared_ptr<BridgeTransport> transport);

    struct Entry {
        PluginPtr plugin;
        std::shared_ptr<SerialQueue> queue;
    };

    [[nodiscard]] PluginCallPtr makeCall(CallMessage message) const;
    void handleParsed(std::expected<CallMessage, MalformedMessage> parsed);
    void answerMalformed(MalformedMessage malformed);
    // Listener bookkeeping the bridge answers itself; true when `call` was one.
    bool handleListenerCall(const PluginCallPtr& call);
    void drainRound(int roundsLeft, std::function<void()> done);

    InstanceConfiguration config_;
    std::shared_ptr<BridgeTransport> transport_;
    NotificationRouter router_;

    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> plugins_;
    std::weak_ptr<UIViewController> viewController_;
    // plugin -> event -> number of listeners
    std::map<std::string, std::map<std::string, int>, std::less<>> listeners_;
    // plugin -> event -> events waiting for their first listener
    std::map<std::string, std::map<std::string, std::vector<JSObject>>, std::less<>> retained_;
};

// The code of a call whose message could not be understood.
inline constexpr const char* invalidMessageCode = "INVALID_MESSAGE";

}  // namespace vek
