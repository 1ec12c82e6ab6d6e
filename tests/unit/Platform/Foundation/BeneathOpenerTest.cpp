#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "Platform/Foundation/BeneathOpener.h"
#include "Platform/Foundation/BeneathResolver.h"
#include "tests/unit/Support/TemporaryDirectory.h"

namespace vek {
namespace {

namespace fs = std::filesystem;

struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(int fd)
{
    struct stat info {};
    EXPECT_EQ(::fstatat(fd, "", &info, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW), 0) << std::strerror(errno);
    return {info.st_dev, info.st_ino};
}

Identity identityOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
    return {info.st_dev, info.st_ino};
}

// A base folder with links that stay inside and links that lead out, beside an outside
// folder with a file of the same name.
class BeneathOpening : public ::testing::Test {
protected:
    test::TemporaryDirectory dir;
    std::string base = dir.makeDirectory("base");
    std::string outside = dir.makeDirectory("outside");
    BeneathOpener opener;

    void SetUp() override
    {
        dir.write("base/real/secret.txt", "inside");
        dir.write("outside/secret.txt", "SECRET");
        dir.link("base/rel", "real");
        dir.link("base/abs", base + "/real");
        dir.link("base/fileLink", "real/secret.txt");
        dir.link("base/real/up", "..");
        dir.link("base/out", outside);
        dir.link("base/relout", "../outside");
        dir.link("base/dangling", "real/made.txt");
        dir.link("base/loop", "loop");
    }
};

// Whatever the opener opens is the item the walk locates; what leads out, and what only
// the walk may decide, it leaves to the walk.
TEST_F(BeneathOpening, OpensOnlyWhatTheWalkReachesAndTheSameItem)
{
    enum class Expect { opened, leftToTheWalk };
    struct Case {
        const char* relative;
        FinalLink finalLink;
        Expect expect;
    };
    for (const Case& c : {
             Case{"real/secret.txt", FinalLink::follow, Expect::opened},
             Case{"rel/secret.txt", FinalLink::keep, Expect::opened},
             Case{"real/up/rel/secret.txt", FinalLink::follow, Expect::opened},
             Case{"real/../real/./secret.txt", FinalLink::follow, Expect::opened},
             Case{"fileLink", FinalLink::follow, Expect::opened},
             Case{"fileLink", FinalLink::keep, Expect::opened},
             Case{"rel", FinalLink::keep, Expect::opened},
             // The walk takes these too, by rules of its own.
             Case{"abs/secret.txt", FinalLink::follow, Expect::leftToTheWalk},
             Case{"../base/real/secret.txt", FinalLink::follow, Expect::leftToTheWalk},
             Case{"real/missing.txt", FinalLink::follow, Expect::leftToTheWalk},
             Case{"dangling", FinalLink::follow, Expect::leftToTheWalk},
             // A trailing slash or a last ".." would follow a link the walk keeps.
             Case{"rel/", FinalLink::keep, Expect::leftToTheWalk},
             Case{"real/..", FinalLink::keep, Expect::leftToTheWalk},
             Case{"", FinalLink::follow, Expect::leftToTheWalk},
             // Ways out.
             Case{"out/secret.txt", FinalLink::follow, Expect::leftToTheWalk},
             Case{"relout/secret.txt", FinalLink::follow, Expect::leftToTheWalk},
             Case{"real/../../outside/secret.txt", FinalLink::follow, Expect::leftToTheWalk},
             Case{"loop", FinalLink::follow, Expect::leftToTheWalk},
             Case{"/etc/passwd", FinalLink::follow, Expect::leftToTheWalk},
         }) {
        // Without the first try, the held base alone answers the same.
        for (auto linkFreeTry : {BeneathOpener::LinkFreeTry::first, BeneathOpener::LinkFreeTry::skipped}) {
            SCOPED_TRACE(linkFreeTry == BeneathOpener::LinkFreeTry::first ? "first try" : "first try skipped");
            auto opened = opener.open(base, c.relative, c.finalLink, linkFreeTry);
            ASSERT_EQ(opened.has_value(), c.expect == Expect::opened) << c.relative;
            if (!opened) {
                continue;
            }
            auto walked = BeneathResolver::resolve(base, c.relative, c.finalLink);
            ASSERT_TRUE(walked.has_value()) << c.relative << ": " << std::strerror(walked.error());
            const int flags = c.finalLink == FinalLink::keep ? AT_SYMLINK_NOFOLLOW : 0;
            struct stat want {};
            ASSERT_EQ(::fstatat(walked->directory.get(), walked->name.c_str(), &want, flags), 0) << c.relative;
            EXPECT_EQ(identityOf(opened->get()), (Identity{want.st_dev, want.st_ino})) << c.relative;
        }
    }
}

TEST_F(BeneathOpening, APathWithANulIsNeverCutShort)
{
    const std::string relative("real/secret.txt\0/../../outside/secret.txt", 41);
    auto opened = opener.open(base, relative, FinalLink::follow);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), EINVAL);
}

// A base reached through a link is opened as the walk opens it, whichever way the
// opener takes: the path of plain names refuses the link in the base's path, and the
// held base follows it.
TEST_F(BeneathOpening, ABasePathThroughALinkOpensWhatTheWalkOpens)
{
    dir.link("baseLink", base);
    const std::string linked = dir / "baseLink";
    for (const char* relative : {"real/secret.txt", "rel/secret.txt", "real"}) {
        auto opened = opener.open(linked, relative, FinalLink::follow);
        ASSERT_TRUE(opened.has_value()) << relative << ": " << std::strerror(opened.error());
        EXPECT_EQ(identityOf(opened->get()), identityOf(base + "/" + relative)) << relative;
    }
    for (const char* relative : {"real/missing.txt", "real/secret.txt/x"}) {
        EXPECT_FALSE(opener.open(linked, relative, FinalLink::follow).has_value()) << relative;
    }
}

// The folder probe says "folder", "no folder" or "missing" only where no link is on
// the way, the base's own path included; a link anywhere on the way (a link to a
// folder, a missing item behind a link) is "link", and a path of another kind is left
// to open().
TEST_F(BeneathOpening, TheFolderProbeAnswersOnlyWithoutALinkOnTheWay)
{
    using Probe = BeneathOpener::FolderProbe;
    dir.link("baseLink", base);
    const std::string linked = dir / "baseLink";
    struct Case {
        const std::string* base;
        const char* relative;
        Probe expect;
    };
    for (const Case& c : {
             Case{&base, "real", Probe::folder},
             Case{&base, "real/secret.txt", Probe::notFolder},
             Case{&base, "real/secret.txt/x.txt", Probe::notFolder},
             Case{&base, "rel", Probe::link},
             Case{&base, "rel/secret.txt", Probe::link},
             Case{&base, "fileLink", Probe::link},
             Case{&base, "out", Probe::link},
             Case{&base, "loop", Probe::link},
             Case{&base, "dangling", Probe::link},
             Case{&base, "real/missing.txt", Probe::missing},
             Case{&base, "real/missing/deeper", Probe::missing},
             Case{&base, "rel/missing.txt", Probe::link},
             Case{&base, "out/missing.txt", Probe::link},
             Case{&base, "real/./secret.txt", Probe::unknown},
             Case{&base, "real/", Probe::unknown},
             Case{&base, "", Probe::unknown},
             Case{&linked, "real", Probe::link},
             Case{&linked, "real/secret.txt", Probe::link},
             Case{&linked, "real/missing.txt", Probe::link},
         }) {
        EXPECT_EQ(opener.probeFolder(*c.base, c.relative), c.expect) << *c.base << " " << c.relative;
    }
    // Once the base is held with its link noted, the probe does not try it.
    ASSERT_TRUE(opener.open(linked, "real", FinalLink::follow).has_value());
    EXPECT_EQ(opener.probeFolder(linked, "real"), Probe::unknown);
}

// A final link is kept as the link itself, or followed, on either way.
TEST_F(BeneathOpening, AFinalLinkIsKeptOrFollowedAsAsked)
{
    for (const char* relative : {"fileLink", "rel/../fileLink"}) {
        auto kept = opener.open(base, relative, FinalLink::keep);
        ASSERT_TRUE(kept.has_value()) << relative;
        EXPECT_EQ(identityOf(kept->get()), identityOf(base + "/fileLink")) << relative;
        auto followed = opener.open(base, relative, FinalLink::follow);
        ASSERT_TRUE(followed.has_value()) << relative;
        EXPECT_EQ(identityOf(followed->get()), identityOf(base + "/real/secret.txt")) << relative;
    }
}

// The base path is what counts, not the folder it named before: a base removed and
// made again, or swapped for a link, is the new one; one removed for good is missing.
// Both kinds of path: plain names, opened from the base's path, and one through a
// link, opened beneath the held base.
TEST_F(BeneathOpening, TheBaseIsWhatThePathNamesNow)
{
    for (const char* relative : {"real/secret.txt", "rel/secret.txt"}) {
        SCOPED_TRACE(relative);
        fs::remove_all(base);
        dir.write("base/real/secret.txt", "inside");
        dir.link("base/rel", "real");
        ASSERT_TRUE(opener.open(base, relative, FinalLink::follow));

        fs::rename(base, dir / "old-base");
        dir.write("base/real/secret.txt", "new");
        dir.link("base/rel", "real");
        auto remade = opener.open(base, relative, FinalLink::follow);
        ASSERT_TRUE(remade.has_value()) << std::strerror(remade.error());
        EXPECT_EQ(identityOf(remade->get()), identityOf(base + "/real/secret.txt"));
        fs::remove_all(dir / "old-base");

        fs::remove_all(base);
        dir.write("elsewhere/real/secret.txt", "elsewhere");
        dir.link("elsewhere/rel", "real");
        dir.link("base", dir / "elsewhere");
        auto swapped = opener.open(base, relative, FinalLink::follow);
        ASSERT_TRUE(swapped.has_value()) << std::strerror(swapped.error());
        EXPECT_EQ(identityOf(swapped->get()), identityOf(dir / "elsewhere/real/secret.txt"));

        fs::remove(base);
        auto gone = opener.open(base, relative, FinalLink::follow);
        ASSERT_FALSE(gone.has_value());
        EXPECT_EQ(gone.error(), ENOENT);
        fs::remove_all(dir / "elsewhere");
    }
}

}  // namespace
}  // namespace vek
