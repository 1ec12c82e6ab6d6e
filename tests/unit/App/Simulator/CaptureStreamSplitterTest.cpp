/*
 * Feeds one prepared stream to the splitter again and again, each time cut into pieces of another
 * size, and expects the same sequence of lines and markers. Both handlers append to one list, with
 * markers written as "<number>", so their order relative to the lines is checked as well. finish
 * must follow the last feed, as it hands out text that no newline ended.
 */
#include "App/Simulator/CaptureStreamSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek {
namespace {

// The stream comes in pieces of any size; whatever the cuts, the same lines
// and markers come out, in order. Small piece sizes cut every marker somewhere.
TEST(CaptureStreamSplitterTest, LinesAndMarkersComeOutWholeWhereverThePiecesAreCut)
{
    // Longer than the biggest fixed piece, 4096, so this line has to be put together over many
    // feeds.
    const std::string longLine(70000, 'x');
    const std::string stream = "first\n" + CaptureStreamSplitter::marker(1) + "no newline yet" +
                               CaptureStreamSplitter::marker(22) + "\n" + longLine + "\n\n" + "tail" +
                               CaptureStreamSplitter::marker(333) + "\x1e not a marker\n" + "unfinished";
    // A marker ends the line before it, even without a newline. The newline right after marker 22
    // then closes an empty line.
    const std::vector<std::string> expected = {
        "first", "<1>", "no newline yet", "<22>", "", longLine, "", "tail", "<333>", "\x1e not a marker", "unfinished",
    };
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{7},
                              std::size_t{16}, std::size_t{17}, std::size_t{64}, std::size_t{4096}, stream.size()}) {
        std::vector<std::string> seen;
        const CaptureStreamSplitter::Handlers handlers{
            [&](std::string line) { seen.push_back(std::move(line)); },
            [&](std::uint64_t number) {
                std::string item = std::to_string(number);
                item.insert(item.begin(), '<');
                item.push_back('>');
                seen.push_back(std::move(item));
            },
        };
        CaptureStreamSplitter splitter;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            splitter.feed(std::string_view(stream).substr(at, piece), handlers);
        }
        splitter.finish(handlers);
        ASSERT_EQ(seen.size(), expected.size()) << "pieces of " << piece;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Compares with == inside EXPECT_TRUE so that a failure prints 40 characters, not the
            // 70000 of the long line.
            EXPECT_TRUE(seen[i] == expected[i]) << "pieces of " << piece << ", item " << i << ": " << seen[i].substr(0, 40);
        }
    }
}

}  // namespace
}  // namespace vek
