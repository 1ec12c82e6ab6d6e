/*
 * Builds small folder trees and checks which window program the search picks for a given command
 * program. Each case lists the files to create and the path expected, or null when the search has
 * to fail. The folder of the command program comes first and the installed folder second, and a
 * candidate that is not an executable file is passed over, not treated as an error.
 */
#include "App/WindowProgram.h"

#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vek {
namespace {

namespace fs = std::filesystem;

// A folder is a kind of its own because folders normally carry execute bits too: a check of the
// permission alone would accept one.
enum class Kind { executable, notExecutable, folder };

TEST(WindowProgramTest, FoundBesideTheCommandProgramFirstThenInItsInstalledFolder)
{
    // A prefix as a build folder or an installation lays it out: bin/shell,
    // and what a case puts at bin/shell-window or libexec/shell/shell-window.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Kind>> entries;
        const char* found;  // relative to the prefix; null: none is found
    };
    const Case cases[] = {
        {"build folder", {{"bin/shell-window", Kind::executable}}, "bin/shell-window"},
        {"installed", {{"libexec/shell/shell-window", Kind::executable}}, "libexec/shell/shell-window"},
        {"both: the one beside wins",
         {{"bin/shell-window", Kind::executable}, {"libexec/shell/shell-window", Kind::executable}},
         "bin/shell-window"},
        {"not executable beside",
         {{"bin/shell-window", Kind::notExecutable}, {"libexec/shell/shell-window", Kind::executable}},
         "libexec/shell/shell-window"},
        {"a folder of that name beside",
         {{"bin/shell-window", Kind::folder}, {"libexec/shell/shell-window", Kind::executable}},
         "libexec/shell/shell-window"},
        {"none executable", {{"bin/shell-window", Kind::notExecutable}}, nullptr},
        {"none", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh prefix for each case, so no file from an earlier one can be found.
        test::TemporaryDirectory prefix;
        prefix.makeDirectory("bin");
        for (const auto& [path, kind] : c.entries) {
            if (kind == Kind::folder) {
                prefix.makeDirectory(path);
                continue;
            }
            fs::permissions(prefix.write(path, "#!/bin/sh\n"),
                            kind == Kind::executable ? fs::perms::owner_all
                                                     : fs::perms::owner_read | fs::perms::owner_write);
        }
        // bin/shell itself is never created, so the search has to work from its path alone. The
        // last argument is relative to the folder of that path.
        auto found = findWindowProgram(prefix / "bin/shell", "shell-window", "../libexec/shell");
        if (c.found) {
            ASSERT_TRUE(found.has_value()) << found.error();
            // The expected path has no ".." in it, so a hit in the installed folder must come back
            // normalized.
            EXPECT_EQ(found->string(), prefix / c.found);
        } else {
            ASSERT_FALSE(found.has_value());
            // The error has to name both places that were tried.
            EXPECT_NE(found.error().find(prefix / "bin/shell-window"), std::string::npos) << found.error();
            EXPECT_NE(found.error().find(prefix / "libexec/shell/shell-window"), std::string::npos) << found.error();
        }
    }
}

}  // namespace
}  // namespace vek
