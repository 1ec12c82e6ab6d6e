#pragma once

#include "Platform/UI/RemoteNotificationRegistrar.h"
#include "Platform/UserNotifications/NotificationPermissionPrompt.h"
#include "Platform/UserNotifications/NotificationReplyPrompt.h"
#include "Runtime/InstanceConfiguration.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace vek {

// Sets the window app's notification platform up, once, from main after the
// file manager is configured: the notification centre over the desktop's
// notification service, and the registrar the application object is made
// with (the configured push provider, the launcher badge). Without a session
// bus notifications are not shown, and the rest still works. `replyPrompt`
// asks for the text of a text-input action where the server has no inline reply.
[[nodiscard]] std::expected<std::shared_ptr<RemoteNotificationRegistrar>, std::string> installDesktopNotifications(
    const InstanceConfiguration& configuration, std::shared_ptr<NotificationPermissionPrompt> prompt,
    std::shared_ptr<NotificationReplyPrompt> replyPrompt, std::function<bool()> isInFront);

}  // namespace vek
