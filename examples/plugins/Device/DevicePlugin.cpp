/*
 * Answers page calls about the machine: one handler gathers system facts into a single result, the
 * other sleeps and settles the same call repeatedly. The constructor binds handlers under the same
 * names the identity declares. Each handler checks its input first and rejects before any result
 * goes out.
 */
#include "DevicePlugin.h"

#include "SystemFacts.h"

#include <chrono>
#include <string>
#include <thread>

namespace device {
namespace {

vek::PluginIdentity identity()
{
    return vek::PluginIdentity{
        "DevicePlugin",
        "Device",
        {vek::PluginMethod("getInfo", vek::PluginReturnType::promise),
         vek::PluginMethod("watchClock", vek::PluginReturnType::callback)},
    };
}

// An integer option within [low, high], its default when absent; none when
// present but of another kind or out of range.
std::optional<std::int64_t> boundedOption(const vek::PluginCall& call, std::string_view key, std::int64_t low,
                                          std::int64_t high, std::int64_t fallback)
{
    if (call.getValue(key) == nullptr) {
        return fallback;
    }
    auto value = call.getInt(key);
    // Both limits are included: for 1 to 1000, 1000 passes and 1001 gives none, which watchClock
    // turns into a rejection.
    if (!value || *value < low || *value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

DevicePlugin::DevicePlugin() : Plugin(identity())
{
    exportMethod("getInfo", &DevicePlugin::getInfo);
    exportMethod("watchClock", &DevicePlugin::watchClock);
}

void DevicePlugin::getInfo(const vek::PluginCallPtr& call)
{
    std::string path = "/etc/os-release";
    if (auto setting = getConfigValue("osReleasePath"); setting && setting->asString() != nullptr) {
        path = *setting->asString();
    }
    auto release = readOsRelease(path);
    if (!release) {
        call->reject(release.error(), unavailableCode);
        return;
    }
    vek::JSObject info{{"osName", release->name}, {"osVersion", release->version}};
    // Memory and uptime are extras: one that can't be read just leaves its key out, while a failed
    // os-release read has already ended the call.
    if (auto memory = totalMemoryBytes()) {
        info.emplace("memoryBytes", *memory);
    }
    if (auto uptime = uptimeSeconds()) {
        info.emplace("uptimeSeconds", *uptime);
    }
    call->resolve(std::move(info));
}

void DevicePlugin::watchClock(const vek::PluginCallPtr& call)
{
    const auto count = boundedOption(*call, "count", 1, 1000, 3);
    const auto interval = boundedOption(*call, "intervalMs", 0, 60000, 1000);
    if (!count || !interval) {
        call->reject("count must be an integer in 1...1000 and intervalMs one in 0...60000", invalidArgumentCode);
        return;
    }
    // Blocking is fine here: this runs on the plugin's own serial queue, so
    // only this plugin's later calls wait for the clock.
    call->setKeepAlive(true);
    // The wait comes before each result, so with the defaults ticks 1, 2 and 3 go out after about
    // 1, 2 and 3 seconds.
    for (std::int64_t tick = 1; tick <= *count; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(*interval));
        // Cleared before the last resolve, so that the final result closes the call; with a count
        // of 1 this happens on the first pass.
        if (tick == *count) {
            call->setKeepAlive(false);
        }
        call->resolve(vek::JSObject{{"tick", tick}, {"count", *count}});
    }
    notifyListeners("clockStopped", vek::JSObject{{"ticks", *count}}, true);
}

}  // namespace device
