/*
 * Checks the JSON that passes between native code and the page. Call results and plugin events are
 * turned into text and compared with the expected messages, and incoming text is opened only if it
 * carries an accepted secret. Outgoing messages are compared after parsing, so key order and
 * spacing do not count.
 */
#include "Runtime/WebView/Gtk/PageMessages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vek {
namespace {

TEST(PageMessages, ResultsInTheSimulatorsLineFormat)
{
    struct Case {
        const char* name;
        CallResult result;
        const char* json;
    };
    // The two flags are success and then keepAlive, as the expected texts show. Missing data
    // leaves the key out altogether; a null in its place would fail the comparison.
    CallResult resolvedEmpty{JSValue("p.1"), "Share", "canShare", true, false, std::nullopt, std::nullopt};
    CallResult resolved{JSValue(7), "Share", "canShare", true, true, JSObject{{"value", true}}, std::nullopt};
    // The last text in the error must not reach the page: the expected message has no trace of it.
    // The plugin and method names are not sent back either, so the page has the id to match an
    // answer to its call.
    CallResult rejectedPlain{JSValue("p.2"), "Share", "share", false, false, std::nullopt,
                             CallError{"Share canceled", std::nullopt, std::nullopt, std::string("cause stays native")}};
    CallResult rejectedFull{JSValue("p.3"), "Filesystem", "readFile", false, false, std::nullopt,
                            CallError{"File does not exist", std::string("KV-PLUG-FILE-0008"),
                                      JSObject{{"path", "/x"}}, std::nullopt}};
    // A date is wrapped in an object with the key $date, so 1500 becomes {"$date":1500.0}. The
    // parsed numbers compare by value, so 1500 would match as well.
    CallResult dated{JSValue("p.4"), "X", "y", true, false, JSObject{{"when", JSDate{1500}}}, std::nullopt};
    const Case cases[] = {
        {"resolved without data", resolvedEmpty,
         R"({"id":"p.1","keepAlive":false,"success":true,"type":"result"})"},
        {"resolved with data", resolved,
         R"({"data":{"value":true},"id":7,"keepAlive":true,"success":true,"type":"result"})"},
        {"rejected with a message only", rejectedPlain,
         R"({"error":{"message":"Share canceled"},"id":"p.2","keepAlive":false,"success":false,"type":"result"})"},
        {"rejected with code and data", rejectedFull,
         R"({"error":{"code":"KV-PLUG-FILE-0008","data":{"path":"/x"},"message":"File does not exist"},"id":"p.3","keepAlive":false,"success":false,"type":"result"})"},
        {"dates", dated, R"({"data":{"when":{"$date":1500.0}},"id":"p.4","keepAlive":false,"success":true,"type":"result"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nlohmann::json::parse(resultMessageJSON(c.result)), nlohmann::json::parse(c.json)) << c.name;
    }
}

TEST(PageMessages, EventsAndTextThatIsNotUTF8)
{
    PluginEvent event{"PushNotifications", "registration", JSObject{{"value", "tok"}}, true};
    EXPECT_EQ(nlohmann::json::parse(eventMessageJSON(event)),
              nlohmann::json::parse(R"({"type":"event","plugin":"PushNotifications","event":"registration",
                                        "data":{"value":"tok"},"retained":true})"));
    // A plugin's text that is not valid UTF-8 must not keep the answer from the page.
    CallResult bad{JSValue("p.5"), "X", "y", true, false, JSObject{{"data", std::string("a\xff" "b")}}, std::nullopt};
    // The parser throws on text that is not valid UTF-8, so getting past this line already shows
    // that the bad byte was replaced.
    auto parsed = nlohmann::json::parse(resultMessageJSON(bad));
    // The single byte FF becomes U+FFFD, which is EF BF BD in UTF-8, and its neighbours stay. The
    // literal is split before "b" because b is a hex digit and would be read as part of the
    // escape.
    EXPECT_EQ(parsed["data"]["data"], "a\xEF\xBF\xBD" "b");
}

TEST(PageMessages, OnlyMessagesWithAnAcceptedSecretOpen)
{
    const std::vector<std::string> accepted{"", "s3cret", "n3xt"};
    struct Case {
        const char* text;
        bool opens;
        const char* reason;
    };
    // The secret has to match as a whole: one character less or more is wrong. A number counts as
    // no secret at all, and an array or cut-off text is refused before a secret is looked for.
    const Case cases[] = {
        {R"({"secret":"s3cret","id":"1","plugin":"Share","method":"canShare"})", true, ""},
        {R"({"secret":"n3xt","id":"1","plugin":"Share","method":"canShare"})", true, ""},
        {R"({"id":"1","plugin":"Share","method":"canShare"})", false, "no secret"},
        {R"({"secret":"","id":"1","plugin":"Share","method":"canShare"})", false, "wrong secret"},
        {R"({"secret":"s3cre","id":"1"})", false, "wrong secret"},
        {R"({"secret":"s3cretX","id":"1"})", false, "wrong secret"},
        {R"({"secret":1,"id":"1"})", false, "no secret"},
        {R"(["s3cret"])", false, "not a JSON object"},
        {R"({"secret":"s3cret")", false, "not a JSON object"},
    };
    for (const Case& c : cases) {
        auto opened = openPageMessage(c.text, accepted);
        // Stops the test on a mismatch, since the lines below read the value or the error and need
        // the matching one to be there.
        ASSERT_EQ(opened.has_value(), c.opens) << c.text;
        if (c.opens) {
            const JSObject& object = *opened->asObject();
            // The secret is taken out before the message is handed on, so code that handles the
            // call does not see it, while the other fields remain.
            EXPECT_FALSE(object.contains("secret")) << c.text;
            EXPECT_EQ(object.at("method"), JSValue("canShare"));
        } else {
            EXPECT_EQ(opened.error(), c.reason) << c.text;
        }
    }
}

}  // namespace
}  // namespace vek
