#pragma once

#include "Platform/Foundation/JSValue.h"

#include <memory>
#include <string>
#include <string_view>

namespace vek {

class UIViewController;
class NotificationRouter;
struct InstanceConfiguration;

// What a plugin may reach of the bridge it is attached to.
class BridgeProtocol {
public:
    virtual ~BridgeProtocol() = default;

    // The view controller the web view lives in; null when there is none.
    [[nodiscard]] virtual std::shared_ptr<UIViewController> viewController() const = 0;
    [[nodiscard]] virtual const InstanceConfiguration& config() const = 0;
    [[nodiscard]] virtual NotificationRouter& notificationRouter() = 0;

    // Sends an event to the page's listeners of one plugin. A retained event
    // with no listener waits until the first listener for it is added.
    virtual void triggerEvent(const std::string& pluginJsName, const std::string& eventName, JSObject data,
                              bool retainUntilConsumed) = 0;

    // One line of the runtime's log.
    virtual void log(std::string_view line) = 0;
};

}  // namespace vek
