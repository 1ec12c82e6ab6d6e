#pragma once

#include "Platform/Foundation/UniqueFd.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vek {

// A new anonymous memory file of `size` bytes, which may take seals. Its
// pages are taken as they are first written.
[[nodiscard]] std::expected<UniqueFd, std::string> newMemoryFile(std::size_t size);
// Writes `pieces` one after another into the file `fd` from its start.
[[nodiscard]] std::expected<void, std::string> writePieces(int fd, std::span<const std::string_view> pieces);
// Adds the F_SEAL_* `seals` to the memory file `fd`.
[[nodiscard]] std::expected<void, std::string> addSeals(int fd, int seals);

// A new anonymous memory file holding `pieces` one after another, sealed so
// that neither side can change, grow or shrink it once it is handed over:
// the reader may trust the size it maps.
[[nodiscard]] std::expected<UniqueFd, std::string> sealedMemoryFile(std::span<const std::string_view> pieces);

// A read-only mapping of a whole memory file; unmapped when it goes.
class MemoryMapping {
public:
    [[nodiscard]] static std::expected<MemoryMapping, std::string> map(int fd);
    MemoryMapping(MemoryMapping&& other) noexcept;
    MemoryMapping& operator=(MemoryMapping&&) = delete;
    MemoryMapping(const MemoryMapping&) = delete;
    MemoryMapping& operator=(const MemoryMapping&) = delete;
    ~MemoryMapping();

    [[nodiscard]] std::string_view bytes() const noexcept { return {data_, size_}; }
    // The part [offset, offset + length), or nothing when it is not inside the file.
    [[nodiscard]] std::expected<std::string_view, std::string> slice(std::size_t offset, std::size_t length) const;

private:
    MemoryMapping(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}

    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The memory file the last message came in, kept mapped for the next one:
// the window writes later answers into files it used before, and a new
// mapping costs a fault for every page read.
class KeptMapping {
public:
    // A mapping of the whole of the memory file `fd`: the kept one when `fd`
    // is the same file at the same size, else a new one, kept when it is no
    // larger than `largest`.
    [[nodiscard]] std::expected<std::shared_ptr<const MemoryMapping>, std::string> map(int fd, std::size_t largest);
    void clear() noexcept { kept_.reset(); }

private:
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::shared_ptr<const MemoryMapping> kept_;
};

// A writable shared mapping of a memory file, for the one who fills it:
// writes through it reach the file without a system call for each page.
// Unmapped when it goes; an empty one maps nothing.
class WritableMapping {
public:
    WritableMapping() noexcept = default;
    [[nodiscard]] static std::expected<WritableMapping, std::string> map(int fd, std::size_t size);
    WritableMapping(WritableMapping&& other) noexcept;
    WritableMapping& operator=(WritableMapping&& other) noexcept;
    WritableMapping(const WritableMapping&) = delete;
    WritableMapping& operator=(const WritableMapping&) = delete;
    ~WritableMapping();

    // Follows the file `fd`, grown to `size`: the pages mapped so far stay mapped.
    [[nodiscard]] std::expected<void, std::string> grow(int fd, std::size_t size);

    [[nodiscard]] char* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

private:
    WritableMapping(char* data, std::size_t size) noexcept : data_(data), size_(size) {}

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vek
