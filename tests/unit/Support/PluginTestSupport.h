/*
 * Makes plugin calls whose results land in a vector, for tests that run plugin methods without a
 * bridge.
 */
#pragma once

#include "Platform/Foundation/FileManager.h"
#include "Runtime/PluginCall.h"
#include "VEKFilesystemLib/VEKFILEManager.h"
#include "tests/unit/Support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vek::test {

// Calls whose results are recorded, as a transport would receive them.
struct CallRecorder {
    std::vector<CallResult> results;

    // The callback captures the recorder, which must stay in place until its calls have settled.
    PluginCallPtr makeCall(std::string method, JSObject options = {})
    {
        return std::make_shared<PluginCall>(JSValue(1), "Filesystem", std::move(method), std::move(options),
                                            [this](CallResult r) { results.push_back(std::move(r)); });
    }

    [[nodiscard]] const CallResult& only() const
    {
        // A wrong count fails the test but goes on; with no result at all, at() throws.
        EXPECT_EQ(results.size(), 1U);
        return results.at(0);
    }
};

}  // namespace vek::test
