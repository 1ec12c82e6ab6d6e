/*
 * Tests how demand, publishers, sinks and cancellation work together. The two publishers here give
 * each subscriber its own subscription, which writes what it is asked into a CountingLog shared
 * with the test. One delivers numbers within the request call itself, so its results can be
 * compared as soon as sink returns; the other delivers nothing, which leaves its subscription open
 * to be cancelled. The tests then compare the whole log, so an extra or a missing request or
 * cancel fails them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Streams/AnyCancellable.h"
#include "Platform/Streams/Demand.h"
#include "Platform/Streams/Publisher.h"

namespace vek {
namespace {

TEST(Demand, AddsAndSaturates)
{
    EXPECT_EQ(Demand::max(2) + Demand::max(3), Demand::max(5));
    EXPECT_EQ(Demand::none() + Demand::max(1), Demand::max(1));
    EXPECT_EQ(Demand::max(1) + Demand::unlimited(), Demand::unlimited());
    // As plain size_t arithmetic this sum would wrap to 0 and turn a huge demand into none; it has
    // to become unlimited instead.
    EXPECT_EQ(Demand::max(SIZE_MAX) + Demand::max(1), Demand::unlimited());
    EXPECT_FALSE(Demand::none().wantsValues());
    EXPECT_TRUE(Demand::max(1).wantsValues());
    EXPECT_TRUE(Demand::unlimited().wantsValues());
    EXPECT_NE(Demand::none(), Demand::unlimited());
}

// Publishes the numbers 1 to `last`, honouring demand exactly, and records what its
// subscription was asked.
struct CountingLog {
    std::vector<std::string> events;
};

class CountingPublisher final : public Publisher<int, std::string> {
public:
    CountingPublisher(int last, std::shared_ptr<CountingLog> log) : last_(last), log_(std::move(log)) {}

    // Each subscriber gets a new Counter that starts at 1. The Counter takes copies of the limit
    // and the log pointer, so it can outlive this publisher, which is a temporary in the test
    // below.
    void receive(std::shared_ptr<SubscriberType> subscriber) const override
    {
        subscriber->receive(std::shared_ptr<Subscription>(std::make_shared<Counter>(last_, log_, subscriber)));
    }

private:
    class Counter final : public Subscription {
    public:
        Counter(int last, std::shared_ptr<CountingLog> log, std::shared_ptr<SubscriberType> subscriber)
            : last_(last), log_(std::move(log)), subscriber_(std::move(subscriber))
        {
        }
        void request(Demand demand) override
        {
            log_->events.push_back(demand.isUnlimited() ? "request unlimited" : "request " + std::to_string(*demand.count()));
            pending_ += demand;
            // The subscriber is tested again on each round because its receive may call cancel,
            // which clears it. With a limit of 3 and a request for one value, pending goes from 1
            // to 0, the value 1 is delivered, and the loop stops at next_ = 2 unless receive
            // returned more demand.
            while (subscriber_ && pending_.wantsValues() && next_ <= last_) {
                // Only a finite demand is counted down; an unlimited one stays as it is until the
                // numbers run out.
                if (!pending_.isUnlimited()) {
                    pending_ = Demand::max(*pending_.count() - 1);
                }
                // What the subscriber returns is added to the demand still open; it does not
                // replace it.
                pending_ += subscriber_->receive(next_++);
            }
            // Completion needs no demand: it follows the last number in the same call, and with a
            // limit of 0 it would come on the first request. The exchange empties the member
            // before the call, so a request or cancel made from inside it finds no subscriber and
            // the completion cannot be sent twice.
            if (subscriber_ && next_ > last_) {
                std::exchange(subscriber_, nullptr)->receive(Completion<std::string>::finished());
            }
        }
        void cancel() override
        {
            log_->events.push_back("cancel");
            subscriber_.reset();
        }

    private:
        int last_;
        int next_ = 1;
        Demand pending_ = Demand::none();
        std::shared_ptr<CountingLog> log_;
        std::shared_ptr<SubscriberType> subscriber_;
    };

    int last_;
    std::shared_ptr<CountingLog> log_;
};

TEST(Sink, AsksForEverythingAndHandsOnValuesThenTheCompletion)
{
    auto log = std::make_shared<CountingLog>();
    std::vector<std::string> seen;
    AnyCancellable cancellable = CountingPublisher(3, log).sink(
        [&](const Completion<std::string>& completion) { seen.push_back(completion.isFinished() ? "finished" : "failed"); },
        [&](int value) { seen.push_back(std::to_string(value)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "finished"}));
    EXPECT_EQ(log->events, (std::vector<std::string>{"request unlimited"}));
    cancellable.cancel();  // after completion there is nothing left to cancel
    EXPECT_EQ(log->events, (std::vector<std::string>{"request unlimited"}));
}

// A publisher that hands over its subscription and then waits, so cancellation can be seen.
class IdlePublisher final : public Publisher<int, std::string> {
public:
    explicit IdlePublisher(std::shared_ptr<CountingLog> log) : log_(std::move(log)) {}
    void receive(std::shared_ptr<SubscriberType> subscriber) const override
    {
        struct Idle final : Subscription {
            std::shared_ptr<CountingLog> log;
            void request(Demand) override { log->events.push_back("request"); }
            void cancel() override { log->events.push_back("cancel"); }
        };
        auto idle = std::make_shared<Idle>();
        idle->log = log_;
        subscriber->receive(std::shared_ptr<Subscription>(idle));
    }

private:
    std::shared_ptr<CountingLog> log_;
};

TEST(AnyCancellable, CancelsOnceWhenCancelledOrDropped)
{
    auto log = std::make_shared<CountingLog>();
    {
        // Both callbacks can be null here because this publisher sends neither a value nor a
        // completion.
        AnyCancellable first = IdlePublisher(log).sink(nullptr, nullptr);
        AnyCancellable moved = std::move(first);
        first.cancel();  // moved-from: owns nothing
        // Moving has cancelled nothing so far: the log holds the request alone. The cancel comes
        // when `moved` leaves the scope.
        EXPECT_EQ(log->events, (std::vector<std::string>{"request"}));
    }
    EXPECT_EQ(log->events, (std::vector<std::string>{"request", "cancel"}));

    int calls = 0;
    AnyCancellable explicitOne([&] { ++calls; });
    explicitOne.cancel();
    explicitOne.cancel();
    EXPECT_EQ(calls, 1);
}

TEST(AnyCancellable, StorageKeepsTheWorkAliveUntilItGoes)
{
    auto log = std::make_shared<CountingLog>();
    {
        std::vector<AnyCancellable> storage;
        // The publisher and the unnamed result of sink are gone after this statement, so from here
        // the vector alone keeps the subscription from being cancelled.
        IdlePublisher(log).sink(nullptr, nullptr).store(storage);
        IdlePublisher(log).sink(nullptr, nullptr).store(storage);
        EXPECT_EQ(log->events, (std::vector<std::string>{"request", "request"}));
    }
    EXPECT_EQ(log->events, (std::vector<std::string>{"request", "request", "cancel", "cancel"}));
}

}  // namespace
}  // namespace vek
