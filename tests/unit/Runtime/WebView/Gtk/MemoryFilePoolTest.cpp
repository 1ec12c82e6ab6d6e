#include "Runtime/WebView/Gtk/MemoryFilePool.h"

#include "Runtime/WebView/Gtk/WebProcess/ChannelMessage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vek {
namespace {

ino_t inodeOf(const MemoryFilePool::Lease& lease)
{
    struct stat status {};
    EXPECT_EQ(fstat(lease.fd(), &status), 0);
    return status.st_ino;
}

off_t sizeOf(const MemoryFilePool::Lease& lease)
{
    struct stat status {};
    EXPECT_EQ(fstat(lease.fd(), &status), 0);
    return status.st_size;
}

std::string read(const MemoryFilePool::Lease& lease, std::size_t length)
{
    std::string text(length, '\0');
    EXPECT_EQ(pread(lease.fd(), text.data(), length, 0), static_cast<ssize_t>(length));
    return text;
}

// A lease of `pieces`; a test that cannot get one fails with the reason.
MemoryFilePool::Lease fill(MemoryFilePool& pool, std::vector<std::string_view> pieces)
{
    auto lease = pool.fill(pieces);
    if (!lease) {
        throw std::runtime_error("no memory file: " + lease.error());
    }
    return std::move(*lease);
}

TEST(MemoryFilePool, AFileHoldsThePiecesAndOnlyShrinkingIsSealed)
{
    auto pool = MemoryFilePool::create();
    auto lease = fill(*pool, {"abc", "", "defg"});
    EXPECT_EQ(read(lease, 7), "abcdefg");
    const int seals = fcntl(lease.fd(), F_GET_SEALS);
    EXPECT_EQ(seals, F_SEAL_SHRINK | F_SEAL_SEAL);
    // Nobody can seal it against the window's next writes, nor shrink it
    // under a reader's mapping.
    EXPECT_NE(fcntl(lease.fd(), F_ADD_SEALS, F_SEAL_WRITE), 0);
    EXPECT_NE(ftruncate(lease.fd(), 1), 0);

    // The message carries a descriptor of its own, and the other side reads it whole.
    const std::string text = "abcdefg";
    const LongString strings[] = {{"data", text}};
    auto packed = packMessage("{}", strings, lease.fd());
    ASSERT_TRUE(packed) << packed.error();
    auto unpacked = unpackMessage(packed->parameters.get(), packed->descriptors.get());
    ASSERT_TRUE(unpacked) << unpacked.error();
    ASSERT_EQ(unpacked->strings.size(), 1u);
    EXPECT_EQ(unpacked->strings[0].second, "abcdefg");
}

TEST(MemoryFilePool, AFileGivenBackTakesTheNextAnswer)
{
    auto pool = MemoryFilePool::create();
    ino_t first = 0;
    {
        auto lease = fill(*pool, {std::string(10000, 'a')});
        first = inodeOf(lease);
    }
    // Smaller: the same file, its start written again.
    {
        auto lease = fill(*pool, {"bb"});
        EXPECT_EQ(inodeOf(lease), first);
        EXPECT_EQ(read(lease, 3), "bba");
    }
    // Larger: the same file, grown.
    auto lease = fill(*pool, {std::string(20000, 'c')});
    EXPECT_EQ(inodeOf(lease), first);
    EXPECT_EQ(sizeOf(lease), 20000);
    EXPECT_EQ(read(lease, 20000), std::string(20000, 'c'));
}

TEST(MemoryFilePool, ALargeAnswerIsCopiedWholeAcrossItsThreads)
{
    // Large enough to be shared out among threads, in pieces whose ends do
    // not fall on the threads' parts; each byte tells where it belongs.
    std::vector<std::string> texts;
    for (std::size_t size : {std::size_t{5} << 20, std::size_t{1}, (std::size_t{7} << 20) + 3}) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            text[i] = static_cast<char>('a' + (i * 7 + texts.size()) % 26);
        }
        texts.push_back(std::move(text));
    }
    const std::string whole = texts[0] + texts[1] + texts[2];
    auto pool = MemoryFilePool::create();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "a new file" : "the file again");
        auto lease = fill(*pool, {texts[0], texts[1], texts[2]});
        EXPECT_TRUE(read(lease, whole.size()) == whole);
    }
}

// A file taken to be written: at least as large as asked, a free one reused,
// and growing it keeps what was written. What is written through its memory is
// what its reader maps.
TEST(MemoryFilePool, ATakenFileIsWrittenThroughItsMemoryAndGrowsKeepingIt)
{
    auto pool = MemoryFilePool::create();
    ino_t first = 0;
    const std::size_t size = (std::size_t{9} << 20) + 5;  // shared out among threads, not in whole pages
    {
        auto taken = pool->take(size);
        ASSERT_TRUE(taken) << taken.error();
        ASSERT_GE(taken->size(), size);
        first = inodeOf(*taken);
        std::memset(taken->data(), 'a', size);
        ASSERT_TRUE(taken->grow(2 * size));
        EXPECT_EQ(taken->size(), 2 * size);
        EXPECT_EQ(sizeOf(*taken), static_cast<off_t>(2 * size));
        std::memset(taken->data() + size, 'b', size);
        EXPECT_TRUE(read(*taken, 2 * size) == std::string(size, 'a') + std::string(size, 'b'));
        // Growing to less is nothing: a handed-out file never shrinks.
        ASSERT_TRUE(taken->grow(1));
        EXPECT_EQ(taken->size(), 2 * size);
    }
    auto again = pool->take(100);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(inodeOf(*again), first);
    EXPECT_EQ(again->size(), 2 * size);
    const std::string text = "written again";
    std::memcpy(again->data(), text.data(), text.size());
    const LongString strings[] = {{"data", std::string_view(again->data(), text.size())}};
    auto packed = packMessage("{}", strings, again->fd());
    ASSERT_TRUE(packed) << packed.error();
    auto unpacked = unpackMessage(packed->parameters.get(), packed->descriptors.get());
    ASSERT_TRUE(unpacked) << unpacked.error();
    ASSERT_EQ(unpacked->strings.size(), 1u);
    EXPECT_EQ(unpacked->strings[0].second, text);
}

TEST(MemoryFilePool, AFileLentOutIsNotHandedOutAgain)
{
    auto pool = MemoryFilePool::create();
    auto held = fill(*pool, {"one"});
    auto other = fill(*pool, {"two"});
    EXPECT_NE(inodeOf(held), inodeOf(other));
    EXPECT_EQ(read(held, 3), "one");
}

TEST(MemoryFilePool, TheBestFittingFreeFileIsTaken)
{
    auto pool = MemoryFilePool::create();
    ino_t small = 0;
    ino_t large = 0;
    {
        auto a = fill(*pool, {std::string(100, 'a')});
        auto b = fill(*pool, {std::string(5000, 'b')});
        small = inodeOf(a);
        large = inodeOf(b);
    }
    const struct {
        std::size_t size;
        bool takesSmall;
    } cases[] = {{50, true}, {100, true}, {101, false}, {6000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto lease = fill(*pool, {std::string(c.size, 'x')});
        EXPECT_EQ(inodeOf(lease), c.takesSmall ? small : large);
    }
}

TEST(MemoryFilePool, KeepsFewFilesAndNoneTooLarge)
{
    const MemoryFilePool::Limits limits{2, 1000};
    auto pool = MemoryFilePool::create(limits);
    std::vector<ino_t> lent;
    {
        std::vector<MemoryFilePool::Lease> leases;
        for (std::size_t i = 0; i <= limits.files; ++i) {
            leases.push_back(fill(*pool, {std::string(100 * (i + 1), 'x')}));
            lent.push_back(inodeOf(leases.back()));
        }
    }
    // The smallest went when one too many came back: as many files as are
    // kept are taken again, then a new one is made.
    std::vector<ino_t> again;
    std::vector<MemoryFilePool::Lease> leases;
    for (std::size_t i = 0; i <= limits.files; ++i) {
        leases.push_back(fill(*pool, {"y"}));
        again.push_back(inodeOf(leases.back()));
    }
    for (std::size_t i = 0; i < limits.files; ++i) {
        EXPECT_NE(std::find(lent.begin() + 1, lent.end(), again[i]), lent.end());
    }
    EXPECT_EQ(std::find(lent.begin(), lent.end(), again.back()), lent.end());
    leases.clear();

    // One larger than those kept is closed when it comes back, also after growing.
    for (std::size_t size : {limits.fileSize + 1, limits.fileSize - 1}) {
        ino_t inode = 0;
        {
            auto lease = fill(*pool, {std::string(size, 'z')});
            inode = inodeOf(lease);
        }
        auto lease = fill(*pool, {std::string(limits.fileSize + 1, 'z')});
        const bool wasKept = inodeOf(lease) == inode;
        EXPECT_EQ(wasKept, size <= limits.fileSize) << size;
    }
}

TEST(MemoryFilePool, ClearedFilesAreNotHandedOutAgain)
{
    auto pool = MemoryFilePool::create();
    std::optional<MemoryFilePool::Lease> out = fill(*pool, {"old page, in flight"});
    ino_t free = 0;
    {
        auto lease = fill(*pool, {"old page, read"});
        free = inodeOf(lease);
    }
    const ino_t inFlight = inodeOf(*out);
    pool->clear();
    out.reset();  // given back after the clear
    auto first = fill(*pool, {"new page"});
    auto second = fill(*pool, {"new page"});
    for (ino_t inode : {inodeOf(first), inodeOf(second)}) {
        EXPECT_NE(inode, free);
        EXPECT_NE(inode, inFlight);
    }
}

TEST(MemoryFilePool, IdleFilesAreDropped)
{
    auto pool = MemoryFilePool::create();
    ino_t kept = 0;
    {
        auto lease = fill(*pool, {"x"});
        kept = inodeOf(lease);
    }
    // Given back after this moment: not idle yet.
    EXPECT_TRUE(pool->dropUnusedSince(MemoryFilePool::Clock::now() - std::chrono::hours(1)));
    {
        auto lease = fill(*pool, {"x"});
        EXPECT_EQ(inodeOf(lease), kept);
    }
    EXPECT_FALSE(pool->dropUnusedSince(MemoryFilePool::Clock::now() + std::chrono::hours(1)));
    auto lease = fill(*pool, {"x"});
    EXPECT_NE(inodeOf(lease), kept);
}

TEST(MemoryFilePool, ALeaseOutlivingItsPoolClosesItsFile)
{
    auto pool = MemoryFilePool::create();
    std::optional<MemoryFilePool::Lease> lease = fill(*pool, {"x"});
    const int fd = lease->fd();
    pool.reset();
    lease.reset();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

}  // namespace
}  // namespace vek
