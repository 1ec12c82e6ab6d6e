/*
 * Covers the path from an empty folder to an installable package: an app folder is written, its
 * configuration is read back, a desktop entry is made, and a Debian package tree is staged. Most
 * of the tests work on real files below a temporary folder of their own and look at what ends up
 * on disk. Functions that can fail return a value or an error text, so each result is checked
 * before it is dereferenced. InstanceConfiguration::load serves as the judge of the written files:
 * what the tools write must read back with the expected meaning.
 */
#include "App/AppBundle.h"
#include "App/AppTemplate.h"
#include "App/DesktopEntry.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vek {
namespace {

namespace fs = std::filesystem;

TEST(AppTemplateTest, AppIdIsMadeFromTheFolderName)
{
    // The id keeps ASCII letters and digits in lower case, and a run of other characters between
    // them becomes one hyphen. In "  --Über_App 2--" the leading spaces, hyphens and the non-ASCII
    // letter leave nothing behind, the underscore and the space become hyphens and the trailing
    // hyphens go, which gives "ber-app-2". A name with nothing usable falls back to "app", so the
    // id never ends in a bare dot.
    const std::pair<const char*, const char*> cases[] = {
        {"notes", "org.example.notes"},
        {"My Notes", "org.example.my-notes"},
        {"  --Über_App 2--", "org.example.ber-app-2"},
        {"ABC", "org.example.abc"},
        {"...", "org.example.app"},
        {"", "org.example.app"},
    };
    for (const auto& [folder, id] : cases) {
        EXPECT_EQ(appIdForFolderName(folder), id) << folder;
    }
}

TEST(AppTemplateTest, WritesANewAppAndRefusesAFolderWithFiles)
{
    const test::TemporaryDirectory temporary;
    const fs::path tmp = temporary.path();
    const fs::path folder = tmp / "Hello World";
    // The folder does not exist yet, so writeNewApp has to create it. With both options empty, the
    // id and the display name come from the folder name.
    auto app = writeNewApp(folder, {std::nullopt, std::nullopt});
    ASSERT_TRUE(app.has_value()) << app.error();
    EXPECT_EQ(app->appId, "org.example.hello-world");
    EXPECT_TRUE(app->appIdDerived);
    EXPECT_EQ(app->displayName, "Hello World");
    for (const char* file : {"vekshell.json", "www/index.html", "vekshell.d.ts", "README.md"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
    }
    // What init wrote is a configuration the shell reads as it was meant.
    auto config = InstanceConfiguration::load(folder / "vekshell.json");
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(config->appId, "org.example.hello-world");
    EXPECT_EQ(config->displayName, "Hello World");
    EXPECT_EQ(config->webRoot, folder / "www");
    EXPECT_TRUE(config->version.has_value());

    // The id given here is well formed, so the refusal can only come from the files the first call
    // left in the folder.
    auto again = writeNewApp(folder, {std::string("org.example.other"), std::nullopt});
    ASSERT_FALSE(again.has_value());
    EXPECT_NE(again.error().find("already holds files"), std::string::npos) << again.error();

    // The display name holds characters that mean something in HTML. It has to be escaped when it
    // replaces the placeholder in the page, or "<Tag>" would become markup inside the title.
    auto named = writeNewApp(tmp / "b", {std::string("org.example.B"), std::string("<Tag> & \"q\"")});
    ASSERT_TRUE(named.has_value()) << named.error();
    EXPECT_FALSE(named->appIdDerived);
    const std::string text = test::contentsOf(tmp / "b" / "www" / "index.html");
    EXPECT_NE(text.find("<title>&lt;Tag&gt; &amp; &quot;q&quot;</title>"), std::string::npos);
    EXPECT_EQ(text.find("@DISPLAY_NAME@"), std::string::npos);

    // A malformed id has to be refused before the configuration is written, so that a failed call
    // leaves no half-made app behind.
    auto refused = writeNewApp(tmp / "c", {std::string("../evil"), std::nullopt});
    ASSERT_FALSE(refused.has_value());
    EXPECT_FALSE(fs::exists(tmp / "c" / "vekshell.json"));
}

TEST(DesktopEntryTest, ExecArgumentsArePlainWhenTheyCanBeAndQuotedOtherwise)
{
    // Quoted arguments are escaped twice: once for the quoting rules of Exec, then once more
    // because a backslash is itself an escape in a desktop file's string values. "$HOME" first
    // becomes \$HOME and then \\$HOME, and one backslash ends up as four. A percent sign starts a
    // field code in Exec, so a literal one is doubled. The empty argument needs its quotes, or it
    // would vanish from the command line.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/vekshell", "/usr/bin/vekshell"},
        {"/tmp/vekshell-desktop-ab_12/cfg.json", "/tmp/vekshell-desktop-ab_12/cfg.json"},
        {"--config", "--config"},
        {"/a b/c", "\"/a b/c\""},
        {"100%", "\"100%%\""},
        {"$HOME", "\"\\\\$HOME\""},
        {"a\"b", "\"a\\\\\"b\""},
        {"back\\slash", "\"back\\\\\\\\slash\""},
        {"", "\"\""},
    };
    for (const auto& [argument, exec] : cases) {
        EXPECT_EQ(desktopExecArgument(argument), exec) << argument;
    }
}

TEST(DesktopEntryTest, EntryHoldsNameIconAndScheme)
{
    // The name contains a real line break, which must come out as a backslash and an "n". Written
    // raw, it would end the Name line and turn "App" into a line of its own.
    DesktopEntry entry{"Notes\nApp", {"/usr/bin/vekshell", "run", "--config", "/usr/share/a/vekshell.json"},
                       std::string("org.example.notes"), std::string("notes")};
    EXPECT_EQ(entry.text(),
              "[Desktop Entry]\nType=Application\nVersion=1.4\nName=Notes\\nApp\n"
              "Exec=/usr/bin/vekshell run --config /usr/share/a/vekshell.json %U\nIcon=org.example.notes\n"
              "Terminal=false\nStartupNotify=true\nMimeType=x-scheme-handler/notes;\n");
    // Without an icon and a scheme the keys are left out altogether, not written with empty
    // values.
    DesktopEntry plain{"N", {"/v"}, std::nullopt, std::nullopt};
    EXPECT_EQ(plain.text().find("Icon="), std::string::npos);
    EXPECT_EQ(plain.text().find("MimeType="), std::string::npos);
}

TEST(AppBundleTest, PackageNamesAndPngSizes)
{
    // Debian package names allow neither upper case nor underscores, so the id is lowered and "_"
    // becomes "-".
    EXPECT_EQ(debianPackageName("org.Example.My_App"), "org.example.my-app");

    const test::TemporaryDirectory temporary;
    const fs::path tmp = temporary.path();
    // Just the start of a PNG file, up to the end of the two sizes. They are big-endian: 0, 0, 1,
    // 0 is a width of 256 and 0, 0, 0, 0x40 a height of 64. As the file stops there, pngSize must
    // manage without any image data.
    const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0, 0, 1, 0, 0, 0, 0, 0x40};
    {
        // The inner block closes both streams, so the bytes are on disk before pngSize opens the
        // files.
        std::ofstream out(tmp / "a.png", std::ios::binary);
        out.write(reinterpret_cast<const char*>(png), sizeof png);
        // An SVG under a .png name: the content decides, not the extension.
        std::ofstream svg(tmp / "b.png");
        svg << "<svg xmlns='http://www.w3.org/2000/svg'/>";
    }
    auto size = pngSize(tmp / "a.png");
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(*size, (std::pair<unsigned, unsigned>{256, 64}));
    EXPECT_FALSE(pngSize(tmp / "b.png").has_value());
    EXPECT_FALSE(pngSize(tmp / "missing.png").has_value());
}

TEST(AppBundleTest, StagedPackageNeedsAVersionAndLaysOutTheApp)
{
    const test::TemporaryDirectory temporary;
    const fs::path tmp = temporary.path();
    fs::create_directories(tmp / "app" / "www" / "img");
    // Each unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the next step reads it.
    std::ofstream(tmp / "app" / "www" / "index.html") << "<p>hi</p>";
    std::ofstream(tmp / "app" / "www" / "img" / "a.txt") << "a";
    std::ofstream(tmp / "app" / "logo.svg") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
    const fs::path configFile = tmp / "app" / "vekshell.json";
    // The devUrl is there so that its absence from the installed configuration further down proves
    // something.
    std::ofstream(configFile) << R"({"appId": "org.example.Notes", "displayName": "Notes", "icon": "logo.svg",
                                    "command": "notes", "urlScheme": "notes", "devUrl": "http://127.0.0.1:9",
                                    "version": "1.2.3"})";
    auto config = InstanceConfiguration::load(configFile);
    ASSERT_TRUE(config.has_value()) << config.error();

    // A copy that differs from the good configuration only in its missing version, so the refusal
    // has one possible cause. The error must name the key as it is spelled in the file.
    auto unversioned = *config;
    unversioned.version.reset();
    fs::create_directory(tmp / "none");
    auto refused = stageAppPackage(unversioned, configFile, tmp / "none", "0.1.0");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find("\"version\""), std::string::npos);

    const fs::path root = tmp / "root";
    fs::create_directory(root);
    auto staged = stageAppPackage(*config, configFile, root, "0.1.0");
    ASSERT_TRUE(staged.has_value()) << staged.error();
    const fs::path share = root / "usr" / "share";
    // Paths named after the app keep the id's capital letter, while the doc folder uses the
    // lower-case package name. The file below www/img shows that subfolders of the web root are
    // copied too.
    for (const fs::path& file : {share / "org.example.Notes" / "www" / "img" / "a.txt",
                                 share / "icons" / "hicolor" / "scalable" / "apps" / "org.example.Notes.svg",
                                 share / "applications" / "org.example.Notes.desktop",
                                 share / "doc" / "org.example.notes" / "copyright",
                                 share / "doc" / "org.example.notes" / "changelog.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    // The mask leaves only the 0777 bits to compare. The command must be executable by everyone,
    // while the page is merely readable.
    EXPECT_EQ(fs::status(root / "usr" / "bin" / "notes").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(share / "org.example.Notes" / "www" / "index.html").permissions() & fs::perms::all,
              fs::perms(0644));

    // The installed configuration reads back with the installed paths and no dev server.
    auto installed = InstanceConfiguration::load(share / "org.example.Notes" / "vekshell.json");
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(installed->webRoot, share / "org.example.Notes" / "www");
    // The icon is installed as icon.svg whatever its source was called, here logo.svg, and the
    // installed configuration has to point at the new name.
    EXPECT_EQ(installed->icon, share / "org.example.Notes" / "icon.svg");
    EXPECT_FALSE(installed->devUrl.has_value());
    EXPECT_TRUE(fs::is_regular_file(*installed->icon));

    const std::string text = test::contentsOf(root / "DEBIAN" / "control");
    EXPECT_NE(text.find("Package: org.example.notes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Version: 1.2.3\n"), std::string::npos) << text;
    // The version passed as the last argument of stageAppPackage becomes the lowest shell version
    // the package accepts.
    EXPECT_NE(text.find("Depends: vekshell (>= 0.1.0)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Architecture: all\n"), std::string::npos) << text;
}

TEST(AppBundleTest, AWebRootWithALinkIsRefused)
{
    const test::TemporaryDirectory temporary;
    const fs::path tmp = temporary.path();
    fs::create_directories(tmp / "app" / "www");
    std::ofstream(tmp / "secret.txt") << "not for the package";
    // The link leads out of the web root. Following it would put a file from elsewhere on the
    // machine into the package, so the whole staging must fail, not just skip the entry.
    fs::create_symlink(tmp / "secret.txt", tmp / "app" / "www" / "link.txt");
    const fs::path configFile = tmp / "app" / "vekshell.json";
    std::ofstream(configFile) << R"({"appId": "org.example.linked", "version": "1"})";
    auto config = InstanceConfiguration::load(configFile);
    ASSERT_TRUE(config.has_value()) << config.error();
    fs::create_directory(tmp / "root");
    auto staged = stageAppPackage(*config, configFile, tmp / "root", "0.1.0");
    ASSERT_FALSE(staged.has_value());
    EXPECT_NE(staged.error().find("is a symbolic link"), std::string::npos) << staged.error();
}

}  // namespace
}  // namespace vek
