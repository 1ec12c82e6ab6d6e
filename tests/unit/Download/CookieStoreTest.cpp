/*
 * Follows cookies from a Set-Cookie field through parsing, expiry and matching to the file on disk
 * and back into a Cookie header. The first tests work on single cookies without a store, and the
 * fixture's tests run a store over a file in a temporary folder. Time is always passed in, so
 * expiry is tested without waiting. Since stores share their state through the file, some tests
 * write that file by hand or open a second store on it.
 */
#include "Runtime/Http/CookieStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vek {
namespace {

// A fixed clock in seconds, which keeps expected expiry times exact.
constexpr std::int64_t now = 1'700'000'000;

// Dereferences without a check, so it may be given only text that parses as a URL.
URL url(const std::string& text)
{
    return *URL::fromString(text);
}

TEST(Cookie, SetCookieFieldsAndWhereTheyMaySetCookies)
{
    // The defaults let a refused case stop after its third value, as nothing else is compared for
    // it.
    struct Case {
        std::string field;
        std::string from;
        bool stored;
        std::string domain = "";
        bool hostOnly = true;
        std::string path = "/";
    };
    // Without a usable Path, the cookie gets the folder of the request path: /dir/page gives /dir,
    // and /page gives "/". A Domain must be the host or a parent of it at a dot, so "ample.test"
    // does not cover "example.test", though the text ends that way. It also clears hostOnly,
    // except where the domain is a public suffix that is the host itself. An IP address has no
    // parents, so "0.0.1" is refused. Secure is accepted only from https, and a field without "="
    // or without a name is no cookie.
    const Case cases[] = {
        {"a=1", "http://example.test/dir/page", true, "example.test", true, "/dir"},
        {"a=1", "http://example.test/page", true, "example.test", true, "/"},
        {"a=1; Path=/x", "http://example.test/dir/page", true, "example.test", true, "/x"},
        {"a=1; Path=relative", "http://example.test/dir/page", true, "example.test", true, "/dir"},
        {"a=1; Domain=example.test", "http://www.example.test/", true, "example.test", false, "/"},
        {"a=1; Domain=.Example.TEST", "http://www.example.test/", true, "example.test", false, "/"},
        {"a=1; Domain=other.test", "http://www.example.test/", false},
        {"a=1; Domain=ample.test", "http://example.test/", false},
        // A public suffix as Domain: refused, unless it is the host itself.
        {"a=1; Domain=co.uk", "http://shop.co.uk/", false},
        {"a=1; Domain=com", "http://example.com/", false},
        {"a=1; Domain=co.uk", "http://co.uk/", true, "co.uk", true, "/"},
        {"a=1; Domain=127.0.0.1", "http://127.0.0.1/", true, "127.0.0.1", false, "/"},
        {"a=1; Domain=0.0.1", "http://127.0.0.1/", false},
        {"a=1; Secure", "http://example.test/", false},
        {"a=1; Secure", "https://example.test/", true, "example.test", true, "/"},
        {"novalue", "http://example.test/", false},
        {"=v", "http://example.test/", false},
        {" a = 1 ; HttpOnly", "http://example.test/", true, "example.test", true, "/"},
        {"a=1;\tPath=/t", "http://example.test/", true, "example.test", true, "/t"},
        // Bytes that would split the Cookie header sent back, or that the jar cannot hold.
        {std::string("a=x\0y", 5), "http://example.test/", false},
        {"a=x\ry", "http://example.test/", false},
        {"a=1; Path=/\x01", "http://example.test/", false},
        {"a=x\x7fy", "http://example.test/", false},
        {"a=\xff\xfe", "http://example.test/", false},
        {"a=1; Path=/\xc3", "http://example.test/", false},
        {"a=caf\xc3\xa9", "http://example.test/", true, "example.test", true, "/"},
    };
    for (const auto& c : cases) {
        auto cookie = parseSetCookie(c.field, url(c.from), now);
        ASSERT_EQ(cookie.has_value(), c.stored) << c.field << " from " << c.from;
        if (cookie) {
            EXPECT_EQ(cookie->name, "a");
            EXPECT_EQ(cookie->domain, c.domain) << c.field;
            EXPECT_EQ(cookie->hostOnly, c.hostOnly) << c.field;
            EXPECT_EQ(cookie->path, c.path) << c.field;
        }
    }
}

TEST(Cookie, ExpiryFromMaxAgeBeforeExpires)
{
    struct Case {
        std::string field;
        std::optional<std::int64_t> expires;
    };
    // Max-Age wins over Expires in either order. An attribute that cannot be read counts as
    // absent, which leaves a session cookie without an expiry time.
    const Case cases[] = {
        {"a=1", std::nullopt},
        {"a=1; Max-Age=60", now + 60},
        {"a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", 1445412480},
        {"a=1; Max-Age=60; Expires=Wed, 21 Oct 2015 07:28:00 GMT", now + 60},
        {"a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=60", now + 60},
        {"a=1; Max-Age=nonsense", std::nullopt},
        {"a=1; Expires=not a date", std::nullopt},
    };
    for (const auto& c : cases) {
        auto cookie = parseSetCookie(c.field, url("http://h.test/"), now);
        ASSERT_TRUE(cookie.has_value()) << c.field;
        EXPECT_EQ(cookie->expires, c.expires) << c.field;
    }
    // These still parse into a cookie, one that has already expired at "now". The store needs it
    // to delete an earlier cookie.
    for (const std::string field : {"a=1; Max-Age=0", "a=1; Max-Age=-5", "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT"}) {
        EXPECT_TRUE(parseSetCookie(field, url("http://h.test/"), now)->isExpired(now)) << field;
    }
}

TEST(Cookie, MatchingByHostPathAndScheme)
{
    // The three cookies differ in one flag each, so a different answer for the same URL comes down
    // to that flag.
    Cookie hostOnly{.name = "a", .value = "1", .domain = "example.test", .hostOnly = true, .path = "/docs"};
    Cookie wide = hostOnly;
    wide.hostOnly = false;
    Cookie secure = hostOnly;
    secure.secure = true;
    struct Case {
        const Cookie* cookie;
        std::string to;
        bool sent;
    };
    // The path matches whole segments: /docs covers /docs/a but not /docsx. Hosts compare without
    // regard to case, and a wide cookie reaches subdomains only at a dot, so badexample.test gets
    // nothing.
    const Case cases[] = {
        {&hostOnly, "http://example.test/docs", true},
        {&hostOnly, "http://example.test/docs/a", true},
        {&hostOnly, "http://example.test/docsx", false},
        {&hostOnly, "http://example.test/", false},
        {&hostOnly, "http://EXAMPLE.test/docs", true},
        {&hostOnly, "http://www.example.test/docs", false},
        {&wide, "http://www.example.test/docs", true},
        {&wide, "http://badexample.test/docs", false},
        {&secure, "http://example.test/docs", false},
        {&secure, "https://example.test/docs", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cookie->matches(url(c.to)), c.sent) << c.to;
    }
}

// Gives every test its own folder and a store whose file does not exist yet.
class CookieStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X
        // characters.
        char pattern[] = "/tmp/vek-cookies-XXXXXX";
        root_ = ::mkdtemp(pattern);
        store_.emplace(root_ / "Library" / "Cookies" / "cookies.json");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Stores the fields as if one response had carried them, each as a separate Set-Cookie header.
    // The last parameter is the time of arrival.
    void take(const std::string& from, std::vector<std::string> fields, std::int64_t at = now)
    {
        HTTPHeaderFields headers;
        for (auto& field : fields) {
            headers.add("Set-Cookie", std::move(field));
        }
        ASSERT_TRUE(store_->takeCookies(HTTPURLResponse(url(from), 200, headers), at).has_value());
    }

    std::filesystem::path root_;
    std::optional<CookieStore> store_;
};

TEST_F(CookieStoreTest, KeepsCookiesInAPrivateFileAndSendsThemBack)
{
    // "s" gets the default path /a and belongs to this host only, "p" is valid for the whole site,
    // and "d" also reaches subdomains.
    take("http://site.test/a/page", {"s=1", "p=2; Max-Age=3600; Path=/", "d=3; Domain=site.test; Path=/a"});
    struct stat info {};
    ASSERT_EQ(::stat(store_->file().c_str(), &info), 0);
    // Cookies can hold logins, so neither the file nor its folder may be open to other users.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store_->file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Longer paths first, then older first; a fresh store over the same file sees them.
    CookieStore again(store_->file());
    // "s" and "d" share the path /a and the same second, so the order of arrival decides between
    // them. "p" has the shorter path and comes last.
    EXPECT_EQ(again.cookieHeader(url("http://site.test/a/x"), now), "s=1; d=3; p=2");
    EXPECT_EQ(again.cookieHeader(url("http://site.test/"), now), "p=2");
    EXPECT_EQ(again.cookieHeader(url("http://sub.site.test/a/"), now), "d=3");
    EXPECT_EQ(again.cookieHeader(url("http://other.test/a/x"), now), std::nullopt);
    // The limit itself counts as expired: "p" lasted 3600 seconds and is gone at exactly now +
    // 3600.
    EXPECT_EQ(again.cookieHeader(url("http://site.test/"), now + 3600), std::nullopt) << "expired";
}

TEST_F(CookieStoreTest, ReplacesAndDeletesBySlot)
{
    take("http://site.test/", {"a=1", "b=1"});
    // Replacing the value must keep the original creation time. With the new one, "a" would be
    // younger than "b" and move behind it.
    take("http://site.test/", {"a=2"}, now + 1);
    EXPECT_EQ(store_->cookieHeader(url("http://site.test/"), now + 2), "a=2; b=1") << "a keeps its place";
    take("http://site.test/", {"b=gone; Max-Age=0"}, now + 3);
    EXPECT_EQ(store_->cookieHeader(url("http://site.test/"), now + 4), "a=2");
    // The path is part of what identifies a cookie, so this one is added beside the "a" at "/".
    // With "b" deleted, two remain.
    take("http://site.test/", {"a=other-path; Path=/x"}, now + 5);
    EXPECT_EQ(store_->cookies(now + 6).size(), 2u);
}

TEST_F(CookieStoreTest, SessionCookiesOfOtherProcessesAreNotSent)
{
    std::filesystem::create_directories(store_->file().parent_path());
    // A cookie without an expiry time, marked as belonging to another process's session. Host and
    // path match the request below, so only the session can keep it from being sent.
    nlohmann::json other = {{"name", "theirs"}, {"value", "1"}, {"domain", "site.test"}, {"hostOnly", true},
                            {"path", "/"}, {"secure", false}, {"httpOnly", false}, {"created", 0},
                            {"session", "another-process"}};
    nlohmann::json alive = other;
    alive["pid"] = 1;  // init is always running
    nlohmann::json ended = other;
    ended["name"] = "ended";
    // Far above the highest process id Linux hands out, so no running process can have it.
    ended["pid"] = 0x7ffffff0;
    std::ofstream(store_->file()) << nlohmann::json{{"version", 1}, {"cookies", {alive, ended}}}.dump();

    EXPECT_EQ(store_->cookieHeader(url("http://site.test/"), now), std::nullopt);
    take("http://site.test/", {"mine=1"});
    EXPECT_EQ(store_->cookieHeader(url("http://site.test/"), now), "mine=1");
    std::ifstream in(store_->file());
    // Taking a cookie rewrote the file. What is left is "theirs", whose process still runs, and
    // the new "mine".
    const auto saved = nlohmann::json::parse(in)["cookies"];
    ASSERT_EQ(saved.size(), 2u) << "the running process's cookie stays, the ended one goes";
    EXPECT_EQ(saved[0]["name"], "theirs");
}

TEST_F(CookieStoreTest, DamagedFileReadsAsEmptyAndIsRewritten)
{
    std::filesystem::create_directories(store_->file().parent_path());
    std::ofstream(store_->file()) << "{not json";
    // A file that is not JSON must neither raise an error here nor block the next write.
    EXPECT_TRUE(store_->cookies(now).empty());
    take("http://site.test/", {"a=1"});
    EXPECT_EQ(store_->cookieHeader(url("http://site.test/"), now), "a=1");
}

TEST(CookieStoreLocation, LibraryOfTheConfiguredApplication)
{
    InstanceConfiguration config;
    config.appId = "test.cookies";
    config.dataRoot = "/data/root";
    EXPECT_EQ(CookieStore::forConfiguration(config).file(), "/data/root/Library/Cookies/cookies.json");
}

}  // namespace
}  // namespace vek
