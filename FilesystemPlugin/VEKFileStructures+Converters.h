#pragma once

#include "Platform/Foundation/URL.h"
#include "vekshell/JSValue.h"
#include "VEKFilesystemLib/VEKFILEItemAttributeModel.h"
#include "VEKFilesystemLib/VEKFILEManager+Enums.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vek {

// The directory names a page may pass as "directory" or "toDirectory". The
// match is exact; several names lead to one directory (and "EXTERNAL_CACHE" is
// the documents directory, not the caches one).
inline constexpr std::array<std::pair<std::string_view, VEKFILEDirectoryType>, 9> directoryNames{{
    {"CACHE", VEKFILEDirectoryType::cache},
    {"DATA", VEKFILEDirectoryType::document},
    {"DOCUMENTS", VEKFILEDirectoryType::document},
    {"EXTERNAL", VEKFILEDirectoryType::document},
    {"EXTERNAL_CACHE", VEKFILEDirectoryType::document},
    {"EXTERNAL_STORAGE", VEKFILEDirectoryType::document},
    {"LIBRARY", VEKFILEDirectoryType::library},
    {"LIBRARY_NO_CLOUD", VEKFILEDirectoryType::notSyncedLibrary},
    {"TEMPORARY", VEKFILEDirectoryType::temporary},
}};

// The directory type of a name of the table; none for any other text.
[[nodiscard]] std::optional<VEKFILEDirectoryType> createDirectoryType(std::string_view name) noexcept;

// A time in milliseconds as the page gets it: rounded to the nearest whole
// number, halves away from zero. A time that has no unsigned 64-bit value
// (before 1970, beyond 2^64 - 1, or not finite) gives 0, the value the file
// library reports for a time it does not know.
[[nodiscard]] std::uint64_t jsTimestamp(double milliseconds) noexcept;

// The item object of stat and readdir: {"name", "type", "size", "ctime",
// "mtime", "uri"}. Name and uri come from `url`, the rest from the attributes.
[[nodiscard]] JSObject toJSResult(const VEKFILEItemAttributeModel& attributes, const URL& url);

}  // namespace vek
