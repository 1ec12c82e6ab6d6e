/*
 * Gives plugin tests a throwaway sandbox on disk and a way to collect call results without a
 * transport. A test makes a file manager from Sandbox, runs a plugin method on a call from
 * CallRecorder, and then inspects the recorded results and the files.
 */
#pragma once

#include "Platform/Foundation/FileManager.h"
#include "Runtime/PluginCall.h"
#include "VEKFilesystemLib/VEKFILEManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vek::testing {

// Calls whose results are recorded, as a transport would receive them.
struct CallRecorder {
    std::vector<CallResult> results;

    // The responder points back at this recorder, which must outlive the call and stay where it
    // is.
    PluginCallPtr makeCall(std::string method, JSObject options = {})
    {
        return std::make_shared<PluginCall>(JSValue(1), "Filesystem", std::move(method), std::move(options),
                                            [this](CallResult r) { results.push_back(std::move(r)); });
    }

    // A wrong count is a non-fatal failure; with no result at all, at(0) throws instead of reading
    // past the end.
    [[nodiscard]] const CallResult& only() const
    {
        EXPECT_EQ(results.size(), 1U);
        return results.at(0);
    }
};

// A sandbox below a fresh temporary folder, with its standard directories made.
class Sandbox {
public:
    Sandbox()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vek-fsplugin-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer itself, hence the non-const string.
        root_ = ::mkdtemp(pattern.data());
        layout_ = SandboxLayout{"dev.vekshell.test", root_.string()};
    }
    ~Sandbox()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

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

    [[nodiscard]] static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    [[nodiscard]] const SandboxLayout& layout() const noexcept { return layout_; }

private:
    std::filesystem::path root_;
    SandboxLayout layout_;
};

}  // namespace vek::testing
