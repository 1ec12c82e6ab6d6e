/*
 * Reduces what is known of a file-system item to a kind, a size and two timestamps, and names the
 * kind for JSON. One create looks its values up in an attribute dictionary through find and
 * unsignedSize, the other is handed them. Both send their dates through milliseconds, which keeps
 * the results comparable with ==.
 */
#include "VEKFilesystemLib/VEKFILEItemAttributeModel.h"

#include <cmath>
#include <optional>
#include <type_traits>

namespace vek {
namespace {

// Null both when the key is absent and when its value holds another type than T, so one check
// covers both. The pointer leads into `attributes` and must not outlive that entry.
template <class T>
const T* find(const FileAttributes& attributes, FileAttributeKey key)
{
    auto it = attributes.find(key);
    return it == attributes.end() ? nullptr : std::get_if<T>(&it->second);
}

// Whole milliseconds and the fraction apart, so that a time in whole milliseconds comes
// out exactly (seconds * 1000 in floating point can miss by one unit in the last place).
double milliseconds(const Date* date)
{
    if (date == nullptr) {
        return 0;
    }
    const std::int64_t nanoseconds = date->time_since_epoch().count();
    // Division and remainder both truncate toward zero, so the parts also add up before 1970:
    // -1'500'000 ns gives -1 and -500'000, together -1.5.
    const std::int64_t whole = nanoseconds / 1'000'000;
    const std::int64_t rest = nanoseconds % 1'000'000;
    return static_cast<double>(whole) + static_cast<double>(rest) / 1e6;
}

// A whole number from 0 to 2^64-1, whatever numeric kind holds it; 0 otherwise.
std::uint64_t unsignedSize(const FileAttributes& attributes)
{
    auto it = attributes.find(FileAttributeKey::size);
    if (it == attributes.end()) {
        return 0;
    }
    return std::visit(
        [](const auto& value) -> std::uint64_t {
            using T = std::decay_t<decltype(value)>;
            // The types are matched exactly, without conversion; a text value, for one, falls
            // through to the last branch and counts as 0.
            if constexpr (std::is_same_v<T, std::uint64_t>) {
                return value;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return value >= 0 ? static_cast<std::uint64_t>(value) : 0;
            } else if constexpr (std::is_same_v<T, double>) {
                // 2^64 itself is the first double past the range.
                if (std::isfinite(value) && value >= 0 && value < 18446744073709551616.0 && std::floor(value) == value) {
                    // Converting a double outside the target's range is undefined behaviour, so
                    // the test above has to come first: 4096.0 gives 4096, while 1.5, -1.0 and NaN
                    // give 0.
                    return static_cast<std::uint64_t>(value);
                }
                return 0;
            } else {
                return 0;
            }
        },
        it->second);
}

}  // namespace

std::string_view codingKey(VEKFILEItemType type) noexcept
{
    return type == VEKFILEItemType::directory ? "directory" : "file";
}

std::string encodeJSON(VEKFILEItemType type)
{
    // No escaping is needed, as codingKey yields one of two plain words.
    return "{\"" + std::string(codingKey(type)) + "\":{}}";
}

VEKFILEItemAttributeModel VEKFILEItemAttributeModel::create(const FileAttributes& attributes)
{
    const auto* fileType = find<std::string>(attributes, FileAttributeKey::type);
    VEKFILEItemAttributeModel model;
    model.creationDateTimestamp = milliseconds(find<Date>(attributes, FileAttributeKey::creationDate));
    model.modificationDateTimestamp = milliseconds(find<Date>(attributes, FileAttributeKey::modificationDate));
    model.size = unsignedSize(attributes);
    // A missing type, or any text other than the directory value, makes the item a file.
    model.type = fileType != nullptr && *fileType == fileTypeDirectoryValue ? VEKFILEItemType::directory : VEKFILEItemType::file;
    return model;
}

VEKFILEItemAttributeModel VEKFILEItemAttributeModel::create(VEKFILEItemType type, std::uint64_t size,
                                                            const Date* creation, const Date& modification)
{
    VEKFILEItemAttributeModel model;
    model.creationDateTimestamp = milliseconds(creation);
    model.modificationDateTimestamp = milliseconds(&modification);
    model.size = size;
    model.type = type;
    return model;
}

}  // namespace vek
