#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/Foundation/FileManager.h"
#include "VEKFilesystemLib/VEKFILEManager.h"
#include "tests/unit/Support/TemporaryDirectory.h"

namespace vek::test {

// A sandbox under a temporary data root, with its standard directories made as at
// start-up, and the file service over it.
class SandboxTest : public ::testing::Test {
protected:
    TemporaryDirectory dir;
    std::string root = dir / "sandbox";
    std::shared_ptr<const FileManager> fileManager = std::make_shared<FileManager>(SandboxLayout{"app", root});
    VEKFILEManager service{fileManager};

    void SetUp() override { ASSERT_TRUE(fileManager->createStandardDirectories()); }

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
