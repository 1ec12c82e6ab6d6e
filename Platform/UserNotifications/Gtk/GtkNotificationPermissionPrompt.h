#pragma once

#include "Platform/UserNotifications/NotificationPermissionPrompt.h"

namespace vek {

// The permission question as a modal GTK dialog over the application's
// focused window, with "Don't Allow" and "Allow". Closing it answers nothing.
class GtkNotificationPermissionPrompt final : public NotificationPermissionPrompt {
public:
    void ask(const std::string& applicationName, Answer answer) override;
};

}  // namespace vek
