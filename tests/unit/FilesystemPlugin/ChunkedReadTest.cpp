/*
 * Checks reading a file in pieces, from the arithmetic for the piece size up to the results a
 * plugin call receives. The fixture runs readFileInChunks on sandbox files and returns the results
 * as one list: pieces with keep-alive set, then an empty one with it cleared, or a failure
 * instead. Without an encoding the pieces are base64 and the size is raised to a multiple of
 * three; with one it is used as given. The last test drives the executor directly to check
 * ownership after the stream.
 */
#include "FilesystemPlugin/FilesystemOperationExecutor.h"
#include "FilesystemPlugin/FilesystemPlugin.h"
#include "Runtime/Base64/Base64.h"

#include "tests/unit/FilesystemPlugin/SandboxedPluginTest.h"

#include <gtest/gtest.h>

#include <limits>

namespace vek {
namespace {

using test::CallRecorder;

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// The expected values follow n / 3 * 3 + 3 with division truncating toward zero: 4 gives 3 + 3 =
// 6, 3 also gives 6, and -4 gives -3 + 3 = 0. int64Max - 1 is itself a multiple of three, so
// adding 3 would overflow and there is no result.
TEST(ChunkSizeTest, Base64ReadsAskForWholeGroupsOfThreeBytes)
{
    const auto bytes = VEKFILEEncoding::byteBuffer();
    const std::pair<std::int64_t, std::optional<std::int64_t>> cases[] = {
        {0, 3},
        {1, 3},
        {2, 3},
        {3, 6},
        {4, 6},
        {6, 9},
        {-1, 3},
        {-2, 3},
        {-3, 0},
        {-4, 0},
        {-6, -3},
        {int64Max - 2, int64Max - 1},
        {int64Max - 1, std::nullopt},  // would pass the largest 64-bit value
        {int64Max, std::nullopt},
        {int64Min, int64Min + 5},
    };
    for (const auto& [chunkSize, expected] : cases) {
        EXPECT_EQ(FilesystemOperationExecutor::adjustedChunkSize(chunkSize, bytes), expected) << chunkSize;
    }
    // Sizes for text pass through unchanged, even zero, negatives and both limits.
    for (const std::int64_t chunkSize : {int64Min, std::int64_t{-3}, std::int64_t{0}, std::int64_t{4}, int64Max}) {
        EXPECT_EQ(FilesystemOperationExecutor::adjustedChunkSize(
                      chunkSize, VEKFILEEncoding::string(VEKFILEStringEncoding::utf8)),
                  chunkSize);
    }
}

class ChunkedReadTest : public test::SandboxedPluginTest {
protected:
    std::vector<CallResult> read(JSObject options)
    {
        return callInDocuments(&FilesystemPlugin::readFileInChunks, "readFileInChunks", std::move(options));
    }
};

TEST_F(ChunkedReadTest, PiecesThenEndMarkerWithTheirKeepAliveFlags)
{
    sandbox_.write(sandbox_.documents() / "ten.bin", "0123456789");
    sandbox_.write(sandbox_.documents() / "empty.bin", "");
    struct Case {
        JSObject options;
        std::vector<std::string> pieces;  // the bytes of each piece, decoded
    };
    // Without an encoding, 4 and 3 both become 6, so ten bytes split into six and four. Size 0 as
    // text yields only the end marker, but as base64 it becomes 3 and yields four pieces. An
    // offset at or past the end is no error.
    const Case cases[] = {
        {{{"path", "ten.bin"}, {"chunkSize", 4}}, {"012345", "6789"}},
        {{{"path", "ten.bin"}, {"chunkSize", 3}}, {"012345", "6789"}},
        {{{"path", "ten.bin"}, {"chunkSize", 3}, {"encoding", "utf8"}}, {"012", "345", "678", "9"}},
        {{{"path", "ten.bin"}, {"chunkSize", 0}, {"encoding", "utf8"}}, {}},
        {{{"path", "ten.bin"}, {"chunkSize", 0}}, {"012", "345", "678", "9"}},
        {{{"path", "ten.bin"}, {"chunkSize", -1}, {"encoding", "ascii"}}, {}},
        {{{"path", "ten.bin"}, {"chunkSize", -2}}, {"012", "345", "678", "9"}},
        {{{"path", "ten.bin"}, {"chunkSize", -3}}, {}},
        {{{"path", "ten.bin"}, {"chunkSize", 2}, {"encoding", "ascii"}, {"length", 5}}, {"01", "23", "4"}},
        {{{"path", "ten.bin"}, {"chunkSize", 2}, {"encoding", "ascii"}, {"offset", 3}, {"length", 5}},
         {"34", "56", "7"}},
        {{{"path", "ten.bin"}, {"chunkSize", 4}, {"offset", 10}}, {}},
        {{{"path", "ten.bin"}, {"chunkSize", 4}, {"offset", 99}}, {}},
        {{{"path", "empty.bin"}, {"chunkSize", 4}}, {}},
        {{{"path", "ten.bin"}, {"chunkSize", int64Max}, {"encoding", "utf8"}}, {"0123456789"}},
    };
    for (const auto& c : cases) {
        const std::string label = serializeJSON(JSValue(c.options));
        const bool text = c.options.contains("encoding");
        const auto results = read(c.options);
        // The extra result is the end marker. A wrong count stops here, before the loop could
        // index past the list.
        ASSERT_EQ(results.size(), c.pieces.size() + 1) << label;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_TRUE(results[i].success) << label;
            EXPECT_TRUE(results[i].keepAlive) << label << " piece " << i;
            const std::string& data = *results[i].data->at("data").asString();
            std::string bytes = data;
            if (!text) {
                const auto decoded = base64Decode(data);
                ASSERT_TRUE(decoded.has_value()) << label;
                bytes.assign(decoded->begin(), decoded->end());
            }
            EXPECT_EQ(bytes, c.pieces[i]) << label << " piece " << i;
        }
        EXPECT_TRUE(results.back().success) << label;
        EXPECT_FALSE(results.back().keepAlive) << label;
        EXPECT_EQ(results.back().data, (JSObject{{"data", ""}})) << label;
    }
}

TEST_F(ChunkedReadTest, Base64PiecesJoinIntoTheTextOfTheWholeFile)
{
    std::string contents;
    for (int i = 0; i < 1000; ++i) {
        contents.push_back(static_cast<char>(i * 31 + 7));
    }
    sandbox_.write(sandbox_.documents() / "data.bin", contents);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(contents.data());
    const std::string whole = base64Encode(Data(bytes, bytes + contents.size()));
    // These become 3, 3, 6, 66, 999 and 4098. Whole groups of three need no padding, so it can
    // appear only in the last piece and plain joining works; 999 leaves one byte over, and the end
    // marker adds nothing.
    for (const int chunkSize : {1, 2, 5, 64, 998, 4096}) {
        const auto results = read({{"path", "data.bin"}, {"chunkSize", chunkSize}});
        std::string joined;
        for (const auto& result : results) {
            joined += *result.data->at("data").asString();
        }
        EXPECT_EQ(joined, whole) << chunkSize;
    }
}

TEST_F(ChunkedReadTest, FailuresBeforeAndAfterPieces)
{
    // "é" is split between the second and third piece.
    sandbox_.write(sandbox_.documents() / "text.txt", "abcdefg\xC3\xA9z");
    // The second piece is efg plus the first byte of the split character, which is not valid UTF-8
    // alone. The failure ends the stream without an end marker and leaves keep-alive set.
    const auto broken = read({{"path", "text.txt"}, {"chunkSize", 4}, {"encoding", "utf8"}});
    ASSERT_EQ(broken.size(), 2U);
    EXPECT_EQ(broken[0].data, (JSObject{{"data", "abcd"}}));
    EXPECT_FALSE(broken[1].success);
    EXPECT_TRUE(broken[1].keepAlive);
    EXPECT_EQ(broken[1].error->message, "'readFileInChunks' failed with: Can't encode data using encoding .utf8.");
    EXPECT_EQ(broken[1].error->code, "KV-PLUG-FILE-0013");

    const auto missing = read({{"path", "missing.bin"}, {"chunkSize", 4}});
    ASSERT_EQ(missing.size(), 1U);
    EXPECT_EQ(missing[0].error->code, "KV-PLUG-FILE-0008");
    EXPECT_TRUE(missing[0].error->message.starts_with("'readFileInChunks' failed because file at 'file:///"));
    EXPECT_TRUE(missing[0].error->message.ends_with("/Documents/missing.bin' does not exist."));

    // As text this size works, but as base64 it cannot be rounded up, so the call is rejected
    // although the file exists.
    const auto overflowing = read({{"path", "text.txt"}, {"chunkSize", int64Max}});
    ASSERT_EQ(overflowing.size(), 1U);
    EXPECT_EQ(overflowing[0].error->message, "The 'readFileInChunks' input parameters aren't valid.");
    EXPECT_EQ(overflowing[0].error->code, "KV-PLUG-FILE-0005");
}

TEST_F(ChunkedReadTest, ExecutorKeepsTheSubscriptionAndIsReleasedAfterTheStream)
{
    sandbox_.write(sandbox_.documents() / "ten.bin", "0123456789");
    auto url = service_->getFileURL("ten.bin", VEKFILESearchPath::directory(VEKFILEDirectoryType::document));
    ASSERT_TRUE(url.has_value());
    CallRecorder recorder;
    auto call = recorder.makeCall("readFileInChunks");
    auto executor = FilesystemOperationExecutor::create(service_);
    std::weak_ptr<FilesystemOperationExecutor> watch = executor;
    // The size 4 is widened to 6 on the way, which gives two pieces and the end marker; unwidened
    // it would give four results.
    executor->execute(FilesystemOperation::readFileInChunks(*url, VEKFILEEncoding::byteBuffer(), 4, 0, -1), call);
    // Everything arrived before execute returned.
    EXPECT_EQ(recorder.results.size(), 3U);
    EXPECT_TRUE(call->isSettled());
    EXPECT_EQ(executor->subscriptionCount(), 1U);
    // The test's only owning pointer goes away while the call is still alive, so expiry shows that
    // neither the call nor the held subscription keeps the executor alive.
    executor.reset();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace vek
