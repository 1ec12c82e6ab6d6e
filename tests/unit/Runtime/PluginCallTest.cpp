/*
 * Drives PluginCall through a responder that stores the results it is given, then checks how many
 * arrived and what they hold. Results are delivered during resolve, reject or unimplemented, so a
 * test can inspect them straight after the call without waiting. Whether a call accepts another
 * result depends on its keep-alive flag at that moment. The getters are tested apart from this, on
 * the options a call was made with.
 */
#include "Runtime/PluginCall.h"

#include <gtest/gtest.h>

#include <vector>

namespace vek {
namespace {

// Collects what the calls deliver, in order of delivery. The responder holds a pointer to this
// object, so a Recorder has to stay in place and outlive the calls it made; the tests declare it
// before them for that reason.
struct Recorder {
    std::vector<CallResult> results;
    // The id is 1 whichever call is made, so a test with several calls tells their results apart
    // by position in the vector.
    PluginCallPtr makeCall(JSObject options = {})
    {
        return std::make_shared<PluginCall>(JSValue(1), "Test", "method", std::move(options),
                                            [this](CallResult r) { results.push_back(std::move(r)); });
    }
};

// Without keep-alive the first resolve settles the call. The later resolve and reject are dropped
// without an error, which leaves one result with the first data.
TEST(PluginCallTest, SettlesOnceWithoutKeepAlive)
{
    Recorder recorder;
    auto call = recorder.makeCall();
    call->resolve(JSObject{{"a", 1}});
    call->resolve();
    call->reject("late");
    ASSERT_EQ(recorder.results.size(), 1U);
    EXPECT_TRUE(recorder.results[0].success);
    EXPECT_EQ(recorder.results[0].data, (JSObject{{"a", 1}}));
    EXPECT_TRUE(call->isSettled());
}

// A string made of two pieces, or failing after the first.
StreamedString twoPieces(bool failing)
{
    // The flag is captured by value, so the writer can run after this function has returned. When
    // it fails, "ab" has already been passed on, and a consumer must cope with text that is never
    // completed.
    return StreamedString{[failing](const StreamedString::Piece& piece) -> std::expected<void, CallError> {
        piece("ab");
        if (failing) {
            return std::unexpected(CallError{"broken", std::string("E1"), std::nullopt, std::nullopt});
        }
        piece("cd");
        return {};
    }};
}

// Results 0 and 1 come from calls with the default setting, where the string is made before the
// responder sees it. Results 2 and 3 come from calls whose responder takes streamed strings.
TEST(PluginCallTest, AStreamedStringIsMadeFirstUnlessTheResponderTakesIt)
{
    Recorder recorder;
    // The key's own value in the data gives way to the string.
    recorder.makeCall()->resolve(JSObject{{"n", 1}, {"text", "old"}}, "text", twoPieces(false));
    // Because the string is made first, its failure can still turn this resolve into a rejection.
    // The "ab" written before the failure is discarded along with the data.
    recorder.makeCall()->resolve(JSObject{{"n", 1}}, "text", twoPieces(true));
    auto taking = recorder.makeCall();
    taking->setTakesStreamedStrings(true);
    taking->resolve(JSObject{{"n", 1}, {"text", "old"}}, "text", twoPieces(false));
    auto empty = recorder.makeCall();
    empty->setTakesStreamedStrings(true);
    // A StreamedString without a writer is delivered as an ordinary empty string in the data, even
    // to a responder that takes streamed ones.
    empty->resolve(JSObject(), "text", StreamedString{});
    ASSERT_EQ(recorder.results.size(), 4U);
    EXPECT_FALSE(recorder.results[3].streamed);
    EXPECT_EQ(recorder.results[3].data, (JSObject{{"text", ""}}));

    EXPECT_TRUE(recorder.results[0].success);
    EXPECT_FALSE(recorder.results[0].streamed);
    EXPECT_EQ(recorder.results[0].data, (JSObject{{"n", 1}, {"text", "abcd"}}));

    EXPECT_FALSE(recorder.results[1].success);
    ASSERT_TRUE(recorder.results[1].error);
    EXPECT_EQ(recorder.results[1].error->message, "broken");
    EXPECT_EQ(recorder.results[1].error->code, "E1");
    EXPECT_FALSE(recorder.results[1].data);

    EXPECT_TRUE(recorder.results[2].success);
    // The old value under the key is removed and not sent beside the streamed one, or the key
    // would occur twice in the answer.
    EXPECT_EQ(recorder.results[2].data, (JSObject{{"n", 1}}));
    ASSERT_TRUE(recorder.results[2].streamed);
    EXPECT_EQ(recorder.results[2].streamed->key, "text");
    std::string made;
    // The responder runs the writer itself and gathers the pieces, "ab" then "cd"; a true outcome
    // says that the string was completed.
    EXPECT_TRUE(recorder.results[2].streamed->text.write([&made](std::string_view piece) { made += piece; }));
    EXPECT_EQ(made, "abcd");
}

// The flag counts at the time of each resolve: n = 1 and n = 2 go out with it set, n = 3 goes out
// without it and settles the call, and n = 4 is dropped, so three results arrive.
TEST(PluginCallTest, KeepAliveAllowsManyResolvesUntilFlagDrops)
{
    Recorder recorder;
    auto call = recorder.makeCall();
    call->setKeepAlive(true);
    call->resolve(JSObject{{"n", 1}});
    call->resolve(JSObject{{"n", 2}});
    EXPECT_FALSE(call->isSettled());
    // Clearing the flag delivers nothing by itself; the next resolve is the one that ends the
    // call.
    call->setKeepAlive(false);
    call->resolve(JSObject{{"n", 3}});
    call->resolve(JSObject{{"n", 4}});
    ASSERT_EQ(recorder.results.size(), 3U);
    EXPECT_TRUE(recorder.results[0].keepAlive);
    EXPECT_TRUE(recorder.results[1].keepAlive);
    EXPECT_FALSE(recorder.results[2].keepAlive);
    EXPECT_EQ(recorder.results[2].data, (JSObject{{"n", 3}}));
}

// A rejection settles the call even while keep-alive is set, and its result still reports the flag
// as true. A receiver therefore can't conclude from the flag alone that more will follow.
TEST(PluginCallTest, RejectionEndsAKeptAliveCallAndReportsTheFlag)
{
    Recorder recorder;
    auto call = recorder.makeCall();
    call->setKeepAlive(true);
    call->resolve(JSObject{{"n", 1}});
    call->reject("broken", "CODE", Error("d", 3, "cause text"), JSObject{{"x", true}});
    call->resolve(JSObject{{"n", 2}});
    ASSERT_EQ(recorder.results.size(), 2U);
    const CallResult& rejection = recorder.results[1];
    EXPECT_FALSE(rejection.success);
    EXPECT_TRUE(rejection.keepAlive);
    ASSERT_TRUE(rejection.error.has_value());
    EXPECT_EQ(rejection.error->message, "broken");
    EXPECT_EQ(rejection.error->code, "CODE");
    EXPECT_EQ(rejection.error->cause, "cause text");
    EXPECT_EQ(rejection.error->data, (JSObject{{"x", true}}));
}

// The caller supplies just the message; the code is filled in by the call, and the outcome is
// delivered as an error like other rejections.
TEST(PluginCallTest, UnimplementedCarriesItsCode)
{
    Recorder recorder;
    recorder.makeCall()->unimplemented("Not available");
    ASSERT_EQ(recorder.results.size(), 1U);
    EXPECT_EQ(recorder.results[0].error->code, "UNIMPLEMENTED");
    EXPECT_EQ(recorder.results[0].error->message, "Not available");
}

// Getters don't convert between kinds, with numbers as the exception: the whole 3.0 is read as the
// integer 3 and 42 as the double 42.0, but 2.5 gives none and is not cut to 2.
TEST(PluginCallTest, GettersReadNoneForAbsentOrOtherKinds)
{
    Recorder recorder;
    auto call = recorder.makeCall(JSObject{{"s", "text"},
                                           {"i", 42},
                                           {"f", 2.5},
                                           {"whole", 3.0},
                                           {"b", true},
                                           {"arr", JSArray{JSObject{{"k", 1}}, JSObject{}}},
                                           {"mixed", JSArray{JSObject{}, 1}},
                                           {"o", JSObject{{"k", "v"}}}});
    EXPECT_EQ(call->getString("s"), "text");
    EXPECT_EQ(call->getString("i"), std::nullopt);
    EXPECT_EQ(call->getString("missing"), std::nullopt);
    EXPECT_EQ(call->getInt("i"), 42);
    EXPECT_EQ(call->getInt("whole"), 3);
    EXPECT_EQ(call->getInt("f"), std::nullopt);
    EXPECT_EQ(call->getInt("s"), std::nullopt);
    EXPECT_EQ(call->getDouble("i"), 42.0);
    EXPECT_EQ(call->getBool("b", false), true);
    // A value of another kind yields the fallback just as a missing one does.
    EXPECT_EQ(call->getBool("s", false), false);
    EXPECT_EQ(call->getBool("missing", true), true);
    EXPECT_EQ(call->getArray("arr")->size(), 2U);
    EXPECT_EQ(call->getArray("o"), std::nullopt);
    EXPECT_EQ(call->getArrayOfObjects("arr")->size(), 2U);
    // One element that is no object makes the whole array read as none; it is not filtered down to
    // the objects. An empty object does count, so "arr" has two.
    EXPECT_EQ(call->getArrayOfObjects("mixed"), std::nullopt);
    EXPECT_EQ(call->getObject("o"), (JSObject{{"k", "v"}}));
    EXPECT_EQ(call->getObject("arr"), std::nullopt);
}

}  // namespace
}  // namespace vek
