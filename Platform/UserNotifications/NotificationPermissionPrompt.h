#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vek {

// Asks the user once whether the application may show notifications: the
// window app's dialog, or a test's stand-in. Main queue.
class NotificationPermissionPrompt {
public:
    // True for "Allow", false for "Don't Allow", none when the user closed
    // the question without answering.
    using Answer = std::function<void(std::optional<bool> allowed)>;

    virtual ~NotificationPermissionPrompt() = default;
    virtual void ask(const std::string& applicationName, Answer answer) = 0;
};

}  // namespace vek
