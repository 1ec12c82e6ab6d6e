#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

namespace vek {

// Writes a download's body on a thread of its own, so that receiving the next bytes
// overlaps with writing the last ones, and in large pieces: the receiver copies what
// it gets into buffers of a small pool, and the writer writes each full buffer in one
// call and gives it back to the pool. When every buffer is taken the receiver is told
// so and has to wait until the writer wakes it, which it does each time a buffer is
// free again (or writing has failed).
//
// Its members are called from one thread, the receiver's. The writer's thread ends by
// itself once the end has been handed over and processed, and keeps what it needs
// (the sink, the observers, the pool) alive until then.
class DownloadBodyWriter {
public:
    // Writes all the given bytes where the body goes, or answers errno.
    using Sink = std::function<std::expected<void, int>(std::span<const char> bytes)>;
    // Told on the writer's thread after each successful write: the bytes written so far.
    using WriteObserver = std::function<void(std::int64_t totalBytesWritten)>;
    // Called on the writer's thread, with the writer's lock held, whenever a buffer has
    // gone back to the pool or writing has failed. Must return at once (it should only
    // wake the receiver); it is no longer called once end() has been called.
    using Waker = std::function<void()>;
    // Called once on the writer's thread when the end has been processed: 0, or the
    // errno of the first failed write.
    using EndHandler = std::function<void(int writeError)>;

    DownloadBodyWriter(Sink sink, WriteObserver observer, Waker waker, std::size_t bufferSize,
                       std::size_t bufferCount);
    // Hands over end(false, {}) unless end() was called.
    ~DownloadBodyWriter();

    DownloadBodyWriter(const DownloadBodyWriter&) = delete;
    DownloadBodyWriter& operator=(const DownloadBodyWriter&) = delete;

    // Takes all of `bytes`, or none of them when the pool has too few buffers free for
    // them: then the caller waits for the waker and tries again.
    [[nodiscard]] bool append(std::span<const char> bytes);
    // Whether a buffer is free, so that append of up to one buffer's worth may succeed.
    [[nodiscard]] bool hasFreeBuffer() const;
    // Hands a partly filled buffer over to the writer if it has nothing else to write:
    // a slow transfer reaches its file (and its progress observers) piece by piece,
    // a fast one still in whole buffers.
    void flushIfIdle();
    // The errno of the first write that failed; 0 while none has.
    [[nodiscard]] int writeError() const noexcept;

    // The last call: with `keep`, everything appended is written, then `then` runs;
    // without, what has not been written yet is dropped. The waker is not called again.
    void end(bool keep, EndHandler then);

    struct State;  // the pool, the queue and the writer's flags, shared with its thread

private:
    std::shared_ptr<State> state_;
    // The buffer being filled, and how much of it is.
    std::unique_ptr<char[]> current_;
    std::size_t filled_ = 0;
    bool ended_ = false;
};

}  // namespace vek
