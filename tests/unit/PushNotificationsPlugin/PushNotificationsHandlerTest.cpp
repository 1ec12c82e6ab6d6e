/*
 * Tests the handler that stands between the notification router and the plugin. For an arriving
 * notification it turns the plugin's presentationOptions setting into an option mask and sends a
 * pushNotificationReceived event over the bridge, which records it here. The handler comes from a
 * loaded plugin, except in the last test, where the JavaScript form of a request is built without
 * one.
 */
#include "PushNotificationsPlugin/PushNotificationsHandler.h"
#include "PushNotificationsPlugin/PushNotificationsPlugin.h"

#include "Platform/UserNotifications/UNNotificationResponse.h"
#include "PushNotificationsTestSupport.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

using test::RecordingBridge;

UNNotification arrival(std::string id)
{
    UNNotificationContent content;
    content.title = "T";
    return UNNotification(UNNotificationRequest(std::move(id), std::move(content)));
}

// The masks are sums of banner 16, list 8, sound 2 and badge 1: badge, sound and list give 11,
// banner and sound give 18. Words are combined bit by bit, so list, list, alert stays 24 where
// adding would give 40.
TEST(PushNotificationsHandlerTest, PresentationSettingDecidesTheOptions)
{
    struct Case {
        const char* what;
        // None leaves the key out of the settings altogether, which is not the same as a value of
        // the wrong type.
        std::optional<JSValue> setting;
        UNNotificationPresentationOptions options;
        std::string printed;
    };
    // In the mixed array "Sound" would print a complaint if it were looked up, as "Banner" does;
    // the empty output shows that the type check covers the whole array first.
    const std::vector<Case> cases = {
        {"no setting", std::nullopt, 0, ""},
        {"not an array", JSValue("banner"), 0, ""},
        {"empty array", JSArray{}, 0, ""},
        {"alert means banner and list", JSArray{"alert"}, 24, ""},
        {"badge, sound, list", JSArray{"badge", "sound", "list"}, 11, ""},
        {"repeats change nothing", JSArray{"list", "list", "alert"}, 24, ""},
        {"one number spoils the array", JSArray{"sound", 1, "badge"}, 0, ""},
        {"mixed arrays are refused before any word is read", JSArray{"Sound", JSValue(nullptr)}, 0, ""},
        {"case matters", JSArray{"Banner"}, 0, "Unrecogizned presentation option: Banner\n"},
        {"unknown words are skipped, the walk goes on", JSArray{"banner", "vibrate", "sound", "x"}, 18,
         "Unrecogizned presentation option: vibrate\nUnrecogizned presentation option: x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JSObject settings;
        if (c.setting) {
            settings.emplace("presentationOptions", *c.setting);
        }
        // New for each case, so that the single event expected below can come only from this
        // case's notification.
        auto bridge = std::make_shared<RecordingBridge>(settings);
        auto plugin = std::make_shared<PushNotificationsPlugin>(bridge, "PushNotificationsPlugin", "PushNotifications");
        plugin->load();

        ::testing::internal::CaptureStdout();
        auto options = plugin->notificationDelegateHandler()->willPresent(arrival("n1"));
        // This also ends the capture. Googletest allows one capture of stdout at a time, so it
        // must be reached before the next case starts another.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(options, c.options);

        // Reported whatever the decision.
        auto events = bridge->events();
        // Stops the test on a wrong count, because events[0] is read next.
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(events[0].name, "pushNotificationReceived");
        EXPECT_FALSE(events[0].retained);
        EXPECT_EQ(events[0].data.at("id"), JSValue("n1"));
    }
}

TEST(PushNotificationsHandlerTest, HandlerOutlivingItsPluginDoesNothing)
{
    auto bridge = std::make_shared<RecordingBridge>(JSObject{{"presentationOptions", JSArray{"alert"}}});
    auto plugin = std::make_shared<PushNotificationsPlugin>(bridge, "PushNotificationsPlugin", "PushNotifications");
    plugin->load();
    // This extra reference alone keeps the handler alive once the plugin is released below.
    auto handler = plugin->notificationDelegateHandler();
    plugin.reset();

    // With the plugin alive the alert setting would give 24, so none shows that the setting no
    // longer counts.
    EXPECT_EQ(handler->willPresent(arrival("gone")), UNNotificationPresentationOption::none);
    handler->didReceive(UNNotificationResponse(arrival("gone"), std::string(UNNotificationDefaultActionIdentifier)));
    EXPECT_TRUE(bridge->events().empty());
    // The router holds the handler weakly: with the plugin gone, so is the handler.
    handler.reset();
    EXPECT_EQ(bridge->notificationRouter().pushNotificationHandler(), nullptr);
}

TEST(PushNotificationsHandlerTest, NotificationObjectAlwaysHasSixKeys)
{
    // Made on its own, with no plugin behind it: building the object needs only the request.
    PushNotificationsHandler handler;
    UNNotificationContent content;
    content.userInfo = JSObject{{"when", JSValue(JSDate{1700000000000.0})}, {"n", JSValue(2)}};
    // An unset badge is reported as 1 and unset texts as empty strings, so the keys are there even
    // for bare content. userInfo is passed on unchanged under data, the date included.
    auto plain = handler.makeNotificationRequestJSObject(UNNotificationRequest("a", content));
    EXPECT_EQ(plain, (JSObject{{"id", JSValue("a")},
                               {"title", JSValue("")},
                               {"subtitle", JSValue("")},
                               {"badge", JSValue(1)},
                               {"body", JSValue("")},
                               {"data", JSValue(content.userInfo)}}));
    // A badge set to 0 is not an unset one: it has to come through as 0 and not turn into the
    // default of 1.
    content.badge = 0;
    EXPECT_EQ(handler.makeNotificationRequestJSObject(UNNotificationRequest("b", content)).at("badge"), JSValue(0));
}

}  // namespace
}  // namespace vek
