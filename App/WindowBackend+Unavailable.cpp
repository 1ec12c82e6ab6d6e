#include "App/WindowBackend.h"

namespace vek {

// Built when the GTK UI backend or the WebKit web view is missing from the build.
std::expected<WindowBackend, std::string> makeWindowBackend(const InstanceConfiguration&, bool, std::vector<std::string>)
{
    return std::unexpected("this build has no window backend (GTK UI platform and WebKit web view)");
}

}  // namespace vek
