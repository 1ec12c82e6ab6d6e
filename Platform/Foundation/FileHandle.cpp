/*
 * Reads and writes files through a descriptor that a movable handle owns and closes. The free
 * functions at the top loop over the system calls until the whole count is moved, and answer plain
 * errno values; the handle's methods call them and turn those values into errors that carry the
 * path. A descriptor of -1 marks a closed handle: seeking, reading and writing check for it first
 * and answer EBADF. Reads, writes and seeks share the kernel's file position, so their order
 * matters.
 */
#include "Platform/Foundation/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "Platform/Foundation/FileLocation.h"
#include "Platform/Foundation/PosixError.h"

namespace vek {
namespace {

// Largest single read(2) or write(2) Linux performs; bigger requests are split.
constexpr std::size_t maximumTransferSize = 0x7ffff000;
// Step for files whose size the system does not report (pipes, /proc).
constexpr std::size_t unsizedReadStep = 64 * 1024;

// Calls read(done, n) for the next n bytes until count are in, the file ends or a
// read fails (interrupted ones are retried); answers the bytes read.
template <typename Read>
std::expected<std::size_t, int> readUntilFull(std::size_t count, Read read) noexcept
{
    std::size_t done = 0;
    while (done < count) {
        // If each call is filled, a 3 GiB request goes out as 2147479552 bytes and then
        // 1073745920.
        const ssize_t n = read(done, std::min(count - done, maximumTransferSize));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        if (n == 0) {
            // Zero bytes means the end of the file, so a result smaller than count is a success
            // and not an error.
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace

std::expected<std::size_t, int> readFully(int descriptor, std::uint8_t* buffer, std::size_t count) noexcept
{
    return readUntilFull(count, [&](std::size_t done, std::size_t n) { return ::read(descriptor, buffer + done, n); });
}

std::expected<std::size_t, int> readFullyAt(int descriptor, std::uint8_t* buffer, std::size_t count,
                                            std::uint64_t offset) noexcept
{
    return readUntilFull(count, [&](std::size_t done, std::size_t n) {
        // pread leaves the descriptor's position alone, so the offset has to advance here: after
        // 100 bytes from offset 4096 the next call asks at 4196.
        return ::pread(descriptor, buffer + done, n, static_cast<off_t>(offset + done));
    });
}

std::expected<void, int> writeFully(int descriptor, const void* bytes, std::size_t count) noexcept
{
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(descriptor, data + done, std::min(count - done, maximumTransferSize));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        // write(2) may take fewer bytes than asked, on a pipe for example; the next round goes on
        // behind those already taken.
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<FileHandle, Error> FileHandle::forReadingFrom(const URL& url)
{
    auto fd = openItem(url, O_RDONLY, 0, "open for reading");
    if (!fd) {
        return std::unexpected(fd.error());
    }
    // Ownership passes from fd to the handle here, so that the descriptor is closed once, by the
    // handle.
    return FileHandle(fd->release(), url.path());
}

std::expected<FileHandle, Error> FileHandle::forWritingTo(const URL& url)
{
    auto fd = openItem(url, O_WRONLY, 0, "open for writing");
    if (!fd) {
        return std::unexpected(fd.error());
    }
    return FileHandle(fd->release(), url.path());
}

// The source is left at -1, which makes its destructor's close() do nothing.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_))
{
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Without this check a self-assignment would close the handle's own descriptor and leave it at
    // -1. For another source, the descriptor held so far is closed first, or it would leak; an
    // error from that close is dropped.
    if (this != &other) {
        (void)close();
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileHandle::~FileHandle()
{
    (void)close();
}

Error FileHandle::closedError() const
{
    return posixError(EBADF, "use closed handle of", path_);
}

std::expected<void, Error> FileHandle::seek(std::uint64_t offset)
{
    if (!isOpen()) {
        return std::unexpected(closedError());
    }
    // off_t is signed, so a larger offset would turn negative in the cast below.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return std::unexpected(posixError(EINVAL, "seek in", path_));
    }
    if (::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return std::unexpected(posixError(errno, "seek in", path_));
    }
    return {};
}

std::expected<std::uint64_t, Error> FileHandle::seekToEnd()
{
    if (!isOpen()) {
        return std::unexpected(closedError());
    }
    // Moves the position as well as reporting it, so a write that follows appends. Pipes cannot
    // seek and end in the error below.
    off_t end = ::lseek(descriptor_, 0, SEEK_END);
    if (end < 0) {
        return std::unexpected(posixError(errno, "seek in", path_));
    }
    return static_cast<std::uint64_t>(end);
}

std::expected<std::size_t, Error> FileHandle::readInto(std::span<std::uint8_t> buffer)
{
    if (!isOpen()) {
        return std::unexpected(closedError());
    }
    // Fewer bytes than the buffer holds come back only when the file ends first; the rest of the
    // buffer is left as it was.
    auto got = readFully(descriptor_, buffer.data(), buffer.size());
    if (!got) {
        return std::unexpected(posixError(got.error(), "read", path_));
    }
    return *got;
}

// Shared body of read() and readText(), which instantiate it for Data and std::string. When a read
// fails the caller gets just the error: bytes gathered before it are dropped, although the file
// position has moved past them.
template <class Container>
std::expected<Container, Error> FileHandle::readUpTo(std::uint64_t count)
{
    if (!isOpen()) {
        return std::unexpected(closedError());
    }
    Container data;
    if (count == 0) {
        return data;
    }
    // Computes the address anew at each call, because resize() in the loop below can move the
    // storage.
    auto into = [&data](std::size_t at) { return reinterpret_cast<std::uint8_t*>(data.data()) + at; };
    struct stat info {};
    off_t position = ::lseek(descriptor_, 0, SEEK_CUR);
    if (::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode) && position >= 0 && info.st_size > 0) {
        // A regular file: one buffer of exactly what is left (or asked), one read.
        std::uint64_t left = info.st_size > position ? static_cast<std::uint64_t>(info.st_size - position) : 0;
        // With 1000 bytes in the file, the position at 600 and no limit asked, this is 400. A
        // position at or past the end gives 0.
        std::size_t size = static_cast<std::size_t>(std::min(count, left));
        data.resize(size);
        auto got = readFully(descriptor_, into(0), size);
        if (!got) {
            return std::unexpected(posixError(got.error(), "read", path_));
        }
        // The file may have shrunk since fstat, so the part that was not filled is cut off.
        data.resize(*got);
        return data;
    }
    // Size unknown: grow in steps until count bytes or the end.
    while (data.size() < count) {
        std::size_t before = data.size();
        std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count - before, unsizedReadStep));
        // A size of 0 also leads here, since /proc files report it while having content; a file
        // that is really empty ends at the first read.
        data.resize(before + step);
        auto got = readFully(descriptor_, into(before), step);
        if (!got) {
            return std::unexpected(posixError(got.error(), "read", path_));
        }
        data.resize(before + *got);
        // readFully falls short only at the end. A pipe carrying 150000 bytes gives 65536, 65536
        // and 18928, and the last one stops the loop.
        if (*got < step) {
            break;
        }
    }
    return data;
}

std::expected<Data, Error> FileHandle::read(std::uint64_t count)
{
    return readUpTo<Data>(count);
}

std::expected<std::string, Error> FileHandle::readText(std::uint64_t count)
{
    return readUpTo<std::string>(count);
}

std::expected<Data, Error> FileHandle::readToEnd()
{
    // The largest count stands for no limit; readUpTo cuts it down to what is left or to one step,
    // so it is not allocated.
    return read(std::numeric_limits<std::uint64_t>::max());
}

std::expected<void, Error> FileHandle::write(std::span<const std::uint8_t> bytes)
{
    if (!isOpen()) {
        return std::unexpected(closedError());
    }
    // On failure some of the bytes may already be in the file, with the position moved past them.
    if (auto written = writeFully(descriptor_, bytes.data(), bytes.size()); !written) {
        return std::unexpected(posixError(written.error(), "write to", path_));
    }
    return {};
}

std::expected<void, Error> FileHandle::close()
{
    if (!isOpen()) {
        // Closing twice is a success, which lets the destructor run after an explicit close().
        return {};
    }
    // Marked closed before the call, so whatever close(2) answers, this number is not closed again
    // once another open has reused it.
    int fd = std::exchange(descriptor_, -1);
    // Linux releases the descriptor even when close(2) fails, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR) {
        return std::unexpected(posixError(errno, "close", path_));
    }
    return {};
}

}  // namespace vek
