/*
 * Feeds JSON texts to InstanceConfiguration::parse, and URLs to devServerOrigin, and compares what
 * comes back with tables of expected values. Both give either a value or an error text, so a table
 * row holds what to expect on one side and marks the other with a null pointer. The loops name the
 * current input with SCOPED_TRACE, then assert which side was returned before reading it. The
 * tests share no state, and "/base" is the directory that relative paths are resolved against.
 */
#include "Runtime/InstanceConfiguration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vek {
namespace {

// Compared as a whole text with the parser's message for the nine badly formed schemes below, so a
// change of wording there has to be repeated here.
constexpr const char* schemeError =
    "\"urlScheme\" must be a URL scheme: a letter, then letters, digits, '+', '-' and '.'";

// A missing key and a null one differ: `{}` is accepted and leaves the scheme unset, while an
// explicit null is refused as not being a string. Upper case is accepted and folded, so "VekDemo"
// is read as "vekdemo".
TEST(InstanceConfigurationTest, UrlSchemeIsReadValidatedAndLowerCased)
{
    // The error pointer picks the branch in the loop. With a null error, an empty scheme means
    // that the file is accepted and sets none; with an error, the scheme is not looked at.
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
        // An assertion, not an expectation, guards the read below it, since there is an error to
        // compare only after a refusal.
        if (c.error != nullptr) {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), c.error);
        } else {
            ASSERT_TRUE(parsed.has_value()) << parsed.error();
            EXPECT_EQ(parsed->urlScheme, c.scheme);
        }
    }
}

// Messages name the key as written in the file, with nested keys given by their path, such as
// "window.title". The one accepted row shows that valid values pass; this test does not look at
// what they are read as.
TEST(InstanceConfigurationTest, AppKeysAreTypeCheckedWithTheKeyInTheMessage)
{
    struct Case {
        const char* json;
        const char* error;  // null when the file is accepted
    };
    // The sizes probe the edges of the range: 0 and 100001 lie one step outside 1 to 100000, and
    // 1.5 lies inside but is not whole. Kinds are not converted, so the string "9" is no number
    // and 0 or 1 no boolean. "a.PNG" passes because the extension is matched without regard to
    // case, and "-x" fails although '-' is a permitted character, so its place at the front
    // matters.
    const Case cases[] = {
        {R"({"version": "1.0.0", "command": "notes", "icon": "a.PNG", "inspect": true, "maintainer": "A <a@b.c>"})",
         nullptr},
        {R"({"version": 1})", "\"version\" must be a string"},
        {R"({"version": "v1"})", "\"version\" must start with a digit and use only letters, digits, '.', '+' and '~'"},
        {R"({"version": "1 0"})", "\"version\" must start with a digit and use only letters, digits, '.', '+' and '~'"},
        {R"({"command": "a/b"})", "\"command\" must be a file name: letters, digits, '.', '-', '_' and '+'"},
        {R"({"command": "-x"})", "\"command\" must be a file name: letters, digits, '.', '-', '_' and '+'"},
        {R"({"icon": "a.jpg"})", "\"icon\" must name a .png or .svg file"},
        {R"({"icon": false})", "\"icon\" must be a string"},
        {R"({"inspect": "yes"})", "\"inspect\" must be true or false"},
        {R"({"window": []})", "\"window\" must be an object"},
        {R"({"window": {"title": 3}})", "\"window.title\" must be a string"},
        {R"({"window": {"width": 0}})", "\"window.width\" must be a whole number of pixels from 1 to 100000"},
        {R"({"window": {"height": 1.5}})", "\"window.height\" must be a whole number of pixels from 1 to 100000"},
        {R"({"window": {"minWidth": "9"}})", "\"window.minWidth\" must be a whole number of pixels from 1 to 100000"},
        {R"({"window": {"minHeight": 100001}})",
         "\"window.minHeight\" must be a whole number of pixels from 1 to 100000"},
        {R"({"window": {"resizable": 1}})", "\"window.resizable\" must be true or false"},
        {R"({"window": {"maximized": null}})", "\"window.maximized\" must be true or false"},
        {R"({"window": {"fullscreen": "no"}})", "\"window.fullscreen\" must be true or false"},
        {R"({"window": {"rememberGeometry": 0}})", "\"window.rememberGeometry\" must be true or false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto parsed = InstanceConfiguration::parse(c.json, "/base");
        if (c.error != nullptr) {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), c.error);
        } else {
            ASSERT_TRUE(parsed.has_value()) << parsed.error();
        }
    }
}

// The flags given here are the opposite of their defaults where the second half checks those, so a
// key that was ignored would show: resizable is given as false and is true when absent.
TEST(InstanceConfigurationTest, WindowAndAppKeysAreRead)
{
    auto parsed = InstanceConfiguration::parse(
        R"({"icon": "img/icon.svg", "window": {"title": "T", "width": 800, "height": 600, "minWidth": 300,
            "minHeight": 200, "resizable": false, "maximized": true, "fullscreen": true, "rememberGeometry": false}})",
        "/base");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // The relative "img/icon.svg" is joined to the base directory given to parse, which makes
    // "/base/img/icon.svg".
    EXPECT_EQ(parsed->icon, std::filesystem::path("/base/img/icon.svg"));
    const auto& window = parsed->window;
    EXPECT_EQ(window.title, "T");
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);
    EXPECT_EQ(window.minWidth, 300);
    EXPECT_EQ(window.minHeight, 200);
    EXPECT_FALSE(window.resizable);
    EXPECT_TRUE(window.maximized);
    EXPECT_TRUE(window.fullscreen);
    EXPECT_FALSE(window.rememberGeometry);

    // An absent width stays unset and is not turned into a number, so a reader can tell "not
    // configured" from a size. Two of the flags are true when absent, so they can't rely on zero
    // initialisation.
    auto defaults = InstanceConfiguration::parse("{}", "/base");
    ASSERT_TRUE(defaults.has_value());
    EXPECT_FALSE(defaults->window.width.has_value());
    EXPECT_TRUE(defaults->window.resizable);
    EXPECT_TRUE(defaults->window.rememberGeometry);
    EXPECT_FALSE(defaults->inspect);
    EXPECT_FALSE(defaults->devUrl.has_value());
}

// An accepted address is reduced to its origin: scheme and host in lower case, the port if one was
// given, and no trailing slash. A longer path or a query is refused and not cut off.
TEST(InstanceConfigurationTest, DevServerMustBeALoopbackOrigin)
{
    struct Case {
        const char* url;
        const char* origin;  // null when refused
    };
    const Case cases[] = {
        {"http://127.0.0.1:5173", "http://127.0.0.1:5173"},
        {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
        {"HTTP://LocalHost:8080", "http://localhost:8080"},
        {"https://127.1.2.3", "https://127.1.2.3"},
        {"http://[::1]:3000", "http://[::1]:3000"},
        {"http://[::1]", "http://[::1]"},
        {"http://127.0.0.1:5173/app/", nullptr},
        {"http://127.0.0.1:5173/?x", nullptr},
        {"http://128.0.0.1:80", nullptr},
        {"http://127.0.0.1.example.com", nullptr},
        {"http://localhost.example.com", nullptr},
        {"http://127.0.0", nullptr},
        {"http://127.0.0.256", nullptr},
        {"http://192.168.1.2:80", nullptr},
        {"http://example.com", nullptr},
        {"http://user@127.0.0.1:80", nullptr},
        {"http://127.0.0.1:0", nullptr},
        {"http://127.0.0.1:65536", nullptr},
        {"http://127.0.0.1:", nullptr},
        {"file:///tmp/x", nullptr},
        {"vekshell://app", nullptr},
        {"127.0.0.1:5173", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto origin = devServerOrigin(c.url);
        if (c.origin != nullptr) {
            ASSERT_TRUE(origin.has_value()) << origin.error();
            EXPECT_EQ(*origin, c.origin);
        } else {
            // The streamed value is evaluated only when the expectation fails, which is when there
            // is an origin to print.
            EXPECT_FALSE(origin.has_value()) << *origin;
        }
    }
    // The configuration key goes through the same rules, so the stored value is the origin without
    // its slash, not the text from the file. For the refusal only the start of the message is
    // fixed, which leaves the rest of its wording free.
    auto fromFile = InstanceConfiguration::parse(R"({"devUrl": "http://localhost:5173/"})", "/base");
    ASSERT_TRUE(fromFile.has_value()) << fromFile.error();
    EXPECT_EQ(fromFile->devUrl, "http://localhost:5173");
    auto remote = InstanceConfiguration::parse(R"({"devUrl": "http://10.0.0.1:5173"})", "/base");
    ASSERT_FALSE(remote.has_value());
    EXPECT_TRUE(remote.error().starts_with("\"devUrl\" must be on this machine")) << remote.error();
}

// A configuration file is data of its author's: an object in the bridge's
// date form is kept as an object, wherever it stands among the plugins.
TEST(InstanceConfigurationTest, PluginSettingsInTheDateFormStayObjects)
{
    // Were the date form converted, the first row would have a date where the plugins object
    // belongs, and the second a date under "Share". Comparing with real objects catches both, at
    // the top level and one level down.
    const struct {
        const char* json;
        JSObject plugins;
    } cases[] = {
        {R"({"plugins": {"$date": 1}})", {{"$date", 1}}},
        {R"({"plugins": {"Share": {"$date": 2}}})", {{"Share", JSObject{{"$date", 2}}}}},
    };
    for (const auto& c : cases) {
        auto parsed = InstanceConfiguration::parse(c.json, "/base");
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(parsed->plugins, c.plugins) << c.json;
    }
    // The lookup by plugin name has to hand out the same unconverted object as the full map.
    auto share = InstanceConfiguration::parse(cases[1].json, "/base");
    ASSERT_TRUE(share.has_value());
    EXPECT_EQ(share->pluginConfiguration("Share"), (JSObject{{"$date", 2}}));
}

}  // namespace
}  // namespace vek
