#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace vek::test {

// Runs the main queue (the default GLib context) until `done` holds or `limit`
// passes; returns `done()`.
inline bool runMainQueueUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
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
