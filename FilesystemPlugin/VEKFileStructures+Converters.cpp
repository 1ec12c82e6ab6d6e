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
    // Placed in key order at the end, each value made in its place: a list of pairs
    // would copy every value once more.
    JSObject result;
    result.emplace_hint(result.end(), "ctime", jsTimestamp(attributes.creationDateTimestamp));
    result.emplace_hint(result.end(), "mtime", jsTimestamp(attributes.modificationDateTimestamp));
    result.emplace_hint(result.end(), "name", url.lastPathComponent());
    result.emplace_hint(result.end(), "size", attributes.size);
    result.emplace_hint(result.end(), "type", codingKey(attributes.type));
    result.emplace_hint(result.end(), "uri", url.absoluteString());
    return result;
}

}  // namespace vek
