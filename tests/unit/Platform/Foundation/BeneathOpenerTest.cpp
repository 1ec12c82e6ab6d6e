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
        auto opened = opener.open(base, c.relative, c.finalLink);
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

TEST_F(BeneathOpening, APathWithANulIsNeverCutShort)
{
    const std::string relative("real/secret.txt\0/../../outside/secret.txt", 41);
    auto opened = opener.open(base, relative, FinalLink::follow);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), EINVAL);
}

// The held descriptor follows the base path: a base removed and made again, or swapped
// for a link, is opened anew; one removed for good is missing.
TEST_F(BeneathOpening, TheHeldBaseFollowsWhatThePathNamesNow)
{
    ASSERT_TRUE(opener.open(base, "real/secret.txt", FinalLink::follow));

    fs::rename(base, dir / "old-base");
    dir.write("base/real/secret.txt", "new");
    auto remade = opener.open(base, "real/secret.txt", FinalLink::follow);
    ASSERT_TRUE(remade.has_value()) << std::strerror(remade.error());
    EXPECT_EQ(identityOf(remade->get()), identityOf(base + "/real/secret.txt"));

    fs::remove_all(base);
    dir.link("base", outside);
    auto swapped = opener.open(base, "secret.txt", FinalLink::follow);
    ASSERT_TRUE(swapped.has_value()) << std::strerror(swapped.error());
    EXPECT_EQ(identityOf(swapped->get()), identityOf(outside + "/secret.txt"));

    fs::remove(base);
    auto gone = opener.open(base, "secret.txt", FinalLink::follow);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), ENOENT);
}

}  // namespace
}  // namespace vek
