/*
 * Drives ProgressDelegate with a clock the tests move by hand, so the throttling is checked
 * without waiting. Each case feeds byte counts to reportWritten and compares the events sent with
 * a list; reportHeldBack then has to send a count that the throttle kept back. The filter for
 * response bodies and the time of the last event are tested on their own.
 */
#include "FilesystemPlugin/ProgressDelegate.h"
#include "Platform/Foundation/URLSession/URLError.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vek {
namespace {

using Event = std::pair<std::int64_t, std::int64_t>;

// Both callbacks point back at this object, so a Recorder must not be copied or moved.
struct Recorder {
    std::vector<Event> events;
    // Far above the delegate's initial timestamp of 0, so the first report is never held back.
    double time = 1'700'000'000.0;
    ProgressDelegate delegate{[](auto&&...) {}, [this](std::int64_t b, std::int64_t l) { events.emplace_back(b, l); },
                              [this] { return time; }};
};

TEST(ProgressDelegate, ThrottlesToOneEventPerTenthOfASecondWhenTheSizeIsKnown)
{
    struct Step {
        double advance;
        std::int64_t written;
    };
    struct Case {
        std::vector<Step> steps;
        std::int64_t expected;
        std::vector<Event> events;
    };
    // In the third case reports come at 0, 60, 120 and 180 ms. The one at 120 is the first at
    // least 100 ms after an event, and 180 is just 60 ms after that, so 10 and 30 go out.
    const Case cases[] = {
        // Two reports 50 ms apart: one event.
        {{{0, 10}, {0.05, 20}}, 100, {{10, 100}}},
        {{{0, 10}, {0.15, 20}}, 100, {{10, 100}, {20, 100}}},
        // The interval counts from the last event sent, not from the last report.
        {{{0, 10}, {0.06, 20}, {0.06, 30}, {0.06, 40}}, 100, {{10, 100}, {30, 100}}},
        // Unknown size: every report, with contentLength 0.
        {{{0, 10}, {0.05, 20}, {0.001, 30}}, -1, {{10, 0}, {20, 0}, {30, 0}}},
        {{{0, 10}, {0.05, 20}}, 0, {{10, 0}, {20, 0}}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        for (const auto& step : c.steps) {
            recorder.time += step.advance;
            recorder.delegate.reportWritten(step.written, c.expected);
        }
        EXPECT_EQ(recorder.events, c.events) << "expected size " << c.expected;
    }
}

TEST(ProgressDelegate, ACountTheThrottleHeldBackGoesOutAtTheEnd)
{
    struct Case {
        std::vector<std::int64_t> written;  // reports 10 ms apart
        std::int64_t expected;
        std::vector<Event> events;  // after the end
    };
    const Case cases[] = {
        {{10, 20, 30}, 30, {{10, 30}, {30, 30}}},
        // Nothing held back: nothing more.
        {{30}, 30, {{30, 30}}},
        {{10, 20}, -1, {{10, 0}, {20, 0}}},
        {{}, 30, {}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        for (auto written : c.written) {
            recorder.time += 0.01;
            recorder.delegate.reportWritten(written, c.expected);
        }
        recorder.delegate.reportHeldBack();
        // The second call must add nothing, as the held-back count has already been sent.
        recorder.delegate.reportHeldBack();
        EXPECT_EQ(recorder.events, c.events) << "expected size " << c.expected;
    }
}

TEST(ProgressDelegate, KeepsOnlyTheBodyOfASuccessOrOfNoHTTPResponse)
{
    const URL url = *URL::fromString("http://example.test/f");
    struct Case {
        long status;
        bool kept;
    };
    // The values lie on both sides of the limits: 199 and 301 are refused, 200 and 299 kept.
    const Case cases[] = {{200, true}, {204, true}, {299, true}, {199, false}, {301, false}, {404, false}, {503, false}};
    for (const auto& c : cases) {
        HTTPURLResponse response(url, c.status, {});
        EXPECT_EQ(ProgressDelegate::keepsBody(&response), c.kept) << c.status;
    }
    EXPECT_TRUE(ProgressDelegate::keepsBody(nullptr));
}

TEST(ProgressDelegate, TimestampIsTheLastEventSent)
{
    Recorder recorder;
    EXPECT_EQ(recorder.delegate.lastEmitTimestamp(), 0);
    recorder.delegate.reportWritten(1, 10);
    const double first = recorder.time;
    EXPECT_EQ(recorder.delegate.lastEmitTimestamp(), first);
    recorder.time += 0.05;
    recorder.delegate.reportWritten(2, 10);
    EXPECT_EQ(recorder.delegate.lastEmitTimestamp(), first) << "nothing sent, nothing changed";
    // An unknown size is not throttled, so this report goes out after 50 ms and moves the
    // timestamp.
    recorder.delegate.reportWritten(3, -1);
    EXPECT_EQ(recorder.delegate.lastEmitTimestamp(), recorder.time);
}

}  // namespace
}  // namespace vek
