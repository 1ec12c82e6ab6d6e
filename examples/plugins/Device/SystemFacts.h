#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace device {

// What getInfo reports about the machine.
struct OsRelease {
    std::string name;     // NAME
    std::string version;  // VERSION_ID, empty when the file has none
};

// Reads NAME and VERSION_ID of an os-release file (shell-style KEY=value
// lines, values optionally quoted). The error is a message for the page.
[[nodiscard]] std::expected<OsRelease, std::string> readOsRelease(const std::string& path);

// The value of one os-release line's right side: quotes removed, backslash
// escapes inside double quotes resolved.
[[nodiscard]] std::string unquoteOsReleaseValue(std::string_view value);

// Total memory from /proc/meminfo, and seconds since boot from /proc/uptime;
// none when the file cannot be read.
[[nodiscard]] std::optional<std::int64_t> totalMemoryBytes();
[[nodiscard]] std::optional<double> uptimeSeconds();

}  // namespace device
