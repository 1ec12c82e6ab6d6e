#include "Platform/Foundation/SandboxLayout.h"

#include <cstdlib>
#include <utility>

namespace vek {

SandboxLayout SandboxLayout::fromEnvironment(std::string applicationId)
{
    SandboxLayout layout{std::move(applicationId), std::nullopt};
    if (const char* root = std::getenv("VEKSHELL_DATA_ROOT"); root != nullptr && *root != '\0') {
        layout.dataRoot = root;
    }
    return layout;
}

bool isValidApplicationId(std::string_view id) noexcept
{
    if (id.empty() || id.front() == '.' || id.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace vek
