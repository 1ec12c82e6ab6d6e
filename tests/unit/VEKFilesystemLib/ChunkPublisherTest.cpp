/*
 * Exercises the chunk publisher from the subscriber's side: which pieces arrive, how the stream
 * ends and how long the file stays open. The recorder keeps its subscription and writes down
 * values and completions as text, while the fixture supplies a scratch folder, makes the recorders
 * and counts open descriptors. A recorder gets nothing until a test calls request on its
 * subscription, and delivery happens inside that call, so the expectations can follow it without
 * waiting. Recorder and subscription own each other, so every recorder must go through the
 * fixture, which breaks the loop at teardown.
 */
#include "VEKFilesystemLib/VEKFILEChunkPublisher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/unit/Support/SandboxFixture.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using test::textOf;

// Records what a subscription delivers; requests only when the test says so.
class Recorder final : public Subscriber<VEKFILEEncodingValueMapper, FileServiceError> {
public:
    // Kept so that the test decides when to request, cancel or let go. As long as it is held, the
    // file stays open, even after the stream has ended.
    std::shared_ptr<Subscription> subscription;
    std::vector<std::string> values;
    std::vector<std::string> completions;  // "finished" or the failure's description
    // Runs inside receive once the value is stored, so a test can cancel, request again or drop
    // the subscription in the middle of a delivery.
    std::function<void(Recorder&)> afterValue;

    void receive(std::shared_ptr<Subscription> s) override { subscription = std::move(s); }
    Demand receive(VEKFILEEncodingValueMapper value) override
    {
        values.push_back(textOf(value));
        if (afterValue) {
            afterValue(*this);
        }
        // Adds no demand. The tests still expect all pieces after a single max(1), so a request
        // starts the stream and does not ration it.
        return Demand::none();
    }
    void receive(const Completion<FileServiceError>& completion) override
    {
        // The error is looked at only when the stream did not finish, since a finished completion
        // has none to describe.
        completions.push_back(completion.isFinished() ? "finished" : completion.error()->localizedDescription());
    }
};

using Strings = std::vector<std::string>;

class ChunkPublisher : public ::testing::Test {
protected:
    test::TemporaryDirectory dir;
    // Holds each recorder made by subscribe, so that TearDown reaches it whatever the test did
    // with its own pointer.
    std::vector<std::shared_ptr<Recorder>> recorders;

    void TearDown() override
    {
        // The subscription holds its subscriber, and the recorder holds it back.
        for (auto& recorder : recorders) {
            recorder->subscription.reset();
        }
    }

    // The publisher hands over the subscription before receive returns, so callers can use
    // recorder->subscription at once.
    std::shared_ptr<Recorder> subscribe(const VEKFILEChunkPublisher& publisher)
    {
        auto recorder = std::make_shared<Recorder>();
        recorders.push_back(recorder);
        publisher.receive(recorder);
        return recorder;
    }

    // How many descriptors of this process are open on the file.
    int openHandles(const std::string& path) const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            // The entries are links to the open files, compared here as text. That works because
            // the scratch folder's path is already canonical. A descriptor that closes during the
            // walk gives an error and an empty path, which matches nothing.
            if (fs::read_symlink(entry.path(), error) == path) {
                ++count;
            }
        }
        return count;
    }
};

struct ChunkCase {
    const char* name;
    const char* contents;
    std::int64_t chunkSize;
    // At or below 0 the read starts at the beginning of the file; at or past the end it yields no
    // pieces and still finishes.
    std::int64_t offset;
    // At or below 0 it means up to the end of the file; a length reaching past the end is cut
    // there.
    std::int64_t length;
    VEKFILEEncoding encoding;
    // The pieces expected before the completion, also when the stream then fails.
    Strings values;
    const char* completion;
};

TEST_F(ChunkPublisher, DeliversThePiecesInOrderThenOneCompletion)
{
    const auto bytes = VEKFILEEncoding::byteBuffer();
    const auto utf8 = VEKFILEEncoding::string(VEKFILEStringEncoding::utf8);
    // For "a range", offset 3 and length 5 cover "34567", which chunks of 2 split into "34", "56"
    // and a short "7". In "character across pieces" the second chunk is "c" with the first half of
    // a two-byte character, so the stream fails after delivering "ab". A chunk size of 0 or less
    // ends the stream at once instead of looping.
    const ChunkCase cases[] = {
        {"whole file", "0123456789", 4, 0, -1, bytes, {"0123", "4567", "89"}, "finished"},
        {"a range", "0123456789", 2, 3, 5, bytes, {"34", "56", "7"}, "finished"},
        {"range past the end", "0123456789", 4, 8, 10, bytes, {"89"}, "finished"},
        {"one big piece", "0123456789", 1000, 0, 0, utf8, {"0123456789"}, "finished"},
        {"negative offset", "0123456789", 6, -4, 0, utf8, {"012345", "6789"}, "finished"},
        {"empty file", "", 4, 0, -1, bytes, {}, "finished"},
        {"offset at the end", "0123456789", 4, 10, 0, bytes, {}, "finished"},
        {"offset past the end", "0123456789", 4, 50, 3, bytes, {}, "finished"},
        {"chunk size 0", "0123456789", 0, 0, -1, bytes, {}, "finished"},
        {"negative chunk size", "0123456789", -1, 2, 3, bytes, {}, "finished"},
        {"character across pieces", "abc\xC3\xA9", 2, 0, -1, utf8, {"ab"}, "Can't encode data using encoding .utf8."},
        {"not ASCII", "ab\xFF", 2, 0, -1, VEKFILEEncoding::string(VEKFILEStringEncoding::ascii), {"ab"},
         "Can't encode data using encoding .ascii."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("data.bin", c.contents);
        VEKFILEChunkPublisher publisher(URL::fileURL(path), c.chunkSize, c.encoding, c.offset, c.length);
        auto recorder = subscribe(publisher);
        EXPECT_TRUE(recorder->values.empty());  // nothing before the first request
        recorder->subscription->request(Demand::max(1));
        EXPECT_EQ(recorder->values, c.values);
        EXPECT_EQ(recorder->completions, Strings{c.completion});
    }
}

TEST_F(ChunkPublisher, UTF16PiecesOfAFileWeWroteReadBack)
{
    // The length 8 is given because the text holds zero bytes, which would otherwise end it early.
    // The literal is split so that the "a" is not read as a further hex digit of \xFE.
    std::string path = dir.write("wide.txt", std::string("\xFF\xFE" "a\0b\0c\0", 8));
    VEKFILEChunkPublisher publisher(URL::fileURL(path), 4, VEKFILEEncoding::string(VEKFILEStringEncoding::utf16), 0, -1);
    auto recorder = subscribe(publisher);
    recorder->subscription->request(Demand::unlimited());
    // The first four bytes are the byte order mark and "a". The next four have no mark and must
    // still be read in the same byte order to give "bc".
    EXPECT_EQ(recorder->values, (Strings{"a", "bc"}));
}

TEST_F(ChunkPublisher, NoDemandReadsNothingAndLaterRequestsAfterTheEndFail)
{
    std::string path = dir.write("data.bin", "0123456789");
    VEKFILEChunkPublisher publisher(URL::fileURL(path), 4, VEKFILEEncoding::byteBuffer(), 2, 0);
    auto recorder = subscribe(publisher);
    // A request for nothing must not start the stream, nor end it.
    recorder->subscription->request(Demand::none());
    EXPECT_TRUE(recorder->values.empty());
    EXPECT_TRUE(recorder->completions.empty());

    recorder->subscription->request(Demand::max(1));
    // Offset 2 leaves eight bytes, exactly two chunks, and no empty third piece follows.
    EXPECT_EQ(recorder->values, (Strings{"2345", "6789"}));
    recorder->subscription->request(Demand::unlimited());
    EXPECT_EQ(recorder->values.size(), 2u);
    // A request after the end is answered with a second completion, this time a failure.
    EXPECT_EQ(recorder->completions, (Strings{"finished", "Can't read file."}));
}

TEST_F(ChunkPublisher, AFileGoneBeforeSubscribingCannotBeRead)
{
    std::string path = dir.write("data.bin", "0123456789");
    VEKFILEChunkPublisher publisher(URL::fileURL(path), 4, VEKFILEEncoding::byteBuffer(), 0, -1);
    // Removed after the publisher is built but before anyone subscribes: the publisher alone holds
    // no handle that would keep the contents readable.
    fs::remove(path);
    auto recorder = subscribe(publisher);
    recorder->subscription->request(Demand::unlimited());
    EXPECT_TRUE(recorder->values.empty());
    EXPECT_EQ(recorder->completions, Strings{"Can't read file."});
}

TEST_F(ChunkPublisher, EachSubscriberReadsWithItsOwnHandle)
{
    std::string path = dir.write("data.bin", "0123456789");
    VEKFILEChunkPublisher publisher(URL::fileURL(path), 5, VEKFILEEncoding::byteBuffer(), 0, -1);
    auto first = subscribe(publisher);
    auto second = subscribe(publisher);
    // Neither has requested yet, so it is subscribing that opens the file.
    EXPECT_EQ(openHandles(path), 2);
    first->subscription->request(Demand::unlimited());
    second->subscription->request(Demand::unlimited());
    EXPECT_EQ(first->values, (Strings{"01234", "56789"}));
    // With a shared file position the second subscriber would find nothing left, as the first has
    // already read to the end.
    EXPECT_EQ(second->values, first->values);
}

TEST_F(ChunkPublisher, TheHandleClosesOnCancelOrRelease)
{
    std::string path = dir.write("data.bin", "0123456789");
    VEKFILEChunkPublisher publisher(URL::fileURL(path), 4, VEKFILEEncoding::byteBuffer(), 0, -1);

    auto cancelled = subscribe(publisher);
    EXPECT_EQ(openHandles(path), 1);
    cancelled->subscription->cancel();
    EXPECT_EQ(openHandles(path), 0);
    EXPECT_TRUE(cancelled->completions.empty());  // cancel sends nothing
    cancelled->subscription->request(Demand::unlimited());
    EXPECT_EQ(cancelled->completions, Strings{"Can't read file."});

    auto released = subscribe(publisher);
    released->subscription->request(Demand::unlimited());
    EXPECT_EQ(openHandles(path), 1);  // kept after completion, until the subscription goes
    // The recorder holds the last reference, so this destroys the subscription and closes its
    // handle.
    released->subscription.reset();
    EXPECT_EQ(openHandles(path), 0);

    // Through a sink: the subscription goes as soon as the stream has ended.
    Strings values;
    // The sink makes its own request, and the whole stream runs before this statement ends. The
    // cancellable is still in scope at the checks below, so the handle does not close because of
    // it.
    AnyCancellable cancellable = publisher.sink([](const auto&) {}, [&](VEKFILEEncodingValueMapper v) { values.push_back(textOf(v)); });
    EXPECT_EQ(values, (Strings{"0123", "4567", "89"}));
    EXPECT_EQ(openHandles(path), 0);
}

TEST_F(ChunkPublisher, ACancelDuringDeliveryStopsTheStream)
{
    std::string path = dir.write("data.bin", "0123456789");
    VEKFILEChunkPublisher publisher(URL::fileURL(path), 2, VEKFILEEncoding::byteBuffer(), 0, -1);
    auto recorder = subscribe(publisher);
    recorder->afterValue = [](Recorder& r) { r.subscription->cancel(); };
    recorder->subscription->request(Demand::unlimited());
    EXPECT_EQ(recorder->values, Strings{"01"});
    EXPECT_TRUE(recorder->completions.empty());
    // The handle is closed by the cancel itself, although the recorder still holds the
    // subscription.
    EXPECT_EQ(openHandles(path), 0);
}

TEST_F(ChunkPublisher, ARequestFromInsideADeliveryDeliversNothingTwice)
{
    std::string path = dir.write("data.bin", "0123456789");
    VEKFILEChunkPublisher publisher(URL::fileURL(path), 4, VEKFILEEncoding::byteBuffer(), 1, 0);
    auto recorder = subscribe(publisher);
    // Asks again after each piece, the last one included. These nested requests must neither
    // restart the stream nor count as requests after its end, which would add a failure.
    recorder->afterValue = [](Recorder& r) { r.subscription->request(Demand::max(1)); };
    recorder->subscription->request(Demand::max(1));
    EXPECT_EQ(recorder->values, (Strings{"1234", "5678", "9"}));
    EXPECT_EQ(recorder->completions, Strings{"finished"});
}

TEST_F(ChunkPublisher, ASubscriberMayLetGoOfItsSubscriptionWhileBeingServed)
{
    std::string path = dir.write("data.bin", "0123456789");
    VEKFILEChunkPublisher publisher(URL::fileURL(path), 4, VEKFILEEncoding::byteBuffer(), 0, -1);
    auto recorder = subscribe(publisher);
    // A second owner, because the callback drops the recorder's reference while request is still
    // running. The callback also runs for the later pieces, where resetting an empty pointer does
    // nothing.
    auto subscription = recorder->subscription;
    recorder->afterValue = [](Recorder& r) { r.subscription.reset(); };
    subscription->request(Demand::unlimited());
    EXPECT_EQ(recorder->values, (Strings{"0123", "4567", "89"}));
    EXPECT_EQ(recorder->completions, Strings{"finished"});
}

}  // namespace
}  // namespace vek
