/*
 * Locates the folder of the web extension module from where the running program lies: a fixed
 * build folder inside the build tree, else a path relative to the program. The folder is returned
 * only once the module is found there.
 */
#include "Runtime/WebView/Gtk/WebExtensionFolder.h"

#include "Platform/Foundation/RunningProgram.h"

#include <system_error>

namespace vek {

std::filesystem::path webExtensionFolderFor(const std::filesystem::path& program,
                                            const std::filesystem::path& buildTree,
                                            const std::filesystem::path& buildFolder,
                                            const std::filesystem::path& relativeToProgram)
{
    if (liesWithin(program, buildTree)) {
        return buildFolder;
    }
    // Normalised as text, without resolving symlinks: /opt/a/bin/app with ../lib/x gives
    // /opt/a/lib/x.
    return (program.parent_path() / relativeToProgram).lexically_normal();
}

std::optional<std::filesystem::path> webExtensionFolder()
{
    const auto program = runningProgramPath();
    if (!program) {
        return std::nullopt;
    }
    std::error_code error;
    auto folder = webExtensionFolderFor(*program, VEKSHELL_BUILD_DIR, VEKSHELL_WEB_EXTENSION_BUILD_DIR,
                                        VEKSHELL_WEB_EXTENSION_RELATIVE_DIR);
    // With the error code, a failed lookup yields false instead of throwing, and so counts as no
    // module.
    if (!std::filesystem::is_regular_file(folder / webExtensionModule, error)) {
        return std::nullopt;
    }
    return folder;
}

}  // namespace vek
