#include "Platform/Dispatch/DispatchQueue.h"
#include "Runtime/Bridge.h"
#include "tests/unit/Support/MainQueuePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace vek {
namespace {

class RecordingTransport final : public BridgeTransport {
public:
    void sendResult(CallResult result) override
    {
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
    explicit EchoPlugin(std::string jsName = "Echo")
        : Plugin(PluginIdentity{jsName + "Plugin", jsName,
                                {PluginMethod("echo", "promise"), PluginMethod("hop", "promise"),
                                 PluginMethod("unexported", "promise")}})
    {
        exportMethod("echo", [this](const PluginCallPtr& call) {
            threads.push_back(std::this_thread::get_id());
            ranBeforeLoad = ranBeforeLoad || loads == 0;
            call->resolve(call->options());
        });
        exportMethod("hop", [](const PluginCallPtr& call) {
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
    std::shared_ptr<Bridge> bridge = Bridge::create(InstanceConfiguration{}, transport);
    std::shared_ptr<EchoPlugin> echo = std::make_shared<EchoPlugin>();

    void SetUp() override { bridge->registerPlugin(echo); }

    // Waits for whenIdle, then returns the results so far.
    std::vector<CallResult> settle()
    {
        bool idle = false;
        bridge->whenIdle([&] { idle = true; });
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

TEST_F(BridgeTest, MalformedMessagesAreAnsweredNeverDropped)
{
    struct Case {
        std::string text;
        bool hasId;
        std::string reason;
    };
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
    EXPECT_EQ(echo->loads, 1);
    EXPECT_FALSE(echo->ranBeforeLoad);
}

TEST_F(BridgeTest, OnePluginsCallsRunInOrderOnOneWorkerOfItsOwn)
{
    auto other = std::make_shared<EchoPlugin>("Other");
    bridge->registerPlugin(other);
    for (int i = 1; i <= 50; ++i) {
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
    EXPECT_TRUE(std::is_sorted(echoOrder.begin(), echoOrder.end()));
    EXPECT_EQ(echoOrder.size(), 25U);
    ASSERT_EQ(echo->threads.size(), 25U);
    EXPECT_EQ(std::count(echo->threads.begin(), echo->threads.end(), echo->threads.front()), 25);
    EXPECT_NE(echo->threads.front(), std::this_thread::get_id());
    EXPECT_NE(echo->threads.front(), other->threads.front());
}

TEST_F(BridgeTest, WhenIdleWaitsForWorkThatHopsThroughTheMainQueue)
{
    send(R"({"id":1,"plugin":"Echo","method":"hop"})");
    auto results = settle();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].data, (JSObject{{"hopped", true}}));
}

TEST_F(BridgeTest, RetainedEventsWaitForTheFirstListenerOthersNeedOne)
{
    echo->notifyListeners("kept", JSObject{{"n", 1}}, true);
    echo->notifyListeners("kept", JSObject{{"n", 2}}, true);
    echo->notifyListeners("dropped", JSObject{{"n", 3}});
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
    ASSERT_EQ(transport->events.size(), 3U);
    EXPECT_EQ(transport->events[2].eventName, "dropped");
    EXPECT_FALSE(transport->events[2].retained);

    send(R"({"id":4,"plugin":"Echo","method":"removeListener","options":{"eventName":"dropped"}})");
    echo->notifyListeners("dropped", JSObject{{"n", 5}});
    send(R"({"id":5,"plugin":"Echo","method":"removeAllListeners"})");
    echo->notifyListeners("kept", JSObject{{"n", 6}}, true);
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

TEST_F(BridgeTest, ALaterPluginOfTheSameNameReplacesTheEarlierOne)
{
    auto replacement = std::make_shared<EchoPlugin>();
    bridge->registerPlugin(replacement);
    EXPECT_EQ(bridge->plugin("Echo"), replacement);
    EXPECT_EQ(bridge->pluginNames(), std::vector<std::string>{"Echo"});
    EXPECT_EQ(replacement->bridge(), bridge);
}

}  // namespace
}  // namespace vek
