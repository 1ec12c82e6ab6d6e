/*
 * Reads machine facts from small text files, opening them anew on each call and keeping nothing
 * between calls. The os-release reader passes each value through the unquoting helper and reports
 * failure as a message, while the two /proc readers just return none.
 */
#include "SystemFacts.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace device {

std::string unquoteOsReleaseValue(std::string_view value)
{
    // The size check keeps a lone quote character from counting as both its opening and closing
    // quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        if (quote == '\'') {
            return std::string(value);
        }
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // Skips the backslash and keeps what follows, so a\"b becomes a"b; a backslash at the
            // very end stays.
            if (value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

std::expected<OsRelease, std::string> readOsRelease(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        return std::unexpected("Can't read " + path + ": " + std::strerror(errno));
    }
    OsRelease release;
    bool named = false;
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string::npos) {
            continue;
        }
        const std::string_view key(line.data(), equals);
        const auto value = unquoteOsReleaseValue(std::string_view(line).substr(equals + 1));
        if (key == "NAME") {
            // A repeated key overwrites the earlier value, so the last NAME line wins.
            release.name = value;
            named = true;
        } else if (key == "VERSION_ID") {
            release.version = value;
        }
    }
    if (!named) {
        return std::unexpected(path + " names no operating system (no NAME line)");
    }
    return release;
}

std::optional<std::int64_t> totalMemoryBytes()
{
    std::ifstream in("/proc/meminfo");
    for (std::string key; in >> key;) {
        std::int64_t kibibytes = 0;
        if (key == "MemTotal:" && in >> kibibytes) {
            // The file counts in units of 1024 bytes: 2048 becomes 2097152.
            return kibibytes * 1024;
        }
        // Drops the rest of the line so that the next word read is a key again.
        in.ignore(1 << 10, '\n');
    }
    return std::nullopt;
}

std::optional<double> uptimeSeconds()
{
    std::ifstream in("/proc/uptime");
    double seconds = 0;
    if (in >> seconds) {
        return seconds;
    }
    return std::nullopt;
}

}  // namespace device
