/*
 * Checks reading, seeking, writing and closing through a handle that owns one file descriptor.
 * Reads and writes go on from the current position, which seek and seekToEnd move. Failures come
 * back as values with the system's error code, and closing is checked through moves, explicit
 * calls and the end of scope.
 */
#include "Platform/Foundation/FileHandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "Platform/Foundation/PosixError.h"
#include "tests/unit/Support/TemporaryDirectory.h"

namespace vek {
namespace {

std::string text(const Data& data)
{
    return {data.begin(), data.end()};
}

class FileHandleTest : public ::testing::Test {
protected:
    test::TemporaryDirectory dir;
};

TEST_F(FileHandleTest, ReadsFromWhereItWasMovedTo)
{
    URL url = URL::fileURL(dir.write("f.txt", "0123456789"));
    auto handle = FileHandle::forReadingFrom(url);
    ASSERT_TRUE(handle);
    EXPECT_EQ(text(*handle->read(3)), "012");
    ASSERT_TRUE(handle->seek(6));
    // A request for more than is left returns what there is, here 4 of 100 bytes. At the end a
    // read gives an empty result and not an error.
    EXPECT_EQ(text(*handle->read(100)), "6789");
    EXPECT_EQ(text(*handle->read(5)), "");
    ASSERT_TRUE(handle->seek(2));
    EXPECT_EQ(text(*handle->readToEnd()), "23456789");
    ASSERT_TRUE(handle->seek(50));  // past the end is allowed
    EXPECT_TRUE(handle->read(1)->empty());
    EXPECT_TRUE(handle->read(0)->empty());
    // The same reads into text.
    ASSERT_TRUE(handle->seek(1));
    EXPECT_EQ(*handle->readText(3), "123");
    EXPECT_EQ(*handle->readText(100), "456789");
    EXPECT_EQ(*handle->readText(5), "");
}

TEST_F(FileHandleTest, ReadsFilesThatReportNoSize)
{
    // Files in /proc report size 0 although they have contents, so the reader has to go on until a
    // read returns nothing instead of relying on the size.
    auto handle = FileHandle::forReadingFrom(URL::fileURL("/proc/self/status"));
    ASSERT_TRUE(handle);
    auto all = handle->readToEnd();
    ASSERT_TRUE(all);
    EXPECT_NE(text(*all).find("Pid:"), std::string::npos);
    auto again = FileHandle::forReadingFrom(URL::fileURL("/proc/self/status"));
    ASSERT_TRUE(again);
    // The limit is far beyond any possible buffer, so it must not be taken as the amount to
    // allocate.
    auto allText = again->readText(UINT64_MAX);
    ASSERT_TRUE(allText);
    EXPECT_NE(allText->find("Pid:"), std::string::npos);
}

TEST_F(FileHandleTest, WritesAtTheEndOfAnExistingFile)
{
    URL url = URL::fileURL(dir.write("f.txt", "abc"));
    auto handle = FileHandle::forWritingTo(url);
    ASSERT_TRUE(handle);
    // Opening for writing keeps the old contents, so the end is at offset 3. Without this step the
    // write would start at 0 and give "dec".
    EXPECT_EQ(*handle->seekToEnd(), 3u);
    const std::uint8_t more[] = {'d', 'e'};
    ASSERT_TRUE(handle->write(more));
    ASSERT_TRUE(handle->close());
    EXPECT_EQ(test::contentsOf(dir / "f.txt"), "abcde");
}

TEST_F(FileHandleTest, FailuresCarryTheSystemError)
{
    auto missing = FileHandle::forWritingTo(URL::fileURL(dir / "missing.txt"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain(), posixErrorDomain);
    EXPECT_EQ(missing.error().code(), ENOENT);
    EXPECT_EQ(missing.error().localizedDescription(),
              "Couldn't open for writing '" + dir / "missing.txt" + "': No such file or directory.");

    // Linux lets a folder be opened for reading, so the failure comes at the first read.
    auto directory = FileHandle::forReadingFrom(URL::fileURL(dir.path()));
    ASSERT_TRUE(directory);
    auto read = directory->read(10);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code(), EISDIR);

    // /dev/full opens normally and fails writes with ENOSPC, which gives a full disk without
    // filling one.
    auto full = FileHandle::forWritingTo(URL::fileURL("/dev/full"));
    ASSERT_TRUE(full);
    const std::uint8_t byte[] = {'x'};
    auto written = full->write(byte);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code(), ENOSPC);
}

TEST_F(FileHandleTest, TheDescriptorIsClosedOnceByWhicheverComesFirst)
{
    URL url = URL::fileURL(dir.write("f.txt", "x"));
    int descriptor = -1;
    {
        auto handle = FileHandle::forReadingFrom(url);
        ASSERT_TRUE(handle);
        descriptor = handle->fileDescriptor();
        FileHandle moved = std::move(*handle);
        EXPECT_FALSE(handle->isOpen());
        EXPECT_TRUE(handle->close());  // a moved-from handle has nothing to close
        // F_GETFD returns the descriptor's flags, so this shows both that it is still open after
        // the move and that it is closed on exec.
        EXPECT_EQ(::fcntl(descriptor, F_GETFD), 0 | FD_CLOEXEC);
    }
    // Checked before the next file is opened, because the system may hand out the same number
    // again.
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);

    auto handle = FileHandle::forReadingFrom(url);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->close());
    // A second close succeeds and does nothing, while a read after closing fails with EBADF.
    EXPECT_TRUE(handle->close());
    auto afterClose = handle->read(1);
    ASSERT_FALSE(afterClose);
    EXPECT_EQ(afterClose.error().code(), EBADF);
}

}  // namespace
}  // namespace vek
