#pragma once

#include <filesystem>
#include <optional>

namespace vek {

// Where the shell's web process extension is looked for: `buildFolder` when
// `program` lies inside `buildTree` (a program run from the build), else
// `relativeToProgram` from the program's own folder (an installed one).
[[nodiscard]] std::filesystem::path webExtensionFolderFor(const std::filesystem::path& program,
                                                          const std::filesystem::path& buildTree,
                                                          const std::filesystem::path& buildFolder,
                                                          const std::filesystem::path& relativeToProgram);

// The extension's folder for the running program, with the paths this build
// was configured with; none when the module is not in it.
[[nodiscard]] std::optional<std::filesystem::path> webExtensionFolder();

// What that looks for in it.
inline constexpr const char* webExtensionModule = "libvekshell-web-extension.so";

}  // namespace vek
