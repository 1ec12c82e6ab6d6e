#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace vek::test {

// A value that another thread (a transfer's queue, a plugin's queue) hands to
// the test once; the test waits for it with a time limit.
template <class T>
class Settled {
public:
    void set(T value)
    {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        changed_.notify_all();
    }

    // The value once it is there; none when `limit` passes first.
    [[nodiscard]] std::optional<T> wait(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return value_.has_value(); });
        return value_;
    }

    // The value if it is there already.
    [[nodiscard]] std::optional<T> now()
    {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
};

}  // namespace vek::test
