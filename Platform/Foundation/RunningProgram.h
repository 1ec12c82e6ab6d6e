#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace vek {

// The running program's own file (/proc/self/exe, links resolved).
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> runningProgramPath();

// Whether `item` is `folder` or lies below it, judged on the text of the two
// paths once made lexically normal (no file is looked at).
[[nodiscard]] bool liesWithin(const std::filesystem::path& item, const std::filesystem::path& folder);

}  // namespace vek
