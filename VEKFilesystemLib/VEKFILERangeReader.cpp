/*
 * Measures byte ranges of open files and copies parts of a range into callers' buffers, from
 * memory or a descriptor. Both readers take positions relative to the range, cut the count to what
 * is left and answer 0 past its end. The size measured at construction doesn't limit file reads;
 * the requested length does.
 */
#include "VEKFilesystemLib/VEKFILERangeReader.h"

#include "Platform/Foundation/PosixError.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vek {

std::optional<std::uint64_t> regularFileRangeSize(int descriptor, std::uint64_t start,
                                                  std::optional<std::uint64_t> length)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // A start past the end gives 0 instead of wrapping: size 100, start 40, length 80 gives
    // min(60, 80) = 60.
    return std::min(size > start ? size - start : 0, length.value_or(UINT64_MAX));
}

std::expected<std::size_t, FileServiceError> VEKFILEDataRangeReader::readAt(std::uint64_t position,
                                                                            std::span<std::uint8_t> buffer) const
{
    // Keeps the subtraction below from wrapping.
    if (position >= bytes_.size()) {
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(buffer.size(), bytes_.size() - position);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position), count, buffer.begin());
    return count;
}

// The size is taken through handle_, already filled because members initialize in declaration
// order; the parameter is moved from by then.
VEKFILEFileRangeReader::VEKFILEFileRangeReader(FileHandle handle, std::string path, std::uint64_t start,
                                               std::optional<std::uint64_t> length)
    : handle_(std::move(handle)),
      path_(std::move(path)),
      start_(start),
      length_(length),
      expectedSize_(regularFileRangeSize(handle_.fileDescriptor(), start_, length_))
{
}

std::expected<std::size_t, FileServiceError> VEKFILEFileRangeReader::readAt(std::uint64_t position,
                                                                            std::span<std::uint8_t> buffer) const
{
    std::size_t count = buffer.size();
    if (length_) {
        // With length 10, position 8 and a 4-byte buffer, 2 bytes are asked for.
        count = position >= *length_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(count, *length_ - position));
    }
    // An offset that would overflow 64 bits counts as past the end, not as an error.
    if (count == 0 || position > std::numeric_limits<std::uint64_t>::max() - start_) {
        return 0;
    }
    auto got = readFullyAt(handle_.fileDescriptor(), buffer.data(), count, start_ + position);
    if (!got) {
        return std::unexpected(FileServiceError(posixError(got.error(), "read", path_)));
    }
    return *got;
}

}  // namespace vek
