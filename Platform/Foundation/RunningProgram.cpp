/*
 * Reads the kernel's link to the running executable, and compares paths by their text.
 */
#include "Platform/Foundation/RunningProgram.h"

namespace vek {

std::expected<std::filesystem::path, std::error_code> runningProgramPath()
{
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected(error);
    }
    return self;
}

bool liesWithin(const std::filesystem::path& item, const std::filesystem::path& folder)
{
    const auto relative = item.lexically_normal().lexically_relative(folder.lexically_normal());
    // Within /a, /a/b gives "b" and /a itself gives ".", while /c gives "../c" and is outside.
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace vek
