#pragma once

// The plugin API's version. The major number changes only when a plugin that
// compiled against the previous one may no longer compile or behave the same;
// the minor number grows with additions.
#define VEKSHELL_API_VERSION_MAJOR 1
#define VEKSHELL_API_VERSION_MINOR 3

namespace vek {

struct PluginApiVersion {
    int major;
    int minor;
};

inline constexpr PluginApiVersion pluginApiVersion{VEKSHELL_API_VERSION_MAJOR, VEKSHELL_API_VERSION_MINOR};

}  // namespace vek
