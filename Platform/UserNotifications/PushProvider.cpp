/*
 * Turns the one result a registration handler receives into a post under either the success or the
 * failure name.
 */
#include "Platform/UserNotifications/PushProvider.h"

#include "Platform/Foundation/NotificationCenter.h"

namespace vek {

void postRegistrationOutcome(std::expected<PushProvider::Token, Error> outcome)
{
    auto& center = NotificationCenter::defaultCenter();
    if (!outcome) {
        center.post(std::string(NotificationName::didFailToRegisterForRemoteNotifications), outcome.error());
        return;
    }
    // Visiting passes on the alternative the token holds, not the variant.
    std::visit(
        [&](auto& token) { center.post(std::string(NotificationName::didRegisterForRemoteNotifications), token); },
        *outcome);
}

}  // namespace vek
