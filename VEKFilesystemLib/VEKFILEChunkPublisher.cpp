#include "VEKFilesystemLib/VEKFILEChunkPublisher.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "Platform/Foundation/FileHandle.h"
#include "Platform/Foundation/StringEncoding.h"

namespace vek {
namespace {

using ChunkSubscriber = Subscriber<VEKFILEEncodingValueMapper, FileServiceError>;
using ChunkCompletion = Completion<FileServiceError>;

// One subscriber's reading of the file. It owns the read handle (RAII), so the file is
// closed on cancel() or when the last reference goes, whichever comes first.
class VEKFILEChunkSubscription final : public Subscription,
                                       public std::enable_shared_from_this<VEKFILEChunkSubscription> {
public:
    VEKFILEChunkSubscription(const VEKFILEChunkPublisher& publisher, std::shared_ptr<ChunkSubscriber> subscriber)
        : chunkSize_(publisher.chunkSize()),
          encoding_(publisher.encoding()),
          offset_(publisher.offset()),
          length_(publisher.length()),
          subscriber_(std::move(subscriber))
    {
        // A failure to open is reported by the first request.
        if (auto handle = FileHandle::forReadingFrom(publisher.url())) {
            fileHandle_.emplace(std::move(*handle));
        }
    }

    void request(Demand demand) override
    {
        // A request made from inside a delivery adds nothing: the running one already
        // reads to the end. Serving it would seek back and deliver pieces twice.
        if (isServing_) {
            return;
        }
        // The subscriber may drop its last reference while being called; stay alive.
        auto self = shared_from_this();
        if (!fileHandle_ || isCompleted_) {
            subscriber_->receive(ChunkCompletion::failure(VEKFILEChunkPublisherError::notAbleToReadFile()));
            return;
        }
        isServing_ = true;
        struct ServingScope {
            bool& flag;
            ~ServingScope() { flag = false; }
        } scope{isServing_};

        if (offset_ > 0) {
            auto end = fileHandle_->seekToEnd();
            if (!end) {
                complete(ChunkCompletion::failure(end.error()));
                return;
            }
            // An offset at or past the end reads nothing: the next read finds the end.
            if (static_cast<std::uint64_t>(offset_) < *end) {
                if (auto sought = fileHandle_->seek(static_cast<std::uint64_t>(offset_)); !sought) {
                    complete(ChunkCompletion::failure(sought.error()));
                    return;
                }
            }
        }
        std::int64_t remaining = length_ > 0 ? length_ : std::numeric_limits<std::int64_t>::max();
        while (demand.wantsValues()) {
            // Cancelled from inside the last delivery: stop without a completion.
            if (!fileHandle_) {
                return;
            }
            std::int64_t size = length_ > 0 ? std::min(remaining, chunkSize_) : chunkSize_;
            if (size < 1) {
                complete(ChunkCompletion::finished());
                return;
            }
            auto bytes = fileHandle_->read(static_cast<std::uint64_t>(size));
            if (!bytes) {
                complete(ChunkCompletion::failure(bytes.error()));
                return;
            }
            if (bytes->empty()) {
                complete(ChunkCompletion::finished());
                return;
            }
            remaining -= static_cast<std::int64_t>(bytes->size());
            std::optional<VEKFILEEncodingValueMapper> value;
            if (auto textEncoding = encoding_.stringEncoding()) {
                auto text = decodeString(*bytes, platformEncoding(*textEncoding));
                if (!text) {
                    complete(ChunkCompletion::failure(VEKFILEChunkPublisherError::cantEncodeData(*textEncoding)));
                    return;
                }
                value = VEKFILEEncodingValueMapper::string(*textEncoding, std::move(*text));
            } else {
                value = VEKFILEEncodingValueMapper::byteBuffer(std::move(*bytes));
            }
            // Demand is not counted down: any demand reads everything.
            (void)subscriber_->receive(std::move(*value));
        }
    }

    void cancel() override { fileHandle_.reset(); }

private:
    void complete(const ChunkCompletion& completion)
    {
        isServing_ = false;  // a request from the completion handler is answered
        isCompleted_ = true;
        subscriber_->receive(completion);
    }

    std::optional<FileHandle> fileHandle_;
    std::int64_t chunkSize_;
    VEKFILEEncoding encoding_;
    std::int64_t offset_;
    std::int64_t length_;
    std::shared_ptr<ChunkSubscriber> subscriber_;
    bool isCompleted_ = false;
    bool isServing_ = false;
};

}  // namespace

VEKFILEChunkPublisher::VEKFILEChunkPublisher(URL url, std::int64_t chunkSize, VEKFILEEncoding encoding,
                                             std::int64_t offset, std::int64_t length)
    : url_(std::move(url)), chunkSize_(chunkSize), encoding_(encoding), offset_(offset), length_(length)
{
}

void VEKFILEChunkPublisher::receive(std::shared_ptr<SubscriberType> subscriber) const
{
    auto subscription = std::make_shared<VEKFILEChunkSubscription>(*this, subscriber);
    subscriber->receive(std::shared_ptr<Subscription>(subscription));
}

}  // namespace vek
