#include "Runtime/WebView/Gtk/StreamedAnswer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vek {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// A text of pieces of these sizes, each of its own letter; with `failAfter`,
// the text fails with an "OS" error once that many pieces went out.
StreamedString textOf(std::vector<std::size_t> sizes, std::size_t failAfter = SIZE_MAX)
{
    StreamedString text;
    text.write = [sizes, failAfter](const StreamedString::Piece& piece) -> std::expected<void, CallError> {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (i == failAfter) {
                return std::unexpected(CallError{"The disk went away", std::string("OS"), std::nullopt, std::nullopt});
            }
            piece(std::string(sizes[i], static_cast<char>('a' + i % 26)));
        }
        return {};
    };
    return text;
}

std::string wholeOf(const std::vector<std::size_t>& sizes)
{
    std::string whole;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        whole.append(sizes[i], static_cast<char>('a' + i % 26));
    }
    return whole;
}

// A text longer than the file it starts in (a plugin's text of no known size,
// a file that grew while it was read) grows the file and arrives whole.
TEST(StreamedAnswer, ATextArrivesWholeInAFileThatGrowsAsNeeded)
{
    struct Case {
        const char* name;
        std::size_t room;
        std::vector<std::size_t> pieces;
        std::size_t leastSize;  // what the file must have grown to at least
    };
    const Case cases[] = {
        {"fits the room it was given", 3 * MiB, {MiB, MiB, MiB}, 3 * MiB},
        {"outgrows its room twice", MiB, {700'000, 700'000, 700'000, 700'000}, 4 * MiB},
        {"a piece larger than twice the room", MiB, {10, 5 * MiB}, 5 * MiB + 10},
        {"no text at all", MiB, {}, MiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A pool of its own, so that the file is no larger than the room asked for.
        auto file = MemoryFilePool::create()->take(c.room);
        ASSERT_TRUE(file) << file.error();
        auto written = writeStreamInto(*file, textOf(c.pieces));
        ASSERT_TRUE(written) << written.error().message;
        const std::string whole = wholeOf(c.pieces);
        ASSERT_EQ(*written, whole.size());
        EXPECT_GE(file->size(), c.leastSize);
        EXPECT_TRUE(std::string(file->data(), *written) == whole);
    }
}

TEST(StreamedAnswer, AFailingOrTooLongTextIsTheCallsRejection)
{
    struct Case {
        const char* name;
        StreamedString text;
        std::size_t longest;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {"fails part-way", textOf({MiB, MiB, MiB}, 2), longestPageString, "OS", "The disk went away"},
        {"longer than a page's string", textOf({600, 600}), 1000, "BRIDGE",
         "The answer is too large for the page: 1200 characters, where a string holds at most 2147483647"},
        // What the text says of itself comes first: it ended in failure.
        {"too long, then fails", textOf({600, 600, 1}, 2), 1000, "OS", "The disk went away"},
    };
    auto pool = MemoryFilePool::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = pool->take(MiB);
        ASSERT_TRUE(file) << file.error();
        auto written = writeStreamInto(*file, c.text, c.longest);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, c.code);
        EXPECT_EQ(written.error().message, c.message);
    }
}

}  // namespace
}  // namespace vek
