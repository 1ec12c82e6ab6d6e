/*
 * Checks how WebRoot turns request paths into files and names their types. Before each fixture
 * test a small tree is written to a temporary directory, with files and links both inside the root
 * and beside it. The requests then try plain paths, percent-encoded ones and symbolic links, and
 * expect either the real file or a particular refusal. The type lookup is static and needs no
 * tree.
 */
#include "Runtime/WebView/Gtk/WebRoot.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace vek {
namespace {

namespace fs = std::filesystem;

class WebRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = base_ / "www";
        fs::create_directories(root_ / "sub");
        fs::create_directories(base_ / "private");
        write(root_ / "index.html");
        write(root_ / "app.js");
        write(root_ / "a b.css");
        write(root_ / "sub" / "index.html");
        // The files outside the root really exist, so a request that got out would find something
        // and not merely end as notFound.
        write(base_ / "private" / "secret.txt");
        // Its full path begins with the root's own path as text, so a check by string prefix would
        // take it for a file inside.
        write(base_ / "www-sibling.txt");
        fs::create_symlink(root_ / "app.js", root_ / "inside-link.js");
        fs::create_symlink(base_ / "private", root_ / "escape");
        fs::create_symlink(base_ / "private" / "secret.txt", root_ / "secret-link.txt");
    }

    static void write(const fs::path& file) { std::ofstream(file) << "x"; }

    // Must stay declared before base_, whose initialiser reads its path: members are initialised
    // in declaration order.
    test::TemporaryDirectory temporary_;
    fs::path base_ = temporary_.path();
    fs::path root_;
};

TEST_F(WebRootTest, ResolvesInsideAndRefusesEverythingElse)
{
    WebRoot webRoot(root_);
    struct Case {
        const char* path;
        std::optional<const char*> served;  // relative to the root; none when refused
        // The default lets served rows leave it out; it is compared only when served is empty.
        WebRoot::Refusal refusal = WebRoot::Refusal::notFound;
    };
    // Escapes are decoded before the path is judged: "/..%2fwww-sibling.txt" becomes
    // "/../www-sibling.txt" and is outside. A decoded zero byte is invalid, since system calls
    // would end the name there and open app.js for "/app.js%00.png".
    const Case cases[] = {
        {"/", "index.html"},
        {"/app.js", "app.js"},
        {"/a%20b.css", "a b.css"},
        {"/sub", "sub/index.html"},
        {"/sub/", "sub/index.html"},
        {"//sub/./index.html", "sub/index.html"},
        {"/inside-link.js", "app.js"},
        {"/missing.js", std::nullopt, WebRoot::Refusal::notFound},
        {"/../private/secret.txt", std::nullopt, WebRoot::Refusal::outside},
        {"/sub/../../private/secret.txt", std::nullopt, WebRoot::Refusal::outside},
        {"/%2e%2e/private/secret.txt", std::nullopt, WebRoot::Refusal::outside},
        {"/sub/%2E%2E%2f%2e%2e%2fprivate%2fsecret.txt", std::nullopt, WebRoot::Refusal::outside},
        {"/..%2fwww-sibling.txt", std::nullopt, WebRoot::Refusal::outside},
        {"/escape/secret.txt", std::nullopt, WebRoot::Refusal::outside},
        {"/secret-link.txt", std::nullopt, WebRoot::Refusal::outside},
        {"/app.js%00.png", std::nullopt, WebRoot::Refusal::invalid},
        {"/bad%zz", std::nullopt, WebRoot::Refusal::invalid},
        {"/truncated%2", std::nullopt, WebRoot::Refusal::invalid},
        {"app.js", std::nullopt, WebRoot::Refusal::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = webRoot.resolve(c.path);
        if (c.served) {
            ASSERT_TRUE(file.has_value());
            // The served path has its links resolved, which is why inside-link.js is expected as
            // app.js.
            EXPECT_EQ(file->path, fs::canonical(root_ / *c.served));
        } else {
            ASSERT_FALSE(file.has_value());
            EXPECT_EQ(file.error(), c.refusal);
        }
    }
}

TEST_F(WebRootTest, RootBehindALinkIsTheLinksTarget)
{
    // A web root given through a symbolic link still serves its files, and
    // the link's own folder is not taken for the root.
    fs::create_symlink(root_, base_ / "www-link");
    WebRoot webRoot(base_ / "www-link");
    auto file = webRoot.resolve("/app.js");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->path, fs::canonical(root_ / "app.js"));
    // The sibling lies beside both the link and its target, so climbing out from either would
    // reach a real file.
    EXPECT_FALSE(webRoot.resolve("/../www-sibling.txt").has_value());
}

TEST_F(WebRootTest, MissingRootServesNothing)
{
    // A missing folder must not fail at construction; it shows only when a path is resolved.
    WebRoot webRoot(base_ / "nowhere");
    EXPECT_EQ(webRoot.resolve("/").error(), WebRoot::Refusal::notFound);
    // With round brackets this would declare a function. An empty root must not make "/index.html"
    // a path from the file system's top.
    WebRoot unset{fs::path()};
    EXPECT_EQ(unset.resolve("/index.html").error(), WebRoot::Refusal::notFound);
}

TEST(WebRootMimeTypes, ByExtensionCaseInsensitive)
{
    // Only the last extension counts, so archive.tar.xz is looked up as xz. Unknown and absent
    // extensions both fall back to application/octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"APP.JS", "text/javascript; charset=utf-8"},
        {"module.mjs", "text/javascript; charset=utf-8"},
        {"style.css", "text/css; charset=utf-8"},
        {"data.json", "application/json"},
        {"logo.svg", "image/svg+xml"},
        {"photo.JPeG", "image/jpeg"},
        {"code.wasm", "application/wasm"},
        {"font.woff2", "font/woff2"},
        {"README", "application/octet-stream"},
        {"archive.tar.xz", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) {
        EXPECT_EQ(WebRoot::mimeTypeFor(name), type) << name;
    }
}

}  // namespace
}  // namespace vek
