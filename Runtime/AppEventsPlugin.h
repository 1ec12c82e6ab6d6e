#pragma once

#include "Runtime/Plugin.h"

#include <string>

namespace vek {

// The shell's own events for the page, heard through `VekShell.addListener`:
// "urlOpen" ({url}) for every URL the app is opened with. It has no methods;
// the bridge answers its listener calls. Events wait for the first listener,
// so that the URL a cold start was opened with reaches a page that listens
// only once it has loaded.
class AppEventsPlugin final : public Plugin {
public:
    static constexpr const char* jsName = "VekShell";
    static constexpr const char* urlOpenEvent = "urlOpen";

    AppEventsPlugin();

    void urlOpened(const std::string& url);
};

}  // namespace vek
