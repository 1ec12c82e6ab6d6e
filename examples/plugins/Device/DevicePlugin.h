#pragma once

#include <vekshell/VekShell.h>

#if VEKSHELL_API_VERSION_MAJOR != 1
#error "DevicePlugin is written for the VEK Shell plugin API 1.x"
#endif

namespace device {

// The "Device" plugin: facts about the machine (getInfo, a promise), a clock
// that ticks several times for one call (watchClock, a callback) and a
// retained "clockStopped" event when it has ticked its last.
class DevicePlugin final : public vek::Plugin {
public:
    DevicePlugin();

    // Resolves {osName, osVersion, memoryBytes, uptimeSeconds}; the os-release
    // file is the setting "osReleasePath" (default /etc/os-release). Rejects
    // with code "UNAVAILABLE" when that file cannot be read.
    void getInfo(const vek::PluginCallPtr& call);
    // Options "count" (1..1000, default 3) and "intervalMs" (0..60000, default
    // 1000): resolves {tick, count} that many times, the call staying open
    // until the last; rejects with code "INVALID_ARGUMENT" otherwise.
    void watchClock(const vek::PluginCallPtr& call);

    static constexpr const char* unavailableCode = "UNAVAILABLE";
    static constexpr const char* invalidArgumentCode = "INVALID_ARGUMENT";
};

}  // namespace device
