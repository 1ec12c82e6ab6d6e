#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vek {

// Writes `text` as the whole of `file`, making its missing parent folders.
// For the files init and bundle lay out in folders of their own, which no
// other process reads while they are written: not an atomic replacement.
[[nodiscard]] std::expected<void, std::string> writeTextFile(const std::filesystem::path& file,
                                                             std::string_view text);

}  // namespace vek
