/*
 * Checks the script source that is built from the embedded client followed by a call with the
 * settings and plugin tables as JSON, and the random tokens made beside it.
 */
#include "Runtime/WebView/Gtk/BridgeScript.h"

#include <gtest/gtest.h>

#include <set>

namespace vek {
namespace {

TEST(BridgeScript, CallsTheEmbeddedClientWithSettingsAndTables)
{
    const BridgeScriptSettings settings{
        .secret = "abc",
        .loadId = "L1",
        .handlerName = "vekshell",
        .callURL = "vekshell://app/.vekshell/call",
        .postThreshold = 1024,
        .longStringSize = 512,
    };
    const std::vector<PluginTable> tables{
        {"Share", {PluginMethod("canShare", "promise"), PluginMethod("share", "promise")}},
        {"Filesystem", {PluginMethod("readFileInChunks", "callback")}},
    };
    const std::string source = bridgeScriptSource(settings, tables);
    const std::string_view client = bridgeClientScript();
    ASSERT_GT(client.size(), 1000u);
    // Comparing the first 200 characters is enough to show that the client comes first; the search
    // below then finds the call behind it.
    EXPECT_TRUE(source.starts_with(client.substr(0, 200)));
    // Keys are expected in alphabetical order and not in the order given: "Filesystem" precedes
    // "Share" although the tables list it second. Methods keep their order within a plugin, each
    // as a pair of name and kind.
    const std::string expectedCall =
        R"(({"callURL":"vekshell://app/.vekshell/call","handler":"vekshell","loadId":"L1","longString":512,)"
        R"("platform":"linux",)"
        R"("plugins":{"Filesystem":[["readFileInChunks","callback"]],)"
        R"("Share":[["canShare","promise"],["share","promise"]]},"postThreshold":1024,)"
        R"("secret":"abc"});)";
    EXPECT_NE(source.find(expectedCall), std::string::npos) << source.substr(source.size() - 400);
}

// Sixty-four hex digits carry 32 bytes. A repeated token would be swallowed by the set, so its
// final size shows whether the 64 draws all differ.
TEST(BridgeScript, TokensAreLongHexAndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string token = randomToken();
        EXPECT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(std::move(token));
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace vek
