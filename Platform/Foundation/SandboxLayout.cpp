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

}  // namespace vek
