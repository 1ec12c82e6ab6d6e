#pragma once

#include "Platform/Foundation/JSValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vek {

// A button a notification offers; one with text input lets the user type an answer.
struct UNNotificationAction {
    std::string identifier;
    std::string title;
    bool textInput = false;
    friend bool operator==(const UNNotificationAction&, const UNNotificationAction&) = default;
};

// What a notification shows and carries. Strings are empty when a sender gave none.
struct UNNotificationContent {
    std::string title;
    std::string subtitle;
    std::string body;
    // The application badge the notification asks for; none when it asks nothing.
    std::optional<std::int64_t> badge;
    // A sound name; none for a silent notification.
    std::optional<std::string> sound;
    // The sender's custom data.
    JSObject userInfo;
    // The application's own actions, in the order they are offered.
    std::vector<UNNotificationAction> actions;
};

}  // namespace vek
