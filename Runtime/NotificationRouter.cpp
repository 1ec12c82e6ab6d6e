/*
 * Passes notification events to whichever handler is in the slot at that moment. The mutex guards
 * only the slot: each event takes a shared_ptr copy and then calls the handler unlocked. The
 * handler thus stays alive during the call and may itself replace the slot without a deadlock.
 */
#include "Runtime/NotificationRouter.h"

namespace vek {

void NotificationRouter::setPushNotificationHandler(std::weak_ptr<NotificationHandlerProtocol> handler)
{
    std::lock_guard lock(mutex_);
    pushHandler_ = std::move(handler);
}

std::shared_ptr<NotificationHandlerProtocol> NotificationRouter::pushNotificationHandler() const
{
    std::lock_guard lock(mutex_);
    return pushHandler_.lock();
}

UNNotificationPresentationOptions NotificationRouter::willPresent(const UNNotification& notification) const
{
    auto handler = pushNotificationHandler();
    return handler ? handler->willPresent(notification) : UNNotificationPresentationOption::none;
}

void NotificationRouter::didReceive(const UNNotificationResponse& response) const
{
    if (auto handler = pushNotificationHandler()) {
        handler->didReceive(response);
    }
}

}  // namespace vek
