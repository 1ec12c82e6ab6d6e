#include "Runtime/ResultAndEventJSON.h"
#include "Runtime/CallMessage.h"
#include "Platform/Foundation/JSONTextReader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vek {
namespace {

std::string callWithId(const std::string& id)
{
    return R"({"id":)" + id + R"(,"plugin":"Share","method":"canShare"})";
}

// The id's text in an answer to the call.
std::string answeredId(const JSValue& id)
{
    CallResult result;
    result.callbackId = id;
    result.success = true;
    const std::string answer = resultMessageJSON(result);
    const std::string before = R"({"type":"result","id":)";
    const std::size_t end = answer.find(R"(,"success")");
    EXPECT_EQ(answer.rfind(before, 0), 0U) << answer;
    return answer.substr(before.size(), end - before.size());
}

TEST(CallMessage, AnIdComesBackAsItWasSent)
{
    const struct {
        const char* sent;
        const char* answered;
    } cases[] = {
        {R"("a.1")", R"("a.1")"},
        // A string stays the same string; its escapes are the writer's own.
        {R"("\u0041\/")", R"("A/")"},
        {"7", "7"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775807", "9223372036854775807"},
        {"9007199254740993", "9007199254740993"},
        {"2.5", "2.5"},
        {"3.0", "3.0"},
        {"-0.125", "-0.125"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        auto call = parseCallMessage(std::string_view(callWithId(c.sent)));
        ASSERT_TRUE(call.has_value()) << call.error().reason;
        EXPECT_EQ(answeredId(call->callbackId), c.answered);
        // The value alone, as the page's messages arrive, gives the same call.
        auto fromValue = parseCallMessage(*parseJSONText(callWithId(c.sent)));
        ASSERT_TRUE(fromValue.has_value()) << fromValue.error().reason;
        EXPECT_EQ(fromValue->callbackId, call->callbackId);
    }
}

// Such a call has no usable id: it is not run, and with no id to answer to,
// the transport reports it.
TEST(CallMessage, AnIdThatWouldComeBackChangedMakesTheCallUnusable)
{
    const struct {
        const char* sent;
        // The value alone still shows it (the text is gone for the others).
        bool refusedFromValue;
    } cases[] = {
        {"1e400", true},
        {"-1e400", true},
        {"18446744073709551616", true},
        {"18446744073709551617", true},
        {"9223372036854775808", true},
        {"1e19", true},
        {"1.50", false},
        {"1e2", false},
        {"25E-1", false},
        {"-0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        auto call = parseCallMessage(std::string_view(callWithId(c.sent)));
        ASSERT_FALSE(call.has_value());
        EXPECT_TRUE(call.error().callbackId.isNull());
        EXPECT_EQ(call.error().reason, unrepresentableCallIdReason);

        auto fromValue = parseCallMessage(*parseJSONText(callWithId(c.sent)));
        EXPECT_EQ(!fromValue.has_value(), c.refusedFromValue);
        if (!fromValue) {
            EXPECT_TRUE(fromValue.error().callbackId.isNull());
            EXPECT_EQ(fromValue.error().reason, unrepresentableCallIdReason);
        }
    }
}

TEST(CallMessage, AMalformedCallIsAnsweredToItsIdOnlyWhenTheIdIsUsable)
{
    auto usable = parseCallMessage(std::string_view(R"({"id":12,"method":"x"})"));
    ASSERT_FALSE(usable.has_value());
    EXPECT_EQ(usable.error().callbackId, JSValue(12));
    EXPECT_EQ(usable.error().reason, "message has no \"plugin\" string");

    auto unusable = parseCallMessage(std::string_view(R"({"id":12.50,"method":"x"})"));
    ASSERT_FALSE(unusable.has_value());
    EXPECT_TRUE(unusable.error().callbackId.isNull());
    EXPECT_EQ(unusable.error().reason, unrepresentableCallIdReason);
}

// A message read by copy and one read by taking its members give the same call, or the
// same reason it is none; the copied message stays as it was.
TEST(CallMessage, ReadingByCopyAndByMoveAgree)
{
    for (const char* text : {
             R"({"id":7,"plugin":"Filesystem","method":"getUri","options":{"path":"a long enough path.txt"}})",
             R"({"id":"s","plugin":"Filesystem","method":"stat"})",
             R"({"id":"s","plugin":"Filesystem","method":"stat","options":null})",
             R"({"id":"s","plugin":"Filesystem","method":"stat","options":[1]})",
             R"({"id":1,"plugin":2,"method":"stat"})",
             R"({"id":1,"plugin":"Share"})",
             R"({"plugin":"Share","method":"share"})",
             R"([1,2])",
         }) {
        SCOPED_TRACE(text);
        const JSValue message = *parseJSONText(text);
        auto copied = parseCallMessage(message);
        auto moved = parseCallMessage(JSValue(message));
        EXPECT_EQ(message, *parseJSONText(text));
        EXPECT_EQ(copied, moved);
        if (!moved) {
            continue;
        }
        const JSValue* options = message.asObject()->count("options") ? &message.asObject()->at("options") : nullptr;
        EXPECT_EQ(moved->options, options != nullptr && options->asObject() ? *options->asObject() : JSObject{});
    }
}

}  // namespace
}  // namespace vek
