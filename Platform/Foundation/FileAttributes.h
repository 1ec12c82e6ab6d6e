#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Foundation/Date.h"

namespace vek {

// Keys of an item's attribute dictionary.
enum class FileAttributeKey {
    type,               // string: one of the FileAttributeType values
    size,               // std::uint64_t: bytes
    creationDate,       // Date: present where the file system records a birth time
    modificationDate,   // Date
    posixPermissions,   // std::uint64_t: mode bits 07777
    referenceCount,     // std::uint64_t: number of hard links
    ownerAccountID,     // std::uint64_t
    groupOwnerAccountID,
    systemNumber,       // std::uint64_t: device
    systemFileNumber,   // std::uint64_t: inode
};

[[nodiscard]] std::string_view rawValue(FileAttributeKey key) noexcept;

// Values under FileAttributeKey::type.
namespace FileAttributeType {
inline constexpr std::string_view directory = "NSFileTypeDirectory";
inline constexpr std::string_view regular = "NSFileTypeRegular";
inline constexpr std::string_view symbolicLink = "NSFileTypeSymbolicLink";
inline constexpr std::string_view socket = "NSFileTypeSocket";
inline constexpr std::string_view characterSpecial = "NSFileTypeCharacterSpecial";
inline constexpr std::string_view blockSpecial = "NSFileTypeBlockSpecial";
inline constexpr std::string_view unknown = "NSFileTypeUnknown";
}  // namespace FileAttributeType

// A value of any of the kinds an attribute can have; readers check the kind they expect.
using FileAttributeValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, Date>;
using FileAttributes = std::map<FileAttributeKey, FileAttributeValue>;

}  // namespace vek
