/*
 * Gathers the GTK and WebKit parts a window needs into one value. The platform is made first and
 * is the one step whose failure is reported; the web view factory, the two notification prompts
 * and the focus test are added only once it exists.
 */
#include "App/WindowBackend.h"

#include "Platform/Foundation/FileManager.h"
#include "Platform/UI/Gtk/GtkUIPlatform.h"
#include "Platform/UserNotifications/Gtk/GtkNotificationPermissionPrompt.h"
#include "Platform/UserNotifications/Gtk/GtkNotificationReplyPrompt.h"
#include "Platform/UserNotifications/Gtk/GtkWindowFocus.h"
#include "Runtime/WebView/Gtk/WebKitWebView.h"

namespace vek {

std::expected<WindowBackend, std::string> makeWindowBackend(const InstanceConfiguration& configuration,
                                                           bool automation, std::vector<std::string> openURLs)
{
    // The sandbox the shell has configured: its id and data root make the window's identity.
    auto platform = makeGtkUIPlatform(configuration.displayName, FileManager::defaultManager()->layout(), automation,
                                      std::move(openURLs));
    // A null platform is the failure signal, and becomes the error text the caller gets.
    if (!platform) {
        return std::unexpected("cannot open a window (is there a display?)");
    }
    return WindowBackend{std::move(platform), makeWebKitWebViewFactory(automation),
                         std::make_shared<GtkNotificationPermissionPrompt>(), std::make_shared<GtkNotificationReplyPrompt>(),
                         gtkApplicationIsInFront};
}

}  // namespace vek
