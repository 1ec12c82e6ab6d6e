#include "Platform/Dispatch/SerialQueue.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vek {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Block> blocks;
    bool stopping = false;
    // Blocks submitted and not yet finished; dropped after each block has run,
    // so that a submitter that sees zero also sees what the blocks did.
    std::atomic<std::size_t> unfinished{0};
};

namespace {

void runWorker(const std::shared_ptr<SerialQueue::State>& state, const std::string& label)
{
    // Thread names are limited to 15 characters.
    pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
    for (;;) {
        SerialQueue::Block block;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->blocks.empty(); });
            if (state->blocks.empty()) {
                return;
            }
            block = std::move(state->blocks.front());
            state->blocks.pop_front();
        }
        block();
        // The block is gone before the queue counts as idle: what it held is released.
        block = nullptr;
        state->unfinished.fetch_sub(1, std::memory_order_release);
    }
}

}  // namespace

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>())
{
    worker_ = std::thread([state = state_, label = label_] { runWorker(state, label); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (isCurrent()) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

void SerialQueue::async(Block block)
{
    state_->unfinished.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(state_->mutex);
        state_->blocks.push_back(std::move(block));
    }
    state_->wake.notify_one();
}

bool SerialQueue::isIdle() const noexcept
{
    return state_->unfinished.load(std::memory_order_acquire) == 0;
}

bool SerialQueue::isCurrent() const noexcept
{
    return worker_.get_id() == std::this_thread::get_id();
}

}  // namespace vek
