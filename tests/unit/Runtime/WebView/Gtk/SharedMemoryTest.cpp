/*
 * Checks when KeptMapping hands out the mapping it already has and when it makes a new one.
 * lentFile prepares files in the sender's state, and the tests pass their descriptors to map with
 * a limit of 100 bytes.
 */
#include "Runtime/WebView/Gtk/WebProcess/SharedMemory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace vek {
namespace {

// A memory file as the window lends them: sealed against shrinking only,
// written again between messages.
UniqueFd lentFile(std::string_view text)
{
    auto file = newMemoryFile(text.size());
    if (!file) {
        throw std::runtime_error("no memory file: " + file.error());
    }
    const std::string_view pieces[] = {text};
    EXPECT_TRUE(writePieces(file->get(), pieces));
    // F_SEAL_SEAL forbids adding seals later, so both go on together. Writing and growing stay
    // possible, which the tests below depend on.
    EXPECT_TRUE(addSeals(file->get(), F_SEAL_SHRINK | F_SEAL_SEAL));
    return std::move(*file);
}

TEST(KeptMapping, TheSameFileIsMappedOnceAndShowsWhatIsWrittenIntoItLater)
{
    KeptMapping kept;
    UniqueFd file = lentFile("first");
    auto first = kept.map(file.get(), 100);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*first)->bytes(), "first");

    // A later message carries a descriptor of its own for the same file.
    const std::string_view pieces[] = {"later"};
    ASSERT_TRUE(writePieces(file.get(), pieces));
    // The duplicate has another number but names the same file, so the kept mapping cannot be
    // recognised by descriptor number.
    UniqueFd again(dup(file.get()));
    auto second = kept.map(again.get(), 100);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->get(), first->get());
    EXPECT_EQ((*second)->bytes(), "later");
}

TEST(KeptMapping, AGrownOtherOrLargeFileIsMappedAnew)
{
    KeptMapping kept;
    UniqueFd file = lentFile("12345");
    auto first = kept.map(file.get(), 100);
    ASSERT_TRUE(first);

    // The first mapping covers 5 bytes and the file now has 8, so reusing it would cut off the
    // end.
    ASSERT_EQ(ftruncate(file.get(), 8), 0);
    auto grown = kept.map(file.get(), 100);
    ASSERT_TRUE(grown);
    EXPECT_NE(grown->get(), first->get());
    EXPECT_EQ((*grown)->bytes().size(), 8u);

    // Also 8 bytes long, so size alone cannot tell it from the grown file.
    UniqueFd other = lentFile("abcdefgh");
    auto another = kept.map(other.get(), 100);
    ASSERT_TRUE(another);
    EXPECT_NE(another->get(), grown->get());
    EXPECT_EQ((*another)->bytes(), "abcdefgh");

    // Larger than what is kept: mapped for this message alone.
    UniqueFd large = lentFile(std::string(200, 'x'));
    auto once = kept.map(large.get(), 100);
    auto twice = kept.map(large.get(), 100);
    ASSERT_TRUE(once && twice);
    EXPECT_NE(once->get(), twice->get());
}

TEST(KeptMapping, AFileThatCanShrinkIsRefused)
{
    // Reading mapped pages beyond the end of a shrunken file raises SIGBUS, so a file without the
    // shrink seal must not be mapped.
    KeptMapping kept;
    auto file = newMemoryFile(4);
    ASSERT_TRUE(file);
    auto mapped = kept.map(file->get(), 100);
    EXPECT_FALSE(mapped);
}

}  // namespace
}  // namespace vek
