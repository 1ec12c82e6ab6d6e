#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/FileHandle.h"
#include "VEKFilesystemLib/VEKFILEManager+Errors.h"

namespace vek {

// The size of the range of `length` bytes (none: to the end) from `start` in
// the open file `descriptor`, as fstat tells it now; none for what is no
// regular file.
[[nodiscard]] std::optional<std::uint64_t> regularFileRangeSize(int descriptor, std::uint64_t start,
                                                                std::optional<std::uint64_t> length);

// A range of a file open for reading, from several threads at once: each read
// says where in the range it starts, so readers share no offset.
class VEKFILERangeReader {
public:
    virtual ~VEKFILERangeReader() = default;
    // The range's size when it was opened, as far as the file tells (a file of
    // /proc tells 0); none for what is no regular file (a device). The file may
    // change after that.
    [[nodiscard]] virtual std::optional<std::uint64_t> expectedSize() const = 0;
    // Fills `buffer` from `position` in the range (0 is its start), short only
    // where the range or the file ends; answers how many bytes it read.
    [[nodiscard]] virtual std::expected<std::size_t, FileServiceError> readAt(std::uint64_t position,
                                                                              std::span<std::uint8_t> buffer) const = 0;
};

// The bytes of a range read before, held in memory.
class VEKFILEDataRangeReader final : public VEKFILERangeReader {
public:
    explicit VEKFILEDataRangeReader(Data bytes) : bytes_(std::move(bytes)) {}
    [[nodiscard]] std::optional<std::uint64_t> expectedSize() const override { return bytes_.size(); }
    [[nodiscard]] std::expected<std::size_t, FileServiceError> readAt(std::uint64_t position,
                                                                      std::span<std::uint8_t> buffer) const override;

private:
    Data bytes_;
};

// A range of an open file, read with pread: `length` bytes from `start` (no
// limit when none). Its expected size is what fstat tells of a regular file.
class VEKFILEFileRangeReader final : public VEKFILERangeReader {
public:
    VEKFILEFileRangeReader(FileHandle handle, std::string path, std::uint64_t start, std::optional<std::uint64_t> length);
    [[nodiscard]] std::optional<std::uint64_t> expectedSize() const override { return expectedSize_; }
    [[nodiscard]] std::expected<std::size_t, FileServiceError> readAt(std::uint64_t position,
                                                                      std::span<std::uint8_t> buffer) const override;

private:
    FileHandle handle_;
    std::string path_;  // for error texts
    std::uint64_t start_;
    std::optional<std::uint64_t> length_;
    std::optional<std::uint64_t> expectedSize_;
};

}  // namespace vek
