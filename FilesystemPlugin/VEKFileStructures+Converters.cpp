#include "FilesystemPlugin/VEKFileStructures+Converters.h"

#include <cmath>
#include <limits>

namespace vek {

std::optional<VEKFILEDirectoryType> createDirectoryType(std::string_view name) noexcept
{
    for (const auto& [directoryName, type] : directoryNames) {
        if (directoryName == name) {
            return type;
        }
    }
    return std::nullopt;
}

std::uint64_t jsTimestamp(double milliseconds) noexcept
{
    const double rounded = std::round(milliseconds);  // halves away from zero
    // 2^64 is exactly representable; every double below it converts safely.
    constexpr double limit = 18446744073709551616.0;
    if (!std::isfinite(rounded) || rounded < 0 || rounded >= limit) {
        return 0;
    }
    return static_cast<std::uint64_t>(rounded);
}

JSObject toJSResult(const VEKFILEItemAttributeModel& attributes, const URL& url)
{
    return JSObject{
        {"name", url.lastPathComponent()},
        {"type", codingKey(attributes.type)},
        {"size", attributes.size},
        {"ctime", jsTimestamp(attributes.creationDateTimestamp)},
        {"mtime", jsTimestamp(attributes.modificationDateTimestamp)},
        {"uri", url.absoluteString()},
    };
}

}  // namespace vek
