/*
 * Connects the page's push calls to the application object and the notification centre, and turns
 * registration outcomes into page events. The constructors export the methods; load() then wires
 * up the handler and the two observers, without which no outcome is seen. An observer first sets
 * appDelegateRegistrationCalled_, then sends "registration" or "registrationError". Until that
 * flag is set, the methods for delivered notifications reject their calls. Permission calls go
 * through the handler and are settled from the centre's callback.
 */
#include "PushNotificationsPlugin/PushNotificationsPlugin.h"

#include "vekshell/DispatchQueue.h"
#include "Platform/Foundation/Data.h"
#include "Platform/UI/UIApplication.h"
#include "Platform/UserNotifications/UNUserNotificationCenter.h"
#include "Runtime/BridgeProtocol.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace vek {
namespace {

constexpr const char* errorDomain = "PushNotificationsPlugin.PushNotificationError";

// Two upper-case hexadecimal digits per byte, in order, without separators.
template <class Bytes>
std::string hexToken(const Bytes& bytes)
{
    // For example, the bytes 0x0A and 0xFF become "0AFF"; the leading zero is kept, so the text is
    // exactly twice as long as the input.
    std::string text;
    text.reserve(bytes.size() * 2);
    // Two digits and the terminator that snprintf writes; only the digits are appended.
    char pair[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(byte));
        text.append(pair, 2);
    }
    return text;
}

// The device token of a did-register notification as text, or none when its
// object is neither bytes nor a string.
std::optional<std::string> tokenText(const std::any& object)
{
    // The pointer form of any_cast gives null on another type instead of throwing, which lets the
    // types be tried in turn. It matches the stored type exactly: a string literal held as const
    // char* would not count as a std::string.
    if (const auto* data = std::any_cast<Data>(&object)) {
        return hexToken(*data);
    }
    if (const auto* bytes = std::any_cast<std::vector<std::uint8_t>>(&object)) {
        return hexToken(*bytes);
    }
    // A token that is already text is passed on as it is, without hexadecimal conversion.
    if (const auto* text = std::any_cast<std::string>(&object)) {
        return *text;
    }
    return std::nullopt;
}

// The word checkPermissions reports. Unlike requestPermissions, which answers only "granted" or
// "denied", it can also say "prompt".
const char* receiveState(UNAuthorizationStatus status)
{
    if (grantsNotifications(status)) {
        return "granted";
    }
    // Not determined, and any value not named, leaves the question open.
    return status == UNAuthorizationStatus::denied ? "denied" : "prompt";
}

}  // namespace

// tokenParsingFailed is the first case, so its code is 0 and its text ends in "error 0.)".
// Reordering the cases would change the codes and texts.
Error makeError(PushNotificationError error)
{
    const long code = static_cast<long>(error);
    return Error(errorDomain, code,
                 std::string("The operation couldn\u2019t be completed. (") + errorDomain + " error " +
                     std::to_string(code) + ".)");
}

PluginIdentity pushNotificationsPluginIdentity()
{
    // The same ten names are bound to member functions in exportMethods(); a new method belongs in
    // both lists.
    PluginIdentity identity{"PushNotificationsPlugin", "PushNotifications", {}};
    for (const char* name : {"register", "unregister", "checkPermissions", "requestPermissions",
                             "getDeliveredNotifications", "removeAllDeliveredNotifications",
                             "removeDeliveredNotifications", "createChannel", "listChannels", "deleteChannel"}) {
        identity.methods.emplace_back(name, PluginReturnType::promise);
    }
    return identity;
}

PushNotificationsPlugin::PushNotificationsPlugin(std::weak_ptr<BridgeProtocol> bridge, std::string pluginId,
                                                 std::string pluginName)
    : Plugin(pushNotificationsPluginIdentity(), std::move(bridge), std::move(pluginId), std::move(pluginName)),
      notificationDelegateHandler_(std::make_shared<PushNotificationsHandler>())
{
    // The handler is made before load() runs, so notificationDelegateHandler_ is already set for
    // calls that need no bridge.
    exportMethods();
}

PushNotificationsPlugin::PushNotificationsPlugin()
    : Plugin(pushNotificationsPluginIdentity()), notificationDelegateHandler_(std::make_shared<PushNotificationsHandler>())
{
    exportMethods();
}

PushNotificationsPlugin::~PushNotificationsPlugin()
{
    // Both observers were added with this pointer as their key, so one call removes them both.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void PushNotificationsPlugin::exportMethods()
{
    // "register" is a reserved word in C++, so the member function needs a name different from the
    // page's.
    exportMethod("register", &PushNotificationsPlugin::registerDevice);
    exportMethod("unregister", &PushNotificationsPlugin::unregisterDevice);
    exportMethod("checkPermissions", &PushNotificationsPlugin::checkPermissions);
    exportMethod("requestPermissions", &PushNotificationsPlugin::requestPermissions);
    exportMethod("getDeliveredNotifications", &PushNotificationsPlugin::getDeliveredNotifications);
    exportMethod("removeAllDeliveredNotifications", &PushNotificationsPlugin::removeAllDeliveredNotifications);
    exportMethod("removeDeliveredNotifications", &PushNotificationsPlugin::removeDeliveredNotifications);
    exportMethod("createChannel", &PushNotificationsPlugin::createChannel);
    exportMethod("listChannels", &PushNotificationsPlugin::listChannels);
    exportMethod("deleteChannel", &PushNotificationsPlugin::deleteChannel);
}

void PushNotificationsPlugin::load()
{
    // Without a bridge the handler enters no router, but the steps below still run.
    if (auto b = bridge()) {
        b->notificationRouter().setPushNotificationHandler(notificationDelegateHandler_);
    }
    // weak_from_this() is empty until a shared_ptr owns the plugin, so load() must not be called
    // from a constructor: handler and observers would never reach the plugin.
    notificationDelegateHandler_->setPlugin(weak_from_this());

    // The observers hold the plugin weakly: a post already running on another
    // thread when the plugin is destroyed must not reach a dead plugin.
    std::weak_ptr<Plugin> weakSelf = weak_from_this();
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, std::string(NotificationName::didRegisterForRemoteNotifications),
                       [weakSelf](const Notification& notification) {
                           // The cast is sound because weakSelf was taken from this object. The
                           // locked pointer keeps the plugin alive until the observer returns.
                           if (auto self = std::static_pointer_cast<PushNotificationsPlugin>(weakSelf.lock())) {
                               self->didRegisterForRemoteNotificationsWithDeviceToken(notification);
                           }
                       });
    center.addObserver(this, std::string(NotificationName::didFailToRegisterForRemoteNotifications),
                       [weakSelf](const Notification& notification) {
                           if (auto self = std::static_pointer_cast<PushNotificationsPlugin>(weakSelf.lock())) {
                               self->didFailToRegisterForRemoteNotificationsWithError(notification);
                           }
                       });
}

void PushNotificationsPlugin::registerDevice(const PluginCallPtr& call)
{
    DispatchQueue::main().async([] {
        if (auto* application = UIApplication::shared()) {
            application->registerForRemoteNotifications();
        }
    });
    // Resolving here says only that the request was queued, even if there turns out to be no
    // application object.
    call->resolve();
}

void PushNotificationsPlugin::unregisterDevice(const PluginCallPtr& call)
{
    DispatchQueue::main().async([call] {
        if (auto* application = UIApplication::shared()) {
            application->unregisterForRemoteNotifications();
        }
        // Outside the test, so the page gets its answer also when there is no application object.
        call->resolve();
    });
}

void PushNotificationsPlugin::requestPermissions(const PluginCallPtr& call)
{
    // Captures the call but not the plugin, so the answer does not depend on the plugin still
    // being there.
    notificationDelegateHandler_->requestPermissions([call](bool granted, std::optional<Error> error) {
        // An error takes precedence over `granted`; a plain refusal by the user is a resolved call
        // with "denied", not a rejection.
        if (error) {
            call->reject(error->localizedDescription());
            return;
        }
        call->resolve(JSObject{{"receive", JSValue(granted ? "granted" : "denied")}});
    });
}

void PushNotificationsPlugin::checkPermissions(const PluginCallPtr& call)
{
    notificationDelegateHandler_->checkPermissions([call](UNAuthorizationStatus status) {
        call->resolve(JSObject{{"receive", JSValue(receiveState(status))}});
    });
}

std::string PushNotificationsPlugin::registrationGuardMessage() const
{
    std::string address = defaultDocumentationURL;
    // A setting that is present but not a string leaves the default address in place.
    if (auto setting = getConfigValue("documentationURL"); setting && setting->asString() != nullptr) {
        address = *setting->asString();
    }
    return "Remote notifications are not set up: the did-register event of the application was never "
           "called. Please visit " +
           address + " for more information.";
}

// On false the call has already been rejected, so callers just return and must not settle it
// again.
bool PushNotificationsPlugin::passesRegistrationGuard(const PluginCallPtr& call) const
{
    // A failed registration opens the guard too: the flag records that an outcome arrived, not
    // that there is a token.
    if (appDelegateRegistrationCalled_.load()) {
        return true;
    }
    call->reject(registrationGuardMessage());
    return false;
}

void PushNotificationsPlugin::getDeliveredNotifications(const PluginCallPtr& call)
{
    if (!passesRegistrationGuard(call)) {
        return;
    }
    // The handler, not the plugin, builds the objects: the answer may come
    // after the plugin has gone.
    UNUserNotificationCenter::current().getDeliveredNotifications(
        [call, handler = notificationDelegateHandler_](std::vector<UNNotification> notifications) {
            JSArray objects;
            objects.reserve(notifications.size());
            for (const auto& notification : notifications) {
                objects.emplace_back(handler->makeNotificationRequestJSObject(notification.request()));
            }
            call->resolve(JSObject{{"notifications", JSValue(std::move(objects))}});
        });
}

void PushNotificationsPlugin::removeDeliveredNotifications(const PluginCallPtr& call)
{
    if (!passesRegistrationGuard(call)) {
        return;
    }
    auto notifications = call->getArrayOfObjects("notifications");
    // Only a missing list is rejected; a list without elements goes on to the centre and the call
    // resolves.
    if (!notifications) {
        call->reject("Must supply notifications to remove");
        return;
    }
    std::vector<std::string> identifiers;
    identifiers.reserve(notifications->size());
    for (const auto& object : *notifications) {
        auto it = object.find("id");
        const std::string* id = it == object.end() ? nullptr : it->second.asString();
        // Each object adds one entry, with an empty identifier when "id" is absent or not a
        // string.
        identifiers.push_back(id ? *id : std::string());
    }
    UNUserNotificationCenter::current().removeDeliveredNotifications(std::move(identifiers));
    call->resolve();
}

void PushNotificationsPlugin::removeAllDeliveredNotifications(const PluginCallPtr& call)
{
    if (!passesRegistrationGuard(call)) {
        return;
    }
    UNUserNotificationCenter::current().removeAllDeliveredNotifications();
    // The icon badge is reset on the main queue and the call does not wait for it, so the page may
    // have its answer before the badge changes. Removing single notifications leaves the badge
    // alone.
    DispatchQueue::main().async([] {
        if (auto* application = UIApplication::shared()) {
            application->setApplicationIconBadgeNumber(0);
        }
    });
    call->resolve();
}

void PushNotificationsPlugin::unavailableOnThisPlatform(const PluginCallPtr& call)
{
    // The text is what the page sees on every platform without channels; keep it.
    call->unimplemented("Not available on iOS");
}

void PushNotificationsPlugin::createChannel(const PluginCallPtr& call)
{
    // The channel methods are exported like the others, so the page's call is answered as
    // unimplemented; the registration guard plays no part.
    unavailableOnThisPlatform(call);
}

void PushNotificationsPlugin::deleteChannel(const PluginCallPtr& call)
{
    unavailableOnThisPlatform(call);
}

void PushNotificationsPlugin::listChannels(const PluginCallPtr& call)
{
    unavailableOnThisPlatform(call);
}

void PushNotificationsPlugin::didRegisterForRemoteNotificationsWithDeviceToken(const Notification& notification)
{
    // Set before the event goes out, so a page that asks for delivered notifications in its
    // "registration" listener passes the guard. A token that cannot be read opens the guard as
    // well.
    appDelegateRegistrationCalled_.store(true);
    if (auto token = tokenText(notification.object)) {
        // Not retained: a page that adds its listener only after the outcome has arrived misses
        // the token.
        notifyListeners("registration", JSObject{{"value", JSValue(std::move(*token))}}, false);
        return;
    }
    // Reached when the object is neither bytes nor a string; the page sees the generic text with
    // code 0.
    notifyListeners("registrationError",
                    JSObject{{"error", JSValue(makeError(PushNotificationError::tokenParsingFailed).localizedDescription())}},
                    false);
}

void PushNotificationsPlugin::didFailToRegisterForRemoteNotificationsWithError(const Notification& notification)
{
    appDelegateRegistrationCalled_.store(true);
    // An event is sent only when the object holds an Error, as its description is what the page
    // receives.
    if (const auto* error = std::any_cast<Error>(&notification.object)) {
        notifyListeners("registrationError", JSObject{{"error", JSValue(error->localizedDescription())}}, false);
    }
}

}  // namespace vek
