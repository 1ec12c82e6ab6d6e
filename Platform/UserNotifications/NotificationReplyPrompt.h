#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vek {

// Lets the user type the answer to a notification's text-input action where
// the notification server cannot take it inline: the window app's dialog, or
// a test's stand-in. Main queue.
class NotificationReplyPrompt {
public:
    struct Question {
        std::string applicationName;
        std::string notificationTitle;
        std::string notificationBody;
        std::string actionTitle;  // the action the user chose, e.g. "Reply"
    };
    // The typed text when the user sent it, none when the question was closed.
    using Answer = std::function<void(std::optional<std::string> text)>;

    virtual ~NotificationReplyPrompt() = default;
    virtual void ask(const Question& question, Answer answer) = 0;
};

}  // namespace vek
