/*
 * Checks three text builders of the GTK bridge: the URL pattern made from an origin, the script
 * source made from its settings, and the log line made from a console message. Each is called
 * directly with literal input, so no web view has to run.
 */
#include "Runtime/WebView/Gtk/BridgeScript.h"

#include <gtest/gtest.h>

#include <string>

namespace vek {
namespace {

TEST(UserScriptPattern, CoversTheOriginsHostOnAnyPort)
{
    const std::pair<const char*, const char*> cases[] = {
        {"vekshell://app", "vekshell://app/*"},
        {"http://127.0.0.1:5173", "http://127.0.0.1/*"},
        {"http://localhost", "http://localhost/*"},
        {"http://[::1]:3000", "http://[::1]/*"},
        {"http://[::1]", "http://[::1]/*"},
    };
    for (const auto& [origin, pattern] : cases) {
        EXPECT_EQ(userScriptPattern(origin), pattern) << origin;
    }
}

TEST(BridgeScript, ADevServerOriginIsTheOnlyOneTheClientInstallsIn)
{
    BridgeScriptSettings settings;
    settings.secret = "s";
    settings.requiredOrigin = "http://127.0.0.1:5173";
    EXPECT_NE(bridgeScriptSource(settings, {}).find(R"("origin":"http://127.0.0.1:5173")"), std::string::npos);
    settings.requiredOrigin.clear();
    EXPECT_EQ(bridgeScriptSource(settings, {}).find(R"("origin")"), std::string::npos);
}

TEST(ConsoleLogLine, OneLinePerMessageWithItsSource)
{
    // An empty line means nothing to log. Escaped line breaks in the JSON come out as a visible
    // backslash and letter, so one message cannot pass for several.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"level":"log","text":"hi","source":"vekshell://app/a.js:3:9"})", "console.log vekshell://app/a.js:3:9: hi"},
        {R"({"level":"error","text":"two\nlines\r","source":""})", "console.error: two\\nlines\\r"},
        {R"({"level":"warn","text":"no source"})", "console.warn: no source"},
        {R"({"level":"log"})", ""},
        {R"({"level":3,"text":"x"})", ""},
        {R"(not json)", ""},
        {R"(["level","text"])", ""},
    };
    for (const auto& [json, line] : cases) {
        EXPECT_EQ(consoleLogLine(json), line) << json;
    }
}

}  // namespace
}  // namespace vek
