#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Platform/Streams/Cancellable.h"
#include "Platform/Streams/Completion.h"
#include "Platform/Streams/Subscriber.h"

namespace vek {

// A subscriber that asks for unlimited values as soon as it is subscribed and hands
// each value and the completion to its callbacks. It lets go of its subscription on
// completion or cancellation; anything that arrives after that is ignored.
template <class Input, class Failure>
class Sink final : public Subscriber<Input, Failure>, public Cancellable {
public:
    using CompletionHandler = std::function<void(const Completion<Failure>&)>;
    using ValueHandler = std::function<void(Input)>;

    Sink(CompletionHandler receiveCompletion, ValueHandler receiveValue)
        : receiveCompletion_(std::move(receiveCompletion)), receiveValue_(std::move(receiveValue))
    {
    }

    void receive(std::shared_ptr<Subscription> subscription) override
    {
        if (subscription_ || ended_) {
            subscription->cancel();  // one subscription per sink
            return;
        }
        subscription_ = subscription;
        subscription->request(Demand::unlimited());
    }

    Demand receive(Input value) override
    {
        if (!ended_ && receiveValue_) {
            receiveValue_(std::move(value));
        }
        return Demand::none();
    }

    void receive(const Completion<Failure>& completion) override
    {
        if (ended_) {
            return;
        }
        ended_ = true;
        subscription_.reset();
        if (auto handler = std::exchange(receiveCompletion_, nullptr)) {
            handler(completion);
        }
        receiveValue_ = nullptr;
    }

    void cancel() override
    {
        if (ended_) {
            return;
        }
        ended_ = true;
        if (auto subscription = std::exchange(subscription_, nullptr)) {
            subscription->cancel();
        }
        receiveCompletion_ = nullptr;
        receiveValue_ = nullptr;
    }

private:
    CompletionHandler receiveCompletion_;
    ValueHandler receiveValue_;
    std::shared_ptr<Subscription> subscription_;
    bool ended_ = false;
};

}  // namespace vek
