/*
 * Checks where a FileManager places an application's folders and how its operations treat files,
 * links, folders and text. Locations come from a SandboxLayout: with a data root all lie below it,
 * and without one they follow the XDG variables, HOME and TMPDIR, which EnvironmentOverride
 * changes for the length of a test. The fixture works in a temporary directory and compares
 * results with what is found on disk. Failures are checked by code, since callers tell cases such
 * as a missing item and an existing destination apart by it.
 */
#include "Platform/Foundation/FileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "Platform/Foundation/FoundationError.h"
#include "Platform/Foundation/PosixError.h"
#include "tests/unit/Support/FileChecks.h"
#include "tests/unit/Support/TemporaryDirectory.h"

namespace vek {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back after it.
class EnvironmentOverride {
public:
    // A null value removes the variable. The environment belongs to the whole process, so what is
    // set here is seen by all code until the destructor runs.
    void set(const std::string& name, const char* value)
    {
        // Only the first call for a name saves the old value. A later one would save the test's
        // own value and put that back at the end.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
    }
    ~EnvironmentOverride()
    {
        for (const auto& [name, value] : saved_) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }

private:
    // An empty optional means the variable was not set, which is different from set to an empty
    // string, and it is restored by unsetting it.
    std::map<std::string, std::optional<std::string>> saved_;
};

using test::modeOf;

std::string firstPath(const FileManager& manager, SearchPathDirectory directory)
{
    auto urls = manager.urls(directory, SearchPathDomainMask::user);
    return urls.empty() ? "<none>" : urls.front().absoluteString();
}

class FileManagerTest : public ::testing::Test {
protected:
    // Must come before the manager, whose layout is built from this path.
    test::TemporaryDirectory dir;
    FileManager manager{SandboxLayout{"app.id", dir / "root"}};

    URL url(const std::string& relative) const { return URL::fileURL(dir / relative); }
};

TEST_F(FileManagerTest, ADataRootHoldsEveryStandardDirectory)
{
    EXPECT_EQ(firstPath(manager, SearchPathDirectory::document), "file://" + dir / "root/Documents/");
    EXPECT_EQ(firstPath(manager, SearchPathDirectory::library), "file://" + dir / "root/Library/");
    EXPECT_EQ(firstPath(manager, SearchPathDirectory::caches), "file://" + dir / "root/Library/Caches/");
    EXPECT_EQ(manager.temporaryDirectory()->absoluteString(), "file://" + dir / "root/tmp/");
    EXPECT_TRUE(manager.urls(SearchPathDirectory::document, SearchPathDomainMask::system).empty());

    ASSERT_TRUE(manager.createStandardDirectories());
    for (const char* folder : {"root/Documents", "root/Library", "root/Library/Caches", "root/tmp"}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(fs::is_directory(dir / folder));
        // Folders are open to their owner alone, with no access for the group or others.
        EXPECT_EQ(modeOf(dir / folder), 0700u);
    }
    EXPECT_FALSE(fs::exists(dir / "root/Library/NoCloud"));
    EXPECT_TRUE(manager.createStandardDirectories());  // a second start-up finds them in place
}

TEST_F(FileManagerTest, WithoutADataRootTheXDGFoldersAreUsedPerApplication)
{
    EnvironmentOverride environment;
    // All the variables that decide a location point into the temporary directory, so the test
    // does not touch the real home folder.
    environment.set("HOME", (dir / "home").c_str());
    environment.set("XDG_DATA_HOME", (dir / "data").c_str());
    environment.set("XDG_CACHE_HOME", (dir / "cache").c_str());
    environment.set("TMPDIR", dir.path().c_str());
    FileManager xdg(SandboxLayout{"org.example.app", std::nullopt});
    // The user id is part of the name because the temporary folder may be shared, and two users of
    // one application would otherwise want the same folder.
    std::string temporary = dir / ("org.example.app-" + std::to_string(::geteuid()));

    EXPECT_EQ(firstPath(xdg, SearchPathDirectory::document), "file://" + dir / "data/org.example.app/Documents/");
    EXPECT_EQ(firstPath(xdg, SearchPathDirectory::library), "file://" + dir / "data/org.example.app/Library/");
    // Caches have a root of their own here and are not below Library as they are with a data root.
    EXPECT_EQ(firstPath(xdg, SearchPathDirectory::caches), "file://" + dir / "cache/org.example.app/");
    EXPECT_EQ(xdg.temporaryDirectory()->path(), temporary);
    ASSERT_TRUE(xdg.createStandardDirectories());
    EXPECT_EQ(modeOf(temporary), 0700u);

    // Relative XDG values are not valid and give way to the defaults below the home folder.
    environment.set("XDG_DATA_HOME", "relative/data");
    environment.set("XDG_CACHE_HOME", nullptr);
    // A new manager is built after the change, so the check holds whether the environment is read
    // when it is constructed or later.
    FileManager fallback(SandboxLayout{"org.example.app", std::nullopt});
    EXPECT_EQ(firstPath(fallback, SearchPathDirectory::document), "file://" + dir / "home/.local/share/org.example.app/Documents/");
    EXPECT_EQ(firstPath(fallback, SearchPathDirectory::caches), "file://" + dir / "home/.cache/org.example.app/");
}

TEST_F(FileManagerTest, AnApplicationIdThatIsNoFolderNameHasNoDirectories)
{
    // Beside names no folder can have, those the configuration refuses: one rule for both.
    for (const char* id : {"", ".", "..", "a/b", ".hidden", "a..b", "my app", "a\\b", "caf\xC3\xA9"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(isValidApplicationId(id));
        // Without a data root the id becomes a folder name, so a bad one must give no location at
        // all. An id such as ".." would otherwise lead out of the folder it is joined to.
        FileManager bad(SandboxLayout{id, std::nullopt});
        EXPECT_TRUE(bad.urls(SearchPathDirectory::document, SearchPathDomainMask::user).empty());
        EXPECT_FALSE(bad.temporaryDirectory());
        EXPECT_FALSE(bad.createStandardDirectories());
    }
}

TEST_F(FileManagerTest, ASharedTemporaryFolderMustBePrivateToTheUser)
{
    EnvironmentOverride environment;
    environment.set("TMPDIR", dir.path().c_str());
    FileManager xdg(SandboxLayout{"app", std::nullopt});
    std::string temporary = dir / ("app-" + std::to_string(::geteuid()));

    // Not there yet: it is where it will be made.
    EXPECT_TRUE(xdg.temporaryDirectory());

    // Open to others: refused until start-up tightens it.
    fs::create_directory(temporary);
    ::chmod(temporary.c_str(), 0777);
    // The folder belongs to this user, so the wide mode alone is what refuses it, and start-up can
    // put that right.
    EXPECT_FALSE(xdg.temporaryDirectory());
    ASSERT_TRUE(xdg.createStandardDirectories());
    EXPECT_EQ(modeOf(temporary), 0700u);
    EXPECT_TRUE(xdg.temporaryDirectory());

    // A link planted in its place is refused, and not followed.
    fs::remove(temporary);
    dir.makeDirectory("elsewhere");
    ::chmod((dir / "elsewhere").c_str(), 0755);
    // TMPDIR is the test's own directory, so a link with just the last part of the name lands
    // exactly where the manager looks.
    dir.link(fs::path(temporary).filename().string(), dir / "elsewhere");
    EXPECT_FALSE(xdg.temporaryDirectory());
    EXPECT_FALSE(xdg.createStandardDirectories());
    EXPECT_EQ(modeOf(dir / "elsewhere"), 0755u);  // not tightened through the link

    // Someone else's folder is refused.
    if (::geteuid() == 0) {
        // Changing the owner of a folder needs root, hence the condition. Removing a link here
        // takes away the link and leaves "elsewhere" alone.
        fs::remove(temporary);
        fs::create_directory(temporary);
        ::chmod(temporary.c_str(), 0700);
        ASSERT_EQ(::chown(temporary.c_str(), 65534, 65534), 0);
        // The mode is already 0700, so it is the owner alone that causes the refusal, and start-up
        // does not take the folder over.
        EXPECT_FALSE(xdg.temporaryDirectory());
        auto foreign = xdg.createStandardDirectories();
        ASSERT_FALSE(foreign);
        EXPECT_EQ(foreign.error().localizedDescription(), "The folder '" + temporary + "' is not private to this user.");
    }
}

// The default manager is shared by the whole process, so the first expectation holds only if
// nothing in this process has configured it before.
TEST(FileManagerDefault, IsFixedByTheFirstConfiguration)
{
    // The root does not exist: configuring only records the layout and needs nothing on disk.
    SandboxLayout layout{"configured.app", "/nonexistent/vek-root"};
    EXPECT_TRUE(FileManager::configureDefault(layout));
    // A later configuration is answered with false and leaves the first layout in force, as the
    // comparison below shows.
    EXPECT_FALSE(FileManager::configureDefault(SandboxLayout{"other", std::nullopt}));
    ASSERT_TRUE(FileManager::defaultManager());
    EXPECT_EQ(FileManager::defaultManager()->layout(), layout);
    EXPECT_EQ(FileManager::defaultManager().get(), FileManager::defaultManager().get());
}

TEST_F(FileManagerTest, ExistenceFollowsLinks)
{
    dir.write("f.txt", "x");
    dir.makeDirectory("d");
    dir.link("to-d", dir / "d");
    dir.link("dangling", dir / "nothing");
    // Each entry gives a name, whether it exists and whether it is a folder. Links are judged by
    // their target, so a link to a folder counts as a folder and a dangling link as missing.
    const std::tuple<const char*, bool, bool> cases[] = {
        {"f.txt", true, false},
        {"d", true, true},
        {"to-d", true, true},
        {"dangling", false, false},
        {"missing", false, false},
    };
    for (const auto& [name, exists, isDirectory] : cases) {
        SCOPED_TRACE(name);
        // Reset for every case, so that a folder found earlier cannot make a later file look like
        // one.
        bool flag = false;
        EXPECT_EQ(manager.fileExists(dir / name), exists);
        EXPECT_EQ(manager.fileExists(dir / name, flag), exists);
        EXPECT_EQ(flag, isDirectory);
    }
}

TEST_F(FileManagerTest, CreatesDirectoriesWithOrWithoutTheirAncestors)
{
    // The parent "a" is missing, and without the ancestors option it is not made, so the call
    // fails with ENOENT.
    auto alone = manager.createDirectory(url("a/b"), false);
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error().code(), ENOENT);

    ASSERT_TRUE(manager.createDirectory(url("a/b/c/"), true));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(manager.createDirectory(url("a/b/c"), true));  // already there: fine with ancestors

    // Without ancestors an existing folder is an error, which lets a caller know whether it was
    // the one that made the folder.
    auto again = manager.createDirectory(url("a/b/c"), false);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), EEXIST);

    dir.write("file", "x");
    // An ancestor that is a file is neither replaced nor reported as missing.
    auto throughFile = manager.createDirectory(url("file/sub"), true);
    ASSERT_FALSE(throughFile);
    EXPECT_EQ(throughFile.error().code(), ENOTDIR);
}

TEST_F(FileManagerTest, RemovesTreesAndLinksButNotWhatLinksPointTo)
{
    dir.write("tree/a/b.txt", "x");
    dir.write("keep/k.txt", "k");
    // Removing the tree must take away this link without entering it; keep/k.txt is checked at the
    // end for both this link and the alias.
    dir.link("tree/link", dir / "keep");
    dir.link("alias", dir / "keep");
    ASSERT_TRUE(manager.removeItem(url("tree")));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    ASSERT_TRUE(manager.removeItem(url("alias")));
    EXPECT_EQ(test::contentsOf(dir / "keep/k.txt"), "k");

    auto missing = manager.removeItem(url("tree"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), ENOENT);
}

TEST_F(FileManagerTest, ListsDirectEntriesWithDirectoriesMarked)
{
    dir.write("list/.hidden", "");
    dir.write("list/a file.txt", "");
    dir.write("list/sub/inner.txt", "");
    auto entries = manager.contentsOfDirectory(url("list"));
    ASSERT_TRUE(entries);
    // A set, because the order in which a folder lists its entries is not fixed.
    std::set<std::string> names;
    for (const auto& entry : *entries) {
        names.insert(entry.absoluteString());
    }
    std::string base = URL::fileURL(dir / "list/").absoluteString();
    // Hidden files are listed and the space is escaped as %20. The folder ends in a slash, and
    // inner.txt is absent because only direct entries count.
    EXPECT_EQ(names, (std::set<std::string>{base + ".hidden", base + "a%20file.txt", base + "sub/"}));

    auto file = manager.contentsOfDirectory(url("list/.hidden"));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code(), ENOTDIR);
}

TEST_F(FileManagerTest, AttributesDescribeTheItemItself)
{
    dir.write("f.txt", "12345");
    dir.makeDirectory("d");
    dir.link("to-d", dir / "d");
    // Takes the variant's string out of the attribute map. A failed lookup becomes a marker text,
    // so a missing item can be compared like the others.
    auto type = [&](const char* name) {
        auto attributes = manager.attributesOfItem(dir / name);
        return attributes ? std::get<std::string>(attributes->at(FileAttributeKey::type)) : "<error>";
    };
    EXPECT_EQ(type("f.txt"), FileAttributeType::regular);
    EXPECT_EQ(type("d"), FileAttributeType::directory);
    // The link is described and not its target, unlike fileExists, which follows it.
    EXPECT_EQ(type("to-d"), FileAttributeType::symbolicLink);
    EXPECT_EQ(type("missing"), "<error>");

    auto attributes = manager.attributesOfItem(dir / "f.txt");
    ASSERT_TRUE(attributes);
    EXPECT_EQ(std::get<std::uint64_t>(attributes->at(FileAttributeKey::size)), 5u);
    struct stat info {};
    ::stat((dir / "f.txt").c_str(), &info);
    // Seconds and nanoseconds are added together, so a date cut to whole seconds would not match
    // unless the fraction happened to be zero.
    Date expected{std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)};
    EXPECT_EQ(std::get<Date>(attributes->at(FileAttributeKey::modificationDate)), expected);
}

TEST_F(FileManagerTest, MoveAndCopyRefuseAnExistingDestination)
{
    dir.write("a.txt", "A");
    dir.write("b.txt", "B");
    dir.write("tree/x/y.txt", "Y");

    // A plain POSIX rename would silently replace b.txt, so the refusal has to come from the
    // manager. Both files are read again below to show that neither was changed.
    auto moveOnto = manager.moveItem(url("a.txt"), url("b.txt"));
    ASSERT_FALSE(moveOnto);
    EXPECT_EQ(moveOnto.error().code(), EEXIST);
    auto copyOnto = manager.copyItem(url("a.txt"), url("b.txt"));
    ASSERT_FALSE(copyOnto);
    EXPECT_EQ(copyOnto.error().code(), EEXIST);
    EXPECT_EQ(test::contentsOf(dir / "a.txt"), "A");
    EXPECT_EQ(test::contentsOf(dir / "b.txt"), "B");

    // A folder is copied with everything below it, and the source stays as it was.
    ASSERT_TRUE(manager.copyItem(url("tree"), url("copy")));
    EXPECT_EQ(test::contentsOf(dir / "copy/x/y.txt"), "Y");
    EXPECT_EQ(test::contentsOf(dir / "tree/x/y.txt"), "Y");
    ASSERT_TRUE(manager.moveItem(url("a.txt"), url("c.txt")));
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    EXPECT_EQ(test::contentsOf(dir / "c.txt"), "A");
}

TEST_F(FileManagerTest, TheBackupExclusionIsRecordedOnTheItem)
{
    dir.makeDirectory("nocloud");
    auto marked = manager.setExcludedFromBackup(url("nocloud"), true);
    // The mark is kept in an extended attribute, which not every file system offers. ENOTSUP skips
    // the test, while any other failure is reported by the assertion below.
    if (!marked && marked.error().code() == ENOTSUP) {
        GTEST_SKIP() << "this file system has no user extended attributes";
    }
    ASSERT_TRUE(marked);
    EXPECT_EQ(manager.isExcludedFromBackup(url("nocloud")), true);
    ASSERT_TRUE(manager.setExcludedFromBackup(url("nocloud"), false));
    EXPECT_EQ(manager.isExcludedFromBackup(url("nocloud")), false);

    auto missing = manager.setExcludedFromBackup(url("missing"), true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), ENOENT);
}

TEST_F(FileManagerTest, ContentsAreWrittenInPlaceAndReadWhole)
{
    // A zero byte and 255 show that the data is handled as bytes and neither ends at a NUL nor is
    // converted as text.
    const std::uint8_t bytes[] = {0, 1, 2, 255};
    ASSERT_TRUE(manager.writeData(bytes, url("b.bin")));
    auto data = manager.readData(url("b.bin"));
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, Data(std::begin(bytes), std::end(bytes)));

    ASSERT_TRUE(manager.writeString("h\xC3\xA9", url("t.txt"), StringEncoding::utf16));
    // The two characters become a byte order mark FF FE and then 68 00 and E9 00, low byte first.
    // The length 6 is given because the literal contains zero bytes and would otherwise be cut at
    // the first.
    EXPECT_EQ(test::contentsOf(dir / "t.txt"), std::string("\xFF\xFE\x68\x00\xE9\x00", 6));
    EXPECT_EQ(manager.readString(url("t.txt"), StringEncoding::utf16), "h\xC3\xA9");

    // Replacing a longer file leaves nothing of the old contents.
    ASSERT_TRUE(manager.writeString("ok", url("t.txt"), StringEncoding::utf8));
    // The new text is 2 bytes and the old file had 6, so a write that did not shorten the file
    // would leave 4 old bytes behind.
    EXPECT_EQ(manager.readString(url("t.txt"), StringEncoding::utf8), "ok");

    // This file reports size 0, so reading must go on to the real end instead of trusting the
    // size.
    auto procfs = manager.readString(URL::fileURL("/proc/self/status"), StringEncoding::utf8);
    ASSERT_TRUE(procfs);
    EXPECT_NE(procfs->find("Pid:"), std::string::npos);
}

TEST_F(FileManagerTest, LargeFilesReadWholeIntoTheirOwnKindOfBuffer)
{
    // Above the size where buffers come from huge-page blocks.
    std::string contents;
    // Adds numbered lines until there are at least 5 MiB. Since each line is different, a block
    // that is lost, repeated or out of place changes the result.
    for (int i = 0; contents.size() < (std::size_t{5} << 20); ++i) {
        // The two-byte character makes the UTF-8 reading below check more than plain ASCII.
        contents += std::to_string(i) + " \xC3\xA9\n";
    }
    dir.write("large.txt", contents);
    auto data = manager.readData(url("large.txt"));
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), contents);
    Data copy = *data;  // copies and growth go through the same allocator
    // Adding a byte to the full-size copy may force it to grow and move its contents to a new
    // buffer.
    copy.push_back('!');
    EXPECT_EQ(copy.size(), contents.size() + 1);
    EXPECT_EQ(manager.readString(url("large.txt"), StringEncoding::utf8), contents);
}

TEST_F(FileManagerTest, TextThatDoesNotFitItsEncodingFailsWithAFoundationError)
{
    // E9 is one whole character in Latin-1, but in UTF-8 it starts a three-byte sequence, and here
    // nothing follows it. It is also above 7F, so reading it as ASCII fails too.
    dir.write("latin1.txt", "caf\xE9");
    auto asUTF8 = manager.readString(url("latin1.txt"), StringEncoding::utf8);
    ASSERT_FALSE(asUTF8);
    EXPECT_EQ(asUTF8.error().domain(), foundationErrorDomain);
    EXPECT_EQ(asUTF8.error().code(), static_cast<long>(FoundationErrorCode::fileReadInapplicableStringEncoding));
    EXPECT_EQ(asUTF8.error().localizedDescription(), "The file '" + dir / "latin1.txt" + "' can't be read as UTF-8 text.");
    EXPECT_FALSE(manager.readString(url("latin1.txt"), StringEncoding::ascii));

    auto write = manager.writeString("caf\xC3\xA9", url("out.txt"), StringEncoding::ascii);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().code(), static_cast<long>(FoundationErrorCode::fileWriteInapplicableStringEncoding));
    // The text is converted before the file is opened, so a failed conversion leaves no empty file
    // behind.
    EXPECT_FALSE(fs::exists(dir / "out.txt"));

    auto directory = manager.readData(URL::fileURL(dir.path()));
    ASSERT_FALSE(directory);
    // A folder read as a file gives the system's code and not one of the text encoding errors
    // above.
    EXPECT_EQ(directory.error().code(), EISDIR);
}

}  // namespace
}  // namespace vek
