/*
 * Exercises file operations on URLs confined to a base folder, with links, dots, loops and a
 * concurrent swap trying to lead them elsewhere. The fixture puts files of the same name inside
 * and outside the base with different contents, so a read tells which one was reached, and a
 * snapshot of the outside taken before and after shows any change there. Most tests go through
 * FileManager; two call BeneathResolver directly to check the parent descriptor, the final name
 * and the canonical path it gives. Refusals are told apart by error domain and code.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "Platform/Foundation/BeneathResolver.h"
#include "Platform/Foundation/FileLocation.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/FoundationError.h"
#include "Platform/Foundation/PosixError.h"
#include "Platform/Foundation/URL.h"
#include "tests/unit/Support/TemporaryDirectory.h"

namespace vek {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    // The span only points into the text, so the text must outlive the call it is passed to.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string textOf(const Data& data)
{
    return {data.begin(), data.end()};
}

// Every file and folder below a path with the contents of the files: what a test
// compares before and after to see that nothing there was touched.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> items;
    // By default this iterator does not descend into linked folders, so a link back to a parent
    // cannot make the walk endless.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(entry.path(), root).string();
        // Links are tested first because is_regular_file follows them. A link is recorded by the
        // text of its target and is not read through.
        items[relative] = entry.is_symlink()        ? "link:" + fs::read_symlink(entry.path()).string()
                          : entry.is_regular_file() ? test::contentsOf(entry.path().string())
                                                    : "<folder>";
    }
    return items;
}

// A base folder (the confinement) with a real folder inside, and beside it an outside
// folder holding files of the same names, which no operation may ever reach.
class ConfinedFiles : public ::testing::Test {
protected:
    // Declared first because the initializers below create their folders in it, and destroyed last
    // for the same reason.
    test::TemporaryDirectory dir;
    FileManager manager{SandboxLayout{"app", dir / "root"}};
    std::string base = dir.makeDirectory("base");
    std::string outside = dir.makeDirectory("outside");

    void SetUp() override
    {
        dir.write("base/real/secret.txt", "inside");
        dir.write("outside/secret.txt", "SECRET");
    }

    // The relative part is appended as it is, so ".." reaches the code under test: "../base/real"
    // becomes base/../base/real.
    URL confined(const std::string& relative) const { return URL::fileURL(base + "/" + relative).confinedTo(base); }
};

TEST_F(ConfinedFiles, LinksThatStayInsideKeepWorking)
{
    dir.link("base/rel", "real");
    dir.link("base/abs", base + "/real");
    dir.link("base/fileLink", "real/secret.txt");
    dir.link("base/chain", "rel/secret.txt");
    // This link leads back to its own folder: real/up/up/secret.txt goes twice through ../real and
    // ends at real/secret.txt.
    dir.link("base/real/up", "../real");
    struct Case {
        const char* path;
    };
    // The last case steps above the base and comes back into it. It is accepted because what
    // counts is where the path ends, not that it passed outside on the way.
    for (const Case& c : {
             Case{"real/secret.txt"},
             Case{"rel/secret.txt"},
             Case{"abs/secret.txt"},
             Case{"fileLink"},
             Case{"chain"},
             Case{"real/up/up/secret.txt"},
             Case{"real/../real/./secret.txt"},
             Case{"../base/real/secret.txt"},
         }) {
        auto read = manager.readData(confined(c.path));
        ASSERT_TRUE(read.has_value()) << c.path << ": " << read.error().localizedDescription();
        EXPECT_EQ(textOf(*read), "inside") << c.path;
    }
    // Writing through an inside link that dangles makes its target, inside.
    dir.link("base/dangling", "real/made.txt");
    ASSERT_TRUE(manager.writeData(bytesOf("new"), confined("dangling")));
    EXPECT_EQ(test::contentsOf(base + "/real/made.txt"), "new");
    // The link is still a link with its old target, so the write went through it and did not
    // replace it with a file.
    EXPECT_EQ(fs::read_symlink(base + "/dangling"), "real/made.txt");
}

TEST_F(ConfinedFiles, WaysOutAreRefusedWithoutTouchingTheOutside)
{
    // The ways out differ in kind: an absolute link, a relative one, a link as the last name, and
    // one deeper down whose target climbs two levels from base/real. The paths below add plain
    // ".." without a link.
    dir.link("base/out", outside);
    dir.link("base/relout", "../outside");
    dir.link("base/finalOut", outside + "/secret.txt");
    dir.link("base/real/deep", "../../outside");
    auto before = snapshot(outside);
    struct Case {
        const char* path;
    };
    for (const Case& c : {
             Case{"out/secret.txt"},
             Case{"relout/secret.txt"},
             Case{"finalOut"},
             Case{"real/deep/secret.txt"},
             Case{"real/../../outside/secret.txt"},
             Case{"../outside/secret.txt"},
         }) {
        auto read = manager.readData(confined(c.path));
        ASSERT_FALSE(read.has_value()) << c.path << " read " << textOf(*read);
        // The refusal is a Foundation error of its own, so a caller can tell it from a file that
        // is merely missing or unreadable.
        EXPECT_EQ(read.error().domain(), foundationErrorDomain) << c.path;
        EXPECT_EQ(read.error().code(), static_cast<long>(FoundationErrorCode::fileOutsideDirectory)) << c.path;
        EXPECT_FALSE(manager.writeData(bytesOf("x"), confined(c.path))) << c.path;
        EXPECT_FALSE(manager.appendData(bytesOf("x"), confined(c.path))) << c.path;
        // A file outside is reported as not existing, although outside/secret.txt is there, so the
        // answer gives nothing away about it.
        EXPECT_FALSE(manager.fileExists(confined(c.path))) << c.path;
    }
    // Here the source is fine and the destination leads out, which shows that both ends of a copy
    // or move are checked.
    EXPECT_FALSE(manager.createDirectory(confined("out/made"), true));
    EXPECT_FALSE(manager.copyItem(confined("real/secret.txt"), confined("out/copy.txt")));
    EXPECT_FALSE(manager.moveItem(confined("real/secret.txt"), confined("relout/moved.txt")));
    EXPECT_EQ(snapshot(outside), before);
}

TEST_F(ConfinedFiles, LinkLoopsEndInELOOP)
{
    dir.link("base/loop", "loop");
    dir.link("base/ping", "pong");
    // This pair never repeats the same path: ping becomes pong, then ping/x, then pong/x, then
    // ping/x/x. Only a limit on the number of links followed ends it, not a search for a path seen
    // before.
    dir.link("base/pong", "ping/x");
    for (const char* path : {"loop", "ping", "loop/x"}) {
        auto read = manager.readData(confined(path));
        ASSERT_FALSE(read.has_value()) << path;
        EXPECT_EQ(read.error().code(), ELOOP) << path;
    }
}

TEST_F(ConfinedFiles, TheResolverHandsBackTheParentAndOneName)
{
    dir.link("base/rel", "real");
    struct Case {
        const char* relative;
        FinalLink finalLink;
        // An empty string here means the temporary root itself, the parent of the base.
        const char* folder;  // the folder the location's descriptor is, below the temporary root
        const char* name;
    };
    // The cases show what the final link setting changes: "rel" kept gives the link's own name,
    // and followed gives its target "real". A missing last name is still found, since a caller may
    // want to create it. The base itself, as "" or "real/..", comes back as the name "base" in its
    // parent folder.
    for (const Case& c : {
             Case{"rel/secret.txt", FinalLink::follow, "base/real", "secret.txt"},
             Case{"rel", FinalLink::keep, "base", "rel"},
             Case{"rel", FinalLink::follow, "base", "real"},
             Case{"real/missing.txt", FinalLink::follow, "base/real", "missing.txt"},
             Case{"", FinalLink::follow, "", "base"},
             Case{"real/..", FinalLink::follow, "", "base"},
         }) {
        auto found = BeneathResolver::resolve(base, c.relative, c.finalLink);
        ASSERT_TRUE(found.has_value()) << c.relative << ": " << std::strerror(found.error());
        struct stat got {};
        struct stat want {};
        ASSERT_EQ(::fstat(found->directory.get(), &got), 0);
        ASSERT_EQ(::stat((dir / c.folder).c_str(), &want), 0);
        // The descriptor has no path to compare, so the inode number shows that it is open on the
        // wanted folder.
        EXPECT_EQ(got.st_ino, want.st_ino) << c.relative;
        EXPECT_EQ(found->name, c.name) << c.relative;
    }
    // Only the last name may be missing. A missing folder before it gives ENOENT, and a file used
    // as a folder gives ENOTDIR.
    EXPECT_EQ(BeneathResolver::resolve(base, "real/missing/deeper", FinalLink::follow).error(), ENOENT);
    EXPECT_EQ(BeneathResolver::resolve(base, "real/secret.txt/x", FinalLink::follow).error(), ENOTDIR);
}

TEST_F(ConfinedFiles, TheWalkReportsThePathTheKernelReaches)
{
    dir.link("base/rel", "real");
    dir.link("base/abs", base + "/real");
    dir.link("base/real/up", "..");
    dir.link("base/dangling", "real/new.txt");
    dir.link("base/out", outside);
    dir.link("base/real/deep", "../../outside");
    // Inside, the walk's answer is the textual resolution of the same path.
    for (const char* relative : {
             "",
             ".",
             "real/secret.txt",
             "rel/secret.txt",
             "abs/secret.txt",
             "rel/../real",
             "real/up/rel",
             "dangling",
             "missing/deeper/../x.txt",
             "missing/../rel/secret.txt",
             "real/secret.txt/x",
             "../base/real",
         }) {
        auto found = BeneathResolver::canonicalPath(base, relative);
        ASSERT_TRUE(found.has_value()) << relative << ": " << std::strerror(found.error());
        // The textual resolver, given the joined path, must agree with the walk; if the two
        // differed, a check made with one would not hold for an access made with the other.
        EXPECT_EQ(*found, resolvePhysicalPath(base + "/" + relative)) << relative;
        EXPECT_TRUE(BeneathResolver::staysBeneath(base, relative)) << relative;
    }
    // rel leads to base/real, ".." from there is base, and dangling points to real/new.txt, which
    // need not exist.
    EXPECT_EQ(*BeneathResolver::canonicalPath(base, "rel/../dangling"), base + "/real/new.txt");
    // In "missing/../../outside" the first ".." cancels the missing folder and the second leaves
    // the base, so a missing name does not hide the way out. ".." alone fails as well, since the
    // parent is not beneath the base.
    for (const char* relative : {
             "../outside/secret.txt",
             "out/secret.txt",
             "real/deep/secret.txt",
             "missing/../../outside",
             "..",
         }) {
        auto found = BeneathResolver::canonicalPath(base, relative);
        ASSERT_FALSE(found.has_value()) << relative << " gave " << *found;
        EXPECT_EQ(found.error(), EXDEV) << relative;
        EXPECT_EQ(BeneathResolver::staysBeneath(base, relative).error(), EXDEV) << relative;
    }
    // Paths through "missing" were resolved above, and resolving must not have created that
    // folder.
    EXPECT_FALSE(fs::exists(base + "/missing"));
}

TEST_F(ConfinedFiles, MissingFoldersAreMadeOnTheWayAsDeepAsAsked)
{
    dir.link("base/rel", "real");
    std::string deep;
    // Builds d0/d1/ up to d59/, 60 folders and 230 characters, so that a single call has to make a
    // long chain.
    for (int i = 0; i < 60; ++i) {
        deep.append("d").append(std::to_string(i)).append("/");
    }
    // The second path starts at a link, and its folders must appear in base/real, where the link
    // leads.
    for (const std::string& path : {deep + "end", "rel/" + deep + "end"}) {
        auto made = manager.createDirectory(confined(path), true);
        ASSERT_TRUE(made.has_value()) << made.error().localizedDescription();
        // Asking again for a folder that is there is fine.
        EXPECT_TRUE(manager.createDirectory(confined(path), true));
    }
    EXPECT_TRUE(fs::is_directory(base + "/" + deep + "end"));
    EXPECT_TRUE(fs::is_directory(base + "/real/" + deep + "end"));
    EXPECT_FALSE(fs::is_symlink(base + "/real/d0"));
    EXPECT_EQ(manager.createDirectory(confined("real/secret.txt/x"), true).error().code(), ENOTDIR);
}

TEST_F(ConfinedFiles, StringsThatCannotBePathsAreRefusedBeforeTheDisk)
{
    // Cut at the NUL, these would name base/victim.txt; the kernel must never see them.
    dir.write("base/victim.txt", "VICTIM");
    // The one-character string is built by length because a literal would end at the NUL. Taken as
    // text, the later ".." makes the path look like base/other.txt.
    const std::string withNul = base + "/victim.txt" + std::string(1, '\0') + "/../other.txt";
    // The first is too long as a whole path. The second has a single name one character over
    // NAME_MAX, which is refused with the same code.
    const std::string tooLong = base + "/" + std::string(PATH_MAX, 'a');
    const std::string longName = base + "/" + std::string(NAME_MAX + 1, 'a');
    for (const std::string& path : {withNul, tooLong, longName}) {
        // Each string is tried with and without confinement, so neither way into the manager may
        // skip the check.
        for (const URL& url : {URL::fileURL(path), URL::fileURL(path).confinedTo(base)}) {
            // Comparing std::string objects covers the characters after the NUL, so only the first
            // string matches.
            const int wanted = path == withNul ? EINVAL : ENAMETOOLONG;
            auto read = manager.readData(url);
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().code(), wanted);
            EXPECT_EQ(manager.writeData(bytesOf("x"), url).error().code(), wanted);
            EXPECT_EQ(manager.appendData(bytesOf("x"), url).error().code(), wanted);
            EXPECT_EQ(manager.removeItem(url).error().code(), wanted);
            EXPECT_EQ(manager.createDirectory(url, true).error().code(), wanted);
            EXPECT_EQ(manager.contentsOfDirectory(url).error().code(), wanted);
            EXPECT_EQ(manager.attributesOfItem(url).error().code(), wanted);
            EXPECT_EQ(manager.copyItem(url, confined("copy.txt")).error().code(), wanted);
            EXPECT_EQ(manager.moveItem(url, confined("moved.txt")).error().code(), wanted);
            EXPECT_FALSE(manager.fileExists(url));
        }
    }
    EXPECT_EQ(test::contentsOf(base + "/victim.txt"), "VICTIM");
    EXPECT_FALSE(fs::exists(base + "/copy.txt"));
    EXPECT_FALSE(fs::exists(base + "/moved.txt"));
    // The overload that takes a plain path string applies the same rule; victim.txt exists, so a
    // cut path would have answered true.
    EXPECT_FALSE(manager.fileExists(withNul));
}

TEST_F(ConfinedFiles, AFolderIsNotCopiedIntoItself)
{
    dir.write("base/tree/a.txt", "a");
    dir.makeDirectory("base/tree/sub");
    dir.link("base/tree/back", base + "/tree");
    // Four spellings of a destination within tree: direct, in a subfolder, through "..", and
    // through a link back to tree. Comparing the start of the text alone would not settle the last
    // one, so the real location has to be compared. Without the refusal a copy could keep finding
    // its own output.
    for (const char* to : {"tree/copy", "tree/sub/copy", "tree/sub/../copy", "tree/back/copy"}) {
        auto copied = manager.copyItem(confined("tree"), confined(to));
        ASSERT_FALSE(copied.has_value()) << to;
        EXPECT_NE(copied.error().localizedDescription().find("into itself"), std::string::npos)
            << copied.error().localizedDescription();
    }
    EXPECT_FALSE(fs::exists(base + "/tree/copy"));
    EXPECT_FALSE(fs::exists(base + "/tree/sub/copy"));
    // Beside itself is fine, links and all.
    ASSERT_TRUE(manager.copyItem(confined("tree"), confined("twin")));
    EXPECT_EQ(test::contentsOf(base + "/twin/a.txt"), "a");
    // The link was copied as a link with its target text unchanged, so it still points to the
    // original tree and not to the twin.
    EXPECT_EQ(fs::read_symlink(base + "/twin/back"), base + "/tree");
}

// One thread keeps exchanging base/sw between a real folder and a link to the outside
// folder while every operation runs on paths through it many times. Whatever the
// interleaving, nothing outside is ever read, written, made or removed.
TEST_F(ConfinedFiles, ALinkSwappedInDuringUseNeverLeadsOutside)
{
    dir.write("base/sw/secret.txt", "inside");
    dir.write("base/sw/keep.txt", "inside");
    dir.link("base/alt", outside);
    // The outside folder gets the names used by the append, the removal and the move below, so
    // that a call led outside would find something to change and the snapshot would show it.
    for (const char* name : {"keep.txt", "gone.txt", "moved.txt"}) {
        dir.write(std::string("outside/") + name, "SECRET");
    }
    const auto before = snapshot(outside);

    // Atomic because the main thread sets it while the swapper reads it.
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        while (!done.load()) {
            // Atomic exchange: base/sw is at every moment the folder or the link.
            (void)::renameat2(AT_FDCWD, (base + "/sw").c_str(), AT_FDCWD, (base + "/alt").c_str(), RENAME_EXCHANGE);
        }
    });
    int secretsRead = 0;
    int readsDone = 0;
    constexpr int iterations = 400;
    // Results of the writing calls are ignored, since each may properly fail when the link is in
    // place. No fatal assertion is used while the thread runs: returning early would destroy a
    // joinable std::thread and end the program.
    for (int i = 0; i < iterations; ++i) {
        if (auto read = manager.readData(confined("sw/secret.txt"))) {
            ++readsDone;
            secretsRead += textOf(*read) == "SECRET" ? 1 : 0;
        }
        // The copy is read back only after a successful call, because copy.txt may otherwise be
        // absent or left from an earlier round.
        if (auto copy = manager.copyItemReplacingFile(confined("sw/secret.txt"), confined("copy.txt")); copy) {
            secretsRead += test::contentsOf(base + "/copy.txt") == "SECRET" ? 1 : 0;
        }
        (void)manager.writeData(bytesOf("written"), confined("sw/written.txt"));
        (void)manager.appendData(bytesOf("+"), confined("sw/keep.txt"));
        (void)manager.removeItem(confined("sw/gone.txt"));
        (void)manager.createDirectory(confined("sw/made"), false);
        (void)manager.moveItem(confined("sw/moved.txt"), confined("sw/moved-again.txt"));
        (void)manager.copyItem(confined("real/secret.txt"), confined("sw/copied.txt"));
        (void)manager.attributesOfItem(confined("sw/keep.txt"));
    }
    // The swapper has to be stopped and joined before the results are judged, so that nothing
    // moves during the snapshot.
    done = true;
    swapper.join();
    EXPECT_EQ(secretsRead, 0);
    EXPECT_EQ(snapshot(outside), before);
    // The swap did not simply break every call: the folder was reached too.
    EXPECT_GT(readsDone, 0);
}

}  // namespace
}  // namespace vek
