#include <gtest/gtest.h>

#include "VEKFilesystemLib/URL+Extension.h"
#include "tests/unit/Support/SandboxFixture.h"

#include <cerrno>

namespace vek {
namespace {

using test::SandboxTest;

VEKFILESearchPath in(VEKFILEDirectoryType type)
{
    return VEKFILESearchPath::directory(type);
}

class Locations : public SandboxTest {};

TEST_F(Locations, AnEmptyPathNamesTheBaseDirectoryItself)
{
    const std::pair<VEKFILEDirectoryType, std::string> cases[] = {
        {VEKFILEDirectoryType::document, "Documents/"},
        {VEKFILEDirectoryType::library, "Library/"},
        {VEKFILEDirectoryType::cache, "Library/Caches/"},
        {VEKFILEDirectoryType::temporary, "tmp/"},
        // Not made at start-up, and still found: a missing name without extension is a folder.
        {VEKFILEDirectoryType::notSyncedLibrary, "Library/NoCloud/"},
    };
    for (const auto& [type, expected] : cases) {
        SCOPED_TRACE(expected);
        auto url = service.getFileURL("", in(type));
        ASSERT_TRUE(url) << url.error().errorDescription();
        EXPECT_EQ(url->absoluteString(), "file://" + root + "/" + expected);
    }
    EXPECT_EQ(service.getFileURL("f.txt", in(VEKFILEDirectoryType::notSyncedLibrary))->path(), root + "/Library/NoCloud/f.txt");
}

TEST_F(Locations, TheNoCloudFolderIsMarkedOnEveryResolution)
{
    dir.makeDirectory("sandbox/Library/NoCloud");
    URL noCloud = URL::fileURL(root + "/Library/NoCloud");
    auto cleared = fileManager->setExcludedFromBackup(noCloud, false);
    if (!cleared && cleared.error().code() == ENOTSUP) {
        GTEST_SKIP() << "no user extended attributes here: " << cleared.error().localizedDescription();
    }
    ASSERT_TRUE(cleared) << cleared.error().localizedDescription();
    ASSERT_TRUE(service.getFileURL("x.txt", in(VEKFILEDirectoryType::notSyncedLibrary)));
    EXPECT_EQ(fileManager->isExcludedFromBackup(noCloud), true);

    ASSERT_TRUE(fileManager->setExcludedFromBackup(noCloud, false));
    ASSERT_TRUE(service.getFileURL("", in(VEKFILEDirectoryType::notSyncedLibrary)));
    EXPECT_EQ(fileManager->isExcludedFromBackup(noCloud), true);
}

struct ContainmentCase {
    const char* path;
    const char* expectedURLPath;  // below Documents, for accepted paths; null when refused
    const char* resolvedPath;     // below the data root, for refused paths
};

TEST_F(Locations, PathsMustStayInsideTheirDirectory)
{
    dir.makeDirectory("sandbox/Documents/a");
    dir.makeDirectory("sandbox/Documents/sub");
    dir.makeDirectory("sandbox/Documents2");
    dir.makeDirectory("outside/deep");
    dir.link("sandbox/Documents/out", dir / "outside");
    dir.link("sandbox/Documents/relative-out", "../../outside");
    dir.link("sandbox/Documents/in", documents("sub"));
    dir.link("sandbox/Documents/deep-link", dir / "outside/deep");
    dir.link("sandbox/Documents/dangling.txt", dir / "outside/created-by-writing.txt");

    const ContainmentCase cases[] = {
        {"a/../b.txt", "a/../b.txt", nullptr},  // accepted, and the components stay
        {"new/deeper/file.txt", "new/deeper/file.txt", nullptr},
        {"in/f.txt", "in/f.txt", nullptr},
        {"sub/../in/x.txt", "sub/../in/x.txt", nullptr},
        {"/a/b.txt", "a/b.txt", nullptr},
        {"../x.txt", nullptr, "sandbox/x.txt"},
        {"../Documents2/f.txt", nullptr, "sandbox/Documents2/f.txt"},
        {"a/../../Documents2", nullptr, "sandbox/Documents2"},
        {"out/secret.txt", nullptr, "outside/secret.txt"},
        {"relative-out/secret.txt", nullptr, "outside/secret.txt"},
        {"out", nullptr, "outside"},
        // ".." after a link leaves from the link's target, as the kernel goes.
        {"deep-link/../x.txt", nullptr, "outside/x.txt"},
        // Writing through a dangling link would create its target outside.
        {"dangling.txt", nullptr, "outside/created-by-writing.txt"},
        // Folders made on the way do not make ".." safe.
        {"new/../../x.txt", nullptr, "sandbox/x.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto url = service.getFileURL(c.path, in(VEKFILEDirectoryType::document));
        if (c.expectedURLPath != nullptr) {
            ASSERT_TRUE(url) << url.error().errorDescription();
            EXPECT_EQ(urlPath(*url), documents(c.expectedURLPath));
            continue;
        }
        ASSERT_FALSE(url) << url->absoluteString();
        EXPECT_EQ(url.error(), VEKFILEFileManagerError::pathEscapesDirectory(dir / c.resolvedPath, root + "/Documents"));
        EXPECT_EQ(url.error().errorDescription(),
                  "Resolved path '" + dir / c.resolvedPath + "' is outside of directory '" + root + "/Documents'.");
    }
}

TEST_F(Locations, ADataRootReachedThroughALinkIsComparedResolved)
{
    dir.link("alias", root);
    auto viaAlias = std::make_shared<FileManager>(SandboxLayout{"app", dir / "alias"});
    VEKFILEManager aliased(viaAlias);
    EXPECT_TRUE(aliased.getFileURL("x.txt", in(VEKFILEDirectoryType::document)));
    auto escaped = aliased.getFileURL("../x.txt", in(VEKFILEDirectoryType::document));
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error().directory(), root + "/Documents");
}

// getFileURL's quick ways (one open beneath the folder, the repair without reading the
// text again) answer what the long way answers, byte for byte, in every directory and
// for paths of every kind: each base holds files, folders, links that stay inside and
// links that lead out. The attributes locateItem reads on the way are what
// getItemAttributes answers.
TEST_F(Locations, TheQuickWaysAnswerWhatTheLongWayAnswers)
{
    // A base folder not made yet: every name below it is missing.
    for (const char* path : {"a.txt", "missing", "x/y.txt", "x/y"}) {
        SCOPED_TRACE(std::string("NoCloud not made: \"") + path + "\"");
        auto quick = service.getFileURL(path, in(VEKFILEDirectoryType::notSyncedLibrary));
        auto longWay = service.getFileURLTheLongWay(path, in(VEKFILEDirectoryType::notSyncedLibrary));
        ASSERT_TRUE(quick && longWay);
        EXPECT_EQ(quick->absoluteString(), longWay->absoluteString());
        EXPECT_EQ(quick->confinement(), longWay->confinement());
    }
    dir.makeDirectory("sandbox/Library/NoCloud");
    dir.write("outside/secret", "x");
    const std::pair<VEKFILEDirectoryType, std::string> bases[] = {
        {VEKFILEDirectoryType::document, "Documents"},
        {VEKFILEDirectoryType::library, "Library"},
        {VEKFILEDirectoryType::cache, "Library/Caches"},
        {VEKFILEDirectoryType::temporary, "tmp"},
        {VEKFILEDirectoryType::notSyncedLibrary, "Library/NoCloud"},
    };
    std::vector<std::string> paths = {
        "", ".", "..", "/", "a.txt", "./a.txt", "/a.txt", "//a.txt", "a.txt/", "a.txt/x", "folder", "folder/",
        "folder//", "folder/.", "folder/..", "folder/./a.txt", "folder/../a.txt", "folder//a.txt", "../x.txt",
        "folder/../../x.txt", "missing", "missing/", "missing.txt", "missing/deeper/x.txt", "README", "folder.d",
        "with space.txt", "with space", "\xC3\xBC.txt", "\xC3\xBC", "100%.txt", "%41.txt", "%2F", "x?y#z.txt",
        "[b].txt", "a:b", "file:///x.txt", "in", "in/", "in/x.txt", "in/../a.txt", "abs-in/a.txt", "out",
        "out/secret", "up/a.txt", "dangling.txt", "fileLink", "fileLink/", "dirLink.d", "dirLink.d/x", "loop",
        // Names with an extension where a folder, a file or a link may stand.
        "a.txt/x.txt", "a.txt/deeper/x.txt", "README/x.txt", "folder.d/x.txt", "dirLink.d/a.txt", "textLink.txt",
        "fileLink/x.txt", "loop/x.txt",
        // Plain names of every character a URL path keeps as it is, and dots where an
        // extension is looked for.
        "folder/a.txt", "folder/missing", "in/a.txt", "abs-in/missing", "up/missing", "out/missing.txt",
        "it's(1)!.txt", "a+b=c;d@e,f$g&h~i", "missing-_~.", ".hidden", "..txt", "x.y.z", "folder.d/deeper",
    };
    // Twenty names of 203 bytes: 4079 bytes, below the length the system allows until the
    // base's path is put in front.
    std::string longPath(203, 'n');
    for (int i = 1; i < 20; ++i) {
        longPath.append("/").append(203, 'n');
    }
    paths.push_back(longPath);
    // One path answered the quick way and the long way, byte for byte. `linkOnBasePath`:
    // the base is reached through a link, so no open without links is tried below it.
    auto expectTheSameAnswers = [&](const VEKFILEManager& files, const std::string& path, VEKFILEDirectoryType type,
                                    bool linkOnBasePath = false) {
        auto quick = files.getFileURL(path, in(type));
        auto longWay = files.getFileURLTheLongWay(path, in(type));
        ASSERT_EQ(quick.has_value(), longWay.has_value())
            << (quick ? quick->absoluteString() : quick.error().errorDescription()) << " / "
            << (longWay ? longWay->absoluteString() : longWay.error().errorDescription());
        if (!quick) {
            EXPECT_EQ(quick.error(), longWay.error());
            EXPECT_EQ(quick.error().errorDescription(), longWay.error().errorDescription());
            auto located = files.locateItem(path, in(type));
            ASSERT_FALSE(located);
            EXPECT_EQ(located.error().errorDescription(), longWay.error().errorDescription());
            return;
        }
        EXPECT_EQ(quick->absoluteString(), longWay->absoluteString());
        EXPECT_EQ(quick->percentEncodedPath(), longWay->percentEncodedPath());
        EXPECT_EQ(quick->confinement(), longWay->confinement());
        // Attributes read on the way are the item's own, as stat asks for them.
        auto located = files.locateItem(path, in(type));
        ASSERT_TRUE(located);
        EXPECT_EQ(located->url.absoluteString(), quick->absoluteString());
        EXPECT_EQ(located->url.confinement(), quick->confinement());
        const std::string_view plain(path);
        if (plain == "a.txt" || plain == "folder" || plain == "in/../a.txt" || plain == "folder/a.txt") {
            EXPECT_TRUE(located->attributes.has_value() && located->attributes->has_value());
        }
        if (plain == "fileLink" || plain.empty()) {
            EXPECT_FALSE(located->attributes.has_value());
        }
        // A missing item that no link leads to is known to be missing.
        if (!linkOnBasePath && (plain == "missing.txt" || plain == "missing" || plain == "missing/deeper/x.txt" || plain == "folder/missing")) {
            EXPECT_TRUE(located->attributes.has_value() && !located->attributes->has_value());
        }
        if (located->attributes) {
            auto asked = files.getItemAttributes(located->url);
            ASSERT_EQ(located->attributes->has_value(), asked.has_value())
                << (asked ? std::string("found") : asked.error().localizedDescription());
            if (asked) {
                EXPECT_EQ(**located->attributes, *asked);
            } else {
                EXPECT_EQ(located->attributes->error(), asked.error());
                EXPECT_EQ(located->attributes->error().localizedDescription(), asked.error().localizedDescription());
            }
        }
    };
    // The same items in a base folder, with links that stay inside and links that lead out.
    auto fill = [&](const std::string& folder, const std::string& base) {
        dir.write(folder + "/a.txt", "a");
        dir.write(folder + "/README", "no extension");
        dir.write(folder + "/folder/a.txt", "in a folder");
        dir.makeDirectory(folder + "/folder.d");
        dir.write(folder + "/with space.txt", "s");
        dir.write(folder + "/\xC3\xBC.txt", "u");
        dir.write(folder + "/100%.txt", "p");
        dir.write(folder + "/it's(1)!.txt", "punctuation");
        dir.link(folder + "/in", "folder");
        dir.link(folder + "/abs-in", base + "/folder");
        dir.link(folder + "/out", dir / "outside");
        dir.link(folder + "/up", "..");
        dir.link(folder + "/dangling.txt", dir / "outside/made.txt");
        dir.link(folder + "/fileLink", "a.txt");
        dir.link(folder + "/textLink.txt", "a.txt");
        dir.link(folder + "/dirLink.d", "folder");
        dir.link(folder + "/loop", "loop");
    };
    for (const auto& [type, name] : bases) {
        fill("sandbox/" + name, root + "/" + name);
        for (const std::string& path : paths) {
            SCOPED_TRACE(name + ": \"" + path + "\"");
            expectTheSameAnswers(service, path, type);
        }
    }
    // A data root reached through a link, whose bases the link-free open refuses, and one
    // whose path a URL escapes, whose bases take the general way.
    dir.link("alias", root);
    VEKFILEManager aliased(std::make_shared<FileManager>(SandboxLayout{"app", dir / "alias"}));
    VEKFILEManager escaped(std::make_shared<FileManager>(SandboxLayout{"app", dir / "data root 100%"}));
    ASSERT_TRUE(escaped.fileManager()->createStandardDirectories());
    fill("data root 100%/Documents", dir / "data root 100%/Documents");
    for (const auto& [files, label] : {std::pair{&aliased, "through a link"}, std::pair{&escaped, "escaped"}}) {
        for (const std::string& path : paths) {
            SCOPED_TRACE(std::string(label) + ": \"" + path + "\"");
            expectTheSameAnswers(*files, path, VEKFILEDirectoryType::document, files == &aliased);
        }
    }
    // Raw paths take the quick repair only.
    dir.write("raw/file.txt", "x");
    dir.makeDirectory("raw/folder");
    for (const std::string& path : {dir / "raw/file.txt", dir / "raw/folder", dir / "raw//folder/", dir / "raw/missing",
                                    "file://" + dir / "raw/folder", "file://" + dir / "raw//file.txt",
                                    dir / "raw/with space", std::string("https://example.com/a//b?q=1"), std::string("custom:opaque")}) {
        SCOPED_TRACE(path);
        auto quick = service.getFileURL(path, VEKFILESearchPath::raw());
        auto longWay = service.getFileURLTheLongWay(path, VEKFILESearchPath::raw());
        ASSERT_TRUE(quick && longWay);
        EXPECT_EQ(quick->absoluteString(), longWay->absoluteString());
        EXPECT_EQ(quick->percentEncodedPath(), longWay->percentEncodedPath());
    }
}

struct RepairCase {
    const char* path;
    const char* expected;  // the URL string below file://<documents>
};

TEST_F(Locations, PathsAreRepairedIntoFileOrDirectoryURLs)
{
    dir.write("sandbox/Documents/README", "an existing file without extension");
    dir.makeDirectory("sandbox/Documents/folder.d");
    const RepairCase cases[] = {
        {"x//y///z", "x/y/z/"},
        {"x//y///z.txt", "x/y/z.txt"},
        {"missing", "missing/"},
        {"missing.txt", "missing.txt"},
        {"README", "README"},
        {"folder.d", "folder.d/"},
        {"with space.txt", "with%20space.txt"},
        // Not read as a URL: appended like any relative path, with its "://" kept.
        {"file:///x.txt", "file:///x.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(document(c.path).absoluteString(), "file://" + documents() + c.expected);
    }
}

TEST_F(Locations, RawPathsAndURLsAreTakenAsTheyAreWithoutContainment)
{
    dir.write("raw/file.txt", "x");
    dir.makeDirectory("raw/folder");
    const std::pair<std::string, std::string> cases[] = {
        {dir / "raw/file.txt", "file://" + dir / "raw/file.txt"},
        {dir / "raw/folder", "file://" + dir / "raw/folder/"},
        {"file://" + dir / "raw//file.txt", "file://" + dir / "raw/file.txt"},
        {dir / "raw/../raw/file.txt", "file://" + dir / "raw/../raw/file.txt"},
        // Not a valid URL: taken as a file-system path and escaped.
        {dir / "raw/with space.txt", "file://" + dir / "raw/with%20space.txt"},
        {"https://example.com/a//b.txt?q=1", "https://example.com/a/b.txt?q=1"},
        {"custom:opaque.bin", "custom:opaque.bin"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        auto url = service.getFileURL(path, VEKFILESearchPath::raw());
        ASSERT_TRUE(url) << url.error().errorDescription();
        EXPECT_EQ(url->absoluteString(), expected);
    }

    auto empty = service.getFileURL("", VEKFILESearchPath::raw());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), VEKFILEFileManagerError::cantCreateURL(""));
    EXPECT_EQ(empty.error().errorDescription(), "Can't create URL for path ''.");
}

TEST_F(Locations, ADirectoryThatCannotBeFoundIsReportedWithTheRequestedPath)
{
    // An application id that cannot be a folder name leaves the manager without directories.
    VEKFILEManager lost(std::make_shared<FileManager>(SandboxLayout{"../escape", std::nullopt}));
    for (auto type : {VEKFILEDirectoryType::cache, VEKFILEDirectoryType::document, VEKFILEDirectoryType::library,
                      VEKFILEDirectoryType::notSyncedLibrary, VEKFILEDirectoryType::temporary}) {
        SCOPED_TRACE(static_cast<int>(type));
        auto url = lost.getFileURL("notes/a.txt", in(type));
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error().errorDescription(), "Can't find directory at path 'notes/a.txt'.");
    }
}

}  // namespace
}  // namespace vek
