#pragma once

#include "Platform/Streams/Cancellable.h"
#include "Platform/Streams/Demand.h"

namespace vek {

// The link between a publisher and one subscriber: the subscriber asks for values
// through it and cancels through it.
class Subscription : public Cancellable {
public:
    virtual void request(Demand demand) = 0;
};

}  // namespace vek
