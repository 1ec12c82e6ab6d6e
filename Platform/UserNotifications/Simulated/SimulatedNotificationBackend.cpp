/*
 * Plays the system's part for notifications: JSON lines from the channel change a permission
 * status, a queue of unanswered requests and a list of delivered notifications, and the
 * application's requests are answered from that state. There is no lock, because the application's
 * requests are posted to the main queue and the rest must already run there. A line is checked
 * completely before any state changes, so a rejected one leaves everything as it was. Arrivals and
 * responses go to the current notification centre, which calls present() on the backend it was
 * configured with.
 */
#include "Platform/UserNotifications/Simulated/SimulatedNotificationBackend.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/UserNotifications/NotificationJSONReader.h"
#include "Platform/UserNotifications/UNNotificationResponse.h"
#include "Platform/UserNotifications/UNUserNotificationCenter.h"

#include <algorithm>
#include <memory>

namespace vek {
namespace {

// The mask is 16 + 8 + 4 = 28. Badge and sound together are 3, and 3 & 28 is 0, so a notification
// with only those never enters the delivered list.
constexpr UNNotificationPresentationOptions shownOptions = UNNotificationPresentationOption::banner |
                                                           UNNotificationPresentationOption::list |
                                                           UNNotificationPresentationOption::alert;

// An absent key and a null both give an empty string, so a caller that must tell them from a given
// empty text has to look at the JSON again, as answerAuthorization does.
std::expected<std::string, std::string> optionalString(const nlohmann::json& json, const char* key)
{
    if (!json.contains(key) || json[key].is_null()) {
        return std::string();
    }
    if (!json[key].is_string()) {
        return std::unexpected(std::string("\"") + key + "\" must be a string");
    }
    return json[key].get<std::string>();
}

// Keeps the list in order of latest arrival: presenting "a" again when the list is a, b gives b,
// a. The notification must not be an element of the list itself, since the erase would destroy it
// before it is appended.
void replaceOrAppend(std::vector<UNNotification>& list, const UNNotification& notification)
{
    const std::string& id = notification.request().identifier();
    std::erase_if(list, [&](const UNNotification& n) { return n.request().identifier() == id; });
    list.push_back(notification);
}

}  // namespace

// Checks the fields one after another and returns the first error. The arrival date is not read
// from the JSON: it is the moment the notification is built here.
std::expected<UNNotification, std::string> notificationFromJSON(const nlohmann::json& json)
{
    if (!json.is_object()) {
        return std::unexpected("a notification must be an object");
    }
    if (!json.contains("id") || !json["id"].is_string()) {
        return std::unexpected("a notification needs an \"id\" string");
    }
    UNNotificationContent content;
    if (auto texts = readNotificationTexts(json, "", content); !texts) {
        return std::unexpected(texts.error());
    }
    auto badge = readNotificationBadge(json, "");
    if (!badge) {
        return std::unexpected(badge.error());
    }
    content.badge = *badge;
    // An absent or null "userInfo" leaves the content's own empty object in place; any other value
    // that is not an object rejects the whole notification.
    if (json.contains("userInfo") && !json["userInfo"].is_null()) {
        if (!json["userInfo"].is_object()) {
            return std::unexpected("\"userInfo\" must be an object");
        }
        // What a push carried: data, where {"$date": n} is an object like any other.
        JSValue userInfo = fromJSON(json["userInfo"], JSONDates::plain);
        if (JSObject* object = userInfo.asObject()) {
            content.userInfo = std::move(*object);
        }
    }
    return UNNotification(UNNotificationRequest(json["id"].get<std::string>(), std::move(content)));
}

// The handlers hold a plain pointer to this backend, so it must stay at its address for as long as
// the channel can call them.
SimulatedNotificationBackend::SimulatedNotificationBackend(SimulatorChannel& channel) : channel_(channel)
{
    channel.registerAction("notifications.answerAuthorization",
                           [this](const nlohmann::json& line) { return answerAuthorization(line); });
    channel.registerAction("notifications.setAuthorizationStatus",
                           [this](const nlohmann::json& line) { return setAuthorizationStatus(line); });
    channel.registerAction("notifications.setDelivered",
                           [this](const nlohmann::json& line) { return setDelivered(line); });
    channel.registerAction("notification.arrive", [this](const nlohmann::json& line) { return arrive(line); });
    channel.registerAction("notification.respond", [this](const nlohmann::json& line) { return respond(line); });
}

void SimulatedNotificationBackend::requestAuthorization(UNAuthorizationOptions options,
                                                        AuthorizationCompletion completion)
{
    // Posted even when the caller is already on the main queue, so the completion cannot run
    // before this call returns. The lambda is mutable so that the completion can be moved out of
    // it rather than copied.
    DispatchQueue::main().async([this, options, completion = std::move(completion)]() mutable {
        // As on a device, the user is asked only while nothing is decided.
        if (status_ != static_cast<long>(UNAuthorizationStatus::notDetermined)) {
            // Authorized, provisional and ephemeral (2, 3 and 4) answer true; denied, or an
            // unknown value such as 7, answers false. Neither case is an error.
            completion(grantsNotifications(static_cast<UNAuthorizationStatus>(status_)), std::nullopt);
            return;
        }
        // Queued before the line goes out, so an answer to that line finds the request waiting.
        // Requests made while others wait are queued too, and each needs an answer of its own.
        waitingForAnswer_.push_back(std::move(completion));
        channel_.platform("notifications.authorizationRequested", {{"options", options}});
    });
}

void SimulatedNotificationBackend::getNotificationSettings(SettingsCompletion completion)
{
    // The status is read when the block runs, not when the call is made, so changes made on the
    // main queue in between are included.
    DispatchQueue::main().async([this, completion = std::move(completion)] {
        completion(UNNotificationSettings{static_cast<UNAuthorizationStatus>(status_)});
    });
}

void SimulatedNotificationBackend::getDeliveredNotifications(DeliveredCompletion completion)
{
    // The completion takes its vector by value and so gets a copy, which later changes to the list
    // do not affect.
    DispatchQueue::main().async([this, completion = std::move(completion)] { completion(delivered_); });
}

void SimulatedNotificationBackend::removeDeliveredNotifications(std::vector<std::string> identifiers)
{
    DispatchQueue::main().async([this, identifiers = std::move(identifiers)] {
        // Identifiers that match nothing are ignored here, yet the line below still reports the
        // full list the application asked to remove.
        std::erase_if(delivered_, [&](const UNNotification& n) {
            return std::find(identifiers.begin(), identifiers.end(), n.request().identifier()) != identifiers.end();
        });
        channel_.platform("notifications.removeDelivered", {{"identifiers", identifiers}});
    });
}

void SimulatedNotificationBackend::removeAllDeliveredNotifications()
{
    DispatchQueue::main().async([this] {
        delivered_.clear();
        channel_.platform("notifications.removeAllDelivered");
    });
}

void SimulatedNotificationBackend::present(const UNNotification& notification, UNNotificationPresentationOptions options)
{
    // What is shown stays in the list until it is answered or removed.
    if ((options & shownOptions) != 0) {
        replaceOrAppend(delivered_, notification);
    }
    // Reported even when the options are none, so the driver can see that a notification arrived
    // and was not shown.
    channel_.platform("notification.presentation",
                      {{"id", notification.request().identifier()}, {"options", options}});
}

// Answers the request that has waited longest, one per line. With two waiting, "granted" true and
// then false calls the first completion with true and the second with false, and the status goes
// from 2 to 1.
std::expected<void, std::string> SimulatedNotificationBackend::answerAuthorization(const nlohmann::json& line)
{
    if (!line.contains("granted") || !line["granted"].is_boolean()) {
        return std::unexpected("notifications.answerAuthorization needs a \"granted\" Boolean");
    }
    auto message = optionalString(line, "error");
    if (!message) {
        return std::unexpected(message.error());
    }
    if (waitingForAnswer_.empty()) {
        return std::unexpected("no authorization request is waiting for an answer");
    }
    const bool granted = line["granted"].get<bool>();
    // Taken off the queue before it is called, so the queue no longer holds this request whatever
    // the completion does.
    auto completion = std::move(waitingForAnswer_.front());
    waitingForAnswer_.pop_front();
    // The line is looked at again because the message alone cannot show whether an error was
    // given: "error": "" is a failure with an empty message, while null means no error.
    if (line.contains("error") && line["error"].is_string()) {
        // A failed request decides nothing.
        completion(granted, Error("UNErrorDomain", 1, *message));
        return {};
    }
    status_ = static_cast<long>(granted ? UNAuthorizationStatus::authorized : UNAuthorizationStatus::denied);
    completion(granted, std::nullopt);
    return {};
}

// Requests already waiting are left in the queue and still need an answer. Setting 0 makes the
// next request ask the user again.
std::expected<void, std::string> SimulatedNotificationBackend::setAuthorizationStatus(const nlohmann::json& line)
{
    if (!line.contains("status") || !line["status"].is_number_integer()) {
        return std::unexpected("notifications.setAuthorizationStatus needs a \"status\" integer");
    }
    // Values beyond the named ones are kept as they are, as a newer system might report them.
    status_ = line["status"].get<long>();
    return {};
}

std::expected<void, std::string> SimulatedNotificationBackend::setDelivered(const nlohmann::json& line)
{
    if (!line.contains("notifications") || !line["notifications"].is_array()) {
        return std::unexpected("notifications.setDelivered needs a \"notifications\" array");
    }
    // Built aside and swapped in at the end, so one bad item rejects the line and keeps the
    // previous list.
    std::vector<UNNotification> list;
    for (const auto& item : line["notifications"]) {
        auto notification = notificationFromJSON(item);
        if (!notification) {
            return std::unexpected(notification.error());
        }
        list.push_back(std::move(*notification));
    }
    // Replaces the whole list without presenting anything. Entries are taken as given, so two with
    // the same identifier both stay, and removing that identifier later erases both.
    delivered_ = std::move(list);
    return {};
}

// Does not touch the delivered list itself. The centre chooses the options and hands them to
// present(), which stores the notification if it is shown and reports the options, so the returned
// value is not needed here.
std::expected<void, std::string> SimulatedNotificationBackend::arrive(const nlohmann::json& line)
{
    if (!line.contains("notification")) {
        return std::unexpected("notification.arrive needs a \"notification\"");
    }
    auto notification = notificationFromJSON(line["notification"]);
    if (!notification) {
        return std::unexpected(notification.error());
    }
    (void)UNUserNotificationCenter::current().notificationArrived(*notification);
    return {};
}

// The notification comes whole from the line and need not be in the delivered list; one that was
// never delivered still reaches the delegate.
std::expected<void, std::string> SimulatedNotificationBackend::respond(const nlohmann::json& line)
{
    if (!line.contains("notification")) {
        return std::unexpected("notification.respond needs a \"notification\"");
    }
    auto notification = notificationFromJSON(line["notification"]);
    if (!notification) {
        return std::unexpected(notification.error());
    }
    auto kind = optionalString(line, "kind");
    if (!kind) {
        return std::unexpected(kind.error());
    }
    std::string actionIdentifier;
    if (*kind == "tap") {
        actionIdentifier = UNNotificationDefaultActionIdentifier;
    } else if (*kind == "dismiss") {
        actionIdentifier = UNNotificationDismissActionIdentifier;
    } else if (*kind == "action") {
        if (!line.contains("actionIdentifier") || !line["actionIdentifier"].is_string()) {
            return std::unexpected("a response of kind \"action\" needs an \"actionIdentifier\" string");
        }
        actionIdentifier = line["actionIdentifier"].get<std::string>();
    } else {
        // A missing "kind" ends here as well, because it was read as an empty string.
        return std::unexpected("\"kind\" must be \"tap\", \"dismiss\" or \"action\"");
    }
    std::unique_ptr<UNNotificationResponse> response;
    // The presence of text, not the kind, selects the response type: a "tap" with "userText" is a
    // text response too, and an empty text still counts as text.
    if (line.contains("userText") && !line["userText"].is_null()) {
        if (!line["userText"].is_string()) {
            return std::unexpected("\"userText\" must be a string");
        }
        response = std::make_unique<UNTextInputNotificationResponse>(*notification, std::move(actionIdentifier),
                                                                     line["userText"].get<std::string>());
    } else {
        response = std::make_unique<UNNotificationResponse>(*notification, std::move(actionIdentifier));
    }
    // Answering a notification takes it off the list, as the system does.
    const std::string& id = notification->request().identifier();
    // The response was built from a copy, so the notification and the identifier referred to here
    // are still intact.
    std::erase_if(delivered_, [&](const UNNotification& n) { return n.request().identifier() == id; });
    UNUserNotificationCenter::current().responseReceived(*response);
    return {};
}

}  // namespace vek
