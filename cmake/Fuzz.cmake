# The fuzz build (preset "fuzz"): clang's libFuzzer over the core libraries,
# with AddressSanitizer and UBSan (VEK_SANITIZE). Included right after
# project() through CMAKE_PROJECT_VEKShell_INCLUDE, so that every library of
# the build carries the coverage instrumentation the fuzzers steer by.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "The fuzz build needs clang 16 or later (clang++-16), not "
    "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}: older clang cannot compile "
    "libstdc++'s std::expected, which the code uses throughout")
endif()

set(VEK_FUZZ ON CACHE BOOL "Build the libFuzzer harnesses of tests/fuzz" FORCE)

add_compile_options(-fsanitize=fuzzer-no-link)
# libstdc++ 12 offers std::expected only when __cpp_concepts says P0848
# (conditionally trivial special members) is there. Clang 16 implements it
# but still reports the older value, so the value is set here.
add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
