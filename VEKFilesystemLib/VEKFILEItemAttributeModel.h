#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/FileAttributes.h"

namespace vek {

// The value of the file-type attribute for a directory.
inline constexpr std::string_view fileTypeDirectoryValue = "NSFileTypeDirectory";

// The kind of an item: a directory, or anything else.
enum class VEKFILEItemType {
    directory,
    file,
};

// The coding key of a kind ("directory" or "file"), and the kind encoded as JSON: one
// key whose value is an empty object, {"directory":{}} or {"file":{}}.
[[nodiscard]] std::string_view codingKey(VEKFILEItemType type) noexcept;
[[nodiscard]] std::string encodeJSON(VEKFILEItemType type);

// The summary of one file-system item.
struct VEKFILEItemAttributeModel {
    double creationDateTimestamp = 0;      // milliseconds since 1970-01-01 UTC; 0 when unknown
    double modificationDateTimestamp = 0;  // milliseconds since 1970-01-01 UTC; 0 when unknown
    std::uint64_t size = 0;                // bytes; 0 when unknown
    VEKFILEItemType type = VEKFILEItemType::file;

    // Never fails: a missing value, or one of the wrong kind, counts as unknown.
    [[nodiscard]] static VEKFILEItemAttributeModel create(const FileAttributes& attributes);
    // The same from the values it reads: what create gives for a dictionary that holds
    // them (and no creation date when `creation` is null).
    [[nodiscard]] static VEKFILEItemAttributeModel create(VEKFILEItemType type, std::uint64_t size,
                                                          const Date* creation, const Date& modification);

    friend bool operator==(const VEKFILEItemAttributeModel&, const VEKFILEItemAttributeModel&) = default;
};

}  // namespace vek
