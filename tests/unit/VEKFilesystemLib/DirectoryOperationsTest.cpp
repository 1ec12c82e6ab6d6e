/*
 * Checks how the file service creates, removes and lists folders, working on a real sandbox in a
 * scratch folder. The tests put items on disk through the fixture's directory, call the service
 * with URLs from document(), and look at the result under the matching documents() path. Refusals
 * are checked for their error, and where something could have been changed wrongly, for what is on
 * disk afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "VEKFilesystemLib/URL+Extension.h"
#include "tests/unit/Support/SandboxFixture.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::SandboxTest;

class DirectoryOperations : public SandboxTest {};

TEST_F(DirectoryOperations, CreatesWithOrWithoutIntermediateFolders)
{
    for (bool intermediate : {false, true}) {
        // Each round needs a name of its own, since creating a folder that exists is refused.
        std::string name = intermediate ? "with" : "without";
        ASSERT_TRUE(service.createDirectory(document(name), intermediate));
        EXPECT_TRUE(fs::is_directory(documents(name)));
    }
    auto refused = service.createDirectory(document("a/b/c"), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().localizedDescription(), "Parent folder doesn't exist.");
    // The refusal must leave no first part of the path behind.
    EXPECT_FALSE(fs::exists(documents("a")));
    ASSERT_TRUE(service.createDirectory(document("a/b/c"), true));
    EXPECT_TRUE(fs::is_directory(documents("a/b/c")));
}

TEST_F(DirectoryOperations, RefusesToCreateWhereAnItemExists)
{
    dir.write("sandbox/Documents/file.txt", "x");
    dir.makeDirectory("sandbox/Documents/folder");
    for (const char* name : {"file.txt", "folder"}) {
        // Asking for intermediate folders does not turn an existing item into a success, as mkdir
        // -p would for a folder.
        for (bool intermediate : {false, true}) {
            SCOPED_TRACE(std::string(name) + (intermediate ? " with" : " without"));
            auto result = service.createDirectory(document(name), intermediate);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), FileServiceError(VEKFILEDirectoryManagerError::alreadyExists()));
            EXPECT_EQ(result.error().localizedDescription(), "The directory you are trying to create already exists.");
        }
    }
}

TEST_F(DirectoryOperations, RemovesEmptyFoldersAndFullOnesOnlyRecursively)
{
    dir.makeDirectory("sandbox/Documents/empty");
    ASSERT_TRUE(service.removeDirectory(document("empty"), false));
    EXPECT_FALSE(fs::exists(documents("empty")));

    // A hidden file alone is enough to make the folder count as full.
    dir.write("sandbox/Documents/full/.hidden", "x");
    auto refused = service.removeDirectory(document("full"), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), FileServiceError(VEKFILEDirectoryManagerError::notEmpty()));
    EXPECT_EQ(refused.error().localizedDescription(), "Directory is not empty.");
    EXPECT_TRUE(fs::exists(documents("full/.hidden")));
    ASSERT_TRUE(service.removeDirectory(document("full"), true));
    EXPECT_FALSE(fs::exists(documents("full")));
}

TEST_F(DirectoryOperations, AFileIsRemovedOnlyRecursively)
{
    dir.write("sandbox/Documents/plain.txt", "x");
    auto listing = service.removeDirectory(document("plain.txt"), false);
    ASSERT_FALSE(listing);
    ASSERT_NE(listing.error().platformError(), nullptr);
    // The platform's own ENOTDIR comes through, not the service's notEmpty error.
    EXPECT_EQ(listing.error().platformError()->code(), ENOTDIR);
    ASSERT_TRUE(service.removeDirectory(document("plain.txt"), true));
    EXPECT_FALSE(fs::exists(documents("plain.txt")));
}

TEST_F(DirectoryOperations, ListsDirectEntriesHiddenOnesIncluded)
{
    EXPECT_TRUE(service.listDirectory(document(""))->empty());
    dir.write("sandbox/Documents/.hidden", "");
    dir.write("sandbox/Documents/a.txt", "");
    // Creates "sub" along the way; only that folder may be listed, not the file inside it.
    dir.write("sandbox/Documents/sub/deeper.txt", "");
    auto entries = service.listDirectory(document(""));
    ASSERT_TRUE(entries);
    // A set, because the system returns directory entries in no particular order.
    std::set<std::string> found;
    for (const auto& url : *entries) {
        found.insert(url.absoluteString());
    }
    // The base already ends in a slash, so names are added directly. A folder's URL ends in a
    // slash too, hence "sub/".
    std::string base = "file://" + documents();
    EXPECT_EQ(found, (std::set<std::string>{base + ".hidden", base + "a.txt", base + "sub/"}));
}

TEST_F(DirectoryOperations, MissingFoldersAreReportedAsMissingFiles)
{
    // The text is that of fileNotFound, although a folder was asked for; directoryNotFound would
    // read differently.
    const std::string expected = "Can't find file at path '" + documents("gone") + "'.";
    auto listed = service.listDirectory(document("gone"));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().localizedDescription(), expected);
    // Recursive removal does not treat a missing folder as already done.
    for (bool recursive : {false, true}) {
        auto removed = service.removeDirectory(document("gone"), recursive);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().localizedDescription(), expected);
    }
}

}  // namespace
}  // namespace vek
