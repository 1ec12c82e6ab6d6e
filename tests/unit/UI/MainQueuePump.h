#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace vek::test {

// Runs the main queue (the default GLib context) until `done` holds or five
// seconds pass; returns `done()`.
inline bool runMainQueueUntil(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}

}  // namespace vek::test
