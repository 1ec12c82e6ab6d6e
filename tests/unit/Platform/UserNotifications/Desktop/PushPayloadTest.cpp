/*
 * Feeds push payloads as JSON text to the parser and checks the notification request it yields or
 * the reason it gives for refusing. The tests are tables: custom keys that must come through
 * unchanged, badge values around the edges of the accepted range, and payloads that must be turned
 * down.
 */
#include "Platform/UserNotifications/Desktop/PushPayload.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vek {
namespace {

// What senders put outside "aps" is data and arrives as it was sent, also in
// the form the bridge uses for dates.
TEST(PushPayload, CustomKeysArriveAsPlainData)
{
    // The comparison covers the whole userInfo, so it also shows that "aps" is left out. A null
    // value keeps its key, as "note" does.
    const struct {
        const char* payload;
        JSObject userInfo;
    } cases[] = {
        {R"({"aps": {"alert": "hello"}, "$date": 1})", {{"$date", 1}}},
        {R"({"$date": 1.5})", {{"$date", 1.5}}},
        {R"({"when": {"$date": 1700000000000}, "list": [{"$date": 2}]})",
         {{"when", JSObject{{"$date", 1700000000000LL}}}, {"list", JSArray{JSObject{{"$date", 2}}}}}},
        {R"({"orderId": 42, "aps": {}, "note": null})", {{"orderId", 42}, {"note", nullptr}}},
    };
    for (const auto& c : cases) {
        auto parsed = parsePushPayload(c.payload);
        // The error is read only when the assertion fails; a parsed payload has none to show.
        ASSERT_TRUE(parsed.has_value()) << c.payload << ": " << parsed.error();
        EXPECT_EQ(parsed->request().content().userInfo, c.userInfo) << c.payload;
    }
}

TEST(PushPayload, BadgesOutsideALauncherCountAreRefused)
{
    // accepted is empty both for null, which parses to no badge, and for refused values; the loop
    // tells them apart by the text. The large numbers sit at the edges: 9223372036854775807 is the
    // highest signed 64-bit value and one more is refused. 18446744073709551615 would turn into -1
    // if it were cast to signed, and the next number fits no 64-bit integer.
    const struct {
        const char* badge;
        std::optional<std::int64_t> accepted;
    } cases[] = {
        {"0", 0},
        {"3", 3},
        {"9223372036854775807", 9223372036854775807LL},
        {"null", std::nullopt},
        {"-1", std::nullopt},
        {"-9223372036854775808", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"2.5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badge);
        auto parsed = parsePushPayload(std::string(R"({"aps": {"badge": )") + c.badge + "}}");
        if (c.accepted || std::string_view(c.badge) == "null") {
            ASSERT_TRUE(parsed.has_value()) << parsed.error();
            EXPECT_EQ(parsed->request().content().badge, c.accepted);
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), "\"aps.badge\" must be an integer from 0 to 9223372036854775807");
        }
    }
}

TEST(PushPayload, MalformedPayloadsAreRefusedWithAReason)
{
    // reason need only occur somewhere in the error. The number 1e400 is valid in form but beyond
    // the range of a double, and is reported as not being JSON.
    const struct {
        std::string payload;
        const char* reason;
    } cases[] = {
        {"not json", "the payload is not JSON"},
        {"[1]", "the payload must be a JSON object"},
        {R"({"$date": 1} x)", "the payload is not JSON"},
        {R"({"aps": {"badge": 1e400}})", "the payload is not JSON"},
        {R"({"aps": {"alert": 5}})", "\"aps.alert\" must be a string or an object"},
        {R"({"aps": {"actions": [{"id": ""}]}})", "\"aps.actions\" must be an array"},
        // Deeper than any payload needs, well within its size.
        {"{\"x\":" + std::string(10000, '[') + std::string(10000, ']') + "}", "nesting too deep"},
    };
    for (const auto& c : cases) {
        auto parsed = parsePushPayload(c.payload);
        // Cut to 40 characters because the nested payload is over 20000 long.
        ASSERT_FALSE(parsed.has_value()) << c.payload.substr(0, 40);
        EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << parsed.error();
    }
}

}  // namespace
}  // namespace vek
