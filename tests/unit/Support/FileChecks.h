#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

namespace vek::test {

// The permission bits of what is at `path` (a link's own, not its target's).
inline mode_t modeOf(const std::string& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The names in `folder`: what a write left beside its file shows here.
inline std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace vek::test
