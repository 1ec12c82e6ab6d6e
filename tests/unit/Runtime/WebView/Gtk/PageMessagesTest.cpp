#include "Runtime/WebView/Gtk/PageMessages.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vek {
namespace {

TEST(PageMessages, OnlyMessagesWithAnAcceptedSecretOpen)
{
    const std::string_view accepted[] = {"", "s3cret", "n3xt"};
    struct Case {
        const char* text;
        bool opens;
        const char* reason;
    };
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
        ASSERT_EQ(opened.has_value(), c.opens) << c.text;
        if (c.opens) {
            const JSObject& object = *opened->asObject();
            EXPECT_FALSE(object.contains("secret")) << c.text;
            EXPECT_EQ(object.at("method"), JSValue("canShare"));
        } else {
            EXPECT_EQ(opened.error(), c.reason) << c.text;
        }
    }
}

}  // namespace
}  // namespace vek
