#pragma once

#include "tests/unit/Support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace vek::test {

// A test suite that shares one loopback HTTP server among its tests.
class LoopbackServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<LoopbackServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    inline static std::unique_ptr<LoopbackServer> server_;
};

}  // namespace vek::test
