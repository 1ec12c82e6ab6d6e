#include "Runtime/WebView/Gtk/WebExtensionFolder.h"

#include <system_error>

namespace vek {

std::filesystem::path webExtensionFolderFor(const std::filesystem::path& program,
                                            const std::filesystem::path& buildTree,
                                            const std::filesystem::path& buildFolder,
                                            const std::filesystem::path& relativeToProgram)
{
    const auto relative = program.lexically_normal().lexically_relative(buildTree.lexically_normal());
    if (!relative.empty() && *relative.begin() != "..") {
        return buildFolder;
    }
    return (program.parent_path() / relativeToProgram).lexically_normal();
}

std::optional<std::filesystem::path> webExtensionFolder()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    auto folder = webExtensionFolderFor(program, VEKSHELL_BUILD_DIR, VEKSHELL_WEB_EXTENSION_BUILD_DIR,
                                        VEKSHELL_WEB_EXTENSION_RELATIVE_DIR);
    if (!std::filesystem::is_regular_file(folder / webExtensionModule, error)) {
        return std::nullopt;
    }
    return folder;
}

}  // namespace vek
