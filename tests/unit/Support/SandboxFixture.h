#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Foundation/FileManager.h"
#include "VEKFilesystemLib/VEKFILEManager.h"
#include "tests/unit/Support/TemporaryDirectory.h"

namespace vek::test {

// A sandbox below a fresh temporary folder, at <folder>/sandbox so that a test
// can put things beside it, for one application id. The standard directories
// are made by the file managers it makes, as at start-up.
class Sandbox {
public:
    explicit Sandbox(std::string applicationId = "dev.vekshell.test") : layout_{std::move(applicationId), root_} {}

    template <class Manager = FileManager>
    [[nodiscard]] std::shared_ptr<const Manager> makeFileManager() const
    {
        auto manager = std::make_shared<const Manager>(layout_);
        EXPECT_TRUE(manager->createStandardDirectories().has_value());
        return manager;
    }

    [[nodiscard]] const TemporaryDirectory& folder() const noexcept { return folder_; }
    [[nodiscard]] const std::string& root() const noexcept { return root_; }
    [[nodiscard]] std::filesystem::path documents() const { return std::filesystem::path(root_) / "Documents"; }
    [[nodiscard]] const SandboxLayout& layout() const noexcept { return layout_; }

    // Writes a file (and its missing folders) at an absolute path.
    void write(const std::filesystem::path& path, std::string_view contents) const
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }

private:
    TemporaryDirectory folder_;
    std::string root_ = folder_ / "sandbox";
    SandboxLayout layout_;
};

// A test with a sandbox of the application "app" and the file service over it.
class SandboxTest : public ::testing::Test {
protected:
    Sandbox sandbox{"app"};
    const TemporaryDirectory& dir = sandbox.folder();
    const std::string& root = sandbox.root();
    std::shared_ptr<const FileManager> fileManager = sandbox.makeFileManager();
    VEKFILEManager service{fileManager};

    std::string documents(const std::string& relative = "") const { return root + "/Documents/" + relative; }

    // The URL of a path in the documents directory; fails the test when it does not resolve.
    URL document(const std::string& path) const
    {
        auto url = service.getFileURL(path, VEKFILESearchPath::directory(VEKFILEDirectoryType::document));
        EXPECT_TRUE(url.has_value()) << path << ": " << (url ? "" : url.error().errorDescription());
        return url ? *url : URL::fileURL("/nonexistent");
    }
};

inline std::string textOf(const VEKFILEEncodingValueMapper& value)
{
    if (const auto* bytes = value.bytes()) {
        return {bytes->begin(), bytes->end()};
    }
    return *value.text();
}

}  // namespace vek::test
