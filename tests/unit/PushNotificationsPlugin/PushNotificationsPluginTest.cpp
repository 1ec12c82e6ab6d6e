/*
 * Posts registration notifications to the default notification centre and checks what the push
 * plugin makes of them: bridge events, settled calls and the guard message. The centre is shared
 * by the whole process, so each case builds its own plugin and lets it go at the end of its scope;
 * a plugin left alive would keep its observers there. Until either notification has arrived, the
 * guarded methods reject their calls, so several tests call a method before or after a post to see
 * on which side of the guard it falls. Results and events are read straight after the action,
 * without waiting.
 */
#include "PushNotificationsPlugin/PushNotificationsPlugin.h"

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "PushNotificationsTestSupport.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

namespace vek {
namespace {

using test::RecordingBridge;

struct Loaded {
    std::shared_ptr<RecordingBridge> bridge;
    std::shared_ptr<PushNotificationsPlugin> plugin;
};

// The settings become the plugin's configuration by way of the bridge. Observers are added by
// load(), so a notification posted before it would not be seen.
Loaded loadPlugin(JSObject settings = {})
{
    auto bridge = std::make_shared<RecordingBridge>(std::move(settings));
    auto plugin = std::make_shared<PushNotificationsPlugin>(bridge, "PushNotificationsPlugin", "PushNotifications");
    plugin->load();
    return {bridge, plugin};
}

// Collects the outcome of calls in the order they settle. The callback captures this, so a Settled
// object has to stay in place and outlive its calls. Every call has the callback id 1, so results
// are told apart by position only.
struct Settled {
    std::vector<CallResult> results;
    PluginCallPtr call(const std::string& method, JSObject options = {})
    {
        return std::make_shared<PluginCall>(JSValue(1), "PushNotifications", method, std::move(options),
                                            [this](CallResult r) { results.push_back(std::move(r)); });
    }
};

// Expected for the three cases below whose object yields no token. The apostrophe is U+2019, so a
// plain ASCII one would fail the comparison.
const std::string genericTokenError =
    "The operation couldn\u2019t be completed. (PushNotificationsPlugin.PushNotificationError error 0.)";

TEST(PushNotificationsPluginTest, DidRegisterObjectsBecomeOneEventEach)
{
    struct Case {
        const char* what;
        std::any object;
        const char* event;
        std::string value;
    };
    // Each byte gives exactly two digits: 0x0f becomes "0F" and 0x00 becomes "00", so five bytes
    // give ten characters. Empty bytes still count as a token and give a "registration" event with
    // an empty value, whereas an absent object gives an error.
    const std::vector<Case> cases = {
        {"bytes below sixteen keep their leading zero, letters are upper case", Data{0x00, 0x0f, 0xa0, 0xff, 0x10},
         "registration", "000FA0FF10"},
        {"empty bytes", Data{}, "registration", ""},
        {"plain byte vector", std::vector<std::uint8_t>{0xab, 0x01}, "registration", "AB01"},
        {"a string passes unchanged", std::string("https://push.example/up?x=AbC"), "registration",
         "https://push.example/up?x=AbC"},
        {"no object", std::any{}, "registrationError", genericTokenError},
        {"a JSON value is no token", JSValue("00FF"), "registrationError", genericTokenError},
        {"an error is no token", Error("d", 7, "boom"), "registrationError", genericTokenError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto loaded = loadPlugin();
        NotificationCenter::defaultCenter().post(std::string(NotificationName::didRegisterForRemoteNotifications),
                                                 c.object);
        auto events = loaded.bridge->events();
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].name, c.event);
        EXPECT_FALSE(events[0].retained);
        // Wrapped in std::string because comparing two const char* values would compare addresses,
        // not text.
        const char* key = std::string(c.event) == "registration" ? "value" : "error";
        // The whole object is compared, so an additional key in the event would fail as well as a
        // wrong value.
        EXPECT_EQ(events[0].data, (JSObject{{key, JSValue(c.value)}}));
    }
}

// Shows that the guard asks whether the system has answered, not whether registration worked. Each
// case calls the same method twice, rejected before the post and successful after it.
TEST(PushNotificationsPluginTest, EitherNotificationLiftsTheGuardWhateverItCarries)
{
    struct Case {
        const char* what;
        std::string_view name;
        std::any object;
        std::size_t events;
    };
    // Event counts differ while the guard is lifted in all three: a failure that carries a string
    // instead of an Error sends nothing, while an int posted as a token sends one error event.
    const std::vector<Case> cases = {
        {"failure with an error", NotificationName::didFailToRegisterForRemoteNotifications, Error("d", 1, "nope"), 1},
        {"failure without an error", NotificationName::didFailToRegisterForRemoteNotifications, std::string("x"), 0},
        {"unreadable token", NotificationName::didRegisterForRemoteNotifications, 42, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto loaded = loadPlugin();
        Settled settled;
        loaded.plugin->getDeliveredNotifications(settled.call("getDeliveredNotifications"));
        ASSERT_EQ(settled.results.size(), 1U);
        EXPECT_FALSE(settled.results[0].success);

        NotificationCenter::defaultCenter().post(std::string(c.name), c.object);
        EXPECT_EQ(loaded.bridge->events().size(), c.events);
        loaded.plugin->getDeliveredNotifications(settled.call("getDeliveredNotifications"));
        ASSERT_EQ(settled.results.size(), 2U);
        EXPECT_TRUE(settled.results[1].success);
    }
    // A fresh plugin, used to check the content of the failure event, which the loop only counts:
    // the text is the message of the posted Error.
    auto loaded = loadPlugin();
    NotificationCenter::defaultCenter().post(std::string(NotificationName::didFailToRegisterForRemoteNotifications),
                                             Error("d", 1, "no network"));
    ASSERT_EQ(loaded.bridge->events().size(), 1U);
    EXPECT_EQ(loaded.bridge->events()[0].name, "registrationError");
    EXPECT_EQ(loaded.bridge->events()[0].data, (JSObject{{"error", JSValue("no network")}}));
}

TEST(PushNotificationsPluginTest, GuardMessageNamesTheConfiguredDocumentationAddress)
{
    auto configured = loadPlugin(JSObject{{"documentationURL", JSValue("https://docs.test/push")}});
    auto plain = loadPlugin();
    // A number where a string is expected is treated like a missing setting, so the message below
    // equals that of the plain plugin.
    auto wrongKind = loadPlugin(JSObject{{"documentationURL", JSValue(3)}});
    // The words around the address are part of the search, so it must stand inside the sentence
    // and not just somewhere in the text.
    EXPECT_NE(configured.plugin->registrationGuardMessage().find("visit https://docs.test/push for"),
              std::string::npos);
    EXPECT_NE(plain.plugin->registrationGuardMessage().find(PushNotificationsPlugin::defaultDocumentationURL),
              std::string::npos);
    EXPECT_EQ(wrongKind.plugin->registrationGuardMessage(), plain.plugin->registrationGuardMessage());

    Settled settled;
    configured.plugin->removeAllDeliveredNotifications(settled.call("removeAllDeliveredNotifications"));
    ASSERT_EQ(settled.results.size(), 1U);
    ASSERT_TRUE(settled.results[0].error);
    EXPECT_EQ(settled.results[0].error->message, configured.plugin->registrationGuardMessage());
    // The guard rejects with a message alone; code and data stay unset.
    EXPECT_FALSE(settled.results[0].error->code);
    EXPECT_FALSE(settled.results[0].error->data);
}

TEST(PushNotificationsPluginTest, LoadWithoutBridgeStillLinksHandlerAndObserves)
{
    auto& center = NotificationCenter::defaultCenter();
    // Other observers may exist in the shared centre, so the test compares against this count
    // instead of a fixed number.
    const std::size_t before = center.observationCount();
    auto plugin = std::make_shared<PushNotificationsPlugin>();
    plugin->load();
    EXPECT_EQ(plugin->notificationDelegateHandler()->plugin(), plugin);
    EXPECT_EQ(center.observationCount(), before + 2);

    // Without a bridge the events go nowhere, but the flag still lifts the guard.
    center.post(std::string(NotificationName::didRegisterForRemoteNotifications), Data{1, 2});
    Settled settled;
    // An empty list is valid input with nothing to remove, so success here depends on the guard
    // alone.
    plugin->removeDeliveredNotifications(settled.call("removeDeliveredNotifications", JSObject{{"notifications", JSArray{}}}));
    ASSERT_EQ(settled.results.size(), 1U);
    EXPECT_TRUE(settled.results[0].success);

    // Held separately so that the handler outlives the plugin and its link back can be tested
    // afterwards.
    auto handler = plugin->notificationDelegateHandler();
    // Drops the last owner. If the handler or the centre held the plugin strongly, it would
    // survive this line, the observation count would stay two higher and plugin() would not be
    // null.
    plugin.reset();
    EXPECT_EQ(center.observationCount(), before);
    EXPECT_EQ(handler->plugin(), nullptr);
}

TEST(PushNotificationsPluginTest, LoadPutsTheHandlerIntoTheRouter)
{
    // Identity matters here: the router must hold the very handler the plugin exposes, not another
    // one of the same type.
    auto loaded = loadPlugin();
    EXPECT_EQ(loaded.bridge->notificationRouter().pushNotificationHandler(),
              loaded.plugin->notificationDelegateHandler());
}

TEST(PushNotificationsPluginTest, MethodTableHasTheTenPromiseMethodsInOrder)
{
    // The table and the handlers are in place after construction, so neither a bridge nor load()
    // is needed.
    PushNotificationsPlugin plugin;
    std::vector<std::string> names;
    for (const auto& method : plugin.pluginMethods()) {
        EXPECT_EQ(method.returnType, PluginReturnType::promise) << method.name;
        EXPECT_NE(plugin.exportedMethod(method.name), nullptr) << method.name;
        names.push_back(method.name);
    }
    // Compared as a list, so adding, removing or reordering a method means changing this
    // expectation too.
    EXPECT_EQ(names, (std::vector<std::string>{"register", "unregister", "checkPermissions", "requestPermissions",
                                               "getDeliveredNotifications", "removeAllDeliveredNotifications",
                                               "removeDeliveredNotifications", "createChannel", "listChannels",
                                               "deleteChannel"}));
    EXPECT_EQ(plugin.identifier(), "PushNotificationsPlugin");
    EXPECT_EQ(plugin.jsName(), "PushNotifications");
}

}  // namespace
}  // namespace vek
