#pragma once

#include "Platform/Dispatch/SerialQueue.h"
#include "Runtime/BridgeProtocol.h"
#include "Runtime/BridgeTransport.h"
#include "Runtime/CallMessage.h"
#include "Runtime/InstanceConfiguration.h"
#include "Runtime/NotificationRouter.h"
#include "Runtime/Plugin.h"

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vek {

// A transport's way of writing several answers at once. The bridge holds it
// while a plugin's queue runs quick calls one after another and releases it
// before anything else runs there, so that nothing waits longer than a run of
// quick calls. Called from the plugins' queues; holds nest.
class AnswerGathering {
public:
    virtual ~AnswerGathering() = default;
    virtual void hold() = 0;
    virtual void release() = 0;
};

// Routes the page's calls to plugins and their answers back. Every plugin has
// its own serial queue: its calls run there, one after another, in arrival
// order; a quick method (PluginMethodPace) runs at once on the calling thread
// when its queue has nothing left to do, which keeps that order. Every message
// is answered: unknown plugins and methods are settled as unimplemented,
// malformed messages with an error. Messages come from one thread.
class Bridge final : public BridgeProtocol, public std::enable_shared_from_this<Bridge> {
public:
    // Makes a plugin attached to a bridge.
    using PluginFactory = std::function<PluginPtr(std::weak_ptr<BridgeProtocol> bridge)>;

    [[nodiscard]] static std::shared_ptr<Bridge> create(InstanceConfiguration config,
                                                        std::shared_ptr<BridgeTransport> transport);
    ~Bridge() override;

    // Creates the plugin, runs its load hook on the calling thread and makes it
    // reachable under its JavaScript name. A later plugin of the same name
    // replaces the earlier one.
    PluginPtr registerPlugin(const PluginFactory& factory);
    // Adopts a plugin made with the plain initializer.
    void registerPlugin(PluginPtr plugin);

    [[nodiscard]] PluginPtr plugin(std::string_view jsName) const;
    [[nodiscard]] std::vector<std::string> pluginNames() const;

    // Whether the sender has further calls in hand behind this one: then even a
    // quick method goes to its queue, which works while the sender reads on.
    enum class Backlog { none, waiting };

    // A message from the page: JSON text, or the value already parsed.
    void handleMessage(std::string_view text, Backlog backlog = Backlog::none);
    void handleMessage(const JSValue& message, Backlog backlog = Backlog::none);
    void handleMessage(JSValue&& message, Backlog backlog = Backlog::none);
    void dispatch(CallMessage message, Backlog backlog = Backlog::none);

    // Runs `done` on the main queue once everything submitted so far to the
    // plugin queues and to the main queue has run, following work those
    // blocks passed on between the queues. Called on the thread messages come from.
    void whenIdle(std::function<void()> done);

    // Forgets the page's listeners (a new page has none); retained events stay.
    void resetListeners();

    void setViewController(std::weak_ptr<UIViewController> viewController);

    // Answers of quick calls in a row on one queue are gathered through `gathering`.
    void gatherAnswers(std::shared_ptr<AnswerGathering> gathering);

    // BridgeProtocol
    [[nodiscard]] std::shared_ptr<UIViewController> viewController() const override;
    [[nodiscard]] const InstanceConfiguration& config() const override { return config_; }
    [[nodiscard]] NotificationRouter& notificationRouter() override { return router_; }
    void triggerEvent(const std::string& pluginJsName, const std::string& eventName, JSObject data,
                      bool retainUntilConsumed) override;
    void log(std::string_view line) override;

    [[nodiscard]] BridgeTransport& transport() const { return *transport_; }

private:
    Bridge(InstanceConfiguration config, std::shared_ptr<BridgeTransport> transport);

    // A quick call handed to a plugin's queue, with its handler (the plugin's).
    struct QuickCall {
        const Plugin::Handler* handler;
        PluginCallPtr call;
    };

    // Quick calls given to a plugin's queue in a row. The sender adds calls
    // while the queue's one block for the lane takes them, so a run of quick
    // calls costs the queue one block, not one each (with its allocation, its
    // lock and its wake-up). The worker closes the lane when it finds it
    // empty; the sender then starts a new one. A block that is no quick call
    // ends the lane for the sender too, so that no call given after that
    // block joins a lane that runs before it.
    struct Lane {
        std::mutex mutex;
        std::vector<QuickCall> calls;  // mutex
        bool closed = false;           // mutex
    };

    // How a plugin's queue runs quick calls in a row and gathers their answers.
    struct Backlogged {
        std::shared_ptr<Lane> lane;  // the sender's: the lane it adds to
        // On the worker only: the calls taken from the lane, and the gathering
        // it holds (the lane's block keeps it alive) with the number of answers
        // since the hold was taken.
        std::vector<QuickCall> running;
        AnswerGathering* held = nullptr;
        int heldCalls = 0;
        // Quick calls answered on the worker. The main thread made them, and frees
        // them too: the worker hands them over at the end of a run (in `returned`,
        // when the main thread has taken the ones before), and the main thread takes
        // them when it next gives the queue a call. So the worker does not free one
        // call's allocations after another into the main thread's malloc arena.
        std::vector<PluginCallPtr> spent;
        std::atomic<std::vector<PluginCallPtr>*> returned{nullptr};

        Backlogged() = default;
        Backlogged(const Backlogged&) = delete;
        Backlogged& operator=(const Backlogged&) = delete;
        ~Backlogged() { delete returned.load(); }
    };

    struct Entry {
        PluginPtr plugin;
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<Backlogged> backlogged;
    };

    [[nodiscard]] PluginCallPtr makeCall(CallMessage message) const;
    void handleParsed(std::expected<CallMessage, MalformedMessage> parsed, Backlog backlog);
    void answerMalformed(MalformedMessage malformed);
    // The listener bookkeeping the bridge answers itself, by method name.
    enum class ListenerMethod { none, add, remove, removeAll };
    [[nodiscard]] static ListenerMethod listenerMethod(std::string_view name);
    void handleListenerCall(const PluginCallPtr& call, ListenerMethod method);
    void drainRound(int roundsLeft, std::function<void()> done);
    // Gives a quick call to its plugin's queue, in the sender's lane.
    static void submitQuick(const Entry& entry, QuickCall quick, const std::shared_ptr<AnswerGathering>& gathering);
    // On the worker: runs the lane's calls until it is empty, under a hold.
    static void runLane(Lane& lane, Backlogged& backlogged, AnswerGathering& gathering);
    // Submits a block that is not a quick call to a plugin's queue; it ends
    // the sender's lane, and lets go of the queue's hold before it runs.
    static void submitOther(const Entry& entry, std::function<void()> block);
    static void letGo(Backlogged& backlogged);
    // On the main thread: frees the calls the worker handed back.
    static void freeReturned(Backlogged& backlogged);

    InstanceConfiguration config_;
    std::shared_ptr<BridgeTransport> transport_;
    NotificationRouter router_;

    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> plugins_;
    std::weak_ptr<UIViewController> viewController_;
    std::shared_ptr<AnswerGathering> gathering_;
    // plugin -> event -> number of listeners
    std::map<std::string, std::map<std::string, int>, std::less<>> listeners_;
    // plugin -> event -> events waiting for their first listener
    std::map<std::string, std::map<std::string, std::vector<JSObject>>, std::less<>> retained_;
};

// The code of a call whose message could not be understood.
inline constexpr const char* invalidMessageCode = "INVALID_MESSAGE";

}  // namespace vek
