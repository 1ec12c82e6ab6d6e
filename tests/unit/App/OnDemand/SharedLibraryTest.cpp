#include "App/OnDemand/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace vek {
namespace {

TEST(SharedLibraryTest, CallsTheLibrarysOwnFunction)
{
    SharedLibrary library("libm.so.6");
    auto* power = library.function<double(double, double)>("pow");
    EXPECT_EQ(power(2.0, 10.0), 1024.0);
}

// As the dynamic linker does for a program whose library is missing: a
// message naming the library, and status 127.
TEST(SharedLibraryDeathTest, WhatCannotBeLoadedEndsTheProgram)
{
    EXPECT_EXIT(SharedLibrary("libvek-no-such-library.so.9"), testing::ExitedWithCode(127),
                "vekshell: cannot load libvek-no-such-library.so.9: .*No such file");
    EXPECT_EXIT((void)SharedLibrary("libm.so.6").function<void()>("vek_no_such_function"),
                testing::ExitedWithCode(127), "vekshell: cannot load libm.so.6: .*vek_no_such_function");
}

}  // namespace
}  // namespace vek
