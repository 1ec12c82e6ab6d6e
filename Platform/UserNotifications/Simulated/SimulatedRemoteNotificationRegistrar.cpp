/*
 * Reports registration and badge requests as channel lines and turns the driver's outcome lines
 * into posts on the default notification centre. When there is a push provider, the same requests
 * go to it after they are reported; its outcome is posted through postRegistrationOutcome and its
 * pushes enter the current user notification centre as arrivals. The driver's two actions stay
 * available in either case. No registration state is kept, so repeated requests are reported and
 * forwarded again.
 */
#include "Platform/UserNotifications/Simulated/SimulatedRemoteNotificationRegistrar.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/UserNotifications/UNUserNotificationCenter.h"
#include "Platform/Foundation/JSValue.h"

#include <optional>

namespace vek {
namespace {

// Reads two digits per byte: "0aff" gives 0 * 16 + 10 = 10 and 15 * 16 + 15 = 255. An odd length
// or a character that is no hexadecimal digit gives none, while an empty string gives empty data,
// which is a valid result.
std::optional<Data> bytesFromHex(const std::string& hex)
{
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    Data bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigitValue(hex[i]);
        const int low = hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::string name(std::string_view n)
{
    return std::string(n);
}

}  // namespace

SimulatedRemoteNotificationRegistrar::SimulatedRemoteNotificationRegistrar(SimulatorChannel& channel,
                                                                           std::shared_ptr<PushProvider> provider)
    : channel_(channel), provider_(std::move(provider))
{
    // The first key found among "tokenHex", "token" and "object" decides and later ones are
    // ignored, so a bad "tokenHex" is an error even beside a good "token". With none of them the
    // notification is posted without an object.
    channel.registerAction("remote.registered", [](const nlohmann::json& line) -> std::expected<void, std::string> {
        auto& center = NotificationCenter::defaultCenter();
        const std::string didRegister = name(NotificationName::didRegisterForRemoteNotifications);
        if (line.contains("tokenHex")) {
            if (!line["tokenHex"].is_string()) {
                return std::unexpected("\"tokenHex\" must be a string of hexadecimal digit pairs");
            }
            auto bytes = bytesFromHex(line["tokenHex"].get<std::string>());
            if (!bytes) {
                return std::unexpected("\"tokenHex\" must be a string of hexadecimal digit pairs");
            }
            center.post(didRegister, std::move(*bytes));
        } else if (line.contains("token")) {
            if (!line["token"].is_string()) {
                return std::unexpected("\"token\" must be a string");
            }
            center.post(didRegister, line["token"].get<std::string>());
        } else if (line.contains("object")) {
            // Any JSON value, posted as a value: never bytes or a string.
            center.post(didRegister, fromJSON(line["object"]));
        } else {
            center.post(didRegister);
        }
        return {};
    });
    // Follows the same pattern for failures: "error" wins over "object", and a line with neither
    // posts the bare notification.
    channel.registerAction("remote.registrationFailed",
                           [](const nlohmann::json& line) -> std::expected<void, std::string> {
                               auto& center = NotificationCenter::defaultCenter();
                               const std::string didFail =
                                   name(NotificationName::didFailToRegisterForRemoteNotifications);
                               if (line.contains("error")) {
                                   if (!line["error"].is_string()) {
                                       return std::unexpected("\"error\" must be a string");
                                   }
                                   // The driver supplies only the message; the domain and code are
                                   // the same for every failure given as text.
                                   center.post(didFail, Error("VEKRemoteNotificationErrorDomain", 3000,
                                                              line["error"].get<std::string>()));
                               } else if (line.contains("object")) {
                                   center.post(didFail, fromJSON(line["object"]));
                               } else {
                                   center.post(didFail);
                               }
                               return {};
                           });
    // Set here because the provider needs its push handler before the first registration, which
    // can only come through the finished registrar. The handler captures nothing, so it does not
    // depend on the registrar if the shared provider lives longer.
    if (provider_) {
        provider_->setPushHandler(
            [](UNNotification notification) { (void)UNUserNotificationCenter::current().notificationArrived(notification); });
    }
}

void SimulatedRemoteNotificationRegistrar::registerForRemoteNotifications()
{
    // Reported before the provider is asked, so the request's line precedes whatever the
    // provider's answer causes.
    channel_.platform("remoteNotifications.register");
    if (provider_) {
        provider_->registerDevice(postRegistrationOutcome);
    }
}

void SimulatedRemoteNotificationRegistrar::unregisterForRemoteNotifications()
{
    channel_.platform("remoteNotifications.unregister");
    if (provider_) {
        provider_->unregisterDevice();
    }
}

// The number is passed on unchanged, without a range check, and is not remembered.
void SimulatedRemoteNotificationRegistrar::setApplicationIconBadgeNumber(long number)
{
    channel_.platform("badge.set", {{"value", number}});
}

}  // namespace vek
