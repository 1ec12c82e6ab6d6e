#pragma once

namespace vek {

// Something whose work can be stopped.
class Cancellable {
public:
    virtual ~Cancellable() = default;
    virtual void cancel() = 0;
};

}  // namespace vek
