#pragma once

#include "Platform/Foundation/FileManager.h"
#include "Runtime/PluginCall.h"
#include "VEKFilesystemLib/VEKFILEManager.h"
#include "tests/unit/Support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vek::test {

// Calls whose results are recorded, as a transport would receive them.
struct CallRecorder {
    std::vector<CallResult> results;

    PluginCallPtr makeCall(std::string method, JSObject options = {})
    {
        return std::make_shared<PluginCall>(JSValue(1), "Filesystem", std::move(method), std::move(options),
                                            [this](CallResult r) { results.push_back(std::move(r)); });
    }

    [[nodiscard]] const CallResult& only() const
    {
        EXPECT_EQ(results.size(), 1U);
        return results.at(0);
    }
};

// A sandbox below a fresh temporary folder, with its standard directories made.
class Sandbox {
public:

    template <class Manager = FileManager>
    [[nodiscard]] std::shared_ptr<const Manager> makeFileManager() const
    {
        auto manager = std::make_shared<const Manager>(layout_);
        EXPECT_TRUE(manager->createStandardDirectories().has_value());
        return manager;
    }

    [[nodiscard]] std::filesystem::path documents() const { return root_ / "Documents"; }

    void write(const std::filesystem::path& path, std::string_view contents) const
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }

    [[nodiscard]] const SandboxLayout& layout() const noexcept { return layout_; }

private:
    TemporaryDirectory temporary_;
    std::filesystem::path root_ = temporary_.path();
    SandboxLayout layout_{"dev.vekshell.test", root_.string()};
};

}  // namespace vek::test
