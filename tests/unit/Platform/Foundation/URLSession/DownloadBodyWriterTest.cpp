#include "Platform/Foundation/URLSession/DownloadBodyWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vek {
namespace {

using namespace std::chrono_literals;

std::string bytesOf(std::size_t n)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>('a' + i % 26);
    }
    return bytes;
}

// Where a writer under test writes to: records each write, can hold writes until
// released, and can fail a write that would take it past a number of bytes.
class FakeSink {
public:
    std::unique_ptr<DownloadBodyWriter> makeWriter(std::size_t bufferSize, std::size_t bufferCount)
    {
        return std::make_unique<DownloadBodyWriter>(
            [this](std::span<const char> bytes) -> std::expected<void, int> {
                std::unique_lock lock(mutex_);
                ++calls;
                changed_.notify_all();
                changed_.wait(lock, [&] { return !held; });
                if (failBeyond && written.size() + bytes.size() > *failBeyond) {
                    return std::unexpected(ENOSPC);
                }
                written.append(bytes.data(), bytes.size());
                writeSizes.push_back(bytes.size());
                return {};
            },
            [this](std::int64_t total) {
                std::lock_guard lock(mutex_);
                totals.push_back(total);
            },
            [this] {
                std::lock_guard lock(mutex_);
                ++wakes;
                changed_.notify_all();
            },
            bufferSize, bufferCount);
    }

    DownloadBodyWriter::EndHandler endHandler()
    {
        return [this](int error) {
            std::lock_guard lock(mutex_);
            ended = error;
            changed_.notify_all();
        };
    }

    void release()
    {
        std::lock_guard lock(mutex_);
        held = false;
        changed_.notify_all();
    }

    // Waits (at most 10 s) until `condition` holds, checked under the lock.
    template <typename Condition>
    bool waitUntil(Condition condition)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return condition(); });
    }

    int wakeCount()
    {
        std::lock_guard lock(mutex_);
        return wakes;
    }

    // Appends `body` in pieces of `piece` bytes, waiting for the writer whenever the
    // pool is taken, as the transfer does.
    void appendAll(DownloadBodyWriter& writer, const std::string& body, std::size_t piece)
    {
        for (std::size_t at = 0; at < body.size(); at += piece) {
            const std::string_view part = std::string_view(body).substr(at, piece);
            for (;;) {
                const int before = wakeCount();
                if (writer.append(part)) {
                    break;
                }
                ASSERT_TRUE(waitUntil([&] { return wakes > before; })) << "the writer never woke the receiver";
            }
        }
    }

    // Guarded by the sink's lock once a writer runs.
    bool held = false;
    std::optional<std::size_t> failBeyond;
    std::string written;
    std::vector<std::size_t> writeSizes;
    std::vector<std::int64_t> totals;
    int calls = 0;
    int wakes = 0;
    std::optional<int> ended;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

TEST(DownloadBodyWriterTest, WritesEveryByteInOrderInWholeBuffers)
{
    struct Case {
        std::size_t bufferSize, bufferCount, piece, total;
    };
    const Case cases[] = {
        {64, 4, 10, 1000},   // not a multiple of the buffer, pieces straddle buffers
        {64, 4, 64, 256},    // exactly full buffers
        {16, 4, 50, 333},    // pieces larger than a buffer take several at once
        {16, 1, 16, 200},    // a pool of one: every piece waits for the last write
        {1024, 2, 7, 100},   // all of it in one part buffer
        {8, 3, 1, 1 << 14},  // many times the pool
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "buffer " << c.bufferSize << " x" << c.bufferCount << ", piece "
                                          << c.piece << ", total " << c.total);
        FakeSink sink;
        auto writer = sink.makeWriter(c.bufferSize, c.bufferCount);
        const std::string body = bytesOf(c.total);
        sink.appendAll(*writer, body, c.piece);
        writer->end(true, sink.endHandler());
        ASSERT_TRUE(sink.waitUntil([&] { return sink.ended.has_value(); }));
        EXPECT_EQ(*sink.ended, 0);
        EXPECT_EQ(sink.written, body);
        ASSERT_FALSE(sink.writeSizes.empty());
        for (std::size_t i = 0; i + 1 < sink.writeSizes.size(); ++i) {
            EXPECT_EQ(sink.writeSizes[i], c.bufferSize) << "write " << i;
        }
        const std::size_t rest = c.total % c.bufferSize;
        EXPECT_EQ(sink.writeSizes.back(), rest == 0 ? c.bufferSize : rest);
        ASSERT_EQ(sink.totals.size(), sink.writeSizes.size());
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < sink.totals.size(); ++i) {
            sum += static_cast<std::int64_t>(sink.writeSizes[i]);
            EXPECT_EQ(sink.totals[i], sum);
        }
        EXPECT_EQ(sink.totals.back(), static_cast<std::int64_t>(c.total));
    }
}

TEST(DownloadBodyWriterTest, TakesNothingWhileEveryBufferWaitsAndGoesOnOnceOneIsFree)
{
    FakeSink sink;
    sink.held = true;
    auto writer = sink.makeWriter(8, 2);
    const std::string body = bytesOf(30);
    ASSERT_TRUE(writer->append(std::string_view(body).substr(0, 8)));
    ASSERT_TRUE(writer->append(std::string_view(body).substr(8, 6)));
    // The second buffer has room for 2 of these 9 bytes, and no third buffer is there.
    EXPECT_FALSE(writer->append(std::string_view(body).substr(14, 9)));
    EXPECT_FALSE(writer->hasFreeBuffer());
    sink.release();
    ASSERT_TRUE(sink.waitUntil([&] { return sink.wakes > 0; }));
    EXPECT_TRUE(writer->hasFreeBuffer());
    sink.appendAll(*writer, body.substr(14), 9);
    writer->end(true, sink.endHandler());
    ASSERT_TRUE(sink.waitUntil([&] { return sink.ended.has_value(); }));
    EXPECT_EQ(sink.written, body) << "a refused append took none of its bytes";
}

TEST(DownloadBodyWriterTest, AFailedWriteEndsWritingAndWakesTheReceiver)
{
    FakeSink sink;
    sink.held = true;
    sink.failBeyond = 10;
    auto writer = sink.makeWriter(8, 4);
    const std::string body = bytesOf(32);
    ASSERT_TRUE(writer->append(body));
    EXPECT_EQ(writer->writeError(), 0);
    sink.release();
    ASSERT_TRUE(sink.waitUntil([&] { return sink.wakes >= 2; }));
    EXPECT_EQ(writer->writeError(), ENOSPC);
    writer->end(true, sink.endHandler());
    ASSERT_TRUE(sink.waitUntil([&] { return sink.ended.has_value(); }));
    EXPECT_EQ(*sink.ended, ENOSPC);
    EXPECT_EQ(sink.written, body.substr(0, 8));
    EXPECT_EQ(sink.calls, 2) << "buffers after the failed one are not written";
    EXPECT_EQ(sink.totals, std::vector<std::int64_t>{8});
}

TEST(DownloadBodyWriterTest, AnEndThatKeepsNothingDropsWhatWaits)
{
    FakeSink sink;
    sink.held = true;
    auto writer = sink.makeWriter(8, 4);
    ASSERT_TRUE(writer->append(bytesOf(30)));  // one buffer in the sink, two queued, a part one
    ASSERT_TRUE(sink.waitUntil([&] { return sink.calls == 1; }));
    writer->end(false, sink.endHandler());
    sink.release();
    ASSERT_TRUE(sink.waitUntil([&] { return sink.ended.has_value(); }));
    EXPECT_EQ(*sink.ended, 0);
    EXPECT_EQ(sink.written, bytesOf(8)) << "only the write under way when it ended";
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.wakes, 0) << "no wake after the end";
}

TEST(DownloadBodyWriterTest, APartBufferGoesOutOnlyWhenTheWriterHasNothingElse)
{
    FakeSink sink;
    sink.held = true;
    auto writer = sink.makeWriter(8, 4);
    ASSERT_TRUE(writer->append(bytesOf(11)));
    ASSERT_TRUE(sink.waitUntil([&] { return sink.calls == 1; }));
    writer->flushIfIdle();  // busy: the 3 bytes stay
    sink.release();
    ASSERT_TRUE(sink.waitUntil([&] { return sink.wakes == 1; }));
    EXPECT_EQ(sink.writeSizes, std::vector<std::size_t>{8});
    writer->flushIfIdle();
    // The observer hears of a write after it: once it has, both are recorded.
    ASSERT_TRUE(sink.waitUntil([&] { return sink.totals.size() == 2; }));
    EXPECT_EQ(sink.writeSizes, (std::vector<std::size_t>{8, 3}));
    EXPECT_EQ(sink.totals.back(), 11);
    writer->end(true, sink.endHandler());
    ASSERT_TRUE(sink.waitUntil([&] { return sink.ended.has_value(); }));
    EXPECT_EQ(sink.written, bytesOf(11));
}

}  // namespace
}  // namespace vek
