/*
 * Shows notifications through the desktop's D-Bus notification service and turns its signals back
 * into responses for the notification centre. present() lists an entry under a ticket,
 * sendNotify() sends it once the server's capabilities are known, and notifyAnswered() records the
 * server's id, by which serverSignal() later finds the entry. A tap, action or reply marks the
 * entry answered and closes it on the server; the entry goes when the close signal or the close
 * reply arrives, whichever is first. Work that finishes later checks the shared alive_ flag before
 * it touches the backend.
 */
#include "Platform/UserNotifications/Desktop/DesktopNotificationBackend.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/GLib/GObjectHolder.h"
#include "Platform/UserNotifications/UNNotificationResponse.h"
#include "Platform/UserNotifications/UNUserNotificationCenter.h"

#include <gio/gio.h>

#include <algorithm>
#include <string_view>

namespace vek {
namespace {

constexpr const char* serviceName = "org.freedesktop.Notifications";
constexpr const char* servicePath = "/org/freedesktop/Notifications";
constexpr const char* serviceInterface = "org.freedesktop.Notifications";
constexpr std::uint32_t closedByUser = 2;
// The application's own actions go to the server under this prefix, so that
// none of them can be taken for the server's keys of a tap ("default") or of
// the inline reply ("inline-reply"), whatever the application names them.
constexpr std::string_view appActionPrefix = "app:";
// One of these flags is enough to send Notify, and all three lead to the same call. Sound or badge
// alone shows nothing.
constexpr UNNotificationPresentationOptions shownOptions = UNNotificationPresentationOption::banner |
                                                           UNNotificationPresentationOption::list |
                                                           UNNotificationPresentationOption::alert;

// GLib returns a newly allocated string that has to be freed, so the holder owns it while the
// result is copied out.
std::string escapedMarkup(const std::string& text)
{
    GFreeHolder<char> escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
    return escaped.get();
}

void onSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
              gpointer self)
{
    static_cast<DesktopNotificationBackend*>(self)->serverSignal(signal, parameters);
}

// Heap data of one asynchronous D-Bus call. The call's callback takes it into a unique_ptr first,
// so it is freed even when the call failed or the backend is gone. `alive` has to be checked
// before `self` is used.
struct Callback {
    std::weak_ptr<bool> alive;
    DesktopNotificationBackend* self;
    std::uint64_t id = 0;  // our ticket of a Notify, the server's id of a CloseNotification
};

}  // namespace

// The members are initialized in the order the class declares them: options_ before store_, which
// reads the file path from it, and store_ before status_, which is loaded from it. g_object_ref
// adds a reference, so the caller keeps its own.
DesktopNotificationBackend::DesktopNotificationBackend(GDBusConnection* connection, Options options)
    : connection_(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr),
      options_(std::move(options)),
      store_(options_.authorizationFile),
      status_(store_.load())
{
    if (connection_ != nullptr) {
        // No member name is given, so every signal of this interface and path arrives at onSignal,
        // and serverSignal() tells them apart by name. The raw `this` stays registered until the
        // destructor unsubscribes it.
        subscription_ = g_dbus_connection_signal_subscribe(connection_.get(), serviceName, serviceInterface, nullptr,
                                                           servicePath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onSignal,
                                                           this, nullptr);
    }
}

// Blocks already posted and D-Bus calls still running may finish after this. They find the flag
// false, or their weak pointer expired, and do nothing; completions waiting in them are dropped
// without being called.
DesktopNotificationBackend::~DesktopNotificationBackend()
{
    *alive_ = false;
    if (connection_ != nullptr) {
        g_dbus_connection_signal_unsubscribe(connection_.get(), subscription_);
    }
}

// The requested options are not looked at: permission here is a single yes or no. A status already
// decided is answered without asking, and otherwise the completion waits with the others for one
// answer from the prompt.
void DesktopNotificationBackend::requestAuthorization(UNAuthorizationOptions, AuthorizationCompletion completion)
{
    DispatchQueue::main().async([this, alive = alive_, completion = std::move(completion)]() mutable {
        if (!*alive) {
            return;
        }
        if (status_ != UNAuthorizationStatus::notDetermined) {
            completion(grantsNotifications(status_), std::nullopt);
            return;
        }
        // The status stays notDetermined and nothing is stored, so this outcome is not remembered
        // as a refusal.
        if (!options_.prompt) {
            completion(false, Error("UNErrorDomain", 1, "There is no way to ask for permission to notify"));
            return;
        }
        waitingForAnswer_.push_back(std::move(completion));
        if (asking_) {
            return;  // one question answers every request waiting for it
        }
        // Set before ask(), because a prompt that answers within the call clears it again; set
        // afterwards, it would stay true and later requests would wait for good.
        asking_ = true;
        options_.prompt->ask(options_.applicationName, [this, alive](std::optional<bool> allowed) {
            if (!*alive) {
                return;
            }
            asking_ = false;
            // No answer tells the waiters false but is not stored, so the next request asks again.
            // A yes or no is in status_ and in the store before any waiter runs, so a waiter that
            // looks at the settings sees the new status.
            if (allowed) {
                status_ = *allowed ? UNAuthorizationStatus::authorized : UNAuthorizationStatus::denied;
                store_.save(status_);
            }
            // Taken out of the member before the calls, so each waiter is called once and the
            // member is ready for the next question.
            auto waiting = std::move(waitingForAnswer_);
            waitingForAnswer_.clear();
            for (auto& waiter : waiting) {
                waiter(allowed.value_or(false), std::nullopt);
            }
        });
    });
}

void DesktopNotificationBackend::getNotificationSettings(SettingsCompletion completion)
{
    DispatchQueue::main().async([this, alive = alive_, completion = std::move(completion)] {
        if (*alive) {
            completion(UNNotificationSettings{status_});
        }
    });
}

void DesktopNotificationBackend::getDeliveredNotifications(DeliveredCompletion completion)
{
    DispatchQueue::main().async([this, alive = alive_, completion = std::move(completion)] {
        if (!*alive) {
            return;
        }
        // The list also holds entries whose Notify is still unanswered and answered ones whose
        // close is pending. The completion gets copies, so it can keep them whatever happens to
        // shown_.
        std::vector<UNNotification> list;
        for (const auto& shown : shown_) {
            list.push_back(shown.notification);
        }
        completion(std::move(list));
    });
}

void DesktopNotificationBackend::removeDeliveredNotifications(std::vector<std::string> identifiers)
{
    DispatchQueue::main().async([this, alive = alive_, identifiers = std::move(identifiers)] {
        if (!*alive) {
            return;
        }
        // Off the list first: the server's NotificationClosed that follows is no dismissal.
        std::vector<std::uint32_t> closing;
        // An entry with server id 0 cannot be closed yet. If its Notify is already on its way,
        // notifyAnswered() finds no ticket and closes it then; if it still waits for the
        // capabilities, it is never sent.
        std::erase_if(shown_, [&](const Shown& shown) {
            const bool match = std::find(identifiers.begin(), identifiers.end(),
                                         shown.notification.request().identifier()) != identifiers.end();
            if (match && shown.serverId != 0) {
                closing.push_back(shown.serverId);
            }
            return match;
        });
        for (auto id : closing) {
            closeOnServer(id);
        }
    });
}

void DesktopNotificationBackend::removeAllDeliveredNotifications()
{
    DispatchQueue::main().async([this, alive = alive_] {
        if (!*alive) {
            return;
        }
        // Emptied before the close calls for the same reason as in removeDeliveredNotifications():
        // the close signals that follow must find no entry. Entries with id 0 are left to
        // notifyAnswered().
        auto all = std::move(shown_);
        shown_.clear();
        for (const auto& shown : all) {
            if (shown.serverId != 0) {
                closeOnServer(shown.serverId);
            }
        }
    });
}

bool DesktopNotificationBackend::applicationIsInFront() const
{
    return options_.isInFront && options_.isInFront();
}

// Works on shown_ directly instead of posting, so it has to be called on the main queue. Without
// permission it does nothing, not even to the badge.
void DesktopNotificationBackend::present(const UNNotification& notification, UNNotificationPresentationOptions options)
{
    if (!grantsNotifications(status_)) {
        return;
    }
    const auto& content = notification.request().content();
    // Comes before the connection check, so the badge count is updated even when nothing can be
    // shown or the badge is the sole option.
    if ((options & UNNotificationPresentationOption::badge) != 0 && content.badge && options_.badge) {
        options_.badge->setCount(static_cast<long>(*content.badge));
    }
    if ((options & shownOptions) == 0 || connection_ == nullptr) {
        return;
    }
    // The same identifier again replaces what the server shows.
    std::uint32_t replaces = 0;
    // Each call removes the earlier entry of its identifier, so there is at most one match. If
    // that entry has server id 7 and is unanswered, the new one starts with 7 and Notify asks the
    // server to replace 7; with 0 the server makes a new notification.
    std::erase_if(shown_, [&](const Shown& shown) {
        if (shown.notification.request().identifier() != notification.request().identifier()) {
            return false;
        }
        // One answered is being closed: replacing it would make its close notice the new one's.
        replaces = shown.answered ? 0 : shown.serverId;
        return true;
    });
    const std::uint64_t ticket = nextTicket_++;
    shown_.push_back(Shown{ticket, replaces, notification, false});
    // Kept in the entry until Notify is sent; the sound choice travels with it.
    if ((options & UNNotificationPresentationOption::sound) == 0) {
        // The request is rebuilt with the same identifier, content and date but no sound, which
        // sendNotify() turns into the suppress-sound hint. The delivered list therefore shows this
        // notification without its sound too.
        shown_.back().notification = UNNotification(
            UNNotificationRequest(notification.request().identifier(),
                                  [&] {
                                      auto silent = content;
                                      silent.sound.reset();
                                      return silent;
                                  }()),
            notification.date());
    }
    if (capabilities_) {
        sendNotify(ticket);
        return;
    }
    if (askingCapabilities_) {
        return;  // sent when the capabilities arrive
    }
    askingCapabilities_ = true;
    // Asked once, on the first notification to be shown. The given reply type makes GLib fail the
    // call if the server answers with another one.
    g_dbus_connection_call(
        connection_.get(), serviceName, servicePath, serviceInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
            const GVariantHolder reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
            // Stays empty when the call fails. An empty set still counts as the answer:
            // notifications then go out with plain text and no actions, and the server is not
            // asked again.
            std::set<std::string> capabilities;
            if (reply) {
                GVariantIter* names = nullptr;
                const char* name = nullptr;
                g_variant_get(reply.get(), "(as)", &names);
                // "&s" lends a pointer into the reply without copying; the set makes its own copy
                // while the reply is still held.
                while (g_variant_iter_next(names, "&s", &name)) {
                    capabilities.insert(name);
                }
                g_variant_iter_free(names);
            }
            auto alive = callback->alive.lock();
            if (alive && *alive) {
                callback->self->capabilitiesAnswered(std::move(capabilities));
            }
        },
        new Callback{alive_, this});
}

void DesktopNotificationBackend::capabilitiesAnswered(std::set<std::string> capabilities)
{
    capabilities_ = std::move(capabilities);
    askingCapabilities_ = false;
    // Notify is not sent before the capabilities are known, so each entry with id 0 is one that
    // present() left waiting. They go out in the order they were presented.
    std::vector<std::uint64_t> tickets;
    for (const auto& shown : shown_) {
        if (shown.serverId == 0) {
            tickets.push_back(shown.ticket);
        }
    }
    for (auto ticket : tickets) {
        sendNotify(ticket);
    }
}

// Builds the Notify call for one listed entry from its content and the server's capabilities. An
// entry that has left the list is not sent.
void DesktopNotificationBackend::sendNotify(std::uint64_t ticket)
{
    auto it = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.ticket == ticket; });
    if (it == shown_.end()) {
        return;
    }
    const auto& content = it->notification.request().content();
    const bool markup = capabilities_->contains("body-markup");
    const bool actions = capabilities_->contains("actions");
    const bool inlineReply = capabilities_->contains("inline-reply");

    // Subtitle "Anna" and body "Hello" become two lines; if one of them is empty, the other stands
    // alone without a line break.
    std::string body = content.subtitle.empty() ? content.body
                       : content.body.empty()   ? content.subtitle
                                                : content.subtitle + "\n" + content.body;
    // Escaped only for a server that parses markup in the body. Any other server would show the
    // entities literally, and the summary is plain text in either case.
    if (markup) {
        body = escapedMarkup(body);
    }
    const std::string summary = content.title.empty() ? options_.applicationName : content.title;

    // The list is flat, with each key followed by its label: "default", "Open", "app:archive",
    // "Archive". An action that is left out must add neither string, or the later pairs would
    // shift; that is why the skips below come before both adds.
    GVariantBuilder actionList;
    g_variant_builder_init(&actionList, G_VARIANT_TYPE("as"));
    if (actions) {
        g_variant_builder_add(&actionList, "s", "default");
        g_variant_builder_add(&actionList, "s", "Open");
        bool replyOffered = false;
        for (const auto& action : content.actions) {
            if (action.textInput && inlineReply) {
                // The server takes one inline reply per notification.
                if (replyOffered) {
                    continue;
                }
                g_variant_builder_add(&actionList, "s", "inline-reply");
                replyOffered = true;
                // Remembered for serverSignal(), which accepts NotificationReplied for such an
                // entry alone and no longer takes its text-input actions as plain ones.
                it->inlineReply = true;
            } else if (action.textInput && !options_.replyPrompt) {
                continue;  // nothing could ask for its text
            } else {
                g_variant_builder_add(&actionList, "s", (std::string(appActionPrefix) + action.identifier).c_str());
            }
            g_variant_builder_add(&actionList, "s", action.title.c_str());
        }
    }

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(options_.applicationId.c_str()));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    // "default" is mapped to a name from the desktop's sound theme; any other value is passed on
    // as the theme's sound name. Without a sound the server is told to stay silent, since it might
    // otherwise play one of its own.
    if (content.sound) {
        const std::string sound = *content.sound == "default" ? "message-new-instant" : *content.sound;
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(sound.c_str()));
    } else {
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    }

    // g_variant_new copies the strings and consumes both builders, so the locals may go when this
    // function returns. The reply carries the ticket and not the iterator, because shown_ can
    // change before it arrives.
    g_dbus_connection_call(
        connection_.get(), serviceName, servicePath, serviceInterface, "Notify",
        g_variant_new("(susssasa{sv}i)", options_.applicationName.c_str(), it->serverId,
                      options_.applicationIcon.c_str(), summary.c_str(),
                      body.c_str(), &actionList, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
            const GVariantHolder reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
            std::optional<std::uint32_t> id;
            if (reply) {
                std::uint32_t value = 0;
                g_variant_get(reply.get(), "(u)", &value);
                id = value;
            }
            auto alive = callback->alive.lock();
            if (alive && *alive) {
                callback->self->notifyAnswered(callback->id, id);
            }
        },
        new Callback{alive_, this, ticket});
}

// Ends the time in which the entry is known by its ticket alone. A failed or timed-out call
// arrives as no id and is treated like id 0: the entry leaves the delivered list.
void DesktopNotificationBackend::notifyAnswered(std::uint64_t ticket, std::optional<std::uint32_t> serverId)
{
    auto it = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.ticket == ticket; });
    if (it == shown_.end()) {
        // Removed while Notify was on its way: take it off the screen as well.
        if (serverId && *serverId != 0) {
            closeOnServer(*serverId);
        }
        return;
    }
    if (!serverId || *serverId == 0) {
        shown_.erase(it);  // the server did not show it
        return;
    }
    // From here on signals can find the entry.
    it->serverId = *serverId;
}

// Needs a connection. The callers pass ids that came from a Notify reply, so there is one. The id
// is widened to 64 bits in Callback and narrowed back unchanged.
void DesktopNotificationBackend::closeOnServer(std::uint32_t serverId)
{
    g_dbus_connection_call(
        connection_.get(), serviceName, servicePath, serviceInterface, "CloseNotification", g_variant_new("(u)", serverId),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
            // The reply is empty: only that the call ended matters.
            const GVariantHolder reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
            auto alive = callback->alive.lock();
            if (alive && *alive) {
                callback->self->closeAnswered(static_cast<std::uint32_t>(callback->id));
            }
        },
        new Callback{alive_, this, serverId});
}

void DesktopNotificationBackend::closeAnswered(std::uint32_t serverId)
{
    // Whether the server closed it or did not know it, it is off the screen by
    // now; a NotificationClosed still on its way finds nothing.
    std::erase_if(shown_, [&](const Shown& shown) { return shown.answered && shown.serverId == serverId; });
}

// The entry stays in the list, so its close signal is recognized and not reported as a dismissal.
// closeAnswered() removes it if no such signal comes. `shown` has to have its server id already.
void DesktopNotificationBackend::settleAnswered(Shown& shown)
{
    shown.answered = true;
    closeOnServer(shown.serverId);
}

// Id 0 is excluded because it marks entries still without an id; a signal carrying 0 would
// otherwise match one of them. The iterator holds until shown_ next changes.
std::vector<DesktopNotificationBackend::Shown>::iterator DesktopNotificationBackend::findByServerId(std::uint32_t id)
{
    return std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) { return s.serverId != 0 && s.serverId == id; });
}

// The response is passed on by reference, so a text reply keeps its derived type. It is destroyed
// when responseReceived() returns.
void DesktopNotificationBackend::answer(std::unique_ptr<UNNotificationResponse> response)
{
    UNUserNotificationCenter::current().responseReceived(*response);
}

// Stands in for the inline reply: the prompt shows the title, or the application's name if there
// is none, and the text joined as in sendNotify(). By now the notification is already being closed
// on the server.
void DesktopNotificationBackend::askForReply(const UNNotification& notification, const UNNotificationAction& action)
{
    const auto& content = notification.request().content();
    NotificationReplyPrompt::Question question{
        options_.applicationName, content.title.empty() ? options_.applicationName : content.title,
        content.subtitle.empty() ? content.body
        : content.body.empty()   ? content.subtitle
                                 : content.subtitle + "\n" + content.body,
        action.title};
    // The notification and the action's identifier are copied into the callback, since the list
    // entry may be gone by the time the user has typed. If the prompt ends without text, no
    // response is sent.
    options_.replyPrompt->ask(question, [this, alive = alive_, notification, identifier = action.identifier](
                                            std::optional<std::string> text) {
        if (*alive && text) {
            answer(std::make_unique<UNTextInputNotificationResponse>(notification, identifier, std::move(*text)));
        }
    });
}

// Handles the three signals of interest and ignores others. The type is checked before
// g_variant_get, which requires a format that fits the value. Each branch looks up the entry by
// server id; an unknown id is ignored.
void DesktopNotificationBackend::serverSignal(const char* signal, GVariant* parameters)
{
    const std::string name = signal;
    std::uint32_t id = 0;
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const char* keyText = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &keyText);
        const std::string key = keyText;
        auto it = findByServerId(id);
        if (it == shown_.end() || it->answered || key == "inline-reply") {
            return;  // another application's, answered already, or the reply that follows as NotificationReplied
        }
        const auto& actions = it->notification.request().content().actions;
        std::optional<UNNotificationAction> chosen;
        // The identifier behind an application action's key; none for any other key.
        std::optional<std::string_view> appAction;
        // "app:archive" gives "archive". An application action named "default" arrives as
        // "app:default" and so is not taken for a tap. The view points into `key`, which outlives
        // it.
        if (key.starts_with(appActionPrefix)) {
            appAction = std::string_view(key).substr(appActionPrefix.size());
        }
        if (key == "default") {
            // A tap has no action of the application behind it, so one is made up with the default
            // identifier and no text input, which leads to a plain response below. The next
            // condition accepts just what sendNotify() could have offered: a text-input action
            // needs the reply prompt and an entry without inline reply.
            chosen = UNNotificationAction{std::string(UNNotificationDefaultActionIdentifier), "", false};
        } else if (auto action = std::find_if(actions.begin(), actions.end(),
                                              [&](const UNNotificationAction& a) {
                                                  return appAction == a.identifier &&
                                                         (!a.textInput || (!it->inlineReply && options_.replyPrompt));
                                              });
                   action != actions.end()) {
            chosen = *action;
        } else {
            return;  // no action this notification offered
        }
        // Copied before the response goes out, because the code that receives it may change the
        // list and invalidate the iterator.
        const UNNotification notification = it->notification;
        settleAnswered(*it);
        if (chosen->textInput) {
            askForReply(notification, *chosen);
        } else {
            answer(std::make_unique<UNNotificationResponse>(notification, chosen->identifier));
        }
    } else if (name == "NotificationReplied" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const char* text = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &text);
        auto it = findByServerId(id);
        if (it == shown_.end() || !it->inlineReply || it->answered) {
            return;
        }
        const auto& actions = it->notification.request().content().actions;
        // inlineReply is set only when a text-input action was offered, so this finds one. It is
        // also the right one: sendNotify() gives the inline reply to the first text-input action
        // in the list.
        auto reply = std::find_if(actions.begin(), actions.end(), [](const UNNotificationAction& a) { return a.textInput; });
        const UNNotification notification = it->notification;
        const std::string identifier = reply->identifier;
        settleAnswered(*it);
        answer(std::make_unique<UNTextInputNotificationResponse>(notification, identifier, text));
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        std::uint32_t reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        auto it = findByServerId(id);
        if (it == shown_.end()) {
            return;
        }
        // Taken off the list before the response goes out, so the receiver no longer sees it as
        // delivered, and a second close signal for the id finds nothing.
        Shown shown = std::move(*it);
        shown_.erase(it);
        // Any other reason, such as expiry, just removes the entry. An answered one has already
        // had its response, so its close is silent even when the user caused it.
        if (reason == closedByUser && !shown.answered) {
            answer(std::make_unique<UNNotificationResponse>(shown.notification,
                                                            std::string(UNNotificationDismissActionIdentifier)));
        }
    }
}

}  // namespace vek
