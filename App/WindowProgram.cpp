/*
 * Looks in two places derived from the command program's own path and gives the first that holds
 * an executable regular file.
 */
#include "App/WindowProgram.h"

#include <unistd.h>

#include <system_error>

namespace vek {

std::expected<std::filesystem::path, std::string> findWindowProgram(const std::filesystem::path& self,
                                                                   const std::string& fileName,
                                                                   const std::string& installedFolder)
{
    const auto folder = self.parent_path();
    // With self /opt/bin/sh, folder ../lib and name win, these are /opt/bin/win and /opt/lib/win;
    // the ".." is folded as text, without following links.
    const std::filesystem::path candidates[] = {folder / fileName,
                                                (folder / installedFolder / fileName).lexically_normal()};
    for (const auto& candidate : candidates) {
        std::error_code error;
        // X_OK also holds for a directory that may be searched, hence the file type test before
        // it.
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::unexpected("no window program (looked for " + candidates[0].string() + " and " +
                           candidates[1].string() + ")");
}

}  // namespace vek
