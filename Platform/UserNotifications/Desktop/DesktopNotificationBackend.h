#pragma once

#include "Platform/GLib/GObjectHolderForward.h"
#include "Platform/UserNotifications/Desktop/LauncherEntryBadge.h"
#include "Platform/UserNotifications/Desktop/NotificationAuthorizationStore.h"
#include "Platform/UserNotifications/NotificationPermissionPrompt.h"
#include "Platform/UserNotifications/NotificationReplyPrompt.h"
#include "Platform/UserNotifications/UNNotificationBackend.h"
#include "Platform/UserNotifications/UNNotificationResponse.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace vek {

// The notification centre's system side on a Linux desktop: the
// freedesktop notification service (org.freedesktop.Notifications) over the
// session bus. A shown notification is sent with Notify (title as summary,
// subtitle and body as body, a default action and the application's
// actions, whose keys are their identifiers behind "app:"); "default" in
// ActionInvoked is a tap, and NotificationReplied the
// text of an inline reply where the server offers "inline-reply". Elsewhere
// a text-input action is a plain action whose text `replyPrompt` asks for.
// NotificationClosed with reason 2 (by the user) is a dismissal, once, for a
// notification not answered already; other closes report nothing.
//
// The delivered list is what this process showed and the server has not
// closed since. Servers differ in whether they close a notification whose
// action was invoked, so an answered notification is closed on the server
// and stays listed until the server reports it closed or answers the close
// (an error when it no longer knows it). Permission is asked once through `prompt` and remembered
// in `authorization`; nothing is shown without it.
//
// Its state lives on the main queue; requests from other threads are posted there.
class DesktopNotificationBackend final : public UNNotificationBackend {
public:
    struct Options {
        std::string applicationId;  // the desktop entry's name
        std::string applicationName;  // shown as the sender
        std::string applicationIcon;  // the app's icon file, sent as app_icon; empty: none
        std::filesystem::path authorizationFile;
        std::shared_ptr<NotificationPermissionPrompt> prompt;
        // Asks for the text of a text-input action where the server has no
        // inline reply; null: such actions are not offered there.
        std::shared_ptr<NotificationReplyPrompt> replyPrompt;
        // Whether a window of the application has the focus; none: never in front.
        std::function<bool()> isInFront;
        // The badge a notification's count is shown on; may be null.
        std::shared_ptr<LauncherEntryBadge> badge;
    };

    // `connection` may be null (no session bus): nothing is shown then.
    DesktopNotificationBackend(GDBusConnection* connection, Options options);
    ~DesktopNotificationBackend() override;

    void requestAuthorization(UNAuthorizationOptions options, AuthorizationCompletion completion) override;
    void getNotificationSettings(SettingsCompletion completion) override;
    void getDeliveredNotifications(DeliveredCompletion completion) override;
    void removeDeliveredNotifications(std::vector<std::string> identifiers) override;
    void removeAllDeliveredNotifications() override;
    [[nodiscard]] bool applicationIsInFront() const override;
    void present(const UNNotification& notification, UNNotificationPresentationOptions options) override;

    // Signals of the notification service (public for the C callback).
    void serverSignal(const char* signal, GVariant* parameters);
    void notifyAnswered(std::uint64_t ticket, std::optional<std::uint32_t> serverId);
    void capabilitiesAnswered(std::set<std::string> capabilities);
    void closeAnswered(std::uint32_t serverId);

private:
    struct Shown {
        std::uint64_t ticket;  // ours, while the server's id is not known yet
        std::uint32_t serverId = 0;  // 0 until Notify answers
        UNNotification notification;
        bool inlineReply = false;  // its text-input action is the server's inline reply
        // Answered by the user, or being closed by us: its close is no dismissal.
        bool answered = false;
    };

    void sendNotify(std::uint64_t ticket);
    void closeOnServer(std::uint32_t serverId);
    [[nodiscard]] std::vector<Shown>::iterator findByServerId(std::uint32_t id);
    void answer(std::unique_ptr<UNNotificationResponse> response);
    // Marks `shown` answered and asks the server to take it off the screen.
    void settleAnswered(Shown& shown);
    void askForReply(const UNNotification& notification, const UNNotificationAction& action);

    GObjectHolder<GDBusConnection> connection_;
    Options options_;
    NotificationAuthorizationStore store_;
    unsigned subscription_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Main queue only.
    UNAuthorizationStatus status_;
    bool asking_ = false;
    std::vector<AuthorizationCompletion> waitingForAnswer_;
    std::optional<std::set<std::string>> capabilities_;
    bool askingCapabilities_ = false;
    std::uint64_t nextTicket_ = 1;
    std::vector<Shown> shown_;
};

}  // namespace vek
