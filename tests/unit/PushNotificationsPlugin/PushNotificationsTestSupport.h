/*
 * Stands in for the runtime bridge in plugin tests: it serves the settings given at construction
 * and keeps the events a plugin triggers, in order, for the test to read. It has no view
 * controller and discards log lines.
 */
#pragma once

#include "Runtime/BridgeProtocol.h"
#include "Runtime/InstanceConfiguration.h"
#include "Runtime/NotificationRouter.h"

#include <mutex>
#include <string>
#include <vector>

namespace vek::test {

// A bridge that records the events plugins send and serves a configuration.
class RecordingBridge final : public BridgeProtocol {
public:
    struct Event {
        std::string plugin;
        std::string name;
        JSObject data;
        bool retained;
    };

    explicit RecordingBridge(JSObject pushSettings = {})
    {
        // Settings are nested under the plugin's JavaScript name; a plugin with another name would
        // not find them here.
        config_.plugins = JSObject{{"PushNotifications", JSValue(std::move(pushSettings))}};
    }

    [[nodiscard]] std::shared_ptr<UIViewController> viewController() const override { return nullptr; }
    [[nodiscard]] const InstanceConfiguration& config() const override { return config_; }
    [[nodiscard]] NotificationRouter& notificationRouter() override { return router_; }
    void triggerEvent(const std::string& plugin, const std::string& name, JSObject data, bool retained) override
    {
        std::lock_guard lock(mutex_);
        events_.push_back(Event{plugin, name, std::move(data), retained});
    }
    void log(std::string_view) override {}

    // Returns a copy made under the lock, so a later event does not change what the caller holds.
    [[nodiscard]] std::vector<Event> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    InstanceConfiguration config_;
    NotificationRouter router_;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

}  // namespace vek::test
