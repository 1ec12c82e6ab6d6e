#pragma once

#include "Platform/UI/UIPlatform.h"
#include "Platform/UserNotifications/NotificationPermissionPrompt.h"
#include "Platform/UserNotifications/NotificationReplyPrompt.h"
#include "Runtime/InstanceConfiguration.h"
#include "Runtime/WebView.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek {

// The real window: the GTK UI backend and the WebKit web view.
struct WindowBackend {
    std::unique_ptr<UIPlatform> platform;
    WebViewFactory webViewFactory;
    // The notification permission and reply dialogs, and whether a window has the focus.
    std::shared_ptr<NotificationPermissionPrompt> notificationPrompt;
    std::shared_ptr<NotificationReplyPrompt> replyPrompt;
    std::function<bool()> isInFront;
};

// An error when the window backend could not be made (or was not built).
// `openURLs` are the URLs the window scene is asked to open once it connects.
[[nodiscard]] std::expected<WindowBackend, std::string> makeWindowBackend(const InstanceConfiguration& configuration,
                                                                        bool automation,
                                                                        std::vector<std::string> openURLs = {});

}  // namespace vek
