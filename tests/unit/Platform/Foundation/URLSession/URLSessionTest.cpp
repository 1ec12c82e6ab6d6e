/*
 * Runs real HTTP transfers against a loopback server and checks what a URLSession tells its
 * delegate, its completion handler or its request observer. Most tests go through the fixture's
 * run(), which creates a session, starts one download and blocks until the delegate has recorded
 * the completion. Callbacks arrive on the session's delegate queue and fill the recorder under its
 * mutex; the test thread reads the fields without the lock, which relies on completion being the
 * last callback. Sessions here that download to disk use the fixture's folder, so counting its
 * entries afterwards shows whether a temporary file was left behind.
 */
#include "tests/unit/Support/LoopbackServerTest.h"

#include "Platform/Foundation/URLSession/Simulated/SimulatedRequestReport.h"
#include "Platform/Foundation/URLSession/URLError.h"
#include "Platform/Foundation/URLSession/URLSession.h"
#include "Platform/Foundation/URLSession/URLSessionDownloadTask.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace vek {
namespace {

using namespace std::chrono_literals;

// Records what a session tells it, in order, checking that it runs on the delegate queue.
class RecordingDelegate final : public URLSessionDelegate {
public:
    // One progress report: the bytes added since the last one, the bytes so far, and the announced
    // body length, which is -1 when the length is not known.
    struct Written {
        std::int64_t delta, total, expected;
    };

    // The mutex is not recursive and is held across cancel(), so a callback made on this thread
    // from inside cancel() would lock it a second time. The flag is not cleared either: if more
    // reports come after the first, each one calls cancel() again.
    void didWriteData(URLSessionDownloadTask& task, std::int64_t delta, std::int64_t total,
                      std::int64_t expected) override
    {
        std::lock_guard lock(mutex);
        checkQueue();
        written.push_back({delta, total, expected});
        order.push_back("write");
        if (cancelOnFirstWrite) {
            task.cancel();
        }
    }
    // The body and the mode have to be taken here, while the file exists; by the time of the
    // completion callback the tests expect it to be gone. The mask 07777 drops the file type bits
    // that st_mode also carries, leaving just the permissions to compare with a umask.
    void didFinishDownloadingTo(URLSessionDownloadTask& task, const URL& location) override
    {
        std::lock_guard lock(mutex);
        checkQueue();
        order.push_back("finish");
        body = test::contentsOf(location.path());
        status = task.response() ? task.response()->statusCode() : 0;
        finishedLocation = location.path();
        struct stat info {};
        if (::stat(location.path().c_str(), &info) == 0) {
            finishedMode = info.st_mode & 07777;
        }
    }
    // Looks again for the path that the finish callback stored. Without a finish callback there is
    // no path, so removedAfterFinish stays false and says nothing about leftovers; those tests
    // count files with filesLeft() instead. Setting done under the lock is what lets wait() see
    // all the fields recorded before it.
    void didCompleteWithError(URLSessionDownloadTask& task, const std::optional<Error>& e) override
    {
        std::lock_guard lock(mutex);
        checkQueue();
        order.push_back("complete");
        error = e;
        if (task.response()) {
            status = task.response()->statusCode();
        }
        if (finishedLocation) {
            removedAfterFinish = !std::filesystem::exists(*finishedLocation);
        }
        done = true;
        changed.notify_all();
    }

    // Returns false if no completion came within 20 s. The predicate also covers a transfer that
    // completed before the wait began, whose notification would otherwise have been missed.
    bool wait()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return done; });
    }

    // Must be called with the mutex held. One callback off the queue sets offQueue for good, and a
    // queue that was never assigned counts as off the queue too.
    void checkQueue()
    {
        if (queue == nullptr || !queue->isCurrent()) {
            offQueue = true;
        }
    }

    // Not owned. It has to be assigned after the session exists and before the task is resumed, or
    // the first callback could find it null; it should not be used once the session is gone.
    SerialQueue* queue = nullptr;
    bool cancelOnFirstWrite = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool offQueue = false;
    std::vector<std::string> order;
    std::vector<Written> written;
    std::string body;
    long status = 0;
    std::optional<std::string> finishedLocation;
    mode_t finishedMode = 0;
    bool removedAfterFinish = false;
    std::optional<Error> error;
};

// Gives each test its own empty folder next to the shared loopback server, so that a file count of
// zero after a transfer means that this transfer cleaned up.
class URLSessionTest : public test::LoopbackServerTest {
protected:
    // Runs one request to the end through a delegate session.
    std::shared_ptr<RecordingDelegate> run(URLRequest request, URLSessionConfiguration configuration = {},
                                           std::shared_ptr<RecordingDelegate> delegate = nullptr)
    {
        // Replaces whatever folder the caller's configuration names, since filesLeft() looks only
        // in this one.
        configuration.temporaryDirectory = folder_;
        if (!delegate) {
            delegate = std::make_shared<RecordingDelegate>();
        }
        auto session = URLSession::create(configuration, delegate);
        delegate->queue = &session->delegateQueue();
        session->downloadTask(std::move(request))->resume();
        // A fatal assertion cannot be used in a function that returns a value, so on a timeout the
        // delegate is still returned, with only part of its record filled in.
        EXPECT_TRUE(delegate->wait()) << "the task did not complete";
        return delegate;
    }

    // The path is joined to the server's address and the result is dereferenced unchecked, so it
    // must already be valid URL text, with anything special percent-encoded.
    static URLRequest request(const std::string& path) { return URLRequest(*URL::fromString(server_->url(path))); }

    // Counts direct entries of the folder, of whatever kind; it does not descend into subfolders.
    std::size_t filesLeft() const
    {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()));
    }

    // Has to be declared before folder_, whose initializer reads its path: members are initialized
    // in declaration order.
    test::TemporaryDirectory temporary_;
    std::string folder_ = temporary_.path();
};

// The body the tests expect from the server's /size and /drip paths: byte i is i mod 256, so the
// 1000th byte is 999 mod 256 = 231. Any byte lost, repeated or moved by other than a multiple of
// 256 shows up as a difference.
std::string pattern(std::size_t n)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(i % 256);
    }
    return bytes;
}

// The body is 3145745 bytes, 17 more than 3 MiB, so it does not end on a round buffer boundary.
// The deltas must add up to exactly that size, and the last running total must agree with it.
TEST_F(URLSessionTest, DownloadsIntoATemporaryFileReportingOnTheDelegateQueue)
{
    const std::size_t size = 3 * 1024 * 1024 + 17;
    auto d = run(request("/size/" + std::to_string(size)));
    EXPECT_FALSE(d->offQueue);
    EXPECT_FALSE(d->error.has_value());
    EXPECT_EQ(d->status, 200);
    EXPECT_EQ(d->body, pattern(size));
    // At least one write, then finish, then complete. This also keeps the size() - 2 index below
    // in range.
    ASSERT_GE(d->order.size(), 3u);
    EXPECT_EQ(d->order.back(), "complete");
    EXPECT_EQ(d->order[d->order.size() - 2], "finish");
    ASSERT_FALSE(d->written.empty());
    std::int64_t sum = 0;
    for (const auto& w : d->written) {
        EXPECT_EQ(w.expected, static_cast<std::int64_t>(size));
        sum += w.delta;
    }
    EXPECT_EQ(sum, static_cast<std::int64_t>(size));
    EXPECT_EQ(d->written.back().total, static_cast<std::int64_t>(size));
    EXPECT_TRUE(d->removedAfterFinish);
    EXPECT_EQ(filesLeft(), 0u);
}

// Pool sizes run from 4 MiB down to a single 16 KiB buffer. The second case pushes 5 MiB + 123
// bytes through 2 x 64 KiB, about forty times what the pool holds, so buffers must be reused
// without mixing up their contents. No body is a multiple of its buffer size, which leaves a
// partly filled last buffer to be written and counted.
TEST_F(URLSessionTest, BodiesArriveWholeAndCountedWhateverTheBufferPool)
{
    struct Case {
        std::size_t bufferSize, bufferCount, body;
    };
    const Case cases[] = {
        {1024 * 1024, 4, 9 * 1024 * 1024 + 5},  // the default pool, more than it holds
        {64 * 1024, 2, 5 * 1024 * 1024 + 123},  // the transfer waits for the writer often
        {16 * 1024, 1, 2 * 1024 * 1024 + 1},    // one buffer of libcurl's largest piece
        {1024 * 1024, 4, 1000},                 // less than one buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bufferCount << " x " << c.bufferSize << ", body " << c.body);
        URLSessionConfiguration configuration;
        configuration.bodyBufferSize = c.bufferSize;
        configuration.bodyBufferCount = c.bufferCount;
        auto d = run(request("/size/" + std::to_string(c.body)), configuration);
        ASSERT_FALSE(d->error.has_value()) << d->error->localizedDescription();
        EXPECT_EQ(d->body.size(), c.body);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies, megabytes of
        // binary data, on a mismatch.
        EXPECT_TRUE(d->body == pattern(c.body)) << "the body differs from what was sent";
        ASSERT_FALSE(d->written.empty());
        std::int64_t sum = 0;
        std::int64_t previous = 0;
        for (const auto& w : d->written) {
            EXPECT_EQ(w.expected, static_cast<std::int64_t>(c.body));
            // Starting from 0 and strictly rising, so an empty progress report or a repeated total
            // fails here.
            EXPECT_GT(w.total, previous);
            previous = w.total;
            sum += w.delta;
        }
        EXPECT_EQ(sum, static_cast<std::int64_t>(c.body));
        EXPECT_EQ(d->written.back().total, static_cast<std::int64_t>(c.body));
        EXPECT_EQ(filesLeft(), 0u);
    }
}

// With no length announced, every report carries -1 as the expected size, yet the 5000 bytes must
// still arrive whole and the transfer must end without an error.
TEST_F(URLSessionTest, UnknownLengthIsReportedAsMinusOne)
{
    auto d = run(request("/drip/5000?pieces=3&interval=0.05&length=0"));
    EXPECT_FALSE(d->error.has_value());
    EXPECT_EQ(d->body, pattern(5000));
    ASSERT_FALSE(d->written.empty());
    for (const auto& w : d->written) {
        EXPECT_EQ(w.expected, -1);
    }
}

// An HTTP error status is an answer, not a failed transfer: the 404 appears in the response, the
// error stays empty and the body goes through the finish callback as usual.
TEST_F(URLSessionTest, ErrorStatusStillDeliversTheBody)
{
    auto d = run(request("/status/404"));
    EXPECT_EQ(d->status, 404);
    EXPECT_FALSE(d->error.has_value());
    EXPECT_EQ(d->body, "status 404");
}

// Each failure must reach the delegate as a single completion callback, with no write or finish
// before it. Most cases allow 60 s, longer than the 20 s that wait() gives, so they pass only if
// the failure itself is noticed, not if the timeout ends the request.
TEST_F(URLSessionTest, FailuresCompleteWithTheirErrorAndNoFile)
{
    struct Case {
        std::string url;
        double timeout;
        URLErrorCode code;
        // Words the description must hold to name the cause; none: the code's own text.
        std::string cause;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(test::unusedPort()) + "/", 60, URLErrorCode::cannotConnectToHost, ""},
        // Answered only long after the 1 s idle limit; the server does not wait for that answer when it stops.
        {server_->url("/slow?delay=30"), 1, URLErrorCode::timedOut, ""},
        {server_->url("/close"), 60, URLErrorCode::networkConnectionLost, ""},
        {"file:///etc/passwd", 60, URLErrorCode::unsupportedURL, ""},
        {"ftp://127.0.0.1/x", 60, URLErrorCode::unsupportedURL, ""},
        // Redirects may not leave http(s) either.
        {server_->url("/redirect?to=file:///etc/passwd"), 60, URLErrorCode::unsupportedURL, ""},
        // A server that speaks another protocol is no unsupported scheme, nor is one reached by a redirect.
        {server_->url("/nothttp"), 60, URLErrorCode::badServerResponse, "not HTTP"},
        {server_->url("/redirect?to=/nothttp"), 60, URLErrorCode::badServerResponse, "not HTTP"},
        {server_->url("/bigheader/2097152"), 60, URLErrorCode::badServerResponse, "header is too large"},
    };
    for (const auto& c : cases) {
        URLRequest r(*URL::fromString(c.url));
        r.timeoutInterval = c.timeout;
        const auto started = std::chrono::steady_clock::now();
        auto d = run(std::move(r));
        ASSERT_TRUE(d->error.has_value()) << c.url;
        // Without a cause the whole error must equal the plain one for its code. With a cause the
        // description is more specific, so the code is compared by itself and the description is
        // only searched for the words.
        if (c.cause.empty()) {
            EXPECT_EQ(*d->error, urlError(c.code)) << c.url;
        } else {
            EXPECT_EQ(d->error->code(), static_cast<long>(c.code)) << c.url;
            EXPECT_NE(d->error->localizedDescription().find(c.cause), std::string::npos)
                << c.url << ": " << d->error->localizedDescription();
        }
        EXPECT_EQ(d->order, std::vector<std::string>{"complete"}) << c.url;
        EXPECT_FALSE(d->offQueue);
        EXPECT_EQ(filesLeft(), 0u) << c.url;
        // 15 s lies well above the 1 s limit, leaving room for a slow machine, and well below the
        // 30 s after which the server would answer.
        if (c.code == URLErrorCode::timedOut) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "the idle limit, not the server, ended it";
        }
    }
}

// The finished file must look as if created with mode 0666 under the current umask: 022 gives
// 0644, 027 gives 0640, 077 gives 0600 and 002 gives 0664. The umask belongs to the process, not
// the thread, so changing it here also affects the session's threads, and it has to be put back
// for later tests.
TEST_F(URLSessionTest, AFinishedBodyHasTheModeOfANewFile)
{
    const mode_t saved = ::umask(022);
    for (mode_t mask : {mode_t(022), mode_t(027), mode_t(077), mode_t(002)}) {
        ::umask(mask);
        auto d = run(request("/size/100"));
        ASSERT_FALSE(d->error.has_value());
        EXPECT_EQ(d->finishedMode, 0666 & ~mask) << std::oct << "umask " << mask;
    }
    ::umask(saved);
}

TEST_F(URLSessionTest, AFailedWriteNamesItsCauseAndLeavesNothing)
{
    // A file size limit makes the body's writes fail as a full disk would, with EFBIG:
    // within the first buffer, and with the pool full of buffers still to write.
    struct Case {
        std::string path;
        std::size_t bufferSize, bufferCount;
    };
    const Case cases[] = {
        {"/size/1048576", 1024 * 1024, 4},
        {"/size/67108864", 1024 * 1024, 4},
        {"/size/8388608", 16 * 1024, 8},
        // The server would take 20 s over it: the failed write ends the transfer, not the body.
        {"/drip/2000000?pieces=20&interval=1", 1024 * 1024, 4},
    };
    // By default SIGXFSZ kills the process when a write goes past the file size limit. Ignored, it
    // lets the write return EFBIG, which the session can report.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path << ", " << c.bufferCount << " x " << c.bufferSize);
        URLSessionConfiguration configuration;
        configuration.bodyBufferSize = c.bufferSize;
        configuration.bodyBufferCount = c.bufferCount;
        // Lowers only the soft limit. The hard limit stays as it was, because an unprivileged
        // process could not raise it again afterwards.
        rlimit limited = saved;
        // 65546 bytes, 10 past a multiple of 16 KiB. With whole 16 KiB buffers, four fit and the
        // fifth has room for 10 bytes: a write that crosses the limit is cut short there, and only
        // the next attempt fails. The session has to cope with the short write before it sees the
        // error.
        limited.rlim_cur = 64 * 1024 + 10;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const auto started = std::chrono::steady_clock::now();
        auto d = run(request(c.path), configuration);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the transfer went on after the failed write";
        ASSERT_TRUE(d->error.has_value());
        EXPECT_EQ(d->error->code(), static_cast<long>(URLErrorCode::cannotWriteToFile));
        EXPECT_NE(d->error->localizedDescription().find(std::strerror(EFBIG)), std::string::npos)
            << d->error->localizedDescription();
        // Progress reports may or may not have come before the failure, so only the absence of a
        // finish callback and the final completion are checked.
        EXPECT_EQ(std::find(d->order.begin(), d->order.end(), "finish"), d->order.end());
        EXPECT_EQ(d->order.back(), "complete");
        EXPECT_EQ(filesLeft(), 0u);
    }
    ::sigaction(SIGXFSZ, &previous, nullptr);
}

// The server's /echo answers with the request it received as JSON, so the checks concern what went
// over the wire rather than what the URLRequest held.
TEST_F(URLSessionTest, SendsMethodHeadersAndBodyAsGivenAndFollowsRedirects)
{
    URLRequest r = request("/echo/x?q=1");
    r.httpMethod = "PUT";
    r.headers.set("X-Test", "yes");
    r.httpBody = std::string("{\"a\":1}");
    auto d = run(std::move(r));
    ASSERT_FALSE(d->error.has_value());
    auto echo = nlohmann::json::parse(d->body);
    EXPECT_EQ(echo["method"], "PUT");
    EXPECT_EQ(echo["target"], "/echo/x?q=1");
    EXPECT_EQ(echo["headers"]["X-Test"], "yes");
    EXPECT_EQ(echo["body"], "{\"a\":1}");
    EXPECT_FALSE(echo["headers"].contains("Content-Type")) << "no content type of the client's choosing";
    // libcurl can add "Expect: 100-continue" to a request with a body on its own; the request must
    // go out without it.
    EXPECT_FALSE(echo["headers"].contains("Expect"));

    // The status and body are those of the redirect's target, not of the redirect response.
    auto redirected = run(request("/redirect?to=/size/10"));
    EXPECT_EQ(redirected->status, 200);
    EXPECT_EQ(redirected->body, pattern(10));
}

// Sets up the session by hand because run() keeps its task to itself. The cancel follows the
// resume at once, so it may come before the request has gone out; either way the task must
// complete, with the cancelled error.
TEST_F(URLSessionTest, CancelEndsATransferAsCancelled)
{
    URLSessionConfiguration configuration;
    configuration.temporaryDirectory = folder_;
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::create(configuration, delegate);
    delegate->queue = &session->delegateQueue();
    auto task = session->downloadTask(request("/slow?delay=5"));
    task->resume();
    task->cancel();
    ASSERT_TRUE(delegate->wait());
    EXPECT_EQ(delegate->error, urlError(URLErrorCode::cancelled));
    // The test thread can get here as soon as the callback releases the mutex, so the state must
    // already be completed when the delegate is told.
    EXPECT_EQ(task->state(), URLSessionDownloadTask::State::completed);
}

// The body is asked for in 40 pieces at 0.1 s intervals, about 4 s in all, while the pool holds
// only 2 x 16 KiB. Progress is therefore reported, and the cancel issued, long before the body's
// end.
TEST_F(URLSessionTest, CancelInTheMiddleOfABodyLeavesNothing)
{
    // Cancelled at its first progress report, with the rest of the body still coming.
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->cancelOnFirstWrite = true;
    URLSessionConfiguration configuration;
    configuration.bodyBufferSize = 16 * 1024;
    configuration.bodyBufferCount = 2;
    auto d = run(request("/drip/4000000?pieces=40&interval=0.1"), configuration, delegate);
    EXPECT_EQ(d->error, urlError(URLErrorCode::cancelled));
    EXPECT_EQ(std::find(d->order.begin(), d->order.end(), "finish"), d->order.end());
    // Shows that the cancel really came after data had been reported, unlike in the test above.
    EXPECT_FALSE(d->written.empty());
    EXPECT_EQ(filesLeft(), 0u);
}

// Uses a session without a delegate. The handler captures this test's locals by reference, so they
// must stay alive until it has run.
TEST_F(URLSessionTest, CompletionHandlerGetsTheFileWhileItExists)
{
    URLSessionConfiguration configuration;
    configuration.temporaryDirectory = folder_;
    auto session = URLSession::create(configuration);
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::string body;
    bool onQueue = false;
    long status = 0;
    session
        ->downloadTask(request("/size/1000"),
                       [&](const std::optional<URL>& location, const std::shared_ptr<const HTTPURLResponse>& response,
                           const std::optional<Error>& error) {
                           std::lock_guard lock(mutex);
                           onQueue = session->delegateQueue().isCurrent();
                           // Reads the file inside the handler, the time at which it is sure to
                           // exist. A missing location or an error leaves the body empty, which
                           // the comparison with pattern(1000) then rejects.
                           body = location && !error ? test::contentsOf(location->path()) : "";
                           status = response ? response->statusCode() : 0;
                           done = true;
                           changed.notify_all();
                       })
        ->resume();
    // The lock is held from here to the end of the test, so the values the handler stored are read
    // under the same mutex.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return done; }));
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, pattern(1000));
}

// The list of seen requests has no lock of its own: it is read only after run() has returned, by
// which time the observer must have been called, and exactly once.
TEST_F(URLSessionTest, ObserverHearsOfEachRequestAsItGoesOut)
{
    std::vector<nlohmann::json> seen;
    URLSessionConfiguration configuration;
    configuration.requestObserver = [&](const URLRequest& r) { seen.push_back(simulatedRequestFields(r)); };
    URLRequest r = request("/size/1");
    r.httpMethod = "POST";
    r.timeoutInterval = 2.5;
    r.headers.add("X-A", "1");
    r.headers.add("x-a", "2");
    run(std::move(r), configuration);
    ASSERT_EQ(seen.size(), 1u);
    // "X-A" and "x-a" are the same header, so the two values are joined in the order added, as "1,
    // 2", under the spelling used first.
    EXPECT_EQ(seen[0], (nlohmann::json{{"url", server_->url("/size/1")},
                                       {"method", "POST"},
                                       {"timeout", 2.5},
                                       {"headers", {{"X-A", "1, 2"}}}}));
}

}  // namespace
}  // namespace vek
