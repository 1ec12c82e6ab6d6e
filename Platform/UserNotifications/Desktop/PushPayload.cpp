/*
 * Turns the JSON text of a push into a notification, or into a reason the sender can read. The
 * text is parsed twice: the first pass bounds the nesting and supplies the custom keys, the second
 * supplies the "aps" fields. Fields are checked one after another and the first bad one refuses
 * the whole payload, so no half-filled notification gets out.
 */
#include "Platform/UserNotifications/Desktop/PushPayload.h"

#include "Platform/Foundation/RandomBytes.h"
#include "Platform/UserNotifications/NotificationJSONReader.h"
#include "Platform/Foundation/JSONTextReader.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace vek {
namespace {

// One malformed item refuses the whole list; an empty array is valid and gives no actions.
std::expected<std::vector<UNNotificationAction>, std::string> parseActions(const nlohmann::json& list)
{
    const std::string shape = "\"aps.actions\" must be an array of {\"id\", \"title\", \"textInput\"} objects";
    if (!list.is_array()) {
        return std::unexpected(shape);
    }
    std::vector<UNNotificationAction> actions;
    for (const auto& item : list) {
        // The order matters: `item` is const, and looking up a key it lacks is undefined in the
        // JSON library, so contains() has to come before each [].
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string() || item["id"].get<std::string>().empty() ||
            (item.contains("title") && !item["title"].is_string()) ||
            (item.contains("textInput") && !item["textInput"].is_boolean())) {
            return std::unexpected(shape);
        }
        UNNotificationAction action;
        action.identifier = item["id"].get<std::string>();
        // Without a title the identifier is shown: {"id": "reply"} becomes an action titled
        // "reply" with no text input. A title of null is refused above, since it is present but no
        // string.
        action.title = item.value("title", action.identifier);
        action.textInput = item.value("textInput", false);
        actions.push_back(std::move(action));
    }
    return actions;
}

}  // namespace

std::expected<UNNotification, std::string> parsePushPayload(std::string_view text)
{
    // Checked before either parser sees the text; exactly 65536 bytes still pass.
    if (text.size() > maximumPushPayloadSize) {
        return std::unexpected("the payload is larger than " + std::to_string(maximumPushPayloadSize) + " bytes");
    }
    // Read once as data, with the nesting bounded (a 64 KiB payload could
    // otherwise nest deeper than a stack takes), for the custom keys; the
    // "aps" fields are picked from the JSON library's form.
    auto data = parseJSONText(text, JSONDates::plain, maximumPushNesting);
    if (!data) {
        return std::unexpected("the payload is not JSON (" + data.error() + ")");
    }
    JSObject* custom = data->asObject();
    if (custom == nullptr) {
        return std::unexpected("the payload must be a JSON object");
    }
    // With exceptions turned off, a syntax error comes back as a discarded value. The nesting
    // needs no second check, as the first parser has already refused anything deeper than the
    // limit.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::unexpected("the payload is not JSON");
    }
    UNNotificationContent content;
    // "aps" is optional: {"k": 1} makes a notification that carries only user info.
    if (json.contains("aps")) {
        const auto& aps = json["aps"];
        if (!aps.is_object()) {
            return std::unexpected("\"aps\" must be an object");
        }
        if (aps.contains("alert")) {
            const auto& alert = aps["alert"];
            // A plain string is short for the body alone. An alert of null counts as absent, as it
            // does for the sound and the actions.
            if (alert.is_string()) {
                content.body = alert.get<std::string>();
            } else if (alert.is_object()) {
                if (auto texts = readNotificationTexts(alert, "aps.alert.", content); !texts) {
                    return std::unexpected(texts.error());
                }
            } else if (!alert.is_null()) {
                return std::unexpected("\"aps.alert\" must be a string or an object");
            }
        }
        auto badge = readNotificationBadge(aps, "aps.");
        if (!badge) {
            return std::unexpected(badge.error());
        }
        content.badge = *badge;
        if (aps.contains("sound") && !aps["sound"].is_null()) {
            if (!aps["sound"].is_string()) {
                return std::unexpected("\"aps.sound\" must be a string");
            }
            content.sound = aps["sound"].get<std::string>();
        }
        if (aps.contains("actions") && !aps["actions"].is_null()) {
            auto actions = parseActions(aps["actions"]);
            if (!actions) {
                return std::unexpected(actions.error());
            }
            content.actions = std::move(*actions);
        }
    }
    // The sender's keys are data: an object such as {"$date": 1} stays an object.
    custom->erase("aps");
    // `custom` belongs to `data`, so after this move neither may be read again.
    content.userInfo = std::move(*custom);
    auto identifier = randomUUIDString();
    if (!identifier) {
        return std::unexpected(std::string("no random bytes for the notification's identifier (") +
                               std::strerror(identifier.error()) + ")");
    }
    return UNNotification(UNNotificationRequest(std::move(*identifier), std::move(content)));
}

}  // namespace vek
