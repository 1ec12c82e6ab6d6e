#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"

namespace vek {

// An open file descriptor, closed when the handle goes away (or earlier by close()).
// Reads size their buffer from what the file holds, so asking for more than is left
// costs nothing extra.
class FileHandle {
public:
    // Opens an existing file for reading (a confined URL beneath its directory, as
    // FileManager does).
    [[nodiscard]] static std::expected<FileHandle, Error> forReadingFrom(const URL& url);
    // Opens an existing file for writing; it is neither created nor truncated.
    [[nodiscard]] static std::expected<FileHandle, Error> forWritingTo(const URL& url);

    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    [[nodiscard]] bool isOpen() const noexcept { return descriptor_ >= 0; }
    [[nodiscard]] int fileDescriptor() const noexcept { return descriptor_; }

    // Moves to a byte offset from the start; past the end is allowed.
    [[nodiscard]] std::expected<void, Error> seek(std::uint64_t offset);
    // Moves to the end and answers the offset there.
    [[nodiscard]] std::expected<std::uint64_t, Error> seekToEnd();
    // Up to count bytes from the current offset; empty at the end of the file.
    [[nodiscard]] std::expected<Data, Error> read(std::uint64_t count);
    // Fills the buffer from the current offset, short only at the end of the file;
    // answers the number of bytes read.
    [[nodiscard]] std::expected<std::size_t, Error> readInto(std::span<std::uint8_t> buffer);
    // Everything from the current offset to the end.
    [[nodiscard]] std::expected<Data, Error> readToEnd();
    // read(count) into text, for text kept in a file as it stands (ASCII,
    // UTF-8): checked where it was read, it is never held twice.
    [[nodiscard]] std::expected<std::string, Error> readText(std::uint64_t count);
    // Writes all the bytes at the current offset.
    [[nodiscard]] std::expected<void, Error> write(std::span<const std::uint8_t> bytes);
    // Closes now and reports the failure of close(2) itself; later calls do nothing.
    [[nodiscard]] std::expected<void, Error> close();

private:
    template <class Container>
    [[nodiscard]] std::expected<Container, Error> readUpTo(std::uint64_t count);
    FileHandle(int descriptor, std::string path) noexcept : descriptor_(descriptor), path_(std::move(path)) {}
    [[nodiscard]] Error closedError() const;

    int descriptor_ = -1;
    std::string path_;  // for error texts
};

// Reads until the buffer is full or the file ends; answers the number of bytes read.
[[nodiscard]] std::expected<std::size_t, int> readFully(int descriptor, std::uint8_t* buffer, std::size_t count) noexcept;
// The same from `offset` in the file (pread: the descriptor's own offset stays), so that
// several threads can read one descriptor.
[[nodiscard]] std::expected<std::size_t, int> readFullyAt(int descriptor, std::uint8_t* buffer, std::size_t count,
                                                          std::uint64_t offset) noexcept;
// Writes every byte, retrying short and interrupted writes; answers errno on failure.
[[nodiscard]] std::expected<void, int> writeFully(int descriptor, const void* bytes, std::size_t count) noexcept;

}  // namespace vek
