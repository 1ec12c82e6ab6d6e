/*
 * Runs UnifiedPushProvider against a scripted distributor over D-Bus. Registering sends Register
 * to the mock, which records it, replies, and on success calls NewEndpoint back on the
 * application; that endpoint reaches the test through the completion. Message calls then take the
 * same road and end in the push handler. Replies and callbacks are dispatched by the main context,
 * so a test has to run the main queue before it looks at a result. The last two tests need no
 * distributor: they cover the connection token and the file that keeps it.
 */
#include "tests/unit/Support/BusTestSupport.h"
#include "Platform/UserNotifications/Desktop/UnifiedPushProvider.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vek {
namespace {

using test::runMainQueueUntil;

// The signatures here have to agree with the format strings in MockDistributor::handle: three
// strings in and two out for Register, one in and none out for Unregister.
constexpr const char* distributorXML = R"(
<node>
  <interface name="org.unifiedpush.Distributor1">
    <method name="Register">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Unregister"><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// A distributor of our own: answers Register as scripted and then hands the
// application its endpoint; can deliver messages to the application.
class MockDistributor {
public:
    // Owned copies, because the strings handle() reads are borrowed from the call's parameters and
    // are not valid for as long as the tests look at them.
    struct Registration {
        std::string service, token, description;
    };

    // The handler captures this, so the mock has to stay at one address for as long as object_
    // exists. The tests keep it as a local or behind a unique_ptr and never move it.
    explicit MockDistributor(std::string result)
        : result_(std::move(result)), connection_(test::newBusConnection()),
          object_(connection_.get(), distributorXML, "/org/unifiedpush/Distributor", "org.unifiedpush.Distributor.mock",
                  G_BUS_NAME_OWNER_FLAGS_NONE,
                  [this](const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                      handle(method, parameters, invocation);
                  })
    {
        // Checked here because a name that could not be taken would otherwise show only later, as
        // a registration that fails or never completes.
        EXPECT_TRUE(object_.owned());
    }

    // Records each call before replying, so once a caller has its answer the matching entry is
    // there. Whatever is not Unregister is read as Register, which holds while the XML declares
    // just these two methods.
    void handle(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation)
    {
        if (std::string(method) == "Unregister") {
            const char* token = nullptr;
            // The & in the format borrows the string from parameters instead of copying it:
            // nothing is freed here, and emplace_back makes the copy that lasts.
            g_variant_get(parameters, "(&s)", &token);
            unregistered.emplace_back(token);
            // A null value stands for an empty reply, which fits a method without out arguments.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        const char *service = nullptr, *token = nullptr, *description = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &service, &token, &description);
        registrations.push_back({service, token, description});
        // The reason goes out with every result. The refused case expects to find it at the end of
        // the provider's error message.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ss)", result_.c_str(), "quota exceeded"));
        // Only success is followed by an endpoint. It leaves on the same connection after the
        // reply, and D-Bus keeps the order between two peers, so the application gets the Register
        // result first. The token is sent back as received, and no callback is given because the
        // mock has no use for the answer.
        if (result_ == "REGISTRATION_SUCCEEDED") {
            g_dbus_connection_call(connection_.get(), service, "/org/unifiedpush/Connector",
                                   "org.unifiedpush.Connector1", "NewEndpoint",
                                   g_variant_new("(ss)", token, "https://push.example/up/AbC123"), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
        }
    }

    // Calls the application's connector from `from` and waits for the answer
    // (the application answers on this thread's main context); returns the
    // D-Bus error name, empty on success.
    std::string callConnector(GDBusConnection* from, const char* method, GVariant* parameters)
    {
        // Lives on this stack frame and is filled in by the callback through a plain pointer,
        // which is why the function waits below before it returns.
        struct Answer {
            bool done = false;
            std::string error;
        } answer;
        // The destination is the service name from the latest Register, so a registration must
        // have reached the mock before this is called; back() on an empty vector is undefined. A
        // floating parameters value is consumed by the call, so each call needs a new one.
        g_dbus_connection_call(
            from, registrations.back().service.c_str(), "/org/unifiedpush/Connector", "org.unifiedpush.Connector1",
            method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // GIO takes a plain function pointer, so the lambda can capture nothing and gets
                // its Answer through the user data.
                auto* pending = static_cast<Answer*>(data);
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (reply == nullptr) {
                    // Null when the error did not come from the other side as a D-Bus error, a
                    // local timeout for example; that is reported as "failed". A name that is
                    // returned belongs to the caller, hence the g_free.
                    gchar* remote = g_dbus_error_get_remote_error(error);
                    pending->error = remote ? remote : "failed";
                    g_free(remote);
                    g_clear_error(&error);
                } else {
                    g_variant_unref(reply);
                }
                pending->done = true;
            },
            &answer);
        // Blocking without running the main context would hang here: the application's answer and
        // the callback above both depend on it.
        EXPECT_TRUE(runMainQueueUntil([&] { return answer.done; }));
        return answer.error;
    }

    GDBusConnection* connection() const { return connection_.get(); }

    std::vector<Registration> registrations;
    std::vector<std::string> unregistered;

private:
    std::string result_;
    // Declared before object_ because object_ is built from it and its handler uses it. Members
    // are destroyed in reverse, so the object goes first and the connection after it.
    GObjectHolder<GDBusConnection> connection_;
    test::BusServiceObject object_;
};

// Builds the arguments of a Message call: token, payload, message id. The payload travels as a
// byte array whose length comes from size(), not from a terminator. The @ takes the finished array
// as it is, and the outer tuple takes over its floating reference. The id is the same for all
// messages.
GVariant* messageParameters(const std::string& token, const std::string& payload)
{
    return g_variant_new("(s@ays)", token.c_str(),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, payload.data(), payload.size(), 1), "m-1");
}

// An unset registration means the completion has not run yet. Once set, it holds either a token or
// an error, so the tests wait on the outer optional and then look inside.
struct Outcome {
    std::optional<std::expected<PushProvider::Token, Error>> registration;
    std::vector<UNNotification> pushes;
};

// The push handler keeps a reference to outcome, so the Outcome must outlive the provider; the
// tests that keep a provider declare it first. Without a state directory the connection token is
// not shared between providers, and without a distributor name the provider looks for one on the
// bus.
std::unique_ptr<UnifiedPushProvider> makeProvider(Outcome& outcome, std::optional<std::filesystem::path> state = {},
                                                  std::optional<std::string> distributor = {})
{
    UnifiedPushProvider::Options options;
    options.applicationId = "dev.vekshell.uptest";
    options.description = "UP Test";
    options.stateDirectory = std::move(state);
    options.distributor = std::move(distributor);
    auto provider = std::make_unique<UnifiedPushProvider>(std::move(options));
    provider->setPushHandler([&outcome](UNNotification n) { outcome.pushes.push_back(std::move(n)); });
    return provider;
}

TEST(UnifiedPushProviderTest, RegistersAndReportsTheEndpointAsItsToken)
{
    MockDistributor distributor("REGISTRATION_SUCCEEDED");
    Outcome outcome;
    auto provider = makeProvider(outcome);
    provider->registerDevice([&](auto result) { outcome.registration = std::move(result); });
    ASSERT_TRUE(runMainQueueUntil([&] { return outcome.registration.has_value(); }));
    ASSERT_TRUE(outcome.registration->has_value()) << outcome.registration->error().localizedDescription();
    // The first star opens the optional, the second the expected. What remains is a variant, whose
    // string alternative carries the endpoint.
    EXPECT_EQ(std::get<std::string>(**outcome.registration), "https://push.example/up/AbC123");
    ASSERT_EQ(distributor.registrations.size(), 1U);
    EXPECT_EQ(distributor.registrations[0].service, "dev.vekshell.uptest");
    EXPECT_EQ(distributor.registrations[0].token, provider->connectionToken());
    EXPECT_EQ(distributor.registrations[0].description, "UP Test");

    // Messages from the distributor become pushes: the push form, or plain text as the body.
    const std::string token = provider->connectionToken();
    EXPECT_EQ(distributor.callConnector(distributor.connection(), "Message",
                                        messageParameters(token, R"({"aps":{"alert":{"title":"Hi","body":"B"}},"k":1})")),
              "");
    EXPECT_EQ(distributor.callConnector(distributor.connection(), "Message", messageParameters(token, "plain words")),
              "");
    // Another token is not ours.
    EXPECT_EQ(distributor.callConnector(distributor.connection(), "Message", messageParameters("other", "{}")), "");
    // The connector answers from the handler that hands a push on: each answer
    // waited for above came after its push, if the message made one.
    ASSERT_EQ(outcome.pushes.size(), 2U);
    EXPECT_EQ(outcome.pushes[0].request().content().title, "Hi");
    // Only the keys beside aps are left in userInfo: k stays, while the alert has gone into the
    // title and body.
    EXPECT_EQ(outcome.pushes[0].request().content().userInfo, (JSObject{{"k", JSValue(1)}}));
    EXPECT_EQ(outcome.pushes[1].request().content().body, "plain words");

    // Sends the call without waiting for it, so the queue has to run until the mock has recorded
    // it.
    provider->unregisterDevice();
    ASSERT_TRUE(runMainQueueUntil([&] { return distributor.unregistered.size() == 1; }));
    EXPECT_EQ(distributor.unregistered[0], token);
}

// The stranger uses the right token on a connection of its own, so the refusal can rest only on
// who is calling.
TEST(UnifiedPushProviderTest, OnlyTheDistributorMayCallTheConnector)
{
    MockDistributor distributor("REGISTRATION_SUCCEEDED");
    Outcome outcome;
    auto provider = makeProvider(outcome);
    provider->registerDevice([&](auto result) { outcome.registration = std::move(result); });
    ASSERT_TRUE(runMainQueueUntil([&] { return outcome.registration.has_value(); }));
    const auto stranger = test::newBusConnection();
    const std::string token = provider->connectionToken();
    EXPECT_EQ(distributor.callConnector(stranger.get(), "Message", messageParameters(token, "{}")),
              "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_EQ(distributor.callConnector(stranger.get(), "NewEndpoint",
                                        g_variant_new("(ss)", token.c_str(), "https://evil.example/")),
              "org.freedesktop.DBus.Error.AccessDenied");
    // The distributor's own message after them is the only push, and the endpoint is still the distributor's.
    EXPECT_EQ(distributor.callConnector(distributor.connection(), "Message",
                                        messageParameters(token, "from the distributor")),
              "");
    ASSERT_EQ(outcome.pushes.size(), 1U);
    EXPECT_EQ(outcome.pushes[0].request().content().body, "from the distributor");
    // The completion overwrites this field each time it runs, so a second endpoint reported to it
    // would show up here.
    EXPECT_EQ(std::get<std::string>(**outcome.registration), "https://push.example/up/AbC123");
}

TEST(UnifiedPushProviderTest, FailuresAreReportedAsErrors)
{
    struct Case {
        const char* what;
        std::optional<std::string> result;  // none: no distributor on the bus
        std::optional<std::string> distributorName;
        std::string message;
    };
    // In the last case a willing mock is on the bus under another name. The error shows that a
    // configured distributor is not replaced by one that happens to be running.
    const std::vector<Case> cases = {
        {"refused", "REGISTRATION_FAILED", std::nullopt, "the distributor refused the registration: quota exceeded"},
        {"nobody there", std::nullopt, std::nullopt, "no UnifiedPush distributor is running on the session bus"},
        {"the configured one is not there", "REGISTRATION_SUCCEEDED", "org.unifiedpush.Distributor.absent",
         "the UnifiedPush distributor org.unifiedpush.Distributor.absent is not running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<MockDistributor> distributor;
        if (c.result) {
            distributor = std::make_unique<MockDistributor>(*c.result);
        }
        Outcome outcome;
        auto provider = makeProvider(outcome, std::nullopt, c.distributorName);
        provider->registerDevice([&](auto result) { outcome.registration = std::move(result); });
        ASSERT_TRUE(runMainQueueUntil([&] { return outcome.registration.has_value(); }));
        // Has to stop the test, since error() on an expected that holds a value is undefined.
        ASSERT_FALSE(outcome.registration->has_value());
        EXPECT_EQ(outcome.registration->error().localizedDescription(), c.message);
    }
}

// Each provider here is a temporary that is gone at the end of its statement, so the second can
// know the first one's token only from the state directory. That directory does not exist
// beforehand.
TEST(UnifiedPushProviderTest, ConnectionTokenIsKeptBetweenRuns)
{
    const test::TemporaryDirectory folder;
    const std::filesystem::path state = folder / "state";
    Outcome outcome;
    const std::string first = makeProvider(outcome, state)->connectionToken();
    EXPECT_EQ(first.size(), 36U);
    EXPECT_EQ(makeProvider(outcome, state)->connectionToken(), first);
    EXPECT_NE(makeProvider(outcome)->connectionToken(), first);
    // Only this user may read it: it names this application to the distributor.
    EXPECT_EQ(std::filesystem::status(state / "UnifiedPushToken").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(UnifiedPushProviderTest, AFileThatHoldsNoTokenIsReplaced)
{
    // Nothing at all, too few characters and too many: 5 and 40 against the 36 of a token, each of
    // these two with its newline.
    for (const std::string& contents : {std::string(), std::string("short\n"), std::string(40, 'x') + "\n"}) {
        SCOPED_TRACE(contents);
        const test::TemporaryDirectory folder;
        const std::string file = folder.write("state/UnifiedPushToken", contents);
        Outcome outcome;
        const std::string made = makeProvider(outcome, folder / "state")->connectionToken();
        EXPECT_EQ(made.size(), 36U);
        // The file holds the token and a newline, 37 bytes in all. The provider made next answers
        // the 36 characters alone, so the newline is dropped on reading.
        EXPECT_EQ(test::contentsOf(file), made + "\n");
        EXPECT_EQ(makeProvider(outcome, folder / "state")->connectionToken(), made);
    }
}

}  // namespace
}  // namespace vek
