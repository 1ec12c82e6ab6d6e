#pragma once

#include "FilesystemPlugin/FilesystemOperation.h"
#include "vekshell/CallResult.h"
#include "VEKFilesystemLib/VEKFILEManager+Protocols.h"

#include <expected>
#include <string>

namespace vek {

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
