/*
 * Runs the file service against real folders on disk and checks that work asked for inside the
 * sandbox stays there. A path and a search path go through getFileURL, which refuses them or gives
 * a URL, and that URL is then handed to a read, write, copy or similar call. Several tests change
 * the disk between those two steps, or while they run. Outcomes are judged by the returned value
 * and by the folder trees that snapshot() records before and after.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "VEKFilesystemLib/URL+Extension.h"
#include "tests/unit/Support/SandboxFixture.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::contentsOf;
using test::SandboxTest;
using test::textOf;

const auto utf8 = VEKFILEEncoding::string(VEKFILEStringEncoding::utf8);

// Maps each path below root, written relative to it, to the file's contents or to "<folder>", so
// two trees compare with ==. An added, removed or changed entry makes the maps differ. The
// iterator does not descend into links to folders, and an empty root gives an empty map.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        items[fs::relative(entry.path(), root).string()] = entry.is_regular_file() ? contentsOf(entry.path().string()) : "<folder>";
    }
    return items;
}

class SandboxHolds : public SandboxTest {
protected:
    // Paths given with this one are taken relative to root/Documents, whereas the raw() cases
    // below carry a full path or a file URL.
    VEKFILESearchPath documentsPath = VEKFILESearchPath::directory(VEKFILEDirectoryType::document);
};

TEST_F(SandboxHolds, StringsThatCannotNameAFileAreRefusedAsPaths)
{
    const std::string nul(1, '\0');
    // Cut at the NUL, the first would name /etc/hostname; the ".." after it cancels the
    // escape for a check that reads the whole string.
    const std::string escape = "../../../../../etc/hostname" + nul + "/../../" + root + "/Documents/x";
    struct Case {
        std::string path;
        VEKFILESearchPath searchPath;
    };
    // The last rows test length. On Linux PATH_MAX counts the closing NUL, so a path of exactly
    // PATH_MAX characters is already one too long. NAME_MAX does not count it, so a component
    // needs NAME_MAX + 1 characters to be over. The row of slashes names nothing but the root
    // folder, yet it is refused for its length as written.
    for (const Case& c : {
             Case{escape, documentsPath},
             Case{"a" + nul, documentsPath},
             Case{"/etc/hostname" + nul + "x", VEKFILESearchPath::raw()},
             Case{"file:///etc/hostname%00/x", VEKFILESearchPath::raw()},
             Case{std::string(PATH_MAX, 'a'), documentsPath},
             Case{std::string(NAME_MAX + 1, 'a') + "/b", documentsPath},
             Case{std::string(4 * PATH_MAX, '/'), VEKFILESearchPath::raw()},
         }) {
        auto url = service.getFileURL(c.path, c.searchPath);
        ASSERT_FALSE(url.has_value()) << url->absoluteString();
        EXPECT_EQ(url.error().kind(), VEKFILEFileManagerError::Kind::unusablePath);
        // The description must not carry the NUL along from the path, because C code that prints
        // it would stop there.
        EXPECT_EQ(url.error().errorDescription().find('\0'), std::string::npos);
    }
}

TEST_F(SandboxHolds, APathOfVeryManyComponentsIsRefusedAtOnce)
{
    std::string path;
    // Gives 500000 components and 1000000 characters. Each name is a single letter, so NAME_MAX
    // cannot be what refuses it; the path as a whole has to be.
    for (int i = 0; i < 500000; ++i) {
        path += "a/";
    }
    auto url = service.getFileURL(path, documentsPath);
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error().kind(), VEKFILEFileManagerError::Kind::unusablePath);
}

// The path is checked while base/sw is a folder; by the time it is used, sw has become a
// link to a folder outside the sandbox. Every operation must notice at use and touch
// nothing there.
TEST_F(SandboxHolds, ALinkPutInAfterTheCheckIsNotFollowedAtUse)
{
    const std::string outside = dir.makeDirectory("outside");
    using Operation = std::function<bool(const URL&)>;
    const VEKFILEEncodingValueMapper data = VEKFILEEncodingValueMapper::string(VEKFILEStringEncoding::utf8, "X");
    // One operation and the path it is tried on, relative to Documents. The operation returns
    // whether the service reported success, which lets calls with different result types share one
    // loop. The renames and copies come in pairs, with sw once as the source and once as the
    // target.
    struct Case {
        const char* name;
        const char* path;
        Operation operation;
    };
    const Case cases[] = {
        {"read", "sw/f.txt", [this](const URL& u) { return service.readEntireFile(u, utf8).has_value(); }},
        {"readRange", "sw/f.txt",
         [this](const URL& u) { return service.readEntireFile(u, utf8, 1, 2).has_value(); }},
        {"write", "sw/f.txt", [&](const URL& u) { return service.saveFile(u, data, false).has_value(); }},
        {"writeNew", "sw/new.txt",
         [&](const URL& u) { return service.saveFile(u, data, true).has_value(); }},
        {"append", "sw/f.txt", [&](const URL& u) { return service.appendData(data, u, false).has_value(); }},
        {"delete", "sw/f.txt", [this](const URL& u) { return service.deleteFile(u).has_value(); }},
        {"mkdir", "sw/made", [this](const URL& u) { return service.createDirectory(u, true).has_value(); }},
        {"rmdir", "sw/sub", [this](const URL& u) { return service.removeDirectory(u, true).has_value(); }},
        {"list", "sw", [this](const URL& u) { return service.listDirectory(u).has_value(); }},
        {"stat", "sw/f.txt", [this](const URL& u) { return service.getItemAttributes(u).has_value(); }},
        {"renameOut", "sw/f.txt",
         [this](const URL& u) { return service.renameItem(u, document("here.txt")).has_value(); }},
        {"renameIn", "sw/into.txt",
         [this](const URL& u) { return service.renameItem(document("mine.txt"), u).has_value(); }},
        {"copyOut", "sw/f.txt",
         [this](const URL& u) { return service.copyItem(u, document("here.txt")).has_value(); }},
        {"copyIn", "sw/f.txt",
         [this](const URL& u) { return service.copyItem(document("mine.txt"), u).has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round left sw as a link. remove_all deletes a link itself and not what it
        // points to, so outside needs its own removal. Both trees are then rebuilt with the same
        // names, so an operation that followed the link would find what it needs and succeed,
        // instead of failing for a missing file.
        fs::remove_all(documents("sw"));
        fs::remove_all(outside);
        dir.write("sandbox/Documents/sw/f.txt", "inside");
        dir.write("sandbox/Documents/sw/into.txt", "inside");
        dir.makeDirectory("sandbox/Documents/sw/sub");
        dir.write("sandbox/Documents/mine.txt", "mine");
        dir.write("outside/f.txt", "SECRET");
        dir.write("outside/into.txt", "SECRET");
        dir.makeDirectory("outside/sub");
        // Has to come before the swap below: made afterwards, the URL would be checked against the
        // link, and the gap between check and use would go untested.
        URL url = document(c.path);
        fs::remove_all(documents("sw"));
        fs::create_directory_symlink(outside, documents("sw"));
        // Taken after the swap and just before the call, so a difference can come from the
        // operation alone.
        const auto before = snapshot(outside);

        EXPECT_FALSE(c.operation(url));
        EXPECT_EQ(snapshot(outside), before);
        // Matters for renameOut and copyOut, whose target is in the sandbox: a copy of the outside
        // file there would leave the outside tree unchanged and pass the comparison above.
        EXPECT_FALSE(fs::exists(documents("here.txt")));
    }
}

// The attack itself: while a thread keeps exchanging Documents/sw between a folder and
// a link to an outside folder, paths through it are checked and used again and again.
// Checked and used in one resolution, no call ever reaches the outside.
TEST_F(SandboxHolds, CheckAndUseRacingALinkSwapNeverReachOutside)
{
    const std::string outside = dir.makeDirectory("outside");
    // The names are the same on both sides, but the contents differ. A call therefore finds its
    // file whichever side sw shows at that moment, and reading "SECRET" proves that the outside
    // was reached.
    for (const char* name : {"secret.txt", "keep.txt", "gone.txt", "moved.txt"}) {
        dir.write(std::string("outside/") + name, "SECRET");
        dir.write(std::string("sandbox/Documents/sw/") + name, "inside");
    }
    dir.makeDirectory("sandbox/Documents/sw/sub");
    dir.makeDirectory("outside/sub");
    fs::create_directory_symlink(outside, documents("alt"));
    const auto before = snapshot(outside);
    const auto data = VEKFILEEncodingValueMapper::string(VEKFILEStringEncoding::utf8, "X");

    std::atomic<bool> done = false;
    // RENAME_EXCHANGE swaps the two names in one step, so sw exists at each moment, as the folder
    // or as the link. Both names must exist beforehand, which is why alt is made first. Use no
    // ASSERT_ macro before the join: its early return would destroy a running std::thread, and
    // that ends the process.
    std::thread swapper([&] {
        while (!done.load()) {
            (void)::renameat2(AT_FDCWD, documents("sw").c_str(), AT_FDCWD, documents("alt").c_str(), RENAME_EXCHANGE);
        }
    });
    auto at = [&](const std::string& path) { return service.getFileURL(path, documentsPath); };
    int secretsRead = 0;
    // Calls may fail here, since sw can be the link at the time or an earlier round may have
    // removed the file. Their results are therefore dropped, and the test counts leaked contents
    // and compares the outside tree at the end.
    for (int i = 0; i < 400; ++i) {
        if (auto url = at("sw/secret.txt")) {
            if (auto read = service.readEntireFile(*url, utf8)) {
                secretsRead += textOf(*read) == "SECRET" ? 1 : 0;
            }
        }
        if (auto url = at("sw/keep.txt")) {
            (void)service.saveFile(*url, data, false);
            (void)service.appendData(data, *url, false);
        }
        if (auto url = at("sw/gone.txt")) {
            (void)service.deleteFile(*url);
        }
        if (auto url = at("sw/sub")) {
            (void)service.removeDirectory(*url, true);
        }
        // No folder of this name exists outside, so one made through the link would show up as a
        // new entry in the final snapshot.
        if (auto url = at("sw/made")) {
            (void)service.createDirectory(*url, false);
        }
        if (auto from = at("sw/moved.txt"), to = at("sw/moved-too.txt"); from && to) {
            (void)service.renameItem(*from, *to);
        }
        if (auto from = at("sw/secret.txt"), to = at("copy.txt"); from && to) {
            // The copy is read back by its path in Documents, which the swapping does not touch,
            // so this read cannot itself wander outside.
            if (service.copyItem(*from, *to)) {
                secretsRead += contentsOf(documents("copy.txt")) == "SECRET" ? 1 : 0;
            }
        }
    }
    // The flag must be set before the join, or the loop in the thread would not end. The snapshot
    // follows the join and uses the outside folder's own path, so it does not matter which side sw
    // was left on.
    done = true;
    swapper.join();
    EXPECT_EQ(secretsRead, 0);
    EXPECT_EQ(snapshot(outside), before);
}

TEST_F(SandboxHolds, AnOffsetAtOrPastTheEndReadsNothing)
{
    dir.write("sandbox/Documents/f.txt", "12345");
    // The file holds 5 bytes, so 5 is exactly the end and 6 is one past it. With the length 3 used
    // below, INT64_MAX + 3 does not fit in 64 bits, so an end worked out by a plain sum would
    // overflow.
    for (std::int64_t offset : {std::int64_t{5}, std::int64_t{6}, std::int64_t{1} << 62, INT64_MAX}) {
        SCOPED_TRACE(offset);
        auto read = service.readEntireFile(document("f.txt"), utf8, offset, -1);
        ASSERT_TRUE(read.has_value()) << read.error().localizedDescription();
        EXPECT_EQ(textOf(*read), "");
        auto ranged = service.readEntireFile(document("f.txt"), utf8, offset, 3);
        ASSERT_TRUE(ranged.has_value()) << ranged.error().localizedDescription();
        EXPECT_EQ(textOf(*ranged), "");

        auto chunks = service.readFileInChunks(document("f.txt"), utf8, 2, offset, -1);
        ASSERT_TRUE(chunks.has_value());
        std::string pieces;
        bool finished = false;
        // The checks follow without waiting, so the completion has to arrive before sink returns.
        // The callbacks write to pieces and finished, which are declared first and therefore
        // outlive the subscription.
        auto cancellable = chunks->sink([&](const Completion<FileServiceError>& done) { finished = done.isFinished(); },
                                        [&](VEKFILEEncodingValueMapper piece) { pieces += textOf(piece); });
        EXPECT_TRUE(finished);
        EXPECT_EQ(pieces, "");
    }
}

TEST_F(SandboxHolds, AFolderIsNotCopiedIntoItself)
{
    dir.write("sandbox/Documents/a.txt", "a");
    dir.makeDirectory("sandbox/Documents/sub");
    // The empty path names Documents itself, so each target lies within the source, directly, one
    // level down, or by going down and back up. A copy that went ahead could meet its own output
    // while walking the folder.
    for (const char* to : {"copyall", "sub/copyall", "sub/../copyall"}) {
        SCOPED_TRACE(to);
        auto copied = service.copyItem(document(""), document(to));
        ASSERT_FALSE(copied.has_value());
        EXPECT_NE(copied.error().localizedDescription().find("into itself"), std::string::npos)
            << copied.error().localizedDescription();
        // The refusal must come before anything is created, so not even an empty copyall may
        // remain.
        EXPECT_EQ(snapshot(documents()), (std::map<std::string, std::string>{{"a.txt", "a"}, {"sub", "<folder>"}}));
    }
}

TEST_F(SandboxHolds, TheNoCloudFolderIsMadeByTheFirstWriteThatAsks)
{
    auto url = service.getFileURL("deep/a.txt", VEKFILESearchPath::directory(VEKFILEDirectoryType::notSyncedLibrary));
    ASSERT_TRUE(url.has_value());
    // Getting the URL must leave the disk alone. The save then makes NoCloud and deep, since its
    // last argument is true.
    ASSERT_FALSE(fs::exists(root + "/Library/NoCloud"));
    auto saved = service.saveFile(*url, VEKFILEEncodingValueMapper::string(VEKFILEStringEncoding::utf8, "x"), true);
    ASSERT_TRUE(saved.has_value()) << saved.error().localizedDescription();
    EXPECT_EQ(contentsOf(root + "/Library/NoCloud/deep/a.txt"), "x");
}

TEST_F(SandboxHolds, AReplacedBaseFolderIsNotFollowedToItsOldPlace)
{
    const std::string folder = root + "/Documents";
    URL early = document("x.txt");
    ASSERT_TRUE(service.saveFile(early, VEKFILEEncodingValueMapper::string(VEKFILEStringEncoding::utf8, "old"), false));
    // The old file lives on under Documents.old. A service that held on to the folder it first
    // opened would still find "old" there.
    fs::rename(folder, folder + ".old");
    fs::create_directory(folder);
    // A URL made before the swap and one made after it both name the folder there now.
    for (const URL& url : {early, document("x.txt")}) {
        EXPECT_FALSE(service.getItemAttributes(url).has_value()) << url.absoluteString();
        EXPECT_FALSE(service.readEntireFile(url, utf8).has_value()) << url.absoluteString();
    }
    ASSERT_TRUE(service.saveFile(early, VEKFILEEncodingValueMapper::string(VEKFILEStringEncoding::utf8, "new"), false));
    EXPECT_EQ(contentsOf(folder + "/x.txt"), "new");
    EXPECT_EQ(contentsOf(folder + ".old/x.txt"), "old");
    // The path of Documents.old begins with the same characters as that of Documents, so a bare
    // comparison of text prefixes would let this one through.
    auto escaped = service.getFileURL("../Documents.old/x.txt", documentsPath);
    ASSERT_FALSE(escaped.has_value());
    EXPECT_EQ(escaped.error().directory(), folder);
}

}  // namespace
}  // namespace vek
