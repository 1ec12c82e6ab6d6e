#include "Runtime/InstanceConfiguration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vek {
namespace {

constexpr const char* schemeError =
    "\"urlScheme\" must be a URL scheme: a letter, then letters, digits, '+', '-' and '.'";

TEST(InstanceConfigurationTest, UrlSchemeIsReadValidatedAndLowerCased)
{
    struct Case {
        const char* json;
        std::optional<std::string> scheme;  // when the file is accepted
        const char* error;  // when it is refused
    };
    const Case cases[] = {
        {R"({})", std::nullopt, nullptr},
        {R"({"urlScheme": "vekdemo"})", "vekdemo", nullptr},
        {R"({"urlScheme": "VekDemo"})", "vekdemo", nullptr},
        {R"({"urlScheme": "x"})", "x", nullptr},
        {R"({"urlScheme": "web+vek.demo-2"})", "web+vek.demo-2", nullptr},
        {R"({"urlScheme": ""})", std::nullopt, schemeError},
        {R"({"urlScheme": "2vek"})", std::nullopt, schemeError},
        {R"({"urlScheme": "+vek"})", std::nullopt, schemeError},
        {R"({"urlScheme": "vek:"})", std::nullopt, schemeError},
        {R"({"urlScheme": "vek demo"})", std::nullopt, schemeError},
        {R"({"urlScheme": "vek/demo"})", std::nullopt, schemeError},
        {R"({"urlScheme": "vek_demo"})", std::nullopt, schemeError},
        {R"({"urlScheme": "v\u00e9k"})", std::nullopt, schemeError},
        {R"({"urlScheme": "vek\u0000x"})", std::nullopt, schemeError},
        {R"({"urlScheme": 7})", std::nullopt, "\"urlScheme\" must be a string"},
        {R"({"urlScheme": null})", std::nullopt, "\"urlScheme\" must be a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto parsed = InstanceConfiguration::parse(c.json, "/base");
        if (c.error != nullptr) {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), c.error);
        } else {
            ASSERT_TRUE(parsed.has_value()) << parsed.error();
            EXPECT_EQ(parsed->urlScheme, c.scheme);
        }
    }
}

}  // namespace
}  // namespace vek
