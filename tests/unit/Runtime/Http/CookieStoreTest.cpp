/*
 * Checks the cookie jar from three sides: the tab-separated line that stands for a cookie in the
 * engine, the jar file fed with hand-made transfer results at chosen times, and real downloads
 * from a loopback server. In each round trip a transfer starts with the lines of transferCookies,
 * and takeCookies later gets what the transfer held at its end and merges the changes into the
 * file. The jar tests pass both lists and the time themselves, while the download tests let the
 * request and its response carry them and use the system clock. Both fixtures put the jar in a
 * temporary directory of their own, so tests share no cookies.
 */
#include "Runtime/Http/CookieStore.h"

#include "Platform/Foundation/URLSession/URLSession.h"
#include "Platform/Foundation/URLSession/URLSessionDownloadTask.h"
#include "tests/unit/Support/FileChecks.h"
#include "tests/unit/Support/LoopbackServerTest.h"
#include "tests/unit/Support/TemporaryDirectory.h"
#include "tests/unit/Support/Settled.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vek {
namespace {

// Seconds since the epoch. The expiry times written out below are relative to it: 1700000100 is
// 100 seconds later, 1699999999 one second earlier.
constexpr std::int64_t now = 1'700'000'000;

// Takes flags and expiry as text, so that a test can also build lines with "yes" or "12x" in those
// places. An expiry of "0" marks a session cookie.
std::string line(std::string domain, std::string subdomains, std::string path, std::string secure,
                 std::string expires, std::string name, std::string value)
{
    return domain + "\t" + subdomains + "\t" + path + "\t" + secure + "\t" + expires + "\t" + name + "\t" + value;
}

// A session cookie of `domain` for every path.
std::string session(const std::string& name, const std::string& value, const std::string& domain = "site.test")
{
    return line(domain, "FALSE", "/", "FALSE", "0", name, value);
}

// The second column is the opposite of hostOnly: a cookie that also goes to subdomains has TRUE
// there and a dot before its domain, which reading takes off again. httpOnly has no column of its
// own and shows as a prefix of the domain.
TEST(CookieEngineLine, EveryFieldGoesBothWays)
{
    struct Case {
        Cookie cookie;
        std::string text;
    };
    const Case cases[] = {
        {{.name = "a", .value = "1", .domain = "site.test"}, "site.test\tFALSE\t/\tFALSE\t0\ta\t1"},
        {{.name = "id", .value = "x y=z", .domain = "site.test", .hostOnly = false, .path = "/docs", .secure = true,
          .httpOnly = true, .expires = now},
         "#HttpOnly_.site.test\tTRUE\t/docs\tTRUE\t1700000000\tid\tx y=z"},
        {{.name = "empty", .value = "", .domain = "127.0.0.1", .path = "/a/b"}, "127.0.0.1\tFALSE\t/a/b\tFALSE\t0\tempty\t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.cookie.engineLine(), c.text);
        // Compares whole cookies, so a field the line doesn't carry, such as created, has to come
        // back with its default value.
        EXPECT_EQ(Cookie::fromEngineLine(c.text), c.cookie) << c.text;
    }
    // A Path attribute that is not absolute, as the engine lists it, stands for "/".
    EXPECT_EQ(Cookie::fromEngineLine(line("site.test", "FALSE", "docs, x", "FALSE", "0", "a", "1"))->path, "/");
}

TEST(CookieEngineLine, LinesOfAnotherFormReadAsNone)
{
    // Flags are read with exact case, and an empty expiry isn't taken for 0. In the last line the
    // domain is only the dot that marks subdomains, so no domain is left once it is stripped.
    const std::string lines[] = {
        "",
        "site.test\tFALSE\t/\tFALSE\t0\ta",               // six fields
        line("site.test", "yes", "/", "FALSE", "0", "a", "1"),  // not a flag
        line("site.test", "FALSE", "/", "false", "0", "a", "1"),
        line("site.test", "FALSE", "/", "FALSE", "12x", "a", "1"),
        line("site.test", "FALSE", "/", "FALSE", "", "a", "1"),
        line("site.test", "FALSE", "/", "FALSE", "0", "", "1"),
        line("", "FALSE", "/", "FALSE", "0", "a", "1"),
        line(".", "TRUE", "/", "FALSE", "0", "a", "1"),
    };
    for (const auto& text : lines) {
        EXPECT_EQ(Cookie::fromEngineLine(text), std::nullopt) << text;
    }
}

TEST(CookieEngineLine, StorableOnlyAsUTF8WithoutControlCharacters)
{
    struct Case {
        std::string value;
        bool storable;
    };
    // A lone \xc3 starts a two-byte UTF-8 sequence that never ends. The value with a NUL needs its
    // length of 3 given, since a string built from the bare literal would stop at "a" and be
    // storable.
    const Case cases[] = {
        {"plain", true}, {"caf\xc3\xa9", true}, {"\xff\xfe", false}, {"a\xc3", false},
        {"a\tb", false}, {"a\rb", false},       {"a\x7f", false},    {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        Cookie cookie{.name = "a", .value = c.value, .domain = "site.test"};
        EXPECT_EQ(cookie.isStorable(), c.storable) << c.value;
        cookie.value = "1";
        // The value was reset to a good one just before, so here only the path can make the cookie
        // unstorable.
        cookie.path = "/" + c.value;
        EXPECT_EQ(cookie.isStorable(), c.storable) << "path " << c.value;
    }
}

// The answer is the name of the cookie the field would have set, or nothing when the field is
// acceptable. The bad byte may be anywhere in the field, attributes included.
TEST(RefusedSetCookieName, FieldsWithControlBytesOrNotUTF8)
{
    struct Case {
        std::string field;
        std::optional<std::string> refused;
    };
    // A tab is accepted here, unlike in a stored value. The name ends at "=" or, without one, at
    // ";", and loses the blanks around it: " spaced \t= x\x01" gives "spaced" and "d; Path=/\xc3"
    // gives "d".
    const Case cases[] = {
        {"a=1", std::nullopt},
        {"a=1;\tPath=/t", std::nullopt},
        {"a=caf\xc3\xa9", std::nullopt},
        {"a=x\ry", "a"},
        {" spaced \t= x\x01", "spaced"},
        {"b=\xff\xfe", "b"},
        {"c=1; Path=/\x7f", "c"},
        {"d; Path=/\xc3", "d"},
        {std::string("e=x\0y", 5), "e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusedSetCookieName(c.field), c.refused) << c.field;
    }
}

class CookieStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directories above the file don't exist yet; the first takeCookies that has something
        // to keep must create them.
        store_.emplace(root_ / "Library" / "Cookies" / "cookies.json");
    }

    // What a transfer that started with `loaded` and ended holding `held` leaves in the jar.
    void take(std::vector<std::string> loaded, std::vector<std::string> held, std::int64_t at = now,
              std::vector<std::string> refused = {})
    {
        // A failed ASSERT leaves only this helper, so the calling test goes on to its own checks.
        ASSERT_TRUE(store_->takeCookies({std::move(loaded), std::move(held), std::move(refused)}, at).has_value());
    }

    // Name=value of the jar's live cookies in the jar's order.
    std::vector<std::string> pairs(std::int64_t at = now) const
    {
        std::vector<std::string> out;
        for (const auto& cookie : store_->cookies(at)) {
            out.push_back(cookie.name + "=" + cookie.value);
        }
        return out;
    }

    // Reads the file directly instead of asking the store, so that entries the store holds back
    // from this process can be seen too.
    nlohmann::json savedEntries() const
    {
        std::ifstream in(store_->file());
        return nlohmann::json::parse(in)["cookies"];
    }

    // The order of these members matters: root_ is initialised from temporary_, and the store is
    // destroyed before the directory object.
    test::TemporaryDirectory temporary_;
    std::filesystem::path root_ = temporary_.path();
    std::optional<CookieStore> store_;
};

TEST_F(CookieStoreTest, KeepsCookiesInAPrivateFile)
{
    take({}, {session("s", "1"), line(".site.test", "TRUE", "/a", "TRUE", "1700003600", "d", "3")});
    EXPECT_EQ(test::modeOf(store_->file()), 0600u);
    EXPECT_EQ(test::modeOf(store_->file().parent_path()), 0700u);

    // A fresh store over the same file sees them, with the engine's fields.
    const auto kept = CookieStore(store_->file()).cookies(now);
    ASSERT_EQ(kept.size(), 2u);
    // The engine's line has no creation time, so created shows the time given to takeCookies.
    // Being equal in all fields also shows that the leading dot became hostOnly = false.
    EXPECT_EQ(kept[1], (Cookie{.name = "d", .value = "3", .domain = "site.test", .hostOnly = false, .path = "/a",
                               .secure = true, .expires = 1700003600, .created = now}));
    // The cookie expires at exactly this second, so the bound is exclusive: a cookie is live only
    // while its expiry is greater than the current time.
    EXPECT_EQ(pairs(1700003600), std::vector<std::string>{"s=1"}) << "expired";

    // Writing again keeps the mode the file has, whatever its owner made it.
    ASSERT_EQ(::chmod(store_->file().c_str(), 0640), 0);
    take(store_->transferCookies(now), {session("s", "2")}, now + 1);
    EXPECT_EQ(test::modeOf(store_->file()), 0640u);
}

// The merge compares what the transfer held at its end with what it had loaded, not with the jar.
// A line that is new or changed is written, a loaded one that is missing at the end is deleted,
// and a cookie in neither list, such as "theirs", isn't touched. Without the loaded list, "theirs"
// would look deleted.
TEST_F(CookieStoreTest, MergesWhatTheTransferChangedIntoTheJarAsItIsNow)
{
    take({}, {session("a", "1"), session("b", "1"), session("same", "1")});
    const auto loaded = store_->transferCookies(now + 1);
    // Another transfer ends meanwhile.
    take({}, {session("theirs", "1")}, now + 2);
    // Ours changed a, deleted b, set c and left "same" as it was.
    take(loaded, {session("a", "2"), session("same", "1"), session("c", "1")}, now + 3);
    // A replaced cookie stays at its place in the jar, and a new one goes to the end.
    EXPECT_EQ(pairs(), (std::vector<std::string>{"a=2", "same=1", "theirs=1", "c=1"}));
    const auto kept = store_->cookies(now);
    EXPECT_EQ(kept[0].created, now) << "a replaced cookie keeps its age";
    EXPECT_EQ(kept[3].created, now + 3);

    // A cookie of the same name for another path or domain has a slot of its own.
    take(store_->transferCookies(now + 4),
         {session("a", "2"), session("same", "1"), session("theirs", "1"), session("c", "1"),
          line("site.test", "FALSE", "/x", "FALSE", "0", "a", "path"), line(".site.test", "TRUE", "/", "FALSE", "0", "a", "wide")},
         now + 4);
    // "wide" has the same name, path and, once its dot is stripped, the same domain as a=2. It
    // still gets a slot of its own, so the subdomain flag is part of what tells slots apart.
    EXPECT_EQ(pairs(), (std::vector<std::string>{"a=2", "same=1", "theirs=1", "c=1", "a=path", "a=wide"}));
}

// Names in the refused list overrule the merge: the changed "a" isn't written, the missing "b"
// isn't deleted and the new "c" isn't added.
TEST_F(CookieStoreTest, ARefusedFieldLeavesItsSlotAsTheJarHasIt)
{
    take({}, {session("a", "1"), session("b", "1")});
    const auto loaded = store_->transferCookies(now);
    // The engine took a part of refused fields for a and c and deleted b after one.
    take(loaded, {session("a", "part"), session("c", "part")}, now + 1, {"a", "b", "c"});
    EXPECT_EQ(pairs(), (std::vector<std::string>{"a=1", "b=1"}));
}

TEST_F(CookieStoreTest, CookiesTheJarCannotHoldAreNotKept)
{
    // One cookie that can't be stored doesn't fail the call or cost the others their place. The
    // literal "a\x01" "b" is split because a hex escape takes every hex digit after it, so "\x01b"
    // would be the single byte 0x1b.
    take({}, {session("bad", "\xff\xfe"), session("ctl", "a\x01" "b"), session("good", "caf\xc3\xa9"),
              line("site.test", "FALSE", "/\xc3", "FALSE", "0", "path", "1")});
    EXPECT_EQ(pairs(), std::vector<std::string>{"good=caf\xc3\xa9"});

    // A jar edited by hand with text that is not UTF-8 neither sends it nor fails to be
    // written again.
    std::ofstream(store_->file()) << "{\"version\":1,\"cookies\":[{\"name\":\"x\",\"value\":\"\xff\",\"domain\":"
                                     "\"site.test\",\"expires\":1800000000}]}";
    // The entry's expiry of 1800000000 is later than now, so it isn't left out for being expired.
    EXPECT_TRUE(store_->transferCookies(now).empty());
    take({}, {session("after", "1")});
    EXPECT_EQ(pairs(), std::vector<std::string>{"after=1"});
}

TEST_F(CookieStoreTest, ExpiredCookiesAreNeitherKeptNorLoaded)
{
    take({}, {line("site.test", "FALSE", "/", "FALSE", "1700000100", "soon", "1"),
              line("site.test", "FALSE", "/", "FALSE", "1699999999", "past", "1")});
    EXPECT_EQ(pairs(), std::vector<std::string>{"soon=1"});
    EXPECT_EQ(store_->transferCookies(now).size(), 1u);
    // Asked at the very second of its expiry, "soon" is already gone, although it is still in the
    // file.
    EXPECT_TRUE(store_->transferCookies(1700000100).empty());
}

TEST_F(CookieStoreTest, TransferCookiesNewestFirst)
{
    // The engine sends the cookie it got later first among otherwise equal ones: loading
    // the newest first has it send the oldest first.
    take({}, {session("old", "1"), session("old2", "1")}, now);
    take(store_->transferCookies(now + 1), {session("old", "1"), session("old2", "1"), session("new", "1")}, now + 1);
    // "old" and "old2" were created in the same second, so their order in the jar decides between
    // them: the later one comes first.
    EXPECT_EQ(store_->transferCookies(now + 2),
              (std::vector<std::string>{session("new", "1"), session("old2", "1"), session("old", "1")}));
}

// The response is built by hand and has a Set-Cookie header but no engine lists. Cookies are taken
// only from the engine, so the header isn't parsed, the call succeeds and no file is created.
TEST_F(CookieStoreTest, AResponseWithoutTheEngineChangesNothing)
{
    HTTPHeaderFields headers;
    headers.add("Set-Cookie", "a=1");
    ASSERT_TRUE(store_->takeCookies(HTTPURLResponse(*URL::fromString("http://site.test/"), 200, headers)).has_value());
    EXPECT_FALSE(std::filesystem::exists(store_->file()));
}

TEST_F(CookieStoreTest, SessionCookiesOfOtherProcessesAreNotLoadedAndStayInTheFile)
{
    // Writing through an ofstream doesn't create missing directories, so a test that plants its
    // own file makes them first.
    std::filesystem::create_directories(store_->file().parent_path());
    nlohmann::json other = {{"name", "theirs"}, {"value", "1"}, {"domain", "site.test"}, {"hostOnly", true},
                            {"path", "/"}, {"secure", false}, {"httpOnly", false}, {"created", 0},
                            {"session", "another-process"}};
    nlohmann::json alive = other;
    alive["pid"] = 1;  // init is always running
    nlohmann::json ended = other;
    ended["name"] = "ended";
    // Far above any pid the system hands out, so it belongs to no running process.
    ended["pid"] = 0x7ffffff0;
    // The inner braces become a JSON array because their elements are objects, while the outer
    // pairs of a string and a value become an object's members.
    std::ofstream(store_->file()) << nlohmann::json{{"version", 1}, {"cookies", {alive, ended}}}.dump();

    // Even the cookie whose process is still running isn't loaded, since a session cookie belongs
    // to the process that got it.
    EXPECT_TRUE(store_->transferCookies(now).empty());
    take({}, {session("mine", "1")});
    EXPECT_EQ(store_->transferCookies(now), std::vector<std::string>{session("mine", "1")});
    const auto saved = savedEntries();
    ASSERT_EQ(saved.size(), 2u) << "the running process's cookie stays, the ended one goes";
    // The foreign entry is written back unchanged, with its session and pid, so its own process
    // can still recognise it.
    EXPECT_EQ(saved[0], alive);
}

// A file that can't be parsed must not block the jar: reading it gives no cookies instead of an
// error, and the next takeCookies replaces it.
TEST_F(CookieStoreTest, DamagedFileReadsAsEmptyAndIsRewritten)
{
    std::filesystem::create_directories(store_->file().parent_path());
    std::ofstream(store_->file()) << "{not json";
    EXPECT_TRUE(store_->cookies(now).empty());
    take({}, {session("a", "1")});
    EXPECT_EQ(pairs(), std::vector<std::string>{"a=1"});
}

// The path is built from dataRoot alone; the appId doesn't appear in it.
TEST(CookieStoreLocation, LibraryOfTheConfiguredApplication)
{
    InstanceConfiguration config;
    config.appId = "test.cookies";
    config.dataRoot = "/data/root";
    EXPECT_EQ(CookieStore::forConfiguration(config).file(), "/data/root/Library/Cookies/cookies.json");
}

// Encodes everything but ASCII letters and digits, so that separators, control bytes and broken
// UTF-8 in a test's field get through the query string unaltered.
std::string percentEncoded(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // A plain char may be signed, and then a byte such as 0xC3 would be negative and give a
        // negative index into the digits.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
            out.push_back(c);
        } else {
            // The high half of the byte comes first: 0xC3 gives digits[12] and digits[3], so
            // "%C3".
            out.append({'%', digits[byte >> 4], digits[byte & 15]});
        }
    }
    return out;
}

// Transfers through libcurl's engine against the loopback server, with the store
// around them as a download uses it.
class CookieTransferTest : public test::LoopbackServerTest {
protected:
    void SetUp() override
    {
        store_.emplace(root_ / "Library" / "Cookies" / "cookies.json");
    }

    struct Outcome {
        // Stays 0 when the transfer ended without a response.
        long status = 0;
        std::string body;
        bool failed = false;
    };

    // One download of `url` that starts with the jar's cookies and keeps what it set
    // when it succeeded.
    Outcome fetch(const std::string& url)
    {
        URLRequest request(*URL::fromString(url));
        request.cookies = store_->transferCookies();
        // A stalled transfer ends by itself well before the wait below gives up.
        request.timeoutInterval = 5;
        URLSessionConfiguration configuration;
        configuration.temporaryDirectory = root_.string();
        auto session = URLSession::create(configuration);
        // The handler below refers to this variable and to the store, so it has to run before this
        // function returns.
        test::Settled<Outcome> outcome;
        auto task = session->downloadTask(std::move(request), [&](const std::optional<URL>& location,
                                                                  const std::shared_ptr<const HTTPURLResponse>& response,
                                                                  const std::optional<Error>& error) {
            Outcome result;
            result.failed = error.has_value();
            if (response) {
                result.status = response->statusCode();
                // Cookies of a failed transfer or of a status outside 200 to 299 are dropped, and
                // the jar stays as it was.
                if (!error && result.status >= 200 && result.status < 300) {
                    EXPECT_TRUE(response->cookieEngine().has_value());
                    EXPECT_TRUE(store_->takeCookies(*response).has_value());
                }
            }
            if (location) {
                result.body = test::contentsOf(location->path());
            }
            // Comes last because it releases the wait below; the caller may read the jar right
            // after, so the cookies must be in it by then.
            outcome.set(std::move(result));
        });
        task->resume();
        auto settled = outcome.wait();
        EXPECT_TRUE(settled.has_value()) << "no outcome for " << url;
        return settled.value_or(Outcome{.failed = true});
    }

    // Sends each field as a "cookie" parameter for the server to set, and `then` as the place to
    // redirect to. For example, {"a=1", "b=1"} asks for /setcookie?cookie=a%3D1&cookie=b%3D1.
    Outcome setCookies(const std::vector<std::string>& fields, const std::string& then = "")
    {
        std::string query;
        for (const auto& field : fields) {
            query += (query.empty() ? "?cookie=" : "&cookie=") + percentEncoded(field);
        }
        if (!then.empty()) {
            query += (query.empty() ? "?to=" : "&to=") + percentEncoded(then);
        }
        return fetch(server_->url("/setcookie" + query));
    }

    // The Cookie field the server got, none when it got no such field.
    std::optional<std::string> cookieSentTo(const std::string& url)
    {
        const auto outcome = fetch(url);
        // With these arguments the parser returns a discarded value instead of throwing, so a
        // failed fetch with an empty body also ends as nullopt. The fetch itself keeps cookies
        // like any other one here.
        const auto echo = nlohmann::json::parse(outcome.body, nullptr, false);
        if (!echo.is_object() || !echo["headers"].contains("Cookie")) {
            return std::nullopt;
        }
        return echo["headers"]["Cookie"].get<std::string>();
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        // Needs the real time, because fetch lets the store use its own clock when it loads and
        // takes cookies.
        for (const auto& cookie : store_->cookies(std::chrono::duration_cast<std::chrono::seconds>(
                                                      std::chrono::system_clock::now().time_since_epoch())
                                                      .count())) {
            out.push_back(cookie.name);
        }
        return out;
    }

    test::TemporaryDirectory temporary_;
    std::filesystem::path root_ = temporary_.path();
    std::optional<CookieStore> store_;
};

TEST_F(CookieTransferTest, WhatASetCookieFieldSets)
{
    struct Case {
        std::string field;
        bool kept;
    };
    // The size limit counts name and value without the "=": "edge" with 4092 bytes makes 4 + 4092
    // = 4096 and is kept, and one byte more is refused. The __Host- prefix calls for Secure,
    // Path=/ and no Domain, __Secure- for Secure, and "__host-lower" shows that the prefix is
    // matched in any case.
    const Case cases[] = {
        {"plain=1", true},
        {"__Host-domain=1; Path=/; Domain=127.0.0.1", false},
        {"__Host-ok=1; Path=/; Secure", true},
        {"__Host-insecure=1; Path=/", false},
        {"__host-lower=1; Path=/", false},
        {"__Host-path=1; Path=/x; Secure", false},
        {"__Secure-plain=1", false},
        {"__Secure-ok=1; Secure", true},
        {"big=" + std::string(5000, 'x'), false},
        {"edge=" + std::string(4092, 'x'), true},
        {"edge=" + std::string(4093, 'x'), false},
        {"utf=caf\xc3\xa9", true},
        {"tab=1;\tPath=/", true},
        {"relative=1; Path=docs", true},
        {"ctl=a\x01" "b", false},
        {"del=a\x7f" "b", false},
        {"cr=a\rb", false},
        {"notutf=\xff\xfe", false},
        {"pathctl=1; Path=/\x01", false},
        {"pathutf=1; Path=/\xc3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        // Lets each case start from an empty jar with the same store object, which works because
        // the store goes by what the file holds.
        std::filesystem::remove(store_->file());
        const auto outcome = setCookies({c.field});
        EXPECT_EQ(outcome.status, 200);
        const std::string name = c.field.substr(0, c.field.find('='));
        EXPECT_EQ(names(), c.kept ? std::vector<std::string>{name} : std::vector<std::string>{});
    }
}

TEST_F(CookieTransferTest, ANulInAFieldFailsTheTransferAndSetsNothing)
{
    // The literal has a NUL inside, so its length of 7 is given. "other" is a good cookie but is
    // lost as well, since fetch takes cookies only from a transfer that succeeded.
    const auto outcome = setCookies({std::string("nul=a\0b", 7), "other=1"});
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(CookieTransferTest, SentBackOldestFirstWhereTheyMatch)
{
    // The "s" cookie has the longest path, so it goes first although its name is short. "p" and
    // "q" have equal paths and name lengths, and only their age puts "p" first.
    ASSERT_EQ(setCookies({"p=2; Path=/", "s=1; Path=/echo/sub", "long=3; Path=/"}).status, 200);
    ASSERT_EQ(setCookies({"q=4; Path=/"}).status, 200);
    // Longer paths first, then longer names, then older first.
    EXPECT_EQ(cookieSentTo(server_->url("/echo/sub/x")), "s=1; long=3; p=2; q=4");
    EXPECT_EQ(cookieSentTo(server_->url("/echo/other")), "long=3; p=2; q=4");
    std::string otherHost = server_->url("/echo");
    otherHost.replace(otherHost.find("127.0.0.1"), 9, "localhost");
    EXPECT_EQ(cookieSentTo(otherHost), std::nullopt);
}

TEST_F(CookieTransferTest, LaterResponsesReplaceAndDelete)
{
    ASSERT_EQ(setCookies({"a=1", "b=1"}).status, 200);
    ASSERT_EQ(setCookies({"a=2"}).status, 200);
    // "a" was set again after "b" and still goes first, because replacing a cookie keeps its
    // creation time.
    EXPECT_EQ(cookieSentTo(server_->url("/echo")), "a=2; b=1");
    // A refused field leaves the cookie it names as it was.
    ASSERT_EQ(setCookies({"a=bad\rpart", "b=x\xff"}).status, 200);
    EXPECT_EQ(cookieSentTo(server_->url("/echo")), "a=2; b=1");
    // Max-Age=0 makes the engine drop "b". It was among the loaded cookies, so its absence at the
    // end deletes it from the jar.
    ASSERT_EQ(setCookies({"b=gone; Max-Age=0"}).status, 200);
    EXPECT_EQ(cookieSentTo(server_->url("/echo")), "a=2");
}

TEST_F(CookieTransferTest, ALongURLGoesWithoutTheJarsCookiesAndKeepsThem)
{
    ASSERT_EQ(setCookies({"a=1"}).status, 200);
    // The engine would end the request's head too early for a URL this long.
    const auto outcome = fetch(server_->url("/echo?x=" + std::string(9000, 'x')));
    EXPECT_FALSE(outcome.failed);
    EXPECT_EQ(outcome.status, 200);
    // The cookie that wasn't sent along must not be mistaken for one the transfer deleted.
    EXPECT_EQ(names(), std::vector<std::string>{"a"});
    EXPECT_EQ(cookieSentTo(server_->url("/echo")), "a=1");
}

TEST_F(CookieTransferTest, ARedirectsCookiesGoToTheNextRequestAndAreKept)
{
    // The query asks for the cookie hop=1 and a redirect to /echo. The jar is empty at the start,
    // so the second request can have the cookie only from the engine, within the same transfer.
    EXPECT_EQ(cookieSentTo(server_->url("/setcookie?cookie=hop%3D1&to=%2Fecho")), "hop=1");
    EXPECT_EQ(names(), std::vector<std::string>{"hop"});
}

}  // namespace
}  // namespace vek
