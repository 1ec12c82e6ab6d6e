#include "Platform/Foundation/URLSession/PageCacheWarmer.h"
#include "Platform/Foundation/UniqueFd.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace vek {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// Which pages of [offset, offset + length) of `fd` are in the page cache.
std::vector<bool> residentPages(int fd, std::size_t offset, std::size_t length)
{
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) {
        ADD_FAILURE() << "mmap failed";
        return {};
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> flags((length + page - 1) / page);
    EXPECT_EQ(mincore(mapped, length, flags.data()), 0);
    munmap(mapped, length);
    std::vector<bool> resident;
    for (unsigned char flag : flags) {
        resident.push_back((flag & 1) != 0);
    }
    return resident;
}

bool all(const std::vector<bool>& flags)
{
    return std::all_of(flags.begin(), flags.end(), [](bool flag) { return flag; });
}

bool none(const std::vector<bool>& flags)
{
    return std::none_of(flags.begin(), flags.end(), [](bool flag) { return flag; });
}

TEST(PageCacheWarmer, BringsInWhatIsAskedForInTurnAndWritesNothing)
{
    test::TemporaryDirectory temporary;
    const std::string path = temporary / "body";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    if (::fallocate(fd.get(), 0, 0, 64 * MiB) != 0) {
        GTEST_SKIP() << "the temporary folder's file system reserves no blocks";
    }
    if (!none(residentPages(fd.get(), 0, 64 * MiB))) {
        GTEST_SKIP() << "the temporary folder's file system keeps reserved blocks in memory";
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    {
        PageCacheWarmer warmer(fd.get());
        // From inside a page, which is brought in whole, to 4 MiB past the file's
        // end, whose pages are skipped: touching them would raise SIGBUS.
        warmer.warm(32 * MiB + 100, 36 * MiB - 100);
        // Parts are warmed in turn: once the file's first page is in, the part
        // before it is done. (The kernel may read pages around it in too, far
        // fewer than 32 MiB.)
        warmer.warm(0, 1);
        // They come in on the warmer's threads; a kernel without
        // MADV_POPULATE_READ never brings them.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!residentPages(fd.get(), 0, page).front() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!residentPages(fd.get(), 0, page).front() && none(residentPages(fd.get(), 32 * MiB, 32 * MiB))) {
            GTEST_SKIP() << "the kernel cannot populate a mapping for reading";
        }
        EXPECT_TRUE(all(residentPages(fd.get(), 32 * MiB, 32 * MiB)));
    }
    struct stat info {};
    ASSERT_EQ(::fstat(fd.get(), &info), 0);
    EXPECT_EQ(info.st_size, static_cast<off_t>(64 * MiB));
    std::vector<char> contents(64 * MiB, 'x');
    ASSERT_EQ(::pread(fd.get(), contents.data(), contents.size(), 0), static_cast<ssize_t>(contents.size()));
    EXPECT_TRUE(std::all_of(contents.begin(), contents.end(), [](char c) { return c == '\0'; }));
}

}  // namespace
}  // namespace vek
