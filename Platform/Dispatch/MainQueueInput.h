#pragma once

#include <functional>
#include <memory>

namespace vek {

// Watches a descriptor from the main queue: `onReadable` runs there each time
// the descriptor has input, has reached its end, has failed or is no open
// descriptor at all, so that a read of it does not block. Reading on the main
// queue itself spares every line a hand-over from a reader thread. Create and
// destroy it on the main queue, not from its own handler.
class MainQueueInput {
public:
    // Returns false to stop watching (at the end of the input).
    using Handler = std::function<bool()>;

    // `fd` stays the caller's: the watch neither reads nor closes it.
    MainQueueInput(int fd, Handler onReadable);
    ~MainQueueInput();

    MainQueueInput(const MainQueueInput&) = delete;
    MainQueueInput& operator=(const MainQueueInput&) = delete;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};

}  // namespace vek
