/*
 * Runs the desktop notification backend against a mock notification server on a real bus
 * connection and checks both directions of the traffic. Going out, present becomes a Notify call
 * shaped by the server's capabilities, the presentation options and the stored permission. Coming
 * back, the server's signals become responses that the recording delegate hears through the
 * notification centre. Both sides are asynchronous, so tests wait on the main queue or make bus
 * round trips before they check anything. A test calls start first, since it creates the server
 * and the backend.
 */
#include "tests/unit/Support/BusTestSupport.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/UserNotifications/Desktop/DesktopNotificationBackend.h"
#include "Platform/UserNotifications/UNUserNotificationCenter.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>

namespace vek {
namespace {

using test::MockNotificationServer;
using test::runMainQueueUntil;

// Records what the notification centre's delegate hears.
class RecordingDelegate final : public UNUserNotificationCenterDelegate {
public:
    // text stays empty for a plain response and is set only when the response came as a text input
    // one, so a reply can be told from a tap.
    struct Heard {
        std::string id;
        std::string action;
        std::optional<std::string> text;
    };
    // Tests hand their options straight to the backend's present, so nothing here needs to ask for
    // a banner.
    UNNotificationPresentationOptions willPresent(const UNNotification&) override { return 0; }
    void didReceive(const UNNotificationResponse& response) override
    {
        const auto* text = dynamic_cast<const UNTextInputNotificationResponse*>(&response);
        heard.push_back(Heard{response.notification().request().identifier(), response.actionIdentifier(),
                              text ? std::optional(text->userText()) : std::nullopt});
        // Runs after the response is recorded and while it is still being delivered, which lets a
        // test call the backend from inside the callback.
        if (onResponse) {
            onResponse(response);
        }
    }
    std::vector<Heard> heard;
    std::function<void(const UNNotificationResponse&)> onResponse;
};

// Keeps each answer callback instead of calling it, so a test decides when the user answers and
// what. Entries are never taken out: the size of pending is the number of questions asked since
// the fixture was made, across several backends too.
class ScriptedPrompt final : public NotificationPermissionPrompt {
public:
    void ask(const std::string& name, Answer answer) override
    {
        askedFor.push_back(name);
        pending.push_back(std::move(answer));
    }
    std::vector<std::string> askedFor;
    std::vector<Answer> pending;
};

// Works like the permission prompt above. Calling a pending answer with text sends the reply, and
// calling it with nullopt stands for a cancelled question.
class ScriptedReplyPrompt final : public NotificationReplyPrompt {
public:
    void ask(const Question& question, Answer answer) override
    {
        asked.push_back(question);
        pending.push_back(std::move(answer));
    }
    std::vector<Question> asked;
    std::vector<Answer> pending;
};

// Tests take capabilities away from this set to see what the backend falls back to. With
// body-markup the body is escaped, and with inline-reply a text action goes out under the server's
// own reply key.
const std::set<std::string> fullServer = {"actions", "body", "body-markup", "inline-reply", "sound"};

UNNotification notification(std::string id, UNNotificationContent content = {})
{
    return UNNotification(UNNotificationRequest(std::move(id), std::move(content)));
}

constexpr UNNotificationPresentationOptions banner = UNNotificationPresentationOption::banner;

// Holds what outlives a single backend, namely the bus connection, the delegate, the prompts and
// the temporary folder. The server and the backend can be replaced within one test by calling
// start again.
class DesktopNotificationBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        delegate_ = std::make_shared<RecordingDelegate>();
        UNUserNotificationCenter::current().setDelegate(delegate_);
        client_ = test::newBusConnection();
    }

    void TearDown() override
    {
        // The backend was given the connection as a raw pointer, so it has to go before client_
        // does. The delegate is taken off the centre last because the centre is shared with the
        // tests that follow.
        backend_.reset();
        server_.reset();
        client_.reset();
        UNUserNotificationCenter::current().setDelegate(nullptr);
    }

    // Puts up a server with the given capabilities and a backend on top of it. stored is written
    // as the saved permission; with nullptr the file is left as it is, so an answer saved by an
    // earlier backend still counts. A test that wants a reply prompt must set replyPrompt_ before
    // this call, because it is handed over here.
    void start(std::set<std::string> capabilities, const char* stored = "authorized")
    {
        server_ = std::make_unique<MockNotificationServer>(std::move(capabilities));
        if (stored != nullptr) {
            std::filesystem::create_directories(authorizationFile().parent_path());
            // The stream is a temporary and closes at the end of the statement, so the file is
            // complete before the backend is built.
            std::ofstream(authorizationFile()) << stored << "\n";
        }
        DesktopNotificationBackend::Options options;
        options.applicationId = "dev.vekshell.test";
        options.applicationName = "Test App";
        options.applicationIcon = "/opt/test/icon.svg";
        options.authorizationFile = authorizationFile();
        options.prompt = prompt_;
        options.replyPrompt = replyPrompt_;
        // The backend and the fixture share one badge object, which is how tests read the count
        // the backend has set. Each start makes a new one, beginning again at 0.
        options.badge = badge_ = std::make_shared<LauncherEntryBadge>(nullptr, "dev.vekshell.test");
        backend_ = std::make_unique<DesktopNotificationBackend>(client_.get(), std::move(options));
    }

    std::filesystem::path authorizationFile() const { return dir_ / "Library" / "VekShell" / "NotificationAuthorization"; }

    // Shows `n` and waits until the server has it and its answer has reached the backend.
    std::uint32_t show(const UNNotification& n, UNNotificationPresentationOptions options = banner)
    {
        // Counting first keeps earlier notifications from satisfying the wait. Use this only where
        // a Notify is expected; when nothing should be shown, call present and then settle.
        const auto before = server_->notifies().size();
        backend_->present(n, options);
        EXPECT_TRUE(runMainQueueUntil([&] { return server_->notifies().size() > before; }));
        const auto id = server_->notifies().back().id;
        EXPECT_TRUE(server_->roundTrip(client_.get()));
        return id;
    }

    // Waits until whatever the backend has sent the server is handled, and what
    // the server sent back is dispatched. An answer can make the backend send
    // more (the capabilities' answer sends Notify), which the second trip covers.
    void settle()
    {
        EXPECT_TRUE(server_->roundTrip(client_.get()));
        EXPECT_TRUE(server_->roundTrip(client_.get()));
    }

    std::vector<std::string> delivered()
    {
        // The list arrives through a callback. The optional tells "not answered yet" from
        // "answered with an empty list", which a plain vector could not.
        std::optional<std::vector<std::string>> ids;
        backend_->getDeliveredNotifications([&](std::vector<UNNotification> list) {
            ids.emplace();
            for (const auto& n : list) {
                ids->push_back(n.request().identifier());
            }
        });
        EXPECT_TRUE(runMainQueueUntil([&] { return ids.has_value(); }));
        return ids.value_or(std::vector<std::string>{});
    }

    test::TemporaryDirectory temporary_;
    // Initialized from temporary_, so it must stay declared after it.
    std::filesystem::path dir_ = temporary_.path();
    GObjectHolder<GDBusConnection> client_;
    std::shared_ptr<RecordingDelegate> delegate_;
    std::shared_ptr<ScriptedPrompt> prompt_ = std::make_shared<ScriptedPrompt>();
    std::shared_ptr<ScriptedReplyPrompt> replyPrompt_;  // none: no dialog to ask for a reply
    std::shared_ptr<LauncherEntryBadge> badge_;
    std::unique_ptr<MockNotificationServer> server_;
    std::unique_ptr<DesktopNotificationBackend> backend_;
};

TEST_F(DesktopNotificationBackendTest, NotifyCarriesTheContentAsTheServerCanShowIt)
{
    UNNotificationContent content;
    content.title = "Order <42>";
    content.subtitle = "Shipped";
    content.body = "Fish & chips";
    content.sound = "default";
    content.badge = 3;
    content.actions = {{"archive", "Archive", false}, {"reply", "Reply", true}};

    struct Case {
        const char* what;
        std::set<std::string> capabilities;
        std::vector<std::string> actions;
        std::string body;
    };
    // The same content is sent to three servers. Only the first takes markup, so only there does
    // "&" become "&amp;". Reply is a text action and no reply prompt is set, so without
    // inline-reply it is dropped while Archive stays. Without actions even the "default" entry for
    // a tap is left out.
    const std::vector<Case> cases = {
        {"everything", fullServer,
         {"default", "Open", "app:archive", "Archive", "inline-reply", "Reply"}, "Shipped\nFish &amp; chips"},
        {"no inline reply: the text action is left out", {"actions", "body"},
         {"default", "Open", "app:archive", "Archive"}, "Shipped\nFish & chips"},
        {"no actions at all", {"body"}, {}, "Shipped\nFish & chips"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.capabilities);
        show(notification("n1", content), banner | UNNotificationPresentationOption::sound |
                                              UNNotificationPresentationOption::badge);
        const auto& sent = server_->notifies().back();
        EXPECT_EQ(sent.appName, "Test App");
        EXPECT_EQ(sent.icon, "/opt/test/icon.svg");
        EXPECT_EQ(sent.replacesId, 0U);
        EXPECT_EQ(sent.summary, "Order <42>");  // the summary is never markup
        EXPECT_EQ(sent.body, c.body);
        EXPECT_EQ(sent.actions, c.actions);
        EXPECT_EQ(sent.timeout, -1);
        EXPECT_EQ(server_->hintString(sent, "desktop-entry"), "dev.vekshell.test");
        // Expected in all three cases, including the two whose capabilities do not list sound.
        EXPECT_EQ(server_->hintString(sent, "sound-name"), "message-new-instant");
        EXPECT_EQ(badge_->count(), 3);
        // Backend first, then server. start builds the new server before it lets go of the old
        // one, so without this two of them would exist for a moment.
        backend_.reset();
        server_.reset();
    }
}

TEST_F(DesktopNotificationBackendTest, OptionsDecideSoundBadgeAndWhetherItIsShown)
{
    start(fullServer);
    UNNotificationContent content;
    content.title = "T";
    content.sound = "bell";
    content.badge = 9;
    // The content asks for a sound and a badge of 9, but the options name only the banner: the
    // sound is suppressed and the count stays 0.
    show(notification("quiet", content), banner);
    EXPECT_TRUE(server_->hasHint(server_->notifies().back(), "suppress-sound"));
    EXPECT_FALSE(server_->hasHint(server_->notifies().back(), "sound-name"));
    EXPECT_EQ(badge_->count(), 0);

    // Badge only: the count changes, nothing is shown or delivered.
    backend_->present(notification("badge-only", content), UNNotificationPresentationOption::badge);
    // Nothing should reach the server here, so there is no Notify to wait for. After the round
    // trips a Notify sent by mistake would have arrived.
    settle();
    EXPECT_EQ(server_->notifies().size(), 1U);
    EXPECT_EQ(badge_->count(), 9);
    EXPECT_EQ(delivered(), std::vector<std::string>{"quiet"});

    // No title: the application's name is the summary.
    show(notification("untitled"), UNNotificationPresentationOption::list);
    EXPECT_EQ(server_->notifies().back().summary, "Test App");
}

TEST_F(DesktopNotificationBackendTest, NothingIsShownWithoutPermission)
{
    // The cast gives the three entries one type; a bare nullptr beside string literals would not
    // compile as a list. An unreadable stored word has to count as no permission, just like a
    // missing file.
    for (const char* stored : {static_cast<const char*>(nullptr), "denied", "garbage"}) {
        SCOPED_TRACE(stored ? stored : "nothing stored");
        // start leaves the file alone when nothing is to be stored, so it is removed here and no
        // case depends on its place in the list.
        std::filesystem::remove_all(dir_ / "Library");
        start(fullServer, stored);
        backend_->present(notification("n"), banner);
        settle();
        EXPECT_TRUE(server_->notifies().empty());
        EXPECT_TRUE(delivered().empty());
        backend_.reset();
        server_.reset();
    }
}

TEST_F(DesktopNotificationBackendTest, ServerSignalsBecomeResponses)
{
    start(fullServer);
    UNNotificationContent content;
    // Named like the server's own keys: still the application's actions.
    content.actions = {{"archive", "Archive", false},
                       {"reply", "Reply", true},
                       {"default", "Mark done", false},
                       {"inline-reply", "Later", false}};
    // One notification for each kind of signal, so that every outcome below can be traced to its
    // own identifier.
    const auto tapped = show(notification("tapped", content));
    const auto dismissed = show(notification("dismissed", content));
    const auto expired = show(notification("expired", content));
    const auto answered = show(notification("answered", content));
    const auto archived = show(notification("archived", content));
    const auto markedDone = show(notification("marked done", content));
    const auto later = show(notification("later", content));
    const auto bare = show(notification("bare key", content));

    // The bare key "default" is a tap on the notification itself. The application's own action of
    // that name travels as "app:default" and comes back as "default", as the "marked done" row
    // shows.
    server_->actionInvoked(tapped, "default");
    // Servers close a notification after its action: that is no dismissal.
    server_->notificationClosed(tapped, 2);
    server_->notificationClosed(dismissed, 2);
    server_->notificationClosed(dismissed, 2);  // told twice, dismissed once
    // Reason 1 is expiry and 2 is a close by the user. Expiry takes the notification off the
    // delivered list but tells the delegate nothing.
    server_->notificationClosed(expired, 1);
    // The key alone says only that a reply has begun. The text comes with the second signal, and
    // the two together make one response under the application's identifier "reply".
    server_->actionInvoked(answered, "inline-reply");
    server_->notificationReplied(answered, "On my way");
    server_->actionInvoked(archived, "app:archive");
    server_->actionInvoked(markedDone, "app:default");
    server_->actionInvoked(later, "app:inline-reply");
    // An action's identifier without the prefix is no key this backend sent.
    server_->actionInvoked(bare, "archive");
    // Not ours, or not an action the notification offered.
    server_->actionInvoked(999, "default");
    server_->notificationClosed(998, 2);
    settle();

    std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> heard;
    for (const auto& h : delegate_->heard) {
        heard.emplace_back(h.id, h.action, h.text);
    }
    using Row = std::tuple<std::string, std::string, std::optional<std::string>>;
    // Six rows, in the order of the signals. The expired notification, the bare key and the two
    // unknown ids add none. Comparing whole tuples also catches an extra or misplaced response.
    EXPECT_EQ(heard, (std::vector<Row>{
                         Row{"tapped", std::string(UNNotificationDefaultActionIdentifier), std::nullopt},
                         Row{"dismissed", std::string(UNNotificationDismissActionIdentifier), std::nullopt},
                         Row{"answered", "reply", std::string("On my way")},
                         Row{"archived", "archive", std::nullopt},
                         Row{"marked done", "default", std::nullopt},
                         Row{"later", "inline-reply", std::nullopt},
                     }));
    // Every answered one was closed; the bare key answered nothing.
    EXPECT_EQ(delivered(), std::vector<std::string>{"bare key"});
}

TEST_F(DesktopNotificationBackendTest, AnsweredNotificationsAreTakenOffTheScreen)
{
    // Servers differ in whether they close a notification after its action;
    // the backend closes it, and a close the user makes meanwhile is no dismissal.
    struct Case {
        const char* what;
        std::function<void(MockNotificationServer&, std::uint32_t)> answer;
        std::string action;
    };
    // Each case answers the notification in another way. In the last one the user's close
    // overtakes the backend's own, yet the tap must remain the only response and the backend's
    // close is still expected exactly once.
    const std::vector<Case> cases = {
        {"tapped", [](MockNotificationServer& s, std::uint32_t id) { s.actionInvoked(id, "default"); },
         std::string(UNNotificationDefaultActionIdentifier)},
        {"own action", [](MockNotificationServer& s, std::uint32_t id) { s.actionInvoked(id, "app:archive"); }, "archive"},
        {"inline reply",
         [](MockNotificationServer& s, std::uint32_t id) {
             s.actionInvoked(id, "inline-reply");
             s.notificationReplied(id, "ok");
         },
         "reply"},
        {"tapped, then closed by the user",
         [](MockNotificationServer& s, std::uint32_t id) {
             s.actionInvoked(id, "default");
             s.notificationClosed(id, 2);
         },
         std::string(UNNotificationDefaultActionIdentifier)},
    };
    UNNotificationContent content;
    content.actions = {{"archive", "Archive", false}, {"reply", "Reply", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(fullServer);
        // The delegate lives as long as the test while the backend is new in each round, so
        // responses from the round before have to be dropped.
        delegate_->heard.clear();
        const auto id = show(notification("n", content));
        c.answer(*server_, id);
        settle();
        EXPECT_EQ(server_->closed(), std::vector<std::uint32_t>{id});
        EXPECT_TRUE(delivered().empty());
        // Stops the test here if nothing was heard, since the next line reads the first entry.
        ASSERT_EQ(delegate_->heard.size(), 1U);
        EXPECT_EQ(delegate_->heard[0].action, c.action);
        // A late action on it changes nothing.
        server_->actionInvoked(id, "app:archive");
        settle();
        EXPECT_EQ(delegate_->heard.size(), 1U);
        backend_.reset();
        server_.reset();
    }
}

TEST_F(DesktopNotificationBackendTest, ShownAgainWhileTheAnsweredOneIsBeingClosed)
{
    start(fullServer);
    const auto first = show(notification("n"));
    // Shown again as the tap is heard, while the close of the answered one is on its way.
    delegate_->onResponse = [&](const UNNotificationResponse&) { backend_->present(notification("n"), banner); };
    server_->actionInvoked(first, "default");
    // The tap sets off a close and a second Notify, each with something coming back from the
    // server. Two settles make four round trips, enough for that chain to run out.
    settle();
    settle();
    ASSERT_EQ(delegate_->heard.size(), 1U);
    // A new notification, not a replacement of the one being closed, and its close notice is not the new one's.
    EXPECT_EQ(server_->notifies().back().replacesId, 0U);
    EXPECT_EQ(server_->closed(), std::vector<std::uint32_t>{first});
    EXPECT_EQ(delivered(), std::vector<std::string>{"n"});
}

TEST_F(DesktopNotificationBackendTest, WithoutInlineReplyTheTextIsAskedForByTheShell)
{
    // Set before start, which passes it to the backend. With a prompt at hand the text actions are
    // offered as ordinary "app:" buttons rather than left out.
    replyPrompt_ = std::make_shared<ScriptedReplyPrompt>();
    start({"actions", "body"});
    UNNotificationContent content;
    content.title = "Question";
    content.body = "Coming?";
    content.actions = {{"archive", "Archive", false}, {"answer", "Answer", true}, {"note", "Note", true}};
    const auto sent = show(notification("sent", content));
    EXPECT_EQ(server_->notifies().back().actions,
              (std::vector<std::string>{"default", "Open", "app:archive", "Archive", "app:answer", "Answer", "app:note", "Note"}));
    const auto cancelled = show(notification("cancelled", content));

    server_->actionInvoked(sent, "app:answer");
    server_->actionInvoked(cancelled, "app:note");
    settle();
    // Answered: off the screen while the question is up.
    EXPECT_EQ(server_->closed(), (std::vector<std::uint32_t>{sent, cancelled}));
    EXPECT_TRUE(delivered().empty());
    // The entries are read by index below, so a missing question has to end the test here.
    ASSERT_EQ(replyPrompt_->asked.size(), 2U);
    EXPECT_EQ(replyPrompt_->asked[0].actionTitle, "Answer");
    EXPECT_EQ(replyPrompt_->asked[0].notificationTitle, "Question");
    EXPECT_EQ(replyPrompt_->asked[0].notificationBody, "Coming?");
    EXPECT_EQ(replyPrompt_->asked[1].actionTitle, "Note");
    EXPECT_TRUE(delegate_->heard.empty());

    // Answered in reverse order to show that each question keeps its own notification and action.
    // The cancelled one yields no response at all, so only "sent" is heard.
    replyPrompt_->pending[1](std::nullopt);
    replyPrompt_->pending[0](std::string("On my way"));
    ASSERT_EQ(delegate_->heard.size(), 1U);
    EXPECT_EQ(delegate_->heard[0].id, "sent");
    EXPECT_EQ(delegate_->heard[0].action, "answer");
    EXPECT_EQ(delegate_->heard[0].text, std::optional<std::string>("On my way"));
}

TEST_F(DesktopNotificationBackendTest, SignalsFromOtherSendersAreIgnored)
{
    start(fullServer);
    const auto id = show(notification("mine"));
    const auto impostor = test::newBusConnection();
    // Path, interface, signal name, id and key are all as the server would send them; only the
    // sender differs. With no destination the signal is broadcast, and the call takes over the
    // floating variant, so nothing is released here.
    g_dbus_connection_emit_signal(impostor.get(), nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
    // Routed by the bus once the impostor's own trip is answered; heard or dropped
    // once the backend's connection has made one after it.
    EXPECT_TRUE(test::busRoundTrip(impostor.get()));
    EXPECT_TRUE(test::busRoundTrip(client_.get()));
    EXPECT_TRUE(delegate_->heard.empty());
    EXPECT_EQ(delivered(), std::vector<std::string>{"mine"});
}

TEST_F(DesktopNotificationBackendTest, DeliveredListFollowsWhatTheServerShows)
{
    start(fullServer);
    // Closed on request, and reported as closed by the user, as some servers do.
    server_->setCloseReason(2);
    const auto a = show(notification("a"));
    const auto b = show(notification("b"));
    show(notification("c"));
    EXPECT_EQ(delivered(), (std::vector<std::string>{"a", "b", "c"}));

    // The same identifier again replaces the shown one.
    UNNotificationContent again;
    again.body = "updated";
    show(notification("a", again));
    EXPECT_EQ(server_->notifies().back().replacesId, a);
    // Replacing moves an entry to the end: "a" was first and now follows "c".
    EXPECT_EQ(delivered(), (std::vector<std::string>{"b", "c", "a"}));

    // Neither "missing" nor the empty identifier matches a shown notification, so exactly one
    // close is sent.
    backend_->removeDeliveredNotifications({"b", "missing", ""});
    ASSERT_TRUE(runMainQueueUntil([&] { return server_->closed().size() == 1; }));
    EXPECT_EQ(server_->closed(), std::vector<std::uint32_t>{b});
    EXPECT_EQ(delivered(), (std::vector<std::string>{"c", "a"}));

    backend_->removeAllDeliveredNotifications();
    // The mock keeps counting: one close for b from before, plus c and a.
    ASSERT_TRUE(runMainQueueUntil([&] { return server_->closed().size() == 3; }));
    EXPECT_TRUE(delivered().empty());
    // Lets the close notices arrive before the check. They carry reason 2, the one for a user's
    // close, so the backend has to remember which closes it asked for itself.
    settle();
    // The server's close notices of what we removed are no dismissals.
    EXPECT_TRUE(delegate_->heard.empty());
}

TEST_F(DesktopNotificationBackendTest, PermissionIsAskedOnceAndRemembered)
{
    start(fullServer, nullptr);
    std::vector<std::pair<bool, bool>> answers;  // granted, had an error
    auto record = [&](bool granted, std::optional<Error> error) { answers.emplace_back(granted, error.has_value()); };

    // Closed without an answer: nothing decided, asked again next time.
    backend_->requestAuthorization(7, record);
    ASSERT_TRUE(runMainQueueUntil([&] { return prompt_->pending.size() == 1; }));
    prompt_->pending.back()(std::nullopt);
    // An unanswered question is reported as not granted and without an error, and no file is
    // written, which is why the next request asks again.
    EXPECT_EQ(answers, (std::vector<std::pair<bool, bool>>{{false, false}}));
    EXPECT_FALSE(std::filesystem::exists(authorizationFile()));

    // Two requests while the question is up: one question, two answers.
    backend_->requestAuthorization(7, record);
    backend_->requestAuthorization(7, record);
    // pending still holds the first question, so the second one brings it to 2.
    ASSERT_TRUE(runMainQueueUntil([&] { return prompt_->pending.size() >= 2; }));
    // Requests run on the main queue in order: once a block queued after them has run, so have they.
    auto queued = std::make_shared<bool>(false);
    DispatchQueue::main().async([queued] { *queued = true; });
    ASSERT_TRUE(runMainQueueUntil([&] { return *queued; }));
    EXPECT_EQ(prompt_->pending.size(), 2U);
    // One answer serves both waiting requests, and both callbacks have run by the time this call
    // returns.
    prompt_->pending.back()(true);
    EXPECT_EQ(answers, (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}, {true, false}}));
    EXPECT_EQ(prompt_->askedFor, (std::vector<std::string>{"Test App", "Test App"}));

    // Remembered across backends: no question, and shown.
    backend_.reset();
    server_.reset();
    // nullptr keeps the file that the granted answer left behind. prompt_ is the same object as
    // before, so its count staying at 2 shows that the new backend did not ask.
    start(fullServer, nullptr);
    backend_->requestAuthorization(7, record);
    ASSERT_TRUE(runMainQueueUntil([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers.back(), (std::pair<bool, bool>{true, false}));
    EXPECT_EQ(prompt_->pending.size(), 2U);
    std::optional<UNAuthorizationStatus> status;
    backend_->getNotificationSettings([&](UNNotificationSettings s) { status = s.authorizationStatus; });
    ASSERT_TRUE(runMainQueueUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, UNAuthorizationStatus::authorized);
    // show itself expects a Notify to arrive, so it needs no further check.
    show(notification("allowed"));
}

}  // namespace
}  // namespace vek
