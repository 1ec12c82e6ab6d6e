#pragma once

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"
#include "Platform/UserNotifications/UNNotification.h"

#include <expected>
#include <functional>
#include <string>
#include <variant>

namespace vek {

// The service that delivers remote notifications to this application: it
// hands out the device token senders address pushes to, and passes on the
// pushes that arrive.
class PushProvider {
public:
    // Bytes (the local provider's device token) or text (an endpoint URL).
    using Token = std::variant<Data, std::string>;
    using RegistrationHandler = std::function<void(std::expected<Token, Error> outcome)>;
    using PushHandler = std::function<void(UNNotification notification)>;

    virtual ~PushProvider() = default;

    // Main queue. Starts receiving pushes; `handler` gets the outcome later,
    // on the main queue. Registering again asks again.
    virtual void registerDevice(RegistrationHandler handler) = 0;
    // Main queue. Stops receiving pushes.
    virtual void unregisterDevice() = 0;
    // Set once before the first registration; called on the main queue for each push.
    virtual void setPushHandler(PushHandler handler) = 0;
};

// Posts a provider's answer on the default notification centre, on the
// calling thread: the token (bytes or text) as the did-register object, or
// the error as the did-fail-to-register object.
void postRegistrationOutcome(std::expected<PushProvider::Token, Error> outcome);

}  // namespace vek
