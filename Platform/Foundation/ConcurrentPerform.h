#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace vek {

// Runs work(i) once for every i in [0, iterations): iteration 0 on the calling
// thread, the others on helper threads, and returns when all have run (a
// fork/join of CPU work inside one call). An iteration whose thread cannot be
// started runs on the calling thread after its own.
template <class Work>
void concurrentPerform(std::size_t iterations, const Work& work)
{
    if (iterations == 0) {
        return;
    }
    std::vector<std::size_t> unstarted;
    std::vector<std::jthread> helpers;
    helpers.reserve(iterations - 1);
    for (std::size_t i = 1; i < iterations; ++i) {
        try {
            helpers.emplace_back([&work, i] { work(i); });
        } catch (const std::system_error&) {
            unstarted.push_back(i);
        }
    }
    work(0);
    for (std::size_t i : unstarted) {
        work(i);
    }
    helpers.clear();  // joins
}

// How many threads share `size` units of work, each taking at least `minimum`
// of them: one at least, and no more than `most` or the machine's cores.
[[nodiscard]] inline std::size_t threadsFor(std::size_t size, std::size_t minimum, std::size_t most)
{
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(size / minimum, 1, std::min(cores, most));
}

// Shares [0, size) out among threadsFor(size, minimum, most) threads in slices
// of about equal size, each starting at a multiple of `alignment`, and runs
// work(begin, end) for each slice that is not empty (concurrentPerform).
template <class Work>
void concurrentPerformInSlices(std::size_t size, std::size_t minimum, std::size_t most, std::size_t alignment,
                               const Work& work)
{
    const std::size_t workers = threadsFor(size, minimum, most);
    const std::size_t units = (size + alignment - 1) / alignment;
    const std::size_t slice = (units + workers - 1) / workers * alignment;
    concurrentPerform(workers, [&](std::size_t worker) {
        const std::size_t begin = std::min(size, worker * slice);
        const std::size_t end = std::min(size, begin + slice);
        if (begin < end) {
            work(begin, end);
        }
    });
}

}  // namespace vek
