/*
 * Checks which extension folder belongs to a program's path: the build's own for a program inside
 * the build tree, otherwise the relative path taken from the program's folder.
 */
#include "Runtime/WebView/Gtk/WebExtensionFolder.h"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(WebExtensionFolder, TheBuildTreesFolderOnlyForAProgramInsideIt)
{
    const std::filesystem::path build = "/src/build/dev";
    const std::filesystem::path built = "/src/build/dev/lib/vekshell/web-extensions";
    struct Case {
        const char* program;
        const char* relative;
        const char* expected;
    };
    // From /usr/libexec/vekshell, "../../lib" climbs to /usr and gives /usr/lib. The last program
    // lies in the build folder's parent, which does not count as inside.
    const Case cases[] = {
        {"/src/build/dev/App/vekshell", "../lib/vekshell/web-extensions", built.c_str()},
        {"/src/build/dev/tests/e2e/../../App/vekshell", "../lib/vekshell/web-extensions", built.c_str()},
        // A build folder whose name begins with the other's is another tree.
        {"/src/build/dev-old/App/vekshell", "../lib/vekshell/web-extensions", "/src/build/dev-old/lib/vekshell/web-extensions"},
        {"/usr/bin/vekshell", "../lib/x86_64-linux-gnu/vekshell/web-extensions",
         "/usr/lib/x86_64-linux-gnu/vekshell/web-extensions"},
        {"/usr/libexec/vekshell/vekshell-window", "../../lib/vekshell/web-extensions", "/usr/lib/vekshell/web-extensions"},
        {"/src/build/App/vekshell", "../lib/vekshell/web-extensions", "/src/build/lib/vekshell/web-extensions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // Paths compare element by element without being normalised, so a ".." left in the result
        // would fail here.
        EXPECT_EQ(webExtensionFolderFor(c.program, build, built, c.relative), std::filesystem::path(c.expected));
    }
}

}  // namespace
}  // namespace vek
