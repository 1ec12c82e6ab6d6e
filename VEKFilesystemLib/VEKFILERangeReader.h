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

// A range of a file open for reading, from several threads at once: each read
// says where in the range it starts, so readers share no offset.
class VEKFILERangeReader {
public:
    virtual ~VEKFILERangeReader() = default;
    // Fills `buffer` from `position` in the range (0 is its start), short only
    // where the range or the file ends; answers how many bytes it read.
    [[nodiscard]] virtual std::expected<std::size_t, FileServiceError> readAt(std::uint64_t position,
                                                                              std::span<std::uint8_t> buffer) const = 0;
};

// The bytes of a range read before, held in memory.
class VEKFILEDataRangeReader final : public VEKFILERangeReader {
public:
    explicit VEKFILEDataRangeReader(Data bytes) : bytes_(std::move(bytes)) {}
    [[nodiscard]] std::expected<std::size_t, FileServiceError> readAt(std::uint64_t position,
                                                                      std::span<std::uint8_t> buffer) const override;

private:
    Data bytes_;
};

// A range of an open file, read with pread: `length` bytes from `start` (no
// limit when none).
class VEKFILEFileRangeReader final : public VEKFILERangeReader {
public:
    VEKFILEFileRangeReader(FileHandle handle, std::string path, std::uint64_t start, std::optional<std::uint64_t> length)
        : handle_(std::move(handle)), path_(std::move(path)), start_(start), length_(length)
    {
    }
    [[nodiscard]] std::expected<std::size_t, FileServiceError> readAt(std::uint64_t position,
                                                                      std::span<std::uint8_t> buffer) const override;

private:
    FileHandle handle_;
    std::string path_;  // for error texts
    std::uint64_t start_;
    std::optional<std::uint64_t> length_;
};

}  // namespace vek
