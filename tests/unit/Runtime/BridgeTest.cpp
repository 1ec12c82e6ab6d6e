/*
 * Feeds JSON messages to a Bridge and checks what reaches a recording transport. A message is
 * parsed, routed to a plugin handler on the plugin's own queue, or on the calling thread for a
 * quick method with nothing ahead of it, and the settled call comes back as a result. Small
 * plugins echo their options, hop through the main queue, keep calls unsettled or block on a gate,
 * which lets the tests control timing. Most tests send first, then pump the main queue until the
 * bridge reports idle, and only then read the recorded lists and plugin fields, many of which have
 * no lock of their own.
 */
#include "Platform/Dispatch/DispatchQueue.h"
#include "Runtime/Bridge.h"
#include "tests/unit/Support/MainQueuePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>

namespace vek {
namespace {

// Results arrive from plugin workers as well as from the test thread, so each list is written
// under the mutex. Tests that read the lists directly do so when no call is running.
class RecordingTransport final : public BridgeTransport {
public:
    void sendResult(CallResult result) override
    {
        // Called before the mutex is taken, so the hook can take locks of its own without nesting
        // them inside this one. It therefore runs before the result is visible in the list.
        if (onResult) {
            onResult();
        }
        std::lock_guard lock(mutex);
        results.push_back(std::move(result));
    }
    void sendEvent(PluginEvent event) override
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    void reportMalformedMessage(std::string reason) override
    {
        std::lock_guard lock(mutex);
        malformed.push_back(std::move(reason));
    }
    void log(std::string_view line) override
    {
        std::lock_guard lock(mutex);
        logs.emplace_back(line);
    }
    std::size_t resultCount()
    {
        std::lock_guard lock(mutex);
        return results.size();
    }

    std::function<void()> onResult;  // set before any call
    std::mutex mutex;
    std::vector<CallResult> results;
    std::vector<PluginEvent> events;
    std::vector<std::string> malformed;
    std::vector<std::string> logs;
};

// "echo" resolves with its options and the worker it ran on; "hop" resolves
// after two turns of the main queue; "unexported" is in
// the table with no handler, "hidden" has a handler but no table entry.
class EchoPlugin final : public Plugin {
public:
    // A different name gives a second plugin that can be registered beside the first: "Other" gets
    // the identifier "OtherPlugin".
    explicit EchoPlugin(std::string jsName = "Echo")
        : Plugin(PluginIdentity{jsName + "Plugin", jsName,
                                {PluginMethod("echo", "promise"), PluginMethod("hop", "promise"),
                                 PluginMethod("unexported", "promise")}})
    {
        exportMethod("echo", [this](const PluginCallPtr& call) {
            threads.push_back(std::this_thread::get_id());
            // Stays true once set, so a single call that ran ahead of load() is still visible
            // after later ones.
            ranBeforeLoad = ranBeforeLoad || loads == 0;
            call->resolve(call->options());
        });
        exportMethod("hop", [](const PluginCallPtr& call) {
            // The lambdas copy the call pointer, which keeps the call alive after the handler has
            // returned. The second turn is queued only when the first runs, so one pass over the
            // work queued at the start would not settle it.
            DispatchQueue::main().async([call] {
                DispatchQueue::main().async([call] { call->resolve(JSObject{{"hopped", true}}); });
            });
        });
        exportMethod("hidden", [](const PluginCallPtr& call) { call->resolve(); });
    }
    void load() override { ++loads; }

    std::atomic<int> loads{0};
    bool ranBeforeLoad = false;
    std::vector<std::thread::id> threads;  // written on the plugin's queue only
};

class BridgeTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    // Members are initialised in the order of declaration, so transport has to stay above bridge,
    // which is created from it.
    std::shared_ptr<Bridge> bridge = Bridge::create(InstanceConfiguration{}, transport);
    std::shared_ptr<EchoPlugin> echo = std::make_shared<EchoPlugin>();

    void SetUp() override { bridge->registerPlugin(echo); }

    // Waits for whenIdle, then returns the results so far.
    std::vector<CallResult> settle()
    {
        bool idle = false;
        bridge->whenIdle([&] { idle = true; });
        // The test thread itself runs the main queue here. Blocking on the flag instead would
        // leave "hop" unsettled, because its turns would never run.
        EXPECT_TRUE(test::runMainQueueUntil([&] { return idle; }));
        std::lock_guard lock(transport->mutex);
        return transport->results;
    }

    void send(const std::string& text) { bridge->handleMessage(std::string_view(text)); }
};

TEST_F(BridgeTest, RoutesByMethodTableAndAnswersWhatItCannotRoute)
{
    struct Case {
        std::string plugin, method;
        bool success;
        std::string message;
    };
    // Only a name with both a table entry and a handler is callable. A missing plugin and a
    // missing method give different messages but the same code, and names are case-sensitive:
    // "echo" does not find "Echo".
    const Case cases[] = {
        {"Echo", "echo", true, ""},
        {"Echo", "hidden", false, "\"Echo.hidden()\" is not implemented on linux"},
        {"Echo", "unexported", false, "\"Echo.unexported()\" is not implemented on linux"},
        {"Nope", "echo", false, "\"Nope\" plugin is not implemented on linux"},
        {"echo", "echo", false, "\"echo\" plugin is not implemented on linux"},
    };
    int id = 0;
    for (const auto& c : cases) {
        send("{\"id\":" + std::to_string(++id) + ",\"plugin\":\"" + c.plugin + "\",\"method\":\"" + c.method +
             "\",\"options\":{\"k\":1}}");
    }
    auto results = settle();
    ASSERT_EQ(results.size(), std::size(cases));
    for (const auto& result : results) {
        // Rejections need not arrive in step with answers from the worker, so the case is found by
        // id, not by position: ids start at 1, so id 3 belongs to cases[2], "unexported".
        const auto& c = cases[*result.callbackId.asInteger() - 1];
        SCOPED_TRACE(c.plugin + "." + c.method);
        EXPECT_EQ(result.success, c.success);
        if (c.success) {
            EXPECT_EQ(result.data, (JSObject{{"k", 1}}));
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->message, c.message);
            EXPECT_EQ(result.error->code, std::optional<std::string>("UNIMPLEMENTED"));
        }
    }
}

// The bridge's one look-up finds what the table and the handlers give apart.
TEST_F(BridgeTest, ARouteIsTheTableEntryAndTheHandlerOfOneName)
{
    // "unexported" has just the entry and "hidden" just the handler, so neither may give a route,
    // while "echo" and "hop" have both.
    for (const char* name : {"echo", "hop", "unexported", "hidden", "checkPermissions", "nope", ""}) {
        SCOPED_TRACE(name);
        const PluginMethod* entry = echo->methodEntry(name);
        const Plugin::Handler* handler = echo->exportedMethod(name);
        const auto route = echo->route(name);
        ASSERT_EQ(route.has_value(), entry != nullptr && handler != nullptr);
        if (route) {
            // Pointers are compared, so the route must refer to the plugin's own entry and
            // handler, not to copies.
            EXPECT_EQ(route->method, entry);
            EXPECT_EQ(route->handler, handler);
        }
    }
}

TEST_F(BridgeTest, MalformedMessagesAreAnsweredNeverDropped)
{
    struct Case {
        std::string text;
        bool hasId;
        std::string reason;
    };
    // An id decides where the complaint goes. With a string or number id the caller gets a
    // rejected call; without one there is nobody to answer, so the reason goes to
    // reportMalformedMessage. The id true counts as none.
    const Case cases[] = {
        {"not json", false, "message is not valid JSON"},
        {"[1,2]", false, "message is not a JSON object"},
        {"{\"plugin\":\"Echo\",\"method\":\"echo\"}", false, "message has no \"id\" (string or number)"},
        {"{\"id\":true,\"plugin\":\"Echo\",\"method\":\"echo\"}", false, "message has no \"id\" (string or number)"},
        {"{\"id\":\"a\",\"method\":\"echo\"}", true, "message has no \"plugin\" string"},
        {"{\"id\":\"b\",\"plugin\":\"Echo\",\"method\":3}", true, "message has no \"method\" string"},
        {"{\"id\":\"c\",\"plugin\":\"Echo\",\"method\":\"echo\",\"options\":[]}", true,
         "\"options\" must be an object"},
    };
    std::vector<std::string> expectedMalformed;
    std::vector<std::string> expectedRejections;
    for (const auto& c : cases) {
        send(c.text);
        (c.hasId ? expectedRejections : expectedMalformed).push_back(c.reason);
    }
    auto results = settle();
    EXPECT_EQ(transport->malformed, expectedMalformed);
    std::vector<std::string> rejections;
    for (const auto& result : results) {
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error->code, std::optional<std::string>("INVALID_MESSAGE"));
        rejections.push_back(result.error->message);
    }
    // Compared as lists, so the rejections must also come in the order the messages were sent.
    EXPECT_EQ(rejections, expectedRejections);
}

TEST_F(BridgeTest, NullOptionsReadAsEmptyAndTheLoadHookRanOnceBeforeAnyCall)
{
    send(R"({"id":1,"plugin":"Echo","method":"echo","options":null})");
    send(R"({"id":2,"plugin":"Echo","method":"echo"})");
    auto results = settle();
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0].data, JSObject{});
    EXPECT_EQ(results[1].data, JSObject{});
    // Two calls were handled, yet load() ran a single time.
    EXPECT_EQ(echo->loads, 1);
    EXPECT_FALSE(echo->ranBeforeLoad);
}

TEST_F(BridgeTest, OnePluginsCallsRunInOrderOnOneWorkerOfItsOwn)
{
    auto other = std::make_shared<EchoPlugin>("Other");
    bridge->registerPlugin(other);
    for (int i = 1; i <= 50; ++i) {
        // Odd numbers go to Echo and even ones to Other, 25 each. The number travels in the
        // options and comes back in the result, which tells below which plugin answered.
        send("{\"id\":" + std::to_string(i) + ",\"plugin\":\"" + (i % 2 ? "Echo" : "Other") +
             "\",\"method\":\"echo\",\"options\":{\"n\":" + std::to_string(i) + "}}");
    }
    auto results = settle();
    ASSERT_EQ(results.size(), 50U);
    std::vector<std::int64_t> echoOrder;
    for (const auto& result : results) {
        auto n = *result.data->at("n").asInteger();
        if (n % 2) {
            echoOrder.push_back(n);
        }
    }
    // Order is promised within one plugin only, so just the odd numbers are checked; how the two
    // plugins' results interleave is left open.
    EXPECT_TRUE(std::is_sorted(echoOrder.begin(), echoOrder.end()));
    EXPECT_EQ(echoOrder.size(), 25U);
    ASSERT_EQ(echo->threads.size(), 25U);
    // All 25 calls must have run on the thread of the first one, which the next two lines tell
    // apart from the test thread and from the other plugin's worker.
    EXPECT_EQ(std::count(echo->threads.begin(), echo->threads.end(), echo->threads.front()), 25);
    EXPECT_NE(echo->threads.front(), std::this_thread::get_id());
    EXPECT_NE(echo->threads.front(), other->threads.front());
}

TEST_F(BridgeTest, WhenIdleWaitsForWorkThatHopsThroughTheMainQueue)
{
    send(R"({"id":1,"plugin":"Echo","method":"hop"})");
    // The "hop" handler returns while its call is still unsettled, so an empty plugin queue is not
    // enough for idle: the bridge has to wait for the answer too.
    auto results = settle();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].data, (JSObject{{"hopped", true}}));
}

TEST_F(BridgeTest, RetainedEventsWaitForTheFirstListenerOthersNeedOne)
{
    echo->notifyListeners("kept", JSObject{{"n", 1}}, true);
    echo->notifyListeners("kept", JSObject{{"n", 2}}, true);
    echo->notifyListeners("dropped", JSObject{{"n", 3}});
    // Nobody listens yet, so nothing has been sent: the two retained events are held back, and n =
    // 3 is lost for good, even though a listener for "dropped" follows.
    EXPECT_TRUE(transport->events.empty());

    send(R"({"id":1,"plugin":"Echo","method":"addListener","options":{"eventName":"kept"}})");
    send(R"({"id":2,"plugin":"Echo","method":"addListener","options":{"eventName":"dropped"}})");
    send(R"({"id":3,"plugin":"Echo","method":"addListener","options":{"eventName":"kept"}})");
    settle();
    ASSERT_EQ(transport->events.size(), 2U);  // once, to the first listener
    EXPECT_EQ(transport->events[0].data, (JSObject{{"n", 1}}));
    EXPECT_EQ(transport->events[1].data, (JSObject{{"n", 2}}));
    EXPECT_TRUE(transport->events[0].retained);

    echo->notifyListeners("dropped", JSObject{{"n", 4}});
    // Read without settling, so with a listener present the event has to reach the transport
    // before notifyListeners returns.
    ASSERT_EQ(transport->events.size(), 3U);
    EXPECT_EQ(transport->events[2].eventName, "dropped");
    EXPECT_FALSE(transport->events[2].retained);

    send(R"({"id":4,"plugin":"Echo","method":"removeListener","options":{"eventName":"dropped"}})");
    echo->notifyListeners("dropped", JSObject{{"n", 5}});
    send(R"({"id":5,"plugin":"Echo","method":"removeAllListeners"})");
    echo->notifyListeners("kept", JSObject{{"n", 6}}, true);
    // Still three: n = 5 came after its listener was removed, and n = 6 after all were. Both
    // removals therefore have to take effect before handleMessage returns. The second event is
    // retained, so it is kept for later and not lost.
    EXPECT_EQ(transport->events.size(), 3U);

    // With no listener left, a retained event waits again for the next one.
    send(R"({"id":6,"plugin":"Echo","method":"addListener","options":{"eventName":"kept"}})");
    auto results = settle();
    ASSERT_EQ(transport->events.size(), 4U);
    EXPECT_EQ(transport->events[3].data, (JSObject{{"n", 6}}));
    for (const auto& result : results) {
        EXPECT_TRUE(result.success);
    }
}

TEST_F(BridgeTest, ListenerCallWithoutEventNameIsRejected)
{
    send(R"({"id":1,"plugin":"Echo","method":"addListener","options":{}})");
    auto results = settle();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].error->message, "addListener needs an \"eventName\" string");
    EXPECT_EQ(results[0].error->code, std::optional<std::string>("INVALID_MESSAGE"));
}

// SetUp has already registered an "Echo", so this is the second one. The name must stay listed
// once, and look-ups must give the newer plugin.
TEST_F(BridgeTest, ALaterPluginOfTheSameNameReplacesTheEarlierOne)
{
    auto replacement = std::make_shared<EchoPlugin>();
    bridge->registerPlugin(replacement);
    EXPECT_EQ(bridge->plugin("Echo"), replacement);
    EXPECT_EQ(bridge->pluginNames(), std::vector<std::string>{"Echo"});
    EXPECT_EQ(replacement->bridge(), bridge);
}

// "keep" is a quick method that leaves its calls to the test to settle.
class KeepingPlugin final : public Plugin {
public:
    KeepingPlugin()
        : Plugin(PluginIdentity{"KeepingPlugin", "Keeping", {PluginMethod("keep", "promise", PluginMethodPace::quick)}})
    {
        // Being quick, the method runs on the calling thread when the queue is idle, so the call
        // is in the list as soon as handleMessage returns. The stored pointer keeps it alive
        // beyond the bridge.
        exportMethod("keep", [this](const PluginCallPtr& call) { kept.push_back(call); });
    }

    std::vector<PluginCallPtr> kept;
};

// A call carries its way back by itself: settled once its bridge is gone, it
// still reaches a transport that lives on, and is dropped when that is gone too.
TEST(BridgeCallTest, ACallSettledAfterItsBridgeIsGoneReachesOnlyALiveTransport)
{
    // Both rounds settle the call after the bridge has gone; they differ only in whether the test
    // still owns the transport.
    for (const bool transportLives : {true, false}) {
        SCOPED_TRACE(transportLives ? "transport lives" : "transport gone");
        auto to = std::make_shared<RecordingTransport>();
        const std::weak_ptr<RecordingTransport> weakTransport = to;
        auto keeping = std::make_shared<KeepingPlugin>();
        std::weak_ptr<Bridge> weakBridge;
        {
            auto bridge = Bridge::create(InstanceConfiguration{}, to);
            weakBridge = bridge;
            bridge->registerPlugin(keeping);
            bridge->handleMessage(std::string_view(R"({"id":"k","plugin":"Keeping","method":"keep","options":{}})"));
        }
        // The plugin and its kept call are both still alive, so this also shows that neither of
        // them owns the bridge.
        EXPECT_TRUE(weakBridge.expired());
        if (!transportLives) {
            to.reset();
        }
        // After the reset, the kept call is all that could still hold the transport. It must not,
        // or a forgotten call would keep the transport alive.
        EXPECT_EQ(weakTransport.expired(), !transportLives);
        ASSERT_EQ(keeping->kept.size(), 1U);
        keeping->kept[0]->resolve(JSObject{{"v", 1}});
        // The call counts as settled even when there is no transport left to take its result.
        EXPECT_TRUE(keeping->kept[0]->isSettled());
        if (transportLives) {
            ASSERT_EQ(to->results.size(), 1U);
            EXPECT_EQ(to->results[0].callbackId, JSValue("k"));
            EXPECT_EQ(to->results[0].data, (JSObject{{"v", 1}}));
        }
    }
}

// "quick" is a quick method; "wait" blocks its queue until the test opens
// the gate. Both note the thread they ran on.
class PacedPlugin final : public Plugin {
public:
    PacedPlugin()
        : Plugin(PluginIdentity{"PacedPlugin", "Paced",
                                {PluginMethod("quick", "promise", PluginMethodPace::quick),
                                 PluginMethod("wait", "promise")}})
    {
        exportMethod("quick", [this](const PluginCallPtr& call) {
            note("quick");
            call->resolve();
        });
        exportMethod("wait", [this](const PluginCallPtr& call) {
            note("wait");
            // If the gate is never opened, the call still resolves after five seconds, so a
            // failing test ends instead of hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!open.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            call->resolve();
        });
    }

    std::vector<std::thread::id> ranOn()
    {
        std::lock_guard lock(mutex);
        return threads;
    }

    std::atomic<bool> open{false};
    // Called with the method's name as it starts running.
    std::function<void(const std::string&)> onRun;

private:
    void note(const std::string& method)
    {
        // Runs outside the mutex, so the hook may call ranOn() without locking the mutex a second
        // time.
        if (onRun) {
            onRun(method);
        }
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
    }

    std::mutex mutex;
    std::vector<std::thread::id> threads;
};

// A quick method skips the queue only when that cannot reorder the plugin's
// answers: the queue has nothing left to run and the sender has nothing behind it.
TEST_F(BridgeTest, AQuickMethodRunsOnTheCallingThreadOnlyWhenItsQueueIsIdle)
{
    struct Case {
        const char* name;
        bool behindAWait;  // a "wait" call of the plugin is still running
        Bridge::Backlog backlog;
        const char* method;
        bool onCallingThread;
    };
    // Three conditions must hold together for the calling thread: a quick method, an idle queue
    // and no backlog. The last three cases each break one of them.
    const Case cases[] = {
        {"quick, idle queue", false, Bridge::Backlog::none, "quick", true},
        {"quick, more calls in hand", false, Bridge::Backlog::waiting, "quick", false},
        {"quick, behind a running call", true, Bridge::Backlog::none, "quick", false},
        {"may block, idle queue", false, Bridge::Backlog::none, "wait", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A plugin, transport and bridge of its own for each case, so the gate starts closed and
        // no earlier thread ids or results are mixed in.
        auto local = std::make_shared<RecordingTransport>();
        auto paced = std::make_shared<PacedPlugin>();
        auto localBridge = Bridge::create(InstanceConfiguration{}, local);
        localBridge->registerPlugin(paced);
        if (c.behindAWait) {
            // The gate is still closed, so this call occupies the queue while the next message is
            // handed over.
            localBridge->handleMessage(std::string_view(R"({"id":"first","plugin":"Paced","method":"wait"})"));
        }
        localBridge->handleMessage(
            std::string_view(std::string(R"({"id":"call","plugin":"Paced","method":")") + c.method + "\"}"),
            c.backlog);
        if (c.onCallingThread) {
            // Run here, the call is answered before handleMessage returns.
            EXPECT_EQ(local->resultCount(), 1U);
        }
        // Opened only now, so that a call sent behind "first" really had to wait. The last case
        // needs it as well, since its own method is "wait".
        paced->open = true;
        bool idle = false;
        localBridge->whenIdle([&] { idle = true; });
        ASSERT_TRUE(test::runMainQueueUntil([&] { return idle; }));

        std::vector<std::string> order;
        for (const auto& result : local->results) {
            order.push_back(*result.callbackId.asString());
        }
        const std::vector<std::string> expected =
            c.behindAWait ? std::vector<std::string>{"first", "call"} : std::vector<std::string>{"call"};
        EXPECT_EQ(order, expected);
        const auto threads = paced->ranOn();
        ASSERT_FALSE(threads.empty());
        // The call under test starts last, so its thread is the last one noted, also when "first"
        // was noted before it.
        EXPECT_EQ(threads.back() == std::this_thread::get_id(), c.onCallingThread);
    }
}

// Counts how deep it is held and how many answers each hold gathered.
class CountingGathering final : public AnswerGathering {
public:
    void hold() override
    {
        std::lock_guard lock(mutex);
        // Only the step from depth 0 to 1 starts a new hold and clears its count; a nested hold
        // adds to the one already open.
        if (depth++ == 0) {
            ++holds;
            answersInHold = 0;
        }
    }
    void release() override
    {
        std::lock_guard lock(mutex);
        --depth;
    }
    void answered()
    {
        std::lock_guard lock(mutex);
        // Answers given outside a hold are not counted, so longestHold speaks only for gathered
        // ones.
        if (depth > 0) {
            longestHold = std::max(longestHold, ++answersInHold);
        }
    }
    int currentDepth()
    {
        std::lock_guard lock(mutex);
        return depth;
    }

    std::mutex mutex;
    int depth = 0;
    int holds = 0;
    int answersInHold = 0;
    int longestHold = 0;
};

// Quick calls queued in a row are answered under a hold, which is let go
// before anything that may block runs and after a bounded number of answers;
// the answers keep their order.
TEST_F(BridgeTest, QueuedQuickCallsAreGatheredNeverAcrossACallThatMayBlock)
{
    auto gathering = std::make_shared<CountingGathering>();
    auto paced = std::make_shared<PacedPlugin>();
    std::vector<int> depthAtWait;  // on the plugin's queue only
    // Set before the plugin is registered, as worker threads read the hook without a lock.
    paced->onRun = [&](const std::string& method) {
        if (method == "wait") {
            depthAtWait.push_back(gathering->currentDepth());
        }
    };
    bridge->registerPlugin(paced);
    bridge->gatherAnswers(gathering);
    transport->onResult = [&] { gathering->answered(); };

    std::vector<std::string> sent;
    // Ids are "0", "1", "2" and so on in sending order, so the sent list doubles as the expected
    // order of answers. The waiting backlog keeps quick calls off the calling thread and in the
    // queue.
    auto call = [&](const std::string& method) {
        sent.push_back(std::to_string(sent.size()));
        bridge->handleMessage(std::string_view(R"({"id":")" + sent.back() + R"(","plugin":"Paced","method":")" +
                                               method + "\"}"),
                              Bridge::Backlog::waiting);
    };
    // All behind the first call, which waits until everything is queued.
    call("wait");
    for (int i = 0; i < 150; ++i) {
        call("quick");
    }
    call("wait");
    call("quick");
    call("quick");
    paced->open = true;
    auto results = settle();

    std::vector<std::string> answered;
    for (const auto& result : results) {
        answered.push_back(*result.callbackId.asString());
    }
    EXPECT_EQ(answered, sent);
    // Every hold must have been paired with a release by the time the bridge is idle.
    EXPECT_EQ(gathering->currentDepth(), 0);
    // One entry for each of the two "wait" calls, both taken at depth 0: the hold opened for the
    // 150 quick calls is released before the second one starts.
    EXPECT_EQ(depthAtWait, (std::vector<int>{0, 0}));
    // 150 quick calls in runs of at most 64, then the two after the second wait.
    EXPECT_GE(gathering->holds, 4);
    // With this limit, 150 answers need at least three holds (64 + 64 + 22), and the closing pair
    // needs a fourth, which is where the minimum above comes from. Holds may end early, so that
    // bound is not exact.
    EXPECT_LE(gathering->longestHold, 64);
}

}  // namespace
}  // namespace vek
