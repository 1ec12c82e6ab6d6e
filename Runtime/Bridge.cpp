#include "Runtime/Bridge.h"

#include "Platform/Dispatch/DispatchQueue.h"

#include <atomic>
#include <memory>
#include <utility>

namespace vek {

std::shared_ptr<Bridge> Bridge::create(InstanceConfiguration config, std::shared_ptr<BridgeTransport> transport)
{
    return std::shared_ptr<Bridge>(new Bridge(std::move(config), std::move(transport)));
}

Bridge::Bridge(InstanceConfiguration config, std::shared_ptr<BridgeTransport> transport)
    : config_(std::move(config)), transport_(std::move(transport))
{
}

Bridge::~Bridge() = default;

PluginPtr Bridge::registerPlugin(const PluginFactory& factory)
{
    PluginPtr plugin = factory(weak_from_this());
    registerPlugin(plugin);
    return plugin;
}

void Bridge::registerPlugin(PluginPtr plugin)
{
    if (!plugin) {
        return;
    }
    if (!plugin->bridge()) {
        plugin->attach(weak_from_this(), plugin->identifier(), plugin->jsName());
    }
    // The load hook runs before the plugin can be reached, so no call can overtake it.
    plugin->load();
    auto queue = std::make_shared<SerialQueue>(plugin->jsName());
    // The name is taken before `plugin` is moved into the entry.
    std::string name = plugin->jsName();
    std::lock_guard lock(mutex_);
    plugins_.insert_or_assign(std::move(name),
                              Entry{std::move(plugin), std::move(queue), std::make_shared<Backlogged>()});
}

PluginPtr Bridge::plugin(std::string_view jsName) const
{
    std::lock_guard lock(mutex_);
    auto it = plugins_.find(jsName);
    return it == plugins_.end() ? nullptr : it->second.plugin;
}

std::vector<std::string> Bridge::pluginNames() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, entry] : plugins_) {
        names.push_back(name);
    }
    return names;
}

void Bridge::handleMessage(std::string_view text, Backlog backlog)
{
    handleParsed(parseCallMessage(text), backlog);
}

void Bridge::handleMessage(const JSValue& message, Backlog backlog)
{
    handleParsed(parseCallMessage(message), backlog);
}

void Bridge::handleMessage(JSValue&& message, Backlog backlog)
{
    handleParsed(parseCallMessage(std::move(message)), backlog);
}

void Bridge::handleParsed(std::expected<CallMessage, MalformedMessage> parsed, Backlog backlog)
{
    if (parsed) {
        dispatch(std::move(*parsed), backlog);
    } else {
        answerMalformed(std::move(parsed.error()));
    }
}

void Bridge::answerMalformed(MalformedMessage malformed)
{
    if (malformed.callbackId.isNull()) {
        transport_->reportMalformedMessage(std::move(malformed.reason));
        return;
    }
    CallResult result;
    result.callbackId = std::move(malformed.callbackId);
    result.success = false;
    result.error = CallError{std::move(malformed.reason), std::string(invalidMessageCode), std::nullopt, std::nullopt};
    transport_->sendResult(std::move(result));
}

namespace {

// A call and its way back in one allocation. The responder refers to the
// transport beside it rather than holding a copy: a pointer fits inside the
// std::function, a weak_ptr would take an allocation of its own.
struct RoutedCall {
    std::weak_ptr<BridgeTransport> transport;
    PluginCall call;

    RoutedCall(std::weak_ptr<BridgeTransport> to, CallMessage&& message)
        : transport(std::move(to)),
          call(std::move(message.callbackId), std::move(message.pluginName), std::move(message.methodName),
               std::move(message.options), [back = &transport](CallResult&& result) {
                   if (auto t = back->lock()) {
                       t->sendResult(std::move(result));
                   }
               })
    {
    }
};

}  // namespace

Bridge::ListenerMethod Bridge::listenerMethod(std::string_view name)
{
    using namespace std::string_view_literals;
    if (name == "addListener"sv) {
        return ListenerMethod::add;
    }
    if (name == "removeListener"sv) {
        return ListenerMethod::remove;
    }
    return name == "removeAllListeners"sv ? ListenerMethod::removeAll : ListenerMethod::none;
}

PluginCallPtr Bridge::makeCall(CallMessage message) const
{
    auto routed = std::make_shared<RoutedCall>(transport_, std::move(message));
    PluginCall* call = &routed->call;
    call->setTakesStreamedStrings(transport_->takesStreamedStrings());
    return PluginCallPtr(std::move(routed), call);
}

void Bridge::dispatch(CallMessage message, Backlog backlog)
{
    auto call = makeCall(std::move(message));
    const ListenerMethod listener = listenerMethod(call->methodName());
    // Found under the lock; the queue and its lane are copied only for a call
    // that goes to the queue. One run here keeps just the plugin (whose handler
    // it is) alive.
    bool known = false;
    std::optional<Plugin::Route> route;
    bool runHere = false;
    PluginPtr plugin;
    Entry entry;
    std::shared_ptr<AnswerGathering> gathering;
    {
        std::lock_guard lock(mutex_);
        auto it = plugins_.find(call->pluginName());
        if (it != plugins_.end()) {
            const Entry& found = it->second;
            known = true;
            if (listener == ListenerMethod::none) {
                route = found.plugin->route(call->methodName());
                // An idle queue has answered every earlier call of the plugin, and only
                // this thread gives it more: running here keeps the order of answers.
                runHere = route && backlog == Backlog::none && route->method->pace == PluginMethodPace::quick &&
                          found.queue->isIdle();
            }
            if (runHere) {
                plugin = found.plugin;
            } else if (listener == ListenerMethod::none) {
                entry = found;
                gathering = gathering_;
            }
        }
    }
    if (!known) {
        call->unimplemented("\"" + call->pluginName() + "\" plugin is not implemented on linux");
        return;
    }
    if (listener != ListenerMethod::none) {
        handleListenerCall(call, listener);
        return;
    }
    if (runHere) {
        (*route->handler)(call);
        return;
    }
    if (!route) {
        // Answered from the plugin's queue like its other calls, so that the page gets
        // this plugin's answers in the order it made the calls.
        submitOther(entry, [call] {
            call->unimplemented("\"" + call->pluginName() + "." + call->methodName() + "()\" is not implemented on linux");
        });
        return;
    }
    const Plugin::Handler* handler = route->handler;
    if (route->method->pace != PluginMethodPace::quick || !gathering) {
        submitOther(entry, [plugin = entry.plugin, handler, call] {
            // `handler` belongs to `plugin`, which this block keeps alive.
            (*handler)(call);
        });
        return;
    }
    submitQuick(entry, QuickCall{handler, std::move(call)}, gathering);
}

void Bridge::submitQuick(const Entry& entry, QuickCall quick, const std::shared_ptr<AnswerGathering>& gathering)
{
    Backlogged& backlogged = *entry.backlogged;
    freeReturned(backlogged);
    if (backlogged.lane) {
        std::lock_guard lock(backlogged.lane->mutex);
        if (!backlogged.lane->closed) {
            backlogged.lane->calls.push_back(std::move(quick));
            return;
        }
    }
    auto lane = std::make_shared<Lane>();
    lane->calls.push_back(std::move(quick));
    backlogged.lane = lane;
    entry.queue->async([plugin = entry.plugin, lane, backlogged = entry.backlogged, gathering] {
        // The handlers belong to `plugin`, which this block keeps alive.
        runLane(*lane, *backlogged, *gathering);
    });
}

void Bridge::runLane(Lane& lane, Backlogged& backlogged, AnswerGathering& gathering)
{
    // A long run is cut now and then so that the reader gets its answers as they come.
    constexpr int longestRun = 64;
    for (;;) {
        {
            std::lock_guard lock(lane.mutex);
            if (lane.calls.empty()) {
                lane.closed = true;
                break;
            }
            // The sender keeps adding to the emptied vector, with its room.
            std::swap(lane.calls, backlogged.running);
        }
        // Held on while more quick calls are in hand; let go before the lane
        // closes, and so before any other block of the queue runs.
        for (QuickCall& quick : backlogged.running) {
            if (!backlogged.held) {
                gathering.hold();
                backlogged.held = &gathering;
                backlogged.heldCalls = 0;
            }
            (*quick.handler)(quick.call);
            backlogged.spent.push_back(std::move(quick.call));
            if (++backlogged.heldCalls >= longestRun) {
                letGo(backlogged);
            }
        }
        backlogged.running.clear();
    }
    letGo(backlogged);
}

void Bridge::submitOther(const Entry& entry, std::function<void()> block)
{
    entry.backlogged->lane = nullptr;
    entry.queue->async([backlogged = entry.backlogged, block = std::move(block)] {
        letGo(*backlogged);
        block();
    });
}

void Bridge::letGo(Backlogged& backlogged)
{
    if (AnswerGathering* held = std::exchange(backlogged.held, nullptr)) {
        held->release();
    }
    if (backlogged.spent.empty()) {
        return;
    }
    auto batch = std::make_unique<std::vector<PluginCallPtr>>(std::exchange(backlogged.spent, {}));
    std::vector<PluginCallPtr>* none = nullptr;
    if (backlogged.returned.compare_exchange_strong(none, batch.get(), std::memory_order_release,
                                                    std::memory_order_relaxed)) {
        (void)batch.release();
    } else {
        // The main thread has not taken the last batch yet: these go with the next one.
        backlogged.spent = std::move(*batch);
    }
}

void Bridge::freeReturned(Backlogged& backlogged)
{
    if (backlogged.returned.load(std::memory_order_relaxed) != nullptr) {
        delete backlogged.returned.exchange(nullptr, std::memory_order_acquire);
    }
}

void Bridge::handleListenerCall(const PluginCallPtr& call, ListenerMethod method)
{
    const std::string& plugin = call->pluginName();
    if (method == ListenerMethod::removeAll) {
        {
            std::lock_guard lock(mutex_);
            listeners_.erase(plugin);
        }
        call->resolve();
        return;
    }
    auto eventName = call->getString("eventName");
    if (!eventName) {
        call->reject(call->methodName() + " needs an \"eventName\" string", std::string(invalidMessageCode));
        return;
    }
    std::vector<JSObject> waiting;
    {
        std::lock_guard lock(mutex_);
        int& count = listeners_[plugin][*eventName];
        if (method == ListenerMethod::add) {
            ++count;
            auto& byEvent = retained_[plugin];
            if (auto it = byEvent.find(*eventName); it != byEvent.end()) {
                waiting = std::move(it->second);
                byEvent.erase(it);
            }
        } else if (count > 0) {
            --count;
        }
    }
    call->resolve();
    for (auto& data : waiting) {
        transport_->sendEvent(PluginEvent{plugin, *eventName, std::move(data), true});
    }
}

void Bridge::triggerEvent(const std::string& pluginJsName, const std::string& eventName, JSObject data,
                          bool retainUntilConsumed)
{
    {
        std::lock_guard lock(mutex_);
        auto plugin = listeners_.find(pluginJsName);
        const bool listened = plugin != listeners_.end() && plugin->second.contains(eventName) &&
                              plugin->second.at(eventName) > 0;
        if (!listened) {
            if (retainUntilConsumed) {
                retained_[pluginJsName][eventName].push_back(std::move(data));
            }
            return;
        }
    }
    transport_->sendEvent(PluginEvent{pluginJsName, eventName, std::move(data), retainUntilConsumed});
}

void Bridge::resetListeners()
{
    std::lock_guard lock(mutex_);
    listeners_.clear();
}

void Bridge::log(std::string_view line)
{
    transport_->log(line);
}

void Bridge::gatherAnswers(std::shared_ptr<AnswerGathering> gathering)
{
    std::lock_guard lock(mutex_);
    gathering_ = std::move(gathering);
}

void Bridge::setViewController(std::weak_ptr<UIViewController> viewController)
{
    std::lock_guard lock(mutex_);
    viewController_ = std::move(viewController);
}

std::shared_ptr<UIViewController> Bridge::viewController() const
{
    std::lock_guard lock(mutex_);
    return viewController_.lock();
}

void Bridge::whenIdle(std::function<void()> done)
{
    // Work can bounce between the queues (a handler posts to the main queue,
    // which answers on a plugin queue); a few rounds follow such chains.
    drainRound(3, std::move(done));
}

void Bridge::drainRound(int roundsLeft, std::function<void()> done)
{
    std::vector<Entry> queues;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, entry] : plugins_) {
            queues.push_back(entry);
        }
    }
    auto self = shared_from_this();
    auto afterQueues = [self, roundsLeft, done = std::move(done)]() mutable {
        DispatchQueue::main().async([self, roundsLeft, done = std::move(done)]() mutable {
            if (roundsLeft > 1) {
                self->drainRound(roundsLeft - 1, std::move(done));
            } else {
                done();
            }
        });
    };
    if (queues.empty()) {
        afterQueues();
        return;
    }
    auto pending = std::make_shared<std::atomic<std::size_t>>(queues.size());
    auto finish = std::make_shared<decltype(afterQueues)>(std::move(afterQueues));
    for (const auto& entry : queues) {
        submitOther(entry, [pending, finish] {
            if (pending->fetch_sub(1) == 1) {
                (*finish)();
            }
        });
    }
}

}  // namespace vek
