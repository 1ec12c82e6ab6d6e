/*
 * Checks URL against tables of input text and exact expected text: parsing, component access,
 * conversion to and from file paths, appending and deleting components, and the two ways of
 * normalizing a path. Much of this is pure string work that needs no such file to exist. The
 * symbolic link tests are different: they build a small tree in a temporary folder and compare the
 * resolved paths with it.
 */
#include "Platform/Foundation/URL.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/unit/Support/TemporaryDirectory.h"

namespace vek {
namespace {

struct ParseCase {
    const char* text;
    const char* scheme;  // null: none
    const char* path;    // percent-encoded
    const char* query;
    const char* fragment;
};

// absoluteString() must return the input character for character, so parsing may not normalize
// anything. In "./a:b" the leading "./" matters: it keeps the "a" before the colon from being read
// as a scheme.
TEST(URLParsing, ValidStringsKeepTheirTextAndComponents)
{
    const ParseCase cases[] = {
        {"file:///var/x", "file", "/var/x", nullptr, nullptr},
        {"file:///a%20b/c.txt", "file", "/a%20b/c.txt", nullptr, nullptr},
        {"https://user@example.com:8080/p/q?x=1&y=2#top", "https", "/p/q", "x=1&y=2", "top"},
        {"https://[::1]:80/x", "https", "/x", nullptr, nullptr},
        {"mailto:someone@example.com", "mailto", "someone@example.com", nullptr, nullptr},
        {"custom+scheme.v1-2:opaque", "custom+scheme.v1-2", "opaque", nullptr, nullptr},
        {"/var/x", nullptr, "/var/x", nullptr, nullptr},
        {"relative/path", nullptr, "relative/path", nullptr, nullptr},
        {"./a:b", nullptr, "./a:b", nullptr, nullptr},
        {"http://h?", "http", "", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::fromString(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme ? std::optional<std::string>(c.scheme) : std::nullopt);
        EXPECT_EQ(url->percentEncodedPath(), c.path);
        EXPECT_EQ(url->query(), c.query ? std::optional<std::string>(c.query) : std::nullopt);
        EXPECT_EQ(url->fragment(), c.fragment ? std::optional<std::string>(c.fragment) : std::nullopt);
    }
}

// Parsing refuses bad text rather than repairing it: spaces, quotes, backslashes, control
// characters and non-ASCII bytes must already be percent-encoded, and a "%" needs two hex digits
// after it. Square brackets are accepted only around an address in the host, and a second "#" is
// an error.
TEST(URLParsing, InvalidStringsGiveNoURL)
{
    const char* cases[] = {
        "",
        "/tmp/with space",
        "file:///bad%zzescape",
        "file:///cut%2",
        "http://host:80a/",
        "http://[::1/x",
        "http://h/[x]",
        "1scheme:x",
        "a#b#c",
        "quote\"d",
        "back\\slash",
        "caf\xC3\xA9",
        "tab\there",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(URL::fromString(text).has_value());
    }
}

// "%", "#", "?" and the brackets have a meaning of their own in URL text, so fileURL() must escape
// them. Left bare, "?" would begin a query and the path would end early. path() undoes the
// escaping, and the result must parse again.
TEST(URLFilePaths, FileURLEscapesWhatAPathMayNotHoldAndDecodesBack)
{
    URL url = URL::fileURL("/tmp/my file%#?[1].txt");
    EXPECT_EQ(url.absoluteString(), "file:///tmp/my%20file%25%23%3F%5B1%5D.txt");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), "/tmp/my file%#?[1].txt");
    EXPECT_EQ(url.lastPathComponent(), "my file%#?[1].txt");
    EXPECT_EQ(url.pathExtension(), "txt");
    ASSERT_TRUE(URL::fromString(url.absoluteString()).has_value());

    // The hint adds the trailing slash although the path was given without one.
    EXPECT_EQ(URL::fileURL("/tmp/d", URL::DirectoryHint::isDirectory).absoluteString(), "file:///tmp/d/");
}

// path() comes back absolute, so the expected value is built from the process's working directory
// at run time.
TEST(URLFilePaths, RelativePathsAreTakenFromTheWorkingDirectory)
{
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(URL::fileURL("sub/f.txt").path(), cwd + "/sub/f.txt");
}

struct AccessorCase {
    const char* url;
    const char* path;
    const char* decodedPath;
    const char* last;
    const char* extension;
    bool isDirectory;
};

// Components are split before they are decoded, so the "%2F" in "x%2Fy.md" stays inside one
// component, whose decoded name is "x/y.md". A dot that begins or ends the name gives no
// extension, and of "tar.gz" only the part after the last dot counts.
TEST(URLAccessors, PathLastComponentAndExtension)
{
    const AccessorCase cases[] = {
        {"file:///a/b.txt", "/a/b.txt", "/a/b.txt", "b.txt", "txt", false},
        {"file:///a/dir/", "/a/dir", "/a/dir/", "dir", "", true},
        {"file:///", "/", "/", "/", "", true},
        {"file:///a/.profile", "/a/.profile", "/a/.profile", ".profile", "", false},
        {"file:///a/archive.tar.gz", "/a/archive.tar.gz", "/a/archive.tar.gz", "archive.tar.gz", "gz", false},
        {"file:///a/dot.", "/a/dot.", "/a/dot.", "dot.", "", false},
        {"file:///a/x%2Fy.md", "/a/x/y.md", "/a/x/y.md", "x/y.md", "md", false},
        {"https://h/x%20y/", "/x y", "/x y/", "x y", "", true},
        {"https://h", "", "", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto url = URL::fromString(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->decodedPath(), c.decodedPath);
        EXPECT_EQ(url->lastPathComponent(), c.last);
        EXPECT_EQ(url->pathExtension(), c.extension);
        EXPECT_EQ(url->hasDirectoryPath(), c.isDirectory);
    }
}

// The host keeps the case it was written in, while "FILE" is recognized as the file scheme
// regardless of case. A bare path without a scheme is not a file URL.
TEST(URLAccessors, SchemeHostAndFileness)
{
    auto url = URL::fromString("HTTPS://user@Example.com:8443/x");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_FALSE(url->isFileURL());
    EXPECT_TRUE(URL::fromString("FILE:///x")->isFileURL());
    EXPECT_FALSE(URL::fromString("/x")->isFileURL());
    EXPECT_FALSE(url->startAccessingSecurityScopedResource());
}

struct AppendCase {
    const char* base;
    const char* path;
    URL::DirectoryHint hint;
    const char* expected;
};

TEST(URLAppending, JoinsEscapesAndInfersDirectories)
{
    using H = URL::DirectoryHint;
    const AppendCase cases[] = {
        {"file:///d/", "a/b", H::inferFromPath, "file:///d/a/b"},
        {"file:///d/", "a/b/", H::inferFromPath, "file:///d/a/b/"},
        {"file:///d", "x", H::inferFromPath, "file:///d/x"},
        {"file:///d/", "", H::inferFromPath, "file:///d/"},
        {"file:///d", "", H::inferFromPath, "file:///d/"},
        {"file:///d/", "/a", H::inferFromPath, "file:///d//a"},
        {"file:///d/", "my file?#%", H::inferFromPath, "file:///d/my%20file%3F%23%25"},
        {"file:///d/", "../x", H::inferFromPath, "file:///d/../x"},
        {"file:///d/", "x", H::isDirectory, "file:///d/x/"},
        {"file:///d/", "x/", H::notDirectory, "file:///d/x/"},
        {"https://h/p?q=1", "n", H::inferFromPath, "https://h/p/n?q=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        EXPECT_EQ(URL::fromString(c.base)->appending(c.path, c.hint).absoluteString(), c.expected);
    }
}

// A last component of ".." cannot simply be removed: "/a/b/.." means "/a", and dropping the dots
// would give "/a/b/". Another "../" is added instead, which leads to "/", the true parent. The
// root is its own parent.
TEST(URLAppending, DeletingTheLastComponent)
{
    const std::pair<const char*, const char*> cases[] = {
        {"file:///a/b.txt", "file:///a/"},
        {"file:///a/b/", "file:///a/"},
        {"file:///a", "file:///"},
        {"file:///", "file:///"},
        {"file:///a/b/..", "file:///a/b/../../"},
    };
    for (const auto& [from, expected] : cases) {
        SCOPED_TRACE(from);
        EXPECT_EQ(URL::fromString(from)->deletingLastPathComponent().absoluteString(), expected);
    }
}

// Works through the components in order: in "/a/./b/../c/" the "." is dropped and ".." removes
// "b", leaving "/a/c/". A ".." at the root has nothing to remove and disappears. The encoded form
// "%2E%2E" counts as "..", and URLs of other schemes come back unchanged.
TEST(URLStandardizing, DropsDotsAndResolvesParentsByText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"file:///a/./b/../c/", "file:///a/c/"},
        {"file:///a//b", "file:///a/b"},
        {"file:///../../x", "file:///x"},
        {"file:///a/..", "file:///"},
        {"file:///a/%2E%2E/b", "file:///b"},
        {"https://h/a/../b", "https://h/a/../b"},
    };
    for (const auto& [from, expected] : cases) {
        SCOPED_TRACE(from);
        EXPECT_EQ(URL::fromString(from)->standardizedFileURL().absoluteString(), expected);
    }
}

// The expected paths are built from the temporary folder's own path, so they match only if that
// path itself contains no links.
class URLResolvingLinks : public ::testing::Test {
protected:
    test::TemporaryDirectory dir;

    std::string resolved(const std::string& relative)
    {
        return URL::fileURL(dir / relative).resolvingSymlinksInPath().path();
    }
};

TEST_F(URLResolvingLinks, FollowsLinksTheWayTheKernelDoes)
{
    dir.makeDirectory("real/deep");
    dir.makeDirectory("other");
    // The first argument names the new link, the second its target. A relative target counts from
    // the folder holding the link, so "../other" in real/up leads to other, not to a folder beside
    // the temporary one.
    dir.link("abs", dir / "real/deep");
    dir.link("rel", "real/deep");
    dir.link("real/up", "../other");
    dir.link("dangling", dir / "other/not-yet.txt");
    dir.link("loop1", "loop2");
    dir.link("loop2", "loop1");

    const std::pair<std::string, std::string> cases[] = {
        {"real/deep", dir / "real/deep"},
        {"abs/f.txt", dir / "real/deep/f.txt"},
        {"rel", dir / "real/deep"},
        {"real/up/x", dir / "other/x"},
        // ".." after a link is the parent of the link's target, not of the link.
        {"abs/../x", dir / "real/x"},
        // A dangling link leads where writing through it would create a file.
        {"dangling", dir / "other/not-yet.txt"},
        // Missing components stay as written; ".." among them goes back by text.
        {"missing/a/../b", dir / "missing/b"},
        {"missing/../abs/y", dir / "real/deep/y"},
        {"./real//deep/.", dir / "real/deep"},
    };
    for (const auto& [relative, expected] : cases) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(resolved(relative), expected);
    }
    // A loop of links stops being followed instead of hanging.
    EXPECT_EQ(std::filesystem::path(resolved("loop1")).parent_path().string(), dir.path());
}

// Resolving the link "l/" must give "d/" with its slash, as path() alone would not show. A web URL
// must come back equal, even with ".." in its path.
TEST_F(URLResolvingLinks, KeepsTheDirectorySlashAndLeavesOtherSchemesAlone)
{
    dir.makeDirectory("d");
    dir.link("l", dir / "d");
    EXPECT_EQ(URL::fileURL(dir / "l/", URL::DirectoryHint::isDirectory).resolvingSymlinksInPath().absoluteString(),
              URL::fileURL(dir / "d/").absoluteString());
    auto web = URL::fromString("https://h/a/../b");
    EXPECT_EQ(web->resolvingSymlinksInPath(), *web);
}

// The one scheme rule that URLs and the configuration's "urlScheme" share; a URL whose
// scheme it refuses does not parse.
TEST(URLScheme, ALetterThenLettersDigitsPlusMinusAndDot)
{
    const struct {
        const char* scheme;
        bool valid;
    } cases[] = {
        {"https", true}, {"x-app+v1.2", true}, {"Vek", true}, {"a", true},
        {"", false},     {"1app", false},      {"+app", false}, {"my_app", false},
        {"my app", false}, {"caf\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        EXPECT_EQ(isValidURLScheme(c.scheme), c.valid);
        auto url = URL::fromString(std::string(c.scheme) + "://host/");
        // Something may still parse although the scheme is refused, so a scheme counts as accepted
        // only if the parsed URL reports exactly that one. "Vek" also shows that its case is kept.
        EXPECT_EQ(url.has_value() && url->scheme() == c.scheme, c.valid);
    }
}

}  // namespace
}  // namespace vek
