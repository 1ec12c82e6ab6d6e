#pragma once

#include "Platform/UserNotifications/NotificationReplyPrompt.h"

namespace vek {

// The reply to a notification as a small GTK dialog titled with the chosen
// action: the notification's title and body, a text field, "Cancel" and
// "Send" (also Enter in the field). Closing it answers nothing; an empty
// text is sent as typed.
class GtkNotificationReplyPrompt final : public NotificationReplyPrompt {
public:
    void ask(const Question& question, Answer answer) override;
};

}  // namespace vek
