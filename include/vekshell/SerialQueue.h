#pragma once

#include "vekshell/DispatchQueue.h"

#include <memory>
#include <string>
#include <thread>

namespace vek {

// A queue with one worker thread of its own: blocks run one after another, in
// submission order. Destroying the queue lets the worker finish what was
// already submitted; it is joined unless the queue is destroyed by one of its
// own blocks, in which case the worker ends by itself.
class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Block block) override;

    [[nodiscard]] const std::string& label() const noexcept { return label_; }

    // True when called from this queue's worker thread.
    [[nodiscard]] bool isCurrent() const noexcept;

    // True when every block submitted so far has finished running. Only a
    // thread that is the queue's sole submitter can rely on the answer staying
    // true until it submits again.
    [[nodiscard]] bool isIdle() const noexcept;

    struct State;  // the queue's blocks and stop flag, shared with its worker

private:
    std::string label_;
    std::shared_ptr<State> state_;  // shared with the worker, which may outlive us
    std::thread worker_;
};

}  // namespace vek
