/*
 * Runs downloads of LegacyFilesystemImplementation against a loopback HTTP server and checks the
 * settled result, the stored file, the log lines and the requests sent. DownloadTest builds a new
 * sandbox for each test, passes a PluginCall to downloadFile and blocks until its responder has
 * run. CompletionTest leaves the network out and hands completeDownload a location, response and
 * error of its choosing. An observer installed before the first test collects requests in one list
 * shared by the whole program, so a test that looks for its own puts a marker in the URL.
 */
#include "tests/unit/Support/LoopbackServerTest.h"

#include "FilesystemPlugin/LegacyFilesystemImplementation.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/URLSession/HTTPURLResponse.h"
#include "Platform/Foundation/URLSession/URLError.h"
#include "Platform/Foundation/URLSession/URLSessionConfiguration.h"
#include "tests/unit/Support/TemporaryDirectory.h"
#include "tests/unit/Support/Settled.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>

namespace vek {
namespace {

namespace fs = std::filesystem;

// Every request any default-configured session sends in this test program.
struct SentRequests {
    // Held by the observer while it appends and by matching() while it reads; requests must not be
    // touched without it.
    std::mutex mutex;
    // Grows over the whole run and is not emptied between tests, so a count taken without a
    // distinct marker could include requests of earlier tests.
    std::vector<URLRequest> requests;

    // Looks for the marker anywhere in the URL, so "timeout-1" would also match "timeout-10"; a
    // table that grows past nine cases needs other markers. Copies are returned so that the caller
    // can read them after the lock is released.
    std::vector<URLRequest> matching(const std::string& marker)
    {
        std::lock_guard lock(mutex);
        std::vector<URLRequest> found;
        for (const auto& r : requests) {
            if (r.url.absoluteString().find(marker) != std::string::npos) {
                found.push_back(r);
            }
        }
        return found;
    }
};

SentRequests& sentRequests()
{
    // Built on first use, which makes it independent of the order in which static objects are
    // initialized.
    static SentRequests sent;
    return sent;
}

// googletest runs SetUp of a global environment before the first test, so the observer is in place
// before a test can start a download.
class ObserveRequests : public ::testing::Environment {
public:
    void SetUp() override
    {
        URLSessionConfiguration::installDefaultRequestObserver([](const URLRequest& request) {
            std::lock_guard lock(sentRequests().mutex);
            sentRequests().requests.push_back(request);
        });
    }
};
// Registration has to happen before RUN_ALL_TESTS, hence in a static initializer. googletest owns
// the object and deletes it; the variable exists just to make the call run.
[[maybe_unused]] const auto* const observeRequests = ::testing::AddGlobalTestEnvironment(new ObserveRequests);

void writeFile(const fs::path& path, const std::string& text)
{
    // An ofstream does not create missing folders. The stream below is a temporary that closes at
    // the end of its statement, so the text is written out before the test goes on.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string fileURL(const fs::path& path)
{
    return URL::fileURL(path.string()).absoluteString();
}

// A call whose settlement a test can wait for.
struct Call {
    std::shared_ptr<PluginCall> call;
    test::Settled<CallResult> result;

    // The responder keeps a pointer to this object, so a Call must neither be moved nor go out of
    // scope while its settlement is still to come.
    explicit Call(JSObject options)
    {
        call = std::make_shared<PluginCall>(JSValue(1), "Filesystem", "downloadFile", std::move(options),
                                            [this](CallResult r) { result.set(std::move(r)); });
    }

    // If no settlement arrives, the test is marked failed but goes on with a default CallResult,
    // so callers always get a value.
    CallResult wait()
    {
        auto settled = result.wait();
        EXPECT_TRUE(settled.has_value()) << "the call was not settled";
        return settled.value_or(CallResult{});
    }

    // Looks at the present state instead of waiting, which lets a test assert that a call was
    // settled before downloadFile returned, or was left unsettled.
    bool isSettled() { return result.now().has_value(); }
};

struct Logged {
    std::mutex mutex;
    std::vector<std::string> lines;
    // The returned function points back at this object, which therefore has to outlive each
    // download that logs through it.
    DownloadLog sink()
    {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
    std::vector<std::string> all()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// Fixture with its own temporary root, file manager and implementation for each test, so files
// stored by one test are not seen by the next.
class DownloadTest : public test::LoopbackServerTest {
protected:
    void SetUp() override
    {
        fileManager_ = std::make_shared<FileManager>(SandboxLayout{"test.download", root_.string()});
        // A fatal failure here makes googletest skip the test body, which would otherwise
        // dereference an empty implementation_.
        ASSERT_TRUE(fileManager_->createStandardDirectories().has_value());
        config_.appId = "test.download";
        config_.dataRoot = root_;
        implementation_.emplace(fileManager_);
        documents_ = root_ / "Documents";
    }
    // Starts a download and waits for its settlement.
    CallResult download(JSObject options, ProgressEmitter emitter = [](std::int64_t, std::int64_t) {})
    {
        // Meant for requests that are expected to start. When downloadFile answers an error it
        // leaves the call unsettled, so wait() would report a second failure.
        Call call(std::move(options));
        auto started = implementation_->downloadFile(call.call, std::move(emitter), config_, log_.sink());
        EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().localizedDescription());
        return call.wait();
    }

    static std::string url(const std::string& path) { return server_->url(path); }

    // The ASSERTs return from this helper alone, not from the test; they keep the error from being
    // dereferenced when there is none. A code of nullopt demands that the error has no code.
    static void expectRejected(const CallResult& result, const std::string& message,
                               const std::optional<std::string>& code)
    {
        ASSERT_FALSE(result.success);
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->message, message);
        EXPECT_EQ(result.error->code, code);
    }

    test::TemporaryDirectory temporary_;
    // Initialized from temporary_, so it must stay declared after it.
    fs::path root_ = temporary_.path();
    fs::path documents_;
    std::shared_ptr<FileManager> fileManager_;
    InstanceConfiguration config_;
    std::optional<LegacyFilesystemImplementation> implementation_;
    Logged log_;
};

TEST_F(DownloadTest, StoresIntoTheMappedDirectoryCreatingFolders)
{
    struct Case {
        // nullopt leaves the option out of the call altogether.
        std::optional<std::string> directory;
        fs::path base;
    };
    // Only the exact names CACHE and LIBRARY lead away from Documents. A missing, unknown or
    // lower-case name falls back to it, as "cache" shows.
    const Case cases[] = {
        {"CACHE", root_ / "Library" / "Caches"},
        {"LIBRARY", root_ / "Library"},
        {"DOCUMENTS", documents_},
        {std::nullopt, documents_},
        {"DATA", documents_},
        {"LIBRARY_NO_CLOUD", documents_},
        {"cache", documents_},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new top folder for each case, such as "new1/deeper", so that every download has two
        // missing levels to create.
        const std::string path = "new" + std::to_string(++n) + "/deeper/file.bin";
        JSObject options{{"url", url("/size/70000")}, {"path", path}};
        if (c.directory) {
            options["directory"] = *c.directory;
        }
        auto result = download(options);
        ASSERT_TRUE(result.success) << c.directory.value_or("(none)");
        const fs::path stored = c.base / path;
        EXPECT_EQ(result.data, (JSObject{{"path", fileURL(stored)}}));
        EXPECT_EQ(test::contentsOf(stored).size(), 70000u);
    }
    const auto lines = log_.all();
    ASSERT_GE(lines.size(), 2u);
    // After the loop n is 7, so this is new7/deeper/file.bin of the last case, which went to
    // Documents.
    const std::string last = fileURL(documents_ / ("new" + std::to_string(n) + "/deeper/file.bin"));
    EXPECT_EQ(lines[lines.size() - 2], "Attempting to write to file destination: " + last);
    EXPECT_EQ(lines.back(), "Downloaded file successfully! " + last);
    EXPECT_TRUE(fs::is_empty(root_ / "tmp")) << "no temporary file is left behind";
}

TEST_F(DownloadTest, ReplacesAnExistingFileOrFolder)
{
    writeFile(documents_ / "old.bin", "previous contents");
    // The folder is not empty, so replacing it has to remove its contents as well.
    writeFile(documents_ / "folder" / "inner.txt", "x");
    for (const std::string path : {"old.bin", "folder"}) {
        auto result = download({{"url", url("/size/10")}, {"path", path}, {"progress", true}});
        ASSERT_TRUE(result.success) << path;
        EXPECT_EQ(test::contentsOf(documents_ / path).size(), 10u);
    }
    const auto lines = log_.all();
    // One line for each of the two replaced entries; a download to a free path must not log it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "File already exists. Attempting to remove file before writing."),
              2);
    // Nothing but the two targets may remain, so neither a set-aside old entry nor a partial
    // download may stay beside them.
    for (const auto& entry : fs::directory_iterator(documents_)) {
        EXPECT_TRUE(entry.path().filename() == "old.bin" || entry.path().filename() == "folder") << entry.path();
    }
}

TEST_F(DownloadTest, FailedDownloadsStoreNothingAndKeepWhatWasThere)
{
    // Nothing listens on this port, so the connection itself fails and there is no HTTP response,
    // unlike in the two status cases.
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::unusedPort()) + "/x";
    struct Case {
        std::string url;
        std::string message;
        // Only the start is compared, because the text after it describes the response or error in
        // more detail.
        std::string logStart;
    };
    const Case cases[] = {
        {url("/status/404"), "Error downloading file: " + url("/status/404"),
         "Error downloading file: " + url("/status/404") + " <HTTPURLResponse "},
        {url("/status/500"), "Error downloading file: " + url("/status/500"), "Error downloading file: "},
        {refused, "Could not connect to the server.", "Error on download file nil nil vek.URLError -1004 \"Could not"},
    };
    // Both settings run through all failures, since asking for progress must not change how a
    // failure is reported or what is kept.
    for (const bool progress : {false, true}) {
        for (const auto& c : cases) {
            // Written again for each case, so a case that damaged the file cannot spoil the next
            // one.
            writeFile(documents_ / "kept.txt", "keep me");
            auto result = download({{"url", c.url}, {"path", "kept.txt"}, {"progress", progress}});
            expectRejected(result, c.message, "DOWNLOAD");
            EXPECT_EQ(test::contentsOf(documents_ / "kept.txt"), "keep me");
            auto lines = log_.all();
            ASSERT_FALSE(lines.empty());
            // rfind with position 0 can match at the very start only, which makes this a "starts
            // with" test.
            EXPECT_EQ(lines.back().rfind(c.logStart, 0), 0u) << lines.back();
            // The parent folder does not exist here: a failed download must not leave even an
            // empty "never" behind.
            auto missing = download({{"url", c.url}, {"path", "never/there.txt"}, {"progress", progress}});
            EXPECT_FALSE(missing.success);
            EXPECT_FALSE(fs::exists(documents_ / "never"));
        }
    }
}

TEST_F(DownloadTest, TimeoutChoiceAndTransportTimeout)
{
    struct Case {
        JSObject timeouts;
        double seconds;
    };
    // The options are in milliseconds, the request's interval in seconds: 1500.5 becomes 1.5005.
    // With both given connectTimeout wins, so 5000 and 20000 give 5; readTimeout counts when it
    // stands alone, and 600 applies when neither is set.
    const Case cases[] = {
        {{}, 600},
        {{{"connectTimeout", 5000}, {"readTimeout", 20000}}, 5},
        {{{"readTimeout", 20000}}, 20},
        {{{"connectTimeout", 1500.5}}, 1.5005},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string marker = "timeout-" + std::to_string(++n);
        JSObject options{{"url", url("/size/1?" + marker)}, {"path", "t.bin"}};
        options.insert(c.timeouts.begin(), c.timeouts.end());
        ASSERT_TRUE(download(options).success);
        auto sent = sentRequests().matching(marker);
        // Exactly one request, so the index below is valid and a repeated request would be
        // noticed.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_DOUBLE_EQ(sent[0].timeoutInterval, c.seconds);
    }
    // A readTimeout of 1000 is one second, so the request gives up well before the delayed answer
    // is due.
    auto late = download({{"url", url("/slow?delay=6")}, {"path", "late.txt"}, {"readTimeout", 1000}});
    expectRejected(late, "The request timed out.", "DOWNLOAD");
    EXPECT_FALSE(fs::exists(documents_ / "late.txt"));
}

TEST_F(DownloadTest, RequestCarriesMethodHeadersParamsAndBody)
{
    struct Case {
        JSObject extra;
        std::string method;
        std::string body;
    };
    // Without a method the request is a GET. A string is sent as it stands, an object is written
    // as JSON, and a null counts as no body.
    const Case cases[] = {
        {{}, "GET", ""},
        {{{"method", "POST"}, {"data", "a=1&b=2"}}, "POST", "a=1&b=2"},
        {{{"method", "PUT"}, {"data", JSObject{{"k", JSArray{1, "two"}}}}}, "PUT", R"({"k":[1,"two"]})"},
        {{{"method", "POST"}, {"data", JSNull{}}}, "POST", ""},
    };
    for (const auto& c : cases) {
        // Neither the URL nor the parameter is encoded here. The space in the path must become
        // %20, and the & in "x y&z" must become %26, or it would start a second parameter.
        JSObject options{{"url", url("/echo/a b")},
                         {"path", "echo.json"},
                         {"headers", JSObject{{"X-Custom", "v"}}},
                         {"params", JSObject{{"q", "x y&z"}}}};
        options.insert(c.extra.begin(), c.extra.end());
        ASSERT_TRUE(download(options).success) << c.method;
        // The server's answer describes the request it received, so the downloaded file itself is
        // what gets checked.
        auto echo = nlohmann::json::parse(test::contentsOf(documents_ / "echo.json"));
        EXPECT_EQ(echo["method"], c.method);
        EXPECT_EQ(echo["target"], "/echo/a%20b?q=x%20y%26z");
        EXPECT_EQ(echo["headers"]["X-Custom"], "v");
        EXPECT_EQ(echo["body"], c.body);
    }
}

TEST_F(DownloadTest, CookiesOfSuccessfulResponsesAreSentBack)
{
    // Decoded, the two cookies are "a=1; Path=/" and "b=2; Path=/echo"; both apply to the /echo
    // requests below.
    ASSERT_TRUE(download({{"url", url("/setcookie?cookie=a%3D1%3B%20Path%3D%2F&cookie=b%3D2%3B%20Path%3D%2Fecho")},
                          {"path", "c.txt"}})
                    .success);
    // A separate download, so the cookies have to outlive the call that received them.
    ASSERT_TRUE(download({{"url", url("/echo")}, {"path", "echo.json"}}).success);
    auto echo = nlohmann::json::parse(test::contentsOf(documents_ / "echo.json"));
    // The cookie with the longer path goes first, although it was set second.
    EXPECT_EQ(echo["headers"]["Cookie"], "b=2; a=1");
    ASSERT_TRUE(download({{"url", url("/size/1")}, {"path", "s.bin"}}).success);
    // The stored cookies still apply to this URL, but the caller's header replaces them instead of
    // being merged with them.
    ASSERT_TRUE(download({{"url", url("/echo")}, {"path", "echo.json"}, {"headers", JSObject{{"Cookie", "own=1"}}}})
                    .success);
    echo = nlohmann::json::parse(test::contentsOf(documents_ / "echo.json"));
    EXPECT_EQ(echo["headers"]["Cookie"], "own=1") << "the caller's own Cookie header wins";
}

TEST_F(DownloadTest, ProgressEventsOnlyWhenAskedAndThrottledForAKnownSize)
{
    struct Case {
        bool progress;
        std::string route;
        bool known;
    };
    const Case cases[] = {
        {false, "/drip/4000?pieces=8&interval=0.03", true},
        // Many small pieces: unthrottled, they would far exceed one event per 100 ms.
        {true, "/drip/4000?pieces=100&interval=0.005", true},
        {true, "/drip/4000?pieces=10&interval=0.05&length=0", false},
    };
    for (const auto& c : cases) {
        std::mutex mutex;
        std::vector<std::pair<std::int64_t, std::int64_t>> events;
        // Taken before the download starts, so the elapsed time covers at least the whole transfer
        // and the limit below cannot come out too low.
        const auto started = std::chrono::steady_clock::now();
        auto result = download({{"url", url(c.route)}, {"path", "p.bin"}, {"progress", c.progress}},
                               [&](std::int64_t bytes, std::int64_t length) {
                                   std::lock_guard lock(mutex);
                                   events.emplace_back(bytes, length);
                               });
        ASSERT_TRUE(result.success);
        std::lock_guard lock(mutex);
        if (!c.progress) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_FALSE(events.empty());
        for (std::size_t i = 0; i < events.size(); ++i) {
            // An unknown size is reported as length 0, not as a negative number or as the bytes so
            // far.
            EXPECT_EQ(events[i].second, c.known ? 4000 : 0);
            if (i > 0) {
                // Strictly greater, so the final count must not be sent a second time if the
                // throttle had already let it through.
                EXPECT_GT(events[i].first, events[i - 1].first);
            }
        }
        EXPECT_EQ(events.back().first, 4000);
        if (c.known) {
            // One event per started 100 ms of the transfer at most, however slow it
            // ran (the exact rule is ProgressDelegate's, on its own clock), and the
            // last count, which the throttle does not hold back.
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // For a transfer of 0.5 s this allows 2 + 0.5 / 0.1 = 7 events, far below the 100
            // pieces sent.
            EXPECT_LE(static_cast<double>(events.size()), 2 + elapsed / 0.1);
        } else {
            // A 100 ms throttle would let at most 6 of the 10 through.
            EXPECT_GE(events.size(), 7u) << "every piece of an unknown size is reported";
        }
    }
}

TEST_F(DownloadTest, ProgressCountsOnlyAKeptBodyAndEndsWithEveryByteBeforeTheCallSettles)
{
    struct Case {
        std::string route;
        bool succeeds;
        // What the last event reports; 0: no event at all.
        std::int64_t total;
    };
    const Case cases[] = {
        // Fast and large: the throttle holds back most counts, the last one among them.
        {"/size/8000000", true, 8000000},
        {"/redirect?to=/size/300000", true, 300000},
        // An error page is not stored, so its bytes are no progress.
        {"/status/404", false, 0},
        {"/redirect?to=/status/500", false, 0},
    };
    for (const auto& c : cases) {
        // Uses a Call of its own instead of download(), because the emitter has to ask whether
        // this very call is settled.
        Call call({{"url", url(c.route)}, {"path", "kept.bin"}, {"progress", true}});
        std::mutex mutex;
        std::vector<std::pair<std::int64_t, std::int64_t>> events;
        bool settledBeforeAnEvent = false;
        auto emitter = [&](std::int64_t bytes, std::int64_t length) {
            // Read on arrival of the event: if the call is settled by then, the event came too
            // late, and the flag stays set whatever follows.
            const bool settled = call.isSettled();
            std::lock_guard lock(mutex);
            events.emplace_back(bytes, length);
            settledBeforeAnEvent = settledBeforeAnEvent || settled;
        };
        ASSERT_TRUE(implementation_->downloadFile(call.call, emitter, config_, log_.sink()).has_value());
        const CallResult result = call.wait();
        EXPECT_EQ(result.success, c.succeeds) << c.route;
        std::lock_guard lock(mutex);
        if (c.total == 0) {
            EXPECT_TRUE(events.empty()) << c.route << ": " << events.size() << " events";
            continue;
        }
        ASSERT_FALSE(events.empty()) << c.route;
        // Count and length both equal the final body, such as 300000 and 300000 after the
        // redirect, so the redirect answer adds nothing.
        EXPECT_EQ(events.back(), std::make_pair(c.total, c.total)) << c.route;
        EXPECT_FALSE(settledBeforeAnEvent) << c.route;
    }
}

TEST_F(DownloadTest, RefusesMissingAndEscapingPathsBeforeAnyRequest)
{
    // This link leads out of Documents, while "inside" below leads to a folder within it. Refusal
    // must depend on where a link ends, not on its being a link.
    fs::create_symlink("/tmp", documents_ / "out");
    fs::create_directories(documents_ / "in");
    fs::create_symlink(documents_ / "in", documents_ / "inside");
    // "a/../../escape.txt" climbs out after a harmless start, and "out/escape.txt" leaves through
    // the link. The empty path, ".", "sub/.." and "/" name Documents itself, which cannot be a
    // target file.
    const std::optional<std::string> paths[] = {std::nullopt, "../escape.txt", "a/../../escape.txt",
                                                "out/escape.txt", "", ".", "sub/..", "/"};
    int n = 0;
    for (const auto& path : paths) {
        const std::string marker = "refused-" + std::to_string(++n);
        JSObject options{{"url", url("/size/1?" + marker)}};
        if (path) {
            options["path"] = *path;
        }
        Call call(options);
        // A bad path is answered through the call, so downloadFile still returns a value. The
        // empty emitter is allowed because progress is not asked for.
        ASSERT_TRUE(implementation_->downloadFile(call.call, {}, config_, log_.sink()).has_value());
        ASSERT_TRUE(call.isSettled()) << "settled before returning";
        expectRejected(*call.result.now(), "Invalid file path", std::nullopt);
        EXPECT_TRUE(sentRequests().matching(marker).empty()) << path.value_or("(none)");
    }
    // Where "../escape.txt" would have landed, as Documents lies directly below the root.
    EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
    EXPECT_FALSE(fs::exists("/tmp/escape.txt"));
    EXPECT_TRUE(download({{"url", url("/size/3")}, {"path", "inside/ok.bin"}}).success) << "a link that stays inside";
    // Leading and doubled slashes are dropped, so the path stays relative to Documents and ends up
    // as x/y.bin.
    EXPECT_TRUE(download({{"url", url("/size/3")}, {"path", "//x//y.bin"}}).success);
    EXPECT_TRUE(fs::exists(documents_ / "x" / "y.bin"));
}

TEST_F(DownloadTest, MalformedRequestsAnswerAnErrorAndLeaveTheCallToTheCaller)
{
    struct Case {
        JSObject options;
        std::string description;
    };
    // A raw space alone is accepted and encoded, but next to an existing %20 it makes the URL
    // malformed. The byte \xff is not valid UTF-8, and the CR LF in the header value would begin
    // another header line.
    const Case cases[] = {
        {{{"path", "a.txt"}}, "The URL is malformed."},
        {{{"path", "a.txt"}, {"url", "http://h/a%20b c"}}, "The URL is malformed."},
        {{{"path", "a.txt"}, {"url", "http://h/\xff"}}, "The URL is malformed."},
        {{{"path", "a.txt"}, {"url", url("/size/1")}, {"method", "GET /x"}},
         "The request method 'GET /x' isn't a valid HTTP method."},
        {{{"path", "a.txt"}, {"url", url("/size/1")}, {"headers", JSObject{{"X", "a\r\nB: c"}}}},
         "The request header 'X' isn't a valid HTTP header."},
    };
    for (const auto& c : cases) {
        Call call(c.options);
        auto started = implementation_->downloadFile(call.call, {}, config_, log_.sink());
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error().localizedDescription(), c.description);
        // With an error returned, settling the call is up to the caller; settling it here too
        // would answer it twice.
        EXPECT_FALSE(call.isSettled());
    }

    // JSON has no way to write NaN. Unlike the cases above, this failure settles the call and
    // downloadFile returns a value.
    Call body({{"path", "a.txt"}, {"url", url("/size/1?body")}, {"data", JSArray{std::numeric_limits<double>::quiet_NaN()}}});
    ASSERT_TRUE(implementation_->downloadFile(body.call, {}, config_, log_.sink()).has_value());
    ASSERT_TRUE(body.isSettled());
    expectRejected(*body.result.now(), "The request body can't be written as JSON.", "vek.HttpRequest");
    EXPECT_EQ(body.result.now()->error->cause, "The request body can't be written as JSON.");
    EXPECT_TRUE(sentRequests().matching("body").empty());
}

class CompletionTest : public DownloadTest {
protected:
    // Calls the completion step directly, always for DOCUMENTS, so that combinations a real
    // transfer rarely produces can be tested. The call's options stay empty, since path and
    // directory go in through the context.
    CallResult complete(const std::string& path, const std::optional<URL>& location,
                        std::shared_ptr<const HTTPURLResponse> response, const std::optional<Error>& error)
    {
        Call call({});
        LegacyFilesystemImplementation::completeDownload(
            {fileManager_, call.call, "http://h/file", config_, "DOCUMENTS", path, log_.sink()}, location, response,
            error);
        return call.wait();
    }

    // Writes the file anew for each case, because a successful completion moves it away.
    std::optional<URL> temporaryFile(const std::string& contents)
    {
        const fs::path file = root_ / "tmp" / "body.tmp";
        writeFile(file, contents);
        return URL::fileURL(file.string());
    }

    std::shared_ptr<const HTTPURLResponse> ok = std::make_shared<HTTPURLResponse>(*URL::fromString("http://h/file"), 200,
                                                                                  HTTPHeaderFields{});
};

TEST_F(CompletionTest, AFailedMoveKeepsTheExistingFileOrFolder)
{
    writeFile(documents_ / "existing.txt", "old");
    writeFile(documents_ / "dir" / "inner.txt", "inner");
    // Never created, so the move fails after the target has been found to exist.
    const auto gone = URL::fileURL((root_ / "tmp" / "vanished").string());
    for (const std::string path : {"existing.txt", "dir"}) {
        auto result = complete(path, gone, ok, std::nullopt);
        ASSERT_FALSE(result.success);
        EXPECT_EQ(result.error->message.rfind("Unable to download file: Couldn't move", 0), 0u) << result.error->message;
        EXPECT_EQ(result.error->code, "DOWNLOAD");
    }
    EXPECT_EQ(test::contentsOf(documents_ / "existing.txt"), "old");
    EXPECT_EQ(test::contentsOf(documents_ / "dir" / "inner.txt"), "inner");
    // Exactly the two original entries: nothing set aside during the attempt may remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(documents_), fs::directory_iterator()), 2);
}

TEST_F(CompletionTest, EachWayOutHasItsMessageAndCode)
{
    // A regular file in the place of a parent folder makes "plain/a.txt" impossible to store.
    writeFile(documents_ / "plain", "a file where a folder should be");
    struct Case {
        std::string path;
        bool withLocation;
        std::shared_ptr<const HTTPURLResponse> response;
        std::optional<Error> error;
        // An empty text marks the case that is expected to succeed.
        std::string messageStart;
        std::optional<std::string> code;
    };
    // The first case has a body and a 200 response as well, so the error must take precedence over
    // both. The 302 shows that a status outside the 2xx range is refused even with a body at hand.
    const Case cases[] = {
        {"a.txt", true, ok, urlError(URLErrorCode::networkConnectionLost), "The network connection was lost.",
         "DOWNLOAD"},
        {"a.txt", true, std::make_shared<HTTPURLResponse>(*URL::fromString("http://h/file"), 302, HTTPHeaderFields{}),
         std::nullopt, "Error downloading file: http://h/file", "DOWNLOAD"},
        {"a.txt", false, ok, std::nullopt, "Unable to get file after downloading", std::nullopt},
        {"plain/a.txt", true, ok, std::nullopt, "Unable to download file: ", "DOWNLOAD"},
        {"b.txt", true, nullptr, std::nullopt, "", std::nullopt},  // no response to check: stored
    };
    for (const auto& c : cases) {
        auto result = complete(c.path, c.withLocation ? temporaryFile("body") : std::nullopt, c.response, c.error);
        if (c.messageStart.empty()) {
            EXPECT_TRUE(result.success);
            EXPECT_EQ(test::contentsOf(documents_ / c.path), "body");
            continue;
        }
        ASSERT_FALSE(result.success) << c.messageStart;
        EXPECT_EQ(result.error->message.rfind(c.messageStart, 0), 0u) << result.error->message;
        EXPECT_EQ(result.error->code, c.code);
    }
    EXPECT_EQ(test::contentsOf(documents_ / "plain"), "a file where a folder should be");
}

}  // namespace
}  // namespace vek
