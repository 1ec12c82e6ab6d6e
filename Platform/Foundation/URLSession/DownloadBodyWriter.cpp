/*
 * Copies received bytes into pooled buffers on the receiver's thread and passes them through a
 * queue to a detached thread that calls the sink. The pool, queue and flags live in a State that
 * both sides own, while the buffer being filled belongs to the receiver alone and needs no lock.
 * Buffers change hands under the mutex, but copying and sink calls happen outside it, so a slow
 * write doesn't block the receiver. Ending sets a flag, after which the thread empties the queue,
 * runs the end handler and exits.
 */
#include "Platform/Foundation/URLSession/DownloadBodyWriter.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vek {

struct DownloadBodyWriter::State {
    // Both sizes are raised to at least 1: append divides by the buffer size, and a pool of no
    // buffers could never accept a byte.
    State(Sink writeTo, WriteObserver writeObserver, Waker receiverWaker, std::size_t size, std::size_t count)
        : sink(std::move(writeTo)), observer(std::move(writeObserver)), bufferSize(std::max<std::size_t>(size, 1)),
          bufferCount(std::max<std::size_t>(count, 1)), waker(std::move(receiverWaker))
    {
    }

    struct Piece {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };

    // Buffers that may still be taken: those given back, and those not made yet.
    [[nodiscard]] std::size_t available() const noexcept { return free.size() + (bufferCount - made); }

    const Sink sink;
    const WriteObserver observer;
    const std::size_t bufferSize;
    const std::size_t bufferCount;

    std::mutex mutex;
    std::condition_variable work;
    // Guarded by mutex.
    Waker waker;
    std::deque<Piece> queued;
    std::vector<std::unique_ptr<char[]>> free;
    // Counts buffers ever allocated and never goes down, since buffers are reused; it stays within
    // bufferCount, so the subtraction in available() can't wrap.
    std::size_t made = 0;
    // True while a piece has left the queue but its buffer is not back in the pool, so an empty
    // queue alone does not mean idle.
    bool writing = false;
    bool ended = false;
    EndHandler then;

    std::atomic<int> error{0};
    // Set when the end drops what is queued.
    std::atomic<bool> dropping{false};
    std::int64_t written = 0;  // the writer's thread only
};

namespace {

void runWriter(const std::shared_ptr<DownloadBodyWriter::State>& state)
{
    pthread_setname_np(pthread_self(), "vek.bodywriter");
    for (;;) {
        DownloadBodyWriter::State::Piece piece;
        {
            std::unique_lock lock(state->mutex);
            // A set end flag doesn't stop the loop while pieces remain, so what was queued before
            // the end is still taken out in order.
            state->work.wait(lock, [&] { return !state->queued.empty() || state->ended; });
            if (state->queued.empty()) {
                break;
            }
            piece = std::move(state->queued.front());
            state->queued.pop_front();
            state->writing = true;
        }
        // After a failure or a drop, pieces skip the sink but still return their buffers, so a
        // waiting receiver is woken and the first error is never overwritten.
        if (!state->dropping.load() && state->error.load() == 0) {
            if (auto written = state->sink({piece.bytes.get(), piece.size}); !written) {
                state->error.store(written.error());
            } else {
                state->written += static_cast<std::int64_t>(piece.size);
                if (state->observer) {
                    state->observer(state->written);
                }
            }
        }
        std::lock_guard lock(state->mutex);
        state->writing = false;
        state->free.push_back(std::move(piece.bytes));
        // Runs under the mutex, so once end() has cleared the waker no call can be under way. A
        // waker that called hasFreeBuffer or append here could deadlock.
        if (state->waker) {
            state->waker();
        }
    }
    DownloadBodyWriter::EndHandler then;
    {
        std::lock_guard lock(state->mutex);
        // Moved out so that the handler runs without the mutex, after the pooled buffers are
        // released.
        then = std::move(state->then);
        state->free.clear();
    }
    if (then) {
        then(state->error.load());
    }
}

}  // namespace

DownloadBodyWriter::DownloadBodyWriter(Sink sink, WriteObserver observer, Waker waker, std::size_t bufferSize,
                                       std::size_t bufferCount)
    : state_(std::make_shared<State>(std::move(sink), std::move(observer), std::move(waker), bufferSize,
                                     bufferCount))
{
    std::thread([state = state_] { runWriter(state); }).detach();
}

DownloadBodyWriter::~DownloadBodyWriter()
{
    if (!ended_) {
        end(false, {});
    }
}

bool DownloadBodyWriter::append(std::span<const char> bytes)
{
    const std::size_t size = state_->bufferSize;
    const std::size_t room = current_ ? size - filled_ : 0;
    // Rounds up to whole buffers beyond the room left in the current one. With size 4, 3 bytes
    // filled and 10 arriving, room is 1 and needed is (9 + 3) / 4 = 3, for pieces of 4, 4 and 1.
    // Checking before any copy is what makes a refusal leave nothing half taken.
    if (bytes.size() > room) {
        // Only this thread takes buffers, so those counted here stay free until taken below.
        const std::size_t needed = (bytes.size() - room + size - 1) / size;
        std::lock_guard lock(state_->mutex);
        if (state_->available() < needed) {
            return false;
        }
    }
    while (!bytes.empty()) {
        if (!current_) {
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->free.empty()) {
                    current_ = std::move(state_->free.back());
                    state_->free.pop_back();
                } else {
                    ++state_->made;
                }
            }
            if (!current_) {
                current_ = std::make_unique_for_overwrite<char[]>(size);
            }
            filled_ = 0;
        }
        const std::size_t taken = std::min(bytes.size(), size - filled_);
        std::memcpy(current_.get() + filled_, bytes.data(), taken);
        filled_ += taken;
        bytes = bytes.subspan(taken);
        // A full buffer is queued at once, so a current buffer kept between calls still has room.
        if (filled_ == size) {
            {
                std::lock_guard lock(state_->mutex);
                state_->queued.push_back({std::move(current_), std::exchange(filled_, 0)});
            }
            state_->work.notify_one();
        }
    }
    return true;
}

bool DownloadBodyWriter::hasFreeBuffer() const
{
    std::lock_guard lock(state_->mutex);
    return state_->available() > 0;
}

void DownloadBodyWriter::flushIfIdle()
{
    if (!current_ || filled_ == 0) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        // While the writer is busy the partial buffer stays here and can go on filling.
        if (!state_->queued.empty() || state_->writing) {
            return;
        }
        state_->queued.push_back({std::move(current_), std::exchange(filled_, 0)});
    }
    state_->work.notify_one();
}

int DownloadBodyWriter::writeError() const noexcept
{
    return state_->error.load();
}

void DownloadBodyWriter::end(bool keep, EndHandler then)
{
    if (ended_) {
        return;
    }
    ended_ = true;
    if (!keep) {
        // Set before the lock is taken, so pieces not yet checked are skipped without waiting; a
        // sink call already running still finishes.
        state_->dropping.store(true);
    }
    {
        std::lock_guard lock(state_->mutex);
        if (keep && current_ && filled_ > 0) {
            state_->queued.push_back({std::move(current_), std::exchange(filled_, 0)});
        }
        state_->waker = nullptr;
        state_->ended = true;
        state_->then = std::move(then);
    }
    state_->work.notify_one();
    current_.reset();
}

}  // namespace vek
