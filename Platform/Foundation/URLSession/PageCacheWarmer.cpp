#include "Platform/Foundation/URLSession/PageCacheWarmer.h"

#include "Platform/Foundation/ConcurrentPerform.h"
#include "Platform/Foundation/UniqueFd.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace vek {

struct PageCacheWarmer::State {
    explicit State(int duplicate) : fd(duplicate) {}

    struct Part {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    const UniqueFd fd;
    std::mutex mutex;
    std::condition_variable asked;
    // Guarded by mutex.
    std::deque<Part> parts;
    bool stopped = false;
};

namespace {

// Helpers for each part, the warming thread included; more of them contend with
// the writer for the file's page cache instead of overlapping its faults.
constexpr std::size_t mostHelpers = 4;
constexpr std::size_t sliceMinimum = std::size_t{4} << 20;

void warmPart(int fd, PageCacheWarmer::State::Part part)
{
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t start = part.offset / page * page;
    const auto length = static_cast<std::size_t>(part.offset + part.length - start);
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    if (mapped == MAP_FAILED) {
        return;
    }
    auto* memory = static_cast<char*>(mapped);
    // A page past the file's end (it may have been cut meanwhile) fails the call
    // with EFAULT; it raises no signal.
    concurrentPerformInSlices(length, sliceMinimum, mostHelpers, static_cast<std::size_t>(page),
                              [memory](std::size_t begin, std::size_t end) {
                                  (void)madvise(memory + begin, end - begin, MADV_POPULATE_READ);
                              });
    munmap(mapped, length);
}

void runWarmer(const std::shared_ptr<PageCacheWarmer::State>& state)
{
    pthread_setname_np(pthread_self(), "vek.cachewarmer");
    for (;;) {
        PageCacheWarmer::State::Part part;
        {
            std::unique_lock lock(state->mutex);
            state->asked.wait(lock, [&] { return !state->parts.empty() || state->stopped; });
            if (state->stopped) {
                return;
            }
            part = state->parts.front();
            state->parts.pop_front();
        }
        warmPart(state->fd.get(), part);
    }
}

}  // namespace

PageCacheWarmer::PageCacheWarmer(int fd)
    : state_(std::make_shared<State>(::fcntl(fd, F_DUPFD_CLOEXEC, 0)))
{
    // Without a descriptor or a thread, the writes take the pages.
    if (!state_->fd) {
        state_.reset();
        return;
    }
    try {
        std::thread([state = state_] { runWarmer(state); }).detach();
    } catch (const std::system_error&) {
        state_.reset();
    }
}

PageCacheWarmer::~PageCacheWarmer()
{
    if (!state_) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        state_->parts.clear();
    }
    state_->asked.notify_one();
}

void PageCacheWarmer::warm(std::uint64_t offset, std::uint64_t length)
{
    if (!state_ || length == 0) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->parts.push_back({offset, length});
    }
    state_->asked.notify_one();
}

}  // namespace vek
