#pragma once

#include <functional>

namespace vek {

// A queue that runs blocks asynchronously, in the order they were submitted.
class DispatchQueue {
public:
    using Block = std::function<void()>;

    virtual ~DispatchQueue() = default;

    // Safe to call from any thread.
    virtual void async(Block block) = 0;

    // The process's main queue: the default GLib main context, which is the GTK
    // loop in a window and a plain GMainLoop in the simulator. Everything that
    // touches the application, windows, view controllers or the web view runs here.
    static DispatchQueue& main();
};

}  // namespace vek
