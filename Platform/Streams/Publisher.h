#pragma once

#include <memory>

#include "Platform/Streams/AnyCancellable.h"
#include "Platform/Streams/Sink.h"
#include "Platform/Streams/Subscriber.h"

namespace vek {

// Produces values of Output and ends with a Completion<Failure>, for each subscriber
// that is attached: receive() gives the subscriber its subscription, and values flow
// only as the subscriber asks for them through it.
template <class Output, class Failure>
class Publisher {
public:
    using SubscriberType = Subscriber<Output, Failure>;

    virtual ~Publisher() = default;
    virtual void receive(std::shared_ptr<SubscriberType> subscriber) const = 0;

    // Attaches a Sink with these callbacks; cancelling (or dropping) the result stops it.
    [[nodiscard]] AnyCancellable sink(typename Sink<Output, Failure>::CompletionHandler receiveCompletion,
                                      typename Sink<Output, Failure>::ValueHandler receiveValue) const
    {
        auto subscriber = std::make_shared<Sink<Output, Failure>>(std::move(receiveCompletion), std::move(receiveValue));
        receive(subscriber);
        return AnyCancellable(std::shared_ptr<Cancellable>(subscriber));
    }
};

}  // namespace vek
