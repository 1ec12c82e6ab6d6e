#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace vek {

// Counts the simulator's work that runs outside the queues it drains — a
// download on a transfer thread of its own — so that a flush and the end of
// the input can wait for it. Any thread may begin or end a piece of work.
class WorkInFlight {
public:
    void began();
    void ended();

    // Posts `done` to the main queue once no work is running (at once when none is).
    void whenNone(std::function<void()> done);

    [[nodiscard]] bool isRunning() const;

private:
    mutable std::mutex mutex_;
    std::size_t running_ = 0;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace vek
