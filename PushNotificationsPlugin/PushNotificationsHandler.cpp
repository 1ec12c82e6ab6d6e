/*
 * Turns arriving notifications and the user's actions on them into JS objects and events for the
 * page, and tells the notification centre what to show in front. willPresent and didReceive share
 * makeNotificationRequestJSObject and reach the page through plugin(), so setPlugin must have run
 * before an event can leave here. The permission methods need no plugin: they go straight to the
 * current notification centre.
 */
#include "PushNotificationsPlugin/PushNotificationsHandler.h"

#include "Platform/UserNotifications/UNAuthorizationOptions.h"
#include "Platform/UserNotifications/UNNotificationResponse.h"
#include "Platform/UserNotifications/UNUserNotificationCenter.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace vek {
namespace {

// A word of the setting with the options it adds; one word may stand for several, as "alert" does
// for banner and list.
struct PresentationWord {
    std::string_view word;
    UNNotificationPresentationOptions options;
};

// Compared in this order; the first exact match counts.
constexpr PresentationWord presentationWords[] = {
    {"banner", UNNotificationPresentationOption::banner},
    {"list", UNNotificationPresentationOption::list},
    {"alert", UNNotificationPresentationOption::banner | UNNotificationPresentationOption::list},
    {"badge", UNNotificationPresentationOption::badge},
    {"sound", UNNotificationPresentationOption::sound},
};

// One line, in one write, so that it never interleaves with other output.
void printUnrecognizedOption(const std::string& option)
{
    // The text is part of the shell's observable output; keep it as it is.
    std::string line = "Unrecogizned presentation option: " + option + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Works in two passes, types first and words second, so a mixed array such as ["badge", 5] gives
// none and prints nothing. ["alert", "Sound"] gives banner and list and reports "Sound", because
// the match is case-sensitive.
UNNotificationPresentationOptions presentationOptionsFromSetting(const std::optional<JSArray>& setting)
{
    if (!setting) {
        return UNNotificationPresentationOption::none;
    }
    for (const auto& element : *setting) {
        if (!element.isString()) {
            return UNNotificationPresentationOption::none;
        }
    }
    UNNotificationPresentationOptions options = UNNotificationPresentationOption::none;
    for (const auto& element : *setting) {
        // The dereference relies on the pass above: by now each element is known to be a string.
        const std::string& option = *element.asString();
        bool recognised = false;
        for (const auto& entry : presentationWords) {
            if (option == entry.word) {
                // Options are or-ed together, so the order of the words and repeated words make no
                // difference.
                options |= entry.options;
                recognised = true;
                break;
            }
        }
        if (!recognised) {
            printUnrecognizedOption(option);
        }
    }
    return options;
}

void PushNotificationsHandler::requestPermissions(PermissionCompletion completion)
{
    constexpr UNAuthorizationOptions options =
        UNAuthorizationOption::alert | UNAuthorizationOption::sound | UNAuthorizationOption::badge;
    UNUserNotificationCenter::current().requestAuthorization(
        options, [completion = std::move(completion)](bool granted, std::optional<Error> error) {
            // Calling an empty std::function throws, so a request made without a completion has to
            // be caught here.
            if (completion) {
                completion(granted, std::move(error));
            }
        });
}

void PushNotificationsHandler::checkPermissions(StatusCompletion completion)
{
    UNUserNotificationCenter::current().getNotificationSettings(
        [completion = std::move(completion)](UNNotificationSettings settings) {
            if (completion) {
                completion(settings.authorizationStatus);
            }
        });
}

UNNotificationPresentationOptions PushNotificationsHandler::willPresent(const UNNotification& notification)
{
    JSObject data = makeNotificationRequestJSObject(notification.request());
    if (auto p = plugin()) {
        // Not retained, unlike the action event in didReceive: a page that is not listening now
        // does not get it later.
        p->notifyListeners("pushNotificationReceived", std::move(data), false);
    }
    // Read again: the plugin may have gone since the event went out.
    auto p = plugin();
    if (!p) {
        return UNNotificationPresentationOption::none;
    }
    return presentationOptionsFromSetting(p->getConfigArray("presentationOptions"));
}

void PushNotificationsHandler::didReceive(const UNNotificationResponse& response)
{
    const UNNotificationRequest& request = response.notification().request();
    const std::string& identifier = response.actionIdentifier();
    // Identifiers other than the two standard ones reach the page unchanged, so a page can tell
    // its own actions apart.
    std::string actionId = identifier;
    if (identifier == UNNotificationDefaultActionIdentifier) {
        actionId = "tap";
    } else if (identifier == UNNotificationDismissActionIdentifier) {
        actionId = "dismiss";
    }
    JSObject data{{"actionId", JSValue(std::move(actionId))}};
    // Only a text-input response carries text; for others the "inputValue" key is absent, not
    // empty.
    if (const auto* textResponse = dynamic_cast<const UNTextInputNotificationResponse*>(&response)) {
        data.insert_or_assign("inputValue", JSValue(textResponse->userText()));
    }
    data.insert_or_assign("notification", JSValue(makeNotificationRequestJSObject(request)));
    if (auto p = plugin()) {
        p->notifyListeners("pushNotificationActionPerformed", std::move(data), true);
    }
}

JSObject PushNotificationsHandler::makeNotificationRequestJSObject(const UNNotificationRequest& request) const
{
    const UNNotificationContent& content = request.content();
    return JSObject{
        {"id", JSValue(request.identifier())},
        {"title", JSValue(content.title)},
        {"subtitle", JSValue(content.subtitle)},
        {"badge", JSValue(content.badge.value_or(1))},
        {"body", JSValue(content.body)},
        {"data", JSValue(content.userInfo)},
    };
}

}  // namespace vek
