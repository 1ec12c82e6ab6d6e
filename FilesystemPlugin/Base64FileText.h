#pragma once

#include "FilesystemPlugin/FilesystemOperation.h"
#include "vekshell/CallResult.h"
#include "VEKFilesystemLib/VEKFILEManager+Protocols.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vek {

// The length of the Base64 text of `bytes` bytes; none when that is more than
// a text in memory can hold.
[[nodiscard]] std::optional<std::size_t> base64TextLength(std::uint64_t bytes);

// The Base64 text of a file's range, made whole: what readFile without an
// encoding gives.
[[nodiscard]] std::expected<std::string, FileServiceError> readAsBase64(const VEKFILEService& service,
                                                                        const FilesystemOperation::ReadFile& read);

// The same text handed to `piece` while it is made, for a stream of it; `path`
// names the file in errors.
[[nodiscard]] std::expected<void, FileServiceError> writeAsBase64(const VEKFILERangeReader& reader,
                                                                  const std::string& path,
                                                                  const StreamedString::Piece& piece);

}  // namespace vek
