#pragma once

#include <memory>

#include "Platform/Streams/Completion.h"
#include "Platform/Streams/Demand.h"
#include "Platform/Streams/Subscription.h"

namespace vek {

// Receives, in this order: its subscription once, then values (each answered with the
// further demand), then at most one completion.
template <class Input, class Failure>
class Subscriber {
public:
    virtual ~Subscriber() = default;
    virtual void receive(std::shared_ptr<Subscription> subscription) = 0;
    [[nodiscard]] virtual Demand receive(Input value) = 0;
    virtual void receive(const Completion<Failure>& completion) = 0;
};

}  // namespace vek
