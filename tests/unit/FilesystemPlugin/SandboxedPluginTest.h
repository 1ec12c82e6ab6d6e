#pragma once

#include "FilesystemPlugin/FilesystemPlugin.h"

#include "tests/unit/Support/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vek::test {

// A loaded Filesystem plugin over the file service of a fresh sandbox.
class SandboxedPluginTest : public ::testing::Test {
protected:
    SandboxedPluginTest()
        : service_(std::make_shared<VEKFILEManager>(sandbox_.makeFileManager())),
          plugin_(std::make_shared<FilesystemPlugin>([this] { return service_; }))
    {
        plugin_->load();
    }

    // Runs one method of the plugin on a path in DOCUMENTS; what it settled with.
    std::vector<CallResult> callInDocuments(void (FilesystemPlugin::*method)(const PluginCallPtr&),
                                            const char* name, JSObject options)
    {
        CallRecorder recorder;
        options.emplace("directory", "DOCUMENTS");
        (plugin_.get()->*method)(recorder.makeCall(name, std::move(options)));
        return std::move(recorder.results);
    }

    Sandbox sandbox_;
    std::shared_ptr<const VEKFILEService> service_;
    std::shared_ptr<FilesystemPlugin> plugin_;
};

}  // namespace vek::test
