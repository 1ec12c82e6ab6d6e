#pragma once

#include "Platform/Simulated/SimulatorChannel.h"
#include "Platform/UserNotifications/UNNotificationBackend.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <expected>
#include <string>
#include <vector>

namespace vek {

// The notification centre's system side in the simulator: the permission
// prompt, the list of delivered notifications and what is shown, all driven by
// user actions and reported as platform lines (docs/simulator.md):
//
//   actions  notifications.answerAuthorization, notifications.setAuthorizationStatus,
//            notifications.setDelivered, notification.arrive, notification.respond
//   outputs  notifications.authorizationRequested, notification.presentation,
//            notifications.removeDelivered, notifications.removeAllDelivered
//
// Its state lives on the main queue: requests from other threads are posted
// there, and completions run there. The simulated application is always in front.
class SimulatedNotificationBackend final : public UNNotificationBackend {
public:
    // Registers the backend's actions on `channel`, which must outlive it.
    explicit SimulatedNotificationBackend(SimulatorChannel& channel);

    void requestAuthorization(UNAuthorizationOptions options, AuthorizationCompletion completion) override;
    void getNotificationSettings(SettingsCompletion completion) override;
    void getDeliveredNotifications(DeliveredCompletion completion) override;
    void removeDeliveredNotifications(std::vector<std::string> identifiers) override;
    void removeAllDeliveredNotifications() override;
    [[nodiscard]] bool applicationIsInFront() const override { return true; }
    void present(const UNNotification& notification, UNNotificationPresentationOptions options) override;

private:
    std::expected<void, std::string> answerAuthorization(const nlohmann::json& line);
    std::expected<void, std::string> setAuthorizationStatus(const nlohmann::json& line);
    std::expected<void, std::string> setDelivered(const nlohmann::json& line);
    std::expected<void, std::string> arrive(const nlohmann::json& line);
    std::expected<void, std::string> respond(const nlohmann::json& line);

    SimulatorChannel& channel_;
    // Main queue only.
    long status_ = 0;
    std::deque<AuthorizationCompletion> waitingForAnswer_;
    std::vector<UNNotification> delivered_;
};

// A notification as the simulator's input describes it:
// {"id", "title", "subtitle", "body", "badge", "userInfo"}, each but "id" optional.
[[nodiscard]] std::expected<UNNotification, std::string> notificationFromJSON(const nlohmann::json& json);

}  // namespace vek
