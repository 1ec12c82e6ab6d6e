#pragma once

#include <chrono>

namespace vek {

// A point in time with nanosecond resolution.
using Date = std::chrono::sys_time<std::chrono::nanoseconds>;

[[nodiscard]] inline double timeIntervalSince1970(Date date) noexcept
{
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

}  // namespace vek
